// The processor's patch of modules: the voice allocator, the input chain
// (control signals, host input, pitch reference), 64 voice chains (layer 1 is
// 0..31, layer 2 is 32..63, seven modules each) and the output chain
// (per-layer filters and equalisers, shared envelopes, effects, outputs),
// with the host channel maps, static settings and the first events.
//
// Slot numbers are fixed: the parameter dispatch, the channel rewiring and
// the note handling address modules by them.
#pragma once

#include "ensemble/CompoundEvent.h"
#include "ensemble/ParameterDefinitions.h"

namespace engine {
class BlockCallback;
class Renderer;
}  // namespace engine

namespace ensemble {

class DivideDownWavetable;
class LyrantKeybVM;

namespace slot {
// Input chain (-2).
constexpr int kTransport = 2, kTransportSmoothed = 3, kInputGainValue = 4, kHostInLeft = 5, kHostInRight = 6,
              kInputStageLeft = 7, kInputStageRight = 8, kInputMeterLeft = 9, kInputMeterRight = 10,
              kPitchBend = 11, kPitchOffset = 12, kPressure = 13, kL1VelocityOffset = 14,
              kL2VelocityOffset = 15, kModWheel = 16, kLfoTempoPhase = 17, kLfoRate = 18, kLfoFreePhase = 19,
              kLfo = 20, kVibratoDepthValue = 21, kVibrato = 22, kVibratoWheel = 23, kTuningValue = 24,
              kL1FootageLevels = 26, kL1VelAmount = 29, kL1VolumeValue = 30, kL2VolumeValue = 31, kL1HighPass = 32,
              kL1LowPass = 33, kL1Cutoff = 34, kL1Resonance = 35, kL1EnvAmount = 36, kL1LfoAmount = 37,
              kL1PressureAmount = 38, kL2FootageLevels = 39, kL2VelAmount = 42, kL2HighPass = 43, kL2LowPass = 44,
              kL2Cutoff = 45, kL2Resonance = 46, kL2EnvAmount = 47, kL2LfoAmount = 48, kL2PressureAmount = 49,
              kChorusRateValue = 50, kChorusDepthValue = 51, kChorusWidthValue = 52, kDelayLTimeValue = 53, kDelayLSync = 54,
              kDelayLFeedback = 55, kDelayRTimeValue = 56, kDelayRSync = 57, kDelayRFeedback = 58, kDelayMixValue = 59,
              kPhaserMixValue = 60, kOutputVolumeValue = 61, kSemitonePitch = 62, kSemitonePhase = 74,
              kDelayLSyncedTime = 134, kDelayRSyncedTime = 138;
// Voice chains.
constexpr int kOscillator = 86, kAmpEnvelope = 87, kReleaseEnvelope = 88, kEnvelopeGain = 89,
              kVelocityAmount = 90, kVelocityGain = 91, kVoiceOutput = 92;
// Output chain (-1).
constexpr int kModEnvelope = 25, kL1CutoffSum = 93, kL1CutoffVelocity = 94, kL1LfoShare = 95,
              kL1PressureShare = 96, kL1EnvShare = 97, kL1Filter = 98, kL1FilterSelect = 99, kL1Output = 100,
              kL1Equaliser = 101, kL1PairLowPass = 102, kL1PairHighPass = 103, kL2CutoffSum = 104,
              kL2CutoffVelocity = 105, kL2LfoShare = 106, kL2PressureShare = 107, kL2EnvShare = 108,
              kL2Filter = 109, kL2FilterSelect = 110, kL2Equaliser = 111, kL2PairLowPass = 112,
              kL2PairHighPass = 113, kL1Mixer = 114, kL2Mixer = 115, kL1Level = 116, kL2Level = 117,
              kL1ReattackEnv = 118, kL1ParaEnv = 119, kL2ReattackEnv = 120, kL2ParaEnv = 121, kL1Signal = 122,
              kL2Signal = 123, kL2FilterInput = 124, kLayerSum = 125, kEnsemble = 126, kWidener = 127,
              kPhaserLeft = 128, kPhaserRight = 129, kPhaserMixLeft = 130, kPhaserMixRight = 131,
              kPhaserOutLeft = 132, kPhaserOutRight = 133, kDelayLimitLeft = 135, kEchoLeft = 136,
              kDelayMixLeft = 137, kDelayLimitRight = 139, kEchoRight = 140, kDelayMixRight = 141,
              kDelayOutLeft = 142, kDelayOutRight = 143, kDryPlusEffectsLeft = 144,
              kDryPlusEffectsRight = 145, kOutputGain = 146, kFinalLeft = 147, kFinalRight = 148,
              kMonoOutput = 149, kHostOutLeft = 150, kHostOutRight = 151, kOutputMeterLeft = 152,
              kOutputMeterRight = 153, kOutputGainStage = 155;
}  // namespace slot

constexpr int kInputChain = -2;
constexpr int kOutputChain = -1;
constexpr int kNumVoices = 64;
constexpr int kLayer2FirstVoice = 32;
constexpr float kEchoMemoryMs = 18000.0f;

// Builds the patch on a renderer that has no modules yet: sets the allocator
// (not owned; it must outlive the renderer's use) and the block callback,
// registers the product's module types, adds and connects every module, maps
// the host channels, posts the first events through `events` (the engine
// applies them at its first run), hands the wavetable (may be null: the
// oscillators stay silent) to every oscillator and enables processing.
// The instrument leaves out the host input stage.
void buildPatch(engine::Renderer& renderer, Configuration configuration, LyrantKeybVM* voiceManager,
                engine::BlockCallback* blockCallback, const DivideDownWavetable* wavetable, EventPoster& events);

// Rise and fall times (ms) of the glide module at input-chain `slotNumber`.
void sendGlideRate(EventPoster& events, int slotNumber, float riseMs, float fallMs);

// Connects the host channels after a change of their counts: the effect's
// input stages into the ensemble and the input meters (one input feeds both
// sides), and the final stages (or, for one output, the mono stage) into the
// host outputs. Counts other than 1 and 2 leave that side as it was. Calls the
// engine directly: only under the lock that keeps the audio thread out.
void rewireChannels(engine::Renderer& renderer, Configuration configuration, int numInputs, int numOutputs);

}  // namespace ensemble
