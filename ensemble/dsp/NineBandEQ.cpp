#include "ensemble/dsp/NineBandEQ.h"

#include <cmath>

#include "engine/EngineMath.h"
#include "engine/RendererImpl.h"
#include "ensemble/dsp/EnsembleModules.h"

namespace ensemble {

using engine::RenderEvent;

namespace {
// 2 pi x (50 x 2^i).
constexpr float kBandOmega[CModule_9EQ::kBands] = {314.15927f,  628.31854f,  1256.6371f,
                                                   2513.2742f,  5026.5483f,  10053.097f,
                                                   20106.193f,  40212.387f,  80424.7734375f};
}  // namespace

engine::Module* CModule_9EQ::create() { return new CModule_9EQ(); }

CModule_9EQ::CModule_9EQ() {
    numInputs = 1;
    numOutputs = 1;
    wantsSampleRate = true;
}

void CModule_9EQ::bindPorts() {
    inputs.bind(0, &in);
    outputs.bind(0, &out);
}

void CModule_9EQ::setSampleRate(float rate) {
    sampleRate = rate;
    for (bool& d : dirty) d = true;
}

float CModule_9EQ::effectiveGain(int band) const {
    float g = gain[band];
    if (band + 1 < kBands) g -= 0.3f * gain[band + 1];
    if (band > 0) g -= 0.3f * gain[band - 1];
    return g;
}

bool CModule_9EQ::computeBand(int band, float g, float rate, Coefficients& c) {
    const float w0 = kBandOmega[band] / rate;
    const float sn = std::sin(w0);
    const float cs = std::cos(w0);
    if (!(w0 > 0.0f && w0 < 3.1415927f && sn > 0.0f)) return false;
    float q = w0 * 0.6931472f / sn;
    if (q > 1.5707964f) q = 1.5707964f;
    const auto alpha = static_cast<float>(static_cast<double>(sn) * std::sinh(static_cast<double>(q)));
    const auto a = static_cast<float>(std::pow(10.0, static_cast<double>(g) / 40.0));
    if (band > 0 && band < kBands - 1) {
        const float a0 = 1.0f + alpha / a;
        c.b0 = (1.0f + a * alpha) / a0;
        c.b1 = c.a1 = -2.0f * cs / a0;
        c.b2 = (1.0f - a * alpha) / a0;
        c.a2 = (1.0f - alpha / a) / a0;
    } else {
        const float p = 2.0f * std::sqrt(a) * alpha;
        const float a0 = (a + 1.0f) + (a - 1.0f) * cs + p;
        c.b0 = a * ((a + 1.0f) - (a - 1.0f) * cs + p) / a0;
        c.b1 = 2.0f * a * ((a - 1.0f) - (a + 1.0f) * cs) / a0;
        c.b2 = a * ((a + 1.0f) - (a - 1.0f) * cs - p) / a0;
        c.a1 = -2.0f * ((a - 1.0f) + (a + 1.0f) * cs) / a0;
        c.a2 = ((a + 1.0f) + (a - 1.0f) * cs - p) / a0;
        if (band == kBands - 1) {  // mirrored: the low shelf at -z
            c.b1 = -c.b1;
            c.a1 = -c.a1;
        }
    }
    return std::isfinite(c.a1) && std::isfinite(c.a2) && std::isfinite(c.b0) && std::isfinite(c.b1) &&
           std::isfinite(c.b2);
}

void CModule_9EQ::recompute(int band) {
    dirty[band] = false;
    ++recomputed[band];
    const float g = effectiveGain(band);
    const bool flat = g > -0.01f && g < 0.01f;
    Coefficients c{};
    active[band] = !flat && computeBand(band, g, sampleRate, c);
    if (active[band]) coeff[band] = c;
}

bool CModule_9EQ::prepare() {
    stride = inputs.stride(0);
    bool changed = false;
    for (int b = 0; b < kBands; ++b) {
        if (dirty[b]) {
            recompute(b);
            changed = true;
        }
    }
    if (changed) {
        numActive = 0;
        for (int b = 0; b < kBands; ++b) {
            if (active[b]) activeList[numActive++] = b;
        }
    }
    if (!inputs.isSilent(0)) {
        silenceCounter = 0;
    } else if (silenceCounter > 128) {
        outputs.setSilent(0);
        return true;
    } else {
        silenceCounter += renderer ? renderer->getSubBlockSize() : 0;
    }
    outputs.setChanging(0);
    return true;
}

void CModule_9EQ::process(int n) {
    if (outputs.isSilent(0)) {
        out += n;
        return;
    }
    if (numActive == 0) {
        for (int i = 0; i < n; ++i) {
            *out++ = *in;
            in += stride;
        }
        return;
    }
    // Band by band over the whole sub-block (each band's state in registers):
    // every band sees the same samples in the same order as sample by sample
    // through the cascade, so the output is the same.
    const float* src = in;
    int step = stride;
    for (int k = 0; k < numActive; ++k) {
        const int b = activeList[k];
        const Coefficients c = coeff[b];
        float* st = state[b];
        float s0 = st[0], s1 = st[1], s2 = st[2], s3 = st[3];
        for (int i = 0; i < n; ++i) {
            const float x = src[i * step];
            const float y = c.b0 * x + c.b1 * s0 + c.b2 * s1 - c.a1 * s2 - c.a2 * s3 + engine::kDenormalOffset;
            s1 = s0;
            s0 = x;
            s3 = s2;
            s2 = y;
            out[i] = y;
        }
        st[0] = s0;
        st[1] = s1;
        st[2] = s2;
        st[3] = s3;
        src = out;
        step = 1;
    }
    in += stride * n;
    out += n;
}

void CModule_9EQ::handleMessage(const RenderEvent& e) {
    const int band = e.type - kMsgEqBandGain;
    if (band < 0 || band >= kBands) return;
    gain[band] = e.getValue();
    if (band > 0) dirty[band - 1] = true;
    dirty[band] = true;
    if (band + 1 < kBands) dirty[band + 1] = true;
}

void CModule_9EQ::reset() {
    for (auto& s : state) s[0] = s[1] = s[2] = s[3] = 0.0f;
}

}  // namespace ensemble
