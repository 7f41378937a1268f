// The product's DSP modules: type ids, message types and registration.
//
// The processor registers the module types on its engine before it adds
// them (registerEnsembleModules), and hands the oscillator wavetable to every
// oscillator instance (CModule_DivideDownOsc::setWavetable).
#pragma once

#include <cstdint>

namespace engine {
class Renderer;
}

namespace ensemble {

// Module type ids.
constexpr int kTypeDivideDownOsc = 53456;
constexpr int kTypePolyEnsemble = 53457;
constexpr int kTypePhaser = 53458;
constexpr int kTypeNineBandEQ = 53459;
constexpr int kTypeSemitonePhasors = 53460;
constexpr int kTypeHeadroom = 53461;

// Message types of the product's modules (the event's float or integer value
// carries the argument). The oscillator also takes the engine's value message
// (type 12) as its note.
enum EnsembleMessage : int32_t {
    kMsgPhaserRate = 10002,        // float: free-running LFO rate in hertz
    kMsgPhaserPhase = 10003,       // float: LFO phase in cycles
    kMsgPhaserColour = 10004,      // float: colour 0..1
    kMsgEqBandGain = 10005,        // float: gain in dB of band 0 (50 Hz); 10005 + i for band i
    kMsgEqBandGainLast = 10013,    // band 8 (12800 Hz)
    kMsgEnsembleCharacter = 10014, // int: 0 "Vintage", non-zero "Modern"
    kMsgOscCrossfade = 10015,      // int: note crossfade on (non-zero) or off
    kMsgOscNoteOffset = 10016,     // int: note offset in semitones
    kMsgPhaserCycleLength = 10017, // float: tempo-locked cycle length in sixteenth notes
    kMsgPhaserTempoLock = 10018,   // int: tempo lock on (non-zero) or off
    kMsgEnsembleOn = 10019,        // int: ensemble on (non-zero) or off
    kMsgHeadroomKnee = 10020,      // float: magnitude where the headroom starts to saturate
    kMsgHeadroomCeiling = 10021,   // float: magnitude the saturation approaches
};

// Registers the module types (a second registration of an id is ignored).
void registerEnsembleModules(engine::Renderer& renderer);

}  // namespace ensemble
