// What the instrument and plug-in benchmarks share: a fresh HOME, the
// thread's CPU clock, stepped parameter values, and the settings of the full load (both layers
// Poly over the whole keyboard with six footages, every effect on), so that
// both measure the same patch.
#pragma once

#include "ensemble/ParameterDefinitions.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace bench {

// A fresh HOME for the run: no user settings or default-preset choice gets
// in, and nothing is written into the user's folders. The folder is
// /tmp/<prefix>-XXXXXX; program names the benchmark in the error message.
class FreshHome {
public:
    FreshHome(const char* program, const char* prefix) {
        std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror((std::string(program) + ": mkdtemp").c_str());
            std::exit(2);
        }
        root = pattern;
        std::filesystem::create_directories(root / ".config");
        std::filesystem::create_directories(root / ".local" / "share");
        setenv("HOME", root.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / ".local" / "share").c_str(), 1);
        unsetenv("DISPLAY");
    }
    ~FreshHome() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    FreshHome(const FreshHome&) = delete;
    FreshHome& operator=(const FreshHome&) = delete;

private:
    std::filesystem::path root;
};

// CPU seconds the calling thread has used.
inline double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// A step of a stepped parameter as its normalised value.
inline float step(int index, int steps) { return static_cast<float>(index) / static_cast<float>(steps - 1); }

// Both layers Poly over the whole keyboard, all six footages at 0 dB, the
// output at -30 dB so that 64 voices stay in range. set(index, value).
template <typename Set>
void setPolyWholeKeyboard(Set&& set) {
    using namespace ensemble;
    set(kL1SplitHigh, 1.0f);
    set(kL2SplitLow, 0.0f);
    set(kL1Voicing, step(5, 6));
    set(kL2Voicing, step(5, 6));
    for (int i : {kL1Osc16, kL1Osc8, kL1Osc4, kL2Osc8, kL2Osc4, kL2Osc2}) set(i, 1.0f);
    set(kOutputVolume, 30.0f / 78.0f);
}

// Every effect: layer 1 through its equaliser into layer 2's resonant
// low-pass, which the LFO, the modulation envelope and the pressure move;
// both equalisers with every band away from 0 dB; both layers into the
// Modern ensemble, the phaser and the delay with feedback.
template <typename Set>
void setEveryEffect(Set&& set) {
    using namespace ensemble;
    set(kL1FltrType, step(5, 6));
    set(kL1Filter2Route, 1.0f);
    set(kL2FltrType, step(1, 6));
    set(kL2FltrCutoff, 0.55f);
    set(kL2FltrRes, 0.5f);
    set(kL2FltrEnvMod, 0.4f);
    set(kL2FltrLFOMod, 0.3f);
    set(kL2FltrAftrTch, 0.2f);
    set(kL2FltrVelTrack, 0.5f);
    set(kModEnvAttack, 0.3f);
    set(kModEnvDecay, 0.5f);
    for (int b = 0; b < 9; ++b) {
        set(kL1EQ50HzGain + b, b % 2 ? 0.65f : 0.4f);
        set(kL2EQ50HzGain + b, b % 2 ? 0.4f : 0.6f);
    }
    set(kL1Effects, 1.0f);
    set(kL2Effects, 1.0f);
    set(kChorusOn, 1.0f);
    set(kChorusType, 1.0f);
    set(kPhaserOn, 1.0f);
    set(kPhaserMix, 0.6f);
    set(kDelayOn, 1.0f);
    set(kDelayLFdbk, 0.6f);
    set(kDelayRFdbk, 0.5f);
    set(kDelayMix, 0.6f);
    set(kVibratoDepth, 0.3f);
}

// The "summary:" or "totals:" count of a callgrind output file.
inline long long callgrindTotal(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    long long total = -1;
    while (std::getline(in, line)) {
        if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0)
            total = std::atoll(line.c_str() + line.find(':') + 1);
    }
    return total;
}

} // namespace bench
