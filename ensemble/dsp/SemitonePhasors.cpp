/*
 * Runs twelve independent phase accumulators, each turning a pitch input into a ramp in [0, 1).
 * prepare finds out whether all the inputs are constant; process then either converts each pitch
 * once and runs the additions alone, or checks the pitch at each sample. A pitch is converted to
 * an increment only after moving past a threshold from the cached one, so the cached pitch and the
 * increment must change together. Phases, increments and cached pitches carry over between process
 * calls, and the port pointers move on, so successive calls continue the same signals.
 */
#include "ensemble/dsp/SemitonePhasors.h"

#include <algorithm>
#include <cmath>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include "engine/RendererImpl.h"

namespace ensemble {

namespace {

// At most half a cycle per sample. A phase below 1 then stays below 1.5 after the addition, so the
// single subtraction in the loops is enough to wrap it.
constexpr float kMaxIncrement = 0.5f;

// Cycles per sample for a pitch, through the given function or, when it is null, the engine's own
// conversion. At 48000 Hz, 480 Hz gives 0.01, while 30000 Hz would give 0.625 and is held at 0.5.
// An inverse rate of 0 gives 0, so the phase stands still.
inline float tunedIncrement(engine::PitchFunction fn, float inverseRate, float pitch) {
    const float hz = fn ? fn(pitch) : engine::pitchToHz(pitch);
    const float x = hz * inverseRate;
    // A pitch function giving NaN or a negative rate stops the phase.
    return x > 0.0f ? std::min(x, kMaxIncrement) : 0.0f;
}

// Four lanes at a time: the same additions, comparisons and subtractions as
// one lane at a time, so the phases are equal sample for sample.
void runConstant(float* p, const float* inc, float* const* out, int n) {
#if defined(__SSE2__)
    // Twelve lanes make three vectors of four; a lane count that is not a multiple of 4 would
    // leave lanes out.
    constexpr int kGroups = CModule_SemitonePhasors::kLanes / 4;
    const __m128 one = _mm_set1_ps(1.0f);
    __m128 phase[kGroups], step[kGroups];
    for (int g = 0; g < kGroups; ++g) {
        phase[g] = _mm_loadu_ps(p + 4 * g);
        step[g] = _mm_loadu_ps(inc + 4 * g);
    }
    // The wrapped sum and the comparison are computed side by side, then one
    // of the two is picked: a shorter chain from one sample to the next.
    auto advance = [&](__m128& x, __m128 d) {
        const __m128 sum = _mm_add_ps(x, d);
        const __m128 wrapped = _mm_sub_ps(sum, one);
        const __m128 over = _mm_cmpge_ps(sum, one);
        // The comparison gives all ones or all zeros per lane, so the masks pick one value without
        // a branch: 0.9 + 0.25 = 1.15 picks 0.15, and a sum of exactly 1 picks 0.
        x = _mm_or_ps(_mm_and_ps(over, wrapped), _mm_andnot_ps(over, sum));
    };
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        for (int g = 0; g < kGroups; ++g) {
            // Taken before the advance: each output sample is the phase before its own increment
            // is added, as in the scalar loop.
            __m128 s0 = phase[g];
            advance(phase[g], step[g]);
            __m128 s1 = phase[g];
            advance(phase[g], step[g]);
            __m128 s2 = phase[g];
            advance(phase[g], step[g]);
            __m128 s3 = phase[g];
            advance(phase[g], step[g]);
            _MM_TRANSPOSE4_PS(s0, s1, s2, s3);  // now one lane per vector, four samples each
            _mm_storeu_ps(out[4 * g] + i, s0);
            _mm_storeu_ps(out[4 * g + 1] + i, s1);
            _mm_storeu_ps(out[4 * g + 2] + i, s2);
            _mm_storeu_ps(out[4 * g + 3] + i, s3);
        }
    }
    // The last one to three samples, when n is not a multiple of 4.
    for (; i < n; ++i) {
        for (int g = 0; g < kGroups; ++g) {
            float lanes[4];
            _mm_storeu_ps(lanes, phase[g]);
            for (int l = 0; l < 4; ++l) out[4 * g + l][i] = lanes[l];
            advance(phase[g], step[g]);
        }
    }
    for (int g = 0; g < kGroups; ++g) _mm_storeu_ps(p + 4 * g, phase[g]);
#else
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < CModule_SemitonePhasors::kLanes; ++k) {
            out[k][i] = p[k];
            p[k] += inc[k];
            if (p[k] >= 1.0f) p[k] -= 1.0f;
        }
    }
#endif
}

#if defined(__SSE2__)
// Pitches that move: four lanes at a time, four samples per step, the same
// comparisons, updates and additions as one lane and one sample at a time.
// A lane whose pitch moved past the threshold is updated on its own (rarely).
void runVarying(const float* const* in, const int* stride, float* cached, float* p, float* inc,
                float* const* out, int n, engine::PitchFunction fn, float inverse) {
    constexpr int kGroups = CModule_SemitonePhasors::kLanes / 4;
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 threshold = _mm_set1_ps(engine::kCoefficientThreshold);
    // Every bit but the sign: the AND with it gives the absolute value.
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    auto advance = [&](__m128& x, __m128 d) {
        const __m128 sum = _mm_add_ps(x, d);
        const __m128 wrapped = _mm_sub_ps(sum, one);
        const __m128 over = _mm_cmpge_ps(sum, one);
        x = _mm_or_ps(_mm_and_ps(over, wrapped), _mm_andnot_ps(over, sum));
    };
    // n rounded down to a multiple of 4: 10 gives 8, and samples 8 and 9 go to the scalar loop at
    // the end.
    const int whole = n & ~3;
    for (int g = 0; g < kGroups; ++g) {
        const int k0 = 4 * g;
        // Four samples of each lane's pitch per step: a constant pitch is
        // read from four copies of its value.
        float held[4][4];
        const float* a[4];
        int step4[4];
        for (int l = 0; l < 4; ++l) {
            const int k = k0 + l;
            for (float& v : held[l]) v = in[k][0];
            // A constant input has stride 0 and supplies a single value, so its pointer stays on
            // the four copies instead of running along the input.
            a[l] = stride[k] ? in[k] : held[l];
            step4[l] = stride[k] ? 4 : 0;
        }
        __m128 phase = _mm_loadu_ps(p + k0);
        __m128 step = _mm_loadu_ps(inc + k0);
        __m128 cache = _mm_loadu_ps(cached + k0);
        for (int i = 0; i < whole; i += 4) {
            __m128 pitches[4];
            for (int l = 0; l < 4; ++l) {
                pitches[l] = _mm_loadu_ps(a[l]);
                a[l] += step4[l];
            }
            _MM_TRANSPOSE4_PS(pitches[0], pitches[1], pitches[2], pitches[3]);  // now one sample per vector
            __m128 s[4];
            for (int j = 0; j < 4; ++j) {
                const __m128 pitch = pitches[j];
                // A NaN pitch compares false, so the lane keeps its last increment, just as the
                // scalar test does.
                const __m128 moved = _mm_cmpgt_ps(_mm_and_ps(_mm_sub_ps(cache, pitch), magnitude), threshold);
                if (const int mask = _mm_movemask_ps(moved)) {
                    float pt[4], c[4], d[4];
                    _mm_storeu_ps(pt, pitch);
                    _mm_storeu_ps(c, cache);
                    _mm_storeu_ps(d, step);
                    for (int l = 0; l < 4; ++l) {
                        if (!(mask & (1 << l))) continue;
                        // The cache takes the new pitch only here, not at each sample, so a slow
                        // drift adds up against the old value until it passes the threshold.
                        c[l] = pt[l];
                        d[l] = tunedIncrement(fn, inverse, pt[l]);
                    }
                    cache = _mm_loadu_ps(c);
                    step = _mm_loadu_ps(d);
                }
                s[j] = phase;
                advance(phase, step);
            }
            _MM_TRANSPOSE4_PS(s[0], s[1], s[2], s[3]);  // now one lane per vector, four samples each
            for (int l = 0; l < 4; ++l) _mm_storeu_ps(out[k0 + l] + i, s[l]);
        }
        // Stored before the scalar loop below, which continues from these arrays for the remaining
        // samples.
        _mm_storeu_ps(p + k0, phase);
        _mm_storeu_ps(inc + k0, step);
        _mm_storeu_ps(cached + k0, cache);
    }
    for (int i = whole; i < n; ++i) {
        for (int k = 0; k < CModule_SemitonePhasors::kLanes; ++k) {
            const float pitch = in[k][stride[k] * i];
            if (std::fabs(cached[k] - pitch) > engine::kCoefficientThreshold) {
                cached[k] = pitch;
                inc[k] = tunedIncrement(fn, inverse, pitch);
            }
            out[k][i] = p[k];
            p[k] += inc[k];
            if (p[k] >= 1.0f) p[k] -= 1.0f;
        }
    }
}
#endif

}  // namespace

engine::Module* CModule_SemitonePhasors::create() { return new (std::nothrow) CModule_SemitonePhasors(); }

CModule_SemitonePhasors::CModule_SemitonePhasors() {
    numInputs = kLanes;
    numOutputs = kLanes;
    wantsBlockCalls = true;
    wantsSampleRate = true;
    for (int k = 0; k < kLanes; ++k) {
        phase[k] = 0.5f;
        increment[k] = 0.0f;
        // Far below ordinary pitches, so the first pitch that arrives counts as moved and replaces
        // the zero increment.
        cachedPitch[k] = -100.0f;
    }
}

void CModule_SemitonePhasors::bindPorts() {
    for (int k = 0; k < kLanes; ++k) {
        inputs.bind(k, &in[k]);
        outputs.bind(k, &out[k]);
    }
    if (renderer) pitchFunction = renderer->getPitchFunction();
}

bool CModule_SemitonePhasors::beginBlock() {
    // Fetched again at each block, so a pitch function changed in the renderer reaches the
    // conversions that follow.
    pitchFunction = renderer->getPitchFunction();
    return true;
}

void CModule_SemitonePhasors::setSampleRate(float rate) {
    // The increments depend on the rate: dropping the cached pitches makes the next process call
    // convert even a pitch that has not changed. The phases run on from where they are.
    for (float& c : cachedPitch) c = -100.0f;
    inverseRate = rate > 0.0f ? 1.0f / rate : 0.0f;
}

void CModule_SemitonePhasors::reset() {
    // Increments and cached pitches stay, as they still match each other.
    for (float& p : phase) p = 0.5f;
}

bool CModule_SemitonePhasors::prepare() {
    constantPitch = true;
    for (int k = 0; k < kLanes; ++k) {
        // One moving input is enough to send all twelve lanes through the per-sample path.
        constantPitch = constantPitch && inputs.isConstant(k);
        outputs.setChanging(k);
    }
    return true;
}

void CModule_SemitonePhasors::process(int n) {
    const engine::PitchFunction fn = pitchFunction;
    const float inverse = inverseRate;
    // Working copies that the loops advance; they are written back to the members at the end.
    float p[kLanes], inc[kLanes];
    for (int k = 0; k < kLanes; ++k) {
        p[k] = phase[k];
        inc[k] = increment[k];
    }
    auto update = [&](int k, float pitch) {
        if (std::fabs(cachedPitch[k] - pitch) > engine::kCoefficientThreshold) {
            cachedPitch[k] = pitch;
            inc[k] = tunedIncrement(fn, inverse, pitch);
        }
    };
    if (constantPitch) {
        // With constant inputs one check per call is enough, and the loop that follows needs no
        // comparison of pitches.
        for (int k = 0; k < kLanes; ++k) update(k, *in[k]);
        runConstant(p, inc, out, n);
    } else {
#if defined(__SSE2__)
        int stride[kLanes];
        for (int k = 0; k < kLanes; ++k) stride[k] = inputs.stride(k);
        runVarying(in, stride, cachedPitch, p, inc, out, n, fn, inverse);
#else
        for (int i = 0; i < n; ++i) {
            for (int k = 0; k < kLanes; ++k) {
                update(k, in[k][inputs.stride(k) * i]);
                out[k][i] = p[k];
                p[k] += inc[k];
                if (p[k] >= 1.0f) p[k] -= 1.0f;
            }
        }
#endif
    }
    for (int k = 0; k < kLanes; ++k) {
        phase[k] = p[k];
        increment[k] = inc[k];
        // A constant input's stride of 0 leaves its pointer in place; the others move on by n
        // samples for the next call.
        in[k] += inputs.stride(k) * n;
        out[k] += n;
    }
}

}  // namespace ensemble
