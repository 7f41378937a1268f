// Voicing modes: which envelope shapes each voice, which shared envelope
// (if any) drives the layer's gain stage, and whether the oscillators
// crossfade between notes.
#include "ensemble/InstrumentDispatch.h"

#include "engine/RenderEvent.h"
#include "ensemble/EffectPatch.h"
#include "ensemble/dsp/EnsembleModules.h"

namespace ensemble {

using engine::RenderEvent;
using namespace slot;

namespace {

struct LayerSlots {
    int firstVoice, endVoice, reattackEnv, paraEnv, gainStage;
};
constexpr LayerSlots kLayer1{0, kLayer2FirstVoice, kL1ReattackEnv, kL1ParaEnv, kL1Signal};
constexpr LayerSlots kLayer2{kLayer2FirstVoice, kNumVoices, kL2ReattackEnv, kL2ParaEnv, kL2Signal};

enum Mode : int { kOff = 0, kMono = 1, kMonoLow = 2, kMonoHigh = 3, kPara = 4, kPoly = 5 };

template <int N>
void appendLayer(CompoundEvent<N>& batch, const LayerSlots& l, int mode, bool retrig, int time) {
    auto voices = [&](RenderEvent e, int slotNumber) {
        batch.append(e.toVoices(l.firstVoice, l.endVoice, slotNumber).atTime(time));
    };
    auto gainStageFrom = [&](int chain, int slotNumber) {
        batch.append(RenderEvent::connect(chain, slotNumber, 0, 1).toOutputChain(l.gainStage).atTime(time));
    };
    const bool mono = mode >= kMono && mode <= kMonoHigh;
    if (mono || (mode == kPoly && !retrig)) {
        // Each voice's own full envelope; the gain stage reads its value 1.
        voices(RenderEvent::retrigger(retrig), kAmpEnvelope);
        voices(RenderEvent::connect(0, kAmpEnvelope, 0, 1), kEnvelopeGain);
        voices(RenderEvent::connect(0, kEnvelopeGain, 0, 0), kVoiceOutput);
        voices(RenderEvent(kMsgOscCrossfade).setIntValue(mono ? 1 : 0), kOscillator);
        gainStageFrom(engine::kUnconnected, 0);
    } else if (mode == kPara || mode == kPoly) {
        // Release-only voice envelopes under one envelope of the layer.
        voices(RenderEvent::connect(0, kReleaseEnvelope, 0, 1), kEnvelopeGain);
        voices(RenderEvent::connect(0, kEnvelopeGain, 0, 0), kVoiceOutput);
        voices(RenderEvent(kMsgOscCrossfade).setIntValue(0), kOscillator);
        if (retrig) {
            gainStageFrom(kOutputChain, l.reattackEnv);
            batch.append(RenderEvent::retrigger(true).toOutputChain(l.reattackEnv).atTime(time));
        } else {
            gainStageFrom(kOutputChain, l.paraEnv);
        }
    }
    // Off and unknown modes keep the layer's previous routing.
}

}  // namespace

void InstrumentDispatch::updateVoicing(int time) {
    CompoundEvent<16> batch;
    appendLayer(batch, kLayer1, l1Voicing.load(), l1Retrig.load(), time);
    appendLayer(batch, kLayer2, l2Voicing.load(), l2Retrig.load(), time);
    if (batch.size() > 0)
        host.postBatch(batch);
    steerAllocator();
}

void InstrumentDispatch::closeSharedEnvelopes(int time) {
    CompoundEvent<2> batch;
    batch.append(RenderEvent::gate(false).toOutputChain(kL1ParaEnv).atTime(time));
    batch.append(RenderEvent::gate(false).toOutputChain(kL2ParaEnv).atTime(time));
    host.postBatch(batch);
}

void InstrumentDispatch::restateVoicing(int time) {
    // The routing alone: the voices play on, the layers' shared envelopes keep their gates.
    CompoundEvent<16> batch;
    appendLayer(batch, kLayer1, l1Voicing.load(), l1Retrig.load(), time);
    appendLayer(batch, kLayer2, l2Voicing.load(), l2Retrig.load(), time);
    host.postBatch(batch);
}

}  // namespace ensemble
