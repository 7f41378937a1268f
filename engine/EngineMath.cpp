/*
 * Converts pitch to hertz through a fast power of two, split into an integer exponent and a cubic
 * for the fraction.
 */
#include "engine/EngineMath.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace engine {

float pitchToHz(float p) {
    if (std::isnan(p)) p = 0.0f;
    float a = p * 5.3333335f - 0.41666666f;
    // Keep 2^a * 440 a finite, normal float.
    if (a < -125.0f) a = -125.0f;
    if (a > 118.0f) a = 118.0f;
    // Rounding a - 0.5 makes n the floor of a, keeping f between 0 and 1: 5.25 gives n = 5, f =
    // 0.25.
    const float shifted = (a - 0.5f) + 12582912.0f;  // 1.5 * 2^23: rounds to an integer
    const int32_t n = static_cast<int32_t>(std::bit_cast<uint32_t>(shifted) - 0x4B400000u);
    const float f = a - static_cast<float>(n);
    const float q = ((0.079440236f * f + 0.22449434f) * f + 0.69606566f) * f + 1.0f;
    const uint32_t bits = std::bit_cast<uint32_t>(q) + (static_cast<uint32_t>(n) << 23);
    return std::bit_cast<float>(bits) * 440.0f;
}

}  // namespace engine
