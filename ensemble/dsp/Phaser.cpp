#include "ensemble/dsp/Phaser.h"

#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    numInputs = 3;
    numOutputs = 1;
    wantsSampleRate = true;
}

void CModule_Phaser::bindPorts() {
    inputs.bind(0, &in);
    inputs.bind(1, &tempoIn);
    inputs.bind(2, &otherIn);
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
const float kLog2SemitoneF = static_cast<float>(std::log2(1.059464));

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

// The sweep's coefficients of n samples of both lanes (sw.y holds the LFO's
// sweep in semitones, two channels interleaved); c1 and c2 per lane.
[[gnu::always_inline]] inline void CModule_Phaser::sweepAt(int n, const float* c1, const float* c2, float warp,
                                                           Sweep& sw) {
    const float l2 = kLog2SemitoneF;
    auto one = [&](int j, float d1, float d2) {
        // 1.059464^y as 2^(y log2 1.059464).
        const float r = phaser::exp2Fast(sw.y[j] * l2);
        const float e = tanApprox(r * 1615.0f * warp);
        const float e2 = e * e;
        const float uu = e2 + 1.0f;
        const float ww = (e - 1.0f) * (e - 1.0f);
        const float rden1 = 1.0f / (d1 * e + uu), rden2 = 1.0f / (d2 * e + uu);
        sw.e[j] = e;
        sw.uu[j] = uu;
        sw.vv[j] = 2.0f * (e2 - 1.0f);
        sw.rden1[j] = rden1;
        sw.rden2[j] = rden2;
        sw.wr1[j] = ww * rden1;
        sw.wr2[j] = ww * rden2;
    };
    const float c1a = c1[0], c1b = c1[1], c2a = c2[0], c2b = c2[1];
    for (int j = 0; j < 2 * n; j += 2) {
        one(j, c1a, c2a);
        one(j + 1, c1b, c2b);
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The same loop compiled for AVX2 with fused multiply-adds where the
// processor has them (checked once when the library loads; the filters use
// them too).
const bool CModule_Phaser::kWideSweep = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
}();

__attribute__((target("avx2,fma"), optimize("fp-contract=fast"))) void CModule_Phaser::sweepWide(
    int n, const float* c1, const float* c2, float warp, Sweep& sw) {
    sweepAt(n, c1, c2, warp, sw);
}
#else
const bool CModule_Phaser::kWideSweep = false;
void CModule_Phaser::sweepWide(int n, const float* c1, const float* c2, float warp, Sweep& sw) {
    sweepAt(n, c1, c2, warp, sw);
}
#endif

void CModule_Phaser::glideColour() {
    colour = colour + (colourTarget - colour) * 0.05f;
    // The glide towards 0 would otherwise end stuck a few steps above 0 in the
    // subnormal range, slowing every sample that multiplies by the colour.
    if (std::fabs(colourTarget - colour) < 1e-6f) colour = colourTarget;
}

[[gnu::always_inline]] inline void CModule_Phaser::beginRunAt(int n, const float* x, int xStride, float tempo,
                                                              Sweep& sw, int lane) {
    float inc = tempoLock ? tempo / (sampleRate * (15.0f * cycleLength)) : rateHz / sampleRate;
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

    // Everything that does not wait on the feedback: the LFO's sweep and the
    // scaled input (the sweep's coefficients follow for both lanes at once).
    const float k = 0.75f - 0.5f * colour;
    const float shift = 19.5f * colour;
    float p = phase;
    alignas(16) float y[engine::kSubBlockMax];
    // Only the phase waits on the sample before; the triangle and the scaled
    // input follow in loops the compiler can vectorise.
    for (int i = 0; i < n; ++i) {
        y[i] = p;
        p = wrapOnce(p + inc);
    }
    int i = 0;
#if defined(__SSE2__)
    const __m128 half = _mm_set1_ps(0.5f), four = _mm_set1_ps(4.0f), one = _mm_set1_ps(1.0f),
                 three = _mm_set1_ps(3.0f), depth = _mm_set1_ps(29.0f), offset = _mm_set1_ps(shift);
    for (; i + 4 <= n; i += 4) {
        const __m128 q = _mm_load_ps(y + i);
        const __m128 rising = _mm_cmplt_ps(q, half);
        const __m128 q4 = _mm_mul_ps(four, q);
        const __m128 t =
            _mm_or_ps(_mm_and_ps(rising, _mm_sub_ps(q4, one)), _mm_andnot_ps(rising, _mm_sub_ps(three, q4)));
        _mm_store_ps(y + i, _mm_sub_ps(_mm_mul_ps(depth, t), offset));
    }
#endif
    for (; i < n; ++i) {
        const float q = y[i];
        const float t = q < 0.5f ? 4.0f * q - 1.0f : 3.0f - 4.0f * q;
        y[i] = 29.0f * t - shift;
    }
    for (int i = 0; i < n; ++i) sw.y[2 * i + lane] = y[i];
    float* kx = sw.kx + lane;
    if (xStride == 0) {
        const float v = k * *x * k;
        for (int i = 0; i < n; ++i) kx[2 * i] = v;
    } else {
        for (int i = 0; i < n; ++i) kx[2 * i] = k * x[i * xStride] * k;
    }
    phase = p;
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Also compiled for AVX2 (three-operand forms), chosen with the sweep: the
// same operations, so the same samples.
__attribute__((target("avx2"))) void CModule_Phaser::beginRunWide(int n, const float* x, int xStride, float tempo,
                                                                  Sweep& sw, int lane) {
    beginRunAt(n, x, xStride, tempo, sw, lane);
}
#else
void CModule_Phaser::beginRunWide(int n, const float* x, int xStride, float tempo, Sweep& sw, int lane) {
    beginRunAt(n, x, xStride, tempo, sw, lane);
}
#endif

void CModule_Phaser::beginRun(int n, const float* x, int xStride, float tempo, Sweep& sw, int lane) {
    if (kWideSweep)
        beginRunWide(n, x, xStride, tempo, sw, lane);
    else
        beginRunAt(n, x, xStride, tempo, sw, lane);
}

namespace {

#if defined(__SSE2__)
using Lanes = __m128;  // lanes 0 and 1 (2 and 3 repeat them)
inline Lanes lanes(float a, float b) { return _mm_setr_ps(a, b, a, b); }
inline Lanes load(const float* p) { return _mm_castpd_ps(_mm_load1_pd(reinterpret_cast<const double*>(p))); }
inline float lane0(Lanes v) { return _mm_cvtss_f32(v); }
inline float lane1(Lanes v) { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1))); }
// GCC's vector operators give addps, subps, mulps.
#else
struct Lanes {
    float v[2];
};
inline Lanes lanes(float a, float b) { return {{a, b}}; }
inline Lanes load(const float* p) { return {{p[0], p[1]}}; }
inline float lane0(Lanes x) { return x.v[0]; }
inline float lane1(Lanes x) { return x.v[1]; }
inline Lanes operator+(Lanes a, Lanes b) { return {{a.v[0] + b.v[0], a.v[1] + b.v[1]}}; }
inline Lanes operator-(Lanes a, Lanes b) { return {{a.v[0] - b.v[0], a.v[1] - b.v[1]}}; }
inline Lanes operator*(Lanes a, Lanes b) { return {{a.v[0] * b.v[0], a.v[1] * b.v[1]}}; }
#endif

}  // namespace

[[gnu::always_inline]] inline void CModule_Phaser::filtersAt(CModule_Phaser& a, CModule_Phaser& b, const Sweep& sw,
                                                             int n, float* outA, float* outB) {
    // The filters of both channels, lane by lane. The feedback loop is what
    // bounds the speed: each sample's feedback needs the one before, through
    // the shelving and high-pass stages and both allpass sections. So every
    // stage is written as (value waiting on the feedback) x (coefficient) +
    // (everything else), the second part computed while the feedback is still
    // on its way: from one sample's second allpass output to the next one's is
    // three multiply-adds. The same filters as written stage by stage, rounded
    // in another order (differences far below the noise floor).
    const Lanes dn = lanes(engine::kDenormalOffset, engine::kDenormalOffset);
    const Lanes gB1 = lanes(a.gainB + 1.0f, b.gainB + 1.0f);
    const Lanes gAm1 = lanes(a.gainA - 1.0f, b.gainA - 1.0f), gBm1 = lanes(a.gainB - 1.0f, b.gainB - 1.0f);
    const Lanes sT = lanes(a.shelfT0m1, b.shelfT0m1), sN = lanes(a.shelfNorm, b.shelfNorm);
    const Lanes hT = lanes(a.hpThm1, b.hpThm1), hN = lanes(a.hpNorm, b.hpNorm);
    const Lanes c1 = lanes(a.damping1, b.damping1), c2 = lanes(a.damping2, b.damping2);
    const Lanes comp = lanes(a.compensation, b.compensation);
    const Lanes outGain = lanes(1.0f + 0.5f * a.colour, 1.0f + 0.5f * b.colour);
    // The feedback is fbGain x the second section's output.
    const Lanes fbGain = lanes(0.74f * a.colour * a.compensation, 0.74f * b.colour * b.compensation);
    // The shelving stage's output s, the high-pass output h and the first
    // section's input d, each as feedback x gain + the rest.
    const Lanes sGain = lanes((a.gainA + 1.0f) * a.shelfNorm, (b.gainA + 1.0f) * b.shelfNorm);
    const Lanes hGain = sGain * hN;
    const Lanes dGain = hGain - lanes(1.0f, 1.0f);
    Lanes q = lanes(a.shelfInDiff, b.shelfInDiff);
    Lanes ps = lanes(a.prevShelf, b.prevShelf), ph = lanes(a.prevHighPass, b.prevHighPass);
    Lanes psr = lanes(a.prevShelfRaw, b.prevShelfRaw);
    Lanes z1 = lanes(a.z1, b.z1), a1 = lanes(a.a1, b.a1), b1 = lanes(a.b1, b.b1);
    Lanes z2 = lanes(a.z2, b.z2), a2 = lanes(a.a2, b.a2), b2 = lanes(a.b2, b.b2);
    // The first sample starts from the stored feedback, the others from the
    // sample before's second section output (src): the gains switch once.
    Lanes src = lanes(a.feedback, b.feedback);
    Lanes fbScale = lanes(1.0f, 1.0f), sScale = sGain, hScale = hGain, dScale = dGain;
    const Lanes sNext = fbGain * sGain, hNext = fbGain * hGain, dNext = fbGain * dGain;
    for (int i = 0; i < n; ++i) {
        const int j = 2 * i;
        const Lanes kx = load(sw.kx + j);
        // What the stages add besides the feedback.
        const Lanes sRest = (q + gB1 * kx - ps * sT) * sN;
        const Lanes hRest = (sRest - (psr + ph * hT)) * hN;
        const Lanes fb = src * fbScale;
        const Lanes d = src * dScale + hRest;
        const Lanes h = src * hScale + hRest;
        const Lanes s = src * sScale + sRest;
        q = gAm1 * fb + gBm1 * kx;
        psr = s;
        ps = s + dn;
        ph = h + dn;

        const Lanes e = load(sw.e + j), uu = load(sw.uu + j), vv = load(sw.vv + j);
        z1 = d * load(sw.wr1 + j) + (a1 * load(sw.rden1 + j) + dn);
        a1 = (vv * d + b1) - vv * z1;
        b1 = (c1 * z1 + (d + d)) * e + (d - z1) * uu;

        z2 = z1 * load(sw.wr2 + j) + (a2 * load(sw.rden2 + j) + dn);
        a2 = (vv * z1 + b2) - vv * z2;
        b2 = uu * (z1 - z2) + (c2 * z2 + (z1 + z1)) * e;

        const Lanes y = (z2 * comp + h) * outGain;
        outA[i] = lane0(y);
        outB[i] = lane1(y);
        src = z2;
        fbScale = fbGain;
        sScale = sNext;
        hScale = hNext;
        dScale = dNext;
    }
    const Lanes fb = src * fbScale;
    auto keep = [&](CModule_Phaser& m, float (*pick)(Lanes)) {
        m.feedback = pick(fb);
        m.shelfInDiff = pick(q);
        m.prevShelf = pick(ps);
        m.prevHighPass = pick(ph);
        m.prevShelfRaw = pick(psr);
        m.z1 = pick(z1);
        m.a1 = pick(a1);
        m.b1 = pick(b1);
        m.z2 = pick(z2);
        m.a2 = pick(a2);
        m.b2 = pick(b2);
    };
    if (&b != &a) keep(b, lane1);
    keep(a, lane0);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The same loop compiled for AVX2 with fused multiply-adds (chosen with the
// sweep's): each multiply-add above is one instruction.
__attribute__((target("avx2,fma"), optimize("fp-contract=fast"))) void CModule_Phaser::filtersWide(CModule_Phaser& a, CModule_Phaser& b,
                                                                 const Sweep& sw, int n, float* outA, float* outB) {
    filtersAt(a, b, sw, n, outA, outB);
}
#else
void CModule_Phaser::filtersWide(CModule_Phaser& a, CModule_Phaser& b, const Sweep& sw, int n, float* outA,
                                 float* outB) {
    filtersAt(a, b, sw, n, outA, outB);
}
#endif

void CModule_Phaser::runSweep(int n, const float* c1, const float* c2, Sweep& sw) const {
    if (kWideSweep)
        sweepWide(n, c1, c2, piOverRate, sw);
    else
        sweepAt(n, c1, c2, piOverRate, sw);
}

void CModule_Phaser::runFilters(CModule_Phaser& a, CModule_Phaser& b, const Sweep& sw, int n, float* outA,
                                float* outB) {
    if (kWideSweep)
        filtersWide(a, b, sw, n, outA, outB);
    else
        filtersAt(a, b, sw, n, outA, outB);
}

CModule_Phaser* CModule_Phaser::pairedPhaser() {
    if (!inputs.isConnected(2) || inputs.isSilent(2) || !renderer) return nullptr;
    // A phaser in a neighbouring slot that reads what input 2 carries, reads the
    // same tempo and runs after this one in the sub-block (so it has not run yet).
    auto pairs = [&](CModule_Phaser* p) {
        if (!p || p->orderIndex <= orderIndex || p->sampleRate != sampleRate) return false;
        auto sameSource = [&](int here, int there) {
            int c0 = 0, s0 = 0, p0 = 0, c1 = 0, s1 = 0, p1 = 0;
            return inputs.getSource(here, c0, s0, p0) && p->inputs.getSource(there, c1, s1, p1) && c0 == c1 &&
                   s0 == s1 && p0 == p1;
        };
        return sameSource(2, 0) && sameSource(1, 1);
    };
    if (partnerSlot != slot + 1 && partnerSlot != slot - 1) partnerSlot = slot + 1;
    const int first = partnerSlot, second = 2 * slot - partnerSlot;
    for (int s : {first, second}) {
        if (s < 0 || s >= engine::kNumSlots) continue;
        engine::Module* m = renderer->getModule(chainIndex, s);
        if (m != partnerModule || s != partnerSlot) {
            partnerModule = m;
            partnerSlot = s;
            partner = dynamic_cast<CModule_Phaser*>(m);
        }
        if (pairs(partner)) return partner;
    }
    return nullptr;
}

void CModule_Phaser::process(int n) {
    const uint32_t tick = renderer ? renderer->getTick() : 0;
    if (pairedPending && pairedTick == tick && pairedLength == n) {
        // The phaser in the slot before rendered this channel (and glided its colour).
        pairedPending = false;
        std::memcpy(out, pairedOut, static_cast<std::size_t>(n) * sizeof(float));
        out += n;
        return;
    }
    pairedPending = false;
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
    const float tempo = tempoLock ? tempoIn[0] : 0.0f;
    CModule_Phaser* other = pairedPhaser();
    beginRun(n, in, stride, tempo, sweep, 0);
    if (other) {
        other->glideColour();
        const float otherTempo = other->tempoLock ? tempoIn[0] : 0.0f;
        other->beginRun(n, otherIn, inputs.stride(2), otherTempo, sweep, 1);
        const float c1[2] = {damping1, other->damping1}, c2[2] = {damping2, other->damping2};
        runSweep(n, c1, c2, sweep);
        runFilters(*this, *other, sweep, n, out, other->pairedOut);
        other->pairedPending = true;
        other->pairedTick = tick;
        other->pairedLength = n;
    } else {
        for (int i = 0; i < n; ++i) {
            sweep.kx[2 * i + 1] = sweep.kx[2 * i];
            sweep.y[2 * i + 1] = sweep.y[2 * i];
        }
        const float c1[2] = {damping1, damping1}, c2[2] = {damping2, damping2};
        runSweep(n, c1, c2, sweep);
        runFilters(*this, *this, sweep, n, out, pairedOut);
    }
    out += n;
    in += stride * n;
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
    shelfInDiff = prevShelf = prevHighPass = prevShelfRaw = 0.0f;
    z1 = a1 = b1 = z2 = a2 = b2 = 0.0f;
    // The feedback sample is state too: kept, it would carry the old signal
    // (or a non-finite one) into the cleared filters.
    feedback = 0.0f;
    colour = colourTarget;
}

}  // namespace ensemble
