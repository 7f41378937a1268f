// The product's plug-ins through the VST 2 test host: identity, parameter
// texts, the effect's audio path (input gain, delay), automation and state.
// Every scenario sets all 95 parameters itself: the default preset may
// differ from the construction defaults.
#include "EnsemblePluginSupport.h"

#include <chrono>
#include <random>
#include <thread>

#if defined(LYRANT_FX_VST) && defined(LYRANT_INSTRUMENT_VST)

using namespace ensemble_plugin;
using parametertable::parseTable;

namespace {

// After settling, one impulse; the delay of the largest echo on the left
// output in milliseconds.
double echoDelayMs(VstPlugin& p) {
    settle(p);
    AudioChannels impulse(2, std::vector<float>(1, 0.0f));
    impulse[0][0] = impulse[1][0] = 0.5f;
    p.setInput(impulse);
    const AudioChannels y = p.render(static_cast<int64_t>(kRate));
    return static_cast<double>(argmax(y[0], 1, y[0].size())) * 1000.0 / kRate;
}

}  // namespace

TEST_F(EnsemblePlugin, BothPluginsLoadWithTheirIdentity) {
    for (const char* path : {LYRANT_FX_VST, LYRANT_INSTRUMENT_VST}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(VstPlugin::exportsSymbol(path, "VSTPluginMain"));
        EXPECT_TRUE(VstPlugin::exportsSymbol(path, "main"));
        auto p = load(path);
        const bool effect = std::string(path) == LYRANT_FX_VST;
        EXPECT_EQ(p->effectName(), effect ? "Lyrant_FX" : "Lyrant");
        EXPECT_EQ(p->vendorString(), "Orvane");
        EXPECT_EQ(p->uniqueId(), effect ? 0x51786165 : 0x516e6165);  // Qxae, Qnae
        EXPECT_EQ(p->vendorVersion(), 0x10f02);
        EXPECT_EQ(p->isSynth(), !effect);
        EXPECT_EQ(p->numParameters(), 95);
        EXPECT_EQ(p->numOutputs(), 2);
        EXPECT_TRUE(p->hasProgramChunks());
        p->setInput(sine(4096, 440.0, 0.5));
        const AudioChannels y = p->render(4096);
        for (float s : y[0])
            ASSERT_TRUE(std::isfinite(s));
    }
}

TEST_F(EnsemblePlugin, IdentifiersAndHostTexts) {
    auto p = load(LYRANT_FX_VST);
    for (const auto& row : parseTable()) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(p->parameterName(row.index), row.id);
        p->setParameter(row.index, row.def);
        // The host sees the levels' bottom as a number; the editor says "Off".
        const bool level = row.units == "dB" && row.engineMin == -60.0f && row.engineMax == 0.0f;
        EXPECT_EQ(p->parameterDisplay(row.index), level && row.text == "Off" ? "-60.00dB" : row.text);
    }
    struct Case {
        int index;
        float value;
        const char* text;
    };
    for (const Case& c : {Case{kL1SplitHigh, 59.0f / 127.0f, "B3"}, Case{kMasterTuning, 0.5f, "440.00 Hz"},
                          Case{kL1Osc16, 0.0f, "-60.00dB"}, Case{kLFOSyncRate, 0.5f, "1/8"},
                          Case{kDelayLSyncTime, 0.5f, "1/8"}, Case{0, 0.4f, "MonoLow"}, Case{kPhaserSync, 1.0f, "On"},
                          Case{kDelayOn, 0.0f, "Off"}}) {
        p->setParameter(c.index, c.value);
        EXPECT_EQ(p->parameterDisplay(c.index), c.text) << c.index;
    }
}

// With every effect off both outputs carry the mono mix of different sides,
// (L + R) / 2 times the input gain, sample-aligned; opposite sides cancel.
TEST_F(EnsemblePlugin, EffectInputGainAndMonoPassThrough) {
    auto p = load(LYRANT_FX_VST);
    struct Case {
        float inputGain;
        double expectedGain;
    };
    for (const Case& c : {Case{volume(0.0), 1.0}, Case{volume(6.0), 1.9952623}, Case{0.0f, 0.0}}) {
        SCOPED_TRACE(c.expectedGain);
        auto overrides = dry();
        overrides[kInputGain] = c.inputGain;
        setAll(*p, overrides);
        // Glides and the ensemble's wet/dry ramp (which runs only while
        // there is signal) settle; 441 Hz repeats every 100 samples.
        // 441 and 661.5 Hz repeat every 200 samples.
        const auto n = static_cast<int64_t>(kRate / 2);
        AudioChannels x = sine(n, 441.0, 0.25);
        x[1] = sine(n, 661.5, 0.15)[1];
        p->setInput(x);
        p->render(n);
        p->setInput(x);
        AudioChannels y = p->render(n);
        for (int ch = 0; ch < 2; ++ch) {
            // Sample-aligned (no latency) and within 0.01 dB.
            double worst = 0.0;
            for (std::size_t i = 0; i < x[0].size(); ++i)
                worst = std::max(worst, std::fabs(double(y[ch][i]) -
                                                  c.expectedGain * 0.5 * (double(x[0][i]) + double(x[1][i]))));
            EXPECT_LT(worst, 0.25 * std::max(c.expectedGain, 1e-3) * 0.00115) << "channel " << ch;
        }
        for (std::size_t i = 0; i < x[0].size(); ++i)
            x[1][i] = -x[0][i];
        p->setInput(x);
        y = p->render(n);
        EXPECT_EQ(peak(y[0], 0, y[0].size()), 0.0) << "opposite sides";
        EXPECT_EQ(peak(y[1], 0, y[1].size()), 0.0) << "opposite sides";
    }
}

TEST_F(EnsemblePlugin, EffectIgnoresNotes) {
    auto p = load(LYRANT_FX_VST);
    setAll(*p, dry());
    for (int k = 0; k < 8; ++k)
        p->noteOn(k * 1000, 48 + k, 100);
    const AudioChannels y = p->render(static_cast<int64_t>(kRate));
    EXPECT_EQ(peak(y[0], 0, y[0].size()), 0.0);
    EXPECT_EQ(peak(y[1], 0, y[1].size()), 0.0);
}

TEST_F(EnsemblePlugin, DelayEchoTimes) {
    auto p = load(LYRANT_FX_VST);
    auto wet = dry();
    wet[kDelayOn] = 1.0f;
    wet[kDelayMix] = 1.0f;  // echo only
    wet[kDelayLFdbk] = 0.0f;
    wet[kDelayRFdbk] = 0.0f;
    wet[kDelayLTime] = 0.5f;  // 5 + 1995 / 8 ms
    setAll(*p, wet);
    EXPECT_NEAR(echoDelayMs(*p), 254.375, 0.1);

    wet[kDelayTempoSync] = 1.0f;
    wet[kDelayLSyncTime] = 0.5f;  // "1/8"
    p->setTempo(120.0);
    setAll(*p, wet);
    EXPECT_NEAR(echoDelayMs(*p), 250.0, 0.5);
    p->setTempo(90.0);
    EXPECT_NEAR(echoDelayMs(*p), 333.33, 0.5);
}

TEST_F(EnsemblePlugin, DelayLinkAndMixBypass) {
    auto p = load(LYRANT_FX_VST);
    auto wet = dry();
    wet[kDelayOn] = 1.0f;
    wet[kDelayLTime] = 0.4f;
    wet[kDelayRTime] = 0.7f;
    wet[kDelayLink] = 1.0f;
    setAll(*p, wet);
    EXPECT_FLOAT_EQ(p->getParameter(kDelayRTime), p->getParameter(kDelayLTime));
    // Mix at its minimum bypasses the delay even while it is on: an impulse
    // of different sides comes out once, as the mono mix (the ensemble is off).
    wet[kDelayMix] = 0.0f;
    setAll(*p, wet);
    settle(*p);
    AudioChannels impulse{{0.5f}, {0.1f}};
    p->setInput(impulse);
    const AudioChannels y = p->render(static_cast<int64_t>(kRate));
    EXPECT_NEAR(y[0][0], 0.3f, 1e-3);
    EXPECT_NEAR(y[1][0], 0.3f, 1e-3);
    EXPECT_LT(peak(y[0], 16, y[0].size()), 1e-6);
}

TEST_F(EnsemblePlugin, AutomationFuzzStaysFinite) {
    for (const char* path : {LYRANT_FX_VST, LYRANT_INSTRUMENT_VST}) {
        SCOPED_TRACE(path);
        auto p = load(path);
        setAll(*p);
        std::mt19937 rng(1234);
        std::uniform_int_distribution<int> index(0, 94), key(24, 100), offset(0, 511);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        const int blocks = static_cast<int>(60.0 * kRate / 512.0);
        double worst = 0.0;
        for (int b = 0; b < blocks; ++b) {
            p->setInput(sine(512, 220.0 + b % 50, 0.5));
            for (int k = 0; k < 3; ++k)
                p->setParameter(index(rng), value(rng));
            if (b % 4 == 0)
                p->noteOn(offset(rng), key(rng), 100);
            if (b % 4 == 2)
                p->controller(offset(rng), 123, 0);
            const AudioChannels y = p->render(512);
            for (const auto& ch : y)
                for (float s : ch) {
                    ASSERT_TRUE(std::isfinite(s)) << "block " << b;
                    worst = std::max(worst, double(std::fabs(s)));
                }
        }
        EXPECT_LT(worst, 100.0);
    }
}

TEST_F(EnsemblePlugin, StateRoundTrip) {
    auto p = load(LYRANT_FX_VST);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    setAll(*p);
    for (int i = 0; i < 95; ++i)
        if (i != kDelayLink)
            p->setParameter(i, value(rng));
    std::vector<float> before(95);
    for (int i = 0; i < 95; ++i)
        before[static_cast<std::size_t>(i)] = p->getParameter(i);
    const auto chunk = p->getChunk();
    const std::string text = plugin_tests::asText(chunk);
    for (const auto& row : parseTable())
        EXPECT_NE(text.find(" " + row.id + "=\""), std::string::npos) << row.id;

    auto q = load(LYRANT_FX_VST);
    q->setChunk(chunk);
    // The state is applied on the plug-in's message thread.
    auto applied = [&] {
        for (int i = 0; i < 95; ++i)
            if (std::fabs(q->getParameter(i) - before[static_cast<std::size_t>(i)]) > 1e-5f)
                return false;
        return true;
    };
    for (int tries = 0; tries < 500 && !applied(); ++tries) {
        q->idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (int i = 0; i < 95; ++i)
        EXPECT_NEAR(q->getParameter(i), before[static_cast<std::size_t>(i)], 1e-5) << i;
}

#endif
