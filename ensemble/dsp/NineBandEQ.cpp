#include "ensemble/dsp/NineBandEQ.h"

#include <cmath>

#include "engine/EngineMath.h"
#include "engine/RendererImpl.h"
#include "ensemble/dsp/EnsembleModules.h"

namespace ensemble {

using engine::RenderEvent;

namespace {
// Glide speed of the band gains while sound passes.
constexpr float kGlideDbPerMs = 1.8f;

inline bool isFlat(float g) { return g > -0.01f && g < 0.01f; }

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
    glidePerSample = rate > 0.0f ? kGlideDbPerMs * 1000.0f / rate : kGlideDbPerMs;
    for (bool& d : dirty) d = true;
}

namespace {
// A band's gain minus 0.3 x each neighbour's.
float overlapped(const float* g, int band) {
    float e = g[band];
    if (band + 1 < CModule_9EQ::kBands) e -= 0.3f * g[band + 1];
    if (band > 0) e -= 0.3f * g[band - 1];
    return e;
}
}  // namespace

float CModule_9EQ::effectiveGain(int band) const { return overlapped(gain, band); }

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

bool CModule_9EQ::coefficientsAt(int band, float g, Coefficients& c) {
    ++recomputed[band];
    return computeBand(band, g, sampleRate, c);
}

void CModule_9EQ::passedSamples(int band, float& x1, float& x2) const {
    for (int b = band - 1; b >= 0; --b) {
        if (active[b]) {
            x1 = state[b][2];
            x2 = state[b][3];
            return;
        }
    }
    x1 = lastInput[0];
    x2 = lastInput[1];
}

bool CModule_9EQ::prepare() {
    stride = inputs.stride(0);
    const int n = renderer ? renderer->getSubBlockSize() : engine::kSubBlockMax;
    // The band gains glide (while sound passes), so that the effective gains
    // move in a straight line from one setting to the next.
    const float most = glidePerSample * static_cast<float>(n);
    for (int b = 0; b < kBands; ++b) {
        if (glided[b] == gain[b]) continue;
        const float d = gain[b] - glided[b];
        glided[b] = !heard || !(std::fabs(d) > most) ? gain[b] : glided[b] + (d > 0.0f ? most : -most);
        if (b > 0) dirty[b - 1] = true;
        dirty[b] = true;
        if (b + 1 < kBands) dirty[b + 1] = true;
    }
    // Band by band from the top: activating a band reads the state of the
    // active band before it as it stood at the end of the last sub-block.
    bool changed = false;
    for (int b = kBands - 1; b >= 0; --b) {
        ramping[b] = false;
        if (!dirty[b]) continue;
        dirty[b] = false;
        const float next = overlapped(glided, b);
        Coefficients c{};
        bool sounds = !(isFlat(next) && isFlat(effectiveGain(b))) && coefficientsAt(b, next, c);
        if (!sounds && active[b] && heard && !isFlat(current[b]) && coefficientsAt(b, next, c)) {
            // Gliding to flat: one more sub-block that ends flat, then the band is skipped.
            sounds = true;
            dirty[b] = true;
        }
        if (sounds && heard && next != current[b]) {
            // Coefficients move sample by sample from where they stood; a band
            // that was flat starts as the flat section of its new poles.
            start[b] = active[b] ? coeff[b] : Coefficients{c.a1, c.a2, 1.0f, c.a1, c.a2};
            ramping[b] = true;
        }
        if (sounds && !active[b]) {
            // Back from flat: as if it had passed the signal through unchanged.
            float x1 = 0.0f, x2 = 0.0f;
            if (heard) passedSamples(b, x1, x2);
            state[b][0] = state[b][2] = x1;
            state[b][1] = state[b][3] = x2;
        }
        current[b] = next;
        active[b] = sounds;
        if (sounds) coeff[b] = c;
        changed = true;
    }
    if (changed) {
        numActive = 0;
        for (int b = 0; b < kBands; ++b) {
            if (active[b]) activeList[numActive++] = b;
        }
    }
    if (!inputs.isSilent(0)) {
        silenceCounter = 0;
        heard = true;
    } else if (silenceCounter > 128) {
        // The tails are cut: the next sound starts from rest, gains apply at once.
        if (heard) {
            for (auto& st : state) st[0] = st[1] = st[2] = st[3] = 0.0f;
            lastInput[0] = lastInput[1] = 0.0f;
            heard = false;
        }
        outputs.setSilent(0);
        return true;
    } else {
        silenceCounter += n;
    }
    outputs.setChanging(0);
    return true;
}

void CModule_9EQ::process(int n) {
    if (outputs.isSilent(0)) {
        out += n;
        return;
    }
    const float last = in[(n - 1) * stride];
    const float beforeLast = n > 1 ? in[(n - 2) * stride] : lastInput[0];
    if (numActive == 0) {
        for (int i = 0; i < n; ++i) {
            *out++ = *in;
            in += stride;
        }
        lastInput[0] = last;
        lastInput[1] = beforeLast;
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
        if (ramping[b]) {
            // A gliding gain: the coefficients move in a straight line from the
            // sub-block's start to its end (every point between two stable
            // sections is stable).
            const Coefficients c0 = start[b];
            const float r = 1.0f / static_cast<float>(n);
            const float da1 = (c.a1 - c0.a1) * r, da2 = (c.a2 - c0.a2) * r, db0 = (c.b0 - c0.b0) * r,
                        db1 = (c.b1 - c0.b1) * r, db2 = (c.b2 - c0.b2) * r;
            for (int i = 0; i < n; ++i) {
                const auto t = static_cast<float>(i + 1);
                const float x = src[i * step];
                const float y = (c0.b0 + t * db0) * x + (c0.b1 + t * db1) * s0 + (c0.b2 + t * db2) * s1 -
                                (c0.a1 + t * da1) * s2 - (c0.a2 + t * da2) * s3 + engine::kDenormalOffset;
                s1 = s0;
                s0 = x;
                s3 = s2;
                s2 = y;
                out[i] = y;
            }
            ramping[b] = false;  // further calls before the next prepare (a cycle's single samples) stay at the end
        } else {
            for (int i = 0; i < n; ++i) {
                const float x = src[i * step];
                const float y = c.b0 * x + c.b1 * s0 + c.b2 * s1 - c.a1 * s2 - c.a2 * s3 + engine::kDenormalOffset;
                s1 = s0;
                s0 = x;
                s3 = s2;
                s2 = y;
                out[i] = y;
            }
        }
        st[0] = s0;
        st[1] = s1;
        st[2] = s2;
        st[3] = s3;
        src = out;
        step = 1;
    }
    lastInput[0] = last;
    lastInput[1] = beforeLast;
    in += stride * n;
    out += n;
}

void CModule_9EQ::handleMessage(const RenderEvent& e) {
    const int band = e.type - kMsgEqBandGain;
    if (band < 0 || band >= kBands) return;
    gain[band] = std::isfinite(e.getValue()) ? e.getValue() : 0.0f;  // a gain that is not a number is flat
    if (band > 0) dirty[band - 1] = true;
    dirty[band] = true;
    if (band + 1 < kBands) dirty[band + 1] = true;
}

void CModule_9EQ::reset() {
    for (auto& s : state) s[0] = s[1] = s[2] = s[3] = 0.0f;
    lastInput[0] = lastInput[1] = 0.0f;
    heard = false;  // the next gains apply at once
}

}  // namespace ensemble
