// Cutoff smoothing shared by the engine's filters: the cutoff input (pitch
// units) is followed with a limited slew per coefficient update.
#pragma once

#include <cmath>

#include "engine/EngineMath.h"

namespace engine {

constexpr float kCutoffSlew = 0.0085f;  // pitch units per update

// One slew step of `smoothed` towards `target`: a distance of at most the
// slew is closed at once, a distance between the slew and 1 moves by exactly
// the slew, a distance of 1 or more moves by slew x distance. A non-finite
// target leaves the value alone; a non-finite value jumps to the target.
inline float slewCutoff(float smoothed, float target) {
    const float d = target - smoothed;
    if (!std::isfinite(d)) return std::isfinite(target) ? target : smoothed;
    float k = 1.0f;
    if (d != 0.0f) {
        float a = kCutoffSlew / std::fabs(d);
        if (a > 1.0f) a = 1.0f;
        k = a > kCutoffSlew ? a : kCutoffSlew;
    }
    return smoothed + k * d + kDenormalOffset;
}

}  // namespace engine
