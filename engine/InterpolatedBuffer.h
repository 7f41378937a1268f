// InterpolatedBuffer: a non-owning view of one or two sample arrays (delay
// lines, wavetables) read at fractional positions with 4-point Catmull-Rom
// interpolation. It allocates and owns nothing. Defined inline: delay lines
// read through it for every tap of every sample.
#pragma once

#include <cstdint>

#include "engine/EngineMath.h"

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

// ---- inline: every delay-line tap reads through these, sample by sample


namespace interpolation {

inline float hermite(float d, float c, float b, float a, float t) {
    const float e = (b - d) * 0.5f;
    const float f = (c - b) * 1.5f + (a - d) * 0.5f;
    return c + t * (e + t * (t * f + (e + (d - c) - f)));
}

// Index and fraction of a position; NaN and negative positions read at 0.
inline void split(float position, int32_t& i, float& t) {
    if (!(position >= 0.0f)) position = 0.0f;
    i = saturatingFloatToInt(position);
    t = position - static_cast<float>(i);
}

inline float plainRead(const float* x, int32_t length, int32_t fastLimit, int32_t i, float t) {
    if (!x || length <= 0) return 0.0f;
    float d, c, b, a;
    if (i < fastLimit) {
        c = x[i]; b = x[i + 1]; a = x[i + 2];
    } else {
        const int64_t k = i;
        c = k < length ? x[k] : 0.0f;
        b = k + 1 < length ? x[k + 1] : 0.0f;
        a = k + 2 < length ? x[k + 2] : 0.0f;
    }
    const int64_t left = static_cast<int64_t>(i) - 1;
    d = (left >= 0 && left < length) ? x[left] : 0.0f;
    return hermite(d, c, b, a, t);
}

inline float wrappedRead(const float* x, int32_t length, int32_t fastLimit, int32_t i, float t) {
    if (!x || length <= 0) return 0.0f;
    // All four samples inside: no wrapping (and no division) needed.
    if (i >= 1 && i < fastLimit) return hermite(x[i - 1], x[i], x[i + 1], x[i + 2], t);
    float d, c, b, a;
    const int64_t k = i;
    if (i < fastLimit) {
        c = x[i]; b = x[i + 1]; a = x[i + 2];
    } else {
        c = x[k % length]; b = x[(k + 1) % length]; a = x[(k + 2) % length];
    }
    if (i >= 1) {
        d = x[(k - 1) % length];
    } else {
        // The sample before index 0 is the last one; a one-sample array wraps onto itself.
        const int64_t back = (1 - k) % length;
        d = x[back == 0 ? 0 : length - back];
    }
    return hermite(d, c, b, a, t);
}

}  // namespace interpolation

inline void InterpolatedBuffer::clear() {
    length = 0;
    fastLimit = 0;
    data = nullptr;
    data2 = nullptr;
}

inline void InterpolatedBuffer::set(int len, float* d, float* d2) {
    length = len > 0 ? len : 0;
    fastLimit = length - 2;
    data = d;
    data2 = d2;
}

inline float InterpolatedBuffer::readCubic(float position) const {
    int32_t i; float t;
    interpolation::split(position, i, t);
    return interpolation::plainRead(data, length, fastLimit, i, t);
}

inline float InterpolatedBuffer::readCubicWrapped(float position) const {
    int32_t i; float t;
    interpolation::split(position, i, t);
    return interpolation::wrappedRead(data, length, fastLimit, i, t);
}

inline void InterpolatedBuffer::readCubicStereo(float position, float* outFirst, float* outSecond) const {
    int32_t i; float t;
    interpolation::split(position, i, t);
    if (outFirst) *outFirst = interpolation::plainRead(data, length, fastLimit, i, t);
    if (outSecond) *outSecond = interpolation::plainRead(data2, length, fastLimit, i, t);
}

inline void InterpolatedBuffer::readCubicWrappedStereo(float position, float* outFirst, float* outSecond) const {
    int32_t i; float t;
    interpolation::split(position, i, t);
    if (outFirst) *outFirst = interpolation::wrappedRead(data, length, fastLimit, i, t);
    if (outSecond) *outSecond = interpolation::wrappedRead(data2, length, fastLimit, i, t);
}


}  // namespace engine
