/*
 * Pairs the product's DSP module type ids with the static create functions of their classes and
 * hands these pairs to the renderer, as function pointers rather than finished modules.
 */
#include "ensemble/dsp/EnsembleModules.h"

#include "engine/Renderer.h"
#include "ensemble/dsp/DivideDownOsc.h"
#include "ensemble/dsp/Headroom.h"
#include "ensemble/dsp/NineBandEQ.h"
#include "ensemble/dsp/Phaser.h"
#include "ensemble/dsp/PolyEnsemble.h"
#include "ensemble/dsp/SemitonePhasors.h"

namespace ensemble {

void registerEnsembleModules(engine::Renderer& renderer) {
    renderer.registerModuleType(kTypeDivideDownOsc, &CModule_DivideDownOsc::create);
    renderer.registerModuleType(kTypePolyEnsemble, &CModule_PolyEnsemble::create);
    renderer.registerModuleType(kTypePhaser, &CModule_Phaser::create);
    renderer.registerModuleType(kTypeNineBandEQ, &CModule_9EQ::create);
    renderer.registerModuleType(kTypeSemitonePhasors, &CModule_SemitonePhasors::create);
    // This create allocates with nothrow, so when memory runs out it returns null, where the
    // phaser's and equaliser's plain new throws.
    renderer.registerModuleType(kTypeHeadroom, &CModule_Headroom::create);
}

}  // namespace ensemble
