#include "core/parameters/RenderEventQueue.h"

#include <algorithm>

static_assert(std::atomic<int64_t>::is_always_lock_free, "the ring positions must be lock-free");

namespace {

inline void spinWaitHint() {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

constexpr size_t kOverflowReserve = 64;

} // namespace

// ---- RingCounters

int64_t RingCounters::reserve(int32_t n) {
    int64_t w = reserved.load(std::memory_order_acquire);
    for (;;) {
        const int64_t r = readPosition.load(std::memory_order_acquire);
        if (r + capacity < w + n)
            return -1;
        if (reserved.compare_exchange_weak(w, w + n, std::memory_order_acq_rel, std::memory_order_acquire))
            return w;
    }
}

void RingCounters::commit(int64_t first, int32_t n) {
    for (;;) {
        int64_t expected = first - 1;
        if (lastCommitted.compare_exchange_weak(expected, first + n - 1, std::memory_order_acq_rel,
                                                std::memory_order_relaxed))
            return;
        spinWaitHint();
    }
}

bool RingCounters::isEmpty() const {
    return lastCommitted.load(std::memory_order_acquire) < readPosition.load(std::memory_order_relaxed);
}

// ---- RenderEventQueue

RenderEventQueue::RenderEventQueue(int32_t capacity_)
    : counters(std::max(capacity_, 1)), capacity(std::max(capacity_, 1)),
      ring(static_cast<size_t>(capacity), engine::RenderEvent()) {
    overflow.reserve(kOverflowReserve);
}

void RenderEventQueue::lockOverflow() {
    for (;;) {
        while (spinFlag.load(std::memory_order_relaxed) != 0)
            spinWaitHint();
        uint8_t expected = 0;
        if (spinFlag.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
            return;
        spinWaitHint();
    }
}

void RenderEventQueue::unlockOverflow() { spinFlag.store(0, std::memory_order_release); }

void RenderEventQueue::post(const engine::RenderEvent& event) {
    if (!overflowInUse.load(std::memory_order_acquire)) {
        const int64_t p = counters.reserve(1);
        if (p >= 0) {
            slotFor(p) = event;
            counters.commit(p, 1);
            return;
        }
    }
    lockOverflow();
    overflow.push_back(event);
    overflowInUse.store(true);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    unlockOverflow();
}

void RenderEventQueue::postBatch(const EventsCollection& batch) {
    const int32_t n = batch.size();
    if (n <= 0)
        return;
    if (!overflowInUse.load(std::memory_order_acquire)) {
        const int64_t p = counters.reserve(n);
        if (p >= 0) {
            for (int32_t i = 0; i < n; ++i)
                slotFor(p + i) = batch.event(i);
            counters.commit(p, n);
            return;
        }
    }
    lockOverflow();
    for (int32_t i = 0; i < n; ++i)
        overflow.push_back(batch.event(i));
    overflowInUse.store(true);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    unlockOverflow();
}

void RenderEventQueue::drainInto(std::vector<engine::RenderEvent>& out) {
    const bool takeOverflow = overflowInUse.load(std::memory_order_acquire);
    if (takeOverflow)
        lockOverflow();
    while (!counters.isEmpty()) {
        engine::RenderEvent& slot = slotFor(counters.getReadPosition());
        out.push_back(slot);
        slot = engine::RenderEvent();
        counters.advanceRead(1);
    }
    if (takeOverflow) {
        out.insert(out.end(), overflow.begin(), overflow.end());
        overflow.clear();
        overflowInUse.store(false);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        unlockOverflow();
    }
}
