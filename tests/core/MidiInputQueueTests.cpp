// The host's MIDI queue to the audio thread: order and times of a take, the
// room kept for releases and the marks beyond it, several pushing threads,
// and no allocation.
#include "core/midi/MidiInputQueue.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

// Named, not anonymous: the tests compile in batches of sources.
namespace midiqueue_tests {

MidiInputEvent message(int32_t time, uint8_t status, uint8_t data1, uint8_t data2) {
    const uint8_t raw[3] = {status, data1, data2};
    MidiInputEvent e;
    EXPECT_TRUE(MidiInputEvent::fromBytes(time, raw, e));
    return e;
}
MidiInputEvent noteOn(int32_t time, int key, int channel = 0) {
    return message(time, static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(key), 100);
}
MidiInputEvent noteOff(int32_t time, int key, int channel = 0) {
    return message(time, static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(key), 0);
}

void push(MidiInputQueue& q, const std::vector<MidiInputEvent>& events) {
    q.push(events.data(), static_cast<int32_t>(events.size()));
}

// "time:status-data1" for each message taken.
std::vector<std::string> texts(const MidiInputQueue::Taken& taken) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < taken.count; ++i) {
        const auto& e = taken.events[i];
        char text[32];
        std::snprintf(text, sizeof text, "%d:%02x-%d", e.time, e.bytes[0], e.bytes[1]);
        out.push_back(text);
    }
    return out;
}


TEST(MidiInputEvent, ShortMessagesAreReadAndTheRestRefused) {
    const struct {
        std::array<uint8_t, 3> raw;
        int size;  // 0: refused
        bool release;
    } cases[] = {
        {{0x90, 60, 100}, 3, false}, {{0x9F, 60, 0}, 3, true},     {{0x85, 60, 64}, 3, true},
        {{0xB0, 64, 63}, 3, true},   {{0xB0, 64, 64}, 3, false},   {{0xB3, 123, 0}, 3, true},
        {{0xB3, 120, 0}, 3, true},   {{0xB3, 121, 0}, 3, true},    {{0xB0, 7, 0}, 3, false},
        {{0xC2, 5, 99}, 2, false},
        {{0xD2, 5, 99}, 2, false},   {{0xE0, 0, 64}, 3, false},    {{0xF8, 1, 2}, 1, false},
        {{0xF2, 1, 2}, 3, false},    {{0x40, 60, 100}, 0, false},  {{0xF0, 1, 0xF7}, 0, false},
        {{0x90, 200, 100}, 0, false}, {{0x90, 60, 0x80}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw[0] * 65536 + c.raw[1] * 256 + c.raw[2]);
        MidiInputEvent e;
        ASSERT_EQ(MidiInputEvent::fromBytes(7, c.raw.data(), e), c.size != 0);
        if (c.size == 0)
            continue;
        EXPECT_EQ(e.size, c.size);
        EXPECT_EQ(e.time, 7);
        EXPECT_EQ(e.isRelease(), c.release);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(e.bytes[i], i < c.size ? c.raw[static_cast<std::size_t>(i)] : 0);
    }
}

// Lists of several calls meet in one take in the order of their times
// (equal times in the order pushed), then clamped into the block; but no
// message moves before an earlier one it must follow.
TEST(MidiInputQueue, ATakeIsInTimeOrderWithoutMovingAMessageBeforeOneItFollows) {
    const struct {
        const char* name;
        std::vector<std::vector<MidiInputEvent>> calls;
        int32_t lastFrame;
        std::vector<std::string> expected;
    } cases[] = {
        {"two lists of one block",
         {{noteOn(10, 60), noteOn(300, 62), message(300, 0xE0, 0, 64)}, {noteOn(5, 64), noteOn(300, 65), noteOff(400, 64)}},
         511,
         {"5:90-64", "10:90-60", "300:90-62", "300:e0-0", "300:90-65", "400:80-64"}},
        {"outside the block", {{noteOn(-20, 60), noteOff(900, 60), message(1 << 30, 0xB0, 7, 1)}}, 255,
         {"0:90-60", "255:80-60", "255:b0-7"}},
        {"a block without frames", {{noteOn(30, 60), noteOff(20, 61)}}, 0, {"0:80-61", "0:90-60"}},
        {"a note-off before its note-on", {{noteOn(300, 60, 2)}, {noteOff(50, 60, 2), noteOff(40, 61, 2)}}, 511,
         {"40:82-61", "300:92-60", "300:82-60"}},
        {"a note-on before its key's earlier note-off", {{noteOff(300, 60)}, {noteOn(50, 60)}}, 511,
         {"300:80-60", "300:90-60"}},
        {"the pedal", {{message(200, 0xB0, 64, 127)}, {message(100, 0xB1, 64, 0)}}, 511,
         {"200:b0-64", "200:b1-64"}},
        {"reset all controllers after the pedal", {{message(200, 0xB0, 64, 127)}, {message(100, 0xB1, 121, 0)}},
         511, {"200:b0-64", "200:b1-121"}},
        {"the pitch wheel and reset all controllers",
         {{message(200, 0xE0, 0, 127)}, {message(100, 0xB2, 121, 0)}, {message(50, 0xE3, 0, 64)}}, 511,
         {"200:e0-0", "200:b2-121", "200:e3-0"}},
        {"the mod wheel, channel pressure and reset all controllers",
         {{message(200, 0xB0, 1, 127), message(250, 0xD1, 127, 0)}, {message(100, 0xB2, 121, 0)},
          {message(50, 0xB3, 1, 64), message(60, 0xD3, 64, 0)}},
         511,
         {"200:b0-1", "250:d1-127", "250:b2-121", "250:b3-1", "250:d3-64"}},
        {"all-notes-off", {{noteOn(200, 60), message(100, 0xB5, 123, 0)}, {noteOn(50, 62)}}, 511,
         {"200:90-60", "200:b5-123", "200:90-62"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MidiInputQueue q(64, 8);
        for (const auto& call : c.calls)
            push(q, call);
        EXPECT_EQ(texts(q.take(c.lastFrame, 1000)), c.expected);
        EXPECT_EQ(q.take(c.lastFrame, 1000).count, 0);
    }
}

// Messages other than releases fill the ring up to the releases' reserve,
// the rest is dropped and counted; releases fill the reserve, and beyond it
// are marked: they come out after everything pushed before them (only once
// it is all taken), at the block's last frame, once per key.
TEST(MidiInputQueue, ReleasesAreNeverLostWhenTheRingIsFull) {
    MidiInputQueue q(16, 4);
    std::vector<MidiInputEvent> flood;
    for (int i = 0; i < 14; ++i)
        flood.push_back(noteOn(i, 40 + i, i % 2));
    push(q, flood);
    EXPECT_EQ(q.getDroppedCount(), 2);
    push(q, {noteOff(3, 40), noteOff(5, 42), message(6, 0xB0, 64, 0), noteOff(7, 44)});  // the reserve
    push(q, {noteOff(8, 46), noteOff(8, 46), message(9, 0xB1, 123, 0), message(9, 0xB1, 120, 0),
             message(9, 0xB2, 121, 0), noteOn(9, 70)});
    EXPECT_EQ(q.getMarkedCount(), 5);
    EXPECT_EQ(q.getDroppedCount(), 3);

    // Room for part of the ring: the marks wait for the rest.
    const auto first = q.take(99, 10);
    ASSERT_EQ(first.count, 10);
    for (int32_t i = 0; i < first.count; ++i)
        EXPECT_FALSE(first.events[i].isRelease() && first.events[i].time == 99);
    // The rest of the ring, with no room left for the marks: they stay due,
    // and the queue still says it has something (the block asks before a take).
    auto rest = texts(q.take(99, 6));
    ASSERT_EQ(rest.size(), 6u);
    EXPECT_TRUE(q.mayHaveEvents()) << "collected marks that did not fit are forgotten";
    for (const auto& text : texts(q.take(99, 100)))
        rest.push_back(text);
    const std::vector<std::string> expected = {"3:80-40",  "5:80-42",   "6:b0-64",   "7:80-44",
                                               "10:90-50", "11:91-51",  "99:80-46",  "99:b2-121",
                                               "99:b1-123", "99:b1-120"};
    EXPECT_EQ(rest, expected);
    EXPECT_FALSE(q.mayHaveEvents());
}

// Pushed from several threads while the consumer takes: every message that
// is no release arrives or is counted as dropped, and each key ends
// released (no note-off is lost or comes before its note-on).
TEST(MidiInputQueue, SeveralPushersNeverLoseAReleaseOrItsOrder) {
    MidiInputQueue q(256, 64);
    constexpr int kThreads = 4, kRounds = 3000;
    std::atomic<bool> done{false};
    std::vector<std::thread> pushers;
    for (int t = 0; t < kThreads; ++t)
        pushers.emplace_back([&q, t] {
            // Each thread its own channels; lists of 1 to 40 note pairs at
            // times that often go back.
            for (int round = 0; round < kRounds; ++round) {
                std::vector<MidiInputEvent> list;
                const int pairs = 1 + round % 20;
                for (int i = 0; i < pairs; ++i) {
                    const int key = (round * 7 + i * 13) % 128, channel = t * 4 + i % 4;
                    list.push_back(noteOn((round * 37 + i) % 300, key, channel));
                    list.push_back(noteOff((round * 11 + i) % 300, key, channel));
                }
                push(q, list);
            }
        });
    std::vector<int> held(16 * 128, 0);
    int64_t ordinary = 0;
    const auto consume = [&] {
        const auto taken = q.take(255, q.getMaxTaken());
        for (int32_t i = 0; i < taken.count; ++i) {
            const auto& e = taken.events[i];
            const int key = (e.bytes[0] & 0x0F) * 128 + e.bytes[1];
            if (e.isRelease()) {
                held[static_cast<std::size_t>(key)] = 0;
            } else {
                held[static_cast<std::size_t>(key)] = 1;
                ++ordinary;
            }
        }
    };
    std::thread consumer([&] {
        while (!done.load())
            consume();
    });
    for (auto& p : pushers)
        p.join();
    done.store(true);
    consumer.join();
    consume();
    consume();
    EXPECT_EQ(std::count(held.begin(), held.end(), 1), 0);
    int64_t pushedOrdinary = 0;
    for (int round = 0; round < kRounds; ++round)
        pushedOrdinary += kThreads * (1 + round % 20);
    EXPECT_EQ(ordinary + q.getDroppedCount(), pushedOrdinary);
}

// A restart drops what was queued, marks too.
TEST(MidiInputQueue, DiscardDropsEverythingPushedSoFar) {
    MidiInputQueue q(8, 2);
    push(q, {noteOn(0, 60), noteOn(1, 61), noteOn(2, 62), noteOn(3, 63), noteOn(4, 64), noteOn(5, 65)});
    push(q, {noteOff(6, 60), noteOff(6, 61), noteOff(6, 62)});
    EXPECT_EQ(q.getMarkedCount(), 1);
    q.discard();
    EXPECT_FALSE(q.mayHaveEvents());
    EXPECT_EQ(q.take(99, 100).count, 0);
    push(q, {noteOn(0, 60)});
    EXPECT_EQ(texts(q.take(99, 100)), std::vector<std::string>{"0:90-60"});
}

// What a discard dropped of the pedal: the last pedal message's value (any
// channel; reset all controllers lifts it), a sustain off or reset that
// found the ring full counting as the last; -1 when it dropped none.
TEST(MidiInputQueue, DiscardTellsTheLastPedalItDropped) {
    const auto pedal = [](int32_t time, int value, int channel = 0) {
        return message(time, static_cast<uint8_t>(0xB0 | channel), 64, static_cast<uint8_t>(value));
    };
    const struct {
        const char* name;
        std::vector<MidiInputEvent> pushed;
        int want;
    } cases[] = {
        {"no pedal", {noteOn(0, 60), noteOff(1, 60)}, -1},
        {"pedal up", {noteOn(0, 60), pedal(1, 0), noteOn(2, 61)}, 0},
        {"pedal up, then down on another channel", {pedal(0, 0), pedal(1, 100, 3)}, 100},
        {"pedal down, then up", {pedal(5, 127), pedal(0, 10)}, 10},
        {"pedal down, then up beyond a full ring",
         {pedal(0, 127), noteOn(1, 60), noteOn(2, 61), noteOn(3, 62), noteOn(4, 63), noteOn(5, 64), noteOff(6, 60),
          noteOff(6, 61), pedal(7, 0)},
         0},
        {"pedal down, then reset all controllers", {pedal(0, 127), message(1, 0xB5, 121, 0)}, 0},
        {"pedal down, then reset all controllers with a data byte of 127",
         {pedal(0, 127), message(1, 0xB5, 121, 127)}, 0},
        {"reset all controllers, then pedal down", {message(0, 0xB5, 121, 0), pedal(1, 90)}, 90},
        {"pedal down, then reset all controllers beyond a full ring",
         {pedal(0, 127), noteOn(1, 60), noteOn(2, 61), noteOn(3, 62), noteOn(4, 63), noteOn(5, 64), noteOff(6, 60),
          noteOff(6, 61), message(7, 0xB2, 121, 0)},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MidiInputQueue q(8, 2);
        push(q, c.pushed);
        EXPECT_EQ(q.discard(), c.want);
        EXPECT_EQ(q.take(99, 100).count, 0);
        EXPECT_EQ(q.discard(), -1) << "a second discard drops nothing";
    }
}

// Pushing and taking a full ring, sorted or not, allocate nothing.
TEST(MidiInputQueue, PushAndTakeAllocateNothing) {
    if (!alloccount::available())
        GTEST_SKIP() << "no allocation counting under this build";
    MidiInputQueue q;
    std::vector<MidiInputEvent> events;
    for (int i = 0; i < 20000; ++i)
        events.push_back(i % 2 == 0 ? noteOn((i * 7919) % 4096, i % 128, i % 16) : noteOff(i % 4096, i % 128, i % 16));
    alloccount::reset();
    alloccount::resume();
    q.push(events.data(), static_cast<int32_t>(events.size()));
    const auto taken = q.take(4095, q.getMaxTaken());
    alloccount::pause();
    EXPECT_EQ(alloccount::count(), 0);
    EXPECT_GT(taken.count, MidiInputQueue::kDefaultCapacity);
    for (int32_t i = 1; i < taken.count; ++i)
        ASSERT_LE(taken.events[i - 1].time, taken.events[i].time);
}

}  // namespace midiqueue_tests
