#include "ensemble/dsp/DivideDownOsc.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif
#endif

#include "engine/EngineMath.h"
#include "engine/RenderEvent.h"
#include "ensemble/dsp/EnsembleModules.h"

namespace ensemble {

using engine::RenderEvent;

// ------------------------------------------------------------------ wavetable

namespace {

int32_t readInt32(const unsigned char* p) {
    const uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                       (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    int32_t r;
    std::memcpy(&r, &v, sizeof r);
    return r;
}

float readFloat32(const unsigned char* p) {
    const int32_t bits = readInt32(p);
    float r;
    std::memcpy(&r, &bits, sizeof r);
    return r;
}

bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

}  // namespace

std::shared_ptr<const DivideDownWavetable> DivideDownWavetable::fromBytes(const void* data, std::size_t size,
                                                                         std::string* error) {
    if (!data || size != kFileBytes) {
        fail(error, "wavetable has " + std::to_string(data ? size : 0) + " bytes, expected " +
                        std::to_string(kFileBytes));
        return nullptr;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::shared_ptr<DivideDownWavetable> table(new DivideDownWavetable());
    // Only the even records from 20 to 126 are ever read (footages above note
    // 127 are silent); the others stay unusable.
    for (int k = 20; k <= 126; k += 2) {
        const unsigned char* r = bytes + 16 * k;
        Record rec;
        rec.first = readInt32(r);
        rec.period = readFloat32(r + 4);
        if (!std::isfinite(rec.period) || rec.period < 0.0f) {
            fail(error, "wavetable record " + std::to_string(k) + " has an invalid period");
            return nullptr;
        }
        if (rec.period == 0.0f) {
            table->records[static_cast<std::size_t>(k)] = rec;  // no table: silent
            continue;
        }
        // A phase p in [0, 1] reads samples first + j - 1 .. first + j + 2 with
        // j = int(span * p) <= int(span).
        const double span = static_cast<double>(kOversampling * rec.period);
        const double last = static_cast<double>(rec.first) + std::floor(span) + 2.0;
        if (rec.first < 1 || span >= kSamples || last > kSamples - 1) {
            fail(error, "wavetable record " + std::to_string(k) + " reads outside the sample area");
            return nullptr;
        }
        rec.usable = true;
        table->records[static_cast<std::size_t>(k)] = rec;
    }
    table->sampleData.resize(kSamples);
    const unsigned char* s = bytes + kDirectoryBytes;
    for (int i = 0; i < kSamples; ++i) {
        const auto u = static_cast<uint16_t>(s[2 * i] | (s[2 * i + 1] << 8));
        int16_t v;
        std::memcpy(&v, &u, sizeof v);
        // Scaling by a power of two is exact: the same values as dividing the
        // interpolated integers by 32768.
        table->sampleData[static_cast<std::size_t>(i)] = static_cast<float>(v) * (1.0f / 32768.0f);
    }
    return table;
}

// ----------------------------------------------------------------- the module

engine::Module* CModule_DivideDownOsc::create() { return new CModule_DivideDownOsc(); }

CModule_DivideDownOsc::CModule_DivideDownOsc() {
    numInputs = kNumInputs;
    numOutputs = 1;
    wantsSampleRate = true;
}

void CModule_DivideDownOsc::bindPorts() {
    for (int f = 0; f < 3; ++f) inputs.bind(f, &level[f]);
    for (int k = 0; k < 12; ++k) inputs.bind(3 + k, &ramps[k]);
    // A voice reads one ramp (two while crossfading): it fetches only those.
    inputs.fetchOnDemandFrom(3);
    outputs.bind(0, &out);
}

void CModule_DivideDownOsc::setSampleRate(float rate) {
    crossfadeStep = rate > 0.0f ? 1.0f / (rate * 0.02f) : 0.0f;
}

float CModule_DivideDownOsc::octaveMultiplier(int n) {
    // floor((n - 12) / 12): notes 0..11 lie one octave below notes 12..23.
    const int d = n - 12;
    int e = d >= 0 ? d / 12 : -((-d + 11) / 12);
    if (e > 60) e = 60;
    if (e < -60) e = -60;
    return std::ldexp(1.0f, e);
}

int CModule_DivideDownOsc::pitchClass(int n) { return ((n % 12) + 12) % 12; }

inline void CModule_DivideDownOsc::setUp(int n, NoteSetup& s, SetUpKey& key) {
    const int silentLevels = (inputs.isSilent(0) ? 1 : 0) | (inputs.isSilent(1) ? 2 : 0) | (inputs.isSilent(2) ? 4 : 0);
    if (n != key.note || silentLevels != key.silentLevels || wavetable != key.table) makeSetUp(n, silentLevels, s, key);
    inputs.fetch(3 + key.pitchClass);
    s.ramp = ramps[key.pitchClass];
}

void CModule_DivideDownOsc::makeSetUp(int n, int silentLevels, NoteSetup& s, SetUpKey& key) {
    s = NoteSetup{};
    s.multiplier = octaveMultiplier(n);
    for (int f = 0; f < 3; ++f) {
        const int m = n - 12 + 12 * f;
        Footage& ft = s.footage[f];
        if (m > 127 || (silentLevels & (1 << f)) != 0) continue;  // above the tables, or no level
        const auto& rec = wavetable->record(DivideDownWavetable::tableForNote(m));
        if (!rec.usable) continue;
        ft.first = rec.first;
        ft.span = DivideDownWavetable::kOversampling * rec.period;
        ft.on = true;
        s.any = true;
        s.firsts[f] = ft.first;
        s.spans[f] = ft.span;
        s.mask |= 1 << f;
    }
    key = SetUpKey{n, silentLevels, pitchClass(n), wavetable};
}

bool CModule_DivideDownOsc::prepare() {
    for (int f = 0; f < 3; ++f) levelStride[f] = inputs.stride(f);
    crossfading = false;
    if (!wavetable || (inputs.isSilent(0) && inputs.isSilent(1) && inputs.isSilent(2))) {
        outputs.setSilent(0);
        return true;
    }
    setUp(note, current, currentKey);
    crossfading = crossfadeOn && previousNote != kNoPrevious && crossfadePosition < 1.0f;
    if (crossfading) setUp(previousNote, previous, previousKey);
    if (!current.any && !(crossfading && previous.any)) {
        outputs.setSilent(0);
        return true;
    }
    outputs.setChanging(0);
    return true;
}

namespace {

// Phase of the low footage: the fractional part of w x b, in [0, 1).
inline float foldPhase(float w, float b) {
    const float x = w * b;
    if (x >= 0.0f && x < 16777216.0f) return x - static_cast<float>(static_cast<int32_t>(x));
    if (!std::isfinite(x)) return 0.0f;
    const double d = static_cast<double>(x);
    const float p = static_cast<float>(d - std::floor(d));
    return p < 1.0f ? p : 0.0f;
}

inline float octaveUp(float p) {
    const float q = p + p;
    return q > 1.0f ? q - 1.0f : q;
}

// 4-point third-order Hermite read at phase p (0..1) of one table.
inline float readTable(const float* samples, int32_t first, float span, float p) {
    const float x = span * p;
    const auto j = static_cast<int32_t>(x);
    const float t = x - static_cast<float>(j);
    const float* s = samples + first + j;
    const float xm1 = s[-1], x0 = s[0], x1 = s[1], x2 = s[2];
    const float c = (x1 - xm1) * 0.5f;
    const float d = 1.5f * (x0 - x1) + 0.5f * (x2 - xm1);
    return x0 + t * (c + t * (c + (xm1 - x0) - d + d * t));
}

#if defined(__SSE2__)
// Four samples of the above at once, lane by lane the same operations in the
// same order (so the same samples): the octave folds and the Hermite reads
// run on vectors, only the table loads are done one by one.
inline __m128 octaveUp4(__m128 p) {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 q = _mm_add_ps(p, p);
    const __m128 over = _mm_cmpgt_ps(q, one);
    return _mm_or_ps(_mm_and_ps(over, _mm_sub_ps(q, one)), _mm_andnot_ps(over, q));
}

inline __m128 readTable4(const float* samples, int32_t first, float span, __m128 p) {
    const __m128 x = _mm_mul_ps(_mm_set1_ps(span), p);
    const __m128i j = _mm_cvttps_epi32(x);
    const __m128 t = _mm_sub_ps(x, _mm_cvtepi32_ps(j));
    alignas(16) int32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), j);
    // Each read's four neighbours lie side by side: one load per read, then
    // a transposition gives the vectors of the -1, 0, 1 and 2 neighbours.
    __m128 xm1 = _mm_loadu_ps(samples + first + at[0] - 1);
    __m128 x0 = _mm_loadu_ps(samples + first + at[1] - 1);
    __m128 x1 = _mm_loadu_ps(samples + first + at[2] - 1);
    __m128 x2 = _mm_loadu_ps(samples + first + at[3] - 1);
    _MM_TRANSPOSE4_PS(xm1, x0, x1, x2);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 c = _mm_mul_ps(_mm_sub_ps(x1, xm1), half);
    const __m128 d = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(1.5f), _mm_sub_ps(x0, x1)), _mm_mul_ps(half, _mm_sub_ps(x2, xm1)));
    // x0 + t * (c + t * (c + (xm1 - x0) - d + d * t))
    const __m128 inner = _mm_add_ps(_mm_sub_ps(_mm_add_ps(c, _mm_sub_ps(xm1, x0)), d), _mm_mul_ps(d, t));
    return _mm_add_ps(x0, _mm_mul_ps(t, _mm_add_ps(c, _mm_mul_ps(t, inner))));
}

inline __m128 levels4(const float* l, int stride) { return stride ? _mm_loadu_ps(l) : _mm_set1_ps(*l); }
#endif

#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define LYRANT_WIDE_KERNEL 1
// Eight samples at once where the processor has AVX2 (checked once when the
// library loads): lane by lane the operations of the four-sample kernel, in
// the same order and without fused multiply-adds, so the same samples.
const bool kWideKernel = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

__attribute__((target("avx2"))) inline __m256 octaveUp8(__m256 p) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 q = _mm256_add_ps(p, p);
    const __m256 over = _mm256_cmp_ps(q, one, _CMP_GT_OQ);
    return _mm256_or_ps(_mm256_and_ps(over, _mm256_sub_ps(q, one)), _mm256_andnot_ps(over, q));
}

// s: the table's first sample; span: the table's span in every lane.
__attribute__((target("avx2"))) inline __m256 readTable8(const float* s, __m256 span, __m256 p) {
    const __m256 x = _mm256_mul_ps(span, p);
    const __m256i j = _mm256_cvttps_epi32(x);
    const __m256 t = _mm256_sub_ps(x, _mm256_cvtepi32_ps(j));
    alignas(32) int32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), j);
    // The eight places are read back from memory: one load each, fewer
    // instructions than taking them out of the vector one by one.
    __asm__("" : "+m"(at));
    // Reads k and k + 4 share a register (low and high half); a transposition
    // within each half gives the vectors of the -1, 0, 1 and 2 neighbours.
    const __m256 r0 = _mm256_set_m128(_mm_loadu_ps(s + at[4] - 1), _mm_loadu_ps(s + at[0] - 1));
    const __m256 r1 = _mm256_set_m128(_mm_loadu_ps(s + at[5] - 1), _mm_loadu_ps(s + at[1] - 1));
    const __m256 r2 = _mm256_set_m128(_mm_loadu_ps(s + at[6] - 1), _mm_loadu_ps(s + at[2] - 1));
    const __m256 r3 = _mm256_set_m128(_mm_loadu_ps(s + at[7] - 1), _mm_loadu_ps(s + at[3] - 1));
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpacklo_ps(r2, r3);
    const __m256 t2 = _mm256_unpackhi_ps(r0, r1), t3 = _mm256_unpackhi_ps(r2, r3);
    const __m256 xm1 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 x0 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 x1 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 x2 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 c = _mm256_mul_ps(_mm256_sub_ps(x1, xm1), half);
    const __m256 d = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(1.5f), _mm256_sub_ps(x0, x1)),
                                   _mm256_mul_ps(half, _mm256_sub_ps(x2, xm1)));
    const __m256 inner =
        _mm256_add_ps(_mm256_sub_ps(_mm256_add_ps(c, _mm256_sub_ps(xm1, x0)), d), _mm256_mul_ps(d, t));
    return _mm256_add_ps(x0, _mm256_mul_ps(t, _mm256_add_ps(c, _mm256_mul_ps(t, inner))));
}


// Runs whole groups of eight from sample i while the phases stay in the
// plain range; returns where it stopped.
template <int Mask>
__attribute__((target("avx2"))) int wideKernel(int i, int n, const float* samples, const float*& ramp, float b,
                                               const int32_t* first, const float* span, const float*& level0,
                                               const float*& level1, const float*& level2, int s0, int s1,
                                               int s2, float*& out) {
    // Positions in locals: the vector stores may alias what references point at.
    const float* r = ramp;
    const float* l0 = level0;
    const float* l1 = level1;
    const float* l2 = level2;
    float* o = out;
    // Per footage: the table's start, its span in every lane, and the level
    // read eight at a time (a constant level from eight copies of it).
    const float* table[3];
    __m256 spans[3];
    for (int f = 0; f < 3; ++f) {
        table[f] = samples + first[f];
        spans[f] = _mm256_set1_ps(span[f]);
    }
    alignas(32) float held[3][8];
    const float* lv[3] = {l0, l1, l2};
    const int st[3] = {s0, s1, s2};
    const float* lp[3];
    int lstep[3];
    for (int f = 0; f < 3; ++f) {
        for (float& v : held[f]) v = *lv[f];
        lp[f] = st[f] ? lv[f] : held[f];
        lstep[f] = st[f] ? 8 : 0;
    }
    const __m256 vb = _mm256_set1_ps(b);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 limit = _mm256_set1_ps(16777216.0f);
    const int start = i;
    for (; i + 8 <= n; i += 8) {
        const __m256 x = _mm256_mul_ps(_mm256_loadu_ps(r), vb);
        const __m256 plain = _mm256_and_ps(_mm256_cmp_ps(x, zero, _CMP_GE_OQ), _mm256_cmp_ps(x, limit, _CMP_LT_OQ));
        if (_mm256_movemask_ps(plain) != 0xFF) break;
        const __m256 pL = _mm256_sub_ps(x, _mm256_cvtepi32_ps(_mm256_cvttps_epi32(x)));
        const __m256 pM = octaveUp8(pL);
        const __m256 pH = octaveUp8(pM);
        __m256 y = zero;
        if constexpr ((Mask & 1) != 0)
            y = _mm256_add_ps(y, _mm256_mul_ps(_mm256_loadu_ps(lp[0]), readTable8(table[0], spans[0], pL)));
        if constexpr ((Mask & 2) != 0)
            y = _mm256_add_ps(y, _mm256_mul_ps(_mm256_loadu_ps(lp[1]), readTable8(table[1], spans[1], pM)));
        if constexpr ((Mask & 4) != 0)
            y = _mm256_add_ps(y, _mm256_mul_ps(_mm256_loadu_ps(lp[2]), readTable8(table[2], spans[2], pH)));
        for (int f = 0; f < 3; ++f) lp[f] += lstep[f];
        _mm256_storeu_ps(o, y);
        r += 8;
        o += 8;
    }
    const int done = i - start;
    ramp = r;
    level0 = l0 + done * s0;
    level1 = l1 + done * s1;
    level2 = l2 + done * s2;
    out = o;
    return i;
}
#endif

template <int Mask>
void plainKernel(int n, const float* samples, const float*& ramp, float b, const int32_t* first,
                 const float* span, const float** level, const int* stride, float*& out) {
    const float* r = ramp;
    const float* l0 = level[0];
    const float* l1 = level[1];
    const float* l2 = level[2];
    const int s0 = stride[0], s1 = stride[1], s2 = stride[2];
    float* o = out;
    int i = 0;
#if defined(LYRANT_WIDE_KERNEL)
    if (kWideKernel) {
        i = wideKernel<Mask>(0, n, samples, ramp, b, first, span, level[0], level[1], level[2], s0, s1, s2, out);
        if (i == n) return;  // whole groups of eight: nothing left
        r = ramp;
        l0 = level[0];
        l1 = level[1];
        l2 = level[2];
        o = out;
    }
#endif
#if defined(__SSE2__)
    const __m128 vb = _mm_set1_ps(b);
    const __m128 zero = _mm_setzero_ps();
    const __m128 limit = _mm_set1_ps(16777216.0f);
    for (; i + 4 <= n; i += 4) {
        const __m128 x = _mm_mul_ps(_mm_loadu_ps(r), vb);
        // Phases outside the plain range take the one-sample path below.
        if (_mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(x, zero), _mm_cmplt_ps(x, limit))) != 0xF) break;
        const __m128 pL = _mm_sub_ps(x, _mm_cvtepi32_ps(_mm_cvttps_epi32(x)));
        const __m128 pM = octaveUp4(pL);
        const __m128 pH = octaveUp4(pM);
        __m128 y = zero;
        if constexpr ((Mask & 1) != 0)
            y = _mm_add_ps(y, _mm_mul_ps(levels4(l0, s0), readTable4(samples, first[0], span[0], pL)));
        if constexpr ((Mask & 2) != 0)
            y = _mm_add_ps(y, _mm_mul_ps(levels4(l1, s1), readTable4(samples, first[1], span[1], pM)));
        if constexpr ((Mask & 4) != 0)
            y = _mm_add_ps(y, _mm_mul_ps(levels4(l2, s2), readTable4(samples, first[2], span[2], pH)));
        _mm_storeu_ps(o, y);
        r += 4;
        o += 4;
        l0 += 4 * s0;
        l1 += 4 * s1;
        l2 += 4 * s2;
    }
#endif
    for (; i < n; ++i) {
        const float pL = foldPhase(*r++, b);
        const float pM = octaveUp(pL);
        const float pH = octaveUp(pM);
        float y = 0.0f;
        if constexpr ((Mask & 1) != 0) y += *l0 * readTable(samples, first[0], span[0], pL);
        if constexpr ((Mask & 2) != 0) y += *l1 * readTable(samples, first[1], span[1], pM);
        if constexpr ((Mask & 4) != 0) y += *l2 * readTable(samples, first[2], span[2], pH);
        l0 += s0;
        l1 += s1;
        l2 += s2;
        *o++ = y;
    }
    ramp = r;
    level[0] = l0;
    level[1] = l1;
    level[2] = l2;
    out = o;
}

}  // namespace

void CModule_DivideDownOsc::renderPlain(int n) {
    const float* samples = wavetable->samples();
    const int32_t* first = current.firsts;
    const float* span = current.spans;
    const int mask = current.mask;
    const float b = current.multiplier;
    switch (mask) {
    case 1: plainKernel<1>(n, samples, current.ramp, b, first, span, level, levelStride, out); break;
    case 2: plainKernel<2>(n, samples, current.ramp, b, first, span, level, levelStride, out); break;
    case 3: plainKernel<3>(n, samples, current.ramp, b, first, span, level, levelStride, out); break;
    case 4: plainKernel<4>(n, samples, current.ramp, b, first, span, level, levelStride, out); break;
    case 5: plainKernel<5>(n, samples, current.ramp, b, first, span, level, levelStride, out); break;
    case 6: plainKernel<6>(n, samples, current.ramp, b, first, span, level, levelStride, out); break;
    case 7: plainKernel<7>(n, samples, current.ramp, b, first, span, level, levelStride, out); break;
    default:  // nothing sounds (prepare flags this silent; kept for safety)
        for (int f = 0; f < 3; ++f) level[f] += levelStride[f] * n;
        current.ramp += n;
        for (int i = 0; i < n; ++i) *out++ = 0.0f;
        break;
    }
}

void CModule_DivideDownOsc::renderCrossfade(int n) {
    const float* samples = wavetable->samples();
    auto sum = [samples](NoteSetup& s, float l0, float l1, float l2) {
        const float pL = foldPhase(*s.ramp++, s.multiplier);
        const float pM = octaveUp(pL);
        const float pH = octaveUp(pM);
        float y = 0.0f;
        if (s.footage[0].on) y += l0 * readTable(samples, s.footage[0].first, s.footage[0].span, pL);
        if (s.footage[1].on) y += l1 * readTable(samples, s.footage[1].first, s.footage[1].span, pM);
        if (s.footage[2].on) y += l2 * readTable(samples, s.footage[2].first, s.footage[2].span, pH);
        return y;
    };
    float pos = crossfadePosition;
    for (int i = 0; i < n; ++i) {
        const float l0 = *level[0], l1 = *level[1], l2 = *level[2];
        level[0] += levelStride[0];
        level[1] += levelStride[1];
        level[2] += levelStride[2];
        const float yc = sum(current, l0, l1, l2);
        const float yp = sum(previous, l0, l1, l2);
        *out++ = pos * yc + (1.0f - pos) * yp;
        pos += crossfadeStep;
        if (pos > 1.0f) pos = 1.0f;
    }
    crossfadePosition = pos;
}

void CModule_DivideDownOsc::process(int n) {
    if (outputs.isSilent(0)) {
        out += n;
        return;
    }
    if (crossfading && crossfadePosition < 1.0f) {
        renderCrossfade(n);
    } else {
        renderPlain(n);
    }
}

void CModule_DivideDownOsc::handleMessage(const RenderEvent& e) {
    // Notes far outside the MIDI range are kept finite; above 139 every
    // footage is silent anyway.
    auto bounded = [](int32_t v) { return v > 100000 ? 100000 : (v < -100000 ? -100000 : v); };
    switch (e.type) {
    case engine::kEvValue: {
        const int32_t next = bounded(engine::saturatingFloatToInt(e.getValue())) + noteOffset;
        if (crossfadeOn && next != note) {
            previousNote = note;
            crossfadePosition = 0.0f;
        }
        note = next;
        break;
    }
    case kMsgOscCrossfade:
        crossfadeOn = e.getIntValue() != 0;
        previousNote = kNoPrevious;
        break;
    case kMsgOscNoteOffset:
        noteOffset = bounded(e.getIntValue());
        break;
    default:
        break;
    }
}

}  // namespace ensemble
