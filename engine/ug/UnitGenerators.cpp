/*
 * Hands one factory to the registration function of each family of unit generators, which adds its
 * own creators under fixed type ids.
 */
#include "engine/ug/UnitGenerators.h"

#include "engine/ModuleFactory.h"
#include "engine/ug/Arithmetic.h"
#include "engine/ug/Delay.h"
#include "engine/ug/Envelope.h"
#include "engine/ug/Fades.h"
#include "engine/ug/GeneralFilter.h"
#include "engine/ug/Glide.h"
#include "engine/ug/HostState.h"
#include "engine/ug/LFO.h"
#include "engine/ug/LevelMeter.h"
#include "engine/ug/Mixer.h"
#include "engine/ug/Phasor.h"
#include "engine/ug/Routing.h"
#include "engine/ug/StateVariableFilter.h"
#include "engine/ug/SuperOsc.h"
#include "engine/ug/Utility.h"
#include "engine/ug/Widener.h"
#include "engine/ug/Wrap.h"

namespace engine {

// Registers the 36 unit generators (type ids 0..35), family by family; each
// family declares its registerXxx(factory) in its own header.
void registerUnitGenerators(ModuleFactory& factory) {
    registerArithmetic(factory);
    // Ids do not follow the order of these calls: this one takes 0, 6 and 30, while
    // registerSuperOsc, called last, takes 35. The id of a new type therefore has to be checked
    // against all families.
    registerUtility(factory);
    registerEnvelope(factory);
    registerFades(factory);
    registerDelays(factory);
    registerStateVariableFilter(factory);
    registerGeneralFilter(factory);
    registerGlide(factory);
    registerHostState(factory);
    registerMixer(factory);
    registerRouting(factory);
    registerPhasors(factory);
    registerLFO(factory);
    registerLevelMeter(factory);
    registerWidener(factory);
    registerWrap(factory);
    registerSuperOsc(factory);
}

}  // namespace engine
