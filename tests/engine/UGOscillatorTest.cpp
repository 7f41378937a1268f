// UGSuperOsc: correction tables, band-limiting, kernels, sync, increments.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <vector>

#include "RenderHarness.h"
#include "UGModuleRig.h"
#include "engine/ug/OscillatorTables.h"
#include "engine/ug/SuperOsc.h"

using namespace engine;
using enginetest::ModuleRig;
using enginetest::RenderHarness;
namespace ot = engine::osctables;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kRate = 48000.0f;

float hertzPitch(float p) { return p; }  // pitch input read as hertz

struct Osc {
    ModuleRig rig{std::make_unique<UGSuperOsc>(), kRate};
    explicit Osc(int waveform) {
        rig.renderer().setPitchFunction(&hertzPitch);
        rig.module().handleMessage(RenderEvent::waveform(waveform));
        rig.setConstant(1, 0.0f);
        rig.setConstant(2, 0.5f);
    }
    UGSuperOsc& osc() { return rig.as<UGSuperOsc>(); }
};

// Level of the component at `hz` in a Blackman-Harris windowed signal,
// relative to a full-scale sine (amplitude 1 gives 1).
double level(const std::vector<float>& x, double hz) {
    const std::size_t n = x.size();
    static std::vector<double> window;
    static double wsum = 0.0;
    if (window.size() != n) {
        window.resize(n);
        wsum = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double t = 2.0 * kPi * static_cast<double>(i) / static_cast<double>(n);
            window[i] = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
            wsum += window[i];
        }
    }
    const std::complex<double> rotate = std::polar(1.0, -2.0 * kPi * hz / kRate);
    std::complex<double> z = 1.0, acc = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        acc += window[i] * static_cast<double>(x[i]) * z;
        z *= rotate;
    }
    return 2.0 * std::abs(acc) / wsum;
}

// Worst aliased component below 0.4 fs, in dB under the fundamental f0.
double worstAliasDb(const std::vector<float>& x, double f0) {
    const double fundamental = level(x, f0);
    double worst = 0.0;
    // Harmonics up to 12 fs: above, the correction's stop band and the 1/k
    // fall-off leave nothing measurable.
    for (int k = 2; k * f0 < 12.0 * kRate; ++k) {
        const double f = k * f0;
        if (f < kRate / 2) continue;  // a real harmonic
        double a = std::fmod(f, kRate);
        if (a > kRate / 2) a = kRate - a;
        if (a >= 0.4 * kRate) continue;
        const double nearest = std::round(a / f0) * f0;
        if (std::fabs(a - nearest) < 40.0) continue;  // on top of a harmonic: not separable
        worst = std::max(worst, level(x, a));
    }
    return 20.0 * std::log10(worst / fundamental);
}

}  // namespace

// ------------------------------------------------------------------ tables

TEST(UGSuperOscTables, StepAndRampProperties) {
    const int n = ot::kStepEntries;
    std::vector<double> b(static_cast<std::size_t>(n));  // the band-limited step
    for (int i = 0; i < n; ++i) {
        const float v = ot::kStep[i].value;
        if (i < 44 || i > 4576) {
            ASSERT_EQ(v, 0.0f) << i;
        }
        b[static_cast<std::size_t>(i)] = v + (i >= ot::kEdgeEntry ? 1.0 : 0.0);
        const double next = i + 1 < n ? ot::kStep[i + 1].value + (i == ot::kEdgeEntry - 1 ? 1.0 : 0.0) : v;
        ASSERT_NEAR(ot::kStep[i].delta, next - v, 1e-7) << i;
    }
    EXPECT_EQ(ot::kStep[n - 1].delta, 0.0f);
    // Ramp: the running sum of the step correction minus the ideal ramp.
    double sum = 0.0;
    for (int i = 0; i < ot::kRampEntries; ++i) {
        if (i > 4568) {
            ASSERT_EQ(ot::kRamp[i], 0.0f) << i;
            continue;
        }
        if (i >= 1) sum += b[static_cast<std::size_t>(i)];
        const double expected = sum / 64.0 - std::max(0.0, (i - 256) / 64.0);
        ASSERT_NEAR(ot::kRamp[i], expected, 2e-6) << i;
    }
    EXPECT_LT(std::fabs(ot::kRamp[4568]), 1e-4);  // settles: no offset left at the window's end
    // Shape: rises through 0.5 just after the ideal edge, overshoots by about a fifth.
    int cross = 0;
    while (b[static_cast<std::size_t>(cross)] < 0.5) ++cross;
    EXPECT_NEAR(cross / 64.0, 4.25, 0.1);
    const double peak = *std::max_element(b.begin(), b.end());
    EXPECT_GT(peak, 1.15);
    EXPECT_LT(peak, 1.25);
    // Magnitude response of the step's derivative (f in units of the sample rate).
    auto response = [&](double f) {
        std::complex<double> acc = 0.0;
        double prev = 0.0;
        for (int i = 0; i < n; ++i) {
            const double d = b[static_cast<std::size_t>(i)] - prev;
            prev = b[static_cast<std::size_t>(i)];
            acc += d * std::polar(1.0, -2.0 * kPi * f * i / 64.0);
        }
        return std::abs(acc);
    };
    for (double f = 0.0; f <= 0.42; f += 0.01) EXPECT_NEAR(response(f), 1.0, 0.0002) << f;
    EXPECT_NEAR(20 * std::log10(response(0.45)), -2.3, 0.3);
    EXPECT_NEAR(20 * std::log10(response(0.48)), -24.0, 1.5);
    double worstStop = 0.0;
    for (double f = 0.5; f <= 32.0; f += 0.0137) worstStop = std::max(worstStop, response(f));
    EXPECT_LT(20 * std::log10(worstStop), -75.0);
}

// ------------------------------------------------------------------ spectra

TEST(UGSuperOsc, SawtoothAliasesAtLeast70dBDown) {
    Osc o(UGSuperOsc::kSaw);
    o.rig.setConstant(0, 997.0f);  // about 1 kHz; aliases fall between harmonics
    o.rig.run(4096, 256);
    o.rig.clearOutputs();
    o.rig.run(16384, 256);
    const double f0 = o.osc().getIncrement() * kRate;
    const double alias = worstAliasDb(o.rig.output(0), f0);
    EXPECT_LT(alias, -70.0);
    RecordProperty("worst_alias_db", std::to_string(alias));

    // The measurement sees aliasing: a naive sawtooth of the same frequency fails.
    std::vector<float> naive(16384);
    double p = 0.0;
    for (auto& v : naive) {
        v = static_cast<float>(1.0 - 2.0 * p);
        p = std::fmod(p + f0 / kRate, 1.0);
    }
    EXPECT_GT(worstAliasDb(naive, f0), -40.0);
}

TEST(UGSuperOsc, SquareHasNoEvenHarmonics) {
    Osc o(UGSuperOsc::kPulse);
    o.rig.setConstant(0, 997.0f);
    o.rig.run(4096, 256);
    o.rig.clearOutputs();
    o.rig.run(16384, 256);
    const auto& y = o.rig.output(0);
    const double f0 = o.osc().getIncrement() * kRate;
    const double a1 = level(y, f0);
    EXPECT_NEAR(a1, 4.0 / kPi, 0.02);
    for (int k = 2; k * f0 < 0.4 * kRate; k += 2) {
        EXPECT_LT(20 * std::log10(level(y, k * f0) / a1), -60.0) << "harmonic " << k;
    }
    EXPECT_LT(worstAliasDb(y, f0), -70.0);
}

// ------------------------------------------------------------------ kernels

TEST(UGSuperOsc, BlockKernelsAgreeWithTheSingleSamplePath) {
    const int total = 96 * 24;
    // Pitch in hertz: a constant, steps at 24-sample boundaries (read per chunk),
    // and a glide read per sample.
    std::vector<float> chunked(static_cast<std::size_t>(total)), gliding(chunked.size());
    for (int i = 0; i < total; ++i) {
        chunked[static_cast<std::size_t>(i)] = 700.0f + 500.0f * static_cast<float>((i / 24) % 7);
        gliding[static_cast<std::size_t>(i)] = 900.0f + 800.0f * std::sin(static_cast<float>(i) * 0.003f);
    }
    // Sync pulses with sub-sample times, plus values that are not pulses.
    std::vector<float> sync(chunked.size(), 0.0f);
    for (int i = 61, k = 0; i < total; i += 73, ++k) sync[static_cast<std::size_t>(i)] = 0.37f * static_cast<float>(k % 3) + 1e-20f;
    sync[500] = std::numeric_limits<float>::quiet_NaN();
    sync[700] = 1.5f;
    sync[900] = -0.3f;
    // Width: 0.5 until well after the first wrap, then moving through and beyond the range.
    std::vector<float> width(chunked.size(), 0.5f);
    for (int i = 200; i < total; ++i) width[static_cast<std::size_t>(i)] = 0.5f + 0.9f * std::sin(static_cast<float>(i) * 0.01f);

    struct PitchMode {
        const char* name;
        std::vector<float> samples;
        ModuleRig::Flags flags;
    };
    const PitchMode modes[] = {
        {"constant", {1234.5f}, ModuleRig::kConstant},
        {"per chunk", chunked, ModuleRig::kUnflagged},
        {"per sample", gliding, ModuleRig::kChanging},
    };
    for (int waveform : {0, 1, 2, 3}) {
        for (bool withSync : {false, true}) {
            for (const auto& mode : modes) {
                std::vector<float> out[2][2];
                for (int single = 0; single < 2; ++single) {
                    Osc o(waveform);
                    o.rig.setInput(0, mode.samples, mode.flags);
                    if (withSync) o.rig.setInput(1, sync, ModuleRig::kUnflagged);
                    o.rig.setInput(2, width, ModuleRig::kUnflagged);
                    o.rig.run(total, 96, single == 1);
                    out[single][0] = o.rig.output(0);
                    out[single][1] = o.rig.output(1);
                }
                for (int port = 0; port < 2; ++port) {
                    for (int i = 0; i < total; ++i) {
                        const auto k = static_cast<std::size_t>(i);
                        ASSERT_NEAR(out[0][port][k], out[1][port][k], 1e-6f)
                            << "waveform " << waveform << (withSync ? " sync " : " ") << mode.name << " output "
                            << port << " sample " << i;
                        ASSERT_TRUE(std::isfinite(out[0][port][k]));
                    }
                }
            }
        }
    }
}

// ------------------------------------------------------------------ sync

TEST(UGSuperOsc, HardSyncResetsAtTheSyncSample) {
    for (int waveform : {0, 1, 2, 3}) {
        Osc o(waveform);
        o.rig.setConstant(0, 1000.0f);
        std::vector<float> sync(400, 0.0f);
        sync[100] = 1e-20f;         // at the sample point: phase 0
        sync[200] = 0.5f + 1e-20f;  // half a sample ago: half an increment
        o.rig.setInput(1, sync, ModuleRig::kUnflagged);
        o.rig.run(101, 101);
        EXPECT_EQ(o.osc().getPhase(), 0.0f) << waveform;
        EXPECT_EQ(o.rig.output(1)[100], 1e-20f);
        o.rig.run(100, 100);
        const float inc = o.osc().getIncrement();
        EXPECT_FLOAT_EQ(o.osc().getPhase(), 0.5f * inc) << waveform;
        EXPECT_FLOAT_EQ(o.rig.output(1)[200], 0.5f);
        if (waveform == UGSuperOsc::kSine) {
            // No correction: the next sample is the sine of the new phase.
            EXPECT_EQ(o.rig.output(0)[101], 0.0f);
        } else if (waveform == UGSuperOsc::kSaw) {
            // Four samples later the corrected sawtooth has jumped back up near +1.
            EXPECT_GT(o.rig.output(0)[105], 0.8f);
        }
    }
}

TEST(UGSuperOsc, SlaveFollowsMasterPulsesThroughTheEngine) {
    RenderHarness h;
    h.add(enginetest::kProbeSource, -1, 3);
    h.add(enginetest::kProbeSource, -1, 4);
    h.post(RenderEvent::value(0.0f).toOutputChain(3), 0);  // master at note 64
    h.post(RenderEvent::value(0.3f).toOutputChain(4), 0);  // slave about 3x faster
    h.add(35, -1, 1);
    h.add(35, -1, 2);
    h.connect(-1, 3, 0, -1, 1, 0);
    h.connect(-1, 4, 0, -1, 2, 0);
    h.connect(-1, 1, 1, -1, 2, 1);
    h.mapOutput(0, 1, 1);
    h.mapOutput(1, 2, 1);
    h.render(4800, 256);
    const auto& master = h.output(0);
    const auto& slave = h.output(1);
    int masterWraps = 0, ownWraps = 0;
    for (std::size_t i = 0; i < master.size(); ++i) {
        if (master[i] >= 1e-20f) {
            ++masterWraps;
            EXPECT_EQ(slave[i], master[i]) << i;
        } else if (slave[i] >= 1e-20f) {
            ++ownWraps;
        }
    }
    EXPECT_GT(masterWraps, 25);
    EXPECT_GT(ownWraps, masterWraps);

    // An unconnected or constant sync input never resets.
    Osc o(UGSuperOsc::kSaw);
    o.rig.setConstant(0, 1000.0f);
    o.rig.setConstant(1, 0.5f);
    o.rig.run(1000, 256);
    int resets = 0;
    for (float v : o.rig.output(1)) resets += v >= 1e-20f && v != 0.5f;
    EXPECT_NEAR(resets, 1000 / 48 + 1, 1);
    for (float v : o.rig.output(1)) EXPECT_NE(v, 0.5f);
}

// ------------------------------------------------------------------ details

TEST(UGSuperOsc, IncrementFromPitch) {
    ModuleRig rig(std::make_unique<UGSuperOsc>(), kRate);
    rig.renderer().setPitchFunction(+[](float p) { return 1000.0f + 1e6f * p; });
    struct Step {
        float pitch;
        float increment;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Step steps[] = {
        {0.0f, 1000.0f / kRate},
        {0.00004f, 1000.0f / kRate},           // moved by 0.00004: kept
        {0.0000401f, 1040.1f / kRate},         // moved by more: recomputed
        {1.0f, 0.5f},                          // above half the rate
        {-0.001f, 0.00001f},                   // 0 Hz
        {-1.0f, 0.00001f},                     // negative
    };
    for (const auto& s : steps) {
        rig.setInput(0, {s.pitch}, ModuleRig::kChanging);
        rig.run(1, 1);
        EXPECT_NEAR(rig.as<UGSuperOsc>().getIncrement(), s.increment, 1e-6f) << s.pitch;
    }
    rig.renderer().setPitchFunction(&hertzPitch);
    rig.setInput(0, {nan}, ModuleRig::kChanging);
    rig.run(1, 1);
    EXPECT_EQ(rig.as<UGSuperOsc>().getIncrement(), 0.00001f);
}

TEST(UGSuperOsc, WidthFoldAndSinePolynomial) {
    struct Case {
        float w, inc, folded;
    };
    const Case cases[] = {
        {0.5f, 0.01f, 0.5f},  {0.0f, 0.01f, 0.02f},   {1.0f, 0.01f, 0.98f},
        {-0.2f, 0.001f, 0.2f}, {1.3f, 0.001f, 0.7f}, {0.3f, 0.5f, 0.5f},  // empty range: 0.5
        {std::numeric_limits<float>::quiet_NaN(), 0.01f, 0.5f},
        {1e9f, 0.01f, -1.0f},  // any value in range
    };
    for (const auto& c : cases) {
        const float f = UGSuperOsc::foldWidth(c.w, c.inc);
        EXPECT_GE(f, c.inc) << c.w;
        EXPECT_LE(f, std::max(0.5f, 1.0f - c.inc)) << c.w;
        if (c.folded >= 0.0f) {
            EXPECT_NEAR(f, c.folded, 0.005f) << c.w;
        }
    }
    EXPECT_NEAR(UGSuperOsc::sinePoly(0.25f), 1.0f, 4e-6f);
    double worst = 0.0;
    for (int i = 0; i < 10000; ++i) {
        const double p = i / 10000.0;
        worst = std::max(worst, std::fabs(UGSuperOsc::sinePoly(static_cast<float>(p)) - std::sin(2 * kPi * p)));
    }
    EXPECT_LT(worst, 1.8e-5);  // 1.75e-5 in exact arithmetic, a little more in floats
}

TEST(UGSuperOsc, StartAndRestart) {
    // A new oscillator at pitch 0 (about 329.6 Hz): four samples of pre-ringing,
    // then the sawtooth from 0 going down.
    ModuleRig rig(std::make_unique<UGSuperOsc>(), kRate);
    rig.setConstant(0, 0.0f);
    rig.run(300, 256);
    const auto& y = rig.output(0);
    for (int i = 0; i < 4; ++i) EXPECT_LT(std::fabs(y[static_cast<std::size_t>(i)]), 0.003f) << i;
    const float inc = rig.as<UGSuperOsc>().getIncrement();
    EXPECT_NEAR(inc * kRate, 329.6f, 0.5f);
    EXPECT_NEAR(y[40], -2.0f * 36.0f * inc, 0.02f);
    EXPECT_NEAR(y[140], 1.0f - 2.0f * std::fmod(136.0f * inc + 0.5f, 1.0f), 0.05f);

    // A repeated waveform message restarts; 7 and -1 play the sine, without delay.
    for (int w : {0, 7, -1}) {
        rig.module().handleMessage(RenderEvent::waveform(w));
        EXPECT_TRUE(rig.as<UGSuperOsc>().isStartPending());
        rig.clearOutputs();
        rig.run(20, 20);
        if (w == 0) {
            EXPECT_NEAR(rig.as<UGSuperOsc>().getPhase(), 0.5f + 19.0f * inc, 1e-5f);
        } else {
            EXPECT_NEAR(rig.output(0)[0], 0.0f, 1e-6f);
            EXPECT_NEAR(rig.output(0)[5], std::sin(2 * kPi * 5 * inc), 1e-4);
        }
    }
}

TEST(UGSuperOsc, TriangleStaysInRangeAndPulseAtNyquistIsFinite) {
    Osc tri(UGSuperOsc::kTriangle);
    tri.rig.setConstant(0, 3000.0f);
    tri.rig.run(4800, 256);
    for (float v : tri.rig.output(0)) ASSERT_LT(std::fabs(v), 1.05f);

    Osc pulse(UGSuperOsc::kPulse);
    pulse.rig.setConstant(0, 30000.0f);  // increment 0.5: the width range is empty
    pulse.rig.setInput(2, {0.1f, 0.9f, 0.3f}, ModuleRig::kUnflagged);
    pulse.rig.run(1024, 256);
    EXPECT_EQ(pulse.osc().getWidth(), 0.5f);
    for (float v : pulse.rig.output(0)) ASSERT_TRUE(std::isfinite(v));
}
