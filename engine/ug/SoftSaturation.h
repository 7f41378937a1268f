// Soft saturation for the modules that bound a level: exact below a knee,
// above it a smooth approach to knee + range (slope 1 at the knee), and the
// largest magnitude of a run, which tells whether a sub-block needs it.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace engine {

// u itself while |u| <= knee; above it sign(u) (knee + o range / (range + o)),
// o = |u| - knee, which approaches knee + range. Without selects, so that
// loops over it stay vectorised: o is max(|u| - knee, 0) exactly, and o = 0
// leaves u exactly as it is.
inline float saturateSoftly(float u, float knee, float range) {
    const float a = std::fabs(u);
    const float d = a - knee;
    const float over = 0.5f * (d + std::fabs(d));
    return std::copysign(a - over + over * range / (range + over), u);
}

// The largest magnitude in y (a NaN counts as larger than any number), from
// the bit patterns: a loop the compiler can vectorise.
inline float largestMagnitude(const float* y, int n) {
    int32_t m = 0;
    for (int i = 0; i < n; ++i) {
        int32_t b;
        std::memcpy(&b, y + i, sizeof b);
        b &= 0x7fffffff;
        m = m > b ? m : b;
    }
    float f;
    std::memcpy(&f, &m, sizeof f);
    return f;
}

}  // namespace engine
