/*
 * Checks how incoming MIDI controllers get bound to parameter indices and turned into parameter
 * calls, and how those bindings are undone, stored and reported. The fixture joins a mapping table
 * to a butler: a received controller only waits in the butler until its timer ticks on the message
 * thread, so tests pump messages before they look for a learned mapping. Dispatch calls the
 * callback directly and needs no pumping. The recording callback and listener keep what they were
 * told, and the tests compare those records.
 */
#include "MessagePump.h"
#include "PresetTestSupport.h"

#include "core/midi/MidiMappings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using testing_support::CoreDouble;

namespace {

struct Call {
    int offset, index;
    float value;
};

class RecordingCallback : public MidiMappings::Callback {
public:
    std::vector<Call> calls;
    void setParameterFromMidi(int offset, int index, float value) override { calls.push_back({offset, index, value}); }
    // Sorted, so tests don't depend on the order in which parameters sharing a controller are
    // called. Duplicates stay in, so a parameter set twice would show up.
    std::vector<int> indices() const {
        std::vector<int> out;
        for (const auto& c : calls)
            out.push_back(c.index);
        std::sort(out.begin(), out.end());
        return out;
    }
};

class RecordingListener : public MidiMappings::Listener {
public:
    std::vector<std::string> log;
    // When set, the listener unregisters from inside its own mappingChanged, that is, while the
    // notification is still running. Not owned.
    MidiMappings* removeSelfFrom = nullptr;

    void midiLearnStarted() override { log.push_back("started"); }
    void midiLearnStopped() override { log.push_back("stopped"); }
    void learnTargetChanged(int index) override { log.push_back("target " + std::to_string(index)); }
    // Logged as index=controller/channel: "map 2=7/0" is parameter 2 on controller 7, any channel.
    void mappingChanged(const MidiMapping& m, int index) override {
        log.push_back("map " + std::to_string(index) + "=" + std::to_string(m.controller) + "/" +
                      std::to_string(m.channel));
        if (removeSelfFrom != nullptr)
            removeSelfFrom->removeListener(this);
    }
    void mappingRemoved(int index) override { log.push_back("unmap " + std::to_string(index)); }
};

// The position is the parameter index used by save and load: "Cutoff" is 0, "Pan" is 3.
const std::vector<juce::String> kIds{"Cutoff", "Resonance", "Volume", "Pan"};

// Member order matters: each object is handed pointers to members declared above it, so those are
// built earlier and destroyed later.
class Mappings : public ::testing::Test {
protected:
    CoreDouble core;
    RecordingCallback callback;
    MidiMappings mappings{&callback};
    MidiButler butler{&mappings, &core};

    // Learns the next controller for the target, as the audio thread and the
    // butler's timer would.
    void learn(int target, uint8_t controller, uint8_t channel) {
        // The target comes first, since a controller that finds no target at the tick is dropped.
        mappings.setLearnTarget(target);
        butler.controllerReceived(controller, channel);
        // The target falling back to -1 shows that the butler's tick has bound the controller. A
        // failed ASSERT leaves only this helper, not the calling test.
        ASSERT_TRUE(testing_support::pumpMessagesUntil([&] { return mappings.getLearnTarget() == -1; }, 2000));
    }
};

} // namespace

TEST_F(Mappings, LearnInOmniAndPerChannelModes) {
    RecordingListener listener;
    mappings.addListener(&listener);
    mappings.setLearning(true);

    learn(2, 7, 3);
    ASSERT_TRUE(mappings.getMapping(2).has_value());
    EXPECT_EQ(mappings.getMapping(2)->controller, 7);
    EXPECT_EQ(mappings.getMapping(2)->channel, 0); // Omni: any channel
    for (int channel : {1, 4, 16})
        mappings.dispatchController(5, 7, channel, 0.5f);
    EXPECT_EQ(callback.calls.size(), 3u);
    EXPECT_EQ(callback.calls[0].offset, 5);
    EXPECT_EQ(callback.calls[0].index, 2);

    mappings.setPerChannel(true);
    learn(1, 9, 3);
    // The same incoming channel 3 as in the first learn, but per-channel mode stores it, so
    // channel 4 no longer matches.
    EXPECT_EQ(mappings.getMapping(1)->channel, 3);
    callback.calls.clear();
    mappings.dispatchController(0, 9, 4, 1.0f);
    EXPECT_TRUE(callback.calls.empty());
    mappings.dispatchController(0, 9, 3, 1.0f);
    EXPECT_EQ(callback.indices(), std::vector<int>{1});

    mappings.setLearning(false);
    // The mapping is reported before the target is cleared, and switching to per-channel mode adds
    // no entry.
    EXPECT_EQ(listener.log, (std::vector<std::string>{"started", "target 2", "map 2=7/0", "target -1", "target 1",
                                                      "map 1=9/3", "target -1", "stopped"}));
    // Learned mappings do not touch the document.
    EXPECT_FALSE(core.modified.isModified());
    // The listener is a local and dies before the fixture's mappings, so it has to be unregistered
    // here.
    mappings.removeListener(&listener);
}

TEST_F(Mappings, ControllersWithoutTargetOrOutsideLearnBindNothing) {
    // Not learning: nothing recorded.
    mappings.setLearnTarget(0);
    butler.controllerReceived(20, 1);
    // Nothing happening can't be waited for as a condition, so the timer just gets a fixed time to
    // do something wrong.
    testing_support::pumpMessagesFor(80);
    EXPECT_FALSE(mappings.isMapped(0));

    // Learning without a target: dropped at the next tick, even when a target
    // is picked afterwards.
    mappings.setLearnTarget(-1);
    mappings.setLearning(true);
    butler.controllerReceived(21, 1);
    butler.timerCallback(); // the next tick, however slow the machine
    mappings.setLearnTarget(0);
    testing_support::pumpMessagesFor(80);
    EXPECT_EQ(mappings.getNumMappings(), 0);

    // A burst: the last controller wins.
    butler.controllerReceived(30, 1);
    // No messages are dispatched between these two calls, so no tick can bind 30 first. Target 0
    // is still set from above.
    butler.controllerReceived(31, 1);
    ASSERT_TRUE(testing_support::pumpMessagesUntil([&] { return mappings.isMapped(0); }, 2000));
    EXPECT_EQ(mappings.getMapping(0)->controller, 31);
}

TEST_F(Mappings, UndoRestoresThePreviousMapping) {
    mappings.setLearning(true);
    learn(0, 10, 1);
    learn(0, 11, 1);
    learn(1, 12, 1);
    EXPECT_EQ(core.history.getNumEntries(), 3);
    // Each learn is one entry: the first undo removes 12 from parameter 1, the second turns
    // parameter 0 from 11 back to 10.
    core.history.undo();
    EXPECT_FALSE(mappings.isMapped(1));
    core.history.undo();
    EXPECT_EQ(mappings.getMapping(0)->controller, 10);
    core.history.redo();
    EXPECT_EQ(mappings.getMapping(0)->controller, 11);
    EXPECT_FALSE(core.modified.isModified());
}

TEST_F(Mappings, SeveralParametersOnOneControllerAnd123NeverMovesThem) {
    mappings.map(0, {74, 0});
    mappings.map(3, {74, 2});
    // Mapped on purpose, so that 123 has a parameter it could move if routing let it through.
    mappings.map(1, {123, 0});
    mappings.setLearning(true);
    mappings.setLearnTarget(2);

    // Channel 2 matches both the any-channel mapping and the one for channel 2, and 127 scales to
    // 1.0. Parameter 2 is absent from the calls because its learn waits for the tick.
    EXPECT_TRUE(routeControllerToMappings(&butler, &mappings, 3, 74, 2, 127));
    EXPECT_EQ(callback.indices(), (std::vector<int>{0, 3}));
    EXPECT_FLOAT_EQ(callback.calls[0].value, 1.0f);

    callback.calls.clear();
    EXPECT_FALSE(routeControllerToMappings(&butler, &mappings, 0, 123, 1, 0));
    EXPECT_TRUE(callback.calls.empty());
    // The learn target took 74 from the first message, never 123.
    ASSERT_TRUE(testing_support::pumpMessagesUntil([&] { return mappings.isMapped(2); }, 2000));
    // Both messages were routed before any tick, and the last of a burst wins, so a recorded 123
    // would have replaced 74.
    testing_support::pumpMessagesFor(80);
    EXPECT_EQ(mappings.getMapping(2)->controller, 74);
}

TEST_F(Mappings, DispatchOnAnotherThreadThroughSnapshots) {
    struct Counting : MidiMappings::Callback {
        std::atomic<int> hits{0};
        std::atomic<int> badIndex{0};
        void setParameterFromMidi(int, int index, float) override {
            ++hits;
            // Only indices 0 to 63 are ever mapped, so anything else would come from a broken
            // snapshot.
            if (index < 0 || index >= 64)
                ++badIndex;
        }
    } counting;
    MidiMappings shared(&counting);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        while (!stop.load())
            for (int c = 0; c < 8; ++c)
                shared.dispatchController(0, c, 1, 0.5f);
    });
    for (int round = 0; round < 3000; ++round) {
        if (round % 5 == 4)
            shared.unmap(round % 64);
        else
            shared.map(round % 64, {static_cast<uint8_t>(round % 8), 0});
    }
    // On a loaded machine the dispatching thread may not have run yet: leave
    // one mapping in place and give it time (bounded) to hit it.
    shared.map(0, {0, 0});
    // At most 2000 waits of 5 ms, about ten seconds.
    for (int wait = 0; wait < 2000 && counting.hits.load() == 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
    // After the join this thread is the only one dispatching, so it can act as the consumer below.
    audio.join();
    EXPECT_EQ(counting.badIndex.load(), 0);
    EXPECT_GT(counting.hits.load(), 0);
    // Nodes the consumer has left are freed at the next publish.
    shared.dispatchController(0, 0, 1, 0.0f);
    shared.publish();
    // Thousands of changes were published, so old snapshots must not pile up.
    EXPECT_LE(shared.getNumSnapshotNodes(), 2);
}

TEST_F(Mappings, SaveAndLoadTheSettings) {
    juce::PropertySet settings;
    mappings.setPerChannel(true);
    mappings.map(2, {7, 3});
    mappings.map(0, {1, 0});
    settings.setValue("Cutoff_CC", 5);
    mappings.save(settings, kIds);
    EXPECT_FALSE(settings.containsKey("Cutoff_CC"));
    const auto stored = settings.getXmlValue("Mappings");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->getTagName(), "MIDI-MAPPINGS");
    EXPECT_EQ(stored->getStringAttribute("Mode"), "Per-channel");
    ASSERT_EQ(stored->getNumChildElements(), 2);
    // Stored by parameter index, though Volume was mapped before Cutoff.
    EXPECT_EQ(stored->getChildElement(0)->getStringAttribute("Param"), "Cutoff");
    EXPECT_EQ(stored->getChildElement(1)->getStringAttribute("Param"), "Volume");
    EXPECT_EQ(stored->getChildElement(1)->getStringAttribute("Controller"), "7");
    EXPECT_EQ(stored->getChildElement(1)->getStringAttribute("Channel"), "3");

    MidiMappings loaded(&callback);
    RecordingListener listener;
    loaded.addListener(&listener);
    EXPECT_TRUE(loaded.load(settings, kIds));
    EXPECT_TRUE(loaded.isPerChannel());
    EXPECT_EQ(loaded.getNumMappings(), 2);
    EXPECT_EQ(loaded.getMapping(2)->channel, 3);
    EXPECT_EQ(listener.log.size(), 2u);
    loaded.removeListener(&listener);

    // Mode texts are exact; unknown params and missing numbers are skipped;
    // numbers keep their low 8 bits.
    settings.setValue("Mappings", "<MIDI-MAPPINGS Mode=\"omni\"><MAPPING Param=\"Pan\" Controller=\"260\" Channel=\"1\"/>"
                                  "<MAPPING Param=\"Nope\" Controller=\"1\" Channel=\"1\"/>"
                                  "<MAPPING Param=\"Volume\" Controller=\"9\"/></MIDI-MAPPINGS>");
    loaded.setPerChannel(true);
    loaded.load(settings, kIds);
    EXPECT_FALSE(loaded.isPerChannel());
    // Loading replaces the two earlier mappings. Only Pan is left, as Volume has no Channel.
    EXPECT_EQ(loaded.getNumMappings(), 1);
    // 260 is 256 + 4, so the low 8 bits give 4.
    EXPECT_EQ(loaded.getMapping(3)->controller, 4);

    // Legacy keys are read only without "Mappings"; the next save replaces them.
    juce::PropertySet legacy;
    legacy.setValue("Resonance_CC", 21);
    legacy.setValue("Pan_CC", -1);
    MidiMappings old(&callback);
    old.load(legacy, kIds);
    // The -1 stored for Pan counts as no mapping.
    EXPECT_EQ(old.getNumMappings(), 1);
    EXPECT_EQ(old.getMapping(1)->controller, 21);
    EXPECT_EQ(old.getMapping(1)->channel, 0);
    old.save(legacy, kIds);
    EXPECT_FALSE(legacy.containsKey("Resonance_CC"));
    EXPECT_TRUE(legacy.containsKey("Mappings"));

    // Text that is not XML falls back to the legacy keys.
    legacy.setValue("Mappings", "<!DOCTYPE x [<!ENTITY a \"&a;\">]><MIDI-MAPPINGS/>");
    legacy.setValue("Volume_CC", 33);
    old.load(legacy, kIds);
    EXPECT_EQ(old.getMapping(2)->controller, 33);
}

TEST_F(Mappings, ListenersMayRemoveThemselvesWhileNotified) {
    RecordingListener first, second;
    first.removeSelfFrom = &mappings;
    mappings.addListener(&first);
    mappings.addListener(&second);
    // Two mappings give two notifications. The first listener leaves during the first one, and the
    // second must still get both.
    mappings.mapAll({{0, {1, 0}}, {1, {2, 0}}});
    EXPECT_EQ(first.log.size(), 1u);
    EXPECT_EQ(second.log.size(), 2u);
    mappings.unmap(0);
    mappings.unmap(5); // not mapped: still reported
    EXPECT_EQ(first.log.size(), 1u);
    EXPECT_EQ(second.log.back(), "unmap 5");
    // Parameter 1 is the only mapping left, so its removal is the last entry.
    mappings.clear();
    EXPECT_EQ(second.log.back(), "unmap 1");
    mappings.removeListener(&second);
}
