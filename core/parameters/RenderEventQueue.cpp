#include "core/parameters/RenderEventQueue.h"

#include <algorithm>
#include <cstdint>

static_assert(std::atomic<int64_t>::is_always_lock_free, "the ring positions must be lock-free");
static_assert(std::atomic<int32_t>::is_always_lock_free, "the unit marks must be lock-free");

namespace {

inline void spinWaitHint() {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

} // namespace

// ---- RingCounters

RingCounters::RingCounters(int32_t capacity_)
    : capacity(std::max(capacity_, 1)), unitLength(std::make_unique<std::atomic<int32_t>[]>(
                                            static_cast<size_t>(std::max(capacity_, 1)))) {
    for (int32_t i = 0; i < capacity; ++i)
        unitLength[static_cast<size_t>(i)].store(0, std::memory_order_relaxed);
}

int64_t RingCounters::reserve(int32_t n) {
    int64_t w = reserved.load(std::memory_order_acquire);
    for (;;) {
        const int64_t r = readPosition.load(std::memory_order_acquire);
        if (n <= 0 || r + capacity < w + n)
            return -1;
        if (reserved.compare_exchange_weak(w, w + n, std::memory_order_acq_rel, std::memory_order_acquire))
            return w;
    }
}

void RingCounters::commit(int64_t first, int32_t n) {
    // The release makes the unit's slots, written before, visible with the mark.
    unitLength[static_cast<size_t>(first % capacity)].store(n, std::memory_order_release);
}

int32_t RingCounters::readableUnit() const {
    // Only the first slot of a published, unread unit holds a mark: the slot of
    // the read position holds either the mark of the unit that starts there or
    // 0 (the unit before it in that slot was read and its mark cleared; the one
    // after it cannot be reserved before this one is read).
    const int64_t r = readPosition.load(std::memory_order_relaxed);
    return unitLength[static_cast<size_t>(r % capacity)].load(std::memory_order_acquire);
}

void RingCounters::advanceRead(int32_t n) {
    const int64_t r = readPosition.load(std::memory_order_relaxed);
    unitLength[static_cast<size_t>(r % capacity)].store(0, std::memory_order_relaxed);
    // The consumer is the only writer; the release hands the read slots back
    // to the producers (reserve acquires the read position).
    readPosition.store(r + n, std::memory_order_release);
}

// ---- RenderEventQueue

RenderEventQueue::RenderEventQueue(int32_t capacity_)
    : counters(capacity_), capacity(std::max(capacity_, 1)),
      ring(static_cast<size_t>(capacity), engine::RenderEvent()) {
    overflow.reserve(static_cast<size_t>(capacity));
    overflowUnits.reserve(static_cast<size_t>(capacity));
}

void RenderEventQueue::lockOverflow() {
    while (!tryLockOverflow())
        spinWaitHint();
}

bool RenderEventQueue::tryLockOverflow() {
    if (spinFlag.load(std::memory_order_relaxed) != 0)
        return false;
    uint8_t expected = 0;
    return spinFlag.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
}

void RenderEventQueue::unlockOverflow() { spinFlag.store(0, std::memory_order_release); }

bool RenderEventQueue::postToOverflow(const engine::RenderEvent* single, const EventsCollection* batch, int32_t n) {
    // A full overflow is seen without the flag: producers that can only drop
    // must not keep the consumer from the flag it needs to empty the list.
    bool fits = overflowSize.load(std::memory_order_relaxed) + n <= capacity;
    if (fits) {
        lockOverflow();
        fits = overflow.size() + static_cast<size_t>(n) <= overflow.capacity();
        if (fits) {
            if (single != nullptr)
                overflow.push_back(*single);
            else
                for (int32_t i = 0; i < n; ++i)
                    overflow.push_back(batch->event(i));
            overflowUnits.push_back(n);
            overflowPosted.fetch_add(n, std::memory_order_release);
            overflowSize.store(static_cast<int32_t>(overflow.size()), std::memory_order_relaxed);
            overflowInUse.store(true);
            std::atomic_thread_fence(std::memory_order_seq_cst);
        }
        unlockOverflow();
    }
    if (!fits) {
        droppedEvents.fetch_add(n, std::memory_order_relaxed);
        droppedSinceTaken.store(true, std::memory_order_release);
    }
    return fits;
}

bool RenderEventQueue::post(const engine::RenderEvent& event) {
    if (!overflowInUse.load(std::memory_order_acquire)) {
        const int64_t p = counters.reserve(1);
        if (p >= 0) {
            slotFor(p) = event;
            counters.commit(p, 1);
            return true;
        }
    }
    return postToOverflow(&event, nullptr, 1);
}

bool RenderEventQueue::postBatch(const EventsCollection& batch) {
    const int32_t n = batch.size();
    if (n <= 0)
        return true;
    if (!overflowInUse.load(std::memory_order_acquire)) {
        const int64_t p = counters.reserve(n);
        if (p >= 0) {
            for (int32_t i = 0; i < n; ++i)
                slotFor(p + i) = batch.event(i);
            counters.commit(p, n);
            return true;
        }
    }
    return postToOverflow(nullptr, &batch, n);
}

namespace {
size_t roomIn(const std::vector<engine::RenderEvent>& out, size_t keepFree) {
    const size_t free = out.capacity() - out.size();
    return free > keepFree ? free - keepFree : 0;
}
} // namespace

size_t RenderEventQueue::takeOverflowUnits(int64_t end, size_t room, std::vector<engine::RenderEvent>& out,
                                           bool& leftForRoom) {
    // Whole units from the front while they fit and end before `end`; the
    // rest moves up for the next drain (no allocation: the storage stays
    // reserved). The caller holds the flag.
    size_t events = 0;
    size_t units = 0;
    while (units < overflowUnits.size()) {
        const auto n = static_cast<size_t>(overflowUnits[units]);
        if (overflowTaken + static_cast<int64_t>(events + n) > end)
            break;
        if (events + n > room) {
            leftForRoom = true;
            break;
        }
        events += n;
        ++units;
    }
    if (units > 0) {
        const auto last = overflow.begin() + static_cast<std::ptrdiff_t>(events);
        out.insert(out.end(), overflow.begin(), last);
        overflow.erase(overflow.begin(), last);
        overflowUnits.erase(overflowUnits.begin(), overflowUnits.begin() + static_cast<std::ptrdiff_t>(units));
        overflowTaken += static_cast<int64_t>(events);
        overflowSize.store(static_cast<int32_t>(overflow.size()), std::memory_order_relaxed);
    }
    if (overflow.empty()) {
        overflowInUse.store(false);
        std::atomic_thread_fence(std::memory_order_seq_cst);
    }
    return room - events;
}

bool RenderEventQueue::drainInto(std::vector<engine::RenderEvent>& out, size_t keepFree) {
    size_t room = roomIn(out, keepFree);
    bool leftForRoom = false;
    // The overflow is taken only with the flag held (no post can add to it
    // meanwhile) and only when every ring position reserved before the flag
    // was taken has been read: an overflow event's producer reserved its
    // earlier ring events before it posted to the overflow. A producer that
    // holds the flag just now delays the overflow to the next drain.
    const bool withOverflow = overflowInUse.load(std::memory_order_acquire) && tryLockOverflow();
    const int64_t ringEnd = withOverflow ? counters.getReservedPosition() : 0;
    room = drainRing(INT64_MAX, room, out, leftForRoom);
    if (withOverflow) {
        if (counters.getReadPosition() >= ringEnd)
            takeOverflowUnits(INT64_MAX, room, out, leftForRoom);
        unlockOverflow();
    }
    return leftForRoom;
}

size_t RenderEventQueue::drainRing(int64_t end, size_t room, std::vector<engine::RenderEvent>& out,
                                   bool& leftForRoom) {
    for (;;) {
        const int64_t r = counters.getReadPosition();
        if (r >= end)
            break;
        const int32_t n = counters.readableUnit();
        if (n == 0)
            break;
        if (static_cast<size_t>(n) > room) {
            leftForRoom = true;
            break;
        }
        for (int32_t i = 0; i < n; ++i) {
            engine::RenderEvent& slot = slotFor(r + i);
            out.push_back(slot);
            slot = engine::RenderEvent();
        }
        counters.advanceRead(n);
        room -= static_cast<size_t>(n);
    }
    return room;
}

RenderEventQueue::Mark RenderEventQueue::markPosted() const {
    // The ring first: an overflow event's producer reserved its ring events
    // before it turned to the overflow.
    Mark mark;
    mark.ringEnd = counters.getReservedPosition();
    mark.overflowEnd = overflowPosted.load(std::memory_order_acquire);
    return mark;
}

bool RenderEventQueue::hasReadPast(const Mark& mark) const {
    return counters.getReadPosition() >= mark.ringEnd && overflowTaken >= mark.overflowEnd;
}

bool RenderEventQueue::drainBefore(int64_t position, std::vector<engine::RenderEvent>& out, size_t keepFree) {
    bool leftForRoom = false;
    drainRing(position, roomIn(out, keepFree), out, leftForRoom);
    return leftForRoom;
}

bool RenderEventQueue::drainBefore(const Mark& mark, std::vector<engine::RenderEvent>& out, size_t keepFree) {
    bool leftForRoom = false;
    const size_t room = drainRing(mark.ringEnd, roomIn(out, keepFree), out, leftForRoom);
    // The overflow's events before the mark follow every ring event before it
    // (their producers reserved those first). A ring event reserved after the
    // mark does not hold them back: its producer's later events lie beyond
    // the mark in the overflow.
    if (overflowTaken >= mark.overflowEnd || counters.getReadPosition() < mark.ringEnd ||
        !overflowInUse.load(std::memory_order_acquire) || !tryLockOverflow())
        return leftForRoom;
    takeOverflowUnits(mark.overflowEnd, room, out, leftForRoom);
    unlockOverflow();
    return leftForRoom;
}
