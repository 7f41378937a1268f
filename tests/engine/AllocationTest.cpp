// Counts global operator new while the engine renders: the audio path must not
// allocate. AddressSanitizer supplies its own allocator, so under it the
// counting replacement is left out and the test is skipped.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "RenderHarness.h"

#if defined(__SANITIZE_ADDRESS__)
#define LYRANT_COUNT_ALLOCATIONS 0
#else
#define LYRANT_COUNT_ALLOCATIONS 1
#endif

namespace {
std::atomic<long> gAllocations{0};
std::atomic<bool> gCounting{false};
}  // namespace

#if LYRANT_COUNT_ALLOCATIONS
static void* countedAlloc(std::size_t n) {
    if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
void* operator new(std::size_t n) {
    if (void* p = countedAlloc(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    if (void* p = countedAlloc(n)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return countedAlloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return countedAlloc(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#endif

using namespace engine;
using namespace enginetest;

TEST(Allocation, ProcessNeverAllocates) {
#if !LYRANT_COUNT_ALLOCATIONS
    GTEST_SKIP() << "AddressSanitizer replaces operator new; allocation counting runs in the plain build";
#else
    RenderHarness h;
    h.run(R"(
        voices 8
        linkall 0 8
        unshared 11 0
        add source in 1
        event 0 in 1 29 i=1
        add end 0 10
        add mix 0 11
        connect 0 10 0 0 11 0
        connect -2 1 0 0 11 1
        add mix out 2
        connect -2 1 0 -1 2 0
        connect -1 2 0 -1 2 1
        add mix out 3
        connect 0 11 0 -1 3 0
        connect 1 11 0 -1 3 1
        add recorder out 4
        out 0 2 0
        out 1 3 0
    )");
    Renderer& r = h.renderer();
    r.setBlockCallback(nullptr);

    // Every block's events are built before counting starts.
    std::vector<std::vector<RenderEvent>> blocks(64);
    for (int b = 0; b < 64; ++b) {
        auto& ev = blocks[static_cast<size_t>(b)];
        const int key = 40 + b % 12;
        ev.push_back(RenderEvent::endsChain(true).toAllVoices(10).atTime(0));
        ev.push_back(RenderEvent::noteOn(key, key).atTime(b % 200));
        ev.push_back(RenderEvent::gate(true).toVoicesOfKey(key, 10).atTime(b % 200));
        ev.push_back(RenderEvent::gate(false).toVoicesOfKey(40 + (b + 6) % 12, 10).atTime(300));
        ev.push_back(RenderEvent::connect(b % 8, 11, 0, 1).toOutputChain(3).atTime(17));
        ev.push_back(RenderEvent::connect(-1, (b % 2) ? 4 : 2, 0, 1).toOutputChain(2).atTime(99));
        ev.push_back(RenderEvent::rebuildOrder().atTime(b));
        ev.push_back(RenderEvent::voicesPerNote(1 + b % 5).atTime(1));
        ev.push_back(RenderEvent::clearOutputs().toOutputChain(4).atTime(400));
        ev.push_back(RenderEvent::value(0.5f).toOutputChain(2).atTime(511));
        if (b == 20) {
            for (int i = 0; i < 8000; ++i) ev.push_back(RenderEvent::value(0.25f).toOutputChain(4).atTime(i * 3));
        }
    }
    std::vector<float> out0(512), out1(512), in0(512, 0.1f);
    float* outs[] = {out0.data(), out1.data()};
    const float* ins[] = {in0.data()};

    gAllocations = 0;
    gCounting = true;
    ::operator delete(::operator new(16));  // the counter itself works
    gCounting = false;
    ASSERT_EQ(gAllocations.load(), 1);

    gAllocations = 0;
    gCounting = true;
    for (int b = 0; b < 64; ++b) r.process(ins, outs, 512, blocks[static_cast<size_t>(b)], false);
    r.stopAllVoices();
    r.resetAllModules();
    r.process(ins, outs, 512, {}, false);
    gCounting = false;
    EXPECT_EQ(gAllocations.load(), 0);
    EXPECT_GT(h.impl().getPendingEvents().size(), 0u);  // the burst is still draining
#endif
}
