/*
 * Checks the event record first as plain data and then as it travels through a renderer. The data
 * tests cover builder defaults and the stable time sort on bare arrays. The timing tests post
 * events, render in blocks and read back what a recorder module received, or the rendered samples
 * themselves. An event's time counts from the start of the next process call, and events beyond
 * that block sit in the renderer's pending list between calls. Output stays untouched and events
 * stay queued until processing is enabled.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "RenderHarness.h"
#include "engine/RenderEvent.h"

using namespace engine;
using namespace enginetest;

TEST(RenderEvent, PlainConstructorAndBuildersSetEveryField) {
    RenderEvent e(12);
    EXPECT_EQ(e.time, 0);
    EXPECT_EQ(e.slot, 0);
    EXPECT_EQ(e.target, -999);
    EXPECT_EQ(e.type, 12);
    EXPECT_EQ(e.first, 0);
    EXPECT_EQ(e.end, 9999);
    EXPECT_EQ(e.key, 0);
    EXPECT_EQ(e.intValue, 0);
    EXPECT_EQ(e.floatValue, 0.0f);
    EXPECT_EQ(e.srcChain, 0);
    EXPECT_EQ(e.dstInput, 0);

    // Nearly every argument has its own number, so two swapped fields would show up. toVoices
    // takes first, end and slot in that order and sets target 0.
    const RenderEvent c = RenderEvent::connect(-2, 5, 1, 3).toVoices(4, 8, 20).atTime(17);
    EXPECT_EQ(c.type, kEvConnect);
    EXPECT_EQ(c.srcChain, -2);
    EXPECT_EQ(c.srcSlot, 5);
    EXPECT_EQ(c.srcPort, 1);
    EXPECT_EQ(c.dstInput, 3);
    EXPECT_EQ(c.target, 0);
    EXPECT_EQ(c.first, 4);
    EXPECT_EQ(c.end, 8);
    EXPECT_EQ(c.slot, 20);
    EXPECT_EQ(c.time, 17);

    // A note-on built by hand equals one from the builder.
    RenderEvent byHand(kEvNoteOn);
    byHand.setIntValue(60).setKey(61);
    const RenderEvent built = RenderEvent::noteOn(60, 61);
    // Compares raw bytes, so fields not set by either path must hold the same defaults too.
    EXPECT_EQ(std::memcmp(&byHand, &built, sizeof(RenderEvent)), 0);

    const RenderEvent k = RenderEvent::gate(true).toVoicesOfKeyInRange(64, 2, 6, 9);
    EXPECT_EQ(k.target, -100);
    EXPECT_EQ(k.key, 64);
    EXPECT_EQ(k.first, 2);
    EXPECT_EQ(k.end, 6);
    EXPECT_TRUE(k.isGateOn());
    // The argument's type picks the field: an int lands in intValue, a float is read back through
    // getValue.
    EXPECT_EQ(RenderEvent::value(3).intValue, 3);
    EXPECT_EQ(RenderEvent::value(0.5f).getValue(), 0.5f);
    EXPECT_EQ(RenderEvent::voicesPerNote(4).type, 4);
    EXPECT_EQ(RenderEvent::debugMode(2).type, 32);
}

TEST(RenderEvent, SortIsStableByTime) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> times(-20, 400);
    std::vector<RenderEvent> ev(5000), scratch(5000);
    // intValue holds the original position. With 5000 events on only 421 possible times, ties are
    // certain, and a stable sort must leave intValue rising within each tie.
    for (int i = 0; i < 5000; ++i) ev[static_cast<size_t>(i)] = RenderEvent(12).atTime(times(rng)).setIntValue(i);
    sortEventsByTime(ev.data(), 5000, scratch.data());
    for (size_t i = 1; i < ev.size(); ++i) {
        ASSERT_LE(ev[i - 1].time, ev[i].time);
        if (ev[i - 1].time == ev[i].time) {
            ASSERT_LT(ev[i - 1].intValue, ev[i].intValue);
        }
    }

    // Appending behind a sorted head keeps the head first on equal times.
    std::vector<RenderEvent> list;
    for (int i = 0; i < 300; ++i) list.push_back(RenderEvent(12).atTime(times(rng)).setIntValue(i));
    sortEventsByTime(list.data(), 300, scratch.data());
    for (int i = 300; i < 1000; ++i) list.push_back(RenderEvent(12).atTime(times(rng)).setIntValue(i));
    // The head of 300 is already sorted while the 700 behind it are not. Head events carry the
    // values below 300, so the same tie check also proves that they stay in front.
    mergeAppendedEvents(list.data(), 300, 1000, scratch.data());
    for (size_t i = 1; i < list.size(); ++i) {
        ASSERT_LE(list[i - 1].time, list[i].time);
        if (list[i - 1].time == list[i].time) {
            ASSERT_LT(list[i - 1].intValue, list[i].intValue);
        }
    }
}

// Events reach a module at their exact sample; negative times apply at the
// block start; times past the block wait for later blocks.
TEST(EventTiming, AppliedAtExactSample) {
    struct Case {
        int time;
        int64_t expected;
    };
    const Case cases[] = {{-5, 0}, {0, 0}, {1, 1}, {255, 255}, {256, 256}, {257, 257}, {511, 511}, {700, 700}};
    RenderHarness h;
    ASSERT_EQ(h.add(kProbeRecorder, -1, 3), 3);
    // Output 0 reads slot 3, which makes the recorder reachable from an output and so lets it run.
    h.mapOutput(0, 3, 0);
    // Each event carries its own time as its value, so a received event can be matched to its
    // case. The cases are listed by rising time because arrival order is compared by index.
    for (const auto& c : cases) h.postRaw(RenderEvent::value(static_cast<float>(c.time)).toOutputChain(3).atTime(c.time));
    h.render(1024, 512);
    auto* rec = dynamic_cast<ProbeRecorder*>(h.renderer().getModule(-1, 3));
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(rec->received.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(rec->received[i].sample, cases[i].expected) << "time " << cases[i].time;
        EXPECT_EQ(rec->received[i].event.getValue(), static_cast<float>(cases[i].time));
    }
    // The event at 700 was carried into the second block at 188 and cut it there.
    bool cutAt700 = false;
    for (const auto& s : h.trace()) cutAt700 = cutAt700 || s.start == 700;
    EXPECT_TRUE(cutAt700);
    EXPECT_TRUE(h.impl().getPendingEvents().empty());
}

TEST(EventTiming, EqualTimesKeepTheirOrderAcrossBlocks) {
    RenderHarness h;
    h.add(kProbeRecorder, -1, 3);
    h.mapOutput(0, 3, 0);
    // Handed over in two process calls: the earlier-handed ones come first.
    for (int i = 0; i < 3; ++i) h.postRaw(RenderEvent::value(i).toOutputChain(3).atTime(600));
    h.render(64, 64);
    // 64 samples have been rendered by now, so 600 - 64 = 536 names the same absolute sample 600
    // as the first three events.
    for (int i = 3; i < 6; ++i) h.postRaw(RenderEvent::value(i).toOutputChain(3).atTime(600 - 64));
    // Posted last but due at 64 + 10 = 74, so it must overtake the six events waiting for 600.
    h.postRaw(RenderEvent::gate(true).toOutputChain(3).atTime(10));
    h.render(1000, 64);
    auto* rec = dynamic_cast<ProbeRecorder*>(h.renderer().getModule(-1, 3));
    ASSERT_EQ(rec->received.size(), 7u);
    EXPECT_EQ(rec->received[0].event.type, kEvGate);
    EXPECT_EQ(rec->received[0].sample, 74);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(rec->received[static_cast<size_t>(i + 1)].event.intValue, i);
        EXPECT_EQ(rec->received[static_cast<size_t>(i + 1)].sample, 600);
    }
}

TEST(EventTiming, DisabledProcessingKeepsEventsAndLeavesOutputs) {
    Renderer r;
    registerProbes(r);
    r.setNumOutputs(1);
    ASSERT_EQ(r.addModule(kProbeSource, -1, 1), 1);
    r.mapOutput(0, 1, 0);
    r.setOutputEnabled(0, true);
    // 7 is a marker the source would not produce here, so finding it later shows the buffer was
    // not written, not even with silence.
    std::vector<float> out(512, 7.0f);
    float* outs[] = {out.data()};
    std::vector<RenderEvent> ev{RenderEvent::value(0.25f).toOutputChain(1).atTime(300)};
    r.process(nullptr, outs, 512, ev, false);
    EXPECT_EQ(out[0], 7.0f);
    EXPECT_EQ(r.impl().getPendingEvents().size(), 1u);
    // The time is still 300 although 512 samples were requested. Had it been moved on to 300 - 512
    // = -212, the value would apply at sample 0 of the next call and out[299] would already be
    // 0.25.
    EXPECT_EQ(r.impl().getPendingEvents()[0].time, 300);
    r.enableProcessing();
    r.process(nullptr, outs, 512, {}, false);
    EXPECT_EQ(out[299], 0.0f);
    EXPECT_EQ(out[300], 0.25f);
    EXPECT_EQ(out[511], 0.25f);
}
