// CModule_PolyEnsemble: the stereo ensemble (a modulated multi-tap delay).
//
// Two characters: "Vintage" (two LFOs, two taps per channel, wet only) and
// "Modern" (four LFOs, six taps per channel, dry mixed in). Switching the
// module on or off crossfades wet and dry over 100 ms; switching the character
// passes through 256 samples of output smoothing. Both advance with time, also
// while the inputs are silent.
//
// Ports: inputs 0 left, 1 right, 2 LFO rate (Hz), 3 depth; outputs 0 left, 1 right.
// Messages: 10014 character (0 Vintage, else Modern), 10019 on (non-zero) / off.
#pragma once

#include <cstdint>

#include "engine/InterpolatedBuffer.h"
#include "engine/Module.h"

namespace ensemble {

namespace polyensemble {

// Parabolic sine: about sin(2 pi f) for f in [0, 1].
inline float parabolicSine(float f) {
    const float y = (f - 0.5f) * 6.2831855f;
    const float ay = y < 0.0f ? -y : y;
    return -(1.2732395f * y - 0.4052847f * y * ay);
}

// Wraps a phase that ran past 1 back into [0, 1] (one step; anything
// further out, or NaN, is folded explicitly).
float wrapPhaseSlow(float f);
inline float wrapPhase(float f) {
    if (f > 1.0f) f -= 1.0f;
    if (!(f >= 0.0f && f <= 1.0f)) f = wrapPhaseSlow(f);
    return f;
}

// One LFO at 0, 120 and 240 degrees.
struct ThreePhase {
    float s, u, w;
};

constexpr float kPhaseOffset = 0.33333334f;

// Takes the LFO's three values at `phase` and advances it by inc.
inline ThreePhase stepLfo(float& phase, float inc) {
    ThreePhase v;
    v.s = parabolicSine(phase);
    phase = wrapPhase(phase + inc);
    v.u = parabolicSine(wrapPhase(phase + kPhaseOffset));
    v.w = -(v.s + v.u);
    return v;
}

// Tap delays in milliseconds. Vintage: d[0..2] (left reads d0 and d1, right
// d1 and d2). Modern: left d[0..5] (LFO 1 s,u,w, LFO 2 s,u,w), right d[6..11]
// (LFO 3, LFO 4).
inline void vintageDelays(float depth, const ThreePhase& a, const ThreePhase& b, float* d) {
    const float m = 0.76f * depth;
    const float o = 0.48f * m;
    d[0] = 5.0f + m * a.s + o * b.s;
    d[1] = 5.0f + m * a.u + o * b.u;
    d[2] = 5.0f + m * a.w + o * b.w;
}

inline void modernDelays(float depth, const ThreePhase* l, float* d) {
    const float a = 1.5f * depth;
    const float k1 = 14.0f * a, k2 = -0.42f * a, k3 = -8.2f * a, k4 = -0.31f * a;
    const float base[4] = {28.1029f, 2.403f, 18.89f, 7.23f};
    const float k[4] = {k1, k2, k3, k4};
    for (int j = 0; j < 4; ++j) {
        d[3 * j + 0] = base[j] - k[j] * l[j].s;
        d[3 * j + 1] = base[j] - k[j] * l[j].u;
        d[3 * j + 2] = base[j] - k[j] * l[j].w;
    }
}

}  // namespace polyensemble

class CModule_PolyEnsemble : public engine::Module {
public:
    static engine::Module* create();

    CModule_PolyEnsemble();
    ~CModule_PolyEnsemble() override;

    void bindPorts() override;
    bool beginBlock() override;
    void setSampleRate(float rate) override;
    bool prepare() override;
    void process(int n) override;
    void handleMessage(const engine::RenderEvent& e) override;
    void reset() override;

    int getLineLength() const { return static_cast<int>(length); }
    const float* getLeftLine() const { return lineL; }
    bool isModern() const { return modern; }
    bool isOn() const { return on; }
    float getMix() const { return mix; }

private:
    void runKernel(int n);
    void vintageKernel(int n);
    void modernKernel(int n);
    void modernKernelAt(int n);
    void modernKernelWide(int n);
    void copyThrough(int n);
    void passTimeInSilence(int n);
    void readTaps4(const float* delays, int rightLanes, float* tap) const;
    float tapPosition(float delayMs) const;
    void smoothAndWrite(float yL, float yR);
    void advanceWrite();
    void freeLines();
    void rebuildTerms();

    const float* in[4] = {nullptr, nullptr, nullptr, nullptr};
    float* out[2] = {nullptr, nullptr};
    int stride[4] = {1, 1, 1, 1};
    float phase[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float inverseRate = 0.0f;
    float* lineL = nullptr;
    float* lineR = nullptr;
    // Per line, the interpolation's sample-only terms at every index whose
    // four neighbours lie inside the line: e at [0, n), f at [n, 2n), g at
    // [2n, 3n). Kept by the eight-sample Modern kernel (null without it);
    // stale after the Vintage kernel wrote the lines.
    float* termsL = nullptr;
    float* termsR = nullptr;
    bool termsCurrent = true;
    float length = 0.0f;
    float writePos = 0.0f;
    float samplesPerMs = 0.0f;
    engine::InterpolatedBuffer viewL, viewR;
    bool modern = false;
    bool on = true;
    float mix = 1.0f;
    float mixStep = 0.0f;
    float signedMixStep = 0.0f;
    float smoothL = 0.0f, smoothR = 0.0f;
    int32_t smoothCounter = 0;
    bool drained = true;
};

}  // namespace ensemble
