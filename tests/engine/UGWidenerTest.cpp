#include <gtest/gtest.h>

#include <vector>

#include "UGTestKit.h"

using namespace engine;
using namespace enginetest;

// Left {1, 0.5}, right {0.25, -1}; the width comes from the offset message,
// from a varying width input or from a constant one.
TEST(UGWidener, MatrixByWidth) {
    enum Source { Offset, Varying, Constant };
    const float L[] = {1.0f, 0.5f};
    const float R[] = {0.25f, -1.0f};
    const struct {
        float w;
        float l0, r0, l1, r1;  // output 0 = l0 L + r0 R, output 1 = l1 L + r1 R
    } widths[] = {
        {0.0f, 0.5f, 0.5f, 0.5f, 0.5f},                      // mono
        {1.0f, 1.0f, 0.0f, 0.0f, 1.0f},                      // unchanged
        {2.0f, 1.0f, -1.0f / 3.0f, -1.0f / 3.0f, 1.0f},      // L - R/3, R - L/3
        {-1.0f, 0.0f, 1.0f, 1.0f, 0.0f},                     // swapped
        {0.5f, 0.75f, 0.25f, 0.25f, 0.75f},
        {3.0f, 1.0f, -0.5f, -0.5f, 1.0f},
    };
    for (const auto& c : widths) {
        for (Source s : {Offset, Varying, Constant}) {
            SCOPED_TRACE(testing::Message() << "w " << c.w << " source " << s);
            UGRig rig;
            rig.add(28, 10);
            rig.feed({Sig::Changing, {L[0], L[1]}}, 1, 10, 0);
            rig.feed({Sig::Block, {R[0], R[1]}}, 2, 10, 1);
            if (s == Offset) rig.send(RenderEvent::value(c.w), 10);
            if (s == Varying) rig.feed({Sig::Block, {c.w}}, 3, 10, 2);
            if (s == Constant) rig.feed({Sig::Constant, {c.w}}, 3, 10, 2);
            rig.out(0, 10, 0);
            rig.out(1, 10, 1);
            rig.render(4, 4);
            for (int i = 0; i < 4; ++i) {
                EXPECT_NEAR(rig.output(0)[i], c.l0 * L[i % 2] + c.r0 * R[i % 2], 1e-6f) << i;
                EXPECT_NEAR(rig.output(1)[i], c.l1 * L[i % 2] + c.r1 * R[i % 2], 1e-6f) << i;
            }
            EXPECT_EQ(rig.flags(10, 0), "H");  // the changing left input
            EXPECT_EQ(rig.flags(10, 1), "");   // output 1 is never flagged changing
        }
    }
}

TEST(UGWidener, SilentInputs) {
    UGRig rig;
    rig.add(28, 10);
    rig.feed({Sig::Silent, {}}, 1, 10, 0);
    rig.feed({Sig::Silent, {}}, 2, 10, 1);
    rig.out(0, 10, 0);
    rig.out(1, 10, 1);
    rig.render(16, 16);
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(rig.flags(10, p), "SC");
        EXPECT_EQ(rig.written(10, p), 1);
    }
    // One side sounding: processed with zeros for the other (width 0: half of it each).
    rig.as<TestSignal>(2)->kind = Sig::Block;
    rig.as<TestSignal>(2)->values = {0.5f};
    rig.render(16, 16);
    EXPECT_EQ(rig.flags(10, 0), "");
    EXPECT_EQ(rig.written(10, 1), 16);
    EXPECT_EQ(rig.output(0)[20], 0.25f);
    EXPECT_EQ(rig.output(1)[20], 0.25f);
}
