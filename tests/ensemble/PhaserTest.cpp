#include <gtest/gtest.h>

#include <cmath>

#include "EnsembleTestSupport.h"
#include "ensemble/dsp/EnsembleModules.h"
#include "ensemble/dsp/NineBandEQ.h"
#include "ensemble/dsp/Phaser.h"

using namespace engine;
using namespace enginetest;
using namespace ensemble;
using namespace ensembletest;

namespace {

constexpr float kPhaserRate = 48000.0f;

std::vector<float> noise(std::size_t n, uint32_t seed = 1) {
    std::vector<float> x(n);
    for (auto& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    return x;
}

// Host input 0 through an input-chain source (slot 1) into phasers at output
// slots 128 (left) and 129 (right), the tempo from a constant source (slot 3).
struct PhaserRig {
    RenderHarness h;
    CModule_Phaser* left = nullptr;
    CModule_Phaser* right = nullptr;

    explicit PhaserRig(float rate = kPhaserRate, float tempo = 120.0f) : h(0, rate) {
        registerTestModules(h.renderer());
        h.add(kProbeSource, -2, 1);
        h.post(RenderEvent::waveform(4).toInputChain(1), 0);
        h.mapInput(0, 1, 0);
        h.add(kProbeSource, -1, 3);
        h.post(RenderEvent::value(tempo).toOutputChain(3), 0);
        for (int s : {128, 129}) {
            h.add(kTypePhaser, -1, s);
            h.connect(-2, 1, 0, -1, s, 0);
            h.connect(-1, 3, 0, -1, s, 1);
            h.mapOutput(s - 128, s, 0);
        }
        left = static_cast<CModule_Phaser*>(h.renderer().getModule(-1, 128));
        right = static_cast<CModule_Phaser*>(h.renderer().getModule(-1, 129));
        h.setInput(0, noise(200000));
    }
    void send(int slot, int type, float v, int64_t at = 0) {
        h.post(RenderEvent(type).setValue(v).setIntValue(static_cast<int>(v)).toOutputChain(slot), at);
    }
};

}  // namespace

TEST(Phaser, LfoPeriodFreeAndTempoLocked) {
    struct Case {
        bool locked;
        float bpm, sixteenths, hz;
        double seconds;
    } cases[] = {
        {true, 120.0f, 4.0f, 0.0f, 0.5},        // a quarter note at 120 BPM
        {true, 90.0f, 16.0f, 0.0f, 8.0 / 3.0},  // a whole note at 90 BPM
        {true, 120.0f, 1.0f, 0.0f, 0.125},      // a sixteenth
        {false, 120.0f, 4.0f, 2.0f, 0.5},       // free-running at 2 Hz
        {false, 120.0f, 4.0f, 0.25f, 4.0},
    };
    for (const auto& c : cases) {
        PhaserRig rig(kPhaserRate, c.bpm);
        rig.send(128, kMsgPhaserTempoLock, c.locked ? 1.0f : 0.0f);
        rig.send(128, kMsgPhaserCycleLength, c.sixteenths);
        rig.send(128, kMsgPhaserRate, c.hz);
        rig.h.render(256, 256);
        EXPECT_NEAR(rig.left->getIncrement() * kPhaserRate * c.seconds, 1.0, 1e-5) << c.seconds;
        // One period later the LFO is back where it was.
        const float start = rig.left->getPhase();
        rig.h.render(static_cast<int>(std::lround(c.seconds * kPhaserRate)), 256);
        const float d = std::fabs(rig.left->getPhase() - start);
        EXPECT_LT(std::min(d, 1.0f - d), 5e-3f) << c.seconds;  // single-precision accumulation
    }
}

TEST(Phaser, ColourConstants) {
    PhaserRig rig;
    rig.h.render(256, 256);
    EXPECT_EQ(rig.left->getDamping1(), 2.0f);
    EXPECT_EQ(rig.left->getDamping2(), 2.0f);
    EXPECT_EQ(rig.left->getCompensation(), 1.0f);

    // The colour glides 5 % of the way per sub-block...
    rig.send(128, kMsgPhaserColour, 1.0f, 256);
    rig.h.render(256, 256);
    EXPECT_NEAR(rig.left->getColour(), 0.05f, 1e-6f);
    // ...and jumps to its target on a reset.
    rig.h.renderer().resetAllModules();
    rig.h.render(256, 256);
    EXPECT_EQ(rig.left->getColour(), 1.0f);
    EXPECT_NEAR(rig.left->getCompensation(), 1.0 / 0.26, 1e-4);
    const float d1 = rig.left->getDamping1(), d2 = rig.left->getDamping2();
    EXPECT_NEAR(d1 * d2, 4.0, 1e-3);
    EXPECT_NEAR((2.0 - d1) / (2.0 + d1), std::sqrt(0.74), 1e-3);  // F about sqrt(B)
    EXPECT_NEAR(phaser::fastSqrt(0.25f), 0.5f, 1e-4f);

    // Colours outside 0..1 are held to the range (resonance would reach 1).
    rig.send(128, kMsgPhaserColour, 3.0f, rig.h.rendered());
    rig.h.renderer().resetAllModules();
    rig.h.render(256, 256);
    EXPECT_EQ(rig.left->getColour(), 1.0f);
}

// A glide back to colour 0 ends at 0, not stuck a few steps above it in the
// subnormal range (which made every later sample several times slower).
// Colour 0 with the sweep held at its centre: the shelving stage is flat, no
// feedback, and the two sections are allpasses, so the output is the input
// scaled by 0.5625 (high-passed at about 44 Hz) plus its phase-shifted copy:
// doubled at the centre (1615 Hz), notched where the copy is half a turn off.
TEST(Phaser, ColourZeroIsTheInputPlusItsAllpassCopy) {
    const double e = phaser::tanApprox(1615.0f * 3.1415927f / kPhaserRate);
    const double notchLow = kPhaserRate / M_PI * std::atan(e * std::tan(M_PI / 8.0));
    const double notchHigh = kPhaserRate / M_PI * std::atan(e * std::tan(3.0 * M_PI / 8.0));
    const double w20 = std::tan(M_PI * 20.0 / kPhaserRate), th = phaser::tanApprox(138.0f / kPhaserRate);
    const struct {
        double f, gain, tolerance;
    } points[] = {{1615.0, 1.125, 0.003},
                  {notchLow, 0.0, 0.01},
                  {notchHigh, 0.0, 0.01},
                  {20.0, 1.125 * w20 / std::hypot(w20, th), 0.005}};  // below the high-pass corner
    for (const auto& p : points) {
        PhaserRig rig;
        rig.send(128, kMsgPhaserRate, 0.0f);
        rig.send(128, kMsgPhaserPhase, 0.25f);  // triangle 0: the centre of the sweep
        std::vector<float> x(24000);
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * p.f * i / kPhaserRate));
        rig.h.setInput(0, x);
        rig.h.render(24000, 512);
        EXPECT_NEAR(rms(rig.h.output(0), 12000, 24000) / rms(x, 12000, 24000), p.gain, p.tolerance) << p.f;
    }
}

TEST(Phaser, ColourGlideSettlesOnItsTarget) {
    PhaserRig rig;
    rig.send(128, kMsgPhaserColour, 0.5f);
    rig.h.render(400 * 16, 16);  // the glide moves once per sub-block
    EXPECT_EQ(rig.left->getColour(), 0.5f);
    rig.send(128, kMsgPhaserColour, 0.0f, rig.h.rendered());
    rig.h.render(2000 * 16, 16);
    EXPECT_EQ(rig.left->getColour(), 0.0f);
    EXPECT_NE(std::fpclassify(rig.left->getColour()), FP_SUBNORMAL);

    // Set while the input is silent (the output too): the glide goes on.
    rig.h.post(RenderEvent::waveform(2).toInputChain(1), rig.h.rendered());
    rig.h.render(20 * 16, 16);
    ASSERT_TRUE(rig.left->outputs.isSilent(0));
    rig.send(128, kMsgPhaserColour, 0.5f, rig.h.rendered());
    rig.h.render(400 * 16, 16);
    EXPECT_EQ(rig.left->getColour(), 0.5f);
}

TEST(Phaser, StaysBoundedAtFullColour) {
    for (float rate : {44100.0f, 96000.0f}) {
        PhaserRig rig(rate);
        for (int s : {128, 129}) {
            rig.send(s, kMsgPhaserColour, 1.0f);
            rig.send(s, kMsgPhaserRate, 4.0f);
        }
        rig.h.renderer().resetAllModules();
        rig.h.render(static_cast<int>(rate) * 2, 512);
        float peak = 0.0f;
        for (float v : rig.h.output(0)) {
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, std::fabs(v));
        }
        EXPECT_LT(peak, 10.0f) << rate;
        EXPECT_GT(peak, 0.01f) << rate;
    }
}

// A reset leaves nothing of the signal before it: with input of zeros
// afterwards (not flagged silent, so the filters run) the output holds only
// what the filters' denormal offsets make, far below -100 dBFS.
TEST(Phaser, ResetLeavesNothingOfTheSignalBefore) {
    PhaserRig rig;
    for (int s : {128, 129})
        rig.send(s, kMsgPhaserColour, 1.0f);
    rig.h.render(20000, 512);
    rig.h.renderer().resetAllModules();
    rig.h.post(RenderEvent::value(0.0f).toInputChain(1), rig.h.rendered());
    rig.h.post(RenderEvent::waveform(3).toInputChain(1), rig.h.rendered());
    const std::size_t from = rig.h.output(0).size();
    rig.h.render(64, 64);
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = from; i < rig.h.output(c).size(); ++i)
            ASSERT_LT(std::fabs(rig.h.output(c)[i]), 1e-5f) << "channel " << c << " sample " << i - from;
}

TEST(Phaser, RightChannelRunsItsLfoOffset) {
    PhaserRig rig;
    rig.send(129, kMsgPhaserPhase, 0.505f);
    rig.h.render(10000, 512);
    float d = rig.right->getPhase() - rig.left->getPhase();
    if (d < 0.0f) d += 1.0f;
    EXPECT_NEAR(d, 0.505f, 1e-3f);
    double diff = 0.0;
    for (std::size_t i = 5000; i < 10000; ++i) diff += std::fabs(rig.h.output(0)[i] - rig.h.output(1)[i]);
    EXPECT_GT(diff, 1.0);

    // Phase 0.25 puts the triangle at the centre of the sweep, rising.
    rig.send(128, kMsgPhaserPhase, 0.25f, rig.h.rendered());
    rig.h.render(1, 1);
    EXPECT_NEAR(rig.left->getPhase(), 0.25f + 1.0f / kPhaserRate, 1e-6f);
}

// Phaser and equaliser cut their filter tails after more than 128 samples of
// silent input and start again with the first sound.
TEST(PhaserAndEqualiser, OutputFallsSilentAfter128SilentSamples) {
    for (int type : {kTypePhaser, kTypeNineBandEQ}) {
        RenderHarness h(0, kPhaserRate);
        registerTestModules(h.renderer());
        h.add(kProbeSource, -2, 1);
        h.post(RenderEvent::waveform(4).toInputChain(1), 0);
        h.mapInput(0, 1, 0);
        h.setInput(0, noise(100000));
        h.add(type, -1, 20);
        h.connect(-2, 1, 0, -1, 20, 0);
        h.mapOutput(0, 20, 0);
        if (type == kTypeNineBandEQ) h.post(RenderEvent(kMsgEqBandGain + 4).setValue(6.0f).toOutputChain(20), 0);
        Module* m = h.renderer().getModule(-1, 20);
        h.post(RenderEvent::waveform(2).toInputChain(1), 640);
        std::vector<bool> silent;
        for (int b = 0; b < 16; ++b) {
            h.render(64, 64);
            silent.push_back(m->outputs.isSilent(0));
        }
        // Silent input from 640 (block 10): counted 0, 64, 128, then past 128.
        for (int b = 0; b < 16; ++b) EXPECT_EQ(silent[static_cast<std::size_t>(b)], b >= 13) << type << " block " << b;
        h.post(RenderEvent::waveform(4).toInputChain(1), h.rendered());
        h.render(64, 64);
        EXPECT_FALSE(m->outputs.isSilent(0)) << type;
    }
}

// Two phasers that read each other's audio at input 2 render both channels in
// one loop: the same samples as each channel rendered alone, whichever of the
// two the engine runs first, with other settings per channel, with a channel
// falling silent and coming back, and in sub-blocks of every length.
TEST(Phaser, PairedChannelsMatchTheirOwnRenders) {
    struct Case {
        const char* name;
        bool leftReadsRight, rightReadsLeft;
        bool tempoLockRight;
        int hostBlock;
    } cases[] = {
        {"both wired", true, true, false, 256},
        {"left wired only", true, false, false, 100},
        {"right wired only", false, true, false, 77},
        {"right tempo-locked", true, true, true, 33},
    };
    auto render = [](const Case& c, bool pairs) {
        RenderHarness h(0, kPhaserRate);
        registerTestModules(h.renderer());
        for (int s : {1, 2}) {
            h.add(kProbeSource, -2, s);
            h.post(RenderEvent::waveform(4).toInputChain(s), 0);
            h.mapInput(s - 1, s, 0);
        }
        h.add(kProbeSource, -1, 3);
        h.post(RenderEvent::value(132.0f).toOutputChain(3), 0);
        for (int s : {128, 129}) {
            h.add(kTypePhaser, -1, s);
            h.connect(-2, s - 127, 0, -1, s, 0);
            h.connect(-1, 3, 0, -1, s, 1);
            h.mapOutput(s - 128, s, 0);
        }
        if (pairs && c.leftReadsRight) h.connect(-2, 2, 0, -1, 128, 2);
        if (pairs && c.rightReadsLeft) h.connect(-2, 1, 0, -1, 129, 2);
        auto send = [&](int slot, int type, float v, int64_t at) {
            h.post(RenderEvent(type).setValue(v).setIntValue(static_cast<int>(v)).toOutputChain(slot), at);
        };
        send(128, kMsgPhaserColour, 0.9f, 0);
        send(129, kMsgPhaserColour, 0.3f, 0);
        send(128, kMsgPhaserRate, 3.0f, 0);
        send(129, kMsgPhaserPhase, 0.505f, 0);
        send(129, kMsgPhaserTempoLock, c.tempoLockRight ? 1.0f : 0.0f, 0);
        send(129, kMsgPhaserCycleLength, 2.0f, 0);
        send(129, kMsgPhaserColour, 0.7f, 9000);  // a glide under way in one channel
        h.setInput(0, noise(30000, 7));
        std::vector<float> right = noise(30000, 8);
        std::fill(right.begin() + 12000, right.begin() + 16000, 0.0f);  // silent long enough to stop
        h.setInput(1, right);
        h.post(RenderEvent::waveform(2).toInputChain(2), 12000);
        h.post(RenderEvent::waveform(4).toInputChain(2), 16000);
        h.render(30000, c.hostBlock);
        return std::vector<std::vector<float>>{h.output(0), h.output(1)};
    };
    for (const auto& c : cases) {
        const auto alone = render(c, false), paired = render(c, true);
        for (int ch = 0; ch < 2; ++ch) {
            const auto& a = alone[static_cast<std::size_t>(ch)];
            const auto& p = paired[static_cast<std::size_t>(ch)];
            ASSERT_EQ(a.size(), p.size());
            std::size_t first = a.size();
            for (std::size_t i = 0; i < a.size() && first == a.size(); ++i)
                if (a[i] != p[i]) first = i;
            EXPECT_EQ(first, a.size()) << c.name << ", channel " << ch << ": first difference at " << first;
        }
        EXPECT_GT(rms(paired[1], 16000, 30000), 0.01) << c.name;  // the right channel sounds again
    }
}

// The sweep's power of two, computed without a library call, is std::exp2
// within two units in the last place across the sweep's range and beyond.
TEST(Phaser, InlinePowerOfTwoMatchesTheLibrary) {
    double worst = 0.0;
    for (float x = -8.0f; x < 8.0f; x += 1.0f / 4096.0f + 1e-7f) {
        const float a = phaser::exp2Fast(x), b = std::exp2(x);
        worst = std::max(worst, std::fabs(static_cast<double>(a) - b) / (std::nextafter(b, 1e30f) - b));
    }
    EXPECT_LE(worst, 2.0);
    EXPECT_EQ(phaser::exp2Fast(0.0f), 1.0f);
    EXPECT_EQ(phaser::exp2Fast(-3.0f), 0.125f);
}

// The phaser, which computes its sweep and filters for a whole sub-block in
// vector loops (the feedback path rearranged), gives the samples of the plain
// one-sample-at-a-time phaser, the filters written out stage by stage, to
// within rounding (-100 dB of full scale): the LFO, the sweep's coefficients
// and the filters, with the colour gliding, in sub-blocks of two lengths,
// from a varying and from a constant (flagged) input.
TEST(Phaser, MatchesOneSampleAtATime) {
    struct Case {
        int block;
        bool steadyInput;
    } cases[] = {{100, false}, {256, false}, {64, true}};
    for (const Case& c : cases) {
        constexpr int kLength = 12000;
        PhaserRig rig;
        rig.send(128, kMsgPhaserRate, 2.5f);
        rig.send(128, kMsgPhaserColour, 0.6f);
        if (c.steadyInput) {
            rig.h.post(RenderEvent::waveform(0).toInputChain(1), 0);
            rig.h.post(RenderEvent::value(0.3f).toInputChain(1), 0);
        }
        const std::vector<float> x = noise(200000);
        rig.h.render(kLength, c.block);

        // The reference: one channel, sub-block by sub-block.
        const float rate = kPhaserRate, dn = kDenormalOffset;
        const float t0 = phaser::tanApprox(840.5f / rate);
        const float shelfNorm = 1.0f / (t0 + 1.0f), shelfT0m1 = t0 - 1.0f, warp = 3.1415927f / rate;
        float colour = 0.0f, lastColour = -100.0f, phase = 0.0f;
        float damping1 = 0.152657f, damping2 = 26.2026f, compensation = 1.0f;
        float fb = 0, pw = 0, pp = 0, ps = 0, ph = 0, psr = 0, z1 = 0, a1 = 0, b1 = 0, z2 = 0, a2 = 0, b2 = 0;
        float worst = 0.0f, peak = 0.0f;
        int worstAt = -1;
        for (int start = 0; start < kLength; start += c.block) {
            colour = colour + (0.6f - colour) * 0.05f;
            if (std::fabs(0.6f - colour) < 1e-6f) colour = 0.6f;
            const float inc = 2.5f / rate;
            const float th = phaser::tanApprox((276.0f - 40.0f * colour) * 0.5f / rate);
            const float hpNorm = 1.0f / (th + 1.0f), hpThm1 = th - 1.0f;
            const float gainB = phaser::tanApprox((3785.0f * colour + 1681.0f) * 0.5f / rate);
            const float gainA = phaser::tanApprox((1681.0f - 1681.0f * colour) * 0.5f / rate);
            if (std::fabs(colour - lastColour) > kCoefficientThreshold) {
                const float b = 0.74f * colour;
                if (b == 0.0f) {
                    damping1 = damping2 = 2.0f;
                } else {
                    const float f = phaser::fastSqrt(b);
                    damping1 = 2.0f * (1.0f - f) / (1.0f + f);
                    damping2 = 2.0f * (1.0f + f) / (1.0f - f);
                }
                lastColour = colour;
                compensation = 1.0f / (1.0f - b);
            }
            const float k = 0.75f - 0.5f * colour, shift = 19.5f * colour;
            const float outGain = 1.0f + 0.5f * colour, fbFactor = 0.74f * colour;
            for (int i = start; i < start + c.block && i < kLength; ++i) {
                const float t = phase < 0.5f ? 4.0f * phase - 1.0f : 3.0f - 4.0f * phase;
                phase += inc;
                if (phase > 1.0f) phase -= 1.0f;
                const float sweep = 29.0f * t - shift;
                const float in = c.steadyInput ? 0.3f : x[static_cast<std::size_t>(i)];
                const float kx = k * in * k;
                const auto r = static_cast<float>(std::pow(1.059464, static_cast<double>(sweep)));
                const float e = phaser::tanApprox(r * 1615.0f * warp);
                const float e2 = e * e;
                const float uu = e2 + 1.0f, vv = 2.0f * (e2 - 1.0f), ww = (e - 1.0f) * (e - 1.0f);
                const float rden1 = 1.0f / (damping1 * e + uu), rden2 = 1.0f / (damping2 * e + uu);
                const float u = fb + kx;
                const float v = gainA * fb + gainB * kx;
                const float s = (v + pw + u - pp - ps * shelfT0m1) * shelfNorm;
                pw = v + dn;
                pp = u + dn;
                const float h = (s - psr - ph * hpThm1) * hpNorm;
                psr = s;
                ps = s + dn;
                ph = h + dn;
                const float d = h - fb;
                z1 = (ww * d + a1) * rden1 + dn;
                a1 = vv * (d - z1) + b1;
                b1 = (damping1 * z1 + d + d) * e + (d - z1) * uu;
                z2 = (ww * z1 + a2) * rden2 + dn;
                a2 = vv * (z1 - z2) + b2;
                b2 = uu * (z1 - z2) + (damping2 * z2 + z1 + z1) * e;
                const float w = z2 * compensation;
                const float y = (w + h) * outGain;
                const float diff = std::fabs(rig.h.output(0)[static_cast<std::size_t>(i)] - y);
                if (diff > worst) {
                    worst = diff;
                    worstAt = i;
                }
                peak = std::max(peak, std::fabs(y));
                fb = fbFactor * w;
            }
        }
        EXPECT_LE(worst, 1e-5f) << "block " << c.block << (c.steadyInput ? ", constant input" : "") << ", at "
                                << worstAt;
        EXPECT_GT(peak, 0.1f);
    }
}
