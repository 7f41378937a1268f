#include "ensemble/dsp/Phaser.h"

#include <bit>
#include <cmath>

#include "engine/EngineMath.h"
#include "engine/RendererImpl.h"
#include "ensemble/dsp/EnsembleModules.h"

namespace ensemble {

using engine::RenderEvent;
using phaser::tanApprox;

float phaser::fastSqrt(float b) {
    const auto log2b = static_cast<float>(std::log(static_cast<double>(b)) / 0.6931472);
    const float y = 0.5f * log2b;
    const float shifted = (y - 0.5f) + 12582912.0f;  // rounds y - 0.5 to an integer
    const auto n = static_cast<int32_t>(std::bit_cast<uint32_t>(shifted) - 0x4B400000u);
    const float f = y - static_cast<float>(n);
    const float m = 1.0f + f * (0.69606566f + f * (0.22449434f + 0.079440236f * f));
    return std::bit_cast<float>(std::bit_cast<uint32_t>(m) + (static_cast<uint32_t>(n) << 23));
}

engine::Module* CModule_Phaser::create() { return new CModule_Phaser(); }

CModule_Phaser::CModule_Phaser() {
    numInputs = 2;
    numOutputs = 1;
    wantsSampleRate = true;
}

void CModule_Phaser::bindPorts() {
    inputs.bind(0, &in);
    inputs.bind(1, &tempoIn);
    outputs.bind(0, &out);
}

void CModule_Phaser::setSampleRate(float rate) {
    if (!(rate > 0.0f)) return;
    sampleRate = rate;
    const float t0 = tanApprox(840.5f / rate);
    shelfNorm = 1.0f / (t0 + 1.0f);
    shelfT0m1 = t0 - 1.0f;
    piOverRate = 3.1415927f / rate;
}

bool CModule_Phaser::prepare() {
    stride = inputs.stride(0);
    if (!inputs.isSilent(0)) {
        silenceCounter = 0;
    } else if (silenceCounter > 128) {
        outputs.setSilent(0);
        return true;
    } else {
        const int len = renderer ? renderer->getSubBlockSize() : 0;
        silenceCounter += len;
    }
    outputs.setChanging(0);
    return true;
}

namespace {
const double kLog2Semitone = std::log2(1.059464);

inline float wrapOnce(float p) {
    if (p > 1.0f) p -= 1.0f;
    if (!(p >= 0.0f && p <= 1.0f)) {
        if (!std::isfinite(p)) return 0.0f;
        const double d = static_cast<double>(p);
        p = static_cast<float>(d - std::floor(d));
    }
    return p;
}
}  // namespace

void CModule_Phaser::glideColour() {
    colour = colour + (colourTarget - colour) * 0.05f;
    // The glide towards 0 would otherwise end stuck a few steps above 0 in the
    // subnormal range, slowing every sample that multiplies by the colour.
    if (std::fabs(colourTarget - colour) < 1e-6f) colour = colourTarget;
}

void CModule_Phaser::process(int n) {
    glideColour();  // in silence too: a colour set while nothing plays is reached when sound returns
    if (outputs.isSilent(0)) {
        out += n;
        return;
    }
    if (!(sampleRate > 0.0f)) {  // no rate yet: nothing to sweep
        for (int i = 0; i < n; ++i) *out++ = 0.0f;
        in += stride * n;
        return;
    }
    float inc = tempoLock ? tempoIn[0] / (sampleRate * (15.0f * cycleLength)) : rateHz / sampleRate;
    if (!std::isfinite(inc)) inc = 0.0f;
    increment = inc;

    const float th = tanApprox((276.0f - 40.0f * colour) * 0.5f / sampleRate);
    hpNorm = 1.0f / (th + 1.0f);
    hpThm1 = th - 1.0f;
    gainB = tanApprox((3785.0f * colour + 1681.0f) * 0.5f / sampleRate);
    gainA = tanApprox((1681.0f - 1681.0f * colour) * 0.5f / sampleRate);

    if (std::fabs(colour - lastColour) > engine::kCoefficientThreshold) {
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

    const float k = 0.75f - 0.5f * colour;
    const float outGain = 1.0f + 0.5f * colour;
    const float fbFactor = 0.74f * colour;
    const float c1 = damping1, c2 = damping2;
    constexpr float kDn = engine::kDenormalOffset;

    float p = phase;
    float fb = feedback;
    for (int i = 0; i < n; ++i) {
        const float t = p < 0.5f ? 4.0f * p - 1.0f : 3.0f - 4.0f * p;
        p = wrapOnce(p + inc);
        // 1.059464^y as 2^(y log2 1.059464): the same float, bar a rare last-bit rounding.
        const auto r = static_cast<float>(std::exp2(static_cast<double>(29.0f * t - 19.5f * colour) * kLog2Semitone));
        const float x = *in;
        in += stride;
        const float kx = k * x * k;

        // Shelving stage.
        const float u = fb + kx;
        const float v = gainA * fb + gainB * kx;
        const float s = (v + prevWeighted + u - prevPlain - prevShelf * shelfT0m1) * shelfNorm;
        prevWeighted = v + kDn;
        prevPlain = u + kDn;
        // High-pass stage.
        const float h = (s - prevShelfRaw - prevHighPass * hpThm1) * hpNorm;
        prevShelfRaw = s;
        prevShelf = s + kDn;
        prevHighPass = h + kDn;

        const float d = h - fb;
        const float e = tanApprox(r * 1615.0f * piOverRate);
        const float e2 = e * e;
        const float uu = e2 + 1.0f;
        const float vv = 2.0f * (e2 - 1.0f);
        const float ww = (e - 1.0f) * (e - 1.0f);

        z1 = (ww * d + a1) / (c1 * e + uu) + kDn;
        a1 = vv * (d - z1) + b1;
        b1 = (c1 * z1 + d + d) * e + (d - z1) * uu;

        z2 = (ww * z1 + a2) / (c2 * e + uu) + kDn;
        a2 = vv * (z1 - z2) + b2;
        b2 = uu * (z1 - z2) + (c2 * z2 + z1 + z1) * e;

        const float w = z2 * compensation;
        *out++ = (w + h) * outGain;
        fb = fbFactor * w;
    }
    phase = p;
    feedback = fb;
}

void CModule_Phaser::handleMessage(const RenderEvent& e) {
    switch (e.type) {
    case kMsgPhaserRate:
        rateHz = e.getValue();
        break;
    case kMsgPhaserPhase:
        phase = wrapOnce(e.getValue());
        break;
    case kMsgPhaserColour:
        // Outside 0..1 the resonance would reach 1 and the filter blow up.
        colourTarget = e.getValue() > 0.0f ? (e.getValue() < 1.0f ? e.getValue() : 1.0f) : 0.0f;
        break;
    case kMsgPhaserCycleLength:
        cycleLength = e.getValue();
        break;
    case kMsgPhaserTempoLock:
        tempoLock = e.getIntValue() != 0;
        break;
    default:
        break;
    }
}

void CModule_Phaser::reset() {
    prevWeighted = prevPlain = prevShelf = prevHighPass = prevShelfRaw = 0.0f;
    z1 = a1 = b1 = z2 = a2 = b2 = 0.0f;
    colour = colourTarget;
}

}  // namespace ensemble
