#include "engine/ug/UnitGenerators.h"

#include "engine/ModuleFactory.h"
#include "engine/ug/Arithmetic.h"
#include "engine/ug/Delay.h"
#include "engine/ug/Envelope.h"
#include "engine/ug/Fades.h"
#include "engine/ug/GeneralFilter.h"
#include "engine/ug/Glide.h"
#include "engine/ug/HostState.h"
#include "engine/ug/Mixer.h"
#include "engine/ug/Routing.h"
#include "engine/ug/StateVariableFilter.h"
#include "engine/ug/Utility.h"
#include "engine/ug/Widener.h"
#include "engine/ug/Wrap.h"

namespace engine {

// Each family adds its registerXxx(factory) call in its own section below
// (keep the blank lines between sections, so that families added in parallel
// merge cleanly), and declares it in its own header included here.
void registerUnitGenerators(ModuleFactory& factory) {
    (void)factory;

    // Arithmetic, envelope, fades, delays, filters, utility modules:
    registerArithmetic(factory);
    registerUtility(factory);
    registerEnvelope(factory);
    registerFades(factory);
    registerDelays(factory);
    registerStateVariableFilter(factory);
    registerGeneralFilter(factory);

    // Glide and smoothing, constants and host state, mixer, phasors, LFO,
    // level meter, routing:
    registerGlide(factory);
    registerHostState(factory);
    registerMixer(factory);
    registerRouting(factory);

    // Stereo widener, band-limited oscillator, wrap:
    registerWidener(factory);
    registerWrap(factory);

}

}  // namespace engine
