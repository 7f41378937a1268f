// What a careless host hands the effect: non-finite or absurdly large input
// samples and sample rates no audio interface runs at. The output stays
// finite, the effects forget the bad input, and suspend/resume or a state
// load start them from a clean state.
#include "EnsemblePluginSupport.h"

#include <cfloat>
#include <limits>
#include <random>

#if defined(LYRANT_FX_VST) && defined(LYRANT_INSTRUMENT_VST)

using namespace ensemble_plugin;

namespace {

constexpr double kHostRate = 48000.0;

std::unique_ptr<VstPlugin> loadAt(const char* path, double rate = kHostRate) {
    return VstPlugin::load(path, rate, 512);
}

// Stereo white noise at about -15 dBFS, the same for every call.
AudioChannels noise(std::size_t n, unsigned seed = 5) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-0.3f, 0.3f);
    AudioChannels x(2, std::vector<float>(n));
    for (auto& channel : x)
        for (float& s : channel)
            s = u(rng);
    return x;
}

double rmsDb(const std::vector<float>& y, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(y[i]) * double(y[i]);
    return 10.0 * std::log10(sum / double(to - from) + 1e-30);
}

std::size_t countNonFinite(const AudioChannels& y) {
    std::size_t bad = 0;
    for (const auto& channel : y)
        for (float s : channel)
            bad += std::isfinite(s) ? 0 : 1;
    return bad;
}

// Every effect on with feedback, mix, depth and input gain at their maximum.
std::map<int, float> everythingAtMaximum() {
    return {{kChorusOn, 1.0f},   {kPhaserOn, 1.0f},  {kDelayOn, 1.0f},  {kChorusDepth, 1.0f},
            {kPhaserMix, 1.0f},  {kDelayMix, 1.0f},  {kDelayLFdbk, 1.0f}, {kDelayRFdbk, 1.0f},
            {kInputGain, 1.0f}};
}

}  // namespace

// One bad sample or a block of them in the middle of noise: no output sample
// is ever non-finite, and the sound after it is the sound the same input
// makes without it. Both with the effect's default state and with every
// effect driven to its maximum (long, loud tails).
TEST_F(EnsemblePlugin, NonFiniteOrHugeInputNeverReachesTheEffects) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Bad {
        const char* what;
        std::size_t count;
        float value;
    };
    const Bad bads[] = {{"one NaN", 1, nan},
                        {"one -Inf", 1, -inf},
                        {"a block of NaN", 512, nan},
                        {"a block of +Inf", 512, inf},
                        {"a block of FLT_MAX", 512, FLT_MAX},
                        {"a block of -1e30", 512, -1e30f}};
    struct Setting {
        const char* what;
        bool defaults;
    };
    const auto n = static_cast<std::size_t>(1.5 * kHostRate);
    const auto at = static_cast<std::size_t>(0.5 * kHostRate) + 100;
    for (const Setting setting : {Setting{"default state", true}, Setting{"everything at maximum", false}}) {
        SCOPED_TRACE(setting.what);
        auto prepare = [&] {
            auto p = loadAt(LYRANT_FX_VST);
            if (!setting.defaults)
                setAll(*p, everythingAtMaximum());
            return p;
        };
        const AudioChannels clean = noise(n);
        auto reference = prepare();
        reference->setInput(clean);
        const AudioChannels expected = reference->render(static_cast<int64_t>(n));
        ASSERT_EQ(countNonFinite(expected), 0u);
        const double expectedDb = rmsDb(expected[0], n - n / 4, n);
        ASSERT_GT(expectedDb, -40.0);

        for (const Bad& bad : bads) {
            SCOPED_TRACE(bad.what);
            auto p = prepare();
            AudioChannels x = clean;
            for (auto& channel : x)
                std::fill(channel.begin() + static_cast<std::ptrdiff_t>(at),
                          channel.begin() + static_cast<std::ptrdiff_t>(at + bad.count), bad.value);
            p->setInput(x);
            const AudioChannels y = p->render(static_cast<int64_t>(n));
            EXPECT_EQ(countNonFinite(y), 0u);
            // Clean input sounds again as it would have.
            for (int c = 0; c < 2; ++c)
                EXPECT_NEAR(rmsDb(y[static_cast<std::size_t>(c)], n - n / 4, n), expectedDb, 1.0) << "channel " << c;
        }
    }
}

// A long echo still rings after its input has stopped; a suspend and resume,
// or a state load, silences it: the effects start again from a clean state.
TEST_F(EnsemblePlugin, SuspendResumeAndStateLoadStartTheEffectsClean) {
    auto p = loadAt(LYRANT_FX_VST);
    auto wet = everythingAtMaximum();
    wet[kInputGain] = volume(0.0);
    wet[kDelayLTime] = wet[kDelayRTime] = 0.5f;  // about 254 ms
    setAll(*p, wet);
    const std::vector<uint8_t> state = p->getChunk();

    const auto ringing = [&] {
        p->setInput(noise(static_cast<std::size_t>(0.3 * kHostRate)));
        p->render(static_cast<int64_t>(0.3 * kHostRate));
        const AudioChannels tail = p->render(static_cast<int64_t>(kHostRate));
        return rmsDb(tail[0], tail[0].size() - 4800, tail[0].size());
    };
    const auto after = [&] {
        const AudioChannels y = p->render(static_cast<int64_t>(0.5 * kHostRate));
        return std::max(peak(y[0], 0, y[0].size()), peak(y[1], 0, y[1].size()));
    };

    ASSERT_GT(ringing(), -40.0);
    p->suspend();
    p->resume();
    EXPECT_LT(after(), 1e-6) << "after suspend and resume";

    ASSERT_GT(ringing(), -40.0);
    p->setChunk(state);
    EXPECT_LT(after(), 1e-6) << "after a state load";
}

// Rates outside 8 kHz .. 384 kHz are handled as the nearest of the two: an
// echo of 254.375 ms comes that many milliseconds of the nearest rate late,
// the output stays finite, and back at 48 kHz everything is as before.
TEST_F(EnsemblePlugin, SampleRatesOutsideTheSupportedRangeActAsTheNearestOne) {
    auto p = loadAt(LYRANT_FX_VST);
    auto echo = dry();
    echo[kDelayOn] = 1.0f;
    echo[kDelayMix] = 1.0f;  // echo only
    echo[kDelayLFdbk] = echo[kDelayRFdbk] = 0.0f;
    echo[kDelayLTime] = echo[kDelayRTime] = 0.5f;  // 5 + 1995 / 8 ms
    struct Case {
        double hostRate, actingRate;
    };
    for (const Case c : {Case{1.0, 8000.0}, Case{kHostRate, kHostRate}, Case{1e7, 384000.0}, Case{7999.0, 8000.0},
                         Case{kHostRate, kHostRate}}) {
        SCOPED_TRACE(testing::Message() << "host rate " << c.hostRate);
        p->setSampleRate(c.hostRate);
        setAll(*p, echo);
        const auto echoAt = static_cast<std::size_t>(254.375 * c.actingRate / 1000.0);
        // Glides settle (in the plug-in's time), then one impulse.
        p->render(static_cast<int64_t>(c.actingRate));
        AudioChannels impulse(2, std::vector<float>(1, 0.5f));
        p->setInput(impulse);
        const AudioChannels y = p->render(static_cast<int64_t>(echoAt + c.actingRate / 10.0));
        EXPECT_EQ(countNonFinite(y), 0u);
        EXPECT_NEAR(static_cast<double>(argmax(y[0], 1, y[0].size())), static_cast<double>(echoAt), 2.0);

        // Every effect at its maximum on noise: finite and audible.
        setAll(*p, everythingAtMaximum());
        p->setInput(noise(static_cast<std::size_t>(c.actingRate / 2.0)));
        const AudioChannels z = p->render(static_cast<int64_t>(c.actingRate / 2.0));
        EXPECT_EQ(countNonFinite(z), 0u);
        EXPECT_GT(rmsDb(z[0], z[0].size() / 2, z[0].size()), -40.0);
    }
}

// The instrument at a rate of 1 Hz plays as at 8 kHz, and at 48 kHz again as
// before.
TEST_F(EnsemblePlugin, InstrumentAtAnUnsupportedRateStaysFinite) {
    auto p = loadAt(LYRANT_INSTRUMENT_VST);
    setAll(*p);
    for (double rate : {1.0, kHostRate}) {
        SCOPED_TRACE(rate);
        p->setSampleRate(rate);
        p->noteOn(0, 60, 100);
        const AudioChannels y = p->render(8000);
        p->noteOff(0, 60);
        p->render(8000);
        EXPECT_EQ(countNonFinite(y), 0u);
        EXPECT_GT(rmsDb(y[0], 4000, 8000), -50.0);
    }
}

#endif
