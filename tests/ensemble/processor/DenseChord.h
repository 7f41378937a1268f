// The densest chord a factory program plays: every voice it has at once.
// Shared by the factory-chord test and the plug-in benchmark's dense renders.
#pragma once

#include "ensemble/ParameterDefinitions.h"

#include <algorithm>
#include <vector>

namespace densechord {

// Enum step of a normalised value (as the parameter manager takes it).
inline int enumStep(float v, int steps) {
    return std::min(steps - 1, static_cast<int>(static_cast<float>(steps) * v));
}

// The keys of the dense chord of a program (its normalised values in index
// order): each layer that plays 32 voices (paraphonic or polyphonic) gets 32
// keys of its range, keys both layers share first; a monophonic layer gets one
// key of its range. `voices` is how many voices the chord sounds (64 where both
// layers play 32).
inline std::vector<int> keys(const std::vector<float>& values, int& voices) {
    using namespace ensemble;
    const int l1Mode = enumStep(values[kL1Voicing], 6), l2Mode = enumStep(values[kL2Voicing], 6);
    const int l1High = enumStep(values[kL1SplitHigh], 128), l2Low = enumStep(values[kL2SplitLow], 128);
    auto poly = [](int mode) { return mode == 4 || mode == 5; };
    auto count = [](int mode) { return mode >= 4 ? 32 : mode >= 1 ? 1 : 0; };
    std::vector<int> keys;
    auto take = [&](int k) {
        if (k >= 0 && k <= 127 && std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
    };
    auto held = [&](bool first) {
        return static_cast<int>(
            std::count_if(keys.begin(), keys.end(), [&](int k) { return first ? k <= l1High : k >= l2Low; }));
    };
    const bool wants1 = poly(l1Mode), wants2 = poly(l2Mode);
    // Shared keys from 36 upwards (then downwards) while both layers want them.
    if (wants1 && wants2 && l2Low <= l1High) {
        const int from = std::clamp(36, l2Low, std::max(l2Low, l1High - 31));
        for (int k = from; k <= l1High && held(true) < 32; ++k) take(k);
        for (int k = from - 1; k >= l2Low && held(true) < 32; --k) take(k);
    }
    // Then each layer's own keys: next to the split when the other layer has
    // keys of its own, else from the middle of the keyboard (down from 67 for
    // layer 1, up from 36 for layer 2); the other way when the range ends.
    auto fill = [&](bool first, int lo, int hi, int start, int direction) {
        start = std::clamp(start, lo, hi);
        for (int k = start; k >= lo && k <= hi && held(first) < 32; k += direction) take(k);
        for (int k = start - direction; k >= lo && k <= hi && held(first) < 32; k -= direction) take(k);
    };
    if (wants1) fill(true, 0, l1High, wants2 && l2Low > 0 ? l2Low - 1 : 67, -1);
    if (wants2) fill(false, l2Low, 127, wants1 && l1High < 127 ? l1High + 1 : 36, 1);
    if (count(l1Mode) == 1 && held(true) == 0) take(std::min(l1High, 60));
    if (count(l2Mode) == 1 && held(false) == 0) take(std::max(l2Low, 60));
    if (keys.empty()) take(60);
    std::sort(keys.begin(), keys.end());
    voices = std::min(count(l1Mode), held(true)) + std::min(count(l2Mode), held(false));
    return keys;
}

}  // namespace densechord
