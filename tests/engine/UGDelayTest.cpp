// Delay and echo lines.
#include <gtest/gtest.h>

#include <cmath>

#include "RenderHarness.h"
#include "UGTestSupport.h"
#include "engine/InterpolatedBuffer.h"
#include "engine/ug/Delay.h"

using namespace engine;
using namespace enginetest;

namespace {

constexpr int kDelay = 19;
constexpr int kEcho = 20;

// Host input 0 -> input-chain slot 1 -> delay module in output-chain slot 10
// (line of maxMs) -> recorder in slot 11 -> host output 0. An echo gets a
// constant feedback gain from output-chain slot 3.
struct DelayPatch {
    RenderHarness h;
    DelayPatch(int type, int maxMs, float feedback = 0.0f) {
        EXPECT_EQ(h.add(kProbeSource, -2, 1), 1);
        h.mapInput(0, 1, 0);
        h.post(RenderEvent::waveform(4).toInputChain(1), 0);
        EXPECT_EQ(h.add(type, -1, 10), 10);
        h.connect(-2, 1, 0, -1, 10, 0);
        if (type == kEcho) {
            EXPECT_EQ(h.add(kProbeSource, -1, 3), 3);
            h.post(RenderEvent::value(feedback).toOutputChain(3), 0);
            h.connect(-1, 3, 0, -1, 10, 2);
        }
        EXPECT_EQ(h.add(kProbeRecorder, -1, 11), 11);
        h.connect(-1, 10, 0, -1, 11, 0);
        h.mapOutput(0, 11, 0);
        if (maxMs > 0) {
            const ModuleSetting s{0, maxMs};
            h.renderer().configure(-1, 10, &s);
        }
    }
    void delayMs(float ms, int64_t at = 0) { h.post(RenderEvent::value(ms).toOutputChain(10), at); }
    DelayLineModule* line() { return dynamic_cast<DelayLineModule*>(h.renderer().getModule(-1, 10)); }
    ProbeRecorder* recorder() { return dynamic_cast<ProbeRecorder*>(h.renderer().getModule(-1, 11)); }
    const std::vector<float>& y() const { return h.output(0); }
};

std::vector<float> impulseAt(int at, int n) {
    std::vector<float> x(static_cast<std::size_t>(n), 0.0f);
    x[static_cast<std::size_t>(at)] = 1.0f;
    return x;
}

}  // namespace

TEST(DelayLine, CubicReadMatchesTheInterpolatedBuffer) {
    std::vector<float> line(37);
    for (std::size_t i = 0; i < line.size(); ++i) line[i] = std::sin(0.7f * static_cast<float>(i)) + 0.1f * i;
    InterpolatedBuffer view;
    view.set(static_cast<int>(line.size()), line.data(), nullptr);
    for (int i = 0; i < 37; ++i) {
        for (float t : {0.0f, 0.25f, 0.5f, 0.9f}) {
            // (the float position i + t carries a slightly different fraction)
            ASSERT_NEAR(readLineCubic(line.data(), 37, i, t), view.readCubicWrapped(static_cast<float>(i) + t), 1e-5f)
                << i << " " << t;
        }
    }
}

// UGDelay writes before it reads: 0 ms is the input itself; the delay wraps
// modulo the line length.
TEST(UGDelay, DelaysByWholeAndFractionalSamples) {
    struct Case {
        const char* name;
        float ms;
        std::vector<std::pair<int, float>> expected;  // non-zero outputs for an impulse at 100
    };
    const float w = 1.0f / 16.0f;
    const std::vector<Case> cases = {
        {"0 ms", 0.0f, {{100, 1.0f}}},
        {"10 ms", 10.0f, {{580, 1.0f}}},
        {"1.5 samples", 1.5f / 48.0f, {{100, -w}, {101, 9 * w}, {102, 9 * w}, {103, -w}}},  // Catmull-Rom at 0.5
        {"line + 48 samples", 101.0f, {{148, 1.0f}}},                                      // 100 ms line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DelayPatch p(kDelay, 100);
        p.delayMs(c.ms);
        p.h.setInput(0, impulseAt(100, 2048));
        p.h.render(2048, 512);
        std::vector<float> expected(2048, 0.0f);
        for (auto [at, v] : c.expected) expected[static_cast<std::size_t>(at)] = v;
        for (int i = 0; i < 2048; ++i) ASSERT_NEAR(p.y()[i], expected[i], 1e-6f) << i;
    }

    // 0 ms passes any signal unchanged.
    DelayPatch p(kDelay, 100);
    const std::vector<float> x = toneMix({440, 3000}, 0.4, 2048, 48000.0);
    p.h.setInput(0, x);
    p.h.render(2048, 333);
    for (int i = 0; i < 2048; ++i) ASSERT_EQ(p.y()[i], x[i]) << i;
}

TEST(EchoModule, FeedbackRepeatsTheEchoAtMultiplesOfTheDelay) {
    DelayPatch p(kEcho, 100, 0.5f);
    p.delayMs(10.0f);
    p.h.setInput(0, impulseAt(100, 2048));
    p.h.render(2048, 512);
    const auto& y = p.y();
    for (int i = 0; i < 2048; ++i) {
        const float expected = i == 580 ? 1.0f : i == 1060 ? 0.5f : i == 1540 ? 0.25f : i == 2020 ? 0.125f : 0.0f;
        ASSERT_NEAR(y[i], expected, 1e-6f) << i;
    }
}

TEST(EchoModule, SilentUntilInputThenKeepsRingingUntilReset) {
    DelayPatch p(kEcho, 100, 1.0f);
    p.delayMs(5.0f);
    p.h.post(RenderEvent::waveform(2).toInputChain(1), 0);  // silent source
    p.h.render(1024, 256);
    EXPECT_TRUE(p.recorder()->lastInputSilent);

    p.h.post(RenderEvent::waveform(3).toInputChain(1), 1024);  // one sample of 1, then silent again
    p.h.post(RenderEvent::value(1.0f).toInputChain(1), 1024);
    p.h.post(RenderEvent::waveform(2).toInputChain(1), 1025);
    p.h.render(4096, 256);
    EXPECT_FALSE(p.recorder()->lastInputSilent);
    const auto& y = p.y();
    for (int k = 1; k * 240 + 1024 < 5120; ++k) ASSERT_NEAR(y[static_cast<std::size_t>(1024 + k * 240)], 1.0f, 1e-6f) << k;

    p.h.renderer().resetAllModules();
    p.h.render(512, 256);
    EXPECT_TRUE(p.recorder()->lastInputSilent);
    for (int i = 5120; i < 5632; ++i) ASSERT_EQ(y[i], 0.0f);
}

// Without a line (nothing configured) both modules output silence.
TEST(DelayLine, WithoutALineTheOutputIsSilent) {
    for (int type : {kDelay, kEcho}) {
        SCOPED_TRACE(type);
        DelayPatch p(type, 0, 0.5f);
        p.h.setInput(0, toneMix({440}, 0.5, 1024, 48000.0));
        p.h.render(1024, 256);
        EXPECT_FALSE(p.line()->hasLine());
        EXPECT_TRUE(p.recorder()->lastInputSilent);
        for (float v : p.y()) ASSERT_EQ(v, 0.0f);
    }
}

// A line configured before the engine knows its rate is made by the first rate.
TEST(DelayLine, ConfiguredBeforeTheRateGetsItsLineFromTheRate) {
    Renderer r;
    ASSERT_EQ(r.addModule(kEcho, -1, 10), 10);
    const ModuleSetting s{0, 1000};
    r.configure(-1, 10, &s);
    auto* echo = dynamic_cast<DelayLineModule*>(r.getModule(-1, 10));
    EXPECT_FALSE(echo->hasLine());
    r.setSampleRate(44100.0f);
    EXPECT_EQ(echo->getLineLength(), 44100);
}

TEST(DelayLine, RateChangeReallocatesAndClearsSameRateKeepsTheLine) {
    DelayPatch p(kDelay, 1000);
    p.delayMs(500.0f);
    p.h.setInput(0, impulseAt(100, 1000));
    p.h.render(1000, 500);
    EXPECT_EQ(p.line()->getLineLength(), 48000);
    EXPECT_EQ(p.line()->getWritePosition(), 1000);

    p.line()->setSampleRate(48000.0f);  // same length: untouched
    EXPECT_EQ(p.line()->getWritePosition(), 1000);

    p.h.renderer().setSampleRate(44100.0f);
    EXPECT_EQ(p.line()->getLineLength(), 44100);
    EXPECT_EQ(p.line()->getWritePosition(), 0);
    p.h.render(30000, 500);  // the impulse would have come out at 24100 (48 kHz) or 23150 (44.1 kHz)
    for (float v : p.y()) ASSERT_EQ(v, 0.0f);
}

// An 18-second echo line at 48 kHz: the fractional delay stays exact when the
// write index passes 2^19 (where a float position has only 1/16 sample left).
TEST(EchoModule, LongLineKeepsItsFractionPastTwoToTheNineteen) {
    DelayPatch p(kEcho, 18000, 0.0f);
    const float ms = 100.7f / 48.0f;
    p.delayMs(ms);
    const double d = static_cast<double>(ms) * 48.0;
    const int n = (1 << 19) + 3000;
    const double hz = 500.0;
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) x[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * hz * i / 48000.0));
    p.h.setInput(0, x);
    p.h.render(n, 4096);
    double worst = 0.0;
    for (int i = (1 << 19) - 3000; i < n; ++i) {
        const double expected = 0.5 * std::sin(2.0 * M_PI * hz * (i - d) / 48000.0);
        worst = std::max(worst, std::fabs(p.y()[i] - expected));
    }
    EXPECT_LT(worst, 1e-4);
}

// A steady echo with feedback gives the same samples whatever the host block:
// one sample per block (each read before its write) against blocks that take
// the whole-sub-block read path, with delays near 0, in the middle and near
// the line's length, so reads cross the line's ends and the written region;
// a tone in, and a constant (flagged) input.
TEST(EchoModule, SteadyDelayGivesTheSameSamplesAtEveryBlockSize) {
    const std::vector<float> x = toneMix({440, 3000}, 0.4, 6000, 48000.0);
    for (const bool steady : {false, true}) {
        for (float samples : {2.5f, 40.25f, 300.75f, 900.5f, 957.0f}) {
            SCOPED_TRACE(samples);
            SCOPED_TRACE(steady ? "constant input" : "tone");
            std::vector<float> reference;
            for (int block : {1, 7, 64, 256, 1024}) {
                SCOPED_TRACE(block);
                DelayPatch p(kEcho, 20, 0.7f);  // a line of 960 samples
                p.delayMs(samples / 48.0f);
                p.h.setInput(0, x);
                if (steady) {
                    p.h.post(RenderEvent::waveform(0).toInputChain(1), 0);
                    p.h.post(RenderEvent::value(0.25f).toInputChain(1), 0);
                }
                p.h.render(6000, block);
                if (reference.empty()) {
                    reference = p.y();
                    continue;
                }
                for (int i = 0; i < 6000; ++i) ASSERT_EQ(p.y()[i], reference[i]) << i;
            }
        }
    }
}

// A 5 ms echo with feedback 0.98 is a comb that would ring a tone on one of
// its teeth (200 Hz) up to 50 times its level: the feedback saturates, so a
// loud tone stays near the ceiling of 12, and a quiet one (echo below the
// knee of 8) rings up exactly as without saturation.
TEST(EchoModule, ShortDelayWithHighFeedbackSaturatesInsteadOfRingingUp) {
    for (float amplitude : {0.1f, 0.5f}) {
        SCOPED_TRACE(testing::Message() << "tone " << amplitude);
        DelayPatch p(kEcho, 100, 0.98f);
        p.delayMs(5.0f);
        std::vector<float> x(48000);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * 200.0 * static_cast<double>(i) / 48000.0));
        p.h.setInput(0, x);
        p.h.render(48000, 512);
        // What the line holds without saturation: v = 0.98 y + x, y = v 240 samples back.
        std::vector<float> v(x.size()), linear(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            linear[i] = i >= 240 ? v[i - 240] : 0.0f;
            v[i] = linear[i] * 0.98f + x[i];
        }
        const float peak = *std::max_element(p.y().begin(), p.y().end());
        const float linearPeak = *std::max_element(linear.begin(), linear.end());
        if (linearPeak < 8.0f) {
            for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(p.y()[i], linear[i], 1e-5f * linearPeak) << i;
        } else {
            EXPECT_GT(linearPeak, 20.0f);
            EXPECT_LT(peak, 12.0f + amplitude);
            EXPECT_GT(peak, 8.0f);  // saturated, not silenced
        }
    }
}

// A delay that jumps (here by a routing change: a new value at once)
// crossfades over 10 ms from the old read to the new instead of clicking; a
// second jump during the crossfade waits for its end. Afterwards the echo is
// the new delay's, sample for sample.
TEST(EchoModule, DelayJumpsCrossfadeInsteadOfClicking) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, float>> jumps;  // at sample, to ms
        int settled;                               // from this sample on, as the last delay alone
    };
    const Case cases[] = {
        {"one jump", {{24000, 37.3f}}, 24000 + 480},
        {"a jump during the crossfade", {{24000, 37.3f}, {24200, 80.0f}}, 24000 + 960},
    };
    std::vector<float> x(36000);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 441.0 * static_cast<double>(i) / 48000.0));
    const float toneStep = 0.5f * static_cast<float>(2.0 * M_PI * 441.0 / 48000.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DelayPatch p(kEcho, 1000, 0.0f), after(kEcho, 1000, 0.0f);
        p.delayMs(100.0f);
        for (const auto& [at, ms] : c.jumps) p.delayMs(ms, at);
        after.delayMs(c.jumps.back().second);
        for (DelayPatch* d : {&p, &after}) {
            d->h.setInput(0, x);
            d->h.render(36000, 512);
        }
        float largestStep = 0.0f;
        for (std::size_t i = 4801; i < x.size(); ++i)
            largestStep = std::max(largestStep, std::fabs(p.y()[i] - p.y()[i - 1]));
        EXPECT_LT(largestStep, 1.2f * toneStep);
        for (std::size_t i = static_cast<std::size_t>(c.settled); i < x.size(); ++i)
            ASSERT_EQ(p.y()[i], after.y()[i]) << i;
    }
}
