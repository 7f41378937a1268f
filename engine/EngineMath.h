// Numeric helpers and conventions shared by the engine and its unit generators.
#pragma once

#include <cstdint>

namespace engine {

// Added to computed samples and recursive state to keep values out of the
// denormal range.
constexpr float kDenormalOffset = 1e-8f;
// A value whose magnitude is at most this counts as zero (silence tests).
constexpr float kSilenceThreshold = 1e-6f;
// A cached coefficient is recomputed only when its controlling value moved by
// more than this; the same threshold decides whether a sample rate changed.
constexpr float kCoefficientThreshold = 0.00004f;

// Float to int32, truncating towards zero, saturating: values at or above
// 2^31 give INT32_MAX, values below -2^31 give INT32_MIN, NaN gives 0.
// Use it wherever a float of unknown range becomes an index or a count.
// Inline: delay lines and tables call it for every sample they read.
inline int32_t saturatingFloatToInt(float v) {
    if (v != v) return 0;
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v < -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}
inline int32_t saturatingFloatToInt(double v) {
    if (v != v) return 0;
    if (v >= 2147483648.0) return INT32_MAX;
    if (v <= -2147483649.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Pitch unit (note - 64) / 64 to hertz: 440 * 2^(16/3 * p - 5/12), with a
// cubic base-2 exponential (note 69 -> 440 Hz). NaN is taken as pitch 0 and
// the exponent is clamped so the result stays finite and positive.
float pitchToHz(float p);

using PitchFunction = float (*)(float);

}  // namespace engine
