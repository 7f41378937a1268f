/*
 * Assembles the complete signal graph on a renderer and sets the connections that depend on the
 * host's channel counts. Control values glide in the input chain and feed the voices and the
 * output chain, where each layer's voices meet in a mixer and the effects run from ensemble
 * through widener and phaser to echo. buildPatch keeps a set order: chain links and module types,
 * then modules and their connections, then configuration and the remaining events, with processing
 * enabled last. Structure goes straight to the renderer, while settings travel as events through
 * the poster. rewireChannels supplies the sources of the host outputs and, in the effect, those of
 * the ensemble and the input meters.
 */
#include "ensemble/EffectPatch.h"

#include "engine/Module.h"
#include "engine/Renderer.h"
#include "ensemble/dsp/DivideDownOsc.h"
#include "ensemble/dsp/EnsembleModules.h"
#include "ensemble/dsp/LyrantKeybVM.h"

#include <stdexcept>
#include <string>

namespace ensemble {

using engine::RenderEvent;
using namespace slot;

namespace {

// Engine module types the patch places.
enum UnitType : int {
    // These numbers must equal the ids under which the factory registers the types, for instance
    // 28 for UGWidenStereo. A wrong number places a different module or makes Builder::add throw.
    kInertia = 1, kADSR = 2, kCopy = 5, kBuffer = 6, kMultiply = 7, kSmoother = 8, kStatic = 10, kAdd = 11,
    kAdd4 = 12, kSubtract = 13, kCrossfade = 15, kPhasorHz = 16, kPhasorTempo = 18,
    kEcho = 20, kMixer = 21, kDLFilter = 24, kBounds = 26, kLFO = 27, kWidenStereo = 28, kState = 29,
    kLevelMeter = 33, kGenFilter = 34,
};

constexpr int kIn = kInputChain;
constexpr int kOut = kOutputChain;

// The output stage's gain before the output volume: internal 4 is full scale
// in the instrument, 1 in the effect.
constexpr float kInstrumentOutputStage = 0.25f;

// The bounds on the patch's loops and gain stages, in its own units (full
// scale is 4 in the instrument at the default output volume, 1 in the
// effect). They exist for runaway settings only: the factory programs, with
// every voice at velocity 127, stay 10 dB or more below each knee, so no bound
// ever changes what they play. (Their peaks: 42 at a layer's headroom, 12 at a
// filter's resonance, 13.4 in the echo's feedback, +5 dBFS at the output.)
//
// Each layer's headroom where it leaves its gain stages (layer volume, filter, equaliser).
constexpr float kLayerKnee = 160.0f, kLayerCeiling = 240.0f;
// The resonant filters' resonance (saturating towards 1.5 times the knee).
constexpr float kResonanceKnee = 40.0f;
// The echo's feedback (saturating towards 1.5 times the knee), at +21.6 dBFS
// in both plug-ins (times the full scale).
constexpr float kFeedbackKneeAtFullScale = 12.0f;
// The instrument's output stage, after the output volume: knee +20 dBFS,
// ceiling +22.9 dBFS at the output whatever the output volume, so the
// instrument never sends its host more than +23 dBFS whatever its layers and
// effects add. The effect has no such stage: what the host sends passes its
// dry path unchanged at any level (samples beyond +60 dBFS enter as silence).
constexpr float kOutputKnee = 10.0f, kOutputCeiling = 14.0f;

// Shortens the calls to the renderer and turns a refused module into an exception. Connections are
// passed on without a check, so buildPatch adds both modules before it wires them.
class Builder {
public:
    explicit Builder(engine::Renderer& r) : r(r) {}

    void add(int type, int chain, int slotNumber) {
        if (r.addModule(type, chain, slotNumber) < 0)
            throw std::runtime_error("The engine refused module " + std::to_string(type) + " at slot "
                                     + std::to_string(slotNumber) + " of chain " + std::to_string(chain));
    }
    // Both ends are included: kL1FootageLevels to kL1FootageLevels + 2 adds three modules, at
    // slots 26, 27 and 28.
    void addRange(int type, int chain, int first, int last) {
        for (int s = first; s <= last; ++s)
            add(type, chain, s);
    }
    // The source comes first, then the destination. The overload below differs only in its number
    // of ints, so leaving out one argument still compiles but connects something else.
    void wire(int srcChain, int srcSlot, int srcPort, int dstChain, int dstSlot, int dstInput) {
        r.connect(srcChain, srcSlot, srcPort, dstChain, dstSlot, dstInput);
    }
    // Port 0 of the source.
    void wire(int srcChain, int srcSlot, int dstChain, int dstSlot, int dstInput) {
        wire(srcChain, srcSlot, 0, dstChain, dstSlot, dstInput);
    }

private:
    engine::Renderer& r;
};

// Called for chains 0 and 32 only; the links inside a layer repeat the modules on its other 31
// chains. firstLevel is the first of three consecutive input-chain slots, which feed oscillator
// inputs 0 to 2.
void addVoiceModules(Builder& b, int chain, int firstLevel, int velocityAmount) {
    b.add(kTypeDivideDownOsc, chain, kOscillator);
    b.add(kADSR, chain, kAmpEnvelope);
    b.add(kADSR, chain, kReleaseEnvelope);
    b.add(kMultiply, chain, kEnvelopeGain);
    b.add(kMultiply, chain, kVelocityAmount);
    b.add(kSubtract, chain, kVelocityGain);
    b.add(kMultiply, chain, kVoiceOutput);
    for (int i = 0; i < 3; ++i)
        b.wire(kIn, firstLevel + i, chain, kOscillator, i);
    // Inputs 3 to 14 take the twelve phases. All voices read these same shared phases instead of
    // running their own.
    for (int k = 0; k < 12; ++k)
        b.wire(kIn, kSemitonePhase, k, chain, kOscillator, 3 + k);
    b.wire(chain, kOscillator, chain, kEnvelopeGain, 0);
    b.wire(kIn, velocityAmount, chain, kVelocityAmount, 0);
    b.wire(chain, kVelocityAmount, chain, kVelocityGain, 1);
    b.wire(chain, kVelocityGain, chain, kVoiceOutput, 1);
}

}  // namespace

void sendGlideRate(EventPoster& events, int slotNumber, float riseMs, float fallMs) {
    events.post(RenderEvent::riseTime(riseMs).toInputChain(slotNumber));
    events.post(RenderEvent::fallTime(fallMs).toInputChain(slotNumber));
}

// An event is posted only after the module it addresses has been added. If Builder::add throws,
// the renderer is left partly built and enableProcessing is not reached, so the caller must not go
// on to use it.
void buildPatch(engine::Renderer& r, Configuration configuration, LyrantKeybVM* voiceManager,
                engine::BlockCallback* blockCallback, const DivideDownWavetable* wavetable, EventPoster& events) {
    const bool effect = configuration == Configuration::Effect;
    Builder b(r);

    // 1-5: allocator, private voice outputs, linked layers, callback, types.
    r.setVoiceManager(voiceManager);
    // The layer mixers read 32 voice outputs each, so every voice's result must still stand when
    // the output chain runs and cannot share its buffer with another module.
    r.addUnsharedBuffer(kVoiceOutput, 0);
    // Links every ordered pair of chains within a layer, 32 x 31 = 992 calls per layer, and none
    // across the layers. This has to come before the voice modules, which are placed on chains 0
    // and 32 only, while the mixers read all 64.
    for (int layerStart : {0, kLayer2FirstVoice})
        for (int i = layerStart; i < layerStart + 32; ++i)
            for (int j = layerStart; j < layerStart + 32; ++j)
                if (i != j)
                    r.linkChains(i, j);
    r.setBlockCallback(blockCallback);
    // Must precede the first add of a kType module: an id the engine does not know yet would be
    // refused, and add would throw.
    registerEnsembleModules(r);

    // Host input stage.
    if (effect) {
        // Slots 4 to 10 stay empty in the instrument. Code that addresses them has to test the
        // configuration first, as the glide loop below does for kInputGainValue and rewireChannels
        // does for the stages and meters.
        b.add(kInertia, kIn, kInputGainValue);
        b.add(kBuffer, kIn, kHostInLeft);
        b.add(kBuffer, kIn, kHostInRight);
        b.add(kMultiply, kIn, kInputStageLeft);
        b.add(kMultiply, kIn, kInputStageRight);
        b.add(kLevelMeter, kIn, kInputMeterLeft);
        b.add(kLevelMeter, kIn, kInputMeterRight);
        b.wire(kIn, kHostInLeft, kIn, kInputStageLeft, 0);
        b.wire(kIn, kHostInRight, kIn, kInputStageRight, 0);
        b.wire(kIn, kInputGainValue, kIn, kInputStageLeft, 1);
        b.wire(kIn, kInputGainValue, kIn, kInputStageRight, 1);
    }

    // Host outputs and their meters (their sources come with the channel rewiring).
    b.add(kCopy, kOut, kHostOutLeft);
    b.add(kCopy, kOut, kHostOutRight);
    b.add(kLevelMeter, kOut, kOutputMeterLeft);
    b.add(kLevelMeter, kOut, kOutputMeterRight);
    // The meters read the host output copies, so they follow whatever source rewireChannels gives
    // those copies and need no rewiring of their own.
    b.wire(kOut, kHostOutLeft, kOut, kOutputMeterLeft, 0);
    b.wire(kOut, kHostOutRight, kOut, kOutputMeterRight, 0);

    // Control and modulation sources.
    b.add(kState, kIn, kTransport);
    b.add(kSmoother, kIn, kTransportSmoothed);
    // The smoother takes port 1 of the transport module and feeds the synced delay times; the
    // phasers read port 0.
    b.wire(kIn, kTransport, 1, kIn, kTransportSmoothed, 0);
    b.add(kInertia, kIn, kPitchBend);
    b.add(kAdd4, kIn, kPitchOffset);
    b.add(kInertia, kIn, kPressure);
    b.add(kInertia, kIn, kL1VelocityOffset);
    b.add(kInertia, kIn, kL2VelocityOffset);
    b.add(kInertia, kIn, kModWheel);
    b.add(kPhasorTempo, kIn, kLfoTempoPhase);
    b.add(kStatic, kIn, kLfoRate);
    b.add(kPhasorHz, kIn, kLfoFreePhase);
    b.add(kLFO, kIn, kLfo);
    b.add(kInertia, kIn, kVibratoDepthValue);
    b.add(kMultiply, kIn, kVibrato);
    b.add(kMultiply, kIn, kVibratoWheel);
    b.add(kInertia, kIn, kTuningValue);
    b.wire(kIn, kLfoRate, kIn, kLfoFreePhase, 0);
    b.wire(kIn, kLfo, kIn, kVibrato, 0);
    b.wire(kIn, kVibratoDepthValue, kIn, kVibrato, 1);
    b.wire(kIn, kVibratoDepthValue, kIn, kVibratoWheel, 0);
    b.wire(kIn, kModWheel, kIn, kVibratoWheel, 1);
    // Bend, vibrato and tuning add up to a single offset that all twelve semitone pitches share,
    // so a change moves every voice together. Vibrato is the LFO multiplied by its depth.
    b.wire(kIn, kPitchBend, kIn, kPitchOffset, 0);
    b.wire(kIn, kVibrato, kIn, kPitchOffset, 1);
    b.wire(kIn, kTuningValue, kIn, kPitchOffset, 2);
    b.addRange(kInertia, kIn, kL1FootageLevels, kL1FootageLevels + 2);
    b.add(kStatic, kIn, kL1VelAmount);
    // Slot 31, kL2VolumeValue, lies inside this range and gets its module here, not with the rest
    // of layer 2.
    b.addRange(kInertia, kIn, kL1VolumeValue, kL1PressureAmount);  // 30..38
    b.addRange(kInertia, kIn, kL2FootageLevels, kL2FootageLevels + 2);
    b.add(kStatic, kIn, kL2VelAmount);
    // The range runs past layer 2's last value at 49 into the chorus, delay and phaser settings
    // and the output volume. Every slot in it must be a glide module, so a slot of another type
    // cannot be numbered into it.
    b.addRange(kInertia, kIn, kL2HighPass, kOutputVolumeValue);  // 43..61

    // Pitch reference: twelve semitone pitches and their phases (one module
    // runs the twelve phasors side by side).
    b.add(kTypeSemitonePhasors, kIn, kSemitonePhase);
    // The pitches fill slots 62 to 73, directly below kSemitonePhase at 74. Pitch i drives phase
    // input i, and the same index selects the output port that the oscillators read.
    for (int i = 0; i < 12; ++i) {
        b.add(kAdd, kIn, kSemitonePitch + i);
        b.wire(kIn, kPitchOffset, kIn, kSemitonePitch + i, 0);
        b.wire(kIn, kSemitonePitch + i, kIn, kSemitonePhase, i);
    }

    // Voices: once per layer, repeated on the layer's linked chains.
    addVoiceModules(b, 0, kL1FootageLevels, kL1VelAmount);
    // Layer 1 sounds one octave below layer 2.
    events.post(RenderEvent(kMsgOscNoteOffset).setIntValue(-12).toVoices(0, kLayer2FirstVoice, kOscillator));
    addVoiceModules(b, kLayer2FirstVoice, kL2FootageLevels, kL2VelAmount);

    // Layer sums, volumes and shared envelopes.
    b.add(kMixer, kOut, kL1Mixer);
    b.add(kMixer, kOut, kL2Mixer);
    // Both layers use the same input numbering: voice chain 37 is 32 + 5 and therefore goes to
    // input 5 of kL2Mixer.
    for (int i = 0; i < 32; ++i) {
        b.wire(i, kVoiceOutput, kOut, kL1Mixer, i);
        b.wire(kLayer2FirstVoice + i, kVoiceOutput, kOut, kL2Mixer, i);
    }
    b.add(kMultiply, kOut, kL1Level);
    b.add(kMultiply, kOut, kL2Level);
    b.wire(kOut, kL1Mixer, kOut, kL1Level, 0);
    b.wire(kIn, kL1VolumeValue, kOut, kL1Level, 1);
    b.wire(kOut, kL2Mixer, kOut, kL2Level, 0);
    b.wire(kIn, kL2VolumeValue, kOut, kL2Level, 1);
    b.addRange(kADSR, kOut, kL1ReattackEnv, kL2ParaEnv);
    b.add(kMultiply, kOut, kL1Signal);
    b.add(kMultiply, kOut, kL2Signal);
    b.wire(kOut, kL1Level, kOut, kL1Signal, 0);
    b.wire(kOut, kL2Level, kOut, kL2Signal, 0);
    // Layer 2 enters its filters through an adder whose input 0 is left free, so a second signal
    // can join ahead of them. Layer 1 has no such point, which is why the table below gives the
    // layers different kinds of signal slot.
    b.add(kAdd, kOut, kL2FilterInput);
    b.wire(kOut, kL2Signal, kOut, kL2FilterInput, 1);
    b.add(kAdd, kOut, kLayerSum);

    // Filters and equalisers of both layers.
    b.add(kADSR, kOut, kModEnvelope);
    struct Layer {
        // The fields are filled by position and are all ints, so the compiler accepts a wrong
        // order. A field added or moved must change in both table rows alike. This first group
        // names slots of the output chain.
        int cutoffSum, cutoffVelocity, lfoShare, pressureShare, envShare, filter, select, equaliser, pairLow,
            pairHigh, signal;
        // These slots lie in the input chain, and the loop wires them from kIn.
        int cutoff, resonance, envAmount, lfoAmount, pressureAmount, velocityOffset, highPass, lowPass;
    };
    const Layer layers[2] = {
        {kL1CutoffSum, kL1CutoffVelocity, kL1LfoShare, kL1PressureShare, kL1EnvShare, kL1Filter, kL1FilterSelect,
         kL1Equaliser, kL1PairLowPass, kL1PairHighPass, kL1Signal, kL1Cutoff, kL1Resonance, kL1EnvAmount,
         kL1LfoAmount, kL1PressureAmount, kL1VelocityOffset, kL1HighPass, kL1LowPass},
        {kL2CutoffSum, kL2CutoffVelocity, kL2LfoShare, kL2PressureShare, kL2EnvShare, kL2Filter, kL2FilterSelect,
         kL2Equaliser, kL2PairLowPass, kL2PairHighPass, kL2FilterInput, kL2Cutoff, kL2Resonance, kL2EnvAmount,
         kL2LfoAmount, kL2PressureAmount, kL2VelocityOffset, kL2HighPass, kL2LowPass},
    };
    for (const Layer& l : layers) {
        b.add(kAdd4, kOut, l.cutoffSum);
        b.add(kAdd, kOut, l.cutoffVelocity);
        b.add(kMultiply, kOut, l.lfoShare);
        b.add(kMultiply, kOut, l.pressureShare);
        b.add(kMultiply, kOut, l.envShare);
        b.add(kDLFilter, kOut, l.filter);
        b.add(kTypeHeadroom, kOut, l.select);  // the layer leaves its gain stages here
        b.add(kTypeNineBandEQ, kOut, l.equaliser);
        b.add(kGenFilter, kOut, l.pairLow);
        b.add(kGenFilter, kOut, l.pairHigh);
        // The cutoff is built in two additions. The first joins the set cutoff with the LFO and
        // envelope shares, the second adds the velocity offset, and that result drives filter
        // input 1. A share is its source times the layer's amount, so an amount of 0 removes it.
        b.wire(kIn, l.cutoff, kOut, l.cutoffSum, 0);
        b.wire(kOut, l.lfoShare, kOut, l.cutoffSum, 1);
        b.wire(kOut, l.envShare, kOut, l.cutoffSum, 3);
        b.wire(kOut, l.cutoffSum, kOut, l.cutoffVelocity, 0);
        b.wire(kIn, l.velocityOffset, kOut, l.cutoffVelocity, 1);
        b.wire(kIn, kLfo, kOut, l.lfoShare, 0);
        b.wire(kIn, l.lfoAmount, kOut, l.lfoShare, 1);
        b.wire(kIn, kPressure, kOut, l.pressureShare, 0);
        b.wire(kIn, l.pressureAmount, kOut, l.pressureShare, 1);
        b.wire(kOut, kModEnvelope, kOut, l.envShare, 0);
        b.wire(kIn, l.envAmount, kOut, l.envShare, 1);
        // The filter, the equaliser and the high-pass and low-pass pair each read the layer's
        // signal directly and stand side by side. Only the pair is a series, with the high-pass
        // first.
        b.wire(kOut, l.signal, kOut, l.filter, 0);
        b.wire(kOut, l.cutoffVelocity, kOut, l.filter, 1);
        b.wire(kIn, l.resonance, kOut, l.filter, 2);
        b.wire(kOut, l.signal, kOut, l.equaliser, 0);
        b.wire(kOut, l.pairHigh, kOut, l.pairLow, 0);
        b.wire(kIn, l.lowPass, kOut, l.pairLow, 1);
        b.wire(kOut, l.signal, kOut, l.pairHigh, 0);
        b.wire(kIn, l.highPass, kOut, l.pairHigh, 1);
    }
    b.add(kCopy, kOut, kL1Output);

    // Ensemble and stereo width.
    b.add(kTypePolyEnsemble, kOut, kEnsemble);
    // Inputs 0 and 1 carry the audio and are not wired here; in the effect rewireChannels connects
    // them to the input stages.
    b.wire(kIn, kChorusRateValue, kOut, kEnsemble, 2);
    b.wire(kIn, kChorusDepthValue, kOut, kEnsemble, 3);
    b.add(kWidenStereo, kOut, kWidener);
    b.wire(kOut, kEnsemble, 0, kOut, kWidener, 0);
    b.wire(kOut, kEnsemble, 1, kOut, kWidener, 1);
    b.wire(kIn, kChorusWidthValue, kOut, kWidener, 2);

    // Phaser.
    const int phasers[2] = {kPhaserLeft, kPhaserRight};
    const int phaserMixes[2] = {kPhaserMixLeft, kPhaserMixRight};
    const int phaserOuts[2] = {kPhaserOutLeft, kPhaserOutRight};
    for (int c = 0; c < 2; ++c) {
        b.add(kTypePhaser, kOut, phasers[c]);
        b.add(kCrossfade, kOut, phaserMixes[c]);
        b.add(kCopy, kOut, phaserOuts[c]);
        b.wire(kOut, kWidener, c, kOut, phasers[c], 0);
        b.wire(kIn, kTransport, kOut, phasers[c], 1);
        // The crossfade takes the unprocessed signal on input 0, the phaser on input 1 and the mix
        // on input 2. The delay's crossfades use the same order.
        b.wire(kOut, kWidener, c, kOut, phaserMixes[c], 0);
        b.wire(kOut, phasers[c], kOut, phaserMixes[c], 1);
        b.wire(kIn, kPhaserMixValue, kOut, phaserMixes[c], 2);
        // The delay reads this copy, so changing the copy's one source reroutes both the echo and
        // the delay's dry side without touching their wiring. It starts on the phaser's own
        // output, not on the crossfade.
        b.wire(kOut, phasers[c], kOut, phaserOuts[c], 0);
    }
    // Each phaser also reads the other channel's audio: the one that runs first renders both in one loop.
    b.wire(kOut, kWidener, 1, kOut, kPhaserLeft, 2);
    b.wire(kOut, kWidener, 0, kOut, kPhaserRight, 2);

    // Delay.
    const int syncedTimes[2] = {kDelayLSyncedTime, kDelayRSyncedTime};
    const int syncLengths[2] = {kDelayLSync, kDelayRSync};
    const int limits[2] = {kDelayLimitLeft, kDelayLimitRight};
    const int echoes[2] = {kEchoLeft, kEchoRight};
    const int feedbacks[2] = {kDelayLFeedback, kDelayRFeedback};
    const int delayMixes[2] = {kDelayMixLeft, kDelayMixRight};
    const int delayOuts[2] = {kDelayOutLeft, kDelayOutRight};
    for (int c = 0; c < 2; ++c) {
        // A synced time is the smoothed transport value times the gliding sync length. These
        // modules belong to the input chain although their slots, 134 and 138, sit among the
        // output chain's numbers.
        b.add(kMultiply, kIn, syncedTimes[c]);
        b.wire(kIn, kTransportSmoothed, kIn, syncedTimes[c], 0);
        b.wire(kIn, syncLengths[c], kIn, syncedTimes[c], 1);
        b.add(kBounds, kOut, limits[c]);
        b.add(kEcho, kOut, echoes[c]);
        b.add(kCrossfade, kOut, delayMixes[c]);
        b.add(kCopy, kOut, delayOuts[c]);
        b.wire(kOut, phaserOuts[c], kOut, echoes[c], 0);
        // The echo gets its time through the bounds module, so the limits posted below hold for
        // whatever time value arrives there.
        b.wire(kOut, limits[c], kOut, echoes[c], 1);
        b.wire(kIn, feedbacks[c], kOut, echoes[c], 2);
        b.wire(kOut, phaserOuts[c], kOut, delayMixes[c], 0);
        b.wire(kOut, echoes[c], kOut, delayMixes[c], 1);
        b.wire(kIn, kDelayMixValue, kOut, delayMixes[c], 2);
    }

    // Output stages.
    b.add(kAdd4, kOut, kDryPlusEffectsLeft);
    b.add(kAdd4, kOut, kDryPlusEffectsRight);
    b.add(kMultiply, kOut, kOutputGain);
    b.wire(kIn, kOutputVolumeValue, kOut, kOutputGain, 0);
    b.add(kCrossfade, kOut, kOutputGainStage);
    b.wire(kOut, kOutputGain, kOut, kOutputGainStage, 0);
    // The mix meets the output volume here (in the instrument through its output stage's headroom).
    b.add(effect ? kMultiply : kTypeHeadroom, kOut, kFinalLeft);
    b.add(effect ? kMultiply : kTypeHeadroom, kOut, kFinalRight);
    b.wire(kOut, kOutputGainStage, kOut, kFinalLeft, 1);
    b.wire(kOut, kOutputGainStage, kOut, kFinalRight, 1);
    b.add(kCrossfade, kOut, kMonoOutput);
    b.wire(kOut, kFinalLeft, kOut, kMonoOutput, 0);
    b.wire(kOut, kFinalRight, kOut, kMonoOutput, 1);

    // 8: host maps.
    if (effect) {
        // Only the effect has the kHostIn buffers, so the instrument must not map host inputs to
        // them.
        r.setNumInputs(2);
        r.mapInput(0, kHostInLeft, 0);
        r.mapInput(1, kHostInRight, 0);
    }
    r.setNumOutputs(2);
    r.mapOutput(0, kHostOutLeft, 0);
    r.mapOutput(1, kHostOutRight, 0);

    // 9: echo memory.
    const engine::ModuleSetting echoMemory{0, static_cast<int32_t>(kEchoMemoryMs)};
    r.configure(kOut, kEchoLeft, &echoMemory);
    r.configure(kOut, kEchoRight, &echoMemory);

    // 10: first events.
    // A note may sound in both layers where their key ranges overlap.
    events.post(RenderEvent::voicesPerNote(2));
    for (int limit : {kDelayLimitLeft, kDelayLimitRight}) {
        events.post(RenderEvent::lowerBound(0.0f).toOutputChain(limit));
        // One millisecond under the echo memory: 18000 - 1 = 17999. Both come from kEchoMemoryMs,
        // so the limit moves with the memory.
        events.post(RenderEvent::upperBound(kEchoMemoryMs - 1.0f).toOutputChain(limit));
    }
    for (int stage : {kL1FilterSelect, kL2FilterSelect}) {
        events.post(RenderEvent(kMsgHeadroomKnee).setValue(kLayerKnee).toOutputChain(stage));
        events.post(RenderEvent(kMsgHeadroomCeiling).setValue(kLayerCeiling).toOutputChain(stage));
    }
    // The factor from internal level to full scale, used for the echo's knee and again for the
    // output gain. In the instrument the knee is 12 / 0.25 = 48 internally, which the gain of 0.25
    // brings back to 12 at the output; in the effect it is 12 / 1 = 12.
    const float outputStage = effect ? 1.0f : kInstrumentOutputStage;
    for (int filter : {kL1Filter, kL2Filter})
        events.post(RenderEvent::saturationKnee(kResonanceKnee).toOutputChain(filter));
    for (int echo : {kEchoLeft, kEchoRight})
        events.post(RenderEvent::saturationKnee(kFeedbackKneeAtFullScale / outputStage).toOutputChain(echo));
    if (!effect) {
        for (int stage : {kFinalLeft, kFinalRight}) {
            events.post(RenderEvent(kMsgHeadroomKnee).setValue(kOutputKnee).toOutputChain(stage));
            events.post(RenderEvent(kMsgHeadroomCeiling).setValue(kOutputCeiling).toOutputChain(stage));
        }
    }
    events.post(RenderEvent(kMsgPhaserPhase).setValue(0.0f).toOutputChain(kPhaserLeft));
    events.post(RenderEvent(kMsgPhaserPhase).setValue(0.505f).toOutputChain(kPhaserRight));
    events.post(RenderEvent::value(0.0f).toOutputChain(kOutputGainStage));
    events.post(RenderEvent::value(0.0f).toOutputChain(kMonoOutput));

    // The glide times below name slots by bare number, so renumbering a slot in the header means
    // changing these lists too. Here 26 to 28 and 39 to 41 are the footage levels, 30 and 31 the
    // layer volumes and 50 the chorus rate. Only glide modules may be listed.
    for (int s : {26, 27, 28, 39, 40, 41, 30, 31, 50})
        sendGlideRate(events, s, 20.0f, 20.0f);
    sendGlideRate(events, 51, 250.0f, 250.0f);
    sendGlideRate(events, 52, 35.0f, 35.0f);
    for (int s : {32, 33, 34, 35, 37, 36, 47, 38, 43, 44, 45, 46, 48, 49})
        sendGlideRate(events, s, 75.0f, 75.0f);
    // Slots 53 and 54, like 56 and 57 below, set the delay times. A moving delay time bends the
    // pitch of the echoes, and the long glide spreads that change, while the feedback amounts at
    // 55 and 58 move in 20 ms.
    for (int s : {53, 54})
        sendGlideRate(events, s, 450.0f, 450.0f);
    sendGlideRate(events, 55, 20.0f, 20.0f);
    for (int s : {56, 57})
        sendGlideRate(events, s, 450.0f, 450.0f);
    for (int s : {58, 59, 60})
        sendGlideRate(events, s, 20.0f, 20.0f);
    for (int s : {4, 61, 11, 13, 21}) {
        // The instrument has no module at slot 4, so there is nothing to receive these events.
        if (s == kInputGainValue && !effect)
            continue;
        sendGlideRate(events, s, 50.0f, 50.0f);
    }
    for (int s : {14, 15})
        sendGlideRate(events, s, 5.0f, 5.0f);
    sendGlideRate(events, 16, 50.0f, 50.0f);

    // Sustain at 1 leaves the decay nothing to fall through, so after its attack this envelope
    // holds full level until the release.
    events.post(RenderEvent::endsChain(true).toAllVoices(kAmpEnvelope));
    events.post(RenderEvent::decayTime(1.0f).toAllVoices(kAmpEnvelope));
    events.post(RenderEvent::sustainLevel(1.0f).toAllVoices(kAmpEnvelope));
    events.post(RenderEvent::endsChain(true).toAllVoices(kReleaseEnvelope));
    // With no attack or decay time and full sustain, this envelope acts as a gate that opens at
    // once; only its release shapes the sound.
    events.post(RenderEvent::attackTime(0.0f).toAllVoices(kReleaseEnvelope));
    events.post(RenderEvent::decayTime(0.0f).toAllVoices(kReleaseEnvelope));
    events.post(RenderEvent::sustainLevel(1.0f).toAllVoices(kReleaseEnvelope));

    events.post(RenderEvent::decayTime(1.0f).toOutputChain(kL1ReattackEnv));
    events.post(RenderEvent::sustainLevel(1.0f).toOutputChain(kL1ReattackEnv));
    events.post(RenderEvent::releaseTime(1.0f).toOutputChain(kL1ReattackEnv));
    events.post(RenderEvent::decayTime(1.0f).toOutputChain(kL2ReattackEnv));
    events.post(RenderEvent::sustainLevel(1.0f).toOutputChain(kL2ReattackEnv));
    events.post(RenderEvent::releaseTime(1.0f).toOutputChain(kL2ReattackEnv));
    events.post(RenderEvent::decayTime(1.0f).toOutputChain(kL1ParaEnv));
    events.post(RenderEvent::sustainLevel(1.0f).toOutputChain(kL1ParaEnv));
    events.post(RenderEvent::decayTime(1.0f).toOutputChain(kL2ParaEnv));
    events.post(RenderEvent::sustainLevel(1.0f).toOutputChain(kL2ParaEnv));

    // Only input 0 of these multipliers is wired, so this value serves as the other factor, and 1
    // passes the layer's level on unchanged.
    events.post(RenderEvent::value(1.0f).toOutputChain(kL1Signal));
    events.post(RenderEvent::value(1.0f).toOutputChain(kL2Signal));
    events.post(RenderEvent::smoothing(0.0025f).toInputChain(kTransportSmoothed));
    // The subtraction starts from this 1 and takes the velocity product on input 1, so a product
    // of 0.3 gives a voice gain of 0.7.
    events.post(RenderEvent::value(1.0f).toAllVoices(kVelocityGain));
    if (effect) {
        // Detection is off by default in UGBuffer. Once a quiet host input is marked silent, later
        // modules can take their short path, as UGWidenStereo does when both of its inputs are
        // silent.
        events.post(RenderEvent::silenceDetection(true).toInputChain(kHostInLeft));
        events.post(RenderEvent::silenceDetection(true).toInputChain(kHostInRight));
    }
    events.post(RenderEvent::value(outputStage).toOutputChain(kOutputGain));
    // One semitone is 1/64 in pitch units, and the lowest of the twelve lies at -1. Index 3 gives
    // 3 / 64 - 1 = -0.953125 and index 11 gives -0.828125, each added to the shared pitch offset.
    for (int i = 0; i < 12; ++i)
        events.post(RenderEvent::value(static_cast<float>(i) / 64.0f - 1.0f).toInputChain(kSemitonePitch + i));
    // Both halves of a pair are the same module type, so these events alone make one a high-pass
    // (1) and the other a low-pass (0).
    events.post(RenderEvent::filterType(1).toOutputChain(kL1PairHighPass));
    events.post(RenderEvent::filterType(0).toOutputChain(kL1PairLowPass));
    events.post(RenderEvent::filterType(1).toOutputChain(kL2PairHighPass));
    events.post(RenderEvent::filterType(0).toOutputChain(kL2PairLowPass));

    // 11: one shared wavetable for every oscillator.
    if (wavetable != nullptr)
        for (int chain = 0; chain < kNumVoices; ++chain)
            if (auto* osc = dynamic_cast<CModule_DivideDownOsc*>(r.getModule(chain, kOscillator)))
                osc->setWavetable(wavetable);

    // 12.
    r.enableProcessing();
}

// Replaces only sources and adds no modules, so it can run again after each change of channel
// counts. buildPatch must have run first with the same configuration, because the effect branch
// addresses input stages that the instrument lacks.
void rewireChannels(engine::Renderer& r, Configuration configuration, int numInputs, int numOutputs) {
    if (configuration == Configuration::Effect) {
        // With one input the left stage stands in for the right, so ensemble input 1 and the right
        // meter get the same signal as the left side.
        const int right = numInputs == 1 ? kInputStageLeft : kInputStageRight;
        if (numInputs == 1 || numInputs == 2) {
            r.connect(kIn, kInputStageLeft, 0, kOut, kEnsemble, 0);
            r.connect(kIn, right, 0, kOut, kEnsemble, 1);
            r.connect(kIn, kInputStageLeft, 0, kIn, kInputMeterLeft, 0);
            r.connect(kIn, right, 0, kIn, kInputMeterRight, 0);
        }
    }
    if (numOutputs == 2) {
        r.connect(kOut, kFinalLeft, 0, kOut, kHostOutLeft, 0);
        r.connect(kOut, kFinalRight, 0, kOut, kHostOutRight, 0);
    } else if (numOutputs == 1) {
        r.connect(kOut, kMonoOutput, 0, kOut, kHostOutLeft, 0);
        // Takes the source away from the second host output, which would otherwise keep the right
        // final stage from an earlier two-channel setup.
        r.connect(engine::kUnconnected, 0, 0, kOut, kHostOutRight, 0);
    }
}

}  // namespace ensemble
