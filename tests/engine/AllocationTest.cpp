// Counts global operator new while the engine renders: the audio path must not
// allocate. AddressSanitizer supplies its own allocator, so under it the
// counting replacement is left out and the test is skipped.
#include <gtest/gtest.h>

#include <new>

#include "AllocationCounter.h"
#include "RenderHarness.h"

using namespace engine;
using namespace enginetest;

TEST(Allocation, ProcessNeverAllocates) {
    if (!alloccount::available())
        GTEST_SKIP() << "AddressSanitizer replaces operator new; allocation counting runs in the plain build";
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
        // Keys run from 40 to 51 and repeat every 12 blocks. The gate-off below picks the key
        // started six blocks earlier: block 6 starts key 46 and releases 40 + 12 % 12 = 40, which
        // block 0 started.
        const int key = 40 + b % 12;
        ev.push_back(RenderEvent::endsChain(true).toAllVoices(10).atTime(0));
        ev.push_back(RenderEvent::noteOn(key, key).atTime(b % 200));
        ev.push_back(RenderEvent::gate(true).toVoicesOfKey(key, 10).atTime(b % 200));
        ev.push_back(RenderEvent::gate(false).toVoicesOfKey(40 + (b + 6) % 12, 10).atTime(300));
        // The times are not ascending: 17 and 99 are pushed after 300, so handling an unsorted
        // list is part of what gets counted.
        ev.push_back(RenderEvent::connect(b % 8, 11, 0, 1).toOutputChain(3).atTime(17));
        ev.push_back(RenderEvent::connect(-1, (b % 2) ? 4 : 2, 0, 1).toOutputChain(2).atTime(99));
        ev.push_back(RenderEvent::rebuildOrder().atTime(b));
        ev.push_back(RenderEvent::voicesPerNote(1 + b % 5).atTime(1));
        ev.push_back(RenderEvent::clearOutputs().toOutputChain(4).atTime(400));
        ev.push_back(RenderEvent::value(0.5f).toOutputChain(2).atTime(511));
        if (b == 20) {
            // The burst's times reach 7999 * 3 = 23997. The 45 calls from block 20 on render 45 *
            // 512 = 23040 samples, so some events are still waiting when counting ends.
            for (int i = 0; i < 8000; ++i) ev.push_back(RenderEvent::value(0.25f).toOutputChain(4).atTime(i * 3));
        }
    }
    std::vector<float> out0(512), out1(512), in0(512, 0.1f);
    float* outs[] = {out0.data(), out1.data()};
    const float* ins[] = {in0.data()};

    // ::operator new is called by name because a compiler may leave out an unused new-expression,
    // but not such a call. Without this check, a counter that never counts would let the zero
    // below pass.
    alloccount::reset();
    alloccount::resume();
    ::operator delete(::operator new(16));  // the counter itself works
    alloccount::pause();
    ASSERT_EQ(alloccount::count(), 1);

    alloccount::reset();
    alloccount::resume();
    for (int b = 0; b < 64; ++b) r.process(ins, outs, 512, blocks[static_cast<size_t>(b)], false);
    r.stopAllVoices();
    r.resetAllModules();
    r.process(ins, outs, 512, {}, false);
    alloccount::pause();
    EXPECT_EQ(alloccount::count(), 0);
    EXPECT_GT(h.impl().getPendingEvents().size(), 0u);  // the burst is still draining
}

TEST(Allocation, PendingListKeepsItsRoomAndCountsWhatItDrops) {
    Renderer r;  // processing off: handed events wait in the pending list
    std::vector<RenderEvent> first, second, later;
    // intValue numbers the events 0 to 9999 in the order they are handed over, so the checks below
    // can tell which ones were kept. The times start again at 0 after 299, so both lists arrive
    // unsorted and share their times.
    for (int i = 0; i < 5000; ++i) {
        first.push_back(RenderEvent::rebuildOrder().setIntValue(i).atTime(i % 300));
        second.push_back(RenderEvent::rebuildOrder().setIntValue(5000 + i).atTime(i % 300));
    }
    later.push_back(RenderEvent::rebuildOrder().setIntValue(-1).atTime(5));

    alloccount::reset();
    alloccount::resume();
    r.process(nullptr, nullptr, 512, first, false);
    r.process(nullptr, nullptr, 512, second, false);
    alloccount::pause();
    // Only the allocation check depends on the counter; the capacity and order checks run in every
    // build.
    if (alloccount::available()) {
        EXPECT_EQ(alloccount::count(), 0);
    }

    const auto& pending = r.impl().getPendingEvents();
    ASSERT_EQ(pending.size(), static_cast<size_t>(RendererImpl::kPendingCapacity));
    EXPECT_EQ(r.impl().getPendingOverflowCount(), 10000 - RendererImpl::kPendingCapacity);
    // The first handed are kept, in stable time order.
    for (size_t i = 0; i < pending.size(); ++i) {
        ASSERT_LT(pending[i].intValue, RendererImpl::kPendingCapacity) << i;
        if (i > 0) {
            ASSERT_LE(pending[i - 1].time, pending[i].time) << i;
        }
    }

    // Once rendering has used them up there is room again.
    r.enableProcessing();
    // No pending time is above 299, so this one block of 512 samples reaches all of them.
    r.process(nullptr, nullptr, 512, {}, false);
    EXPECT_TRUE(r.impl().getPendingEvents().empty());
    r.disableProcessing();
    r.process(nullptr, nullptr, 512, later, false);
    EXPECT_EQ(r.impl().getPendingEvents().size(), 1u);
    // The drop count is a running total: using up the list does not reset it, and the event that
    // found room does not raise it.
    EXPECT_EQ(r.impl().getPendingOverflowCount(), 10000 - RendererImpl::kPendingCapacity);
}
