// CModule_Phaser: one channel of the swept, resonant phaser with feedback.
//
// A triangle LFO (free-running, or locked to the tempo of input 1) sweeps two
// resonant two-pole allpass sections behind a shelving and a high-pass stage.
// The colour (0..1) sets resonance, input and output gain, feedback and where
// the sweep sits. The module outputs the phaser's own signal; dry/wet mixing
// happens outside it.
//
// Ports: input 0 audio, input 1 tempo in BPM (first sample per sub-block, only
// when tempo-locked), input 2 (optional) the audio of a phaser in a
// neighbouring slot; output 0. When input 2 carries what that phaser reads at
// its input 0, both read the same tempo and it runs later in the sub-block,
// this module renders both channels in one loop, side by side, and that phaser
// only copies its share: the same samples, without waiting on one channel's
// feedback loop before the other's.
// Messages: 10002 rate (Hz), 10003 LFO phase, 10004 colour, 10017 cycle length
// in sixteenths, 10018 tempo lock.
#pragma once

#include <bit>
#include <cstdint>

#include "engine/Module.h"

namespace ensemble {

namespace phaser {
// Third-order tangent series x + x^3/3 + 2x^5/15.
inline float tanApprox(float x) {
    const float x2 = x * x;
    return x + x * x2 * 0.33333334f + x * x2 * x2 * 0.13333334f;
}
// About sqrt(b) for b > 0: 2^(0.5 log2 b) with the engine's fast power of two.
float fastSqrt(float b);
// 2^x for |x| < 100 in single precision, within two units in the last place
// of std::exp2 (inline and vectorisable).
inline float exp2Fast(float x) {
    const float shifted = x + 12582912.0f;  // 1.5 * 2^23: adding it rounds to an integer
    const float whole = shifted - 12582912.0f;
    const float f = x - whole;  // |f| <= 0.5
    // 2^f: the series of e^(f ln 2) to the seventh power (the rest is below 1e-8).
    float q = 1.5252734e-5f;
    q = q * f + 1.5403530e-4f;
    q = q * f + 1.3333558e-3f;
    q = q * f + 9.6181291e-3f;
    q = q * f + 5.5504109e-2f;
    q = q * f + 0.24022651f;
    q = q * f + 0.69314718f;
    q = q * f + 1.0f;
    const auto n = static_cast<int32_t>(std::bit_cast<uint32_t>(shifted) - 0x4B400000u);
    return q * std::bit_cast<float>(static_cast<uint32_t>(n + 127) << 23);
}
}  // namespace phaser

class CModule_Phaser : public engine::Module {
public:
    static engine::Module* create();

    CModule_Phaser();

    void bindPorts() override;
    void setSampleRate(float rate) override;
    bool prepare() override;
    void process(int n) override;
    void handleMessage(const engine::RenderEvent& e) override;
    void reset() override;

    float getPhase() const { return phase; }
    float getColour() const { return colour; }
    float getDamping1() const { return damping1; }
    float getDamping2() const { return damping2; }
    float getCompensation() const { return compensation; }
    // Per sub-block LFO increment of the last process call (cycles per sample).
    float getIncrement() const { return increment; }

private:
    // Per-sample values of one channel's sweep, two channels interleaved
    // (index 2 i + lane).
    struct Sweep {
        alignas(16) float y[2 * engine::kSubBlockMax];  // the LFO's sweep in semitones
        alignas(16) float kx[2 * engine::kSubBlockMax];
        alignas(16) float e[2 * engine::kSubBlockMax];
        alignas(16) float uu[2 * engine::kSubBlockMax];
        alignas(16) float vv[2 * engine::kSubBlockMax];
        // Reciprocals of the two sections' denominators, and the input weight
        // over them: computed ahead of the feedback loop, which then
        // multiplies instead of dividing.
        alignas(16) float rden1[2 * engine::kSubBlockMax];
        alignas(16) float rden2[2 * engine::kSubBlockMax];
        alignas(16) float wr1[2 * engine::kSubBlockMax];
        alignas(16) float wr2[2 * engine::kSubBlockMax];
    };
    void glideColour();
    // The sub-block's coefficients, the LFO's sweep and the scaled input of n
    // samples of x (into lane `lane` of `sweep`); advances the LFO.
    void beginRun(int n, const float* x, int xStride, float tempo, Sweep& sweep, int lane);
    void beginRunAt(int n, const float* x, int xStride, float tempo, Sweep& sweep, int lane);
    void beginRunWide(int n, const float* x, int xStride, float tempo, Sweep& sweep, int lane);
    // The sweep's coefficients of both lanes from their LFO sweeps (c1, c2:
    // the sections' damping per lane).
    void runSweep(int n, const float* c1, const float* c2, Sweep& sw) const;
    static void sweepAt(int n, const float* c1, const float* c2, float warp, Sweep& sw);
    static void sweepWide(int n, const float* c1, const float* c2, float warp, Sweep& sw);
    static const bool kWideSweep;
    // The filters of two channels (a and b may be the same module: then lane
    // 1 repeats lane 0 and only lane 0 is kept).
    static void runFilters(CModule_Phaser& a, CModule_Phaser& b, const Sweep& sweep, int n, float* outA,
                           float* outB);
    static void filtersAt(CModule_Phaser& a, CModule_Phaser& b, const Sweep& sweep, int n, float* outA,
                          float* outB);
    static void filtersWide(CModule_Phaser& a, CModule_Phaser& b, const Sweep& sweep, int n, float* outA,
                            float* outB);
    CModule_Phaser* pairedPhaser();

    const float* otherIn = nullptr;  // input 2
    int partnerSlot = -1;                     // the neighbouring slot looked at first
    engine::Module* partnerModule = nullptr;  // the module last found there
    CModule_Phaser* partner = nullptr;        // it, when it is a phaser
    // Set by the neighbouring phaser when it rendered this module's
    // channel in sub-block pairedTick: the samples wait in pairedOut.
    bool pairedPending = false;
    uint32_t pairedTick = 0;
    int pairedLength = 0;
    alignas(16) float pairedOut[engine::kSubBlockMax];
    Sweep sweep;

    float rateHz = 1.0f;
    float cycleLength = 1.0f;
    bool tempoLock = false;
    float colour = 0.0f;
    float colourTarget = 0.0f;
    const float* in = nullptr;
    const float* tempoIn = nullptr;
    int stride = 1;
    float* out = nullptr;
    float phase = 0.0f;
    float feedback = 0.0f;
    // Pre-filter states (shelfInDiff: the shelving stage's last two inputs'
    // difference).
    float shelfInDiff = 0.0f, prevShelf = 0.0f, prevHighPass = 0.0f, prevShelfRaw = 0.0f;
    // Shelving pole (from the sample rate) and high-pass (from the colour).
    float shelfNorm = 1.0f, shelfT0m1 = -1.0f;
    float hpNorm = 1.0f, hpThm1 = -1.0f;
    float gainB = 0.0f, gainA = 0.0f;
    float damping1 = 0.152657f, damping2 = 26.2026f;
    float compensation = 1.0f;
    float z1 = 0.0f, a1 = 0.0f, b1 = 0.0f, z2 = 0.0f, a2 = 0.0f, b2 = 0.0f;
    float piOverRate = 0.0f;
    float sampleRate = 0.0f;
    float lastColour = -100.0f;
    int32_t silenceCounter = 0;
    float increment = 0.0f;
};

}  // namespace ensemble
