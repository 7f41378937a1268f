#include <gtest/gtest.h>

#include "RenderHarness.h"

using namespace engine;
using namespace enginetest;

namespace {
template <class T>
T* probe(RenderHarness& h, int chain, int slot) {
    return dynamic_cast<T*>(h.renderer().getModule(chain, slot));
}
}  // namespace

TEST(Graph, OnlyModulesReachableFromOutputsOrAlwaysActiveRun) {
    RenderHarness h;
    h.run(R"(
        add recorder in 0       # read only through slot 0: never counts as a source
        add recorder in 1       # read by the mapped module
        add recorder in 2       # read by nobody
        add mix out 5
        connect -2 0 0 -1 5 0
        connect -2 1 0 -1 5 1
        out 0 5 0
        render 600
    )");
    EXPECT_EQ(probe<ProbeRecorder>(h, -2, 0)->prepareCalls, 0);
    EXPECT_EQ(probe<ProbeRecorder>(h, -2, 1)->processCalls, 3);
    EXPECT_EQ(probe<ProbeRecorder>(h, -2, 2)->prepareCalls, 0);

    // Re-routing the mix away from slot 1 deactivates it at the next sub-block.
    h.post(RenderEvent::connect(-2, 2, 0, 1).toOutputChain(5), 700);
    h.render(600);
    auto* old = probe<ProbeRecorder>(h, -2, 1);
    EXPECT_EQ(old->processCalls, 4);  // 600..700 only
    EXPECT_EQ(old->deactivations, 1);
    EXPECT_GT(probe<ProbeRecorder>(h, -2, 2)->processCalls, 0);
}

TEST(Graph, OrderPlacesEachModuleAfterItsSources) {
    RenderHarness h;
    h.run(R"(
        add recorder out 1      # A
        add recorder out 2      # B reads A
        add recorder out 3      # C
        add recorder out 4      # D reads C
        connect -1 1 0 -1 2 0
        connect -1 3 0 -1 4 0
        out 0 2 0
        out 1 4 0
        render 1
    )");
    Chain* c = h.impl().getOutputChain();
    ASSERT_EQ(c->getOrderCount(), 4);
    const int expected[] = {3, 4, 1, 2};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(c->getOrderEntry(k).module->slot, expected[k]) << k;
    EXPECT_FALSE(c->hasCycle());
}

// y[n] = x[n] + 0.5 y[n-1], through a module reading itself and through a
// two-module loop, across sub-block edges and event cuts.
TEST(Graph, FeedbackCyclesRunSampleBySample) {
    const char* selfLoop = R"(
        add mix out 2
        connect -2 1 0 -1 2 0
        connect -1 2 0 -1 2 1
        event 0 out 2 12 f=0.5
        out 0 2 0
    )";
    const char* twoModules = R"(
        add mix out 2
        add mix out 3
        connect -2 1 0 -1 2 0
        connect -1 3 0 -1 2 1
        connect -1 2 0 -1 3 0
        event 0 out 2 12 f=0.5
        out 0 3 0
    )";
    // The loop in two linked voice chains: the second copies the first one's
    // order and cycle flags; the output reads the copy.
    const char* linkedVoices = R"(
        voices 2
        linkall 0 2
        unshared 2 0
        add mix 0 2
        connect -2 1 0 0 2 0
        connect 0 2 0 0 2 1
        event 0 voices 2 12 f=0.5
        event 0 voices 0 2 i=1
        add mix out 3
        connect 1 2 0 -1 3 0
        connect 0 2 0 -1 3 1
        event 0 out 3 12 f=0
        out 0 3 0
    )";
    for (const char* patch : {selfLoop, twoModules, linkedVoices}) {
        RenderHarness h;
        h.run(R"(
            add source in 1
            event 0 in 1 29 i=1
            event 0 in 1 12 f=0.01
            event 333 out 1 3           # an order rebuild mid-way
        )");
        h.run(patch);
        h.render(1000, 300);
        EXPECT_TRUE(h.impl().getOutputChain()->hasCycle() || h.impl().getChain(1)->hasCycle());
        float y = 0.0f;
        for (int n = 0; n < 1000; ++n) {
            const float x = static_cast<float>(n) * 0.01f;
            y = x + 0.5f * y;
            ASSERT_EQ(h.output(0)[static_cast<size_t>(n)], y) << n;
        }
    }
}

TEST(Graph, SourceFlagsAreSeenEverySubBlockWithoutRebind) {
    RenderHarness h;
    h.run(R"(
        add source out 1
        add recorder out 2
        connect -1 1 0 -1 2 0
        out 0 2 0
        event 0 out 1 12 f=0.75
        event 0 out 1 29 i=2        # silent
        event 300 out 1 29 i=0      # constant 0.75
        event 600 out 1 29 i=3      # plain block
        render 900
    )");
    const auto& y = h.output(0);
    EXPECT_EQ(y[299], 0.0f);
    EXPECT_EQ(y[300], 0.75f);
    EXPECT_EQ(y[599], 0.75f);
    EXPECT_EQ(y[899], 0.75f);
    EXPECT_FALSE(probe<ProbeRecorder>(h, -1, 2)->lastInputConstant);
}

// The input and output chains are never switched off by events: otherwise the
// host would hear their last buffers repeated.
TEST(Graph, InputAndOutputChainsStayOn) {
    RenderHarness h;
    h.impl().setAssertOnBadEvents(false);
    h.run(R"(
        add source in 1
        event 0 in 1 29 i=1
        add recorder out 2
        connect -2 1 0 -1 2 0
        out 0 2 0
        event 300 out 0 2 i=0
        event 600 in 0 2 i=0
        render 1000
    )");
    const auto& y = h.output(0);
    for (int n = 0; n < 1000; ++n) ASSERT_EQ(y[static_cast<size_t>(n)], static_cast<float>(n)) << n;
    EXPECT_EQ(h.impl().getDroppedEventCount(), 2);
    EXPECT_TRUE(h.impl().getInputChain()->isActive());
    EXPECT_TRUE(h.impl().getOutputChain()->isActive());
}

// Settled modules of the input and output chains rest: a stateless module
// with constant inputs runs until its output settles and then is left out
// (its output stays as it was) until a source changes, a message arrives or
// an input is rewired. Voice chains are not part of this.
TEST(Graph, SettledModulesRestUntilWoken) {
    RenderHarness h;
    h.run(R"(
        add 10 in 1             # a constant
        add 10 in 4             # another constant
        add mix out 2           # reads the first
        add recorder out 3      # reads the mix, runs every sub-block
        connect -2 1 0 -1 2 0
        connect -1 2 0 -1 3 0
        out 0 3 0
        event 0 in 1 12 f=0.5
        event 0 in 4 12 f=0.75
        block 256
        render 2048
    )");
    auto* mix = probe<ProbeMix>(h, -1, 2);
    mix->stateless = true;  // in0 + gain * in1: nothing kept between sub-blocks
    h.render(2048, 256);
    const int settledCalls = mix->processCalls;
    h.render(4096, 256);
    EXPECT_EQ(mix->processCalls, settledCalls);  // resting
    EXPECT_EQ(probe<ProbeRecorder>(h, -1, 3)->processCalls, 32);

    auto expectFrom = [&](int64_t from, float v) {
        const auto& y = h.output(0);
        for (int64_t i = from; i < h.rendered(); ++i) ASSERT_EQ(y[static_cast<std::size_t>(i)], v) << i;
    };
    expectFrom(0, 0.5f);

    struct Wake {
        RenderEvent event;
        float after;
    };
    const Wake wakes[] = {
        {RenderEvent::value(0.25f).toInputChain(1), 0.25f},     // the source changes
        {RenderEvent::value(2.0f).toOutputChain(2), 0.25f},     // a message (input 1 is open: same sum)
        {RenderEvent::connect(-2, 4, 0, 0).toOutputChain(2), 0.75f},  // rewired
    };
    for (const Wake& w : wakes) {
        const int64_t at = h.rendered() + 100;
        const int before = mix->processCalls;
        h.post(w.event, at);
        h.render(2048, 256);
        EXPECT_GT(mix->processCalls, before);
        EXPECT_LE(mix->processCalls, before + 3);  // back to rest soon after
        expectFrom(at, w.after);
    }
}
