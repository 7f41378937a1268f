/*
 * Checks the numeric helpers one by one against hand-computed values: pitch to frequency, float to
 * integer, cubic interpolation and aligned memory. Much of it concerns the edges, where NaN,
 * infinities, positions outside the array and empty sizes must still give defined results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/EngineMath.h"
#include "engine/InterpolatedBuffer.h"
#include "engine/Memory.h"

using namespace engine;

TEST(EngineMath, PitchToHz) {
    // Pitch is note / 64 - 1: note 69 gives 0.078125, and an octave adds 12 / 64 = 0.1875, hence
    // 0.265625 for 880 Hz.
    EXPECT_NEAR(pitchToHz(0.078125f), 440.0f, 440.0f * 2e-4f);
    EXPECT_NEAR(pitchToHz(0.265625f), 880.0f, 880.0f * 2e-4f);
    EXPECT_NEAR(pitchToHz(-1.0f), 440.0f * std::exp2(-69.0f / 12.0f), 0.01f);  // note 0
    EXPECT_EQ(pitchToHz(std::numeric_limits<float>::quiet_NaN()), pitchToHz(0.0f));
    for (float p : {1e9f, -1e9f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
        const float f = pitchToHz(p);
        EXPECT_TRUE(std::isfinite(f) && f > 0.0f) << p;
    }
}

TEST(EngineMath, SaturatingFloatToInt) {
    struct Case {
        float in;
        int32_t out;
    };
    // Fractions are cut toward zero, and values outside the 32-bit range stick to the nearest
    // limit. A plain cast of those, or of NaN, is undefined in C++.
    const Case cases[] = {{0.0f, 0},       {2.9f, 2},          {-2.9f, -2},
                          {3e9f, INT32_MAX}, {-3e9f, INT32_MIN}, {std::numeric_limits<float>::quiet_NaN(), 0},
                          {std::numeric_limits<float>::infinity(), INT32_MAX}};
    for (const auto& c : cases) EXPECT_EQ(saturatingFloatToInt(c.in), c.out) << c.in;
    EXPECT_EQ(saturatingFloatToInt(-2147483648.0), INT32_MIN);
}

TEST(InterpolatedBuffer, CubicReads) {
    float x[] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f};
    float y[] = {5.0f, -1.0f, 7.0f, 2.0f, 0.5f};
    InterpolatedBuffer b;
    b.set(5, x, y);
    // A read at index i needs i - 1 to i + 2, so with five samples index 2 is the last whose
    // neighbours all exist.
    EXPECT_EQ(b.fastLimit, 3);
    EXPECT_EQ(b.readCubic(2.0f), 2.0f);
    EXPECT_FLOAT_EQ(b.readCubic(1.5f), 1.5f);  // a straight line is reproduced
    // Past the end the plain read uses zeros, the wrapped read x[0] and x[1].
    const auto cr = [](float d, float c, float bb, float a, float t) {
        const float e = (bb - d) * 0.5f, f = (c - bb) * 1.5f + (a - d) * 0.5f;
        return c + t * (e + t * (t * f + (e + (d - c) - f)));
    };
    // At 4.5 the plain read gives 2.0625; wrapping swaps the last neighbour from 0 to x[1] = 1 and
    // gives 2.0.
    EXPECT_FLOAT_EQ(b.readCubic(4.5f), cr(3.0f, 4.0f, 0.0f, 0.0f, 0.5f));
    EXPECT_FLOAT_EQ(b.readCubicWrapped(4.5f), cr(3.0f, 4.0f, 0.0f, 1.0f, 0.5f));
    // Before the start the wrapped read uses the last sample.
    EXPECT_FLOAT_EQ(b.readCubic(0.5f), cr(0.0f, 0.0f, 1.0f, 2.0f, 0.5f));
    EXPECT_FLOAT_EQ(b.readCubicWrapped(0.5f), cr(4.0f, 0.0f, 1.0f, 2.0f, 0.5f));
    float l, r;
    b.readCubicWrappedStereo(3.7f, &l, &r);
    EXPECT_EQ(l, b.readCubicWrapped(3.7f));
    InterpolatedBuffer second;
    // Holds y as its first channel, so mono reads of it are the reference for the right side of
    // the stereo reads.
    second.set(5, y, nullptr);
    EXPECT_EQ(r, second.readCubicWrapped(3.7f));
    b.readCubicStereo(1.25f, &l, &r);
    EXPECT_EQ(r, second.readCubic(1.25f));
    // Positions nobody should pass stay inside the array.
    for (float p : {-5.0f, std::numeric_limits<float>::quiet_NaN(), 1e12f}) {
        EXPECT_TRUE(std::isfinite(b.readCubic(p)));
        EXPECT_TRUE(std::isfinite(b.readCubicWrapped(p)));
    }
    // A one-sample array wraps onto itself (and is never read past its end).
    float one[] = {3.0f};
    InterpolatedBuffer single;
    single.set(1, one, nullptr);
    EXPECT_FLOAT_EQ(single.readCubicWrapped(0.5f), 3.0f);
    EXPECT_FLOAT_EQ(single.readCubicWrapped(2.25f), 3.0f);
    b.clear();
    EXPECT_EQ(b.readCubic(1.0f), 0.0f);
}

TEST(Memory, AlignedAllocationCopyAndFill) {
    auto* p = static_cast<float*>(allocateAligned(301 * 4));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    // A guard just behind the 300 floats to be filled: it must survive, which shows the fill stops
    // at its count. fillValue counts floats, while allocateAligned and copyBytes count bytes.
    p[300] = -1.0f;
    fillValue(p, 2.5f, 300);
    EXPECT_EQ(p[299], 2.5f);
    EXPECT_EQ(p[300], -1.0f);
    float q[301];
    copyBytes(q, p, 301 * 4);
    EXPECT_EQ(q[300], -1.0f);
    freeAligned(p);
    freeAligned(nullptr);
    // Size zero yields null, which freeAligned accepts, so empty buffers need no special case.
    EXPECT_EQ(allocateAligned(0), nullptr);
}
