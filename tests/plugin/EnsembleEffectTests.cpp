// The effect plug-in's phaser and ensemble through the VST 2 test host, and
// a host that declares a mono input. Every scenario sets all 95 parameters.
#include "EnsemblePluginSupport.h"

#include <pluginterfaces/fst/fst.h>

#include <numeric>

#if defined(LYRANT_FX_VST)

using namespace ensemble_plugin;

namespace {

constexpr double kSamplesPerMs = kRate / 1000.0;

// Normalised value that selects `step` of an enum with `steps` steps.
float enumStep(int step, int steps) { return (static_cast<float>(step) + 0.5f) / static_cast<float>(steps); }

// The same signal on both inputs.
AudioChannels both(std::vector<float> x) { return AudioChannels{x, x}; }

// Different signals on the two inputs: 441 Hz on the left, 661.5 Hz at
// another level on the right (both repeat every 200 samples).
AudioChannels twoSignals(int64_t n) {
    AudioChannels x = sine(n, 441.0, 0.25);
    x[1] = sine(n, 661.5, 0.15)[1];
    return x;
}

// The RMS of y over blocks of `block` samples.
std::vector<double> envelope(const std::vector<float>& y, std::size_t block) {
    std::vector<double> e(y.size() / block);
    for (std::size_t k = 0; k < e.size(); ++k) {
        double s = 0.0;
        for (std::size_t i = 0; i < block; ++i)
            s += double(y[k * block + i]) * double(y[k * block + i]);
        e[k] = std::sqrt(s / double(block));
    }
    return e;
}

// The period of an envelope, in blocks: the first lag, after the
// autocorrelation has once gone negative, at which it exceeds 0.8, refined to
// its local maximum.
double periodInBlocks(std::vector<double> e) {
    const double mean = std::accumulate(e.begin(), e.end(), 0.0) / double(e.size());
    for (double& v : e)
        v -= mean;
    auto r = [&](std::size_t lag) {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (std::size_t i = 0; i + lag < e.size(); ++i) {
            xy += e[i] * e[i + lag];
            xx += e[i] * e[i];
            yy += e[i + lag] * e[i + lag];
        }
        return xy / std::sqrt(xx * yy + 1e-300);
    };
    bool wentNegative = false;
    for (std::size_t lag = 1; lag < e.size() / 2; ++lag) {
        const double here = r(lag);
        wentNegative = wentNegative || here < 0.0;
        if (!wentNegative || here < 0.8)
            continue;
        while (r(lag + 1) > r(lag))
            ++lag;
        const double a = r(lag - 1), b = r(lag), c = r(lag + 1);
        return double(lag) + 0.5 * (a - c) / (a - 2.0 * b + c);
    }
    return 0.0;
}

class EnsembleEffect : public EnsemblePlugin {
protected:
    void SetUp() override {
        EnsemblePlugin::SetUp();
        p = load(LYRANT_FX_VST);
    }
    std::unique_ptr<VstPlugin> p;
};

}  // namespace

// A steady tone through the phaser alone (wet only, colour 0: the notch at the
// sweep's centre): its level rises and falls once per sweep cycle. 1102.5 Hz
// repeats every 40 samples, so 40-sample blocks give a ripple-free envelope.
TEST_F(EnsembleEffect, PhaserSweepPeriodFollowsRateAndTempo) {
    struct Case {
        float sync, syncRate, rate;
        double bpm, periodSeconds;
    };
    auto hz = [](float v) { return 0.01 + 3.99 * double(v) * double(v) * double(v); };
    const Case cases[] = {
        {0.0f, 0.5f, 0.6288997f, 120.0, 1.0 / hz(0.6288997f)},  // about 1 Hz
        {0.0f, 0.5f, 0.8f, 120.0, 1.0 / hz(0.8f)},              // about 2.05 Hz
        {1.0f, enumStep(6, 13), 0.8f, 120.0, 0.5},              // "1/4": four sixteenths
        {1.0f, enumStep(4, 13), 0.8f, 90.0, 1.0},               // "1/4.": six sixteenths
        {1.0f, enumStep(8, 13), 0.2f, 120.0, 1.0 / 3.0},        // "1/4t"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sync " << c.sync << " rate " << c.rate << " bpm " << c.bpm);
        auto fx = dry();
        fx[kPhaserOn] = 1.0f;
        fx[kPhaserMix] = 1.0f;
        fx[kPhaserColour] = 0.0f;
        fx[kPhaserSync] = c.sync;
        fx[kPhaserSyncRate] = c.syncRate;
        fx[kPhaserRate] = c.rate;
        p->setTempo(c.bpm);
        setAll(*p, fx);
        const auto n = static_cast<int64_t>(5 * kRate);
        p->setInput(sine(n, 1102.5, 0.25));
        p->render(static_cast<int64_t>(kRate));  // the colour glides to 0
        const AudioChannels y = p->render(n - static_cast<int64_t>(kRate));
        const auto e = envelope(y[0], 40);
        EXPECT_NEAR(periodInBlocks(e) * 40.0 / kRate, c.periodSeconds, 0.005 * c.periodSeconds);
        // The notch passes the tone: the level falls deeply once per cycle.
        EXPECT_LT(*std::min_element(e.begin(), e.end()), 0.1 * *std::max_element(e.begin(), e.end()));
    }
}

// With the ensemble off the phaser gets the mono mix (L + R) / 2; off, or on
// with its mix at the minimum, it passes that mix on to both outputs.
TEST_F(EnsembleEffect, PhaserOffOrMixAtMinimumPassesTheMonoMix) {
    struct Case {
        float on, mix;
        bool passes;
    };
    for (const Case& c : {Case{0.0f, 1.0f, true}, Case{1.0f, 0.0f, true}, Case{1.0f, 1.0f, false}}) {
        SCOPED_TRACE(testing::Message() << "on " << c.on << " mix " << c.mix);
        auto fx = dry();
        fx[kPhaserOn] = c.on;
        fx[kPhaserMix] = c.mix;
        setAll(*p, fx);
        const auto n = static_cast<int64_t>(kRate / 2);
        const auto x = twoSignals(n);
        p->setInput(x);
        p->render(n);
        p->setInput(x);
        const AudioChannels y = p->render(n);
        for (int ch = 0; ch < 2; ++ch) {
            double worst = 0.0;
            for (std::size_t i = 0; i < x[0].size(); ++i)
                worst = std::max(worst, std::fabs(double(y[ch][i]) - 0.5 * (double(x[0][i]) + double(x[1][i]))));
            if (c.passes)
                EXPECT_LT(worst, 0.25 * 0.00115) << "channel " << ch;  // within 0.01 dB, no latency
            else
                EXPECT_GT(worst, 0.05) << "channel " << ch;
        }
    }
}

// A linear input x(n) = c n read by the Vintage taps gives back their delays:
// left = x(n - d1) + x(n - d2), right = x(n - d2) + x(n - d3), and the three
// taps of one LFO's phases add up to 15 ms.
TEST_F(EnsembleEffect, VintageTapsSwingAroundFiveMilliseconds) {
    for (float depth : {1.0f, 0.5f}) {
        SCOPED_TRACE(depth);
        auto fx = dry();
        fx[kChorusOn] = 1.0f;
        fx[kChorusType] = 0.0f;
        fx[kChorusRate] = 1.0f;  // 1 Hz
        fx[kChorusDepth] = depth;
        fx[kChorusWidth] = 0.5f;  // width 1: the widener passes both sides
        setAll(*p, fx);
        settle(*p);
        // Ramps of 100 ms, each read once the taps are past its start, so that
        // rounding in the gain stages stays far below a sample.
        const double c = 1e-4;
        const std::size_t period = 4410, n = 30 * period;
        std::vector<float> x(n);
        for (std::size_t i = 0; i < n; ++i)
            x[i] = static_cast<float>(c * double(i % period));
        p->setInput(both(x));
        const AudioChannels y = p->render(static_cast<int64_t>(n));
        double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9}, sum[3] = {0, 0, 0};
        int count = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double j = double(i % period);
            if (j < 400.0)
                continue;
            const double s01 = (2.0 * j - y[0][i] / c) / kSamplesPerMs;
            const double s12 = (2.0 * j - y[1][i] / c) / kSamplesPerMs;
            const double d[3] = {15.0 - s12, s01 + s12 - 15.0, 15.0 - s01};
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], d[k]);
                hi[k] = std::max(hi[k], d[k]);
                sum[k] += d[k];
            }
            ++count;
        }
        // 5 ms +- (0.76 + 0.76 x 0.48) x depth x the LFO's swing (at most 10/9
        // for the third phase).
        const double swing = 1.1248 * (0.25 + 0.75 * double(depth));
        for (int k = 0; k < 3; ++k) {
            EXPECT_GT(lo[k], 5.0 - swing * 1.112) << k;
            EXPECT_LT(hi[k], 5.0 + swing * 1.112) << k;
            EXPECT_GT(hi[k] - lo[k], 1.6 * swing) << k;
            EXPECT_NEAR(sum[k] / count, 5.0, 0.02) << k;
        }
    }
}

// Impulses far enough apart (59 ms, longer than the 55 ms lines) show every
// Modern tap: the dry share at 0 ms, then per channel the taps of two LFOs.
TEST_F(EnsembleEffect, ModernTapRanges) {
    auto fx = dry();
    fx[kChorusOn] = 1.0f;
    fx[kChorusType] = 1.0f;
    fx[kChorusRate] = 1.0f;  // the slowest LFO: 0.168 Hz
    fx[kChorusDepth] = 1.0f;
    fx[kChorusWidth] = 0.5f;
    setAll(*p, fx);
    settle(*p);
    const std::size_t spacing = 2603, count = 115;  // 6.8 s: a whole cycle of every LFO
    std::vector<float> x(spacing * count, 0.0f);
    for (std::size_t k = 0; k < count; ++k)
        x[k * spacing] = 1.0f;
    p->setInput(both(x));
    const AudioChannels y = p->render(static_cast<int64_t>(x.size()));

    // Earliest and latest arrival (ms) of a tap within [fromMs, toMs) after
    // each impulse, over all impulses.
    auto arrivals = [&](int ch, double fromMs, double toMs) {
        double first = 1e9, last = -1e9;
        for (std::size_t k = 0; k < count; ++k)
            for (auto i = static_cast<std::size_t>(fromMs * kSamplesPerMs); i < toMs * kSamplesPerMs; ++i)
                if (std::fabs(y[static_cast<std::size_t>(ch)][k * spacing + i]) > 0.1) {
                    first = std::min(first, double(i) / kSamplesPerMs);
                    last = std::max(last, double(i) / kSamplesPerMs);
                }
        return std::pair{first, last};
    };
    // The dry share 0.3 on both sides, at once.
    EXPECT_NEAR(y[0][0], 0.3, 1e-3);
    EXPECT_NEAR(y[1][0], 0.3, 1e-3);
    // centre - (coefficient x 1.5 x depth) x LFO value, the value reaching
    // +-10/9 in the third phase: left 2.403 ms (0.63) and 28.1029 ms (21),
    // right 18.89 ms (12.3), which covers the 7.23 ms taps (0.465).
    struct Range {
        int ch;
        double fromMs, toMs, lo, hi;
    };
    const double w = 10.0 / 9.0;
    for (const Range& r : {Range{0, 1.0, 4.0, 2.403 - 0.63 * w, 2.403 + 0.63 * w},
                           Range{0, 4.0, 58.0, 28.1029 - 21.0 * w, 28.1029 + 21.0 * w},
                           Range{1, 1.0, 58.0, 18.89 - 12.3 * w, 18.89 + 12.3 * w}}) {
        SCOPED_TRACE(testing::Message() << "channel " << r.ch << " from " << r.fromMs << " ms");
        const auto [first, last] = arrivals(r.ch, r.fromMs, r.toMs);
        EXPECT_NEAR(first, r.lo, 0.1);
        EXPECT_NEAR(last, r.hi, 0.1);
    }
}

// A constant input makes the wet/dry mix readable: the Vintage taps give
// twice the input, dry gives the input, so out = in x (1 + mix). Switching
// the ensemble off or on ramps the mix over 100 ms (4410 samples).
TEST_F(EnsembleEffect, OnAndOffRampOver100Ms) {
    const double a = 0.25;
    const auto dc = [&](double seconds) {
        return both(std::vector<float>(static_cast<std::size_t>(seconds * kRate), static_cast<float>(a)));
    };
    // Expected output i samples after the switch, ramping from `from` to `to`.
    const auto expectRamp = [&](const std::vector<float>& y, double from, double to) {
        for (std::size_t i : {0u, 1103u, 2205u, 3308u, 4400u}) {
            const double m = from + (to - from) * double(i) / 4410.0;
            EXPECT_NEAR(y[i], a * (1.0 + m), a * 0.003) << i;
        }
        for (std::size_t i = 4420; i < y.size(); i += 97)
            ASSERT_NEAR(y[i], a * (1.0 + to), a * 1e-4) << i;
    };
    struct Case {
        int index;
        float off, on;
    };
    // Switched by ChorusOn, and by the depth at its minimum while it stays on.
    for (const Case& c : {Case{kChorusOn, 0.0f, 1.0f}, Case{kChorusDepth, 0.0f, 0.9f}}) {
        SCOPED_TRACE(c.index);
        auto fx = dry();
        fx[kChorusOn] = 1.0f;
        fx[kChorusType] = 0.0f;
        fx[kChorusDepth] = 0.9f;
        fx[kChorusWidth] = 0.5f;
        setAll(*p, fx);
        p->setInput(dc(0.5));
        p->render(static_cast<int64_t>(kRate / 2));

        p->setParameter(c.index, c.off);
        p->setInput(dc(0.3));
        AudioChannels y = p->render(static_cast<int64_t>(0.3 * kRate));
        expectRamp(y[0], 1.0, 0.0);
        expectRamp(y[1], 1.0, 0.0);

        p->setParameter(c.index, c.on);
        p->setInput(dc(0.3));
        y = p->render(static_cast<int64_t>(0.3 * kRate));
        expectRamp(y[0], 0.0, 1.0);

        // The ramp moves with time, input or not: switched off in silence,
        // the ensemble is dry as soon as sound returns.
        p->setInput({});
        p->render(static_cast<int64_t>(kRate / 2));
        p->setParameter(c.index, c.off);
        p->render(static_cast<int64_t>(kRate / 2));
        p->setInput(dc(0.3));
        y = p->render(static_cast<int64_t>(0.3 * kRate));
        for (std::size_t i = 0; i < y[0].size(); i += 7)
            ASSERT_NEAR(y[0][i], a, a * 1e-4) << i;
    }
}

// Every effect switched off while the host plays silence: when sound returns
// impulses come out on time as the mono mix, (L + R) / 2 on both sides (the
// ensemble's ramp, the phaser's and the delay's have run out in the silence).
TEST_F(EnsembleEffect, EffectsSwitchedOffInSilenceAreOffWhenSoundReturns) {
    auto fx = dry();
    fx[kChorusOn] = 1.0f;
    fx[kChorusDepth] = 0.9f;
    fx[kPhaserOn] = 1.0f;
    fx[kDelayOn] = 1.0f;
    setAll(*p, fx);
    p->setInput(sine(static_cast<int64_t>(kRate / 2), 440.0, 0.25));
    p->render(static_cast<int64_t>(kRate / 2));
    p->setInput({});
    p->render(static_cast<int64_t>(kRate / 10));
    for (int index : {kChorusOn, kPhaserOn, kDelayOn})
        p->setParameter(index, 0.0f);
    p->render(static_cast<int64_t>(kRate));

    const std::size_t n = 4096;
    AudioChannels x(2, std::vector<float>(n, 0.0f));
    x[0][100] = 0.5f;
    x[1][100] = -0.2f;
    x[1][300] = 0.4f;
    p->setInput(x);
    const AudioChannels y = p->render(static_cast<int64_t>(n));
    for (int c = 0; c < 2; ++c) {
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_NEAR(y[static_cast<std::size_t>(c)][i], 0.5f * (x[0][i] + x[1][i]), 1e-4) << c << " " << i;
    }
}

// What a stereo input becomes in each setting, as docs/user-guide.md says:
// with the ensemble off the effect is mono, (L + R) / 2 on both outputs
// before the phaser and the delay, so opposite sides (L = -R) give silence
// whatever else is on; with the ensemble on its Width sets the image, at 50%
// each output from its own input only (with Depth at 0% the input unchanged),
// at 0% the mono mix, at 100% each side minus a third of the other. These
// hold at Output 0 dB; the default program (FX All Effects) has +4 dB, so
// with its effects off a left-only input comes out 2 dB down on both sides.
// Each setting hears its input for a second first, so that what rings on is
// of the same kind.
TEST_F(EnsembleEffect, StereoInputInEachSetting) {
    const auto n = static_cast<int64_t>(kRate / 2);
    enum class Input { differentSides, leftOnly, oppositeSides };
    const auto input = [&](Input kind) {
        AudioChannels x = twoSignals(n);
        if (kind == Input::leftOnly)
            std::fill(x[1].begin(), x[1].end(), 0.0f);
        if (kind == Input::oppositeSides)
            for (std::size_t i = 0; i < x[0].size(); ++i)
                x[1][i] = -x[0][i];
        return x;
    };
    // Output = own x L-or-R + other x the other side, within `floor`;
    // `exact` false: only that the right output stays within `floor` for a
    // left-only input (and the left one does not). The phaser has a floor
    // of its own (far below -60 dBFS), which a mix that cancels does not
    // switch off as host silence does.
    struct Case {
        const char* name;
        std::map<int, float> overrides;
        Input kind;
        double own, other;
        bool exact;
        double floor = 1e-5;
        bool onDefaultProgram = false;  // only `overrides` set, the rest as a new instance has it
    };
    auto with = [](std::map<int, float> o) {
        auto fx = EnsemblePlugin::dry();
        for (const auto& [k, v] : o)
            fx[k] = v;
        return fx;
    };
    const Case cases[] = {
        {"every effect off", with({}), Input::differentSides, 0.5, 0.5, true},
        {"every effect off, left only", with({}), Input::leftOnly, 0.5, 0.5, true},
        {"every effect off, opposite sides", with({}), Input::oppositeSides, 0.5, 0.5, true},
        {"phaser only, opposite sides", with({{kPhaserOn, 1.0f}, {kPhaserMix, 1.0f}}), Input::oppositeSides, 0.0, 0.0,
         true, 1e-3},
        {"delay only, opposite sides", with({{kDelayOn, 1.0f}}), Input::oppositeSides, 0.0, 0.0, true},
        {"ensemble on at depth 0, width 50%", with({{kChorusOn, 1.0f}, {kChorusDepth, 0.0f}, {kChorusWidth, 0.5f}}),
         Input::differentSides, 1.0, 0.0, true},
        {"ensemble on at depth 0, width 0%", with({{kChorusOn, 1.0f}, {kChorusDepth, 0.0f}, {kChorusWidth, 0.0f}}),
         Input::differentSides, 0.5, 0.5, true},
        {"ensemble on at depth 0, width 100%", with({{kChorusOn, 1.0f}, {kChorusDepth, 0.0f}, {kChorusWidth, 1.0f}}),
         Input::differentSides, 1.0, -1.0 / 3.0, true},
        {"ensemble on, width 50%, left only", with({{kChorusOn, 1.0f}, {kChorusDepth, 0.9f}, {kChorusWidth, 0.5f}}),
         Input::leftOnly, 0.0, 0.0, false},
        {"every effect on, width 50%, left only",
         with({{kChorusOn, 1.0f}, {kChorusDepth, 0.9f}, {kChorusWidth, 0.5f}, {kPhaserOn, 1.0f}, {kDelayOn, 1.0f}}),
         Input::leftOnly, 0.0, 0.0, false, 1e-3},
        {"the default program with every effect off, left only", {{kChorusOn, 0.0f}, {kPhaserOn, 0.0f}, {kDelayOn, 0.0f}},
         Input::leftOnly, 0.5 * std::pow(10.0, 4.0 / 20.0), 0.5 * std::pow(10.0, 4.0 / 20.0), true, 1e-4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fresh = load(LYRANT_FX_VST);
        if (c.onDefaultProgram) {
            for (const auto& [index, value] : c.overrides)
                fresh->setParameter(index, value);
        } else {
            setAll(*fresh, c.overrides);
        }
        const AudioChannels x = input(c.kind);
        for (int i = 0; i < 2; ++i) {
            fresh->setInput(x);
            fresh->render(n);
        }
        fresh->setInput(x);
        const AudioChannels y = fresh->render(n);
        if (c.exact) {
            for (int ch = 0; ch < 2; ++ch) {
                const auto& own = x[static_cast<std::size_t>(ch)];
                const auto& other = x[static_cast<std::size_t>(1 - ch)];
                double worst = 0.0;
                for (std::size_t i = 0; i < own.size(); ++i)
                    worst = std::max(worst, std::fabs(double(y[ch][i]) - c.own * own[i] - c.other * other[i]));
                EXPECT_LT(worst, c.floor) << "output " << ch;
            }
        } else {
            EXPECT_GT(peak(y[0], 0, y[0].size()), 0.05);
            EXPECT_LT(peak(y[1], 0, y[1].size()), c.floor);
        }
    }
}

// A VST 2 host offers a mono input through effSetSpeakerArrangement (while
// suspended); it still passes two input pointers to processReplacing, and the
// plug-in must read only the first one, for both sides.
TEST_F(EnsembleEffect, MonoHostInputFeedsBothSides) {
    auto fx = dry();
    fx[kChorusOn] = 1.0f;      // width 1 keeps left and right apart...
    fx[kChorusDepth] = 0.0f;   // ...while the ensemble itself is off
    fx[kChorusWidth] = 0.5f;
    setAll(*p, fx);

    // An arrangement with room for two speakers.
    constexpr std::size_t words = (sizeof(t_fstSpeakerArrangement) + 2 * sizeof(t_fstSpeakerProperties)) / 8 + 1;
    auto arrange = [&](int inputType, int inputChannels) {
        std::vector<uint64_t> inStorage(words, 0), outStorage(words, 0);
        auto* in = reinterpret_cast<t_fstSpeakerArrangement*>(inStorage.data());
        auto* out = reinterpret_cast<t_fstSpeakerArrangement*>(outStorage.data());
        in->type = inputType;
        in->numChannels = inputChannels;
        out->type = kSpeakerArrStereo;
        out->numChannels = 2;
        p->suspend();
        const auto accepted = p->dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(in), out);
        p->resume();
        t_fstSpeakerArrangement* nowIn = nullptr;
        t_fstSpeakerArrangement* nowOut = nullptr;
        p->dispatch(effGetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&nowIn), &nowOut);
        EXPECT_NE(nowIn, nullptr);
        if (nowIn != nullptr) {
            EXPECT_EQ(nowIn->numChannels, inputChannels);
        }
        return accepted;
    };
    // Left: a 441 Hz tone; right: another tone that must not be heard in mono.
    const auto n = static_cast<int64_t>(kRate / 2);
    auto input = [&] {
        AudioChannels x = sine(n, 441.0, 0.25);
        x[1] = sine(n, 3000.0, 0.5)[1];
        return x;
    };
    // Each side's output against the input it should carry.
    auto check = [&](int leftOf, int rightOf) {
        p->setInput(input());
        p->render(n);
        const AudioChannels x = input();
        p->setInput(x);
        const AudioChannels y = p->render(n);
        for (auto [ch, source] : {std::pair{0, leftOf}, std::pair{1, rightOf}}) {
            double worst = 0.0;
            for (std::size_t i = 0; i < y[0].size(); ++i)
                worst = std::max(worst, std::fabs(double(y[ch][i]) - double(x[source][i])));
            EXPECT_LT(worst, 0.5 * 0.00115) << "output " << ch << " from input " << source;
        }
    };
    EXPECT_EQ(p->numInputs(), 2);
    check(0, 1);
    ASSERT_EQ(arrange(kSpeakerArrMono, 1), 1);
    check(0, 0);
    ASSERT_EQ(arrange(kSpeakerArrStereo, 2), 1);
    check(0, 1);
}

#endif
