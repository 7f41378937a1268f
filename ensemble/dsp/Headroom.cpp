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
// engine's copy and multiplication compute them; returns the largest |o[i]|,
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
        __m128 v = _mm_loadu_ps(a + i);
        if constexpr (G == 1) v = _mm_mul_ps(v, gain);
        else if constexpr (G == 2) v = _mm_mul_ps(v, _mm_loadu_ps(b + i));
        _mm_storeu_ps(o + i, v);
        peak = _mm_max_ps(_mm_and_ps(v, magnitude), peak);  // a NaN keeps the peak
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, peak);
    m = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
#endif
    for (; i < n; ++i) {
        float v = a[i];
        if constexpr (G == 1) v = v * g;
        else if constexpr (G == 2) v = v * b[i];
        o[i] = v;
        const float magnitude = std::fabs(v);
        m = magnitude > m ? magnitude : m;
    }
    return m;
}

// o[i] saturated in place (kept out of line: only a sub-block that reaches
// past the knee takes it).
[[gnu::noinline]] void saturateRun(float* o, int n, float knee, float range) {
    for (int i = 0; i < n; ++i) o[i] = engine::saturateSoftly(o[i], knee, range);
}

template <int G>
inline void pass(float* o, const float* a, const float* b, float g, int n, float knee, float range) {
    if (passWithPeak<G>(o, a, b, g, n) > knee) saturateRun(o, n, knee, range);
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
        outputs.put(0, saturate(scaled ? *in0 * *in1 : *in0));
        return;
    }
    if (stride0 == 0) {
        // A constant signal times a moving gain (the product as the
        // multiplication forms it: the gain alone while the signal is 1).
        if (nearOne(*in0)) pass<0>(out, in1, nullptr, 1.0f, n, knee, range);
        else pass<1>(out, in1, nullptr, *in0, n, knee, range);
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
    outputs.put(0, saturate(scaled ? *in0 * *in1 : *in0) + engine::kDenormalOffset);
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
