// Resonant state-variable filter and general filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "RenderHarness.h"
#include "UGModuleRig.h"
#include "UGTestSupport.h"
#include "engine/ug/FilterCutoff.h"
#include "engine/ug/GeneralFilter.h"
#include "engine/ug/StateVariableFilter.h"

using namespace engine;
using namespace enginetest;

namespace {

using cd = std::complex<double>;

constexpr int kSvf = 24;
constexpr int kGen = 34;

// Host input 0 -> filter in output-chain slot 10 (cutoff in Hz from slot 3,
// resonance, depth or feedback from slot 4) -> recorder in slot 11 -> host output 0.
// With `cycle`, a mix in slot 5 sits between the input and the filter and
// reads the filter's output back with gain 0 (added first, so that the
// filter reads the mix directly and the cycle's one-sample delay lies on the
// way back).
struct FilterPatch {
    RenderHarness h;
    FilterPatch(int type, float rate, float cutoffHz, float third, int filterType, bool cycle = false)
        : h(0, rate) {
        h.renderer().setPitchFunction(&pitchAsHz);
        EXPECT_EQ(h.add(kProbeSource, -2, 1), 1);
        h.mapInput(0, 1, 0);
        h.post(RenderEvent::waveform(4).toInputChain(1), 0);
        EXPECT_EQ(h.add(kProbeSource, -1, 3), 3);
        EXPECT_EQ(h.add(kProbeSource, -1, 4), 4);
        h.post(RenderEvent::value(cutoffHz).toOutputChain(3), 0);
        h.post(RenderEvent::value(third).toOutputChain(4), 0);
        if (cycle) {
            EXPECT_EQ(h.add(kProbeMix, -1, 5), 5);
            h.post(RenderEvent::value(0.0f).toOutputChain(5), 0);
        }
        EXPECT_EQ(h.add(type, -1, 10), 10);
        if (cycle) {
            h.connect(-2, 1, 0, -1, 5, 0);
            h.connect(-1, 10, 0, -1, 5, 1);
            h.connect(-1, 5, 0, -1, 10, 0);
        } else {
            h.connect(-2, 1, 0, -1, 10, 0);
        }
        h.connect(-1, 3, 0, -1, 10, 1);
        if (filter()->getNumInputs() > 2) h.connect(-1, 4, 0, -1, 10, 2);  // the plain delay has two
        EXPECT_EQ(h.add(kProbeRecorder, -1, 11), 11);
        h.connect(-1, 10, 0, -1, 11, 0);
        h.mapOutput(0, 11, 0);
        h.post(RenderEvent::filterType(filterType).toOutputChain(10), 0);
    }
    Module* filter() { return h.renderer().getModule(-1, 10); }
    const std::vector<float>& y() const { return h.output(0); }
};

// One state-variable section (input u = x + previous x) at z^-1.
cd svfSection(double f, double q, int tap, cd zi) {
    const cd d = 1.0 - zi;
    const cd den = d * d + f * f * zi + q * f * zi * d;
    const cd num = tap == 0 ? cd(f * f) : tap == 1 ? d * d : f * d;
    return (1.0 + zi) * num / den;
}

const std::vector<int> kTones = {50,   100,  200,  300,  500,  700,  1000, 1500,  2000,  3000,
                                 4000, 4500, 5000, 5500, 6000, 7000, 8000, 10000, 14000, 20000};

}  // namespace

TEST(FilterCutoff, SlewClosesSmallStepsMovesFixedStepsAndScalesLargeOnes) {
    EXPECT_NEAR(slewCutoff(0.0f, 0.005f), 0.005f, 1e-7f);
    EXPECT_NEAR(slewCutoff(0.0f, 0.5f), 0.0085f, 1e-7f);
    EXPECT_NEAR(slewCutoff(0.0f, -2.0f), -0.017f, 1e-7f);
    EXPECT_EQ(slewCutoff(0.25f, NAN), 0.25f);
    EXPECT_EQ(slewCutoff(NAN, 0.25f), 0.25f);
    // -0.5 to 0.5: 118 updates.
    float s = -0.5f;
    int updates = 0;
    while (std::fabs(s - 0.5f) > 1e-6f && updates < 1000) {
        s = slewCutoff(s, 0.5f);
        ++updates;
    }
    EXPECT_EQ(updates, 118);
}

// The completed grid keeps the tuned rows, the flat top of F1 and Q1, positive
// values, and both sections stable everywhere up to resonance 0.98.
TEST(UGDLFilter, CoefficientGridIsCompleteAndStable) {
    auto at = [](int table, int row, int col) { return kSvfGrid[table][col + 11 * row]; };
    EXPECT_FLOAT_EQ(at(0, 0, 1), 0.623991f);
    EXPECT_FLOAT_EQ(at(1, 5, 2), 0.786436f);
    EXPECT_FLOAT_EQ(at(2, 5, 5), 1.0446f);
    EXPECT_FLOAT_EQ(at(3, 10, 1), 0.00169736f);
    EXPECT_FLOAT_EQ(at(3, 0, 10), 2.35764f);
    for (int t = 0; t < 4; ++t) {
        for (int r = 0; r < 11; ++r) {
            for (int c = 0; c < 11; ++c) {
                ASSERT_GT(at(t, r, c), 0.0f) << t << " " << r << " " << c;
                if (t < 2 && c > 3) {
                    ASSERT_EQ(at(t, r, c), at(t, r, 3));
                }
            }
        }
    }
    // Spectral radius of the section's state update (lp, bp).
    auto radius = [](double f, double q) {
        const double tr = 2.0 - f * f - f * q;
        const double det = 1.0 - f * q;
        const double disc = tr * tr - 4.0 * det;
        if (disc < 0.0) return std::sqrt(det);
        return std::max(std::fabs(tr + std::sqrt(disc)), std::fabs(tr - std::sqrt(disc))) / 2.0;
    };
    double worst = 0.0;
    for (int ci = 0; ci <= 400; ++ci) {
        for (int qi = 0; qi <= 196; ++qi) {
            const float c = ci / 400.0f;
            const float q = qi == 0 ? 0.00001f : qi * 0.005f;  // up to 0.98
            const SvfCoefficients k = lookupSvfCoefficients(c, q);
            const double r = std::max(radius(k.f1, k.q1), radius(k.f2, k.q2));
            ASSERT_LT(r, 1.0) << "cutoff " << c << " resonance " << q;
            worst = std::max(worst, r);
        }
    }
    EXPECT_GT(worst, 0.99);  // the sweep did reach the slow corner
}

// Steady-state gains at 20 frequencies against the transfer function of the
// same two sections: on a tuned grid point (coefficients as tuned) and between
// grid points on a filled row.
TEST(UGDLFilter, SineGainsMatchTheSectionEquations) {
    struct Point {
        float cutoffHz, resonance;
        SvfCoefficients k;
    };
    const Point points[] = {
        {4800.0f, 0.5f, {1.2138f, 0.786436f, 0.457496f, 0.35109f}},
        {1764.0f, 0.83f, lookupSvfCoefficients(2.0f * 1764.0f / 48000.0f, 0.83f)},
    };
    const double rate = 48000.0;
    const auto x = toneMix(kTones, 0.04, 72000, rate);
    for (const Point& p : points) {
        for (int type : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << "cutoff " << p.cutoffHz << " type " << type);
            FilterPatch f(kSvf, 48000.0f, p.cutoffHz, p.resonance, type);
            f.h.setInput(0, x);
            f.h.render(72000, 512);
            const double g = 0.24 / ((type == 0 ? 4.0 : 2.0) * p.resonance + 1.0);
            const int tap = type == 0 ? 0 : type == 1 ? 1 : 2;
            for (int hz : kTones) {
                const cd zi = zInverse(hz, rate);
                const double expected = g * std::abs(svfSection(p.k.f1, p.k.q1, tap, zi) * svfSection(p.k.f2, p.k.q2, tap, zi));
                const double measured = toneAmplitude(f.y(), 24000, 48000, hz, rate) / 0.04;
                EXPECT_NEAR(measured, expected, 0.01 * expected + 2e-4) << hz << " Hz";
            }
        }
    }
}

// Which cutoff and resonance the coefficients (and the gain) come from after
// one sub-block, by path. 48 kHz: control interval 19, so the control-rate
// path updates at samples 0, 20, 40, 60 and reads the cutoff at 0, 19, 38, 57
// (a rising cutoff is taken at once there; a falling one slews).
TEST(UGDLFilter, CoefficientsFollowTheCutoffByPath) {
    std::vector<float> ramp(64);  // unflagged cutoff: 100 Hz + 100 Hz per sample
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = 100.0f + 100.0f * static_cast<float>(i);
    std::vector<float> fall(ramp.rbegin(), ramp.rend());
    const float fallen = slewCutoff(slewCutoff(fall[0], fall[19]), fall[38]);  // rose at once to 6400 Hz, then slewed
    float slewed = 0.0f;  // a changing 1 kHz after 64 per-sample slew steps from 0
    for (int i = 0; i < 64; ++i) slewed = slewCutoff(slewed, 1000.0f);
    struct Case {
        const char* name;
        std::vector<float> cutoff;
        ModuleRig::Flags cutoffFlags;
        float resonance;
        int length;
        float hz, q;  // expected
    };
    const Case cases[] = {
        {"control rate, three updates", ramp, ModuleRig::kUnflagged, 0.5f, 58, ramp[38], 0.5f},
        {"control rate, four updates", ramp, ModuleRig::kUnflagged, 0.5f, 61, ramp[57], 0.5f},
        {"control rate, falling", fall, ModuleRig::kUnflagged, 0.5f, 58, fallen, 0.5f},
        {"modulated cutoff slews", {1000.0f}, ModuleRig::kChanging, 0.5f, 64, slewed, 0.5f},
        {"constant cutoff at once", {1000.0f}, ModuleRig::kConstant, 0.5f, 64, 1000.0f, 0.5f},
        {"resonance 1 clamps to 0.98", {1000.0f}, ModuleRig::kConstant, 1.0f, 64, 1000.0f, 0.98f},
        {"resonance 0 clamps to 0.00001", {1000.0f}, ModuleRig::kConstant, 0.0f, 64, 1000.0f, 0.00001f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleRig rig(std::make_unique<UGDLFilter>());
        rig.renderer().setPitchFunction(&pitchAsHz);
        rig.setInput(0, {0.1f, -0.1f}, ModuleRig::kUnflagged);
        rig.setInput(1, c.cutoff, c.cutoffFlags);
        rig.setConstant(2, c.resonance);
        rig.run(c.length, c.length);
        const SvfCoefficients want = lookupSvfCoefficients(2.0f * c.hz / 48000.0f, c.q);
        const SvfCoefficients got = rig.as<UGDLFilter>().getCoefficients();
        EXPECT_FLOAT_EQ(got.f1, want.f1);
        EXPECT_FLOAT_EQ(got.q1, want.q1);
        EXPECT_FLOAT_EQ(got.f2, want.f2);
        EXPECT_FLOAT_EQ(got.q2, want.q2);
        EXPECT_FLOAT_EQ(rig.as<UGDLFilter>().getGain(), 0.24f / (4.0f * c.q + 1.0f));
    }
}

TEST(UGDLFilter, TypeSetsTheGainRuleAndUnknownTypesKeepTheTaps) {
    // Both switch to high-pass at 1024 (cutoff and resonance unchanged); the
    // first then gets type 5, which keeps the taps and the gain rule of type 1.
    FilterPatch a(kSvf, 48000.0f, 2000.0f, 0.5f, 0), b(kSvf, 48000.0f, 2000.0f, 0.5f, 0);
    for (FilterPatch* f : {&a, &b}) {
        f->h.setInput(0, toneMix({300, 3000}, 0.4, 3072, 48000.0));
        f->h.render(1024, 512);
        EXPECT_FLOAT_EQ(dynamic_cast<UGDLFilter*>(f->filter())->getGain(), 0.24f / 3.0f);
        f->h.post(RenderEvent::filterType(1).toOutputChain(10), 1024);
        f->h.render(1024, 512);
        EXPECT_FLOAT_EQ(dynamic_cast<UGDLFilter*>(f->filter())->getGain(), 0.24f / 2.0f);
    }
    a.h.post(RenderEvent::filterType(5).toOutputChain(10), 2048);
    a.h.render(1024, 512);
    b.h.render(1024, 512);
    for (int i = 0; i < 3072; ++i) ASSERT_EQ(a.y()[i], b.y()[i]) << i;
}

TEST(UGGenFilter, TypeMessagesSwitchFamilyAndSetCoefficients) {
    FilterPatch f(kGen, 44100.0f, 1000.0f, 1.0f, 0);
    f.h.setInput(0, toneMix({440}, 0.5, 4096, 44100.0));
    f.h.render(512, 512);
    auto* gen = dynamic_cast<UGGenFilter*>(f.filter());
    float b0, b1, b2;
    gen->getCoefficients(b0, b1, b2);
    EXPECT_NEAR(b0, 0.066501f, 1e-6f);
    EXPECT_NEAR(b1, 0.066501f, 1e-6f);
    EXPECT_NEAR(b2, 0.866999f, 1e-6f);

    struct Step {
        int type;
        bool notch;
    };
    // 2 after a first-order type: high-pass; 2 after the notch: still a notch.
    const Step steps[] = {{2, false}, {3, true}, {2, true}, {1, false}};
    int64_t t = 512;
    for (const Step& s : steps) {
        f.h.post(RenderEvent::filterType(s.type).toOutputChain(10), t);
        f.h.render(512, 512);
        t += 512;
        EXPECT_EQ(gen->isNotch(), s.notch) << s.type;
        gen->getCoefficients(b0, b1, b2);
        if (!s.notch) {
            EXPECT_NEAR(b1, -b0, 1e-7f) << s.type;  // high-pass
        } else {
            EXPECT_NEAR(b0, b2, 1e-7f) << s.type;   // full-depth notch: zeros on the unit circle
        }
    }
}

// First-order low-pass and high-pass (bilinear, no pre-warping) and the
// normalised notch against their transfer functions at 44.1 kHz.
TEST(UGGenFilter, SineGainsMatchTheirEquations) {
    const double rate = 44100.0;
    std::vector<int> tones = kTones;
    tones.push_back(996);
    tones.push_back(998);
    const auto x = toneMix(tones, 0.04, 66150, rate);
    struct Case {
        const char* name;
        int type;
        float depth;
    };
    const Case cases[] = {{"low-pass", 0, 0.0f}, {"high-pass", 1, 0.0f}, {"notch 0.6", 3, 0.6f}, {"notch 1", 3, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilterPatch f(kGen, 44100.0f, 1000.0f, c.depth, c.type);
        f.h.setInput(0, x);
        f.h.render(66150, 512);
        auto measured = [&](int hz) { return toneAmplitude(f.y(), 22050, 44100, hz, rate) / 0.04; };
        const double w = 2.0 * M_PI * 1000.0, k = 2.0 * rate;
        for (int hz : tones) {
            const cd zi = zInverse(hz, rate);
            cd h;
            if (c.type == 3) {
                const double a = std::cos(w / rate), d = -2.0 * c.depth, cc = double(c.depth) * c.depth;
                const double e = 1.0 / (std::fabs(a * d) + 1.0 + cc);
                h = e * (1.0 + a * d * zi + cc * zi * zi);
            } else {
                const double b0 = c.type == 0 ? w / (w + k) : k / (w + k);
                const double b1 = c.type == 0 ? b0 : -b0;
                h = (b0 + b1 * zi) / (1.0 - (k - w) / (k + w) * zi);
            }
            EXPECT_NEAR(measured(hz), std::abs(h), 0.005 * std::abs(h) + 1e-4) << hz << " Hz";
        }
        if (c.type == 0) {
            // The -3 dB point lies near 998 Hz (the bilinear transform's warp).
            EXPECT_GT(measured(996), M_SQRT1_2);
            EXPECT_LT(measured(1000), M_SQRT1_2);
            EXPECT_NEAR(toDb(measured(998)), -3.0103, 0.02);
        }
        if (c.depth == 1.0f) {
            EXPECT_LT(measured(1000), 1e-3);  // more than 60 dB down
        }
    }
}

// On the control-rate path (cutoff and resonance neither constant nor
// changing) a cutoff jumping again and again between 330 Hz (pitch 0) and far
// above Nyquist (pitch 2, or 13 kHz: pitch 1) at high resonance, the state
// checked once per host block of 512: the output stays of the input's size.
TEST(UGDLFilter, CutoffJumpingPastNyquistAtHighResonanceStaysBounded) {
    struct Case {
        float resonance;
        int period;  // samples between jumps
        float high;  // pitch units
    };
    const Case cases[] = {{0.9f, 1, 2.0f}, {0.9f, 20, 2.0f}, {0.95f, 19, 2.0f},
                          {0.95f, 40, 2.0f}, {1.0f, 64, 2.0f}, {1.0f, 128, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "resonance " << c.resonance << ", every " << c.period << " samples to "
                                        << c.high);
        ModuleRig rig(std::make_unique<UGDLFilter>());
        std::vector<float> x(24576), cutoff(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            x[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
            cutoff[i] = (i / static_cast<std::size_t>(c.period)) % 2 == 1 ? c.high : 0.0f;
        }
        rig.setInput(0, x, ModuleRig::kUnflagged);
        rig.setInput(1, cutoff, ModuleRig::kUnflagged);
        rig.setConstant(2, c.resonance);
        for (std::size_t block = 0; block < x.size() / 512; ++block) {
            rig.module().beginBlock();
            rig.run(512, 64);
        }
        const auto& y = rig.output(0);
        for (std::size_t i = 0; i < y.size(); ++i) ASSERT_LT(std::fabs(y[i]), 2.0f) << i;
    }
}

// A NaN sample breaks the recursion for a moment only: the state-variable
// filter clears its state at the next host block, the general filter at the
// next sub-block; afterwards both match a clean run.
TEST(Filters, RecoverFromANaNInput) {
    for (int type : {kSvf, kGen}) {
        SCOPED_TRACE(type);
        std::vector<float> x = toneMix({440}, 0.5, 24000, 48000.0);
        FilterPatch clean(type, 48000.0f, 2000.0f, 0.5f, 0);
        clean.h.setInput(0, x);
        clean.h.render(24000, 512);
        x[1000] = NAN;
        // The NaN arises inside the engine: host input would enter as 0.
        FilterPatch broken(type, 48000.0f, 2000.0f, 0.5f, 0);
        static_cast<ProbeSource*>(broken.h.renderer().getModule(-2, 1))->samples = x;
        broken.h.post(RenderEvent::waveform(5).toInputChain(1), 0);
        broken.h.render(24000, 512);
        const auto& y = broken.y();
        EXPECT_TRUE(std::isnan(y[1000]));
        for (int i = 1024; i < 24000; ++i) ASSERT_TRUE(std::isfinite(y[i])) << i;
        for (int i = 12000; i < 24000; ++i) ASSERT_NEAR(y[i], clean.y()[i], 1e-5f) << i;
    }
}

namespace {

// Restores the floating-point control word on scope exit.
struct DenormalsKept {
#if defined(__SSE__)
    unsigned saved = _mm_getcsr();
    DenormalsKept() { _mm_setcsr(saved & ~(0x8000u | 0x0040u)); }  // flush-to-zero and denormals-are-zero off
    ~DenormalsKept() { _mm_setcsr(saved); }
#endif
};

}  // namespace

// An impulse, then 20 s of silence: no output sample is subnormal; the filters
// flag their output silent after 256 (state-variable) and 128 (general)
// samples of silent input, the echo rings out into zeros.
TEST(Filters, ImpulseThenSilenceLeavesNoSubnormalsAndGoesSilent) {
    DenormalsKept keep;
    RenderHarness h;
    h.run(R"(
        add source in 1
        event 0 in 1 29 i=3
        event 0 in 1 12 f=1
        event 1 in 1 29 i=2

        add source out 2
        event 0 out 2 12 f=0.3
        add source out 3
        event 0 out 3 12 f=0.98
        add source out 4
        event 0 out 4 12 f=1

        add 24 out 10
        connect -2 1 0 -1 10 0
        connect -1 2 0 -1 10 1
        connect -1 3 0 -1 10 2
        add 24 out 11
        event 0 out 11 15 i=2
        connect -2 1 0 -1 11 0
        connect -1 2 0 -1 11 1
        connect -1 3 0 -1 11 2
        add 34 out 12
        connect -2 1 0 -1 12 0
        connect -1 2 0 -1 12 1
        add 34 out 13
        event 0 out 13 15 i=3
        connect -2 1 0 -1 13 0
        connect -1 2 0 -1 13 1
        connect -1 4 0 -1 13 2
        add 20 out 14
        connect -2 1 0 -1 14 0
        event 0 out 14 12 f=10
        connect -1 3 0 -1 14 2

        add recorder out 20
        connect -1 10 0 -1 20 0
        add recorder out 21
        connect -1 11 0 -1 21 0
        add recorder out 22
        connect -1 12 0 -1 22 0
        add recorder out 23
        connect -1 13 0 -1 23 0
        add recorder out 24
        connect -1 14 0 -1 24 0
        out 0 20 0
        out 1 21 0
        out 2 22 0
        out 3 23 0
        out 4 24 0
    )");
    const ModuleSetting maxDelay{0, 100};
    h.renderer().configure(-1, 14, &maxDelay);
    auto silent = [&h](int slot) {
        return dynamic_cast<ProbeRecorder*>(h.renderer().getModule(-1, slot))->lastInputSilent;
    };
    for (int k = 0; k < 10; ++k) {  // 64-sample blocks: [1, 64), then [64k, 64k + 64)
        h.render(64, 64);
        SCOPED_TRACE(k);
        EXPECT_EQ(silent(20), k >= 5);  // 319 > 256 at the prepare of [320, 384)
        EXPECT_EQ(silent(21), k >= 5);
        EXPECT_EQ(silent(22), k >= 3);  // 191 > 128 at the prepare of [192, 256)
        EXPECT_EQ(silent(23), k >= 3);
        EXPECT_FALSE(silent(24));      // the echo rings on
    }
    h.render(20 * 48000, 512);
    for (int ch = 0; ch < 5; ++ch) {
        const auto& y = h.output(ch);
        bool sounded = false;
        for (std::size_t i = 0; i < y.size(); ++i) {
            ASSERT_NE(std::fpclassify(y[i]), FP_SUBNORMAL) << "channel " << ch << " sample " << i;
            sounded = sounded || std::fabs(y[i]) > 1e-4f;
        }
        EXPECT_TRUE(sounded) << ch;
    }
    EXPECT_EQ(h.output(4).back(), 0.0f);
}

// Inside a feedback cycle (a mix reading the module's output back with gain 0)
// the modules run sample by sample and give the same signal as outside.
TEST(Filters, RunSampleBySampleInsideAFeedbackCycle) {
    struct Case {
        const char* name;
        int type;
        int filterType;
    };
    const Case cases[] = {{"delay", 19, 0}, {"echo", 20, 0}, {"svf", kSvf, 0}, {"svf band-pass", kSvf, 2},
                          {"general", kGen, 0}, {"general high-pass", kGen, 1}};
    std::vector<float> x = toneMix({440}, 0.5, 4096, 48000.0);
    x[100] += 1.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> results[2];
        for (int cycle = 0; cycle < 2; ++cycle) {
            // Inside a cycle a constant cutoff slews in once per sub-block:
            // 0.002 pitch units (2 kHz here) is close enough to 0 to be
            // reached at once. Delays: 0.002 ms from that input + 10 ms offset;
            // the echo's feedback gain is 0.5.
            FilterPatch f(c.type, 48000.0f, 0.002f, 0.5f, c.filterType, cycle == 1);
            f.h.renderer().setPitchFunction([](float p) { return p * 1e6f; });
            const ModuleSetting maxDelay{0, 100};
            f.h.renderer().configure(-1, 10, &maxDelay);
            f.h.post(RenderEvent::value(10.0f).toOutputChain(10), 0);
            f.h.setInput(0, x);
            f.h.render(4096, 512);
            EXPECT_EQ(f.filter()->inCycle, cycle == 1);
            results[cycle] = f.y();
        }
        for (int i = 0; i < 4096; ++i) ASSERT_NEAR(results[1][i], results[0][i], 1e-5f) << i;
        EXPECT_GT(*std::max_element(results[1].begin(), results[1].end()), 0.02f);  // not trivially quiet
    }
}

// At full resonance a partial on the peak of the second section (about 38 dB
// of gain here) would ring up far past full scale: the resonance saturates
// near a magnitude of 8 (at most 12), while a quiet partial on the same peak
// still gets the linear gain.
TEST(UGDLFilter, FullResonanceOnAPartialSaturatesInsteadOfRingingUp) {
    const double rate = 48000.0;
    const float cutoffHz = 4800.0f, resonance = 0.98f;
    const SvfCoefficients k = lookupSvfCoefficients(2.0f * cutoffHz / 48000.0f, resonance);
    // The second section's pole angle: radius sqrt(1 - q2 f2), trace 2 - q2 f2 - f2^2.
    const double r = std::sqrt(1.0 - double(k.q2) * k.f2);
    const double peakHz = std::acos((2.0 - double(k.q2) * k.f2 - double(k.f2) * k.f2) / (2.0 * r)) * rate / (2.0 * M_PI);
    const cd zi = zInverse(peakHz, rate);
    const double g = 0.24 / (4.0 * resonance + 1.0);
    const double linearGain = g * std::abs(svfSection(k.f1, k.q1, 0, zi) * svfSection(k.f2, k.q2, 0, zi));
    ASSERT_GT(linearGain, 50.0);
    for (double amplitude : {0.01, 0.25}) {
        SCOPED_TRACE(testing::Message() << "partial " << amplitude);
        FilterPatch f(kSvf, 48000.0f, cutoffHz, resonance, 0);
        std::vector<float> x(72000);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * peakHz * static_cast<double>(i) / rate));
        f.h.setInput(0, x);
        f.h.render(72000, 512);
        const double measured = toneAmplitude(f.y(), 48000, 24000, peakHz, rate);
        double peak = 0.0;
        for (float v : f.y()) peak = std::max(peak, std::fabs(double(v)));
        if (amplitude * linearGain < 8.0) {
            EXPECT_NEAR(measured, amplitude * linearGain, 0.02 * amplitude * linearGain);
        } else {
            EXPECT_LT(peak, 12.0);
            EXPECT_GT(measured, 6.0);  // saturated, not silenced
        }
    }
}
