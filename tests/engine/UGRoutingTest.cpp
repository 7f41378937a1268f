/*
 * Checks modules that combine, pan or generate signals by rendering them inside a small
 * output-chain patch. Crossfade, select and hold run as table rows, each in a fresh rig with
 * sources on the inputs and one short render compared by flags and first samples. The pan and
 * noise tests build their patches by hand, because they need long renders, a change of input
 * between renders, or direct access to a module's state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "UGTestKit.h"
#include "engine/ug/Routing.h"

using namespace engine;
using namespace enginetest;

namespace {

// As a crossfade position this is expected to give A alone, like any position of 0 or below.
const float kNaN = std::nanf("");



}  // namespace

// A crossfade yields A + position * (B - A), with the position limited to 0..1: A = 1, B = 5 at
// 0.25 gives 2. Select takes B from 0.5 upwards, so 0.49 still picks A, and the message value
// stands in for an unconnected B. Hold outputs 0 until the trigger first rises above its
// threshold, then keeps the signal value of that sample until the next rise.
TEST(UGRouting, CrossfadeSelectAndSampleAndHold) {
    // The message value is added to the position input. Rows without it rely on a default of 0.5,
    // which is why an input of 0.8 lands above 1 and one of -0.5 lands exactly on 0.
    const RenderEvent offset0 = RenderEvent::value(0.0f);
    runUGCases({
        {"crossfade equal mix", 15, {}, {block({1, 2}), block({3, 6})}, "", {2, 4}},
        {"crossfade constant position", 15, {offset0}, {block({1, 2}), constant(5), constant(0.25f)}, "",
         {2.0f, 2.75f}},
        {"crossfade position above 1 is B", 15, {}, {block({1, 2}), block({3, 6}), constant(0.8f)}, "", {3, 6}},
        {"crossfade position at 0 is A", 15, {}, {changing({1, 2}), block({3, 6}), constant(-0.5f)}, "H", {1, 2}},
        {"crossfade A silent", 15, {}, {silent(), block({3, 6})}, "", {1.5f, 3}},
        {"crossfade B silent", 15, {offset0}, {block({2}), silent(), constant(0.25f)}, "", {1.5f}},
        {"crossfade both silent", 15, {}, {silent(), none(), changing({0.2f})}, "SCH", {0}},
        {"crossfade varying position", 15, {offset0}, {block({1}), block({3}), changing({-1, 0, 0.5f, kNaN, 7})},
         "H", {1, 1, 2, 1, 3}},
        {"select constant B", 32, {RenderEvent::value(0.3f)}, {block({1}), none(), constant(0.7f)}, "", {0.3f, 0.3f}},
        {"select constant B, A constant", 32, {RenderEvent::value(0.3f)}, {constant(1), none(), constant(0.7f)}, "C",
         {0.3f}},
        {"select constant B, A silent", 32, {RenderEvent::value(0.3f)}, {silent(), none(), constant(0.7f)}, "C",
         {0.3f}},
        {"select silent A", 32, {RenderEvent::value(0.3f)}, {silent(), none(), constant(0.2f)}, "C", {0}},
        {"select constant A over a block", 32, {}, {constant(0.9f), changing({1, 2}), constant(0.2f)}, "",
         {0.9f, 0.9f, 0.9f}},
        {"select per sample", 32, {}, {block({1, 2, 3, 4}), block({10, 20, 30, 40}), changing({0, 1, 0.49f, 0.5f})},
         "", {1, 20, 3, 40}},
        {"select changing A", 32, {}, {changing({1, 2}), none(), constant(0.1f)}, "H", {1, 2}},
        {"select nothing", 32, {}, {silent(), none(), changing({0.7f})}, "SC", {0}},
        {"hold on rising trigger", 25, {}, {block({10, 20, 30, 40, 50}), block({-1, 1, 1, -1, 1})}, "",
         {0, 20, 20, 20, 50}},
        {"hold above a threshold", 25, {RenderEvent::value(0.5f)}, {block({10, 20, 30, 40}), changing({0, 0.6f, 0.4f, 0.7f})},
         "H", {0, 20, 20, 40}},
        {"hold, constant trigger", 25, {}, {block({10, 20}), constant(1)}, "SC", {0}},
        {"hold, silent signal", 25, {}, {silent(), changing({-1, 1})}, "SC", {0}},
    });
}

// The pan position glides from 0 towards its target of 0.5, and the gains are 1 - y * y and 1 - (1
// - y) * (1 - y). At y = 0.5 both are 0.75.
TEST(UGRouting, PanSettlesOnTheGainsOfItsTarget) {
    UGRig rig;
    rig.add(22, 10);
    rig.feed(constant(1.0f), 1, 10, 0);
    rig.out(0, 10, 0);
    rig.out(1, 10, 1);
    rig.render(4096, 256);
    // The position after one smoothing step: 0.005 of the way to 0.5, plus a tiny constant.
    const float y = 0.5f * 0.005f + 1e-8f;
    EXPECT_FLOAT_EQ(rig.output(0)[0], 1.0f - y * y);
    EXPECT_FLOAT_EQ(rig.output(1)[0], 1.0f - (1.0f - y) * (1.0f - y));
    // After 1000 steps the glide is still slightly short of 0.5, so the first gain has not yet
    // fallen to 0.75.
    EXPECT_GT(rig.output(0)[1000], 0.75f);
    EXPECT_EQ(rig.output(0)[4095], 0.75f);  // settled: the gains of 0.5 itself
    EXPECT_EQ(rig.output(1)[4095], 0.75f);
    EXPECT_EQ(rig.flags(10, 0), "");
    EXPECT_EQ(rig.flags(10, 1), "");

    // A pan input moving to the end: the whole signal goes to the second output.
    rig.feed(changing({0.5f}), 2, 10, 1);
    // The input of 0.5 adds to the resting 0.5, so the target is 1. Recorded output continues from
    // the first render, which makes 8191 the last sample of this one.
    rig.render(4096, 256);
    EXPECT_EQ(rig.flags(10, 0), "H");
    EXPECT_EQ(rig.flags(10, 1), "H");
    EXPECT_NEAR(rig.output(0)[8191], 0.0f, 1e-4f);
    EXPECT_NEAR(rig.output(1)[8191], 1.0f, 1e-4f);

    // Silence on the signal input wins over the still changing pan input: both outputs become
    // silent and constant, with a single sample written.
    rig.as<TestSignal>(1)->kind = Sig::Silent;
    rig.render(64, 64);
    EXPECT_EQ(rig.flags(10, 0), "SC");
    EXPECT_EQ(rig.flags(10, 1), "SC");
    EXPECT_EQ(rig.written(10, 1), 1);
}

// Each new noise module takes the next seed, so the modules must be added in this order with no
// other seed drawn in between.
TEST(UGRouting, NoiseFollowsItsGeneratorFromItsSeed) {
    UGRig rig;
    rig.add(9, 10);
    rig.add(9, 11);
    const uint32_t first = rig.as<UGNoise>(10)->getState();
    EXPECT_EQ(rig.as<UGNoise>(11)->getState(), first + 1);
    EXPECT_EQ(UGNoise::nextSeed(), first + 2);

    // A step is state * 69069 + 1 modulo 2^32. From 0 it gives 1, then 69070, then 4770595831 -
    // 4294967296 = 475628535.
    rig.as<UGNoise>(10)->setState(0);
    // The expected samples 0, 1, 69070 show that a result of 2^32 - 1 is replaced by 0, from which
    // the sequence restarts.
    rig.as<UGNoise>(11)->setState(3023745526u);  // its next step would give 2^32 - 1
    // The mode changes only the flag expected below, not the way the samples follow the generator.
    rig.send(RenderEvent::noiseMode(false), 11);
    rig.out(0, 10, 0);
    rig.out(1, 11, 0);
    rig.render(40, 40);
    // About 1 / 2^31, which scales a state to a sample: 475628535 becomes about 0.2215.
    const float unit = 4.656613e-10f;
    EXPECT_EQ(rig.output(0)[0], 1.0f * unit);
    EXPECT_EQ(rig.output(0)[1], 69070.0f * unit);
    EXPECT_EQ(rig.output(0)[2], 475628535.0f * unit);
    EXPECT_EQ(rig.output(1)[0], 0.0f);
    EXPECT_EQ(rig.output(1)[1], 1.0f * unit);
    EXPECT_EQ(rig.output(1)[2], 69070.0f * unit);
    EXPECT_EQ(rig.flags(10), "H");
    EXPECT_EQ(rig.flags(11), "");
    for (float v : rig.output(0)) EXPECT_TRUE(v >= -1.0f && v < 1.0f);
}
