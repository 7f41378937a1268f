// Both plug-ins under hard automation through the VST 2 test host: every
// parameter takes a new value each 512-frame block at 48 kHz, the effect on
// noise, the instrument on a chord at velocity 100 struck every half second.
// Whatever the values and however they jump, the output stays below +24 dBFS.
// Each run prints its peak, its loudest blocks and the values set in the
// loudest one.
//
// Held at their defaults: input gain and output volume, plain gains whose own
// range goes past +24 dBFS. The layer volumes (-48..48 dB) move with the rest:
// a layer saturates where it leaves its gain stages, the mix where it leaves
// the effects. The voicing, retrigger and split parameters stop every voice
// when they change, so they take new values with each chord.
//
// Patterns: every value random; each value 0, 1 or random; both filter
// resonances and delay feedbacks at 1 with both cutoffs jumping between 0 and
// 1 each block (the rest random); and steady settings (every other value at
// its default) whose own gain is the largest: layer volumes at +48 dB, both
// equalisers at maximum in series, and with them every effect. Fixed seeds.
// For a closer look: LYRANT_AUTOMATION_SECONDS sets the length of a run
// (default 6 s, steady settings 2 s; 30 s is the long run),
// LYRANT_AUTOMATION_SEED another seed, LYRANT_AUTOMATION_HOLD
// ("index=value,...") holds parameters at a value.
#include "ParameterTable.h"
#include "PluginTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#if defined(LYRANT_FX_VST) && defined(LYRANT_INSTRUMENT_VST)

using lyrant::vsthost::AudioChannels;
using lyrant::vsthost::VstPlugin;

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr double kCeilingDb = 24.0;

enum : int { kL1Voicing = 0, kL1AmpRetrig = 4, kL1FltrCutoff = 9, kL1FltrRes = 10, kL2Voicing = 28,
             kL2AmpRetrig = 32, kL2FltrCutoff = 37, kL2FltrRes = 38, kDelayLFdbk = 80, kDelayRFdbk = 81,
             kL1SplitHigh = 84, kL2SplitLow = 85, kOutputVolume = 86, kL1Volume = 87, kL2Volume = 88,
             kInputGain = 93 };

enum class Pattern { Random, ZeroOneRandom, ResonantJumps, Steady };

struct Case {
    const char* name;
    bool instrument;
    Pattern pattern;
    uint32_t seed;
    const char* hold = "";  // "index=value,...": held throughout (as LYRANT_AUTOMATION_HOLD)
};

// Deterministic on every platform (no standard distribution involved).
struct Rng {
    uint32_t s;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    float unit() { return static_cast<float>(next() >> 8) * (1.0f / 16777216.0f); }
};

// Parameters whose every change stops all voices at once: the instrument's
// notes would then sound only in the blocks that strike them, so these move
// at each new chord instead of each block.
bool stopsVoices(int index) {
    return index == kL1Voicing || index == kL2Voicing || index == kL1AmpRetrig || index == kL2AmpRetrig ||
           index == kL1SplitHigh || index == kL2SplitLow;
}

double dBFS(double peak) { return 20.0 * std::log10(std::max(peak, 1e-12)); }

// "index=value,...": parameters held at a value throughout.
void parseHeld(const char* v, std::vector<std::pair<int, float>>& held) {
    for (const char* at = v; at && *at;) {
        char* end = nullptr;
        const long index = std::strtol(at, &end, 10);
        if (end == at || *end != '=') break;
        const float value = std::strtof(end + 1, &end);
        held.emplace_back(static_cast<int>(index), value);
        at = *end == ',' ? end + 1 : end;
        if (*end != ',') break;
    }
}

double runSeconds(Pattern pattern) {
    const char* v = std::getenv("LYRANT_AUTOMATION_SECONDS");
    const double s = v ? std::atof(v) : 0.0;
    return s > 0.0 ? s : pattern == Pattern::Steady ? 2.0 : 6.0;
}

class AutomationLevels : public plugin_tests::FreshHomeTest, public ::testing::WithParamInterface<Case> {};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

}  // namespace

TEST_P(AutomationLevels, StayBelowPlus24dBFS) {
    const Case c = GetParam();
    auto p = VstPlugin::load(c.instrument ? LYRANT_INSTRUMENT_VST : LYRANT_FX_VST, kRate, kBlock);
    const auto table = parametertable::parseTable();
    for (const auto& row : table)
        p->setParameter(row.index, row.def);

    const char* seedText = std::getenv("LYRANT_AUTOMATION_SEED");
    const auto seed = seedText ? static_cast<uint32_t>(std::strtoul(seedText, nullptr, 0)) : c.seed;
    Rng rng{seed != 0 ? seed : 1u};
    Rng noise{0x2545F491u};
    const long blocks = std::lround(runSeconds(c.pattern) * kRate / kBlock);
    const int chordBlocks = static_cast<int>(0.5 * kRate / kBlock);  // a new chord every half second
    const int chord[4] = {48, 55, 64, 72};
    std::vector<float> values(table.size());
    struct Loud {
        long block;
        double peak;
    };
    std::vector<Loud> loudness;
    std::vector<float> loudestValues;
    double loudest = 0.0;
    long overCeiling = 0;
    bool cutoffsHigh = false;
    std::vector<std::pair<int, float>> held;  // the first entry for an index counts
    parseHeld(std::getenv("LYRANT_AUTOMATION_HOLD"), held);
    parseHeld(c.hold, held);

    for (long b = 0; b < blocks; ++b) {
        const bool newChord = c.instrument && b % chordBlocks == 0;
        for (std::size_t k = 0; k < table.size(); ++k) {
            const int index = table[k].index;
            float v = table[k].def;
            if (index == kOutputVolume || index == kInputGain) {
                values[k] = v;
                continue;
            }
            if (c.instrument && stopsVoices(index) && !newChord && b > 0) {
                continue;  // keeps its value
            }
            switch (c.pattern) {
            case Pattern::Random: v = rng.unit(); break;
            case Pattern::ZeroOneRandom: {
                const uint32_t pick = rng.next() % 3u;
                v = pick == 0 ? 0.0f : pick == 1 ? 1.0f : rng.unit();
                break;
            }
            case Pattern::Steady: break;
            case Pattern::ResonantJumps:
                if (index == kL1FltrRes || index == kL2FltrRes || index == kDelayLFdbk || index == kDelayRFdbk)
                    v = 1.0f;
                else if (index == kL1FltrCutoff || index == kL2FltrCutoff)
                    v = cutoffsHigh ? 1.0f : 0.0f;
                else
                    v = rng.unit();
                break;
            }
            // A held value replaces the drawn one (the draws stay as they were).
            const auto hold = std::find_if(held.begin(), held.end(), [&](const auto& h) { return h.first == index; });
            if (hold != held.end())
                v = hold->second;
            values[k] = v;
            p->setParameter(index, v);
        }
        cutoffsHigh = !cutoffsHigh;
        if (newChord) {
            for (int key : chord) {
                p->noteOff(0, key);
                p->noteOn(1, key, 100);
            }
        }
        if (!c.instrument) {
            AudioChannels in(2, std::vector<float>(kBlock));
            for (int i = 0; i < kBlock; ++i)
                in[0][static_cast<std::size_t>(i)] = in[1][static_cast<std::size_t>(i)] =
                    0.5f * (2.0f * noise.unit() - 1.0f);
            p->setInput(std::move(in));
        }
        const AudioChannels out = p->render(kBlock);
        double peak = 0.0;
        for (const auto& channel : out)
            for (float y : channel)
                peak = std::max(peak, std::isfinite(y) ? std::fabs(static_cast<double>(y)) : 1e30);
        loudness.push_back({b, peak});
        if (dBFS(peak) > kCeilingDb)
            ++overCeiling;
        if (peak > loudest) {
            loudest = peak;
            loudestValues = values;
        }
    }

    std::sort(loudness.begin(), loudness.end(), [](const Loud& a, const Loud& b) { return a.peak > b.peak; });
    std::printf("%s: %ld blocks of %d at %.0f Hz, peak %+.1f dBFS, %ld blocks above %+.0f dBFS\n", c.name, blocks,
                kBlock, kRate, dBFS(loudest), overCeiling, kCeilingDb);
    for (std::size_t i = 0; i < loudness.size() && i < 5; ++i)
        std::printf("  block %ld (%.3f s): %+.1f dBFS\n", loudness[i].block,
                    static_cast<double>(loudness[i].block) * kBlock / kRate, dBFS(loudness[i].peak));
    if (!loudestValues.empty()) {
        std::string set = "  values in the loudest block:";
        for (std::size_t k = 0; k < table.size(); ++k) {
            char item[64];
            std::snprintf(item, sizeof item, " %s=%.2f", table[k].id.c_str(), static_cast<double>(loudestValues[k]));
            set += item;
        }
        std::printf("%s\n", set.c_str());
    }
    EXPECT_LT(dBFS(loudest), kCeilingDb) << c.name;
}

// Steady settings: both layers at +48 dB; both equalisers (filter type 5) at
// maximum, layer 1 through both (routed into layer 2's filter); both of these
// with the phaser and the echo on at full mix, colour and feedback.
constexpr const char* kLayersLoud = "87=1,88=1";
constexpr const char* kEqualisersInSeries =
    "8=1,36=1,26=1,17=1,18=1,19=1,20=1,21=1,22=1,23=1,24=1,25=1,45=1,46=1,47=1,48=1,49=1,50=1,51=1,52=1,53=1";
constexpr const char* kEveryGain =
    "87=1,88=1,8=1,36=1,26=1,17=1,18=1,19=1,20=1,21=1,22=1,23=1,24=1,25=1,45=1,46=1,47=1,48=1,49=1,50=1,51=1,52=1,53=1,"
    "91=1,73=1,74=1,92=1,82=1,80=1,81=1";

INSTANTIATE_TEST_SUITE_P(
    EveryBlock, AutomationLevels,
    ::testing::Values(Case{"EffectRandom", false, Pattern::Random, 0x9E3779B9u},
                      Case{"EffectZeroOneRandom", false, Pattern::ZeroOneRandom, 0x85EBCA6Bu},
                      Case{"EffectResonantJumps", false, Pattern::ResonantJumps, 0xC2B2AE35u},
                      Case{"InstrumentRandom", true, Pattern::Random, 0x27D4EB2Fu},
                      Case{"InstrumentZeroOneRandom", true, Pattern::ZeroOneRandom, 0x165667B1u},
                      Case{"InstrumentResonantJumps", true, Pattern::ResonantJumps, 0xD3A2646Cu},
                      Case{"InstrumentLayersAtPlus48dB", true, Pattern::Steady, 1u, kLayersLoud},
                      Case{"InstrumentEqualisersInSeries", true, Pattern::Steady, 1u, kEqualisersInSeries},
                      Case{"InstrumentEveryGainAtMaximum", true, Pattern::Steady, 1u, kEveryGain}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

#endif
