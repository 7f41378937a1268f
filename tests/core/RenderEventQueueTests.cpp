#include "core/parameters/RenderEventQueue.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <vector>

using engine::RenderEvent;

namespace {

// A fixed batch of events, as the processor builds them on the stack.
template <int N>
class Batch : public EventsCollection {
public:
    void append(const RenderEvent& e) { events[static_cast<size_t>(count++)] = e; }
    int32_t size() const override { return count; }
    const RenderEvent& event(int32_t i) const override { return events[static_cast<size_t>(i)]; }

private:
    std::array<RenderEvent, N> events;
    int32_t count = 0;
};

// Event number `seq` of producer `producer`.
RenderEvent numbered(int producer, int seq) {
    return RenderEvent::value(static_cast<float>(seq)).setIntValue(producer).setKey(seq).atTime(seq % 256);
}

bool isDefault(const RenderEvent& e) {
    return e.type == 0 && e.time == 0 && e.slot == 0 && e.target == engine::kTargetEngine && e.first == 0
           && e.end == engine::kDefaultRangeEnd && e.intValue == 0 && e.key == 0;
}

std::vector<int> sequence(const std::vector<RenderEvent>& events) {
    std::vector<int> seq;
    for (const auto& e : events)
        seq.push_back(e.key);
    return seq;
}

std::vector<int> iota(int from, int to) {
    std::vector<int> v;
    for (int i = from; i < to; ++i)
        v.push_back(i);
    return v;
}

} // namespace

TEST(RenderEventQueue, FullRingSpillsToOverflowInOrder) {
    RenderEventQueue queue(4096);
    std::vector<RenderEvent> out;
    out.reserve(9000); // a drain appends only into room the consumer reserved
    queue.drainInto(out);
    EXPECT_TRUE(out.empty());

    for (int i = 0; i < 4096; ++i)
        queue.post(numbered(0, i));
    EXPECT_FALSE(queue.isOverflowInUse()); // exactly full
    queue.post(numbered(0, 4096));
    EXPECT_TRUE(queue.isOverflowInUse());
    queue.post(numbered(0, 4097)); // follows into the overflow although nothing was drained

    out.push_back(numbered(9, -1)); // drained events go behind what out holds
    queue.drainInto(out);
    ASSERT_EQ(out.size(), 4099u);
    out.erase(out.begin());
    EXPECT_EQ(sequence(out), iota(0, 4098));
    EXPECT_FALSE(queue.isOverflowInUse());
    for (int i = 0; i < queue.getCapacity(); ++i)
        ASSERT_TRUE(isDefault(queue.getSlot(i))) << "slot " << i;

    // Back to the ring after the drain; positions keep counting past the capacity.
    out.clear();
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 3000; ++i)
            queue.post(numbered(0, i));
        queue.drainInto(out);
        EXPECT_FALSE(queue.isOverflowInUse());
    }
    EXPECT_EQ(out.size(), 9000u);
}

TEST(RenderEventQueue, BatchesAreNeverSplit) {
    RenderEventQueue queue(32);
    for (int i = 0; i < 22; ++i)
        queue.post(numbered(0, i));
    Batch<16> batch; // 16 events, 10 free slots
    for (int i = 22; i < 38; ++i)
        batch.append(numbered(0, i));
    queue.postBatch(batch);
    EXPECT_TRUE(queue.isOverflowInUse());
    queue.post(numbered(0, 38)); // follows the batch into the overflow
    Batch<2> empty;
    queue.postBatch(empty);

    std::vector<RenderEvent> out;
    out.reserve(64);
    queue.drainInto(out);
    EXPECT_EQ(sequence(out), iota(0, 39));
    EXPECT_TRUE(isDefault(queue.getSlot(21)));

    // A batch that fits goes into the ring at once.
    Batch<8> fits;
    for (int i = 0; i < 8; ++i)
        fits.append(numbered(1, i));
    queue.postBatch(fits);
    EXPECT_FALSE(queue.isOverflowInUse());
    out.clear();
    queue.drainInto(out);
    EXPECT_EQ(sequence(out), iota(0, 8));
}

TEST(RenderEventQueue, ProducersKeepTheirOrderWhileTheConsumerDrains) {
    // Four producers, one of them posting batches, against a small ring so that
    // the ring, the overflow and the full queue are all met while the consumer
    // drains. A producer posts an event again until it is taken, which keeps
    // its order. Nobody waits for another thread: a queue that made producers
    // wait for each other's publication crawled at one event per scheduler time
    // slice once the threads outnumbered the cores (two copies of this test on
    // two cores under qemu-i386 ran for minutes).
    // Build with LYRANT_TSAN=ON to check the memory ordering as well.
    constexpr int kProducers = 4;
    constexpr int kEvents = 100000;
    RenderEventQueue queue(64);
    std::atomic<int> finished{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            if (p == 3) {
                for (int i = 0; i < kEvents; i += 8) {
                    Batch<8> batch;
                    for (int j = i; j < i + 8; ++j)
                        batch.append(numbered(p, j));
                    while (!queue.postBatch(batch))
                        std::this_thread::yield();
                }
            } else {
                for (int i = 0; i < kEvents; ++i)
                    while (!queue.post(numbered(p, i)))
                        std::this_thread::yield();
            }
            finished.fetch_add(1);
        });
    }

    std::vector<int> next(kProducers, 0);
    std::vector<RenderEvent> out;
    out.reserve(100); // less than ring and overflow together: drains are cut short too
    bool inOrder = true;
    int batchBreaks = 0;
    auto check = [&] {
        int lastBatchProducer = -1, run = 0;
        for (const auto& e : out) {
            const int p = e.intValue;
            if (p < 0 || p >= kProducers || e.key != next[static_cast<size_t>(p)]) {
                inOrder = false;
                continue;
            }
            ++next[static_cast<size_t>(p)];
            // A batch arrives as one unit: eight consecutive events of producer 3.
            if (p == 3) {
                run = lastBatchProducer == 3 ? run + 1 : 1;
                if (e.key % 8 == 7 && run < 8)
                    ++batchBreaks;
            }
            lastBatchProducer = p;
        }
        out.clear();
    };
    // The consumer drains until every producer is done, whatever it finds, so
    // that no producer is left waiting for room.
    while (finished.load() < kProducers) {
        queue.drainInto(out);
        check();
    }
    for (auto& t : producers)
        t.join();
    for (size_t drained = 1; drained > 0;) { // the rest: the ring, then the overflow
        queue.drainInto(out);
        drained = out.size();
        check();
    }

    EXPECT_TRUE(inOrder);
    EXPECT_EQ(batchBreaks, 0);
    for (int p = 0; p < kProducers; ++p)
        EXPECT_EQ(next[static_cast<size_t>(p)], kEvents) << "producer " << p;
}

TEST(RenderEventQueue, BurstBeyondRingAndOverflowIsDroppedAndCountedWithoutAllocating) {
    RenderEventQueue queue(64);
    std::vector<RenderEvent> first, second;
    first.reserve(64);
    second.reserve(64);
    Batch<8> spilled, dropped;
    for (int i = 0; i < 8; ++i) {
        spilled.append(numbered(1, i));
        dropped.append(numbered(2, i));
    }
    std::array<bool, 60> taken{};

    alloccount::reset();
    alloccount::resume();
    for (int i = 0; i < 64; ++i) // fills the ring
        queue.post(numbered(0, i));
    const bool batchTaken = queue.postBatch(spilled); // to the overflow
    for (int i = 0; i < 60; ++i) // 56 fill the overflow, 4 are dropped
        taken[static_cast<size_t>(i)] = queue.post(numbered(0, 64 + i));
    const bool fullBatchTaken = queue.postBatch(dropped); // dropped whole
    queue.drainInto(first); // the ring; the overflow does not fit behind it and waits
    queue.drainInto(second);
    alloccount::pause();

    if (alloccount::available()) {
        EXPECT_EQ(alloccount::count(), 0);
    }
    EXPECT_TRUE(batchTaken);
    EXPECT_FALSE(fullBatchTaken);
    EXPECT_EQ(std::count(taken.begin(), taken.end(), true), 56);
    EXPECT_EQ(std::find(taken.begin(), taken.end(), false) - taken.begin(), 56); // the last four
    EXPECT_EQ(queue.getDroppedCount(), 12);
    EXPECT_EQ(sequence(first), iota(0, 64));
    ASSERT_EQ(second.size(), 64u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(second[static_cast<size_t>(i)].intValue, 1);
    EXPECT_EQ(sequence(std::vector<RenderEvent>(second.begin() + 8, second.end())), iota(64, 120));
    EXPECT_FALSE(queue.isOverflowInUse());

    // A batch is never split by the consumer's room: it waits whole.
    std::vector<RenderEvent> out;
    out.reserve(64);
    for (int i = 0; i < 60; ++i)
        out.push_back(numbered(9, i));
    queue.postBatch(spilled);
    queue.post(numbered(3, 0));
    queue.drainInto(out);
    EXPECT_EQ(out.size(), 60u);
    out.clear();
    queue.drainInto(out);
    ASSERT_EQ(out.size(), 9u);
    EXPECT_EQ(out[7].key, 7);
    EXPECT_EQ(out[8].intValue, 3);
    EXPECT_EQ(queue.getDroppedCount(), 12);
}

TEST(RenderEventQueue, RingCounters) {
    RingCounters c(4);
    EXPECT_TRUE(c.isEmpty());
    EXPECT_EQ(c.reserve(3), 0);
    EXPECT_EQ(c.reserve(2), -1); // 5 positions do not fit in 4
    EXPECT_EQ(c.reserve(1), 3);
    EXPECT_TRUE(c.isEmpty()); // reserved, not published
    c.commit(3, 1);
    EXPECT_TRUE(c.isEmpty()); // published behind an unpublished unit: it waits
    c.commit(0, 3);
    EXPECT_EQ(c.readableUnit(), 3); // one unit of three
    c.advanceRead(3);
    EXPECT_EQ(c.readableUnit(), 1);
    EXPECT_EQ(c.reserve(3), 4); // positions 4..6 fit once 3 is read; slots wrap
    c.advanceRead(1);
    EXPECT_TRUE(c.isEmpty());
    EXPECT_EQ(c.reserve(2), -1);
    c.commit(4, 3);
    EXPECT_EQ(c.readableUnit(), 3);
    c.advanceRead(3);
    EXPECT_TRUE(c.isEmpty());
    EXPECT_EQ(c.getReadPosition(), 7);
    EXPECT_EQ(c.getReservedPosition(), 7);
}

// A drain up to a position reads only what was posted before that position
// was taken (a batch whole), never the overflow, and leaves the rest in order.
TEST(RenderEventQueue, DrainBeforeAPositionStopsThere) {
    RenderEventQueue queue(8);
    std::vector<RenderEvent> out;
    out.reserve(16);
    queue.post(numbered(0, 0));
    Batch<2> batch;
    batch.append(numbered(0, 1));
    batch.append(numbered(0, 2));
    queue.postBatch(batch);
    const int64_t mark = queue.getPosition();
    for (int i = 3; i < 10; ++i) // 5 fit the ring, 2 go to the overflow
        queue.post(numbered(0, i));
    ASSERT_TRUE(queue.isOverflowInUse());

    queue.drainBefore(mark, out);
    EXPECT_EQ(sequence(out), iota(0, 3));
    EXPECT_EQ(queue.getReadPosition(), mark);
    queue.drainBefore(mark, out); // nothing more before it
    EXPECT_EQ(out.size(), 3u);
    queue.drainBefore(queue.getPosition(), out); // the ring up to its end, still no overflow
    EXPECT_EQ(sequence(out), iota(0, 8));
    queue.drainInto(out);
    EXPECT_EQ(sequence(out), iota(0, 10));
}

// An overflow larger than a drain's room (a queue filled while no block was
// processed) comes in parts, in posting order, each batch whole; a drop is
// reported once, and a mark taken then is read past only once the last event
// posted before it was taken.
TEST(RenderEventQueue, AnOverflowLargerThanADrainsRoomComesInPartsAndMarksFollowIt) {
    RenderEventQueue queue(64);
    EXPECT_FALSE(queue.takeDrops());
    for (int i = 0; i < 70; ++i) // 64 in the ring, 6 in the overflow
        queue.post(numbered(0, i));
    Batch<8> batch;
    for (int i = 70; i < 78; ++i)
        batch.append(numbered(0, i));
    ASSERT_TRUE(queue.postBatch(batch));
    for (int i = 78; i < 128; ++i) // fills the overflow
        ASSERT_TRUE(queue.post(numbered(0, i)));
    EXPECT_FALSE(queue.takeDrops());
    EXPECT_FALSE(queue.post(numbered(0, 128)));
    EXPECT_TRUE(queue.takeDrops());
    EXPECT_FALSE(queue.takeDrops());
    const RenderEventQueue::Mark mark = queue.markPosted();

    std::vector<RenderEvent> all, out;
    out.reserve(25);
    std::vector<size_t> sizes;
    for (int drain = 0; drain < 10 && all.size() < 128; ++drain) {
        EXPECT_FALSE(queue.hasReadPast(mark));
        out.clear();
        queue.drainInto(out);
        sizes.push_back(out.size());
        const auto batchAt = std::find_if(out.begin(), out.end(), [](const RenderEvent& e) { return e.key == 70; });
        if (batchAt != out.end())
            EXPECT_GE(out.end() - batchAt, 8) << "the batch was split";
        all.insert(all.end(), out.begin(), out.end());
    }
    EXPECT_EQ(sequence(all), iota(0, 128));
    EXPECT_TRUE(queue.hasReadPast(mark));
    EXPECT_FALSE(queue.isOverflowInUse());
    EXPECT_EQ(sizes, (std::vector<size_t>{25, 25, 20, 25, 25, 8})); // the third stops before the batch

    // Back to the ring; a later mark covers only what came after.
    queue.post(numbered(1, 0));
    const RenderEventQueue::Mark later = queue.markPosted();
    EXPECT_FALSE(queue.hasReadPast(later));
    out.clear();
    queue.drainInto(out);
    EXPECT_EQ(out.size(), 1u);
    EXPECT_TRUE(queue.hasReadPast(later));
}
