#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>

#include "EnsembleTestSupport.h"
#include "ensemble/dsp/EnsembleModules.h"
#include "ensemble/dsp/NineBandEQ.h"

using namespace engine;
using namespace enginetest;
using namespace ensemble;
using namespace ensembletest;

namespace {

// The equaliser at output slot 20, host input 0 through an input-chain source.
struct EqRig {
    RenderHarness h;
    CModule_9EQ* eq = nullptr;
    explicit EqRig(float rate) : h(0, rate) {
        registerTestModules(h.renderer());
        h.add(kProbeSource, -2, 1);
        h.post(RenderEvent::waveform(4).toInputChain(1), 0);
        h.mapInput(0, 1, 0);
        h.add(kTypeNineBandEQ, -1, 20);
        h.connect(-2, 1, 0, -1, 20, 0);
        h.mapOutput(0, 20, 0);
        eq = static_cast<CModule_9EQ*>(h.renderer().getModule(-1, 20));
    }
    void gain(int band, float db, int64_t at = 0) {
        h.post(RenderEvent(kMsgEqBandGain + band).setValue(db).toOutputChain(20), at);
    }
};

// Steady-state gain in dB for a sine at f through the equaliser.
double measureDb(float rate, const std::vector<std::pair<int, float>>& gains, double f) {
    EqRig rig(rate);
    for (const auto& [band, db] : gains) rig.gain(band, db);
    const std::size_t n = static_cast<std::size_t>(rate);
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * f * i / rate));
    rig.h.setInput(0, x);
    rig.h.render(static_cast<int>(n), 512);
    return 20.0 * std::log10(rms(rig.h.output(0), n / 2, n) / rms(x, n / 2, n));
}

// The equaliser's response worked out in double precision from the band
// design: a two-octave cookbook peaking section per middle band, a low shelf
// at 50 Hz and the low shelf at -z for the top band.
double designDb(float rate, const double g[9], double f) {
    std::complex<double> h = 1.0;
    const std::complex<double> z = std::polar(1.0, 2.0 * M_PI * f / rate);
    for (int b = 0; b < 9; ++b) {
        const double e = g[b] - (b < 8 ? 0.3 * g[b + 1] : 0.0) - (b > 0 ? 0.3 * g[b - 1] : 0.0);
        if (std::fabs(e) < 0.01) continue;
        const double w0 = 2.0 * M_PI * 50.0 * std::pow(2.0, b) / rate;
        const double alpha = std::sin(w0) * std::sinh(std::min(std::log(2.0) * w0 / std::sin(w0), M_PI / 2));
        const double a = std::pow(10.0, e / 40.0);
        double b0, b1, b2, a0, a1, a2;
        if (b > 0 && b < 8) {
            b0 = 1 + alpha * a; b1 = -2 * std::cos(w0); b2 = 1 - alpha * a;
            a0 = 1 + alpha / a; a1 = -2 * std::cos(w0); a2 = 1 - alpha / a;
        } else {
            const double c = std::cos(w0), p = 2 * std::sqrt(a) * alpha;
            b0 = a * ((a + 1) - (a - 1) * c + p); b1 = 2 * a * ((a - 1) - (a + 1) * c); b2 = a * ((a + 1) - (a - 1) * c - p);
            a0 = (a + 1) + (a - 1) * c + p; a1 = -2 * ((a - 1) + (a + 1) * c); a2 = (a + 1) + (a - 1) * c - p;
            if (b == 8) { b1 = -b1; a1 = -a1; }
        }
        const std::complex<double> zi = 1.0 / z;
        h *= (b0 + b1 * zi + b2 * zi * zi) / (a0 + a1 * zi + a2 * zi * zi);
    }
    return 20.0 * std::log10(std::abs(h));
}

}  // namespace

TEST(NineBandEQ, FlatSettingIsAnExactPassThrough) {
    EqRig rig(44100.0f);
    rig.gain(3, 0.005f);  // within 0.01 dB of flat: skipped
    std::vector<float> x(5000);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(std::sin(0.37 * i) * 0.7);
    rig.h.setInput(0, x);
    rig.h.render(5000, 512);
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_EQ(rig.h.output(0)[i], x[i]) << i;
    for (int b = 0; b < 9; ++b) EXPECT_FALSE(rig.eq->isBandActive(b)) << b;
}

TEST(NineBandEQ, BoostOn800HzBand) {
    const double g[9] = {0, 0, 0, 0, 6.0, 0, 0, 0, 0};
    const struct {
        double f, db;
    } points[] = {{800.0, 4.20}, {400.0, 0.95}, {1600.0, 0.95}};
    for (const auto& p : points) {
        const double measured = measureDb(44100.0f, {{4, 6.0f}}, p.f);
        EXPECT_NEAR(measured, p.db, 0.15) << p.f;
        EXPECT_NEAR(measured, designDb(44100.0f, g, p.f), 0.05) << p.f;
    }
}

TEST(NineBandEQ, TopBandIsAMirroredShelf) {
    // A boost on band 8 acts above half the sample rate minus 12800 Hz.
    const double g[9] = {0, 0, 0, 0, 0, 0, 0, 0, 9.0};
    struct {
        float rate;
        double f;
    } points[] = {{44100.0f, 1000.0}, {44100.0f, 9250.0}, {44100.0f, 18000.0},
                  {96000.0f, 9250.0}, {96000.0f, 20000.0}, {96000.0f, 40000.0}};
    for (const auto& p : points) {
        EXPECT_NEAR(measureDb(p.rate, {{8, 9.0f}}, p.f), designDb(p.rate, g, p.f), 0.05) << p.rate << " " << p.f;
    }
    EXPECT_GT(designDb(44100.0f, g, 18000.0), 6.0);
    EXPECT_LT(std::fabs(designDb(96000.0f, g, 20000.0)), 1.0);
    EXPECT_GT(designDb(96000.0f, g, 44000.0), 6.0);
}

TEST(NineBandEQ, EffectiveGainsAndActiveBands) {
    struct Case {
        std::vector<std::pair<int, float>> gains;
        std::vector<float> effective;  // per band
    } cases[] = {
        {{{4, 6.0f}}, {0, 0, 0, -1.8f, 6.0f, -1.8f, 0, 0, 0}},
        {{{0, 3.0f}, {1, 10.0f}}, {0.0f, 9.1f, -3.0f, 0, 0, 0, 0, 0, 0}},
        {{{8, -12.0f}}, {0, 0, 0, 0, 0, 0, 0, 3.6f, -12.0f}},
    };
    for (const auto& c : cases) {
        EqRig rig(44100.0f);
        for (const auto& [band, db] : c.gains) rig.gain(band, db);
        rig.h.render(64, 64);
        for (int b = 0; b < 9; ++b) {
            EXPECT_NEAR(rig.eq->effectiveGain(b), c.effective[static_cast<std::size_t>(b)], 1e-5f) << b;
            EXPECT_EQ(rig.eq->isBandActive(b), std::fabs(c.effective[static_cast<std::size_t>(b)]) >= 0.01f) << b;
        }
    }
}

TEST(NineBandEQ, GainMessageRecomputesOnlyTheBandAndItsNeighbours) {
    EqRig rig(44100.0f);
    rig.h.render(64, 64);
    int before[9];
    for (int b = 0; b < 9; ++b) before[b] = rig.eq->getRecomputeCount(b);
    rig.gain(8, 5.0f, 64);
    rig.gain(0, 5.0f, 64);
    rig.h.render(128, 64);
    // The touched bands glide (sound passes): once per sub-block at most.
    for (int b = 0; b < 9; ++b) {
        const bool touched = b == 0 || b == 1 || b == 7 || b == 8;
        const int count = rig.eq->getRecomputeCount(b) - before[b];
        if (touched) {
            EXPECT_GE(count, 1) << b;
            EXPECT_LE(count, 2) << b;
        } else {
            EXPECT_EQ(count, 0) << b;
        }
    }
}

TEST(NineBandEQ, BandsPastHalfTheSampleRateAreInactive) {
    // At 22050 Hz band 8's angle is past pi: the band is skipped, the others work.
    for (float rate : {22050.0f, 25600.0f}) {
        EqRig rig(rate);
        rig.gain(8, 12.0f);
        rig.gain(2, 6.0f);
        std::vector<float> x(4000);
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(std::sin(0.2 * i));
        rig.h.setInput(0, x);
        rig.h.render(4000, 512);
        EXPECT_FALSE(rig.eq->isBandActive(8)) << rate;
        EXPECT_TRUE(rig.eq->isBandActive(7)) << rate;  // -3.6 dB
        EXPECT_TRUE(rig.eq->isBandActive(2)) << rate;
        for (float v : rig.h.output(0)) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 10.0f);
    }
    EqRig fine(32000.0f);
    fine.gain(8, 12.0f);
    fine.h.render(64, 64);
    EXPECT_TRUE(fine.eq->isBandActive(8));
}

// Band by band over a sub-block gives exactly the samples of running each
// sample through the whole cascade in turn (some bands flat and skipped, host
// blocks that are not multiples of anything).
TEST(NineBandEQ, BandByBandEqualsTheSampleBySampleCascade) {
    EqRig rig(48000.0f);
    const float gains[9] = {4.0f, -6.0f, 0.0f, 9.0f, 2.5f, 0.0f, -12.0f, 7.0f, 3.0f};
    for (int b = 0; b < 9; ++b) rig.gain(b, gains[b]);
    std::vector<float> x(3000);
    uint32_t noise = 12345u;
    for (float& v : x) {
        noise = noise * 1664525u + 1013904223u;
        v = static_cast<float>(static_cast<int32_t>(noise)) * (0.5f / 2147483648.0f);
    }
    rig.h.setInput(0, x);
    rig.h.render(3000, 77);
    float state[9][4] = {};
    for (std::size_t i = 0; i < x.size(); ++i) {
        float v = x[i];
        for (int b = 0; b < 9; ++b) {
            if (!rig.eq->isBandActive(b)) continue;
            const auto& c = rig.eq->getCoefficients(b);
            float* s = state[b];
            const float y = c.b0 * v + c.b1 * s[0] + c.b2 * s[1] - c.a1 * s[2] - c.a2 * s[3] + kDenormalOffset;
            s[1] = s[0];
            s[0] = v;
            s[3] = s[2];
            s[2] = y;
            v = y;
        }
        ASSERT_EQ(rig.h.output(0)[i], v) << "sample " << i;
    }
}

// Gain changes while sound passes never take the output past what the
// loudest of the settings gives steadily (same input, same window): bands
// switched between +18 and -18 dB every 1024 samples on noise (they glide;
// jumping, the low sections' old states rang up to 3.5 times that), and the
// low shelf brought back from flat after a loud tone it last filtered has
// stopped (it starts from the signal it passed through, not from its old
// state).
TEST(NineBandEQ, GainChangesWhileSoundingNeverOvershoot) {
    using Gains = std::array<float, 9>;
    struct Case {
        const char* name;
        Gains first, second;  // alternating from sample 4096, every `period` samples
        int period;
        bool loudToneFirst;  // a loud 50 Hz tone until 4096, then quiet noise
        std::size_t from;    // the window checked
    };
    const Case cases[] = {
        {"low bands", {18, 18, 18, 0, 0, 0, 0, 0, 0}, {-18, -18, -18, 0, 0, 0, 0, 0, 0}, 1024, false, 4096},
        {"all bands", {18, 18, 18, 18, 18, 18, 18, 18, 18}, {-18, -18, -18, -18, -18, -18, -18, -18, -18}, 1024,
         false, 4096},
        {"low shelf back from flat", {0, 0, 0, 0, 0, 0, 0, 0, 0}, {18, 0, 0, 0, 0, 0, 0, 0, 0}, 4096, true, 8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> x(24000);
        uint32_t noise = 777u;
        for (std::size_t i = 0; i < x.size(); ++i) {
            noise = noise * 1664525u + 1013904223u;
            const float white = static_cast<float>(static_cast<int32_t>(noise)) / 2147483648.0f;
            x[i] = c.loudToneFirst && i < 4096 ? static_cast<float>(0.5 * std::sin(2.0 * M_PI * 50.0 * i / 48000.0))
                   : c.loudToneFirst          ? 0.01f * white
                                              : 0.25f * white;
        }
        // mode 0: switching (starting on `second` for a back-from-flat case), 1 and 2: `first` or `second` throughout
        auto peak = [&](int mode) {
            EqRig rig(48000.0f);
            const Gains& initial = mode == 2 || (mode == 0 && c.loudToneFirst) ? c.second : c.first;
            for (int b = 0; b < 9; ++b) rig.gain(b, initial[static_cast<std::size_t>(b)]);
            if (mode == 0) {
                for (int at = 4096, k = 0; at < 24000; at += c.period, ++k) {
                    const Gains& g = (k % 2 == 0) == !c.loudToneFirst ? c.second : c.first;
                    for (int b = 0; b < 9; ++b) rig.gain(b, g[static_cast<std::size_t>(b)], at);
                }
            }
            rig.h.setInput(0, x);
            rig.h.render(24000, 512);
            double m = 0.0;
            for (std::size_t i = c.from; i < x.size(); ++i) m = std::max(m, std::fabs(double(rig.h.output(0)[i])));
            return m;
        };
        EXPECT_LT(peak(0), 1.05 * std::max(peak(1), peak(2)));
    }
}
