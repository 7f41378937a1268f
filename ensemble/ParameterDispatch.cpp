/*
 * Turns parameter values, already in engine units, into render events for the DispatchHost and
 * into atomic state that the note hooks and routing methods read. parameterChanged takes a new
 * value: the voicing parameters go to the updateVoicing hook, the others to sendParameterEvents.
 * restateParameter posts a value again without altering the stored state. Changes to voicing or
 * splits steer the allocator at once, but the voices stop only when settleVoices next runs and
 * finds that the settings differ from those it last settled. A subclass fills in the hooks that
 * are empty here.
 */
#include "ensemble/ParameterDispatch.h"

#include "engine/RenderEvent.h"
#include "ensemble/EffectPatch.h"
#include "ensemble/ParameterTexts.h"
#include "ensemble/dsp/EnsembleModules.h"
#include "ensemble/dsp/LyrantKeybVM.h"

#include <cmath>

namespace ensemble {

using engine::RenderEvent;
using namespace slot;

namespace {

constexpr int kIn = kInputChain;
constexpr int kOut = kOutputChain;

// v truncated towards zero; a value that is not a number counts as 0.
int truncated(float v) {
    // Infinities count as 0 as well. Together with the limits of plus and minus a million this
    // keeps the cast defined, since converting a float that does not fit an int is undefined
    // behaviour. 2.9 gives 2 and -0.5 gives 0.
    if (!std::isfinite(v))
        return 0;
    return static_cast<int>(std::fmax(-1.0e6f, std::fmin(1.0e6f, v)));
}

// Truncation puts the threshold at 1, not at 0.5: 0.99 is still off.
bool flag(float v) { return truncated(v) != 0; }

RenderEvent connectFrom(int chain, int slotNumber, int port, int input) {
    return RenderEvent::connect(chain, slotNumber, port, input);
}

// An input is emptied by connecting it to kUnconnected; the two zeros are filler for slot and
// port.
RenderEvent disconnect(int input) { return RenderEvent::connect(engine::kUnconnected, 0, 0, input); }

// The slots one layer's filter choice needs, so that the same code serves both layers. Input 0 of
// select takes the signal of one of the other four.
struct FilterSlots {
    int filter, select, signal, pair, equaliser;
};
constexpr FilterSlots kLayer1Filter{kL1Filter, kL1FilterSelect, kL1Signal, kL1PairLowPass, kL1Equaliser};
constexpr FilterSlots kLayer2Filter{kL2Filter, kL2FilterSelect, kL2FilterInput, kL2PairLowPass, kL2Equaliser};

}  // namespace

// settled starts equal to the current settings, so the first settleVoices does nothing unless one
// of them has changed by then. Members are initialised in declaration order, so settled must be
// declared after the atomics it is read from.
ParameterDispatch::ParameterDispatch(Configuration configuration, DispatchHost& host, LyrantKeybVM* voiceManager)
    : configuration(configuration), host(host), voiceManager(voiceManager), settled(currentVoiceSettings()) {}

// Mono, MonoLow and MonoHigh get one voice, Para and Poly 32. Off and any unknown mode get 0.
int ParameterDispatch::voicesForMode(int mode) {
    if (mode >= 1 && mode <= 3)
        return 1;
    if (mode == 4 || mode == 5)
        return 32;
    return 0;
}

void ParameterDispatch::clearHeldKeys() {
    for (auto& k : heldKeys)
        k.store(false, std::memory_order_relaxed);
}

// For the four voicing parameters the value is stored first, because updateVoicing receives only a
// time and has to read the state.
void ParameterDispatch::parameterChanged(int sampleOffset, int index, float v) {
    switch (index) {
    case kL1Voicing: l1Voicing.store(truncated(v)); break;
    case kL1AmpRetrig: l1Retrig.store(flag(v)); break;
    case kL2Voicing: l2Voicing.store(truncated(v)); break;
    case kL2AmpRetrig: l2Retrig.store(flag(v)); break;
    // Returns here so that other parameters do not reach updateVoicing.
    default: sendParameterEvents(sampleOffset, index, v); return;
    }
    updateVoicing(sampleOffset);
}

// Parameters that share a set of events are posted once, by one member of the group; the others
// return at once. The group's events use the stored atomics, and none of the paths taken here
// writes them.
void ParameterDispatch::restateParameter(int t, int index, float v) {
    switch (index) {
    // State only, or restated with the first parameter of its group below.
    case kL1AmpRetrig: case kL2Voicing: case kL2AmpRetrig: case kL1FltrVelTrack: case kL2FltrVelTrack:
    case kL2Effects: case kChorusWidth: case kChorusOn: case kPhaserOn: case kDelayOn: case kDelayLink:
    case kL1SplitHigh: case kL2SplitLow:
        return;
    // Answers for both layers' voicing and retrigger, which is why the other three return above.
    case kL1Voicing: restateVoicing(t); return;
    case kL1Effects: configuration == Configuration::Effect ? updateEffectsRouting(t) : updateLayerRouting(t); return;
    case kChorusDepth:
        host.post(RenderEvent::value(v).toInputChain(slot::kChorusDepthValue).atTime(t));
        updateChorus(t);
        return;
    case kPhaserMix:
        host.post(RenderEvent::value(v).toInputChain(slot::kPhaserMixValue).atTime(t));
        updatePhaserRouting(t);
        return;
    case kDelayMix:
        host.post(RenderEvent::value(v).toInputChain(slot::kDelayMixValue).atTime(t));
        // Goes around updateDelayRouting on purpose of state: delayRouted is left as it is and the
        // echoes are not cleared, because the delay has not been switched on anew.
        postDelayRouting(t, isDelayRouted());
        return;
    default: sendParameterEvents(t, index, v); return;
    }
}

// Posts everything one parameter controls at offset t. Where a routing method is called, the new
// value is stored before the call, since that method reads the atomics and not v.
void ParameterDispatch::sendParameterEvents(int t, int index, float v) {
    auto post = [this, t](RenderEvent e) { host.post(e.atTime(t)); };
    // Twice the gain: 0 dB is posted as 2.
    auto oscLevel = [&](int target) { post(RenderEvent::value(2.0f * decibelsToGainFloored(v)).toInputChain(target)); };
    // Type 0 selects the layer's unfiltered signal, 1 to 3 the filter in one of its responses, 4
    // the low-pass pair and 5 the equaliser. Any other value leaves the selection as it was.
    auto filterType = [&](const FilterSlots& s) {
        const int type = truncated(v);
        switch (type) {
        case 0: post(connectFrom(kOut, s.signal, 0, 0).toOutputChain(s.select)); break;
        case 1: case 2: case 3: {
            // Parameter types and filter responses are numbered differently: type 1 is response 0,
            // type 2 is 2 and type 3 is 1. Entry 0 is never read.
            static constexpr int kResponse[4] = {0, 0, 2, 1};
            post(RenderEvent::filterType(kResponse[type]).toOutputChain(s.filter));
            post(connectFrom(kOut, s.filter, 0, 0).toOutputChain(s.select));
            break;
        }
        case 4: post(connectFrom(kOut, s.pair, 0, 0).toOutputChain(s.select)); break;
        case 5: post(connectFrom(kOut, s.equaliser, 0, 0).toOutputChain(s.select)); break;
        default: break;
        }
    };
    // An amount of 0 unplugs the modulation from the cutoff sum instead of adding nothing; any
    // amount above 0 connects it again.
    auto modSwitch = [&](int amountSlot, int sum, int share, int input) {
        post(RenderEvent::value(v).toInputChain(amountSlot));
        post((v > 0.0f ? connectFrom(kOut, share, 0, input) : disconnect(input)).toOutputChain(sum));
    };
    // Both sides get a copy of the same event, which keeps the left and right phaser in step.
    auto toBothPhasers = [&](RenderEvent e) {
        post(RenderEvent(e).toOutputChain(kPhaserLeft));
        post(RenderEvent(e).toOutputChain(kPhaserRight));
    };

    switch (index) {
    // The three levels lie in consecutive slots in parameter order, so kL1Osc4 lands on
    // kL1FootageLevels + 2.
    case kL1Osc16: case kL1Osc8: case kL1Osc4: oscLevel(slot::kL1FootageLevels + index - kL1Osc16); break;
    // The time goes to the voice envelopes and to both shared ones whatever the voicing is, so a
    // later change of voicing finds them up to date.
    case kL1AmpAttack:
        post(RenderEvent::attackTime(v).toVoices(0, kLayer2FirstVoice, kAmpEnvelope));
        post(RenderEvent::attackTime(v).toOutputChain(kL1ReattackEnv));
        post(RenderEvent::attackTime(v).toOutputChain(kL1ParaEnv));
        break;
    case kL1AmpRelease:
        post(RenderEvent::releaseTime(v).toVoices(0, kLayer2FirstVoice, kAmpEnvelope));
        // The voices' second envelope follows the release time as well; it has no part in the
        // attack.
        post(RenderEvent::releaseTime(v).toVoices(0, kLayer2FirstVoice, kReleaseEnvelope));
        post(RenderEvent::releaseTime(v).toOutputChain(kL1ParaEnv));
        break;
    case kL1VelTrack: post(RenderEvent::value(v).toInputChain(kL1VelAmount)); break;
    case kL1FltrType: filterType(kLayer1Filter); break;
    case kL1FltrCutoff: post(RenderEvent::value(v).toInputChain(kL1Cutoff)); break;
    case kL1FltrRes: post(RenderEvent::value(v).toInputChain(kL1Resonance)); break;
    case kL1FltrEnvMod: post(RenderEvent::value(v).toInputChain(kL1EnvAmount)); break;
    case kL1FltrLFOMod: modSwitch(kL1LfoAmount, kL1CutoffSum, kL1LfoShare, 1); break;
    case kL1FltrAftrTch: modSwitch(kL1PressureAmount, kL1CutoffSum, kL1PressureShare, 2); break;
    // Stored only. handleNoteOn multiplies it with the velocity, so a change is heard from the
    // next note in the layer on.
    case kL1FltrVelTrack: l1FilterVelTrack.store(v); break;
    case kL1FltrHP: post(RenderEvent::value(v).toInputChain(kL1HighPass)); break;
    case kL1FltrLP: post(RenderEvent::value(v).toInputChain(kL1LowPass)); break;
    case kL1Filter2Route:
        // On, layer 1's filter output runs into layer 2's filter and its own output is unplugged,
        // so it is not heard twice. Off, both connections are reversed.
        if (flag(v)) {
            post(connectFrom(kOut, kL1FilterSelect, 0, 0).toOutputChain(kL2FilterInput));
            post(disconnect(0).toOutputChain(kL1Output));
        } else {
            post(disconnect(0).toOutputChain(kL2FilterInput));
            post(connectFrom(kOut, kL1FilterSelect, 0, 0).toOutputChain(kL1Output));
        }
        break;
    case kL1Effects:
        l1Effects.store(flag(v));
        configuration == Configuration::Effect ? updateEffectsRouting(t) : updateLayerRouting(t);
        break;
    case kL2Osc8: case kL2Osc4: case kL2Osc2: oscLevel(slot::kL2FootageLevels + index - kL2Osc8); break;
    case kL2AmpAttack:
        post(RenderEvent::attackTime(v).toVoices(kLayer2FirstVoice, kNumVoices, kAmpEnvelope));
        post(RenderEvent::attackTime(v).toOutputChain(kL2ReattackEnv));
        post(RenderEvent::attackTime(v).toOutputChain(kL2ParaEnv));
        break;
    case kL2AmpRelease:
        // Layer 2 owns the voices from kLayer2FirstVoice to the end; layer 1's release must not
        // change with it.
        post(RenderEvent::releaseTime(v).toVoices(kLayer2FirstVoice, kNumVoices, kAmpEnvelope));
        post(RenderEvent::releaseTime(v).toVoices(kLayer2FirstVoice, kNumVoices, kReleaseEnvelope));
        post(RenderEvent::releaseTime(v).toOutputChain(kL2ParaEnv));
        break;
    case kL2VelTrack: post(RenderEvent::value(v).toInputChain(kL2VelAmount)); break;
    case kL2FltrType: filterType(kLayer2Filter); break;
    case kL2FltrCutoff: post(RenderEvent::value(v).toInputChain(kL2Cutoff)); break;
    case kL2FltrRes: post(RenderEvent::value(v).toInputChain(kL2Resonance)); break;
    case kL2FltrEnvMod: post(RenderEvent::value(v).toInputChain(kL2EnvAmount)); break;
    case kL2FltrLFOMod: modSwitch(kL2LfoAmount, kL2CutoffSum, kL2LfoShare, 1); break;
    case kL2FltrAftrTch: modSwitch(kL2PressureAmount, kL2CutoffSum, kL2PressureShare, 2); break;
    case kL2FltrVelTrack: l2FilterVelTrack.store(v); break;
    case kL2FltrHP: post(RenderEvent::value(v).toInputChain(kL2HighPass)); break;
    case kL2FltrLP: post(RenderEvent::value(v).toInputChain(kL2LowPass)); break;
    case kL2Effects:
        l2Effects.store(flag(v));
        configuration == Configuration::Effect ? updateEffectsRouting(t) : updateLayerRouting(t);
        break;
    case kLFOSync: post(connectFrom(kIn, flag(v) ? kLfoTempoPhase : kLfoFreePhase, 0, 0).toInputChain(kLfo)); break;
    case kLFOSyncRate: {
        // Counted from the end of the table, so higher steps are faster: step 0 is 2/1, step 9 is
        // 1/8 and step 18 is 1/64.
        const SyncDivision& row = syncDivision(kNumSyncDivisions - 1 - truncated(v));
        post(RenderEvent::syncNumerator(row.numerator).toInputChain(kLfoTempoPhase));
        post(RenderEvent::syncDenominator(row.denominator).toInputChain(kLfoTempoPhase));
        break;
    }
    case kLFORate: post(RenderEvent::value(v).toInputChain(kLfoRate)); break;
    case kVibratoScaling:
        // Input 1 of the vibrato takes either the wheel slot or the plain depth value, never both.
        post(connectFrom(kIn, flag(v) ? kVibratoWheel : slot::kVibratoDepthValue, 0, 1).toInputChain(kVibrato));
        break;
    case kVibratoDepth: post(RenderEvent::value(v).toInputChain(slot::kVibratoDepthValue)); break;
    case kModEnvAttack: post(RenderEvent::attackTime(v).toOutputChain(kModEnvelope)); break;
    case kModEnvDecay: post(RenderEvent::decayTime(v).toOutputChain(kModEnvelope)); break;
    case kModEnvSustain: post(RenderEvent::sustainLevel(v).toOutputChain(kModEnvelope)); break;
    case kModEnvRelease: post(RenderEvent::releaseTime(v).toOutputChain(kModEnvelope)); break;
    case kModEnvRetrig: post(RenderEvent::retrigger(flag(v)).toOutputChain(kModEnvelope)); break;
    case kChorusType:
        post(RenderEvent(kMsgEnsembleCharacter).setIntValue(flag(v) ? 1 : 0).toOutputChain(kEnsemble));
        break;
    case kChorusRate: post(RenderEvent::value(v).toInputChain(slot::kChorusRateValue)); break;
    case kChorusDepth:
        chorusDepth.store(v);
        post(RenderEvent::value(v).toInputChain(slot::kChorusDepthValue));
        updateChorus(t);
        break;
    case kChorusWidth:
        chorusWidth.store(v);
        // While the chorus is off the width stays at 0; the stored value is posted by updateChorus
        // when it is switched on.
        if (chorusOn.load())
            post(RenderEvent::value(v).toInputChain(slot::kChorusWidthValue));
        break;
    case kPhaserSync: toBothPhasers(RenderEvent(kMsgPhaserTempoLock).setIntValue(flag(v) ? 1 : 0)); break;
    case kPhaserSyncRate:
        // Counted from the end like the LFO rate, but sent as a length in sixteenths: step 18 is
        // 0.25.
        toBothPhasers(RenderEvent(kMsgPhaserCycleLength)
                          .setValue(syncDivision(kNumSyncDivisions - 1 - truncated(v)).sixteenths));
        break;
    case kPhaserRate: toBothPhasers(RenderEvent(kMsgPhaserRate).setValue(v)); break;
    case kPhaserColour: toBothPhasers(RenderEvent(kMsgPhaserColour).setValue(v)); break;
    case kPhaserMix:
        post(RenderEvent::value(v).toInputChain(slot::kPhaserMixValue));
        phaserMix.store(v);
        updatePhaserRouting(t);
        break;
    case kDelayTempoSync:
        // Free and synced times live in slots of their own and only the source of the limiters
        // changes, so a time set while the other kind is active is kept.
        if (flag(v)) {
            post(connectFrom(kIn, kDelayLSyncedTime, 0, 0).toOutputChain(kDelayLimitLeft));
            post(connectFrom(kIn, kDelayRSyncedTime, 0, 0).toOutputChain(kDelayLimitRight));
        } else {
            post(connectFrom(kIn, slot::kDelayLTimeValue, 0, 0).toOutputChain(kDelayLimitLeft));
            post(connectFrom(kIn, slot::kDelayRTimeValue, 0, 0).toOutputChain(kDelayLimitRight));
        }
        break;
    // Read in table order, unlike the LFO and phaser: higher steps are longer, and step 9 gives 2
    // sixteenths.
    case kDelayLSyncTime: post(RenderEvent::value(syncDivision(truncated(v)).sixteenths).toInputChain(kDelayLSync)); break;
    case kDelayLTime: post(RenderEvent::value(v).toInputChain(slot::kDelayLTimeValue)); break;
    case kDelayRSyncTime: post(RenderEvent::value(syncDivision(truncated(v)).sixteenths).toInputChain(kDelayRSync)); break;
    case kDelayRTime: post(RenderEvent::value(v).toInputChain(slot::kDelayRTimeValue)); break;
    case kDelayLFdbk: post(RenderEvent::value(v).toInputChain(kDelayLFeedback)); break;
    case kDelayRFdbk: post(RenderEvent::value(v).toInputChain(kDelayRFeedback)); break;
    case kDelayMix:
        post(RenderEvent::value(v).toInputChain(slot::kDelayMixValue));
        delayMix.store(v);
        updateDelayRouting(t);
        break;
    case kDelayLink:
        // Switches all the groups together, through the host and not by render events. Only a
        // value that truncates to 1 enables them.
        for (int group = 0; group < static_cast<int>(kLinkGroups.size()); ++group)
            truncated(v) == 1 ? host.enableLinkGroup(group) : host.disableLinkGroup(group);
        break;
    // The allocator learns the split at once; voices still playing under the old split are stopped
    // by the next settleVoices.
    case kL1SplitHigh: l1SplitHigh.store(truncated(v)); steerAllocator(); break;
    case kL2SplitLow: l2SplitLow.store(truncated(v)); steerAllocator(); break;
    case kOutputVolume: post(RenderEvent::value(decibelsToGainFloored(v)).toInputChain(slot::kOutputVolumeValue)); break;
    case kL1Volume: post(RenderEvent::value(decibelsToGainFloored(v)).toInputChain(slot::kL1VolumeValue)); break;
    case kL2Volume: post(RenderEvent::value(decibelsToGainFloored(v)).toInputChain(slot::kL2VolumeValue)); break;
    // The range of -0.5 to 0.5 becomes plus or minus 1/64, one semitone in the unit of the pitch
    // ranges.
    case kMasterTuning: post(RenderEvent::value(v / 32.0f).toInputChain(slot::kTuningValue)); break;
    case kChorusOn: chorusOn.store(flag(v)); updateChorus(t); break;
    case kPhaserOn: phaserOn.store(flag(v)); updatePhaserRouting(t); break;
    case kDelayOn: delayOn.store(flag(v)); updateDelayRouting(t); break;
    case kInputGain:
        // The instrument ignores the input gain.
        if (configuration == Configuration::Effect)
            post(RenderEvent::value(decibelsToGainFloored(v)).toInputChain(slot::kInputGainValue));
        break;
    case kModEnvLegato: post(RenderEvent::legato(flag(v)).toOutputChain(kModEnvelope)); break;
    default:
        // The nine band messages are numbered in band order, so the distance from the 50 Hz
        // parameter selects the band; 12800 Hz is the first message plus 8.
        if (index >= kL1EQ50HzGain && index <= kL1EQ12800HzGain)
            post(RenderEvent(kMsgEqBandGain + index - kL1EQ50HzGain).setValue(v).toOutputChain(kL1Equaliser));
        else if (index >= kL2EQ50HzGain && index <= kL2EQ12800HzGain)
            post(RenderEvent(kMsgEqBandGain + index - kL2EQ50HzGain).setValue(v).toOutputChain(kL2Equaliser));
        break;  // UNUSED and unknown indices post nothing
    }
}

// Both sides are cleared in one batch, at the same time.
void ParameterDispatch::clearEchoes(int time) {
    CompoundEvent<2> batch;
    batch.append(RenderEvent::clearOutputs().toOutputChain(kEchoLeft).atTime(time));
    batch.append(RenderEvent::clearOutputs().toOutputChain(kEchoRight).atTime(time));
    host.postBatch(batch);
}

// Remembers in delayRouted whether the delay was in the path. Only the step from out to in clears
// the echoes, so old repeats are not heard again; moving the mix while the delay is in leaves them
// ringing.
void ParameterDispatch::updateDelayRouting(int time) {
    const bool routed = isDelayRouted();
    postDelayRouting(time, routed);
    if (routed) {
        if (!delayRouted.exchange(true))
            clearEchoes(time);
    } else {
        delayRouted.store(false);
    }
}

// The small margin above -0.5 lets the lowest mix count as off in spite of rounding.
bool ParameterDispatch::isDelayRouted() const { return delayOn.load() && delayMix.load() > -0.499f; }

void ParameterDispatch::postDelayRouting(int time, bool routed) {
    if (routed) {
        host.post(connectFrom(kOut, kDelayMixLeft, 0, 0).toOutputChain(kDelayOutLeft).atTime(time));
        host.post(connectFrom(kOut, kDelayMixRight, 0, 0).toOutputChain(kDelayOutRight).atTime(time));
    } else {
        // Out of the path, the delay's output slots take the phaser's outputs directly, so
        // whatever reads them needs no rewiring.
        host.post(connectFrom(kOut, kPhaserOutLeft, 0, 0).toOutputChain(kDelayOutLeft).atTime(time));
        host.post(connectFrom(kOut, kPhaserOutRight, 0, 0).toOutputChain(kDelayOutRight).atTime(time));
    }
}

// Works like the delay routing, with the widener as the signal passed on; its ports 0 and 1 are
// left and right. Nothing is cleared when the phaser comes in.
void ParameterDispatch::updatePhaserRouting(int time) {
    if (phaserOn.load() && phaserMix.load() > -0.499f) {
        host.post(connectFrom(kOut, kPhaserMixLeft, 0, 0).toOutputChain(kPhaserOutLeft).atTime(time));
        host.post(connectFrom(kOut, kPhaserMixRight, 0, 0).toOutputChain(kPhaserOutRight).atTime(time));
    } else {
        host.post(connectFrom(kOut, kWidener, 0, 0).toOutputChain(kPhaserOutLeft).atTime(time));
        host.post(connectFrom(kOut, kWidener, 1, 0).toOutputChain(kPhaserOutRight).atTime(time));
    }
}

// The signal path stays the same: off means a width of 0 and the ensemble told to be off. Depth
// alone can switch it off too, at its minimum of 0.25, while the width is still posted.
void ParameterDispatch::updateChorus(int time) {
    const bool on = chorusOn.load();
    CompoundEvent<2> batch;
    batch.append(RenderEvent::value(on ? chorusWidth.load() : 0.0f).toInputChain(slot::kChorusWidthValue).atTime(time));
    batch.append(RenderEvent(kMsgEnsembleOn)
                     .setIntValue(on && chorusDepth.load() > 0.2501f ? 1 : 0)
                     .toOutputChain(kEnsemble)
                     .atTime(time));
    host.postBatch(batch);
}

// Used in the effect configuration, where the delay outputs feed the final outputs whatever the
// layer effect switches say.
void ParameterDispatch::updateEffectsRouting(int time) {
    CompoundEvent<8> batch;
    batch.append(connectFrom(kOut, kDelayOutLeft, 0, 0).toOutputChain(kFinalLeft).atTime(time));
    batch.append(connectFrom(kOut, kDelayOutRight, 0, 0).toOutputChain(kFinalRight).atTime(time));
    host.postBatch(batch);
}

// Without an override, a voicing change reaches the allocator and posts no events.
void ParameterDispatch::updateVoicing(int) { steerAllocator(); }

// Called by settleVoices after the stop event and before the held keys are cleared.
void ParameterDispatch::closeSharedEnvelopes(int) {}

void ParameterDispatch::updateLayerRouting(int) {}

void ParameterDispatch::restateVoicing(int) {}

// Passes on both splits and both voice counts each time, so it can be called after any one of them
// has changed. Without a voice manager it does nothing.
void ParameterDispatch::steerAllocator() {
    if (voiceManager == nullptr)
        return;
    voiceManager->setLayer1UpperKey(l1SplitHigh.load());
    voiceManager->setLayer2LowerKey(l2SplitLow.load());
    voiceManager->setLayer1VoiceCount(voicesForMode(l1Voicing.load()));
    voiceManager->setLayer2VoiceCount(voicesForMode(l2Voicing.load()));
}

// The values are loaded one after another, not as one snapshot. If one changes in between, the
// next settleVoices sees the difference and settles again.
ParameterDispatch::VoiceSettings ParameterDispatch::currentVoiceSettings() const {
    return {l1Voicing.load(), l2Voicing.load(), l1Retrig.load(), l2Retrig.load(), l1SplitHigh.load(),
            l2SplitLow.load()};
}

void ParameterDispatch::settleVoices(int time) {
    // A change made on another thread stops the voices here, in order with
    // the notes: stopped at once, a note-on already waiting for the next
    // block would start after the stop with its key forgotten, and hang.
    const VoiceSettings now = currentVoiceSettings();
    // A retrigger change counts as voicing because it re-routes the envelopes. A split change
    // alone stops the voices without closing the shared envelopes here.
    const bool voicing = now.l1Voicing != settled.l1Voicing || now.l2Voicing != settled.l2Voicing ||
                         now.l1Retrig != settled.l1Retrig || now.l2Retrig != settled.l2Retrig;
    if (!voicing && now.l1SplitHigh == settled.l1SplitHigh && now.l2SplitLow == settled.l2SplitLow)
        return;
    // Taken from the copy compared above, not loaded again, or a change arriving in between would
    // be marked as settled without a stop.
    settled = now;
    host.post(RenderEvent::stopVoices().atTime(time));
    if (voicing)
        closeSharedEnvelopes(time);
    // The stopped keys are forgotten, so their note-offs find nothing held and post no release.
    clearHeldKeys();
}

}  // namespace ensemble
