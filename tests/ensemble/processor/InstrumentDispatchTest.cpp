// Voicing modes, note hooks and layer routing, checked on recorded events.
#include "ProcessorTestSupport.h"

#include "core/plugin/PluginCore.h"
#include "ensemble/EffectPatch.h"
#include "ensemble/InstrumentDispatch.h"
#include "ensemble/dsp/EnsembleModules.h"
#include "ensemble/dsp/LyrantKeybVM.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <tuple>

using namespace processortest;
using namespace ensemble;
using namespace ensemble::slot;

namespace {

// The dispatch posts to a host that only records. Nothing is rendered, and the tests read the
// events, the batch sizes and the voice stops directly. The host and the VM are declared first
// because the dispatch is built on them.
class Instrument : public ::testing::Test {
protected:
    RecordingHost host;
    LyrantKeybVM vm;
    InstrumentDispatch dispatch{Configuration::Instrument, host, &vm};

    // A change, then the audio thread settles the voices (a block renders).
    void change(int index, float plain) {
        // For changes that a test needs but does not examine: everything posted by the change and
        // by the settling is discarded.
        dispatch.parameterChanged(0, index, plain);
        dispatch.settleVoices(0);
        host.clear();
    }
    // Leaves what the last change and the settling after it posted.
    void voicing(int mode1, bool retrig1, int mode2, bool retrig2) {
        // The events of the first three changes are discarded. Changing one voicing or retrigger
        // parameter posts the routing of both layers from all four current values, so the last
        // change alone shows the complete result, followed by what the settling adds.
        dispatch.parameterChanged(0, kL1Voicing, static_cast<float>(mode1));
        dispatch.parameterChanged(0, kL1AmpRetrig, retrig1 ? 1.0f : 0.0f);
        dispatch.parameterChanged(0, kL2Voicing, static_cast<float>(mode2));
        host.clear();
        dispatch.parameterChanged(0, kL2AmpRetrig, retrig2 ? 1.0f : 0.0f);
        dispatch.settleVoices(0);
    }
    // Notes are sent at offset 5, which has to turn up as the time of the events they post.
    void on(int key, int velocity = 100) { dispatch.handleNoteOn(5, key, velocity, 0); }
    void off(int key) { dispatch.handleNoteOff(5, key, 0); }

    // Events addressed to a voice-chain slot: (first, end, key or -1, slot, type).
    const RenderEvent* find(int target, int slotNumber, int type) const {
        // Returns the first match, or null if there is none. The pointer refers into the host's
        // list, so it must be used before the list is cleared or another call posts to it.
        for (const auto& e : host.events)
            if (e.target == target && e.slot == slotNumber && e.type == type)
                return &e;
        return nullptr;
    }
    int count(int target, int slotNumber, int type) const {
        return static_cast<int>(std::count_if(host.events.begin(), host.events.end(), [&](const RenderEvent& e) {
            return e.target == target && e.slot == slotNumber && e.type == type;
        }));
    }
    // The key range [first, end) of the voice events at slot 86.
    std::pair<int, int> oscRange() const {
        // Considers only events addressed by key, not the retuning of a mono voice, which is
        // addressed by voice number. {32, 64} means that just layer 2's voices were addressed, {0,
        // 64} the voices of both layers, and {-1, -1} that no such event was posted.
        const RenderEvent* e = find(engine::kTargetVoicesOfKey, kOscillator, engine::kEvValue);
        return e ? std::make_pair(e->first, e->end) : std::make_pair(-1, -1);
    }
};

// Compares the whole connection, including output port 0 of the source. The event's time is left
// to the caller.
bool isConnect(const RenderEvent& e, int target, int slotNumber, int srcChain, int srcSlot, int input) {
    return e.type == engine::kEvConnect && e.target == target && e.slot == slotNumber && e.srcChain == srcChain
           && e.srcSlot == srcSlot && e.srcPort == 0 && e.dstInput == input;
}

}  // namespace

TEST_F(Instrument, VoicingRoutesBothLayersInOneBatch) {
    struct Case {
        int mode1;
        bool retrig1;
        int mode2;
        bool retrig2;
        int size;
        int voices1, voices2;
        int gainSource1, gainSource2;  // slot feeding input 1 of 122 / 123; 0 unconnected, -1 not posted
        int voiceEnv1, voiceEnv2;      // 87 or 88 feeding 89; -1 not posted
    };
    // In the third row both layers use mode 4. Layer 1 without retrigger takes its gain from slot
    // 119, layer 2 with retrigger takes it from slot 120, and the voices of both use envelope 88.
    // In the rows with mode 0 the batch shrinks to 5 events, because a layer that is off posts no
    // routing.
    const Case cases[] = {
        {1, false, 5, false, 10, 1, 32, 0, 0, 87, 87},
        {2, true, 3, false, 10, 1, 1, 0, 0, 87, 87},
        {4, false, 4, true, 9, 32, 32, 119, 120, 88, 88},
        {5, true, 4, false, 9, 32, 32, 118, 121, 88, 88},
        {0, false, 5, false, 5, 0, 32, -1, 0, -1, 87},
        {5, false, 0, true, 5, 32, 0, 0, -1, 87, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode1 << c.retrig1 << " " << c.mode2 << c.retrig2);
        voicing(c.mode1, c.retrig1, c.mode2, c.retrig2);
        // The routing; settled, the voices stop and both paraphonic envelopes close.
        ASSERT_EQ(host.batches, (std::vector<int>{c.size, 2}));
        EXPECT_EQ(host.stops, 1);
        EXPECT_EQ(vm.getLayer1VoiceCount(), c.voices1);
        EXPECT_EQ(vm.getLayer2VoiceCount(), c.voices2);
        const auto n = host.events.size();
        // The last two events come from the settling, after the routing batch: the gates of the
        // two paraphonic envelopes, layer 1 first. The batch sizes asserted above guarantee that
        // both exist.
        EXPECT_EQ(host.events[n - 2].slot, kL1ParaEnv);
        EXPECT_EQ(host.events[n - 1].slot, kL2ParaEnv);
        EXPECT_EQ(host.events[n - 1].intValue, 0);

        const int gainSources[2] = {c.gainSource1, c.gainSource2};
        const int voiceEnvs[2] = {c.voiceEnv1, c.voiceEnv2};
        for (int layer = 0; layer < 2; ++layer) {
            SCOPED_TRACE(layer);
            // Layer 1 owns voices 0 to 31 and layer 2 owns 32 to 63, so the first voice of an
            // event's range tells which layer it is for.
            const int first = layer * 32;
            const int stage = layer == 0 ? kL1Signal : kL2Signal;
            const RenderEvent* gain = nullptr;
            const RenderEvent* env = nullptr;
            const RenderEvent* fade = nullptr;
            for (const auto& e : host.events) {
                if (e.type == engine::kEvConnect && e.target == engine::kTargetOutputChain && e.slot == stage)
                    gain = &e;
                if (e.type == engine::kEvConnect && e.target == engine::kTargetVoices && e.first == first
                    && e.slot == kEnvelopeGain)
                    env = &e;
                if (e.type == kMsgOscCrossfade && e.first == first)
                    fade = &e;
            }
            // A layer that is off must get neither connection, which leaves its earlier routing in
            // place.
            if (gainSources[layer] < 0) {
                EXPECT_EQ(gain, nullptr);
                EXPECT_EQ(env, nullptr);
                continue;
            }
            ASSERT_NE(gain, nullptr);
            ASSERT_NE(env, nullptr);
            ASSERT_NE(fade, nullptr);
            EXPECT_EQ(env->end, first + 32);
            EXPECT_EQ(env->srcSlot, voiceEnvs[layer]);
            EXPECT_EQ(env->srcChain, 0);
            // Modes without a layer envelope still post the connection, with an unconnected
            // source. That removes the envelope an earlier mode may have left at input 1.
            if (gainSources[layer] == 0)
                EXPECT_EQ(gain->srcChain, engine::kUnconnected);
            else
                EXPECT_TRUE(isConnect(*gain, engine::kTargetOutputChain, stage, kOutputChain, gainSources[layer], 1));
            const int mode = layer == 0 ? c.mode1 : c.mode2;
            // The three mono modes, 1 to 3, switch the oscillator's crossfade on. The others have
            // to switch it off explicitly, since it could still be on from before.
            EXPECT_EQ(fade->intValue, mode >= 1 && mode <= 3 ? 1 : 0);
        }
    }
}

TEST_F(Instrument, RetriggerReachesTheVoiceEnvelopeOrTheReattackEnvelope) {
    voicing(1, true, 1, false);
    const RenderEvent* l1 = nullptr;
    const RenderEvent* l2 = nullptr;
    // Both mono layers post their flag even when it is 0, so an earlier setting cannot linger. The
    // two events differ only in their voice range and value.
    for (const auto& e : host.events)
        if (e.type == engine::kEvRetrigger && e.target == engine::kTargetVoices)
            (e.first == 0 ? l1 : l2) = &e;
    ASSERT_TRUE(l1 && l2);
    EXPECT_EQ(l1->intValue, 1);
    EXPECT_EQ(l2->intValue, 0);
    EXPECT_EQ(l1->slot, kAmpEnvelope);

    // In modes 4 and 5 the retrigger setting goes to the layer's envelope on the output chain
    // instead, once for each layer.
    voicing(4, true, 5, true);
    EXPECT_EQ(count(engine::kTargetOutputChain, kL1ReattackEnv, engine::kEvRetrigger), 1);
    EXPECT_EQ(count(engine::kTargetOutputChain, kL2ReattackEnv, engine::kEvRetrigger), 1);
}

TEST_F(Instrument, SplitKeysDecideTheLayerEnvelopes) {
    voicing(5, false, 5, false);
    dispatch.parameterChanged(0, kL1FltrVelTrack, 0.5f);
    host.clear();
    // A note-on with velocity 0 is played as a note here, not turned into a note-off. Releasing a
    // key that is not held would post nothing at all.
    on(59, 0);
    EXPECT_EQ(count(engine::kTargetOutputChain, kL1ReattackEnv, engine::kEvGate), 1);
    EXPECT_EQ(count(engine::kTargetOutputChain, kL2ReattackEnv, engine::kEvGate), 0);
    EXPECT_EQ(count(engine::kTargetOutputChain, kL2ParaEnv, engine::kEvGate), 0);
    // Velocity 0: full velocity cut and the lowest filter offset.
    EXPECT_FLOAT_EQ(find(engine::kTargetVoicesOfKey, kVelocityAmount, engine::kEvValue)->floatValue, 1.0f);
    // With a tracking amount of 0.5, velocity 0 gives an offset of -0.25. Layer 2's offset is not
    // posted, because key 59 does not reach that layer.
    EXPECT_FLOAT_EQ(find(engine::kTargetInputChain, kL1VelocityOffset, engine::kEvValue)->floatValue, -0.25f);
    EXPECT_EQ(find(engine::kTargetInputChain, kL2VelocityOffset, engine::kEvValue), nullptr);
    EXPECT_EQ(host.events.front().time, 5);
    host.clear();
    on(60);
    // Key 60 falls on layer 2's side of the split, so only that layer's envelope gets a gate. The
    // voice events still address both layers' voices, so the range alone does not show which side
    // of the split a key is on.
    EXPECT_EQ(count(engine::kTargetOutputChain, kL1ParaEnv, engine::kEvGate), 0);
    EXPECT_EQ(count(engine::kTargetOutputChain, kL2ParaEnv, engine::kEvGate), 1);
    EXPECT_EQ(oscRange(), std::make_pair(0, 64));

    // A key that is not held posts nothing; neither does a key out of range.
    host.clear();
    // 61 was never pressed, and 128 and -1 lie just outside the valid keys 0 to 127. Each must be
    // dropped without posting anything.
    off(61);
    dispatch.handleNoteOn(0, 128, 100, 0);
    dispatch.handleNoteOff(0, -1, 0);
    EXPECT_TRUE(host.events.empty());
}

TEST_F(Instrument, MonoLowAndMonoHighKeepThePriorityKey) {
    // Layer 1 MonoLow: 50 does not reach layer 1 while 40 is held.
    voicing(2, false, 5, false);
    // 40 takes layer 1's single voice. The higher 50 is then played by layer 2 alone, so its
    // events start at voice 32.
    on(40);
    host.clear();
    on(50);
    EXPECT_EQ(oscRange(), std::make_pair(32, 64));
    EXPECT_EQ(count(engine::kTargetOutputChain, kModEnvelope, engine::kEvGate), 0);  // no layer plays
    host.clear();
    off(40);
    // With 40 gone, 50 is the lowest key still held. Voice 0 is retuned to it by an event
    // addressed by voice number, because the voice was started for another key.
    const RenderEvent* glide = find(engine::kTargetVoices, kOscillator, engine::kEvValue);
    ASSERT_NE(glide, nullptr);
    EXPECT_EQ(glide->first, 0);
    EXPECT_EQ(glide->end, 1);
    EXPECT_FLOAT_EQ(glide->getValue(), 50.0f);
    // The release of key 40 is addressed by key but limited to layer 2's voices. A range starting
    // at 0 would also close layer 1's mono voice, which has just moved on to 50.
    const RenderEvent* release = find(engine::kTargetVoicesOfKey, kAmpEnvelope, engine::kEvGate);
    ASSERT_NE(release, nullptr);
    EXPECT_EQ(release->first, 32);

    // Layer 1 MonoHigh: the voice falls back to the next highest, then is released.
    voicing(3, false, 5, false);
    on(40);
    on(45);
    on(50);
    host.clear();
    // Releasing the highest key returns the voice to 45, not to 40. Releasing 40 afterwards
    // changes nothing in the priority, and only when 45 goes as well do voice 0's two envelopes
    // and the modulation envelope get their closing gates.
    off(50);
    EXPECT_FLOAT_EQ(find(engine::kTargetVoices, kOscillator, engine::kEvValue)->getValue(), 45.0f);
    off(40);
    host.clear();
    off(45);
    EXPECT_EQ(count(engine::kTargetVoices, kAmpEnvelope, engine::kEvGate), 1);
    EXPECT_EQ(count(engine::kTargetVoices, kReleaseEnvelope, engine::kEvGate), 1);
    EXPECT_EQ(find(engine::kTargetVoices, kAmpEnvelope, engine::kEvGate)->first, 0);
    EXPECT_EQ(find(engine::kTargetOutputChain, kModEnvelope, engine::kEvGate)->intValue, 0);

    // Layer 2 MonoLow with a layer-1 key held: key 72 still plays layer 2.
    voicing(5, false, 2, false);
    // 59 is lower than 72 but lies on layer 1's side of the split. It must not count in layer 2's
    // search for the lowest key, or 72 would be kept from playing there.
    on(59);
    host.clear();
    on(72);
    EXPECT_EQ(oscRange(), std::make_pair(0, 64));
}

TEST_F(Instrument, MonoReleasesItsOwnLayersVoice) {
    voicing(5, false, 1, false);
    on(70);
    on(72);
    host.clear();
    // 72 is still held, so releasing 70 must not close the mono voice. The release of 72 closes
    // it, and the range 32 to 33 limits that to the first voice of layer 2, leaving layer 1 alone.
    off(70);
    EXPECT_EQ(count(engine::kTargetVoices, kAmpEnvelope, engine::kEvGate), 0);
    off(72);
    const RenderEvent* e = find(engine::kTargetVoices, kAmpEnvelope, engine::kEvGate);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->first, 32);
    EXPECT_EQ(e->end, 33);
}

TEST_F(Instrument, ParaphonicEnvelopeReleasedOneSubBlockAfterTheLastKey) {
    voicing(4, false, 4, true);
    on(50);
    on(70);
    host.clear();
    // While keys are held, the start of a sub-block posts nothing.
    dispatch.subBlockStarting(0, 64);
    EXPECT_TRUE(host.events.empty());
    off(50);
    off(70);
    // Drops what the note-offs posted themselves. The paraphonic envelope is not closed by them
    // but by the next sub-block start, with a single event at time 0.
    host.clear();
    dispatch.subBlockStarting(0, 64);
    ASSERT_EQ(host.batches, std::vector<int>{1});  // layer 2 retriggers: never released here
    EXPECT_EQ(host.events[0].slot, kL1ParaEnv);
    EXPECT_EQ(host.events[0].intValue, 0);
    EXPECT_EQ(host.events[0].time, 0);
    host.clear();
    // The closing is posted once. A further sub-block without keys stays silent.
    dispatch.subBlockStarting(0, 64);
    EXPECT_TRUE(host.events.empty());
}

TEST_F(Instrument, LayerRoutingTable) {
    using Link = std::tuple<int, int, int>;  // source, destination, input
    struct Case {
        bool fx1, fx2;
        std::vector<Link> links;
    };
    // Each row lists the connections in the order they have to be posted. With both layers'
    // effects on, 100 and 110 meet in 125, which feeds both inputs of 126. With one on, only that
    // layer goes to 126, while the other joins 142 and 143 in 144 and 145. With both off, the sum
    // in 125 goes straight to 147 and 148.
    const std::vector<Case> cases = {
        {true, true, {{100, 125, 0}, {110, 125, 1}, {125, 126, 0}, {125, 126, 1}, {142, 147, 0}, {143, 148, 0}}},
        {true, false, {{100, 126, 0}, {100, 126, 1}, {142, 144, 0}, {110, 144, 1}, {143, 145, 0}, {110, 145, 1},
                       {144, 147, 0}, {145, 148, 0}}},
        {false, true, {{110, 126, 0}, {110, 126, 1}, {142, 144, 0}, {100, 144, 1}, {143, 145, 0}, {100, 145, 1},
                       {144, 147, 0}, {145, 148, 0}}},
        {false, false, {{100, 125, 0}, {110, 125, 1}, {125, 147, 0}, {125, 148, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fx1 << c.fx2);
        // The first change is cleared away, so the batch checked below comes from the second alone
        // and still has to hold the complete routing for both settings.
        change(kL1Effects, c.fx1 ? 1.0f : 0.0f);
        dispatch.parameterChanged(3, kL2Effects, c.fx2 ? 1.0f : 0.0f);
        // This stops the test on a wrong count, so the loop below never reads past the recorded
        // events.
        ASSERT_EQ(host.batches, std::vector<int>{static_cast<int>(c.links.size())});
        for (std::size_t i = 0; i < c.links.size(); ++i) {
            const auto [src, dst, input] = c.links[i];
            EXPECT_TRUE(isConnect(host.events[i], engine::kTargetOutputChain, dst, kOutputChain, src, input)) << i;
            EXPECT_EQ(host.events[i].time, 3);
        }
    }
}

TEST(InstrumentInEffect, NotesAreIgnored) {
    RecordingHost host;
    // The VM is null here, so the effect configuration has to get by without one. A note must not
    // even be marked as held.
    InstrumentDispatch dispatch{Configuration::Effect, host, nullptr};
    dispatch.handleNoteOn(0, 60, 100, 0);
    dispatch.handleNoteOff(0, 60, 0);
    dispatch.subBlockStarting(0, 32);
    EXPECT_TRUE(host.events.empty());
    EXPECT_FALSE(dispatch.heldKeys[60].load());
}

// After events were lost on their way to the engine, every stored value is
// restated: each event the restate posts sets what the last changes left
// (nothing older, nothing else), it stays within the core's room for it, and
// no voice stops and no link group changes. Random changes in both
// configurations (each layer's voicing ends in a mode that routes it: Off
// keeps whatever routing came before).
TEST(DispatchRestate, RestatedEventsSetWhatTheLastChangesLeftAndNothingElse) {
    // Passes each change the manager reports straight on to the dispatch. The two take index and
    // offset in opposite order. Until `dispatch` is set, notifications are ignored.
    struct ForwardingRig : ParameterRig {
        using ParameterRig::ParameterRig;
        ParameterDispatch* dispatch = nullptr;
        void notifyParameterChanged(int index, int offset, float plain) override {
            if (dispatch != nullptr)
                dispatch->parameterChanged(offset, index, plain);
        }
    };
    // What an event sets, and the value it sets it to; one-off events set nothing.
    using Address = std::tuple<int, int, int, int, int, int, int>;
    using Setting = std::tuple<float, int, int, int, int>;
    // Reduces a list of events to its final state: a later event for the same address replaces the
    // earlier one. Gates, voice stops and output clears are skipped because they trigger something
    // instead of storing a value.
    const auto settings = [](const std::vector<RenderEvent>& events) {
        std::map<Address, Setting> out;
        for (const auto& e : events) {
            if (e.type == engine::kEvClearOutputs || e.type == engine::kEvGate || e.type == engine::kEvStopVoices)
                continue;
            // For a connection the input belongs to the address and the source to the value. Two
            // cables into different inputs of one slot therefore stay separate, while a new source
            // at the same input replaces the old one.
            out[{e.type, e.target, e.slot, e.first, e.end, e.key, e.type == engine::kEvConnect ? e.dstInput : 0}] =
                {e.floatValue, e.intValue, e.srcChain, e.srcSlot, e.srcPort};
        }
        return out;
    };
    for (const auto configuration : {Configuration::Instrument, Configuration::Effect}) {
        for (uint32_t seed : {1u, 0x2545F491u, 0x51ED270Bu}) {
            SCOPED_TRACE(testing::Message() << (configuration == Configuration::Effect ? "effect " : "instrument ")
                                            << seed);
            RecordingHost host;
            LyrantKeybVM vm;
            InstrumentDispatch dispatch{configuration, host, &vm};
            ForwardingRig rig(configuration);
            rig.dispatch = &dispatch;
            auto& m = *rig.manager;
            uint32_t s = seed;
            // A xorshift generator, so each seed gives the same sequence on every run. The seed
            // must not be 0, as the state would then stay 0 forever.
            const auto next = [&s] {
                s ^= s << 13;
                s ^= s >> 17;
                s ^= s << 5;
                return s;
            };
            // The top 24 bits divided by 2^24 give a value from 0 up to but not including 1. A
            // float holds all of these exactly, so none is rounded up to 1.
            const auto unit = [&] { return static_cast<float>(next() >> 8) * (1.0f / 16777216.0f); };
            const int n = m.getNumParameters();
            for (int i = 0; i < n; ++i)
                m.setValue(0, i, unit());
            // As a program's load: the audio thread's list for it is reserved once.
            EXPECT_LE(host.events.size(), PluginCore::kLoadRoom);
            for (int i = 0; i < 3000; ++i)
                m.setValue(0, static_cast<int>(next() % static_cast<uint32_t>(n)), unit());
            // Gives steps 1 to 5 of the six voicing modes and never 0, which is Off. A remainder
            // of 0 gives 1.5 / 6 and thus step 1, and 4 gives 5.5 / 6 and step 5. The extra half
            // puts the value in the middle of its step, away from rounding at the edges.
            for (int voicing : {kL1Voicing, kL2Voicing})
                m.setValue(0, voicing, (1.5f + static_cast<float>(next() % 5u)) / 6.0f);
            // Covers everything posted since the dispatch was built, as the list has not been
            // cleared until now. It has to be taken before the clear, so that the restated events
            // can be collected on their own.
            const auto left = settings(host.events);
            host.clear();

            // Parameters for which the manager holds no engine value are left out, as there is
            // nothing to restate for them.
            for (int i = 0; i < n; ++i)
                if (m.hasEngineValue(i))
                    dispatch.restateParameter(0, i, m.getEngineValue(i));
            EXPECT_LE(host.events.size(), PluginCore::kRestateRoom);
            EXPECT_EQ(host.stops, 0);
            EXPECT_TRUE(host.linkCalls.empty());
            const auto restated = settings(host.events);
            // Makes sure the loop below has something to compare. A restate that posted nothing
            // would otherwise pass.
            EXPECT_GT(restated.size(), 80u);
            for (const auto& [address, setting] : restated) {
                const auto it = left.find(address);
                ASSERT_NE(it, left.end()) << "type " << std::get<0>(address) << " to " << std::get<1>(address)
                                          << "/" << std::get<2>(address) << " was never set by a change";
                // The values are compared exactly, floats included: a restate has to repeat the
                // same number, not one close to it.
                EXPECT_EQ(it->second, setting) << "type " << std::get<0>(address) << " to "
                                               << std::get<1>(address) << "/" << std::get<2>(address);
            }
        }
    }
}
