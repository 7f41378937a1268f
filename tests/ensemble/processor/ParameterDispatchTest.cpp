// What each parameter change posts, and the state it leaves for the audio
// thread, checked on recorded events.
#include "ProcessorTestSupport.h"

#include "ensemble/EffectPatch.h"
#include "ensemble/dsp/EnsembleModules.h"
#include "ensemble/dsp/LyrantKeybVM.h"

#include <gtest/gtest.h>

using namespace processortest;
using namespace ensemble;

namespace {

// Runs a real dispatcher and voice allocator against a host that records what is posted. The
// dispatcher lives through the whole test, so switches, widths and mixes set by an earlier change
// still shape what a later one posts.
class Dispatch : public ::testing::Test {
protected:
    // The host and the allocator are declared before the dispatcher because it is built from both
    // of them; members are constructed in this order and destroyed in reverse.
    RecordingHost host;
    LyrantKeybVM vm;
    ParameterDispatch dispatch{Configuration::Effect, host, &vm};

    // Clears the recording first, so events, batches, stops and link calls seen afterwards belong
    // to this change alone. The offset comes last here but first in parameterChanged.
    void change(int index, float plain, int offset = 0) {
        host.clear();
        dispatch.parameterChanged(offset, index, plain);
    }
    // Checks that the change posted exactly one event. The reference points into host.events, so
    // it must be used before the next change clears them.
    const RenderEvent& only() {
        EXPECT_EQ(host.events.size(), 1u);
        return host.events.front();
    }
};

// The target and slot name the receiving end and the three src fields the sending end; input picks
// which input of the receiver is rewired. A removed connection has engine::kUnconnected as its
// source chain.
bool isConnect(const RenderEvent& e, int target, int slotNumber, int srcChain, int srcSlot, int srcPort, int input) {
    return e.type == engine::kEvConnect && e.target == target && e.slot == slotNumber && e.srcChain == srcChain
           && e.srcSlot == srcSlot && e.srcPort == srcPort && e.dstInput == input;
}

}  // namespace

TEST_F(Dispatch, SingleValuesReachTheirSlots) {
    struct Case {
        int index;
        float plain;
        int target, slotNumber, type;
        float value;
    };
    // Oscillator levels become twice the linear gain: -6 dB gives 2 * 0.5012, about 1.002. Volume
    // and input gain are not doubled, so 6 dB gives 1.995. At -60 dB the result is exactly 0, not
    // the 0.001 that the formula would give. Equaliser gains are passed on in dB, and delay sync
    // steps become lengths in sixteenths, from 0.25 to 32.
    const Case cases[] = {
        {kL1Osc16, 0.0f, -2, 26, 12, 2.0f},
        {kL1Osc4, -60.0f, -2, 28, 12, 0.0f},
        {kL2Osc2, -6.0f, -2, 41, 12, 2.0f * 0.5011872f},
        {kL1FltrCutoff, 0.3f, -2, 34, 12, 0.3f},
        {kL2FltrLP, 0.7f, -2, 44, 12, 0.7f},
        {kL1EQ50HzGain + 3, 6.0f, -1, 101, 10008, 6.0f},
        {kL2EQ12800HzGain, -3.0f, -1, 111, 10013, -3.0f},
        {kOutputVolume, 6.0f, -2, 61, 12, 1.9952623f},
        {kOutputVolume, -60.0f, -2, 61, 12, 0.0f},
        {kInputGain, 0.0f, -2, 4, 12, 1.0f},
        {kMasterTuning, 0.5f, -2, 24, 12, 0.5f / 32.0f},
        {kDelayLSyncTime, 0.0f, -2, 54, 12, 0.25f},
        {kDelayRSyncTime, 18.0f, -2, 57, 12, 32.0f},
        {kDelayLSyncTime, 40.0f, -2, 54, 12, 32.0f},  // clamped to the table
        {kModEnvSustain, 0.4f, -1, 25, 10, 0.4f},
        {kChorusRate, 0.5f, -2, 50, 12, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // An offset other than 0 shows that the event's time is taken from the change and not left
        // at a default.
        change(c.index, c.plain, 17);
        const RenderEvent& e = only();
        EXPECT_EQ(e.time, 17);
        EXPECT_EQ(e.target, c.target);
        EXPECT_EQ(e.slot, c.slotNumber);
        EXPECT_EQ(e.type, c.type);
        EXPECT_NEAR(e.floatValue, c.value, 1e-6);
    }
}

// Rates run against the order of the division table, so that a higher value is faster: LFO step 0
// reads the last row, 2/1, and step 18 the first, 1/64. The LFO gets numerator and denominator as
// two events, while the phaser gets a cycle length for each of slots 128 and 129.
TEST_F(Dispatch, SyncRatesReadTheTableBackwardsAndClamped) {
    change(kLFOSyncRate, 0.0f);
    ASSERT_EQ(host.events.size(), 2u);
    EXPECT_EQ(host.events[0].type, engine::kEvSyncNumerator);
    EXPECT_EQ(host.events[0].intValue, 2);
    EXPECT_EQ(host.events[1].intValue, 1);
    change(kLFOSyncRate, 18.0f);
    EXPECT_EQ(host.events[0].intValue, 1);
    EXPECT_EQ(host.events[1].intValue, 64);
    change(kLFOSyncRate, -5.0f);  // past the table: the longest row
    EXPECT_EQ(host.events[0].intValue, 2);
    change(kPhaserSyncRate, 12.0f);
    ASSERT_EQ(host.events.size(), 2u);
    EXPECT_EQ(host.events[0].type, kMsgPhaserCycleLength);
    EXPECT_FLOAT_EQ(host.events[0].floatValue, 1.0f);
    EXPECT_EQ(host.events[0].slot, 128);
    EXPECT_EQ(host.events[1].slot, 129);
}

// The routing depends on the switch and the mix together, and the dispatcher remembers whether the
// delay was routed in. Only the step from bypassed to routed clears the echoes; later mix changes
// repeat the connections without clearing.
TEST_F(Dispatch, DelayRoutingAndEchoClearing) {
    change(kDelayOn, 1.0f);
    change(kDelayMix, -0.5f);  // the minimum bypasses the delay even while on
    EXPECT_TRUE(isConnect(host.events[1], -1, 142, -1, 132, 0, 0));
    EXPECT_TRUE(isConnect(host.events[2], -1, 143, -1, 133, 0, 0));
    EXPECT_TRUE(host.batches.empty());
    change(kDelayMix, -0.49f);  // routed in: the echoes are cleared once
    EXPECT_TRUE(isConnect(host.events[1], -1, 142, -1, 137, 0, 0));
    EXPECT_TRUE(isConnect(host.events[2], -1, 143, -1, 141, 0, 0));
    // Batches holds the size of each batch, and the batched events also appear in host.events,
    // here at positions 3 and 4.
    ASSERT_EQ(host.batches, std::vector<int>{2});
    EXPECT_EQ(host.events[3].type, engine::kEvClearOutputs);
    EXPECT_EQ(host.events[3].slot, 136);
    EXPECT_EQ(host.events[4].slot, 140);
    change(kDelayMix, 0.2f);  // already routed: the echoes stay
    EXPECT_TRUE(host.batches.empty());
    EXPECT_EQ(host.events.size(), 3u);
}

TEST_F(Dispatch, ChorusSwitchAndWidth) {
    change(kChorusWidth, 1.5f);  // chorus off: nothing posted
    EXPECT_TRUE(host.events.empty());
    change(kChorusDepth, 0.8f);
    ASSERT_EQ(host.batches, std::vector<int>{2});
    EXPECT_FLOAT_EQ(host.events[1].floatValue, 0.0f);  // width 0 while off
    EXPECT_EQ(host.events[2].intValue, 0);
    change(kChorusOn, 1.0f);
    ASSERT_EQ(host.events.size(), 2u);
    EXPECT_EQ(host.events[0].slot, 52);
    EXPECT_FLOAT_EQ(host.events[0].floatValue, 1.5f);
    EXPECT_EQ(host.events[1].type, kMsgEnsembleOn);
    EXPECT_EQ(host.events[1].intValue, 1);
    change(kChorusDepth, 0.25f);  // the minimum depth turns the ensemble off
    EXPECT_EQ(host.events[2].intValue, 0);
}

TEST_F(Dispatch, RoutingSwitches) {
    change(kL1FltrType, 2.0f);
    ASSERT_EQ(host.events.size(), 2u);
    EXPECT_EQ(host.events[0].type, engine::kEvFilterType);
    EXPECT_EQ(host.events[0].intValue, 2);
    EXPECT_TRUE(isConnect(host.events[1], -1, 99, -1, 98, 0, 0));
    // Types 4 and 0 post a connection and no filter type, unlike type 2 above; they differ in the
    // source that slot 110 listens to.
    change(kL2FltrType, 4.0f);
    EXPECT_TRUE(isConnect(only(), -1, 110, -1, 112, 0, 0));
    change(kL2FltrType, 0.0f);
    EXPECT_TRUE(isConnect(only(), -1, 110, -1, 124, 0, 0));
    // The types run from 0 to 5, so 6 is ignored and posts nothing.
    change(kL1FltrType, 6.0f);
    EXPECT_TRUE(host.events.empty());
    change(kL1FltrLFOMod, 0.1f);
    EXPECT_TRUE(isConnect(host.events[1], -1, 93, -1, 95, 0, 1));
    // An amount of 0 disconnects the modulation input, where an amount above 0 connects it.
    change(kL2FltrAftrTch, 0.0f);
    EXPECT_TRUE(isConnect(host.events[1], -1, 104, engine::kUnconnected, 0, 0, 2));
    change(kLFOSync, 1.0f);
    EXPECT_TRUE(isConnect(only(), -2, 20, -2, 17, 0, 0));
    change(kVibratoScaling, 0.0f);
    EXPECT_TRUE(isConnect(only(), -2, 22, -2, 21, 0, 1));
    change(kDelayTempoSync, 1.0f);
    EXPECT_TRUE(isConnect(host.events[0], -1, 135, -2, 134, 0, 0));
    EXPECT_TRUE(isConnect(host.events[1], -1, 139, -2, 138, 0, 0));
    // Slot 99 now feeds slot 124, the same slot that 110 listened to for type 0 above, and slot
    // 100 loses its input.
    change(kL1Filter2Route, 1.0f);
    EXPECT_TRUE(isConnect(host.events[0], -1, 124, -1, 99, 0, 0));
    EXPECT_TRUE(isConnect(host.events[1], -1, 100, engine::kUnconnected, 0, 0, 0));
    change(kPhaserOn, 0.0f);
    EXPECT_TRUE(isConnect(host.events[1], -1, 133, -1, 127, 1, 0));
    change(kL1Effects, 1.0f);
    ASSERT_EQ(host.batches, std::vector<int>{2});
    EXPECT_TRUE(isConnect(host.events[0], -1, 147, -1, 142, 0, 0));
    EXPECT_TRUE(isConnect(host.events[1], -1, 148, -1, 143, 0, 0));
    change(kUnused, 1.0f);
    EXPECT_TRUE(host.events.empty());
}

// The recording host notes group g as g when it is linked and as -(g + 1) when it is released, so
// group 0 can be told apart in both cases.
TEST_F(Dispatch, LinkGroupsFollowDelayLink) {
    change(kDelayLink, 1.0f);
    EXPECT_EQ(host.linkCalls, (std::vector<int>{0, 1, 2}));
    change(kDelayLink, 0.0f);
    EXPECT_EQ(host.linkCalls, (std::vector<int>{-1, -2, -3}));
    EXPECT_TRUE(host.events.empty());
}

// The allocator follows at once; the voices stop and the held keys are
// forgotten only when the audio thread settles them, and only where the
// values differ from those it settled last.
TEST_F(Dispatch, SplitsAndVoicingSteerTheAllocator) {
    // Before any change, the split keys already hold their defaults.
    EXPECT_EQ(dispatch.l1SplitHigh.load(), 59);
    // Keys 59 and 60 are B3 and C4, the defaults in the parameter table.
    EXPECT_EQ(dispatch.l2SplitLow.load(), 60);
    // A key marked as held shows whether the voices were settled: it must survive the change
    // itself and be gone after settleVoices.
    dispatch.heldKeys[40].store(true);
    change(kL1SplitHigh, 70.0f);
    EXPECT_EQ(host.stops, 0);
    EXPECT_TRUE(dispatch.heldKeys[40].load());
    // The argument is the time given to the events that stop the voices.
    dispatch.settleVoices(7);
    EXPECT_EQ(host.stops, 1);
    EXPECT_EQ(host.events.back().time, 7);
    EXPECT_FALSE(dispatch.heldKeys[40].load());
    EXPECT_EQ(vm.getLayer1UpperKey(), 70);
    EXPECT_EQ(vm.getLayer2LowerKey(), 60);
    change(kL1Voicing, 0.0f);
    change(kL2Voicing, 5.0f);
    EXPECT_EQ(vm.getLayer1VoiceCount(), 0);
    EXPECT_EQ(vm.getLayer2VoiceCount(), 32);
    change(kL1Voicing, 3.0f);
    EXPECT_EQ(vm.getLayer1VoiceCount(), 1);
    change(kL1AmpRetrig, 1.0f);
    EXPECT_TRUE(dispatch.l1Retrig.load());
    // Voicing and retrigger changes have piled up since the last settling, yet they cost a single
    // stop.
    dispatch.settleVoices(0);
    EXPECT_EQ(host.stops, 1);
    // Changed and changed back before the audio thread settles: nothing stops.
    dispatch.heldKeys[40].store(true);
    // The last pass restores split 70 and retrigger on, the values settled last, so the detour
    // through 20 and off leaves no difference to act on.
    for (float split : {20.0f, 70.0f}) {
        change(kL1SplitHigh, split);
        change(kL1AmpRetrig, split < 50.0f ? 0.0f : 1.0f);
    }
    dispatch.settleVoices(0);
    EXPECT_EQ(host.stops, 0);
    EXPECT_TRUE(dispatch.heldKeys[40].load());
    change(kL1FltrVelTrack, 0.6f);
    EXPECT_TRUE(host.events.empty());
    EXPECT_FLOAT_EQ(dispatch.l1FilterVelTrack.load(), 0.6f);
}

// The effect answers the same change with a gain of 1.0 on slot 4. No allocator is passed here, as
// this change has no need of one.
TEST_F(Dispatch, InstrumentIgnoresInputGain) {
    RecordingHost h;
    ParameterDispatch instrument(Configuration::Instrument, h, nullptr);
    instrument.parameterChanged(0, kInputGain, 0.0f);
    EXPECT_TRUE(h.events.empty());
}

// An empty batch adds nothing to the queue, and a filled one comes out in the order of its
// appends.
TEST(CompoundEvent, BatchesPostWholeAndInOrder) {
    RenderEventQueue queue(16);
    std::vector<RenderEvent> drained;
    drained.reserve(16);
    CompoundEvent<8> empty;
    queue.postBatch(empty);
    queue.drainInto(drained);
    EXPECT_TRUE(drained.empty());

    CompoundEvent<8> two;
    two.append(RenderEvent::value(1.0f).toOutputChain(5));
    two.append(RenderEvent::value(2.0f).toOutputChain(6));
    EXPECT_EQ(two.size(), 2);
    queue.postBatch(two);
    queue.drainInto(drained);
    ASSERT_EQ(drained.size(), 2u);
    EXPECT_EQ(drained[0].slot, 5);
    EXPECT_EQ(drained[1].slot, 6);

    // Entries beyond size() can still be read up to the capacity and hold the default target and
    // range end.
    const CompoundEvent<2> fresh;
    EXPECT_EQ(fresh.size(), 0);
    EXPECT_EQ(fresh.event(1).target, engine::kTargetEngine);
    EXPECT_EQ(fresh.event(1).end, engine::kDefaultRangeEnd);
}
