// The queue of engine events to the audio thread.
//
// Any thread posts single events or batches; the audio thread, the only
// consumer, drains them once per sub-block just before the engine renders.
// A lock-free ring of fixed capacity takes the events: a producer reserves
// consecutive positions by compare-and-swap, writes them and publishes them
// as one unit; the consumer reads units in position order and stops at the
// first one not yet published, so a batch becomes readable all at once and
// neither side ever waits for the other. When the ring is full, events go to
// an overflow list of the same capacity behind a spin flag, and every later
// post follows them there until drains have taken the whole list (unit by
// unit, as far as the room they have allows). The events of one producer
// arrive in the order it posted them.
//
// Storage is fixed at construction: what fits neither the ring nor the
// overflow is dropped and counted (getDroppedCount), and a drain appends no
// more than the room the caller reserved in its vector, leaving the rest
// queued. Nothing here allocates after construction. A drop also raises a
// flag the consumer takes (takeDrops): it then brings the engine back in
// line by other means once everything posted before has been read
// (markPosted, hasReadPast).
//
// Positions count up in 64 bits: they cannot run out in any instance's life.
#pragma once

#include "engine/RenderEvent.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// A batch of engine events posted as one unit.
class EventsCollection {
public:
    virtual ~EventsCollection() = default;
    virtual int32_t size() const = 0;
    virtual const engine::RenderEvent& event(int32_t index) const = 0;
};

// The positions of the ring. A position p lives in slot p mod capacity; the
// ring holds readPosition .. reserved - 1, as units of consecutive positions
// that each producer publishes when it has written them. A unit is marked by
// its length in the slot of its first position until the consumer reads it.
class RingCounters {
public:
    explicit RingCounters(int32_t capacity);

    // Any thread. The first of n consecutive positions, or -1 when they do not fit.
    int64_t reserve(int32_t n);
    // Any thread. Publishes the unit first .. first + n - 1; never waits.
    void commit(int64_t first, int32_t n);

    // The consumer only. The length of the unit at the read position once it
    // is published, else 0 (also when the ring is empty).
    int32_t readableUnit() const;
    bool isEmpty() const { return readableUnit() == 0; }
    int64_t getReadPosition() const { return readPosition.load(std::memory_order_relaxed); }
    // The consumer only: moves past the unit of n positions just read.
    void advanceRead(int32_t n);
    // Positions handed out so far (the next free position).
    int64_t getReservedPosition() const { return reserved.load(std::memory_order_acquire); }

private:
    const int32_t capacity;
    std::atomic<int64_t> readPosition{0};
    std::atomic<int64_t> reserved{0};
    std::unique_ptr<std::atomic<int32_t>[]> unitLength;
};

class RenderEventQueue {
public:
    // A ring of `capacity` events and an overflow list of as many.
    explicit RenderEventQueue(int32_t capacity);
    RenderEventQueue(const RenderEventQueue&) = delete;
    RenderEventQueue& operator=(const RenderEventQueue&) = delete;

    // Any thread; no allocation. False when the event did not fit anywhere:
    // it is dropped and counted.
    bool post(const engine::RenderEvent& event);
    // Any thread; no allocation. The batch goes whole into the ring or whole
    // into the overflow, or is dropped whole (false, counted).
    bool postBatch(const EventsCollection& batch);
    // The consumer (audio thread) only; never allocates and never waits.
    // Appends the available events behind what out holds, the ring's in
    // position order, then the overflow's in posting order, but no more than
    // out.capacity() - out.size() - keepFree: what does not fit (a batch is
    // never split) stays queued for the next drain. The overflow's units are
    // taken in posting order while they fit, and only after every ring event
    // posted before them. True when events that were ready stayed queued for
    // lack of room (the caller may make room and drain again).
    bool drainInto(std::vector<engine::RenderEvent>& out, size_t keepFree = 0);
    // The consumer only: as drainInto, but only ring events reserved before
    // `position` (a value of getPosition), and never the overflow.
    bool drainBefore(int64_t position, std::vector<engine::RenderEvent>& out, size_t keepFree = 0);
    // Any thread: the position the next posted ring event takes.
    int64_t getPosition() const { return counters.getReservedPosition(); }
    // The consumer only: the position of the next ring event to be read.
    int64_t getReadPosition() const { return counters.getReadPosition(); }

    int32_t getCapacity() const { return capacity; }
    // The event held by a ring slot (a default event unless it waits to be read).
    const engine::RenderEvent& getSlot(int32_t index) const { return ring[static_cast<size_t>(index)]; }
    bool isOverflowInUse() const { return overflowInUse.load(); }
    // Events dropped so far because neither the ring nor the overflow had room.
    int64_t getDroppedCount() const { return droppedEvents.load(std::memory_order_relaxed); }
    // The consumer only: whether an event was dropped since the last call.
    // What its producer did before the drop is visible to the caller.
    bool takeDrops() {
        return droppedSinceTaken.load(std::memory_order_relaxed) &&
               droppedSinceTaken.exchange(false, std::memory_order_acq_rel);
    }

    // Where the events posted so far end: the ring's reserved position and
    // the number of events put into the overflow so far.
    struct Mark {
        int64_t ringEnd = 0;
        int64_t overflowEnd = 0;
    };
    // Any thread.
    Mark markPosted() const;
    // Whether mark a was taken before b (earlier marks never lie beyond later ones).
    static bool isBefore(const Mark& a, const Mark& b) {
        return a.ringEnd < b.ringEnd || (a.ringEnd == b.ringEnd && a.overflowEnd < b.overflowEnd);
    }
    // The consumer only: whether every event posted before `mark` has been drained.
    bool hasReadPast(const Mark& mark) const;
    // The consumer only: as drainInto, but only the events posted before
    // `mark`: the ring's up to its end, then the overflow's (once every ring
    // event before the mark has been read).
    bool drainBefore(const Mark& mark, std::vector<engine::RenderEvent>& out, size_t keepFree = 0);

private:
    engine::RenderEvent& slotFor(int64_t position) { return ring[static_cast<size_t>(position % capacity)]; }
    bool postToOverflow(const engine::RenderEvent* single, const EventsCollection* batch, int32_t n);
    void lockOverflow();
    bool tryLockOverflow();
    void unlockOverflow();
    // Reads published ring units up to `end` while they fit the room left; returns that room.
    size_t drainRing(int64_t end, size_t room, std::vector<engine::RenderEvent>& out, bool& leftForRoom);
    // With the flag held: overflow units that fit the room and end at or
    // before the overflow position `end`; returns the room left.
    size_t takeOverflowUnits(int64_t end, size_t room, std::vector<engine::RenderEvent>& out, bool& leftForRoom);

    RingCounters counters;
    const int32_t capacity;
    std::vector<engine::RenderEvent> ring;
    std::vector<engine::RenderEvent> overflow; // never grows past its reserved capacity
    std::vector<int32_t> overflowUnits;        // the length of each unit in overflow, in order
    std::atomic<uint8_t> spinFlag{0};
    std::atomic<bool> overflowInUse{false};
    std::atomic<int32_t> overflowSize{0}; // overflow.size(), for a look without the flag
    std::atomic<int64_t> droppedEvents{0};
    std::atomic<bool> droppedSinceTaken{false};
    std::atomic<int64_t> overflowPosted{0}; // events put into the overflow so far (with the flag)
    int64_t overflowTaken = 0;              // events taken from it so far (the consumer's)
};
