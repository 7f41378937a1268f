#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "EnsembleTestSupport.h"
#include "ensemble/dsp/EnsembleModules.h"
#include "ensemble/dsp/PolyEnsemble.h"

using namespace engine;
using namespace enginetest;
using namespace ensemble;
using namespace ensembletest;

namespace {

// Host inputs 0 and 1 through input-chain sources (slots 1, 2) into the
// ensemble at output slot 126; rate and depth from constant sources (3, 4).
struct EnsembleRig {
    RenderHarness h;
    CModule_PolyEnsemble* ens = nullptr;
    float rate;

    EnsembleRig(float sampleRate, float lfoRate, float depth) : h(0, sampleRate), rate(sampleRate) {
        registerTestModules(h.renderer());
        for (int c = 0; c < 2; ++c) {
            h.add(kProbeSource, -2, 1 + c);
            h.post(RenderEvent::waveform(4).toInputChain(1 + c), 0);
            h.mapInput(c, 1 + c, 0);
        }
        h.add(kProbeSource, -1, 3);
        h.add(kProbeSource, -1, 4);
        h.post(RenderEvent::value(lfoRate).toOutputChain(3), 0);
        h.post(RenderEvent::value(depth).toOutputChain(4), 0);
        h.add(kTypePolyEnsemble, -1, 126);
        h.connect(-2, 1, 0, -1, 126, 0);
        h.connect(-2, 2, 0, -1, 126, 1);
        h.connect(-1, 3, 0, -1, 126, 2);
        h.connect(-1, 4, 0, -1, 126, 3);
        h.mapOutput(0, 126, 0);
        h.mapOutput(1, 126, 1);
        ens = static_cast<CModule_PolyEnsemble*>(h.renderer().getModule(-1, 126));
    }
    void feed(const std::vector<float>& x) {
        h.setInput(0, x);
        h.setInput(1, x);
    }
    void message(int type, int value, int64_t at) {
        h.post(RenderEvent(type).setIntValue(value).toOutputChain(126), at);
    }
};

std::vector<float> ramp(std::size_t n, float slope) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = slope * static_cast<float>(i);
    return x;
}

}  // namespace

TEST(PolyEnsemble, VintageTapsSwingAroundFiveMilliseconds) {
    // A linear input read by the cubic taps gives back each tap's delay:
    // left = x(n - d0) + x(n - d1), right = x(n - d1) + x(n - d2), d0 + d1 + d2 = 15 ms.
    const float c = 1e-3f;
    const std::size_t total = 49000;
    EnsembleRig rig(48000.0f, 1.0f, 1.0f);
    rig.feed(ramp(total, c));
    rig.h.render(static_cast<int>(total), 512);
    const double spm = 48.0;
    double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9}, sum[3] = {0, 0, 0};
    int count = 0;
    for (std::size_t n = 1000; n < total; ++n) {
        const double s01 = (2.0 * n - rig.h.output(0)[n] / c) / spm;
        const double s12 = (2.0 * n - rig.h.output(1)[n] / c) / spm;
        const double d[3] = {15.0 - s12, s01 + s12 - 15.0, 15.0 - s01};
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], d[k]);
            hi[k] = std::max(hi[k], d[k]);
            sum[k] += d[k];
        }
        ++count;
    }
    // Depth 1: 5 ms +- (0.76 + 0.3648) x the LFO's swing (at most about 1.11).
    for (int k = 0; k < 3; ++k) {
        EXPECT_GT(lo[k], 5.0 - 1.1248 * 1.12) << k;
        EXPECT_LT(hi[k], 5.0 + 1.1248 * 1.12) << k;
        EXPECT_GT(hi[k] - lo[k], 1.5) << k;
        EXPECT_NEAR(sum[k] / count, 5.00, 0.02) << k;
    }
}

TEST(PolyEnsemble, TapRangesOfBothCharacters) {
    float ph[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    double lo[12], hi[12];
    std::fill(lo, lo + 12, 1e9);
    std::fill(hi, hi + 12, -1e9);
    double vlo = 1e9, vhi = -1e9;
    const float base = 0.3f * 1.0f / 48000.0f;
    for (int i = 0; i < 48000 * 60; ++i) {
        polyensemble::ThreePhase l[4];
        l[0] = polyensemble::stepLfo(ph[0], 0.56f * base * 37.0f);
        l[1] = polyensemble::stepLfo(ph[1], 6.58f * base);
        l[2] = polyensemble::stepLfo(ph[2], 0.72f * base * 29.0f);
        l[3] = polyensemble::stepLfo(ph[3], 8.24f * base);
        float d[12];
        polyensemble::modernDelays(1.0f, l, d);
        for (int k = 0; k < 12; ++k) {
            lo[k] = std::min(lo[k], static_cast<double>(d[k]));
            hi[k] = std::max(hi[k], static_cast<double>(d[k]));
        }
        float v[3];
        polyensemble::vintageDelays(1.0f, l[0], l[1], v);
        for (float x : v) {
            vlo = std::min(vlo, static_cast<double>(x));
            vhi = std::max(vhi, static_cast<double>(x));
        }
    }
    // Centre and swing (coefficient x 1.5 depth) of each Modern LFO's taps;
    // the third phase -(s + u) reaches about 1.111.
    const double centre[4] = {28.1029, 2.403, 18.89, 7.23};
    const double swing[4] = {21.0, 0.63, 12.3, 0.465};
    for (int k = 0; k < 12; ++k) {
        const int j = k / 3;
        EXPECT_GE(lo[k], centre[j] - swing[j] * 1.112) << k;
        EXPECT_LE(hi[k], centre[j] + swing[j] * 1.112) << k;
        EXPECT_GT(hi[k] - lo[k], swing[j] * 1.9) << k;
        EXPECT_GT(lo[k], 0.0);
        EXPECT_LT(hi[k], 55.0);
    }
    // The longest Modern delay is about 51.4 ms, not 49.1 ms.
    EXPECT_NEAR(*std::max_element(hi, hi + 12), 51.4, 0.1);
    EXPECT_GT(vlo, 5.0 - 1.1248 * 1.112);
    EXPECT_LT(vhi, 5.0 + 1.1248 * 1.112);
}

TEST(PolyEnsemble, ModernMixesTheDryTapAtDepthZero) {
    // Depth 0: left = 0.3 x (dry + 3 x left at 28.1029 ms + 3 x left at 2.403 ms).
    const float c = 1e-3f;
    EnsembleRig rig(48000.0f, 1.0f, 0.0f);
    rig.message(kMsgEnsembleCharacter, 1, 0);
    rig.feed(ramp(8000, c));
    rig.h.render(8000, 512);
    for (std::size_t n : {3000u, 5000u, 7999u}) {
        const double expected = 0.3 * c * (7.0 * n - 3.0 * 48.0 * (28.1029 + 2.403));
        EXPECT_NEAR(rig.h.output(0)[n], expected, 2e-4) << n;
    }
    EXPECT_TRUE(rig.ens->isModern());
}

TEST(PolyEnsemble, OnAndOffRampOver100Ms) {
    EnsembleRig rig(48000.0f, 0.5f, 0.8f);
    std::vector<float> x(20000);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
    rig.feed(x);
    rig.message(kMsgEnsembleOn, 0, 2000);
    rig.h.render(4400, 400);
    EXPECT_NEAR(rig.ens->getMix(), 0.5f, 1e-3f);
    rig.h.render(2400, 400);
    EXPECT_LT(rig.ens->getMix(), 1e-4f);  // 4800 steps of 1/4800, give or take rounding
    rig.h.render(1200, 400);  // off with the mix at 0: a plain pass-through
    EXPECT_EQ(rig.ens->getMix(), 0.0f);
    for (std::size_t n = 7200; n < 8000; ++n) ASSERT_EQ(rig.h.output(0)[n], x[n]) << n;

    rig.message(kMsgEnsembleOn, 1, 8000);
    rig.h.render(2400, 400);
    EXPECT_EQ(rig.h.output(0)[8000], x[8000]);  // the first sample is all dry
    EXPECT_NE(rig.h.output(0)[8001], x[8001]);
    EXPECT_NEAR(rig.ens->getMix(), 0.5f, 1e-3f);
    rig.h.render(2400, 400);
    EXPECT_GT(rig.ens->getMix(), 0.9999f);
    rig.h.render(400, 400);
    EXPECT_EQ(rig.ens->getMix(), 1.0f);
}

// Switched while the lines still hold sound, then silence: the ramp goes on
// with time after the outputs fell silent, and reaches its end. Switched once
// drained, the setting holds at once (there is no wet sound to fade).
TEST(PolyEnsemble, OnAndOffRampsRunOnInSilence) {
    for (bool drainedFirst : {false, true}) {
        SCOPED_TRACE(drainedFirst);
        EnsembleRig rig(48000.0f, 0.5f, 0.8f);
        rig.feed(std::vector<float>(2000, 0.5f));
        rig.h.render(2000, 64);
        rig.h.post(RenderEvent::waveform(2).toInputChain(1), 2000);
        rig.h.post(RenderEvent::waveform(2).toInputChain(2), 2000);
        const int64_t at = drainedFirst ? 6000 : 2480;  // the lines drain at 4640
        rig.message(kMsgEnsembleOn, 0, at);
        rig.h.render(at + 64 - 2000, 64);
        EXPECT_EQ(rig.ens->getMix() == 0.0f, drainedFirst);
        rig.h.render(9600, 64);
        EXPECT_TRUE(rig.ens->outputs.isSilent(0));
        EXPECT_EQ(rig.ens->getMix(), 0.0f);
        rig.message(kMsgEnsembleOn, 1, rig.h.rendered());
        rig.h.render(64, 64);
        EXPECT_EQ(rig.ens->getMix(), 1.0f);
    }
}

TEST(PolyEnsemble, OutputsFallSilentOnceTheLinesDrain) {
    EnsembleRig rig(48000.0f, 1.0f, 1.0f);
    rig.h.post(RenderEvent::waveform(2).toInputChain(1), 0);
    rig.h.post(RenderEvent::waveform(2).toInputChain(2), 0);
    rig.h.render(256, 64);
    EXPECT_TRUE(rig.ens->outputs.isSilent(0));  // nothing ever played: drained
    rig.feed(std::vector<float>(1256, 0.5f));
    rig.h.post(RenderEvent::waveform(4).toInputChain(1), 256);
    rig.h.render(1000, 64);
    EXPECT_FALSE(rig.ens->outputs.isSilent(0));
    rig.h.post(RenderEvent::waveform(2).toInputChain(1), 1256);  // both inputs fall silent
    rig.h.post(RenderEvent::waveform(2).toInputChain(2), 1256);
    int64_t firstSilent = -1;
    for (int b = 0; b < 100 && firstSilent < 0; ++b) {
        const int64_t start = rig.h.rendered();
        rig.h.render(64, 64);
        if (rig.ens->outputs.isSilent(0) && rig.ens->outputs.isSilent(1)) firstSilent = start;
    }
    // Last sound written at 1255; the 55 ms lines (2640 samples) hold it until 3895.
    EXPECT_GE(firstSilent, 1255 + 2640);
    EXPECT_LE(firstSilent, 1256 + 2640 + 64);
    // Sound again: live at once.
    rig.h.post(RenderEvent::waveform(4).toInputChain(1), rig.h.rendered());
    rig.h.render(64, 64);
    EXPECT_FALSE(rig.ens->outputs.isSilent(0));
}

TEST(PolyEnsemble, LinesFollowTheSampleRate) {
    EnsembleRig rig(44100.0f, 1.0f, 1.0f);
    EXPECT_EQ(rig.ens->getLineLength(), 2425);
    rig.feed(std::vector<float>(2000, 0.25f));
    rig.h.render(2000, 500);
    const float* line = rig.ens->getLeftLine();
    rig.h.renderer().setSampleRate(44100.0f);  // the same rate keeps lines and contents
    EXPECT_EQ(rig.ens->getLeftLine(), line);
    EXPECT_EQ(line[1000], 0.25f);

    // A rate too low for a line: no lines, the input passes through.
    EnsembleRig tiny(10.0f, 1.0f, 1.0f);
    EXPECT_EQ(tiny.ens->getLineLength(), 0);
    std::vector<float> x{0.1f, -0.2f, 0.3f, 0.4f};
    tiny.feed(x);
    tiny.h.render(4, 4);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(tiny.h.output(0)[i], x[i]);
}

// The Modern kernel, which reads its taps for several samples at once where
// it can, gives the samples of the plain one-sample-at-a-time kernel: short
// taps next to the write position (a low rate), taps across the line's ends,
// depths that send taps outside the line, a depth that changes within a
// sub-block (read sample by sample, or flagged constant), LFO phases that
// wrap backwards or by more than one turn, lines the Vintage kernel wrote
// before the switch, and sub-blocks of every length.
TEST(PolyEnsemble, ModernKernelMatchesOneSampleAtATime) {
    struct Case {
        float rate;
        int hostBlock;
        float lfoRate, depth, laterDepth;
        bool steadyDepth;  // flagged constant (else read sample by sample)
        int vintageUntil;  // samples in Vintage before the switch to Modern
    } cases[] = {
        {48000.0f, 256, 1.0f, 1.0f, 0.25f, false, 0},
        {48000.0f, 256, 1.0f, 1.0f, 0.25f, true, 0},
        {44100.0f, 37, 0.7f, 0.6f, 1.0f, false, 0},
        {44100.0f, 37, 0.7f, 0.6f, 1.0f, true, 0},
        {4000.0f, 64, 1.0f, 2.5f, 1.0f, false, 0},  // taps a few samples behind the write and near the line's length
        {48000.0f, 64, 4.0f, 1.5f, 1.4f, false, 0},  // the longest taps pass the write position
        {48000.0f, 100, 0.5f, 4.0f, -3.0f, false, 0},  // taps outside the line, ahead of the write
        {48000.0f, 256, -3.0f, 1.0f, 0.5f, true, 0},     // phases running backwards below 0
        {48000.0f, 256, 25000.0f, 1.0f, 0.5f, true, 0},  // a phase step beyond a whole turn
        {48000.0f, 256, 1.0f, 1.0f, 0.25f, true, 5000},  // lines written by the Vintage kernel first
        {44100.0f, 37, 0.7f, 0.6f, 1.0f, false, 3001},
    };
    for (const Case& c : cases) {
        constexpr int kLength = 20000, kChange = 7001;
        EnsembleRig rig(c.rate, c.lfoRate, c.depth);
        rig.message(kMsgEnsembleCharacter, 1, c.vintageUntil);
        if (!c.steadyDepth) rig.h.post(RenderEvent::waveform(3).toOutputChain(4), 0);  // depth read sample by sample
        rig.h.post(RenderEvent::value(c.laterDepth).toOutputChain(4), kChange);
        std::vector<float> x[2];
        for (int ch = 0; ch < 2; ++ch) {
            uint32_t seed = 11u + static_cast<uint32_t>(ch);
            for (int i = 0; i < kLength; ++i) {
                seed = seed * 1664525u + 1013904223u;
                x[ch].push_back(static_cast<float>(seed >> 8) / 16777216.0f - 0.5f);
            }
            rig.h.setInput(ch, x[ch]);
        }
        rig.h.render(kLength, c.hostBlock);

        // The kernel as written: one sample, its write, then its twelve reads.
        const int len = static_cast<int>(c.rate * 55.0f / 1000.0f);
        std::vector<float> line[2] = {std::vector<float>(static_cast<std::size_t>(len)),
                                      std::vector<float>(static_cast<std::size_t>(len))};
        InterpolatedBuffer view[2];
        view[0].set(len, line[0].data(), nullptr);
        view[1].set(len, line[1].data(), nullptr);
        float phase[4] = {0.0f, 0.0f, 0.0f, 0.0f}, writePos = 0.0f;
        const float flen = static_cast<float>(len), spm = c.rate / 1000.0f, inverse = 1.0f / c.rate;
        int firstDifference[2] = {-1, -1};
        for (int i = 0; i < kLength; ++i) {
            if (i < c.vintageUntil) {
                // Vintage: its two LFOs step and the lines fill.
                const float inc = c.lfoRate * inverse;
                polyensemble::stepLfo(phase[0], inc);
                polyensemble::stepLfo(phase[1], 6.060606f * inc);
                for (int ch = 0; ch < 2; ++ch)
                    line[ch][static_cast<std::size_t>(writePos)] = x[ch][static_cast<std::size_t>(i)];
                writePos += 1.0f;
                if (writePos >= flen) writePos -= flen;
                continue;
            }
            const bool settled = i >= (c.vintageUntil > 0 ? c.vintageUntil + 256 : 0);  // past the output smoothing
            const float depth = i < kChange ? c.depth : c.laterDepth;
            const float base = 0.3f * c.lfoRate * inverse;
            polyensemble::ThreePhase l[4];
            const float speeds[4] = {0.56f, 6.58f, 0.72f, 8.24f};
            for (int j = 0; j < 4; ++j) l[j] = polyensemble::stepLfo(phase[j], speeds[j] * base);
            float d[12];
            polyensemble::modernDelays(depth, l, d);
            for (int ch = 0; ch < 2; ++ch) {
                line[ch][static_cast<std::size_t>(writePos)] = x[ch][static_cast<std::size_t>(i)];
                float y = x[ch][static_cast<std::size_t>(i)];
                for (int k = 6 * ch; k < 6 * ch + 6; ++k) {
                    float p = writePos - d[k] * spm;
                    if (p < 0.0f) p = p > -flen ? p + flen : p - flen * std::trunc(p / flen) + flen;
                    y += view[ch].readCubicWrapped(p);
                }
                const float expected = 0.3f * y + 1e-8f;
                if (settled && firstDifference[ch] < 0 && rig.h.output(ch)[static_cast<std::size_t>(i)] != expected)
                    firstDifference[ch] = i;
            }
            writePos += 1.0f;
            if (writePos >= flen) writePos -= flen;
        }
        SCOPED_TRACE(c.steadyDepth ? "steady depth" : "depth per sample");
        SCOPED_TRACE(c.vintageUntil > 0 ? "after Vintage" : "Modern from the start");
        EXPECT_EQ(firstDifference[0], -1) << c.rate << " Hz, block " << c.hostBlock << ", LFO " << c.lfoRate
                                          << " Hz, depth " << c.depth;
        EXPECT_EQ(firstDifference[1], -1) << c.rate << " Hz, block " << c.hostBlock << ", LFO " << c.lfoRate
                                          << " Hz, depth " << c.depth;
    }
}
