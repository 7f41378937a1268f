// The instrument's note hooks, the sub-block release of paraphonic envelopes
// and the routing of the layers through or around the effects.
#include "ensemble/InstrumentDispatch.h"

#include "engine/RenderEvent.h"
#include "ensemble/EffectPatch.h"

#include <algorithm>

namespace ensemble {

using engine::RenderEvent;
using namespace slot;

namespace {

// These match the steps of the voicing parameters, 0..5. Step 5, Poly, has no name here because no
// test below singles it out.
enum Mode : int { kOff = 0, kMono = 1, kMonoLow = 2, kMonoHigh = 3, kPara = 4 };
constexpr int kMaxKey = 127;

}  // namespace

// A range with lo above hi holds nothing, so anyHeld(0, k - 1) is false for key 0.
bool InstrumentDispatch::anyHeld(int lo, int hi) const { return lowestHeld(lo, hi) >= 0; }

// Clamping the bounds keeps the index inside heldKeys, so a split of -1 or 128 can be passed in as
// it is.
int InstrumentDispatch::lowestHeld(int lo, int hi) const {
    for (int k = std::max(lo, 0); k <= std::min(hi, kMaxKey); ++k)
        if (heldKeys[static_cast<std::size_t>(k)].load(std::memory_order_relaxed))
            return k;
    return -1;
}

int InstrumentDispatch::highestHeld(int lo, int hi) const {
    for (int k = std::min(hi, kMaxKey); k >= std::max(lo, 0); --k)
        if (heldKeys[static_cast<std::size_t>(k)].load(std::memory_order_relaxed))
            return k;
    return -1;
}

// Marks the key held, decides per layer whether it wins the single voice, then posts the note and
// its envelope gates. settleVoices has to run before the key is marked, since it may clear all the
// held keys.
void InstrumentDispatch::handleNoteOn(int t, int k, int velocity, int) {
    if (!isInstrument() || k < 0 || k > kMaxKey)
        return;
    // The note comes after every change made before it.
    settleVoices(t);
    // Each setting is loaded once, so one note is judged by the same values throughout even if
    // another thread changes them meanwhile.
    const int split1 = l1SplitHigh.load();
    const int split2 = l2SplitLow.load();
    const int mode1 = l1Voicing.load();
    const int mode2 = l2Voicing.load();
    const float v = static_cast<float>(std::clamp(velocity, 0, 127));
    auto post = [&](RenderEvent e) { host.post(e.atTime(t)); };

    const bool inLayer1 = k <= split1;
    const bool inLayer2 = k >= split2;
    bool layer1Plays = inLayer1 && mode1 != kOff;
    bool layer2Plays = inLayer2 && mode2 != kOff;
    // Voices first up to but not including end receive the key's events: layer 1 owns those from
    // 0, layer 2 those from kLayer2FirstVoice.
    int first = 0;
    int end = kNumVoices;
    // The key may be marked before the priority tests because their ranges stop at k - 1 or start
    // at k + 1.
    heldKeys[static_cast<std::size_t>(k)].store(true);
    startedSinceRelease.store(true);
    startedSinceSilence.store(true);

    // A single-voice layer keeps its priority key: the new key does not
    // reach that layer's voice.
    if (inLayer1 && split1 >= 0
        && ((mode1 == kMonoLow && anyHeld(0, k - 1)) || (mode1 == kMonoHigh && anyHeld(k + 1, split1)))) {
        // With MonoLow, split 59 and key 40 held, key 45 finds 40 in 0..44: layer 1 stays on 40
        // and the events start at layer 2's voices.
        layer1Plays = false;
        first = kLayer2FirstVoice;
    }
    if (inLayer2 && split2 <= kMaxKey
        && ((mode2 == kMonoLow && anyHeld(split2, k - 1)) || (mode2 == kMonoHigh && anyHeld(k + 1, kMaxKey)))) {
        // If layer 1 was excluded too, first equals end and the voice range is empty.
        layer2Plays = false;
        end = kLayer2FirstVoice;
    }

    // A key that no layer takes up leaves the modulation envelope alone.
    if (layer1Plays || layer2Plays)
        post(RenderEvent::gate(true).toOutputChain(kModEnvelope));
    // The events after this one find their voices by key, so the note-on that gives a voice its
    // key must go first.
    post(RenderEvent::noteOn(k, k));
    post(RenderEvent::value(static_cast<float>(k)).toVoicesOfKeyInRange(k, first, end, kOscillator));
    // Harder notes give smaller values: velocity 127 posts about 0.008, 64 posts 0.5 and 0 posts
    // 1.
    post(RenderEvent::value(1.0f - v / 128.0f).toVoicesOfKeyInRange(k, first, end, kVelocityAmount));
    post(RenderEvent::gate(true).toVoicesOfKeyInRange(k, first, end, kAmpEnvelope));
    post(RenderEvent::gate(true).toVoicesOfKeyInRange(k, first, end, kReleaseEnvelope));

    // Tested on the key range, not on layer1Plays: a key that loses the priority still sets the
    // offset and gates the shared envelopes. At full tracking, velocity 96 gives 96 / 64 - 0.5 =
    // 1, 32 gives 0 and 0 gives -0.5.
    if (inLayer1) {
        post(RenderEvent::value((v / 64.0f - 0.5f) * l1FilterVelTrack.load()).toInputChain(kL1VelocityOffset));
        post(RenderEvent::gate(true).toOutputChain(kL1ReattackEnv));
        post(RenderEvent::gate(true).toOutputChain(kL1ParaEnv));
        l1EnvelopeGated.store(true);
    }
    if (inLayer2) {
        post(RenderEvent::value((v / 64.0f - 0.5f) * l2FilterVelTrack.load()).toInputChain(kL2VelocityOffset));
        post(RenderEvent::gate(true).toOutputChain(kL2ReattackEnv));
        post(RenderEvent::gate(true).toOutputChain(kL2ParaEnv));
        l2EnvelopeGated.store(true);
    }
}

// If settling has just stopped the voices, it has also cleared the held keys, and the note-off
// ends at the test below.
void InstrumentDispatch::handleNoteOff(int t, int k, int) {
    if (!isInstrument() || k < 0 || k > kMaxKey)
        return;
    settleVoices(t);
    if (!heldKeys[static_cast<std::size_t>(k)].load())
        return;
    releaseHeldKey(t, k);
}

// Checks neither the configuration nor whether the key was held; handleNoteOff does both before
// calling.
void InstrumentDispatch::releaseHeldKey(int t, int k) {
    if (k < 0 || k > kMaxKey)
        return;
    const int split1 = l1SplitHigh.load();
    const int split2 = l2SplitLow.load();
    auto post = [&](RenderEvent e) { host.post(e.atTime(t)); };
    auto releaseVoice = [&](int chain) {
        post(RenderEvent::gate(false).toVoice(chain, kAmpEnvelope));
        post(RenderEvent::gate(false).toVoice(chain, kReleaseEnvelope));
    };
    // A single voice moves to the remaining priority key, or is released.
    auto followPriority = [&](int chain, int nextKey) {
        // Only the pitch is posted, no gate, so the envelopes run on. With 40 and 45 held in
        // MonoLow, releasing 40 moves the voice to 45; releasing 45 posts 40 again.
        if (nextKey >= 0)
            post(RenderEvent::value(static_cast<float>(nextKey)).toVoice(chain, kOscillator));
        else
            releaseVoice(chain);
    };

    // Must precede the searches below, or the key going up would be found as the next one to play.
    heldKeys[static_cast<std::size_t>(k)].store(false);
    if (!anyHeld(0, kMaxKey))
        post(RenderEvent::gate(false).toOutputChain(kModEnvelope));

    int first = 0;
    // In the priority modes first moves past layer 1, so the release by key at the end cannot
    // close the voice that was just given its next key. Mono keeps first at 0: that release ends
    // the voice if it plays k, and releaseVoice ends it whatever its key once the layer has no key
    // left.
    if (k <= split1) {
        switch (l1Voicing.load()) {
        case kMonoLow: followPriority(0, lowestHeld(0, split1)); first = kLayer2FirstVoice; break;
        case kMonoHigh: followPriority(0, highestHeld(0, split1)); first = kLayer2FirstVoice; break;
        case kMono:
            if (!anyHeld(0, split1))
                releaseVoice(0);
            break;
        default: break;
        }
    }
    int end = kNumVoices;
    if (k >= split2) {
        const int layer2Voice = kLayer2FirstVoice;
        switch (l2Voicing.load()) {
        case kMonoLow: followPriority(layer2Voice, lowestHeld(split2, kMaxKey)); end = kLayer2FirstVoice; break;
        case kMonoHigh: followPriority(layer2Voice, highestHeld(split2, kMaxKey)); end = kLayer2FirstVoice; break;
        case kMono:
            if (!anyHeld(split2, kMaxKey))
                releaseVoice(layer2Voice);
            break;
        default: break;
        }
    }
    // Para and Poly voices are released here alone, by their key.
    post(RenderEvent::gate(false).toVoicesOfKeyInRange(k, first, end, kAmpEnvelope));
    post(RenderEvent::gate(false).toVoicesOfKeyInRange(k, first, end, kReleaseEnvelope));
}

void InstrumentDispatch::releaseEveryVoice(int t) {
    if (!isInstrument())
        return;
    clearHeldKeys();
    // The keys are cleared even when this returns early. startedSinceSilence stays set, because
    // released voices may still sound and a later silenceEveryVoice must stop them.
    if (!startedSinceRelease.exchange(false))
        return;
    host.post(RenderEvent::gate(false).toOutputChain(kModEnvelope).atTime(t));
    host.post(RenderEvent::gate(false).toVoices(0, kNumVoices, kAmpEnvelope).atTime(t));
    host.post(RenderEvent::gate(false).toVoices(0, kNumVoices, kReleaseEnvelope).atTime(t));
}

void InstrumentDispatch::silenceEveryVoice(int t) {
    if (!isInstrument())
        return;
    clearHeldKeys();
    // Stopped voices have nothing left to release, so a releaseEveryVoice that follows posts
    // nothing until the next note.
    startedSinceRelease.store(false);
    if (!startedSinceSilence.exchange(false))
        return;
    host.post(RenderEvent::gate(false).toOutputChain(kModEnvelope).atTime(t));
    host.post(RenderEvent::stopVoices().atTime(t));
}

// Waiting for the sub-block start means that a last key going up and a new one going down before
// it leave the shared envelope open.
void InstrumentDispatch::subBlockStarting(int, int) {
    if (!isInstrument())
        return;
    CompoundEvent<2> batch;
    if (l1EnvelopeGated.load() && l1Voicing.load() == kPara && !l1Retrig.load() && !anyHeld(0, l1SplitHigh.load())) {
        batch.append(RenderEvent::gate(false).toOutputChain(kL1ParaEnv).atTime(0));
        // Clearing the flag posts the release once; the next note-on in the layer sets it again.
        l1EnvelopeGated.store(false);
    }
    if (l2EnvelopeGated.load() && l2Voicing.load() == kPara && !l2Retrig.load()
        && !anyHeld(l2SplitLow.load(), kMaxKey)) {
        batch.append(RenderEvent::gate(false).toOutputChain(kL2ParaEnv).atTime(0));
        l2EnvelopeGated.store(false);
    }
    if (batch.size() > 0)
        host.postBatch(batch);
}

// Each case rewires input 0 of kFinalLeft and kFinalRight, which decides what is heard. Links of
// the previous case that are off the new path are not disconnected.
void InstrumentDispatch::updateLayerRouting(int t) {
    struct Link {
        int source, destination, input;
    };
    const bool fx1 = l1Effects.load();
    const bool fx2 = l2Effects.load();
    // One layer through the effects, the other added dry to both effect outputs.
    auto oneThrough = [](int through, int dry) -> std::array<Link, 8> {
        return {{{through, kEnsemble, 0}, {through, kEnsemble, 1}, {kDelayOutLeft, kDryPlusEffectsLeft, 0},
                 {dry, kDryPlusEffectsLeft, 1}, {kDelayOutRight, kDryPlusEffectsRight, 0},
                 {dry, kDryPlusEffectsRight, 1}, {kDryPlusEffectsLeft, kFinalLeft, 0},
                 {kDryPlusEffectsRight, kFinalRight, 0}}};
    };
    std::array<Link, 8> links{};
    int count = 8;
    if (fx1 && fx2) {
        links = {{{kL1Output, kLayerSum, 0}, {kL2FilterSelect, kLayerSum, 1}, {kLayerSum, kEnsemble, 0},
                  {kLayerSum, kEnsemble, 1}, {kDelayOutLeft, kFinalLeft, 0}, {kDelayOutRight, kFinalRight, 0}}};
        // The last two links stay zeroed here and must not be posted, so the loop stops at count.
        count = 6;
    } else if (fx1) {
        links = oneThrough(kL1Output, kL2FilterSelect);
    } else if (fx2) {
        links = oneThrough(kL2FilterSelect, kL1Output);
    } else {
        links = {{{kL1Output, kLayerSum, 0}, {kL2FilterSelect, kLayerSum, 1}, {kLayerSum, kFinalLeft, 0},
                  {kLayerSum, kFinalRight, 0}}};
        count = 4;
    }
    CompoundEvent<8> batch;
    for (int i = 0; i < count; ++i) {
        const Link& l = links[static_cast<std::size_t>(i)];
        batch.append(RenderEvent::connect(kOutputChain, l.source, 0, l.input).toOutputChain(l.destination).atTime(t));
    }
    host.postBatch(batch);
}

}  // namespace ensemble
