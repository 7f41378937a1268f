#include "ensemble/dsp/PolyEnsemble.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

#include "engine/EngineMath.h"
#include "engine/Memory.h"
#include "engine/RendererImpl.h"
#include "ensemble/dsp/EnsembleModules.h"

namespace ensemble {

using engine::RenderEvent;
using namespace polyensemble;

namespace {

#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Eight samples at once where the processor has AVX2 (checked once when the
// library loads): lane by lane the operations of the four-sample reads, in
// the same order and without fused multiply-adds, so the same samples.
const bool kWideTaps = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#else
constexpr bool kWideTaps = false;
#endif

}  // namespace

float polyensemble::wrapPhaseSlow(float f) {
    if (!std::isfinite(f)) return 0.0f;
    const double d = static_cast<double>(f);
    const float r = static_cast<float>(d - std::floor(d));
    return r <= 1.0f ? r : 0.0f;
}

engine::Module* CModule_PolyEnsemble::create() { return new CModule_PolyEnsemble(); }

CModule_PolyEnsemble::CModule_PolyEnsemble() {
    numInputs = 4;
    numOutputs = 2;
    wantsBlockCalls = true;
    wantsSampleRate = true;
}

CModule_PolyEnsemble::~CModule_PolyEnsemble() { freeLines(); }

void CModule_PolyEnsemble::freeLines() {
    engine::freeAligned(lineL);
    engine::freeAligned(lineR);
    engine::freeAligned(termsL);
    engine::freeAligned(termsR);
    lineL = lineR = nullptr;
    termsL = termsR = nullptr;
}

void CModule_PolyEnsemble::bindPorts() {
    for (int i = 0; i < 4; ++i) inputs.bind(i, &in[i]);
    outputs.bind(0, &out[0]);
    outputs.bind(1, &out[1]);
}

bool CModule_PolyEnsemble::beginBlock() {
    const float rate = renderer ? renderer->getSampleRate() : 0.0f;
    inverseRate = rate > 0.0f ? 1.0f / rate : 0.0f;
    return true;
}

void CModule_PolyEnsemble::setSampleRate(float rate) {
    const int n = rate > 0.0f ? engine::saturatingFloatToInt(rate * 55.0f / 1000.0f) : 0;
    if (std::fabs(length - static_cast<float>(n)) <= 1e-6f && (lineL || n == 0)) return;
    freeLines();
    length = static_cast<float>(n);
    const int bytes = n > 0 && n < (1 << 28) ? n * 4 : 0;
    lineL = static_cast<float*>(engine::allocateAligned(bytes));
    lineR = static_cast<float*>(engine::allocateAligned(bytes));
    if (lineL && lineR) {
        std::memset(lineL, 0, static_cast<std::size_t>(bytes));
        std::memset(lineR, 0, static_cast<std::size_t>(bytes));
        writePos = 0.0f;
        // Without the terms (no AVX2, or no memory) the four-sample kernel runs.
        if (kWideTaps && n < (1 << 26)) {
            termsL = static_cast<float*>(engine::allocateAligned(3 * bytes));
            termsR = static_cast<float*>(engine::allocateAligned(3 * bytes));
            if (termsL && termsR) {
                std::memset(termsL, 0, static_cast<std::size_t>(3 * bytes));
                std::memset(termsR, 0, static_cast<std::size_t>(3 * bytes));
            } else {
                engine::freeAligned(termsL);
                engine::freeAligned(termsR);
                termsL = termsR = nullptr;
            }
        }
        termsCurrent = true;
    } else {
        freeLines();
        length = 0.0f;
        writePos = 0.0f;
    }
}

bool CModule_PolyEnsemble::prepare() {
    for (int i = 0; i < 4; ++i) stride[i] = inputs.stride(i);
    const int len = static_cast<int>(length);
    viewL.set(len, lineL, nullptr);
    viewR.set(len, lineR, nullptr);
    const float rate = renderer ? renderer->getSampleRate() : 0.0f;
    samplesPerMs = rate / 1000.0f;
    mixStep = rate > 0.0f ? 1.0f / (rate * 0.1f) : 1.0f;

    const bool inputsSilent = inputs.isSilent(0) && inputs.isSilent(1);
    if (drained && inputsSilent) {
        outputs.setSilent(0);
        outputs.setSilent(1);
        return true;
    }
    if (drained) drained = false;  // sound arrives
    if (inputsSilent) {
        // Silent inputs: the outputs fall silent once the lines hold only zeros.
        drained = true;
        if (lineL && lineR) {
            for (int i = 0; i < len && drained; ++i) {
                if (!(lineL[i] == 0.0f) || !(lineR[i] == 0.0f)) drained = false;  // NaN counts as sound
            }
        }
        if (drained) {
            outputs.setSilent(0);
            outputs.setSilent(1);
            return true;
        }
    }
    outputs.setChanging(0);
    outputs.setChanging(1);
    return true;
}

namespace {

// Tap position of a delay in milliseconds, wrapped into the line.
inline float tapPositionAt(float writePos, float samplesPerMs, float length, float delayMs) {
    float p = writePos - delayMs * samplesPerMs;
    if (p < 0.0f) {
        if (p > -length) {
            p += length;
        } else {
            p = p - length * std::trunc(p / length) + length;
        }
    }
    return p;
}

// What the taps of one sub-block read, held in locals: stores into the lines
// and outputs cannot alias it, so nothing is reloaded sample by sample.
struct TapContext {
    engine::InterpolatedBuffer viewL, viewR;
    float writePos, samplesPerMs, length;
    bool sameShape;  // both lines present and alike: the four-lane read applies
    const float* termsL = nullptr;  // the lines' interpolation terms (eight-sample kernel)
    const float* termsR = nullptr;
};

// The interpolation's terms that depend on the samples alone (e, f and the
// constant part g of hermite) at index w - 2 once sample w is written, the
// operations of hermite in its order: a read through them gives the same
// value. Indices 0, n - 2 and n - 1 (neighbours across the ends) are never
// read through terms.
inline void updateTermAt(const float* x, float* terms, int32_t n, int32_t w) {
    if (w < 3) return;
    const int32_t i = w - 2;
    const float d = x[i - 1], c = x[i], b = x[i + 1], a = x[i + 2];
    const float e = (b - d) * 0.5f;
    const float f = (c - b) * 1.5f + (a - d) * 0.5f;
    terms[i] = e;
    terms[n + i] = f;
    terms[2 * n + i] = e + (d - c) - f;
}

// Four taps at once (lane l reads the right line when bit l of `rightLanes`
// is set): lane by lane the operations of tapPositionAt and readCubicWrapped
// in their order, so the same values. A group with a position that needs
// wrapping beyond one length or a read across the line's ends is read one
// tap at a time.
[[gnu::always_inline]] inline void readTaps4(const TapContext& c, const float* delays, int rightLanes, float* tap) {
#if defined(__SSE2__)
    const __m128 zero = _mm_setzero_ps();
    __m128 p = _mm_sub_ps(_mm_set1_ps(c.writePos), _mm_mul_ps(_mm_loadu_ps(delays), _mm_set1_ps(c.samplesPerMs)));
    const __m128 negative = _mm_cmplt_ps(p, zero);
    // p < 0 and not above -length: the slow wrap.
    const __m128 deep = _mm_andnot_ps(_mm_cmpgt_ps(p, _mm_set1_ps(-c.length)), negative);
    p = _mm_or_ps(_mm_and_ps(negative, _mm_add_ps(p, _mm_set1_ps(c.length))), _mm_andnot_ps(negative, p));
    const __m128 usable = _mm_cmpge_ps(p, zero);  // false for NaN too
    const __m128i i = _mm_cvttps_epi32(p);
    const __m128 inside = _mm_castsi128_ps(
        _mm_andnot_si128(_mm_cmplt_epi32(i, _mm_set1_epi32(1)), _mm_cmplt_epi32(i, _mm_set1_epi32(c.viewL.fastLimit))));
    if (!c.sameShape || _mm_movemask_ps(_mm_and_ps(_mm_andnot_ps(deep, usable), inside)) != 0xF) {
        for (int l = 0; l < 4; ++l)
            tap[l] = ((rightLanes >> l) & 1 ? c.viewR : c.viewL)
                         .readCubicWrapped(tapPositionAt(c.writePos, c.samplesPerMs, c.length, delays[l]));
        return;
    }
    const __m128 t = _mm_sub_ps(p, _mm_cvtepi32_ps(i));
    alignas(16) int32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), i);
    // Each tap's four neighbours lie side by side (no wrapping here): one load
    // per tap, then a transposition gives the vectors of the -1, 0, 1 and 2
    // neighbours.
    auto line = [&](int l) { return ((rightLanes >> l) & 1 ? c.viewR.data : c.viewL.data) + at[l] - 1; };
    __m128 dm = _mm_loadu_ps(line(0));
    __m128 cc = _mm_loadu_ps(line(1));
    __m128 b = _mm_loadu_ps(line(2));
    __m128 a = _mm_loadu_ps(line(3));
    _MM_TRANSPOSE4_PS(dm, cc, b, a);
    const __m128 half = _mm_set1_ps(0.5f);
    // hermite(d, c, b, a, t) of the interpolated buffer
    const __m128 e = _mm_mul_ps(_mm_sub_ps(b, dm), half);
    const __m128 f = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(cc, b), _mm_set1_ps(1.5f)), _mm_mul_ps(_mm_sub_ps(a, dm), half));
    const __m128 inner = _mm_add_ps(_mm_mul_ps(t, f), _mm_sub_ps(_mm_add_ps(e, _mm_sub_ps(dm, cc)), f));
    _mm_storeu_ps(tap, _mm_add_ps(cc, _mm_mul_ps(t, _mm_add_ps(e, _mm_mul_ps(t, inner)))));
#else
    for (int l = 0; l < 4; ++l)
        tap[l] = ((rightLanes >> l) & 1 ? c.viewR : c.viewL)
                     .readCubicWrapped(tapPositionAt(c.writePos, c.samplesPerMs, c.length, delays[l]));
#endif
}

// Output smoothing of one sample pair (see smoothAndWrite), on locals.
[[gnu::always_inline]] inline void smoothPair(int32_t& counter, float& zL, float& zR, float yL, float yR) {
    if (counter != 0) {
        --counter;
        zL = zL + (yL - zL) * 0.25f + engine::kDenormalOffset;
        zR = zR + (yR - zR) * 0.25f + engine::kDenormalOffset;
    } else {
        zL = yL + engine::kDenormalOffset;
        zR = yR + engine::kDenormalOffset;
    }
}

}  // namespace

inline float CModule_PolyEnsemble::tapPosition(float delayMs) const {
    return tapPositionAt(writePos, samplesPerMs, length, delayMs);
}

[[gnu::always_inline]] inline void CModule_PolyEnsemble::smoothAndWrite(float yL, float yR) {
    smoothPair(smoothCounter, smoothL, smoothR, yL, yR);
    *out[0]++ = smoothL;
    *out[1]++ = smoothR;
}

[[gnu::always_inline]] inline void CModule_PolyEnsemble::advanceWrite() {
    writePos += 1.0f;
    if (writePos >= length) writePos -= length;
}

void CModule_PolyEnsemble::readTaps4(const float* delays, int rightLanes, float* tap) const {
    const TapContext c{viewL, viewR, writePos, samplesPerMs, length,
                       viewL.length == viewR.length && viewL.data && viewR.data && viewL.length > 0};
    ensemble::readTaps4(c, delays, rightLanes, tap);
}

void CModule_PolyEnsemble::vintageKernel(int n) {
    termsCurrent = false;  // these writes leave the Modern kernel's terms behind
    for (int i = 0; i < n; ++i) {
        const float r = *in[2];
        const float g = *in[3];
        in[2] += stride[2];
        in[3] += stride[3];
        const float inc = r * inverseRate;
        const ThreePhase a = stepLfo(phase[0], inc);
        const ThreePhase b = stepLfo(phase[1], 6.060606f * inc);
        const auto w = static_cast<int>(writePos);
        lineL[w] = *in[0];
        lineR[w] = *in[1];
        in[0] += stride[0];
        in[1] += stride[1];
        float d[3];
        vintageDelays(g, a, b, d);
        // Left line at taps 0 and 1, right line at taps 1 and 2.
        const float delays[4] = {d[0], d[1], d[1], d[2]};
        float tap[4];
        readTaps4(delays, 0xC, tap);
        const float yL = tap[0] + tap[1];
        const float yR = tap[2] + tap[3];
        smoothAndWrite(yL, yR);
        advanceWrite();
    }
}

#if defined(__SSE2__)
namespace {

// polyensemble::parabolicSine on four lanes, the same operations in order.
inline __m128 parabolicSine4(__m128 f) {
    const __m128 y = _mm_mul_ps(_mm_sub_ps(f, _mm_set1_ps(0.5f)), _mm_set1_ps(6.2831855f));
    const __m128 below = _mm_cmplt_ps(y, _mm_setzero_ps());
    const __m128 ay = _mm_or_ps(_mm_and_ps(below, _mm_xor_ps(y, _mm_set1_ps(-0.0f))), _mm_andnot_ps(below, y));
    const __m128 v = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(1.2732395f), y),
                                _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.4052847f), y), ay));
    return _mm_xor_ps(v, _mm_set1_ps(-0.0f));
}

// polyensemble::wrapPhase on four lanes; a lane that needs more than one step
// takes the scalar fold.
inline __m128 wrapPhase4(__m128 f) {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 over = _mm_cmpgt_ps(f, one);
    f = _mm_or_ps(_mm_and_ps(over, _mm_sub_ps(f, one)), _mm_andnot_ps(over, f));
    const __m128 inside = _mm_and_ps(_mm_cmpge_ps(f, _mm_setzero_ps()), _mm_cmple_ps(f, one));
    if (_mm_movemask_ps(inside) != 0xF) {
        alignas(16) float v[4];
        _mm_store_ps(v, f);
        for (float& x : v)
            if (!(x >= 0.0f && x <= 1.0f)) x = polyensemble::wrapPhaseSlow(x);
        f = _mm_load_ps(v);
    }
    return f;
}

// Catmull-Rom reads of one line at four positions (index at[l], fraction
// t[l]; every index at least 1 and below the line's fast limit): the
// operations of the interpolated buffer's read, lane by lane.
inline __m128 readLine4(const float* line, const int32_t* at, __m128 t) {
    __m128 dm = _mm_loadu_ps(line + at[0] - 1);
    __m128 c = _mm_loadu_ps(line + at[1] - 1);
    __m128 b = _mm_loadu_ps(line + at[2] - 1);
    __m128 a = _mm_loadu_ps(line + at[3] - 1);
    _MM_TRANSPOSE4_PS(dm, c, b, a);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 e = _mm_mul_ps(_mm_sub_ps(b, dm), half);
    const __m128 f = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(c, b), _mm_set1_ps(1.5f)), _mm_mul_ps(_mm_sub_ps(a, dm), half));
    const __m128 inner = _mm_add_ps(_mm_mul_ps(t, f), _mm_sub_ps(_mm_add_ps(e, _mm_sub_ps(dm, c)), f));
    return _mm_add_ps(c, _mm_mul_ps(t, _mm_add_ps(e, _mm_mul_ps(t, inner))));
}

}  // namespace
#endif

#if defined(__SSE2__)
namespace {

// One tap of m samples (delay d[k], write position wpk[k]) read the one-sample
// way: for a tap whose neighbours wrap across the line's ends.
[[gnu::noinline, gnu::cold]] void readTapWrapped(const engine::InterpolatedBuffer& view, const TapContext& c,
                                                 const float* d, const float* wpk, int m, float* v) {
    for (int k = 0; k < m; ++k) v[k] = view.readCubicWrapped(tapPositionAt(wpk[k], c.samplesPerMs, c.length, d[k]));
}

// The taps of four samples (delays[j] lane k: tap j at sample k; write
// positions wpk) summed onto the dry samples, when every tap lies at least 8
// samples back and 8 short of the line's length (no more than one wrap, and
// no read meets one of the four writes, so the reads can come first); false,
// with nothing summed, otherwise. A tap whose neighbours wrap across the
// line's ends is read sample by sample, the rest four samples at once.
bool readTapsFour(const TapContext& c, const __m128* delays, const float* wpk, const float* dryL, const float* dryR,
                  float* sumL, float* sumR) {
    const __m128 wpv = _mm_load_ps(wpk);
    const __m128 nearest = _mm_set1_ps(8.0f), farthest = _mm_set1_ps(c.length - 8.0f);
    const __m128 lengthv = _mm_set1_ps(c.length), spm = _mm_set1_ps(c.samplesPerMs);
    const __m128i one = _mm_set1_epi32(1), limit = _mm_set1_epi32(c.viewL.fastLimit);
    __m128 yL = _mm_load_ps(dryL), yR = _mm_load_ps(dryR);
    for (int j = 0; j < 12; ++j) {
        const __m128 back = _mm_mul_ps(delays[j], spm);
        __m128 p = _mm_sub_ps(wpv, back);
        p = _mm_add_ps(p, _mm_and_ps(_mm_cmplt_ps(p, _mm_setzero_ps()), lengthv));
        const __m128i at4 = _mm_cvttps_epi32(p);
        const __m128 inside =
            _mm_castsi128_ps(_mm_andnot_si128(_mm_cmplt_epi32(at4, one), _mm_cmplt_epi32(at4, limit)));
        const __m128 clear = _mm_and_ps(_mm_cmpge_ps(back, nearest), _mm_cmple_ps(back, farthest));
        if (_mm_movemask_ps(clear) != 0xF) return false;  // false for NaN too
        __m128 tap;
        if (_mm_movemask_ps(inside) != 0xF) {
            // A tap across the line's ends: its four samples one by one, wrapped.
            alignas(16) float d[4], v[4];
            _mm_store_ps(d, delays[j]);
            readTapWrapped(j < 6 ? c.viewL : c.viewR, c, d, wpk, 4, v);
            tap = _mm_load_ps(v);
        } else {
            alignas(16) int32_t at[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(at), at4);
            const __m128 t = _mm_sub_ps(p, _mm_cvtepi32_ps(at4));
            tap = readLine4(j < 6 ? c.viewL.data : c.viewR.data, at, t);
        }
        if (j < 6)
            yL = _mm_add_ps(yL, tap);
        else
            yR = _mm_add_ps(yR, tap);
    }
    _mm_store_ps(sumL, yL);
    _mm_store_ps(sumR, yR);
    return true;
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))

// The sample-only terms of hermite on eight lanes (see updateTermAt).
__attribute__((target("avx2"))) inline void terms8(__m256 dm, __m256 c, __m256 b, __m256 a, __m256& e, __m256& f,
                                                   __m256& g) {
    const __m256 half = _mm256_set1_ps(0.5f);
    e = _mm256_mul_ps(_mm256_sub_ps(b, dm), half);
    f = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(c, b), _mm256_set1_ps(1.5f)), _mm256_mul_ps(_mm256_sub_ps(a, dm), half));
    g = _mm256_sub_ps(_mm256_add_ps(e, _mm256_sub_ps(dm, c)), f);
}

// hermite from its terms and the fraction t.
__attribute__((target("avx2"))) inline __m256 fromTerms8(__m256 c, __m256 e, __m256 f, __m256 g, __m256 t) {
    const __m256 inner = _mm256_add_ps(_mm256_mul_ps(t, f), g);
    return _mm256_add_ps(c, _mm256_mul_ps(t, _mm256_add_ps(e, _mm256_mul_ps(t, inner))));
}

// hermite(d, c, b, a, t) of the interpolated buffer on eight lanes.
__attribute__((target("avx2"))) inline __m256 hermite8(__m256 dm, __m256 c, __m256 b, __m256 a, __m256 t) {
    __m256 e, f, g;
    terms8(dm, c, b, a, e, f, g);
    return fromTerms8(c, e, f, g, t);
}

// The terms at indices w0 - 2 .. w0 + 5 once the eight samples `written`
// went to w0 .. w0 + 7 (8 <= w0, w0 + 8 <= n): the neighbours from those
// and the eight samples before them, by shifts instead of loads across the
// fresh stores.
__attribute__((target("avx2"))) inline void updateTerms8(const float* x, float* terms, int32_t n, int32_t w0,
                                                         const float* written) {
    const __m256 cur = _mm256_load_ps(written);
    const __m256 before = _mm256_loadu_ps(x + w0 - 8);
    const __m256i mid = _mm256_castps_si256(_mm256_permute2f128_ps(before, cur, 0x21));
    const __m256i hi = _mm256_castps_si256(cur);
    const __m256 dm = _mm256_castsi256_ps(_mm256_alignr_epi8(hi, mid, 4));   // x[w0 - 3 + k]
    const __m256 c = _mm256_castsi256_ps(_mm256_alignr_epi8(hi, mid, 8));    // x[w0 - 2 + k]
    const __m256 b = _mm256_castsi256_ps(_mm256_alignr_epi8(hi, mid, 12));   // x[w0 - 1 + k]
    __m256 e, f, g;
    terms8(dm, c, b, cur, e, f, g);
    float* at = terms + w0 - 2;
    _mm256_storeu_ps(at, e);
    _mm256_storeu_ps(at + n, f);
    _mm256_storeu_ps(at + 2 * n, g);
}

__attribute__((target("avx2"))) inline __m256 readLine8(const float* line, const int32_t* at, __m256 t) {
    // Row l: the neighbours of sample l (low half) and of sample l + 4 (high half).
    const __m256 r0 = _mm256_loadu2_m128(line + at[4] - 1, line + at[0] - 1);
    const __m256 r1 = _mm256_loadu2_m128(line + at[5] - 1, line + at[1] - 1);
    const __m256 r2 = _mm256_loadu2_m128(line + at[6] - 1, line + at[2] - 1);
    const __m256 r3 = _mm256_loadu2_m128(line + at[7] - 1, line + at[3] - 1);
    // The four-by-four transposition in each half.
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpacklo_ps(r2, r3);
    const __m256 t2 = _mm256_unpackhi_ps(r0, r1), t3 = _mm256_unpackhi_ps(r2, r3);
    const __m256 dm = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 c = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 b = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 a = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
    return hermite8(dm, c, b, a, t);
}

#if defined(__x86_64__)
constexpr bool kGatherWrapped = true;
#else
constexpr bool kGatherWrapped = false;
#endif

// Index i of a line of n samples wrapped once into [0, n) (i in [-n, 2n)).
__attribute__((target("avx2"))) inline __m256i wrapIndex8(__m256i i, __m256i n) {
    i = _mm256_add_epi32(i, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), i), n));
    return _mm256_sub_epi32(i, _mm256_andnot_si256(_mm256_cmpgt_epi32(n, i), n));
}

// Eight reads near the line's ends (every index in [0, n], n >= 3): the four
// neighbours gathered at wrapped indices, as readCubicWrapped takes them.
__attribute__((target("avx2"))) inline __m256 readWrapped8(const float* line, __m256i n, __m256i at, __m256 t) {
    const __m256i one = _mm256_set1_epi32(1);
    const __m256 dm = _mm256_i32gather_ps(line, wrapIndex8(_mm256_sub_epi32(at, one), n), 4);
    const __m256 c = _mm256_i32gather_ps(line, wrapIndex8(at, n), 4);
    const __m256 b = _mm256_i32gather_ps(line, wrapIndex8(_mm256_add_epi32(at, one), n), 4);
    const __m256 a = _mm256_i32gather_ps(line, wrapIndex8(_mm256_add_epi32(at, _mm256_add_epi32(one, one)), n), 4);
    return hermite8(dm, c, b, a, t);
}

// One tap's eight reads (indices at[k] inside the line's fast range, 32-byte
// aligned). Mostly the indices run on one by one (the delay moves far less
// than a sample per sample): then the samples and the terms kept for them
// are four loads, no shuffles and a third of the arithmetic; otherwise the
// neighbours are gathered sample by sample.
__attribute__((target("avx2"))) inline __m256 readTap8(const float* line, const float* terms, int32_t n,
                                                     const int32_t* at, __m256 t) {
    const __m256i run = _mm256_add_epi32(_mm256_set1_epi32(at[0]), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i got = _mm256_load_si256(reinterpret_cast<const __m256i*>(at));
    if (_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(got, run))) == 0xFF) {
        const float* e = terms + at[0];
        return fromTerms8(_mm256_loadu_ps(line + at[0]), _mm256_loadu_ps(e), _mm256_loadu_ps(e + n),
                          _mm256_loadu_ps(e + 2 * n), t);
    }
    return readLine8(line, at, t);
}

// polyensemble::parabolicSine on eight lanes. |y| by clearing the sign (y is
// never -0: f - 0.5 is +0 at f = 0.5), and -(a - b) as b - a: the same value
// but for the sign of a zero result, which no delay keeps (centre - k * 0 is
// the centre either way).
__attribute__((target("avx2"))) inline __m256 parabolicSine8(__m256 f) {
    const __m256 y = _mm256_mul_ps(_mm256_sub_ps(f, _mm256_set1_ps(0.5f)), _mm256_set1_ps(6.2831855f));
    const __m256 ay = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), y);
    return _mm256_sub_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.4052847f), y), ay),
                         _mm256_mul_ps(_mm256_set1_ps(1.2732395f), y));
}

// polyensemble::wrapPhase on eight lanes; a lane that needs more than one
// step takes the scalar fold.
__attribute__((target("avx2"))) inline __m256 wrapPhase8(__m256 f) {
    const __m256 one = _mm256_set1_ps(1.0f);
    f = _mm256_blendv_ps(f, _mm256_sub_ps(f, one), _mm256_cmp_ps(f, one, _CMP_GT_OS));
    const __m256 inside =
        _mm256_and_ps(_mm256_cmp_ps(f, _mm256_setzero_ps(), _CMP_GE_OS), _mm256_cmp_ps(f, one, _CMP_LE_OS));
    if (_mm256_movemask_ps(inside) != 0xFF) {
        alignas(32) float v[8];
        _mm256_store_ps(v, f);
        for (float& x : v)
            if (!(x >= 0.0f && x <= 1.0f)) x = polyensemble::wrapPhaseSlow(x);
        f = _mm256_load_ps(v);
    }
    return f;
}

// Row k: LFOs of sample k (low half) and of sample k + 4 (high half); the
// four-by-four transposition in each half gives LFO j's eight samples (v[j]).
__attribute__((target("avx2"))) inline void byLfo(const float (*x)[4], __m256* v) {
    const __m256 r0 = _mm256_loadu2_m128(x[4], x[0]);
    const __m256 r1 = _mm256_loadu2_m128(x[5], x[1]);
    const __m256 r2 = _mm256_loadu2_m128(x[6], x[2]);
    const __m256 r3 = _mm256_loadu2_m128(x[7], x[3]);
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpacklo_ps(r2, r3);
    const __m256 t2 = _mm256_unpackhi_ps(r0, r1), t3 = _mm256_unpackhi_ps(r2, r3);
    v[0] = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
    v[1] = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
    v[2] = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
    v[3] = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

// The twelve tap delays of eight samples (d[j][k]: tap j at sample k, the
// taps in the order of the sums) from the four LFOs' phases before (pb[k])
// and after (pa[k]) each sample's step and the depths a = 1.5 g: lane by
// lane the operations of the one-sample delays, each LFO's sines computed
// for all eight samples at once.
__attribute__((target("avx2"), noinline)) void modernDelays8(const float (*pb)[4], const float (*pa)[4],
                                                             const float* depth, float (*d)[8]) {
    __m256 before[4], after[4];
    byLfo(pb, before);
    byLfo(pa, after);
    const __m256 a = _mm256_load_ps(depth);
    constexpr float kTapDepths[4] = {14.0f, -0.42f, -8.2f, -0.31f};
    constexpr float kCentres[4] = {28.1029f, 2.403f, 18.89f, 7.23f};
    for (int j = 0; j < 4; ++j) {
        const __m256 sv = parabolicSine8(before[j]);
        const __m256 uv = parabolicSine8(wrapPhase8(_mm256_add_ps(after[j], _mm256_set1_ps(kPhaseOffset))));
        const __m256 kv = _mm256_mul_ps(_mm256_set1_ps(kTapDepths[j]), a);
        const __m256 centre = _mm256_set1_ps(kCentres[j]);
        _mm256_store_ps(d[3 * j], _mm256_sub_ps(centre, _mm256_mul_ps(kv, sv)));
        _mm256_store_ps(d[3 * j + 1], _mm256_sub_ps(centre, _mm256_mul_ps(kv, uv)));
        // centre - k w with w = -(s + u): centre + k (s + u), exactly.
        _mm256_store_ps(d[3 * j + 2], _mm256_add_ps(centre, _mm256_mul_ps(kv, _mm256_add_ps(sv, uv))));
    }
}

// readTapsFour for eight samples (d[j][k]: tap j at sample k); the taps must
// lie 12 samples clear of the eight writes. First every tap's positions and
// the checks, then the reads: one test for the whole group, and the indices
// read back from memory instead of taken out of vectors one by one.
__attribute__((target("avx2"), noinline)) bool readTaps8(const TapContext& c, const float (*delays)[8],
                                                         const float* wpk, const float* dryL, const float* dryR,
                                                         float* sumL, float* sumR) {
    const __m256 wpv = _mm256_load_ps(wpk);
    const __m256 nearest = _mm256_set1_ps(12.0f), farthest = _mm256_set1_ps(c.length - 12.0f);
    const __m256 lengthv = _mm256_set1_ps(c.length), spm = _mm256_set1_ps(c.samplesPerMs);
    const __m256i zero = _mm256_setzero_si256(), limit = _mm256_set1_epi32(c.viewL.fastLimit);
    alignas(32) int32_t at[12][8];
    alignas(32) float frac[12][8];
    __m256 clear = _mm256_castsi256_ps(_mm256_set1_epi32(-1)), inside = clear;
    for (int j = 0; j < 12; ++j) {
        const __m256 back = _mm256_mul_ps(_mm256_load_ps(delays[j]), spm);
        __m256 p = _mm256_sub_ps(wpv, back);
        p = _mm256_add_ps(p, _mm256_and_ps(_mm256_cmp_ps(p, _mm256_setzero_ps(), _CMP_LT_OS), lengthv));
        const __m256i at8 = _mm256_cvttps_epi32(p);
        inside = _mm256_and_ps(inside, _mm256_castsi256_ps(_mm256_and_si256(_mm256_cmpgt_epi32(at8, zero),
                                                                            _mm256_cmpgt_epi32(limit, at8))));
        clear = _mm256_and_ps(clear, _mm256_and_ps(_mm256_cmp_ps(back, nearest, _CMP_GE_OS),
                                                   _mm256_cmp_ps(back, farthest, _CMP_LE_OS)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(at[j]), at8);
        _mm256_store_ps(frac[j], _mm256_sub_ps(p, _mm256_cvtepi32_ps(at8)));
    }
    if (_mm256_movemask_ps(clear) != 0xFF) return false;  // false for NaN too
    __m256 yL = _mm256_load_ps(dryL), yR = _mm256_load_ps(dryR);
    if (_mm256_movemask_ps(inside) == 0xFF) {
        const int32_t n = c.viewL.length;
        for (int j = 0; j < 6; ++j)
            yL = _mm256_add_ps(yL, readTap8(c.viewL.data, c.termsL, n, at[j], _mm256_load_ps(frac[j])));
        for (int j = 6; j < 12; ++j)
            yR = _mm256_add_ps(yR, readTap8(c.viewR.data, c.termsR, n, at[j], _mm256_load_ps(frac[j])));
    } else {
        for (int j = 0; j < 12; ++j) {
            const __m256i at8 = _mm256_load_si256(reinterpret_cast<const __m256i*>(at[j]));
            const __m256 fits = _mm256_castsi256_ps(
                _mm256_and_si256(_mm256_cmpgt_epi32(at8, zero), _mm256_cmpgt_epi32(limit, at8)));
            const engine::InterpolatedBuffer& view = j < 6 ? c.viewL : c.viewR;
            __m256 tap;
            if (_mm256_movemask_ps(fits) != 0xFF) {
                // A tap across the line's ends: the neighbours gathered at
                // wrapped indices (indices 0 .. n), or else one by one. The
                // 32-bit build reads them one by one: qemu-i386, which runs
                // its tests, faults on these gathers at valid addresses.
                const __m256i nv = _mm256_set1_epi32(c.viewL.length);
                const __m256i span = _mm256_or_si256(_mm256_cmpgt_epi32(zero, at8), _mm256_cmpgt_epi32(at8, nv));
                if (kGatherWrapped && _mm256_testz_si256(span, span)) {
                    tap = readWrapped8(view.data, nv, at8, _mm256_load_ps(frac[j]));
                } else {
                    alignas(32) float v[8];
                    readTapWrapped(view, c, delays[j], wpk, 8, v);
                    tap = _mm256_load_ps(v);
                }
            } else {
                tap = readTap8(view.data, j < 6 ? c.termsL : c.termsR, c.viewL.length, at[j], _mm256_load_ps(frac[j]));
            }
            if (j < 6)
                yL = _mm256_add_ps(yL, tap);
            else
                yR = _mm256_add_ps(yR, tap);
        }
    }
    _mm256_store_ps(sumL, yL);
    _mm256_store_ps(sumR, yR);
    return true;
}
#else
void modernDelays8(const float (*)[4], const float (*)[4], const float*, float (*)[8]) {}
void updateTerms8(const float*, float*, int32_t, int32_t, const float*) {}
bool readTaps8(const TapContext&, const float (*)[8], const float*, const float*, const float*, float*, float*) {
    return false;
}
#endif

}  // namespace
#endif

[[gnu::always_inline]] inline void CModule_PolyEnsemble::modernKernelAt(int n) {
    // Locals for everything the loop reads and writes: the stores into the
    // lines and outputs would otherwise make every member reload per sample.
    TapContext c{viewL, viewR, writePos, samplesPerMs, length,
                 viewL.length == viewR.length && viewL.data && viewR.data && viewL.length > 0};
    // Eight samples at a time read through the lines' terms, kept at every write.
    const bool eight = kWideTaps && termsL && termsR && c.sameShape;
    if (eight && !termsCurrent) rebuildTerms();
    termsCurrent = eight;
    c.termsL = termsL;
    c.termsR = termsR;
    [[maybe_unused]] float* const tL = termsL;
    [[maybe_unused]] float* const tR = termsR;
    [[maybe_unused]] const int32_t lineN = c.viewL.length;
    const float* x0 = in[0];
    const float* x1 = in[1];
    const float* rateIn = in[2];
    const float* depthIn = in[3];
    const int s0 = stride[0], s1 = stride[1], s2 = stride[2], s3 = stride[3];
    float* o0 = out[0];
    float* o1 = out[1];
    float* const lL = lineL;
    float* const lR = lineR;
    const float rateScale = inverseRate;
    const float len = length;
    float zL = smoothL, zR = smoothR;
    int32_t counter = smoothCounter;
#if defined(__SSE2__)
    // The four LFOs side by side (lanes 0..3), as stepLfo and modernDelays
    // compute them one by one.
    __m128 lfo = _mm_loadu_ps(phase);
    const __m128 rates = _mm_setr_ps(0.56f, 6.58f, 0.72f, 8.24f);
    const __m128 centres = _mm_setr_ps(28.1029f, 2.403f, 18.89f, 7.23f);
#else
    float ph[4] = {phase[0], phase[1], phase[2], phase[3]};
#endif
    int i = 0;
#if defined(__SSE2__)
    // Four (or, with AVX2, eight) samples at a time: the LFOs and delays
    // sample by sample as below, then each tap read for all of them at once.
    // When every read lies inside the line and away from the samples written,
    // the reads can go first: the same samples as one sample at a time.
    // Otherwise the group takes the one-at-a-time order.
    const int32_t lineLength = c.viewL.length;
    const __m128 tapDepths = _mm_setr_ps(14.0f, -0.42f, -8.2f, -0.31f);
    while (i + 4 <= n) {
        const int m = eight && i + 8 <= n ? 8 : 4;
        alignas(32) float dryL[8], dryR[8], wpk[8];
        __m128 ds[4], du[4], dw[4], delays[12];
        alignas(32) float d8[12][8];  // d8[j][k]: tap j's delay at sample k
        bool run8 = false;  // eight writes from index 8 on, no wrap
        if (m == 8) {
            // Only the phases step sample by sample (each step waits on the
            // one before); the sines and delays follow for all eight at once.
            alignas(16) float pb[8][4], pa[8][4];
            alignas(32) float depth[8];
            __m128 step[8];
            if (s2 == 0 && s3 == 0) {
                // A steady rate and depth: one step and one depth for all eight.
                const __m128 v = _mm_mul_ps(rates, _mm_set1_ps(0.3f * *rateIn * rateScale));
                const float a = 1.5f * *depthIn;
                for (int k = 0; k < 8; ++k) {
                    step[k] = v;
                    depth[k] = a;
                }
            } else {
                for (int k = 0; k < 8; ++k) {
                    const float r = *rateIn;
                    const float g = *depthIn;
                    rateIn += s2;
                    depthIn += s3;
                    step[k] = _mm_mul_ps(rates, _mm_set1_ps(0.3f * r * rateScale));
                    depth[k] = 1.5f * g;
                }
            }
            // Mostly no phase passes 1 within the eight: then each step is the
            // add alone, and one check afterwards (a NaN stays to the last
            // step and fails it) stands for the eight wraps. Otherwise the
            // eight steps again with the wraps.
            const __m128 start = lfo;
            __m128 lowest = _mm_set1_ps(1.0f), highest = _mm_setzero_ps();
            for (int k = 0; k < 8; ++k) {
                _mm_store_ps(pb[k], lfo);
                lfo = _mm_add_ps(lfo, step[k]);
                lowest = _mm_min_ps(lowest, lfo);
                highest = _mm_max_ps(highest, lfo);
                _mm_store_ps(pa[k], lfo);
            }
            if (_mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(lowest, _mm_setzero_ps()),
                                           _mm_cmple_ps(highest, _mm_set1_ps(1.0f)))) != 0xF) {
                lfo = start;
                for (int k = 0; k < 8; ++k) {
                    _mm_store_ps(pb[k], lfo);
                    lfo = wrapPhase4(_mm_add_ps(lfo, step[k]));
                    _mm_store_ps(pa[k], lfo);
                }
            }
            auto take = [](float* to, const float*& x, int s) {
                if (s == 1) {
                    std::memcpy(to, x, 8 * sizeof(float));
                } else {
                    for (int k = 0; k < 8; ++k) to[k] = x[k * s];
                }
                x += 8 * s;
            };
            take(dryL, x0, s0);
            take(dryR, x1, s1);
            if (c.writePos + 8.0f <= len) {
                // No wrap inside the eight (whole numbers: the sums are exact).
                run8 = c.writePos >= 8.0f;
                const __m128 w = _mm_set1_ps(c.writePos);
                _mm_store_ps(wpk, _mm_add_ps(w, _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f)));
                _mm_store_ps(wpk + 4, _mm_add_ps(w, _mm_setr_ps(4.0f, 5.0f, 6.0f, 7.0f)));
                c.writePos += 8.0f;
                if (c.writePos >= len) c.writePos -= len;
            } else {
                for (int k = 0; k < 8; ++k) {
                    wpk[k] = c.writePos;
                    c.writePos += 1.0f;
                    if (c.writePos >= len) c.writePos -= len;
                }
            }
            modernDelays8(pb, pa, depth, d8);
        } else {
            for (int k = 0; k < 4; ++k) {
                const float r = *rateIn;
                const float g = *depthIn;
                rateIn += s2;
                depthIn += s3;
                const float base = 0.3f * r * rateScale;
                dryL[k] = *x0;
                dryR[k] = *x1;
                x0 += s0;
                x1 += s1;
                const __m128 sv = parabolicSine4(lfo);
                lfo = wrapPhase4(_mm_add_ps(lfo, _mm_mul_ps(rates, _mm_set1_ps(base))));
                const __m128 uv = parabolicSine4(wrapPhase4(_mm_add_ps(lfo, _mm_set1_ps(kPhaseOffset))));
                const __m128 wv = _mm_xor_ps(_mm_add_ps(sv, uv), _mm_set1_ps(-0.0f));
                const float a = 1.5f * g;
                const __m128 kv = _mm_mul_ps(tapDepths, _mm_set1_ps(a));  // 14 a, -0.42 a, -8.2 a, -0.31 a
                ds[k] = _mm_sub_ps(centres, _mm_mul_ps(kv, sv));
                du[k] = _mm_sub_ps(centres, _mm_mul_ps(kv, uv));
                dw[k] = _mm_sub_ps(centres, _mm_mul_ps(kv, wv));
                wpk[k] = c.writePos;
                c.writePos += 1.0f;
                if (c.writePos >= len) c.writePos -= len;
            }
            // delays[j] lane k: tap j's delay at sample k, the taps in the order
            // of the sums (left line LFO 1 and 2, right line LFO 3 and 4).
            _MM_TRANSPOSE4_PS(ds[0], ds[1], ds[2], ds[3]);
            _MM_TRANSPOSE4_PS(du[0], du[1], du[2], du[3]);
            _MM_TRANSPOSE4_PS(dw[0], dw[1], dw[2], dw[3]);
            for (int j = 0; j < 4; ++j) {
                delays[3 * j] = ds[j];
                delays[3 * j + 1] = du[j];
                delays[3 * j + 2] = dw[j];
            }
        }
        alignas(32) float sumL[8], sumR[8];
        bool together = c.sameShape && lineLength >= 32;
        if (together)
            together = m == 8 ? readTaps8(c, d8, wpk, dryL, dryR, sumL, sumR)
                              : readTapsFour(c, delays, wpk, dryL, dryR, sumL, sumR);
        if (together && run8) {
            const auto w = static_cast<int>(wpk[0]);
            std::memcpy(lL + w, dryL, sizeof dryL);
            std::memcpy(lR + w, dryR, sizeof dryR);
        } else if (together) {
            for (int k = 0; k < m; ++k) {
                const auto w = static_cast<int>(wpk[k]);
                lL[w] = dryL[k];
                lR[w] = dryR[k];
            }
        } else {
            if (m == 4)
                for (int j = 0; j < 12; ++j) _mm_store_ps(d8[j], delays[j]);
            for (int k = 0; k < m; ++k) {
                const auto w = static_cast<int>(wpk[k]);
                lL[w] = dryL[k];
                lR[w] = dryR[k];
                float l = dryL[k], r = dryR[k];
                for (int j = 0; j < 6; ++j)
                    l += c.viewL.readCubicWrapped(tapPositionAt(wpk[k], c.samplesPerMs, len, d8[j][k]));
                for (int j = 6; j < 12; ++j)
                    r += c.viewR.readCubicWrapped(tapPositionAt(wpk[k], c.samplesPerMs, len, d8[j][k]));
                sumL[k] = l;
                sumR[k] = r;
            }
        }
        if (run8) {
            const auto w = static_cast<int>(wpk[0]);
            updateTerms8(lL, tL, lineN, w, dryL);
            updateTerms8(lR, tR, lineN, w, dryR);
        } else if (eight) {
            for (int k = 0; k < m; ++k) {
                const auto w = static_cast<int>(wpk[k]);
                updateTermAt(lL, tL, lineN, w);
                updateTermAt(lR, tR, lineN, w);
            }
        }
        for (int h = 0; h < m; h += 4) {
            const __m128 yL = _mm_mul_ps(_mm_set1_ps(0.3f), _mm_load_ps(sumL + h));
            const __m128 yR = _mm_mul_ps(_mm_set1_ps(0.3f), _mm_load_ps(sumR + h));
            if (counter == 0) {
                const __m128 zv = _mm_set1_ps(engine::kDenormalOffset);
                const __m128 outL = _mm_add_ps(yL, zv), outR = _mm_add_ps(yR, zv);
                _mm_storeu_ps(o0, outL);
                _mm_storeu_ps(o1, outR);
                zL = _mm_cvtss_f32(_mm_shuffle_ps(outL, outL, _MM_SHUFFLE(3, 3, 3, 3)));
                zR = _mm_cvtss_f32(_mm_shuffle_ps(outR, outR, _MM_SHUFFLE(3, 3, 3, 3)));
            } else {
                alignas(16) float vl[4], vr[4];
                _mm_store_ps(vl, yL);
                _mm_store_ps(vr, yR);
                for (int k = 0; k < 4; ++k) {
                    smoothPair(counter, zL, zR, vl[k], vr[k]);
                    o0[k] = zL;
                    o1[k] = zR;
                }
            }
            o0 += 4;
            o1 += 4;
        }
        i += m;
    }
#endif
    for (; i < n; ++i) {
        const float r = *rateIn;
        const float g = *depthIn;
        rateIn += s2;
        depthIn += s3;
        const float base = 0.3f * r * rateScale;
        const float dryL = *x0;
        const float dryR = *x1;
        const auto w = static_cast<int>(c.writePos);
        lL[w] = dryL;
        lR[w] = dryR;
#if defined(__SSE2__)
        if (eight) {
            updateTermAt(lL, tL, lineN, w);
            updateTermAt(lR, tR, lineN, w);
        }
#endif
        x0 += s0;
        x1 += s1;
        alignas(16) float d[12];
#if defined(__SSE2__)
        const __m128 sv = parabolicSine4(lfo);
        lfo = wrapPhase4(_mm_add_ps(lfo, _mm_mul_ps(rates, _mm_set1_ps(base))));
        const __m128 uv = parabolicSine4(wrapPhase4(_mm_add_ps(lfo, _mm_set1_ps(kPhaseOffset))));
        const __m128 wv = _mm_xor_ps(_mm_add_ps(sv, uv), _mm_set1_ps(-0.0f));
        const float a = 1.5f * g;
        const __m128 k = _mm_setr_ps(14.0f * a, -0.42f * a, -8.2f * a, -0.31f * a);
        const __m128 ds = _mm_sub_ps(centres, _mm_mul_ps(k, sv));
        const __m128 du = _mm_sub_ps(centres, _mm_mul_ps(k, uv));
        const __m128 dw = _mm_sub_ps(centres, _mm_mul_ps(k, wv));
        // d[3j], d[3j + 1], d[3j + 2] = ds[j], du[j], dw[j], by shuffles
        // (the groups of four taps are ds0 du0 dw0 ds1, du1 dw1 ds2 du2 and
        // dw2 ds3 du3 dw3).
        const __m128 a0 = _mm_unpacklo_ps(ds, du);                             // ds0 du0 ds1 du1
        const __m128 a1 = _mm_shuffle_ps(dw, ds, _MM_SHUFFLE(1, 1, 0, 0));     // dw0 dw0 ds1 ds1
        const __m128 b0 = _mm_shuffle_ps(du, dw, _MM_SHUFFLE(1, 1, 1, 1));     // du1 du1 dw1 dw1
        const __m128 b1 = _mm_unpackhi_ps(ds, du);                             // ds2 du2 ds3 du3
        const __m128 c0 = _mm_shuffle_ps(dw, ds, _MM_SHUFFLE(3, 3, 2, 2));     // dw2 dw2 ds3 ds3
        const __m128 c1 = _mm_shuffle_ps(du, dw, _MM_SHUFFLE(3, 3, 3, 3));     // du3 du3 dw3 dw3
        _mm_store_ps(d, _mm_shuffle_ps(a0, a1, _MM_SHUFFLE(2, 0, 1, 0)));
        _mm_store_ps(d + 4, _mm_shuffle_ps(b0, b1, _MM_SHUFFLE(1, 0, 2, 0)));
        _mm_store_ps(d + 8, _mm_shuffle_ps(c0, c1, _MM_SHUFFLE(2, 0, 2, 0)));
#else
        ThreePhase l[4];
        l[0] = stepLfo(ph[0], 0.56f * base);
        l[1] = stepLfo(ph[1], 6.58f * base);
        l[2] = stepLfo(ph[2], 0.72f * base);
        l[3] = stepLfo(ph[3], 8.24f * base);
        modernDelays(g, l, d);
#endif
        float tap[12];  // six on the left line, six on the right
        ensemble::readTaps4(c, d, 0x0, tap);
        ensemble::readTaps4(c, d + 4, 0xC, tap + 4);
        ensemble::readTaps4(c, d + 8, 0xF, tap + 8);
        float yL = dryL;
        for (int t = 0; t < 6; ++t) yL += tap[t];
        float yR = dryR;
        for (int t = 6; t < 12; ++t) yR += tap[t];
        smoothPair(counter, zL, zR, 0.3f * yL, 0.3f * yR);
        *o0++ = zL;
        *o1++ = zR;
        c.writePos += 1.0f;
        if (c.writePos >= len) c.writePos -= len;
    }
#if defined(__SSE2__)
    _mm_storeu_ps(phase, lfo);
#else
    for (int j = 0; j < 4; ++j) phase[j] = ph[j];
#endif
    in[0] = x0;
    in[1] = x1;
    in[2] = rateIn;
    in[3] = depthIn;
    out[0] = o0;
    out[1] = o1;
    writePos = c.writePos;
    smoothL = zL;
    smoothR = zR;
    smoothCounter = counter;
}

#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The kernel also compiled for AVX2 (three-operand forms), chosen with the
// eight-sample taps: the same operations without fused multiply-adds, so the
// same samples.
__attribute__((target("avx2"))) void CModule_PolyEnsemble::modernKernelWide(int n) { modernKernelAt(n); }

void CModule_PolyEnsemble::modernKernel(int n) {
    if (kWideTaps)
        modernKernelWide(n);
    else
        modernKernelAt(n);
}
#else
void CModule_PolyEnsemble::modernKernelWide(int n) { modernKernelAt(n); }
void CModule_PolyEnsemble::modernKernel(int n) { modernKernelAt(n); }
#endif

void CModule_PolyEnsemble::rebuildTerms() {
    const auto n = static_cast<int32_t>(length);
    for (int32_t w = 3; w < n; ++w) {
        updateTermAt(lineL, termsL, n, w);
        updateTermAt(lineR, termsR, n, w);
    }
}

void CModule_PolyEnsemble::runKernel(int n) {
    if (modern) {
        modernKernel(n);
    } else {
        vintageKernel(n);
    }
}

void CModule_PolyEnsemble::copyThrough(int n) {
    for (int i = 0; i < n; ++i) {
        *out[0]++ = *in[0];
        *out[1]++ = *in[1];
        in[0] += stride[0];
        in[1] += stride[1];
    }
}

void CModule_PolyEnsemble::passTimeInSilence(int n) {
    // Settings changed while nothing plays take effect with time: the wet/dry
    // ramp and the character's output smoothing advance as if sound ran.
    const float step = mixStep * static_cast<float>(n);
    mix = on ? std::min(1.0f, mix + step) : std::max(0.0f, mix - step);
    smoothCounter = smoothCounter > n ? smoothCounter - n : 0;
}

void CModule_PolyEnsemble::process(int n) {
    if (outputs.isSilent(0) && outputs.isSilent(1)) {
        passTimeInSilence(n);
        out[0] += n;
        out[1] += n;
        return;
    }
    if (!lineL || !lineR || length < 1.0f) {
        copyThrough(n);  // no lines: neither read nor written
        return;
    }
    if (on && mix >= 1.0f) {
        runKernel(n);
        return;
    }
    if (!on && mix <= 0.0f) {
        copyThrough(n);
        return;
    }
    // A wet/dry ramp runs: blend the kernel's output with the input.
    float* oL = out[0];
    float* oR = out[1];
    const float* xL = in[0];
    const float* xR = in[1];
    const int sL = stride[0], sR = stride[1];
    runKernel(n);
    signedMixStep = on ? mixStep : -mixStep;
    float m = mix;
    for (int i = 0; i < n; ++i) {
        oL[i] = (1.0f - m) * *xL + m * oL[i];
        oR[i] = (1.0f - m) * *xR + m * oR[i];
        xL += sL;
        xR += sR;
        m += signedMixStep;
        m = m < 0.0f ? 0.0f : (m > 1.0f ? 1.0f : m);
    }
    mix = m;
}

void CModule_PolyEnsemble::handleMessage(const RenderEvent& e) {
    switch (e.type) {
    case kMsgEnsembleCharacter: {
        const bool next = e.getIntValue() != 0;
        if (next != modern && !drained) smoothCounter = 256;
        modern = next;
        break;
    }
    case kMsgEnsembleOn:
        on = e.getIntValue() != 0;
        // Drained lines hold no wet sound to fade: the new setting holds at once.
        if (drained) mix = on ? 1.0f : 0.0f;
        break;
    default:
        break;
    }
}

void CModule_PolyEnsemble::reset() {
    const int len = static_cast<int>(length);
    if (lineL && lineR && len > 0) {
        std::memset(lineL, 0, static_cast<std::size_t>(len) * 4);
        std::memset(lineR, 0, static_cast<std::size_t>(len) * 4);
        if (termsL && termsR) {
            std::memset(termsL, 0, static_cast<std::size_t>(len) * 12);
            std::memset(termsR, 0, static_cast<std::size_t>(len) * 12);
        }
        termsCurrent = true;
    }
    smoothCounter = 0;
    writePos = 0.0f;
    smoothL = smoothR = 0.0f;
    mix = on ? 1.0f : 0.0f;
}

}  // namespace ensemble
