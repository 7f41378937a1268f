#include <gtest/gtest.h>

#include "UGTestKit.h"
#include "engine/ug/Glide.h"

using namespace engine;
using namespace enginetest;

namespace {
UGRig* inertia(UGRig& rig) {
    rig.add(1, 10);
    rig.out(0, 10, 0);
    return &rig;
}
}  // namespace

TEST(UGGlide, InertiaRisesAndFallsInTheTimeOfItsDirection) {
    UGRig rig;
    inertia(rig);
    rig.send(RenderEvent::riseTime(50.0f), 10);
    rig.send(RenderEvent::fallTime(10.0f), 10);
    rig.send(RenderEvent::value(1.0f), 10, 100);
    rig.render(3000, 512);
    const auto& y = rig.output(0);
    EXPECT_EQ(y[99], 0.0f);
    EXPECT_EQ(y[100], 0.0f);  // the sample at the message carries the old value
    EXPECT_FLOAT_EQ(y[101], 1.0f / 2400.0f);
    EXPECT_NEAR(y[1300], 0.5f, 1e-5f);
    EXPECT_LT(y[2499], 1.0f);
    EXPECT_EQ(y[2500], 1.0f);  // 50 ms at 48 kHz
    EXPECT_EQ(rig.flags(10), "C");

    rig.send(RenderEvent::value(0.0f), 10, 3000);
    rig.render(1000, 512);
    EXPECT_EQ(y[3000], 1.0f);
    EXPECT_GT(y[3479], 0.0f);
    EXPECT_EQ(y[3480], 0.0f);  // 10 ms
    EXPECT_EQ(rig.flags(10), "SC");

    // Changing the rise time mid-glide spends the whole new time on what is left.
    rig.send(RenderEvent::value(1.0f), 10, 4000);
    rig.send(RenderEvent::riseTime(10.0f), 10, 5200);
    rig.render(2000, 512);
    EXPECT_NEAR(y[5200], 0.5f, 1e-5f);
    EXPECT_NEAR(y[5440], 0.75f, 1e-5f);
    EXPECT_NEAR(y[5680], 1.0f, 1e-4f);  // float steps: within one sample
    EXPECT_EQ(y[5682], 1.0f);
}

TEST(UGGlide, InertiaJumpsAndDistanceMode) {
    {
        UGRig rig;  // a zero time jumps one sample after the message
        inertia(rig);
        rig.send(RenderEvent::riseTime(0.0f), 10);
        rig.send(RenderEvent::value(0.7f), 10, 50);
        rig.render(128, 128);
        EXPECT_EQ(rig.output(0)[50], 0.0f);
        EXPECT_EQ(rig.output(0)[51], 0.7f);
    }
    {
        UGRig rig;  // mode 1: the glide lasts time * distance^2 ms: 10 * 0.25 = 2.5 ms = 120 samples
        inertia(rig);
        rig.send(RenderEvent::glideMode(1), 10);
        rig.send(RenderEvent::riseTime(10.0f), 10);
        rig.send(RenderEvent::value(0.5f), 10, 100);
        rig.render(512, 512);
        EXPECT_NEAR(rig.output(0)[160], 0.25f, 1e-5f);
        EXPECT_EQ(rig.output(0)[221], 0.5f);
        EXPECT_LT(rig.output(0)[219], 0.5f);
    }
    {
        UGRig rig;  // the first block after construction shows the target at once
        inertia(rig);
        rig.send(RenderEvent::riseTime(1000.0f), 10);
        rig.send(RenderEvent::value(0.3f), 10);
        rig.render(64, 64);
        EXPECT_EQ(rig.output(0)[0], 0.3f);
        EXPECT_EQ(rig.flags(10), "C");
    }
    for (bool jump : {true, false}) {
        SCOPED_TRACE(jump);
        UGRig rig;  // a reset jumps to the target only with jump on reset
        inertia(rig);
        rig.send(RenderEvent::riseTime(1000.0f), 10);
        rig.send(RenderEvent::jump(jump), 10);
        rig.send(RenderEvent::value(1.0f), 10, 64);
        rig.render(1024, 512);
        rig.h.renderer().resetAllModules();
        rig.render(512, 512);
        const float expected = jump ? 1.0f : 960.0f / 48000.0f;
        EXPECT_NEAR(rig.output(0)[1024], expected, 1e-5f);
    }
}

// The smoother starts at its input (at the start and after a reset, as a
// tempo-synced echo time must), then glides to its input's changes.
TEST(UGGlide, SmootherCoefficientAndSilence) {
    UGRig rig;
    rig.add(8, 10);
    rig.feed({Sig::Constant, {0.5f}}, 1, 10, 0);
    rig.out(0, 10, 0);
    rig.render(8, 8);
    const auto& y = rig.output(0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(y[static_cast<std::size_t>(i)], 0.5f) << i;
    rig.as<TestSignal>(1)->values = {1.0f};
    rig.render(8, 8);
    const float y8 = 0.5f + 0.5f * 0.075f + 1e-8f;
    EXPECT_FLOAT_EQ(y[8], y8);
    EXPECT_FLOAT_EQ(y[9], y8 + (1.0f - y8) * 0.075f + 1e-8f);
    EXPECT_EQ(rig.flags(10), "");  // a constant input still gives a full block
    EXPECT_EQ(rig.written(10), 8);
    rig.as<UGSmoother>(10)->reset();
    rig.render(8, 8);
    EXPECT_EQ(y[16], 1.0f);  // after a reset: the input at once

    rig.as<TestSignal>(1)->values = {0.0f};
    rig.send(RenderEvent::smoothing(0.5f), 10, 24);
    rig.render(8, 8);
    EXPECT_FLOAT_EQ(y[24], y[23] + (0.0f - y[23]) * 0.5f + 1e-8f);
    rig.as<TestSignal>(1)->values = {1.0f};

    // Coefficient 1 follows the input: one sample after the input falls silent
    // the output is 1e-8 (below 0.00004), and the next sub-block is silent.
    rig.send(RenderEvent::smoothing(1.0f), 10, 32);
    rig.render(8, 8);
    rig.as<TestSignal>(1)->kind = Sig::Silent;
    rig.render(8, 8);
    EXPECT_FLOAT_EQ(y[47], 1e-8f);
    EXPECT_EQ(rig.flags(10), "");
    rig.render(8, 8);
    EXPECT_EQ(rig.flags(10), "SC");
    EXPECT_FLOAT_EQ(rig.as<UGSmoother>(10)->getState(), 1e-8f);  // untouched while silent
}
