// InterpolatedBuffer: a non-owning view of one or two sample arrays (delay
// lines, wavetables) read at fractional positions with 4-point Catmull-Rom
// interpolation. It allocates and owns nothing.
#pragma once

#include <cstdint>

namespace engine {

struct InterpolatedBuffer {
    int32_t length = 0;     // samples in the array
    int32_t fastLimit = 0;  // length - 2: below it the three samples at and after the index are inside
    float* data = nullptr;  // first (or only) channel
    float* data2 = nullptr; // second channel (two-channel reads only); null for single-channel use

    void clear();
    void set(int length, float* data, float* data2);

    // Samples outside the array count as 0.
    float readCubic(float position) const;
    // Indices past the end wrap to the start, the index before 0 to the end.
    float readCubicWrapped(float position) const;
    void readCubicStereo(float position, float* outFirst, float* outSecond) const;
    void readCubicWrappedStereo(float position, float* outFirst, float* outSecond) const;
};

static_assert(sizeof(int32_t) == 4);

}  // namespace engine
