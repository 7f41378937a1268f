// UGLFO: waveform shapes, flags and smoothing.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "UGModuleRig.h"
#include "engine/ug/LFO.h"

using namespace engine;
using enginetest::ModuleRig;

namespace {

void select(ModuleRig& rig, int waveform) { rig.module().handleMessage(RenderEvent::waveform(waveform)); }

}  // namespace

TEST(UGLFO, ShapesExactAtQuarterPhases) {
    const std::vector<float> phases = {0.0f, 0.25f, 0.5f, 0.75f};
    struct Case {
        int waveform;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {3, {-1.0f, 0.0f, 1.0f, 0.0f}},  // triangle
        {1, {0.0f, 1.0f, 0.0f, -1.0f}},  // sine
    };
    for (bool single : {false, true}) {
        for (const auto& c : cases) {
            ModuleRig rig(std::make_unique<UGLFO>());
            select(rig, c.waveform);
            rig.setInput(0, phases, ModuleRig::kChanging);
            rig.run(4, 4, single);
            for (int i = 0; i < 4; ++i) {
                EXPECT_NEAR(rig.output(0)[static_cast<std::size_t>(i)], c.expected[static_cast<std::size_t>(i)], 1e-6f)
                    << "waveform " << c.waveform << " phase " << phases[static_cast<std::size_t>(i)];
            }
        }
    }
}

TEST(UGLFO, SmoothedShapesAndWaveformMessages) {
    ModuleRig rig(std::make_unique<UGLFO>());
    select(rig, 4);  // square from last value 0, p < 0.5
    rig.setInput(0, {0.1f}, ModuleRig::kUnflagged);
    rig.run(3, 3);
    EXPECT_NEAR(rig.output(0)[0], -0.2f, 1e-6f);
    EXPECT_NEAR(rig.output(0)[1], -0.36f, 1e-6f);
    EXPECT_NEAR(rig.output(0)[2], -0.488f, 1e-6f);
    // The sawtooth continues from the square's last value (no jump).
    select(rig, 0);
    rig.clearOutputs();
    rig.setInput(0, {1.0f}, ModuleRig::kUnflagged);  // target 2p - 1 = 1
    rig.run(1, 1, true);
    EXPECT_NEAR(rig.output(0)[0], -0.488f + (1.0f + 0.488f) * 0.25f, 1e-6f);
    // Message 2 (and other unknown values) leave the sine selected.
    select(rig, 1);
    select(rig, 2);
    select(rig, 99);
    rig.clearOutputs();
    rig.setInput(0, {0.25f}, ModuleRig::kUnflagged);
    rig.run(2, 2);
    EXPECT_NEAR(rig.output(0)[1], 1.0f, 1e-6f);
}

TEST(UGLFO, FlagsFollowThePhaseInput) {
    ModuleRig rig(std::make_unique<UGLFO>());
    rig.run(16, 16);  // unconnected: silent, so consumers read 0 and not the triangle's -1
    EXPECT_TRUE(rig.outputSilent(0));
    EXPECT_EQ(rig.output(0)[0], 0.0f);

    // The silent sub-block still ran the triangle (last value -1). A constant
    // phase gives a constant output: consumers see the first sample of each
    // sub-block, while the smoothing runs on through all of its samples.
    select(rig, 4);
    rig.setConstant(0, 0.9f);
    rig.clearOutputs();
    rig.run(8, 4);
    EXPECT_TRUE(rig.outputConstant(0));
    const float a = rig.output(0)[0], b = rig.output(0)[4];
    EXPECT_NEAR(a, -1.0f + 2.0f * 0.2f, 1e-6f);
    float y = a;
    for (int i = 0; i < 4; ++i) y += (1.0f - y) * 0.2f;
    EXPECT_NEAR(b, y, 1e-6f);
    EXPECT_EQ(rig.output(0)[3], a);
}
