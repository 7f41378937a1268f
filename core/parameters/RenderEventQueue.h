// The queue of engine events to the audio thread.
//
// Any thread posts single events or batches; the audio thread, the only
// consumer, drains them once per sub-block just before the engine renders.
// A lock-free ring of fixed capacity takes the events (a reservation by
// compare-and-swap, then a commit in reservation order, so a batch becomes
// readable all at once); when the ring is full, events go to an unbounded
// overflow list behind a spin flag, and every later post follows them there
// until a drain has taken the list. Nothing is ever dropped, and the events
// of one producer arrive in the order it posted them.
//
// Positions count up in 64 bits: they cannot run out in any instance's life.
#pragma once

#include "engine/RenderEvent.h"

#include <atomic>
#include <cstdint>
#include <vector>

// A batch of engine events posted as one unit.
class EventsCollection {
public:
    virtual ~EventsCollection() = default;
    virtual int32_t size() const = 0;
    virtual const engine::RenderEvent& event(int32_t index) const = 0;
};

// The positions of the ring. A position p lives in slot p mod capacity; the
// ring holds readPosition..lastCommitted (readable) and
// lastCommitted + 1..reserved - 1 (being written).
class RingCounters {
public:
    explicit RingCounters(int32_t capacity) : capacity(capacity) {}

    // The first of n consecutive positions, or -1 when they do not fit.
    int64_t reserve(int32_t n);
    // Publishes first..first + n - 1 once every earlier reservation is published.
    void commit(int64_t first, int32_t n);
    bool isEmpty() const;
    int64_t getReadPosition() const { return readPosition.load(std::memory_order_relaxed); }
    void advanceRead(int32_t n) { readPosition.fetch_add(n, std::memory_order_acq_rel); }

private:
    const int32_t capacity;
    std::atomic<int64_t> readPosition{0};
    std::atomic<int64_t> lastCommitted{-1};
    std::atomic<int64_t> reserved{0};
};

class RenderEventQueue {
public:
    explicit RenderEventQueue(int32_t capacity);
    RenderEventQueue(const RenderEventQueue&) = delete;
    RenderEventQueue& operator=(const RenderEventQueue&) = delete;

    // Any thread. No lock and no allocation while the ring has room.
    void post(const engine::RenderEvent& event);
    // Any thread. The batch goes whole into the ring or whole into the overflow.
    void postBatch(const EventsCollection& batch);
    // The consumer (audio thread) only: appends every available event to out,
    // the ring's in position order, then the overflow's in posting order.
    void drainInto(std::vector<engine::RenderEvent>& out);

    int32_t getCapacity() const { return capacity; }
    // The event held by a ring slot (a default event unless it waits to be read).
    const engine::RenderEvent& getSlot(int32_t index) const { return ring[static_cast<size_t>(index)]; }
    bool isOverflowInUse() const { return overflowInUse.load(); }

private:
    engine::RenderEvent& slotFor(int64_t position) { return ring[static_cast<size_t>(position % capacity)]; }
    void lockOverflow();
    void unlockOverflow();

    RingCounters counters;
    const int32_t capacity;
    std::vector<engine::RenderEvent> ring;
    std::vector<engine::RenderEvent> overflow;
    std::atomic<uint8_t> spinFlag{0};
    std::atomic<bool> overflowInUse{false};
};
