// Phasors (UGPhasorHz, UGPhasorTuned, UGPhasorTempo).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "RenderHarness.h"
#include "UGModuleRig.h"
#include "engine/ug/Phasor.h"

using namespace engine;
using enginetest::ModuleRig;
using enginetest::RenderHarness;

namespace {

constexpr int kHz = 16;
constexpr int kTuned = 17;
constexpr int kTempo = 18;

void expectPhasesInRange(const std::vector<float>& y) {
    for (std::size_t i = 0; i < y.size(); ++i) {
        ASSERT_TRUE(y[i] >= 0.0f && y[i] < 1.0f) << "sample " << i << " = " << y[i];
    }
}

}  // namespace

TEST(UGPhasorHz, IncrementLimitsAndSignAndNaN) {
    struct Case {
        float hz;
        float rate;
        float increment;
    };
    const Case cases[] = {
        {440.0f, 44100.0f, 440.0f / 44100.0f},
        {-440.0f, 44100.0f, 440.0f / 44100.0f},  // runs forwards at the magnitude
        {30000.0f, 44100.0f, 0.5f},              // limited to half the sample rate
        {std::numeric_limits<float>::quiet_NaN(), 48000.0f, 0.0f},  // NaN counts as 0 Hz
    };
    for (const auto& c : cases) {
        ModuleRig rig(std::make_unique<UGPhasorHz>(), c.rate);
        rig.setConstant(0, c.hz);
        rig.run(256, 256);
        EXPECT_NEAR(rig.as<UGPhasorHz>().getIncrement(), c.increment, 1e-9f) << c.hz;
        EXPECT_TRUE(rig.outputConstant(1));
        EXPECT_FLOAT_EQ(rig.output(1)[0], c.increment);
        expectPhasesInRange(rig.output(0));
    }
}

TEST(UGPhasorHz, ConstantRunsFollowTheExactCycle) {
    // The constant-input path fills runs between wraps by multiplication, so
    // rounding does not accumulate inside a run; the unflagged path steps per sample.
    // Both follow the exact phase i * increment (mod 1) over a second.
    for (float hz : {440.0f, 12345.6f, 22050.0f, 3.0f}) {
        ModuleRig runs(std::make_unique<UGPhasorHz>(), 44100.0f);
        ModuleRig steps(std::make_unique<UGPhasorHz>(), 44100.0f);
        runs.setConstant(0, hz);
        steps.setInput(0, {hz}, ModuleRig::kUnflagged);
        runs.run(44100, 256);
        steps.run(44100, 256);
        expectPhasesInRange(runs.output(0));
        expectPhasesInRange(steps.output(0));
        const double inc = runs.as<UGPhasorHz>().getIncrement();
        auto circular = [](double a, double b) {
            const double d = std::fabs(a - b);
            return std::min(d, 1.0 - d);
        };
        double worstRuns = 0.0, worstSteps = 0.0;
        for (std::size_t i = 0; i < runs.output(0).size(); ++i) {
            const double exact = std::fmod(static_cast<double>(i) * inc, 1.0);
            worstRuns = std::max(worstRuns, circular(runs.output(0)[i], exact));
            worstSteps = std::max(worstSteps, circular(steps.output(0)[i], exact));
        }
        // Float accumulation over a second (blocks without a wrap add per sample).
        EXPECT_LT(worstRuns, 1e-3) << hz;
        EXPECT_LT(worstSteps, 3e-3) << hz;
    }
}

TEST(UGPhasorHz, SingleSamplePathUpdatesOncePerSubBlock) {
    ModuleRig rig(std::make_unique<UGPhasorHz>());
    std::vector<float> hz(512, 1000.0f);
    for (int i = 256; i < 512; ++i) hz[static_cast<std::size_t>(i)] = 2000.0f;
    rig.setInput(0, hz, ModuleRig::kConstant);  // a constant input is read at the sub-block start
    rig.run(512, 256, true);
    EXPECT_FLOAT_EQ(rig.output(1)[255], 1000.0f / 48000.0f);
    EXPECT_FLOAT_EQ(rig.output(1)[256], 2000.0f / 48000.0f);
    EXPECT_NEAR(rig.output(0)[1] - rig.output(0)[0], 1000.0f / 48000.0f, 1e-7f);
}

TEST(UGPhasorTuned, FrequencyOfEveryNoteWithinAThirdOfACent) {
    constexpr float kRate = 48000.0f;
    constexpr int kSeconds = 10;
    double worst = 0.0;
    int worstNote = -1;
    for (int note = 0; note < 128; ++note) {
        ModuleRig rig(std::make_unique<UGPhasorTuned>(), kRate);
        rig.setConstant(0, (static_cast<float>(note) - 64.0f) / 64.0f);
        rig.run(1, 1);
        const float first = rig.output(0)[0];
        float previous = first;
        int wraps = 0;
        for (int s = 0; s < kSeconds; ++s) {
            rig.clearOutputs();
            rig.run(static_cast<int>(kRate), 256);
            for (float v : rig.output(0)) {
                wraps += v < previous;
                previous = v;
            }
        }
        // Whole wraps plus the fractions at both ends, over exactly 10 s.
        const double cycles = wraps + static_cast<double>(previous) - static_cast<double>(first);
        const double hz = cycles / kSeconds;
        const double expected = 440.0 * std::pow(2.0, (note - 69) / 12.0);
        const double cents = std::fabs(1200.0 * std::log2(hz / expected));
        if (cents > worst) {
            worst = cents;
            worstNote = note;
        }
    }
    EXPECT_LT(worst, 0.3) << "note " << worstNote;
}

TEST(UGPhasorTuned, HardSyncFollowsAFallingMasterPhaseAndResetRestartsAtHalf) {
    ModuleRig rig(std::make_unique<UGPhasorTuned>());
    rig.setConstant(0, 0.078125f);  // note 69
    // Master phase rising to 0.98, then wrapping to 0.01.
    rig.setInput(1, {0.90f, 0.94f, 0.98f, 0.01f, 0.05f, 0.09f}, ModuleRig::kUnflagged);
    rig.run(6, 6);
    const float inc = rig.as<UGPhasorTuned>().getIncrement();
    EXPECT_NEAR(inc, 440.0f / 48000.0f, 440.0f / 48000.0f * 2e-4f);
    const auto& y = rig.output(0);
    EXPECT_FLOAT_EQ(y[0], 0.5f);  // the initial phase
    EXPECT_FLOAT_EQ(y[3], 0.01f);
    EXPECT_FLOAT_EQ(y[4], 0.01f + inc);
    EXPECT_FLOAT_EQ(y[5], 0.01f + 2.0f * inc);

    // The same through the single-sample routine, and a constant sync input
    // never syncs.
    ModuleRig one(std::make_unique<UGPhasorTuned>());
    one.setConstant(0, 0.078125f);
    one.setInput(1, {0.90f, 0.94f, 0.98f, 0.01f, 0.05f, 0.09f}, ModuleRig::kUnflagged);
    one.run(6, 6, true);
    EXPECT_EQ(one.output(0), y);
    one.setConstant(1, 0.0f);
    one.run(6, 6, true);
    EXPECT_FLOAT_EQ(one.output(0)[7] - one.output(0)[6], inc);

    rig.module().reset();
    rig.clearOutputs();
    rig.run(1, 1);
    EXPECT_FLOAT_EQ(rig.output(0)[0], 0.5f);
}

TEST(UGPhasorTuned, BlockRoutineMatchesSingleSampleRoutineUnderModulation) {
    // A vibrato with small steps (below the recompute threshold) and jumps,
    // and a master phase that wraps now and then.
    std::vector<float> pitch, sync;
    for (int i = 0; i < 1000; ++i) {
        pitch.push_back(0.3f + 0.002f * std::sin(0.01f * static_cast<float>(i)) + (i >= 500 ? 0.25f : 0.0f));
        sync.push_back(std::fmod(0.0137f * static_cast<float>(i), 1.0f));
    }
    for (bool constantSync : {false, true}) {
        std::vector<float> y[2][2];
        for (int single = 0; single < 2; ++single) {
            ModuleRig rig(std::make_unique<UGPhasorTuned>());
            rig.setInput(0, pitch, ModuleRig::kChanging);
            if (constantSync) {
                rig.setConstant(1, 0.2f);
            } else {
                rig.setInput(1, sync, ModuleRig::kUnflagged);
            }
            rig.run(1000, 100, single == 1);
            y[single][0] = rig.output(0);
            y[single][1] = rig.output(1);
        }
        EXPECT_EQ(y[0][0], y[1][0]) << "phase, constant sync " << constantSync;
        EXPECT_EQ(y[0][1], y[1][1]) << "increment, constant sync " << constantSync;
    }
}

// ------------------------------------------------------------------ tempo

namespace {

struct TempoPatch {
    RenderHarness h;
    TempoPatch(int numerator, int denominator, int mode = 0) {
        h.add(kTempo, -1, 1);
        h.mapOutput(0, 1, 0);
        h.mapOutput(1, 1, 1);
        h.post(RenderEvent::syncNumerator(numerator).toOutputChain(1), 0);
        h.post(RenderEvent::syncDenominator(denominator).toOutputChain(1), 0);
        h.post(RenderEvent::tempoSyncMode(mode).toOutputChain(1), 0);
    }
    UGPhasorTempo& phasor() { return *static_cast<UGPhasorTempo*>(h.renderer().getModule(-1, 1)); }
};

}  // namespace

TEST(UGPhasorTempo, IncrementAndStartPositions) {
    struct Case {
        int numerator, denominator;
        double ppq;
        double phase;  // right after the transport starts
    };
    const Case cases[] = {
        {1, 4, 2.25, 0.25},
        {3, 8, 2.25, 0.5},   // a cycle of 1.5 quarter notes
        {1, 4, -1.5, 0.0},   // pre-roll gives 0
        {4, 4, 6.0, 0.5},
    };
    for (const auto& c : cases) {
        TempoPatch p(c.numerator, c.denominator);
        p.h.render(12000, 512);  // stopped; the set-up resync has run, the phase moved on
        p.h.renderer().setTempo(120.0f);
        p.h.renderer().setPpqPosition(c.ppq);
        p.h.renderer().setTransportState(true, false);
        p.h.clearRecords();
        p.h.render(64, 64);
        const double cycle = c.numerator * 4.0 / c.denominator;
        EXPECT_NEAR(p.phasor().getIncrement(), 1.0 / (cycle * 24000.0), 1e-15);
        EXPECT_NEAR(p.h.output(0)[0], c.phase, 1e-6) << c.numerator << "/" << c.denominator << " at " << c.ppq;
        EXPECT_FLOAT_EQ(p.h.output(1)[0], static_cast<float>(1.0 / (cycle * 24000.0)));
    }
}

TEST(UGPhasorTempo, ResyncModes) {
    // Mode 0: a pending resync (numerator change) always jumps; mode 1: only
    // when off by 1/32 of a cycle or more, checked at every host block while playing.
    for (int mode : {0, 1}) {
        TempoPatch p(1, 4, mode);
        p.h.renderer().setTempo(120.0f);
        p.h.renderer().setPpqPosition(0.0);
        p.h.renderer().setTransportState(true, false);
        p.h.render(2400, 2400);  // phase 0.1 after 2400 samples of a 24000-sample cycle
        // The host reports a position 0.01 cycle ahead of the phasor.
        p.h.renderer().setPpqPosition(0.11);
        p.h.post(RenderEvent::syncNumerator(2).toOutputChain(1), p.h.rendered());
        p.h.post(RenderEvent::syncNumerator(1).toOutputChain(1), p.h.rendered());
        p.h.clearRecords();
        p.h.render(1, 1);
        if (mode == 0) {
            EXPECT_NEAR(p.h.output(0)[0], 0.11, 1e-6);
        } else {
            EXPECT_NEAR(p.h.output(0)[0], 0.1, 1e-6);
        }
        // Off by more than 1/32: both modes follow the host.
        p.h.renderer().setPpqPosition(0.5);
        p.h.post(RenderEvent::syncDenominator(8).toOutputChain(1), p.h.rendered());
        p.h.post(RenderEvent::syncDenominator(4).toOutputChain(1), p.h.rendered());
        p.h.clearRecords();
        p.h.render(1, 1);
        EXPECT_NEAR(p.h.output(0)[0], 0.5, 1e-6) << mode;
        // The host jumps without any message: mode 1 follows at the next host
        // block, mode 0 runs on.
        p.h.renderer().setPpqPosition(0.8);
        p.h.clearRecords();
        p.h.render(1, 1);
        EXPECT_NEAR(p.h.output(0)[0], mode == 1 ? 0.8 : 0.5 + 1.0 / 24000.0, 1e-6) << mode;
    }
}

TEST(UGPhasorTempo, BadNoteValueOrTempoKeepsThePreviousValues) {
    TempoPatch p(1, 4);
    p.h.render(256, 256);
    const double inc = p.phasor().getIncrement();
    p.h.post(RenderEvent::syncNumerator(0).toOutputChain(1), p.h.rendered());
    p.h.post(RenderEvent::syncDenominator(-3).toOutputChain(1), p.h.rendered());
    p.h.render(256, 256);
    EXPECT_DOUBLE_EQ(p.phasor().getIncrement(), inc);
    p.h.impl().getTransport()->tempo = std::numeric_limits<float>::quiet_NaN();
    p.h.clearRecords();
    p.h.render(256, 256);
    EXPECT_DOUBLE_EQ(p.phasor().getIncrement(), inc);
    p.h.impl().getTransport()->tempo = 120.0f;
    p.h.impl().getTransport()->ppqPosition = std::numeric_limits<double>::infinity();
    p.phasor().reset();
    p.h.render(256, 256);
    expectPhasesInRange(p.h.output(0));
    EXPECT_TRUE(std::isfinite(p.phasor().getPhase()));
}
