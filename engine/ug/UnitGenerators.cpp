#include "engine/ug/UnitGenerators.h"

#include "engine/ModuleFactory.h"

namespace engine {

// Each family adds its registerXxx(factory) call in its own section below
// (keep the blank lines between sections, so that families added in parallel
// merge cleanly), and declares it in its own header included here.
void registerUnitGenerators(ModuleFactory& factory) {
    (void)factory;

    // Arithmetic, envelope, fades, delays, filters, utility modules:

    // Glide and smoothing, constants and host state, mixer, phasors, LFO,
    // level meter, routing:

    // Stereo widener, band-limited oscillator, wrap:

}

}  // namespace engine
