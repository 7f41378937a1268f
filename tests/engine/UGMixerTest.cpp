#include <gtest/gtest.h>

#include <set>

#include "UGTestKit.h"
#include "engine/ug/Mixer.h"

using namespace engine;
using namespace enginetest;

// Live inputs carry (port + 1) * {1, 2}; of the others the even ports read a
// silent source and the odd ones are unconnected.
TEST(UGMixer, SumsOnlyTheLiveInputs) {
    const std::vector<std::set<int>> liveSets = {
        {}, {5}, {0, 3, 9, 17, 20, 28, 31}, [] {
            std::set<int> all;
            for (int p = 0; p < 32; ++p) all.insert(p);
            return all;
        }()};
    for (const auto& live : liveSets) {
        SCOPED_TRACE(live.size());
        UGRig rig;
        rig.add(21, 100);
        for (int p = 0; p < 32; ++p) {
            const float v = static_cast<float>(p + 1);
            if (live.count(p)) rig.feed({Sig::Block, {v, 2 * v}}, 1 + p, 100, p);
            else if (p % 2 == 0) rig.feed({Sig::Silent, {}}, 1 + p, 100, p);
        }
        rig.out(0, 100, 0);
        rig.render(8, 8);
        auto* m = rig.as<UGMixer>(100);
        ASSERT_EQ(m->getActiveCount(), static_cast<int>(live.size()));
        int k = 0;
        float sum = 0.0f;
        for (int p : live) {
            EXPECT_EQ(m->getActivePort(k++), p);
            sum += static_cast<float>(p + 1);
        }
        EXPECT_EQ(rig.flags(100), live.empty() ? "SCH" : "H");
        EXPECT_EQ(rig.written(100), live.empty() ? 1 : 8);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(rig.output(0)[i], sum * (i % 2 ? 2.0f : 1.0f)) << i;
    }
}

TEST(UGMixer, ConstantInputsAddTheirValueToEverySample) {
    UGRig rig;
    rig.add(21, 100);
    rig.feed({Sig::Constant, {0.5f}}, 1, 100, 2);
    rig.feed({Sig::Block, {1, 2, 3}}, 2, 100, 7);
    rig.out(0, 100, 0);
    rig.render(6, 6);
    const float expected[] = {1.5f, 2.5f, 3.5f, 1.5f, 2.5f, 3.5f};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(rig.output(0)[i], expected[i]);

    // A constant input alone still gives a full block.
    rig.as<TestSignal>(2)->kind = Sig::Silent;
    rig.render(6, 6);
    EXPECT_EQ(rig.written(100), 6);
    for (int i = 6; i < 12; ++i) EXPECT_EQ(rig.output(0)[i], 0.5f);
}

// mixer[n] = 1 + mixer[n - 1] through a probe on a feedback cycle: each
// single-sample call must read the next sample of every input, and the fed-back
// input must follow its source's buffer after the engine re-points it.
TEST(UGMixer, RunsSampleBySampleOnAFeedbackCycle) {
    UGRig rig;
    rig.add(21, 100);
    rig.feed({Sig::Block, {1.0f}}, 1, 100, 0);
    rig.add(kProbeMix, 101);
    rig.wire(100, 0, 101, 0);
    rig.wire(101, 0, 100, 5);
    rig.out(0, 100, 0);
    rig.render(600, 256);
    ASSERT_TRUE(rig.module(100)->inCycle);
    for (int i = 0; i < 600; ++i) ASSERT_EQ(rig.output(0)[i], static_cast<float>(i + 1)) << i;
}

// Every sample sums its live inputs in port order, whatever the sub-block
// length (groups of eight and the samples after them): values of very
// different size make any other order show.
TEST(UGMixer, SumsEachSampleInPortOrder) {
    UGRig rig;
    rig.add(21, 100);
    const std::vector<float> a{1.0e8f, -3.0f, 0.1f}, b{0.7f, 1.0e-3f}, c{-1.0e8f, 2.5f, 3.3f, -0.01f};
    rig.feed({Sig::Block, a}, 1, 100, 1);
    rig.feed({Sig::Constant, {0.3f}}, 2, 100, 4);
    rig.feed({Sig::Block, b}, 3, 100, 9);
    rig.feed({Sig::Block, c}, 4, 100, 30);
    rig.out(0, 100, 0);
    rig.render(63, 21);
    for (int i = 0; i < 63; ++i) {
        const auto k = static_cast<std::size_t>(i);
        float sum = a[k % a.size()];
        sum += 0.3f;
        sum += b[k % b.size()];
        sum += c[k % c.size()];
        ASSERT_EQ(rig.output(0)[i], sum) << i;
    }
}
