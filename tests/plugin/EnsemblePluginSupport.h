// Shared by the tests of the product's plug-ins: the fixture that sets all 95
// parameters, the indices the tests use, and small signal helpers.
// Every scenario sets all 95 parameters itself: the default preset may differ
// from the construction defaults.
#pragma once

#include "ParameterTable.h"
#include "PluginTestSupport.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace ensemble_plugin {

using lyrant::vsthost::AudioChannels;
using lyrant::vsthost::VstPlugin;

constexpr double kRate = 44100.0;
// Parameter indices used by the tests.
enum : int { kL1Osc16 = 1, kL1Osc4 = 3, kL2Osc2 = 31, kLFOSyncRate = 57, kChorusType = 66, kChorusRate = 67,
             kChorusDepth = 68, kChorusWidth = 69, kPhaserSync = 70, kPhaserSyncRate = 71, kPhaserRate = 72,
             kPhaserColour = 73, kPhaserMix = 74, kDelayTempoSync = 75, kDelayLSyncTime = 76, kDelayLTime = 77,
             kDelayRSyncTime = 78, kDelayRTime = 79, kDelayLFdbk = 80, kDelayRFdbk = 81, kDelayMix = 82,
             kDelayLink = 83, kL1SplitHigh = 84, kOutputVolume = 86, kMasterTuning = 89, kChorusOn = 90,
             kPhaserOn = 91, kDelayOn = 92, kInputGain = 93 };

// Normalised value of a level on the -60..18 dB range.
inline float volume(double dB) { return static_cast<float>((dB + 60.0) / 78.0); }

class EnsemblePlugin : public plugin_tests::FreshHomeTest {
protected:
    // As the strictest host: display updates are answered with an idle call
    // on the thread that sent them, as MusE does.
    std::unique_ptr<VstPlugin> load(const char* path) {
        auto p = VstPlugin::load(path, kRate, 512);
        p->setIdleOnDisplayUpdate(true);
        return p;
    }

    // Every parameter to its table default, then the overrides.
    static void setAll(VstPlugin& p, const std::map<int, float>& overrides = {}) {
        for (const auto& row : parametertable::parseTable()) {
            auto it = overrides.find(row.index);
            p.setParameter(row.index, it != overrides.end() ? it->second : row.def);
        }
    }
    // The effect with every effect off and both gains at 0 dB.
    static std::map<int, float> dry() {
        return {{kChorusOn, 0.0f}, {kPhaserOn, 0.0f}, {kDelayOn, 0.0f}, {kInputGain, volume(0.0)},
                {kOutputVolume, volume(0.0)}};
    }
};

// The same sine on both channels.
inline AudioChannels sine(int64_t n, double hz, double amplitude) {
    AudioChannels x(2, std::vector<float>(static_cast<std::size_t>(n)));
    for (int64_t i = 0; i < n; ++i)
        x[0][static_cast<std::size_t>(i)] = x[1][static_cast<std::size_t>(i)] =
            static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / kRate));
    return x;
}

inline double peak(const std::vector<float>& y, std::size_t from, std::size_t to) {
    double m = 0.0;
    for (std::size_t i = from; i < to && i < y.size(); ++i)
        m = std::max(m, std::fabs(static_cast<double>(y[i])));
    return m;
}

// The sample at which |y| is largest in [from, to).
inline std::size_t argmax(const std::vector<float>& y, std::size_t from, std::size_t to) {
    std::size_t best = from;
    for (std::size_t i = from; i < to && i < y.size(); ++i)
        if (std::fabs(y[i]) > std::fabs(y[best]))
            best = i;
    return best;
}

// Lets glides and ramps settle: the ensemble's wet/dry ramp runs only while
// there is signal, so a tone first, then silence until its echoes are gone.
inline void settle(VstPlugin& p) {
    p.setInput(sine(static_cast<int64_t>(kRate / 2), 441.0, 0.25));
    p.render(static_cast<int64_t>(kRate / 2));
    p.render(static_cast<int64_t>(kRate * 1.5));
}

}  // namespace ensemble_plugin
