#include "ensemble/dsp/Headroom.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/EngineMath.h"
#include "engine/ug/SoftSaturation.h"
#include "ensemble/dsp/EnsembleModules.h"

namespace ensemble {

namespace {

// o[i] = a[i] (G == 0), a[i] g (G == 1) or a[i] b[i] (G == 2), as the
// engine's copy and multiplication compute them; returns the largest |a[i]|,
// NaNs left out (they pass the saturation unchanged anyway). Four samples at
// a time where SSE2 is there: the compiler leaves a float maximum scalar.
template <int G>
inline float passWithPeak(float* __restrict o, const float* __restrict a, const float* __restrict b, float g, int n) {
    int i = 0;
    float m = 0.0f;
#if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 gain = _mm_set1_ps(g);
    __m128 peak = _mm_setzero_ps();
    for (; i + 4 <= n; i += 4) {
        const __m128 v = _mm_loadu_ps(a + i);
        if constexpr (G == 0) _mm_storeu_ps(o + i, v);
        else if constexpr (G == 1) _mm_storeu_ps(o + i, _mm_mul_ps(v, gain));
        else _mm_storeu_ps(o + i, _mm_mul_ps(v, _mm_loadu_ps(b + i)));
        peak = _mm_max_ps(_mm_and_ps(v, magnitude), peak);  // a NaN keeps the peak
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, peak);
    m = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
#endif
    for (; i < n; ++i) {
        const float v = a[i];
        if constexpr (G == 0) o[i] = v;
        else if constexpr (G == 1) o[i] = v * g;
        else o[i] = v * b[i];
        const float magnitude = std::fabs(v);
        m = magnitude > m ? magnitude : m;
    }
    return m;
}

// The same with a[i] saturated (kept out of line: only a sub-block that
// reaches past the knee takes it).
template <int G>
[[gnu::noinline]] void passSaturated(float* __restrict o, const float* __restrict a, const float* __restrict b,
                                     float g, int n, float knee, float range) {
    for (int i = 0; i < n; ++i) {
        const float v = engine::saturateSoftly(a[i], knee, range);
        if constexpr (G == 0) o[i] = v;
        else if constexpr (G == 1) o[i] = v * g;
        else o[i] = v * b[i];
    }
}

template <int G>
inline void pass(float* o, const float* a, const float* b, float g, int n, float knee, float range) {
    if (passWithPeak<G>(o, a, b, g, n) > knee) passSaturated<G>(o, a, b, g, n, knee, range);
}

inline bool nearOne(float v) { return std::fabs(v - 1.0f) <= engine::kSilenceThreshold; }

}  // namespace

engine::Module* CModule_Headroom::create() { return new (std::nothrow) CModule_Headroom(); }

CModule_Headroom::CModule_Headroom() {
    numInputs = 2;
    numOutputs = 1;
    stateless = true;
}

void CModule_Headroom::bindPorts() {
    inputs.bind(0, &in0);
    inputs.bind(1, &in1);
    outputs.bind(0, &out);
}

float CModule_Headroom::saturate(float x) const { return engine::saturateSoftly(x, knee, range); }

bool CModule_Headroom::prepare() {
    stride0 = inputs.stride(0);
    stride1 = inputs.stride(1);
    scaled = inputs.isConnected(1);
    // The flags a copy (or, with a gain, a multiplication) gives.
    if (!scaled) {
        if (inputs.isSilent(0)) outputs.setSilent(0);
        else if (inputs.isConstant(0)) outputs.setConstant(0);
        if (inputs.isChanging(0)) outputs.setChanging(0);
        return true;
    }
    if (inputs.isSilent(0) || inputs.isSilent(1)) outputs.setSilent(0);
    else if (inputs.isConstant(0) && inputs.isConstant(1)) outputs.setConstant(0);
    else if (inputs.isChanging(0) || inputs.isChanging(1)) outputs.setChanging(0);
    return true;
}

void CModule_Headroom::process(int n) {
    if (outputs.isSilent(0)) {
        outputs.advance(0);
        return;
    }
    if (outputs.isConstant(0)) {
        outputs.put(0, scaled ? saturate(*in0) * *in1 : saturate(*in0));
        return;
    }
    if (stride0 == 0) {
        // A constant signal times a moving gain.
        const float a = saturate(*in0);
        if (nearOne(a)) {
            std::memcpy(out, in1, static_cast<std::size_t>(n) * sizeof(float));
        } else {
            for (int i = 0; i < n; ++i) out[i] = a * in1[i];
        }
        in1 += n;
    } else if (!scaled || (stride1 == 0 && nearOne(*in1))) {
        pass<0>(out, in0, nullptr, 1.0f, n, knee, range);
        in0 += n;
        in1 += stride1 * n;
    } else if (stride1 == 0) {
        pass<1>(out, in0, nullptr, *in1, n, knee, range);
        in0 += n;
    } else {
        pass<2>(out, in0, in1, 1.0f, n, knee, range);
        in0 += n;
        in1 += n;
    }
    out += n;
}

void CModule_Headroom::processOne() {
    const float v = saturate(*in0);
    outputs.put(0, (scaled ? v * *in1 : v) + engine::kDenormalOffset);
    in0 += stride0;
    in1 += stride1;
}

void CModule_Headroom::handleMessage(const engine::RenderEvent& e) {
    if (e.type == kMsgHeadroomKnee) wantedKnee = e.getValue();
    else if (e.type == kMsgHeadroomCeiling) wantedCeiling = e.getValue();
    else return;
    if (wantedKnee > 0.0f && wantedCeiling > wantedKnee && std::isfinite(wantedCeiling)) {
        knee = wantedKnee;
        range = wantedCeiling - wantedKnee;
    }
}

}  // namespace ensemble
