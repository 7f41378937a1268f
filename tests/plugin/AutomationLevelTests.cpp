// Both plug-ins under hard automation through the VST 2 test host: every
// parameter takes a new value each 512-frame block at 48 kHz, the effect on
// noise (or a tone), the instrument on a chord at velocity 100 struck every
// half second. Each run prints its peak, its loudest blocks and the values set
// in the loudest one.
//
// What is measured is the level before the instrument's output stage, so that
// the bounds inside the instrument and the effect must hold it alone: the
// echo's feedback saturation and its crossfade of delay jumps, the filter's
// resonance saturation, the equaliser's gain glides and each layer's
// headroom. The output volume is held at -40 dB, where the output stage
// (which follows it, knee +20 dBFS at the output) cannot act below +60 dBFS,
// and the output is read 40 dB up. Each case has the ceiling its bounds
// allow; for each bound a case goes past its ceiling without it (past the
// level, or, for the crossfade, the largest step between two samples). The
// output stage itself: InstrumentOutputStageHoldsAnyVolume.
//
// Held throughout: the input gain at its default. The voicing, retrigger and
// split parameters stop every voice when they change, so they take new values
// with each chord.
//
// Patterns: every value random; each value 0, 1 or random; both filter
// resonances and delay feedbacks at 1 with both cutoffs jumping between 0 and
// 1 each block (the rest random); and steady settings (every other value at
// its default, some held at a value or jumping between two each block). Fixed
// seeds. For a closer look: LYRANT_AUTOMATION_SECONDS sets the length of a run
// (default 6 s, steady settings 2 s; 30 s is the long run),
// LYRANT_AUTOMATION_SEED another seed, LYRANT_AUTOMATION_HOLD
// ("index=value,..." or "index=a/b,...": a and b in turn) holds parameters.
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
// The output volume of the measurement: -40 dB, read 40 dB up.
constexpr float kQuietVolume = 20.0f / 78.0f;
constexpr double kQuietGain = 0.01;

enum : int { kL1Voicing = 0, kL1AmpRetrig = 4, kL1FltrCutoff = 9, kL1FltrRes = 10, kL2Voicing = 28,
             kL2AmpRetrig = 32, kL2FltrCutoff = 37, kL2FltrRes = 38, kDelayLFdbk = 80, kDelayRFdbk = 81,
             kL1SplitHigh = 84, kL2SplitLow = 85, kOutputVolume = 86, kInputGain = 93 };

enum class Pattern { Random, ZeroOneRandom, ResonantJumps, Steady };

struct Case {
    const char* name;
    bool instrument;
    Pattern pattern;
    uint32_t seed;
    const char* hold;     // "index=value" or "index=a/b" (in turn each block), comma-separated
    double ceilingDb;     // the level before the output stage stays below this
    double largestStep;   // 0, or the largest step between two samples stays below this
    double toneHz = 0.0;  // the effect's input: 0 for noise (peak 0.5), or a tone of this frequency
    double toneLevel = 0.0;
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

struct Held {
    int index;
    float a, b;  // a in even blocks, b in odd ones
};

// "index=value,..." or "index=a/b,...".
void parseHeld(const char* v, std::vector<Held>& held) {
    for (const char* at = v; at && *at;) {
        char* end = nullptr;
        const long index = std::strtol(at, &end, 10);
        if (end == at || *end != '=') break;
        const float a = std::strtof(end + 1, &end);
        const float b = *end == '/' ? std::strtof(end + 1, &end) : a;
        held.push_back({static_cast<int>(index), a, b});
        at = *end == ',' ? end + 1 : end;
        if (*end != ',') break;
    }
}

double runSeconds(Pattern pattern) {
    const char* v = std::getenv("LYRANT_AUTOMATION_SECONDS");
    const double s = v ? std::atof(v) : 0.0;
    return s > 0.0 ? s : pattern == Pattern::Steady ? 2.0 : 6.0;
}

struct Levels {
    double peak = 0.0;         // before the output stage
    double largestStep = 0.0;  // between two consecutive samples, before the output stage
};

// One run of a case with the output volume at `outputVolume` (normalised);
// levels are read 1 / outputGain up.
Levels run(const Case& c, float outputVolume, double outputGain) {
    auto p = VstPlugin::load(c.instrument ? LYRANT_INSTRUMENT_VST : LYRANT_FX_VST, kRate, kBlock);
    const auto table = parametertable::parseTable();
    for (const auto& row : table)
        p->setParameter(row.index, row.index == kOutputVolume ? outputVolume : row.def);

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
    Levels levels;
    bool cutoffsHigh = false;
    std::vector<Held> held;  // the first entry for an index counts
    parseHeld(std::getenv("LYRANT_AUTOMATION_HOLD"), held);
    parseHeld(c.hold, held);
    float last[2] = {0.0f, 0.0f};

    for (long b = 0; b < blocks; ++b) {
        const bool newChord = c.instrument && b % chordBlocks == 0;
        for (std::size_t k = 0; k < table.size(); ++k) {
            const int index = table[k].index;
            float v = table[k].def;
            if (index == kOutputVolume || index == kInputGain) {
                values[k] = index == kOutputVolume ? outputVolume : v;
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
            const auto hold = std::find_if(held.begin(), held.end(), [&](const Held& h) { return h.index == index; });
            if (hold != held.end())
                v = b % 2 == 0 ? hold->a : hold->b;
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
            for (int i = 0; i < kBlock; ++i) {
                const long n = b * kBlock + i;
                in[0][static_cast<std::size_t>(i)] = in[1][static_cast<std::size_t>(i)] =
                    c.toneHz > 0.0
                        ? static_cast<float>(c.toneLevel * std::sin(2.0 * M_PI * c.toneHz * static_cast<double>(n) / kRate))
                        : 0.5f * (2.0f * noise.unit() - 1.0f);
            }
            p->setInput(std::move(in));
        }
        const AudioChannels out = p->render(kBlock);
        double peak = 0.0;
        for (std::size_t ch = 0; ch < out.size() && ch < 2; ++ch) {
            for (float y : out[ch]) {
                peak = std::max(peak, std::isfinite(y) ? std::fabs(static_cast<double>(y)) : 1e30);
                levels.largestStep = std::max(levels.largestStep, std::fabs(static_cast<double>(y) - last[ch]));
                last[ch] = y;
            }
        }
        peak /= outputGain;
        loudness.push_back({b, peak});
        if (peak > levels.peak) {
            levels.peak = peak;
            loudestValues = values;
        }
    }
    levels.largestStep /= outputGain;

    std::sort(loudness.begin(), loudness.end(), [](const Loud& a, const Loud& b) { return a.peak > b.peak; });
    std::printf("%s: %ld blocks of %d at %.0f Hz, peak %+.1f dBFS (ceiling %+.0f), largest step %.3f\n", c.name,
                blocks, kBlock, kRate, dBFS(levels.peak), c.ceilingDb, levels.largestStep);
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
    return levels;
}

class AutomationLevels : public plugin_tests::FreshHomeTest, public ::testing::WithParamInterface<Case> {};
class AutomationOutputStage : public plugin_tests::FreshHomeTest {};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

}  // namespace

TEST_P(AutomationLevels, StayBelowTheirCeilingBeforeTheOutputStage) {
    const Case c = GetParam();
    const Levels levels = run(c, kQuietVolume, kQuietGain);
    EXPECT_LT(dBFS(levels.peak), c.ceilingDb) << c.name;
    if (c.largestStep > 0.0) {
        EXPECT_LT(levels.largestStep, c.largestStep) << c.name;
    }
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
// One case for each bound. The echo alone (mix 100 %) at its shortest time
// (5 ms) and full feedback on a tone at +18 dBFS on one of its comb's teeth
// (200 Hz): it would ring the tone up 50 times (feedback saturation).
constexpr const char* kEchoComb = "90=0,91=0,92=1,82=1,75=0,77=0,79=0,80=1,81=1";
// The echo alone on a tone, its time jumping between 5 ms and 1/4 (tempo sync
// off and on) each block (crossfade).
constexpr const char* kEchoTimeJumps = "90=0,91=0,92=1,82=1,75=0/1,77=0,79=0,76=0.6579,78=0.6579,80=0,81=0";
// Both equalisers with every band jumping between -18 and +18 dB each block (gain glides).
constexpr const char* kEqualiserJumps =
    "8=1,36=1,17=0/1,18=0/1,19=0/1,20=0/1,21=0/1,22=0/1,23=0/1,24=0/1,25=0/1,"
    "45=0/1,46=0/1,47=0/1,48=0/1,49=0/1,50=0/1,51=0/1,52=0/1,53=0/1";

INSTANTIATE_TEST_SUITE_P(
    EveryBlock, AutomationLevels,
    ::testing::Values(Case{"EffectRandom", false, Pattern::Random, 0x9E3779B9u, "", 24.0, 0.0},
                      Case{"EffectZeroOneRandom", false, Pattern::ZeroOneRandom, 0x85EBCA6Bu, "", 24.0, 0.0},
                      Case{"EffectResonantJumps", false, Pattern::ResonantJumps, 0xC2B2AE35u, "", 24.0, 0.0},
                      // +28 dBFS (+52 without the feedback saturation).
                      Case{"EffectEchoComb", false, Pattern::Steady, 1u, kEchoComb, 36.0, 0.0, 200.0, 8.0},
                      // Steps up to 0.007, the tone's own (1.0 without the crossfade).
                      Case{"EffectEchoTimeJumps", false, Pattern::Steady, 1u, kEchoTimeJumps, 24.0, 0.05, 100.0, 0.5},
                      // +32 .. +46 dBFS: the layers' headroom (+55 .. +63 without it).
                      Case{"InstrumentRandom", true, Pattern::Random, 0x27D4EB2Fu, "", 50.0, 0.0},
                      Case{"InstrumentZeroOneRandom", true, Pattern::ZeroOneRandom, 0x165667B1u, "", 50.0, 0.0},
                      // +29 dBFS, +35 in a 30 s run (+41 without the resonance saturation).
                      Case{"InstrumentResonantJumps", true, Pattern::ResonantJumps, 0xD3A2646Cu, "", 38.0, 0.0},
                      Case{"InstrumentLayersAtPlus48dB", true, Pattern::Steady, 1u, kLayersLoud, 50.0, 0.0},
                      Case{"InstrumentEqualisersInSeries", true, Pattern::Steady, 1u, kEqualisersInSeries, 50.0, 0.0},
                      Case{"InstrumentEveryGainAtMaximum", true, Pattern::Steady, 1u, kEveryGain, 50.0, 0.0},
                      // -0.5 dBFS (+16 without the gain glides).
                      Case{"InstrumentEqualiserJumps", true, Pattern::Steady, 1u, kEqualiserJumps, 8.0, 0.0}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The instrument's output stage follows the output volume: with every gain at
// its maximum, at the default output volume and at its highest (+18 dB), what
// reaches the host stays below +24 dBFS (the stage's ceiling is +22.9 dBFS).
TEST_F(AutomationOutputStage, HoldsAnyOutputVolume) {
    const Case c{"InstrumentEveryGainAtMaximum", true, Pattern::Steady, 1u, kEveryGain, 24.0, 0.0};
    for (const float volume : {60.0f / 78.0f, 1.0f}) {
        SCOPED_TRACE(volume);
        const double peak = run(c, volume, 1.0).peak;
        EXPECT_LT(dBFS(peak), 24.0);
    }
}

#endif
