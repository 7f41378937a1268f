#include <gtest/gtest.h>

#include <cmath>

#include "UGTestKit.h"

using namespace engine;
using namespace enginetest;

TEST(UGHostState, StaticIsSilentUpToOneMillionth) {
    const struct {
        float value;
        const char* flags;
    } cases[] = {{0.0f, "SC"}, {1e-6f, "SC"}, {-1e-6f, "SC"}, {2e-6f, "C"}, {-3.5f, "C"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        UGRig rig;
        rig.add(10, 10);
        rig.out(0, 10, 0);
        rig.send(RenderEvent::value(c.value), 10);
        rig.render(16, 16);
        EXPECT_EQ(rig.flags(10), c.flags);
        EXPECT_EQ(rig.written(10), 1);
        if (std::string(c.flags) == "C") {
            EXPECT_EQ(rig.output(0)[15], c.value);
        }
    }
}

namespace {
void addState(UGRig& rig) {
    rig.add(29, 10);
    for (int p = 0; p < 5; ++p) rig.out(p, 10, p);
}
}  // namespace

TEST(UGHostState, StateFollowsTheTransport) {
    UGRig rig;
    addState(rig);
    rig.h.renderer().setTransportState(true, false);
    rig.render(64, 64);
    EXPECT_EQ(rig.output(0)[63], 120.0f);
    EXPECT_EQ(rig.output(1)[63], 125.0f);  // a sixteenth at 120 BPM
    EXPECT_EQ(rig.output(2)[63], 1.0f);
    EXPECT_EQ(rig.output(3)[63], 0.0f);
    EXPECT_EQ(rig.output(4)[63], 48000.0f);
    for (int p = 0; p < 5; ++p) EXPECT_EQ(rig.flags(10, p), "C") << p;

    rig.h.renderer().setTempo(90.0f);
    rig.h.renderer().setTransportState(false, true);
    rig.render(64, 64);
    EXPECT_FLOAT_EQ(rig.output(1)[64], 166.66667f);
    EXPECT_EQ(rig.output(2)[64], 0.0f);
    EXPECT_EQ(rig.output(3)[64], 1.0f);

    // A tempo that is not a number keeps the last good values.
    rig.h.impl().getTransport()->tempo = std::nanf("");
    rig.render(64, 64);
    EXPECT_EQ(rig.output(0)[128], 90.0f);
    EXPECT_FLOAT_EQ(rig.output(1)[128], 166.66667f);
}

TEST(UGHostState, TempoGlidesAtTheSmoothingRate) {
    UGRig rig;
    addState(rig);
    rig.send(RenderEvent::smoothing(0.01f), 10);
    rig.render(64, 64);
    EXPECT_EQ(rig.output(0)[63], 120.0f);  // the first prepare places the ramps: no glide at start
    EXPECT_EQ(rig.flags(10, 0), "C");

    rig.h.renderer().setTempo(121.0f);
    rig.render(256, 64);
    const auto& t = rig.output(0);
    const auto& l = rig.output(1);
    EXPECT_EQ(t[64], 120.0f);
    EXPECT_NEAR(t[65], 120.01f, 1e-4f);
    EXPECT_NEAR(t[114], 120.5f, 1e-3f);
    EXPECT_NEAR(t[164], 121.0f, 1e-3f);  // 100 steps after the change
    EXPECT_EQ(t[170], 121.0f);
    EXPECT_EQ(rig.flags(10, 0), "C");  // settled: constant again
    EXPECT_NEAR(l[114], 124.5f, 1e-3f);  // the sixteenth falls at 0.01 per sample
    EXPECT_FLOAT_EQ(l[319], 1000.0f / (121.0f / 15.0f));

    // A NaN tempo while gliding never reaches the ramps.
    rig.h.impl().getTransport()->tempo = std::nanf("");
    rig.render(128, 64);
    for (int i = 320; i < 448; ++i) ASSERT_EQ(t[i], 121.0f) << i;
    EXPECT_FLOAT_EQ(l[447], 1000.0f / (121.0f / 15.0f));

    // A change of at most 0.00004 gives a constant output at the new value.
    rig.h.renderer().setTempo(121.00003f);
    rig.render(64, 64);
    EXPECT_EQ(rig.flags(10, 0), "C");
    EXPECT_EQ(t[448], 121.00003f);
}
