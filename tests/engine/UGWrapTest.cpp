/*
 * Tests module type 23, which folds its input into the interval between zero and a range value.
 * Each test wires one source signal into it, renders, then checks the samples and the flags: H for
 * changing, C for constant, SC for silent.
 */
#include <gtest/gtest.h>

#include <vector>

#include "UGTestKit.h"

using namespace engine;
using namespace enginetest;

// A negative exact multiple lands on the range itself, not on zero: -1.0 with range 1 gives 1.0.
TEST(UGWrap, FoldsIntoTheRange) {
    const struct {
        float range;
        std::vector<float> x, expected;
    } cases[] = {
        {1.0f, {2.25f, -0.25f, -1.0f, 0.0f, 0.5f}, {0.25f, 0.75f, 1.0f, 0.0f, 0.5f}},
        {0.5f, {1.2f, -0.1f}, {0.2f, 0.4f}},
        {-1.0f, {0.25f, -0.25f}, {-0.75f, -0.25f}},
        {0.0f, {3.7f, -2.0f}, {3.7f, -2.0f}},  // range 0 passes the input through
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        UGRig rig;
        rig.add(23, 10);
        rig.feed({Sig::Changing, c.x}, 1, 10, 0);
        // Range 1 is never sent, so the first case checks the default.
        if (c.range != 1.0f) rig.send(RenderEvent::value(c.range), 10);
        rig.out(0, 10, 0);
        rig.render(static_cast<int>(c.x.size()), 64);
        EXPECT_EQ(rig.flags(10), "H");
        for (std::size_t i = 0; i < c.x.size(); ++i) EXPECT_NEAR(rig.output(0)[i], c.expected[i], 1e-6f) << i;
    }
}

TEST(UGWrap, SilentAndConstantInputs) {
    UGRig rig;
    rig.add(23, 10);
    rig.feed({Sig::Silent, {}}, 1, 10, 0);
    rig.out(0, 10, 0);
    rig.render(16, 16);
    EXPECT_EQ(rig.flags(10), "SC");
    EXPECT_EQ(rig.written(10), 1);
    rig.as<TestSignal>(1)->kind = Sig::Constant;
    rig.as<TestSignal>(1)->values = {-0.25f};
    rig.render(16, 16);
    EXPECT_EQ(rig.flags(10), "C");
    EXPECT_EQ(rig.written(10), 1);
    // Index 31 is the last sample of the second 16-sample render.
    EXPECT_EQ(rig.output(0)[31], 0.75f);
}
