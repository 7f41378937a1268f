#include "engine/ug/LevelMeter.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/EngineMath.h"
#include "engine/ModuleFactory.h"
#include "engine/RendererImpl.h"

namespace engine {

namespace {
constexpr float kPeakDecay = 0.9999f;  // per sample
// A decayed peak below this reads as 0, so that the decay never reaches the
// (slow) denormal range during long silences.
constexpr float kPeakFloor = 1e-20f;
// Below kPeakDecay^3 with room for the roundings of three multiplications:
// a sample under peak * kGroupDecay stays under the peak for four samples.
// Far above the subnormal range only, where the roundings are relative.
constexpr float kGroupDecay = 0.9995f;
constexpr float kGroupFloor = 1e-30f;
}  // namespace

UGLevelMeter::UGLevelMeter() {
    numInputs = 1;
    numOutputs = 0;
    alwaysActive = true;
}

void UGLevelMeter::bindPorts() { inputs.bind(0, &in); }

bool UGLevelMeter::prepare() {
    inStride = inputs.stride(0);
    return true;
}

void UGLevelMeter::process(int n) {
    if (clipHold > 0) clipHold -= n;
    float peak = record.peak.load(std::memory_order_relaxed);
    bool clipped = record.clip.load(std::memory_order_relaxed);  // sees a reader's clear
    bool over = false;
    int i = 0;
#if defined(__SSE2__)
    // Four samples at a time where none of them can reach the peak (each lies
    // below the peak decayed over the four): then only the decay runs, the
    // same multiplications as below. Other groups take the sample loop.
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 one = _mm_set1_ps(1.0f);
    __m128 above = _mm_setzero_ps();
    for (; i + 4 <= n; i += 4) {
        const __m128 v = _mm_and_ps(inStride != 0 ? _mm_loadu_ps(in) : _mm_set1_ps(*in), absMask);
        above = _mm_or_ps(above, _mm_cmpgt_ps(v, one));
        if (peak >= kGroupFloor && _mm_movemask_ps(_mm_cmplt_ps(v, _mm_set1_ps(peak * kGroupDecay))) == 0xF) {
            peak *= kPeakDecay;
            peak *= kPeakDecay;
            peak *= kPeakDecay;
            peak *= kPeakDecay;
            in += 4 * inStride;
            continue;
        }
        for (int k = 0; k < 4; ++k) {
            const float x = std::fabs(*in);
            in += inStride;
            if (x >= peak) {
                peak = x;
            } else {
                peak *= kPeakDecay;
            }
        }
    }
    over = _mm_movemask_ps(above) != 0;
#endif
    for (; i < n; ++i) {
        const float v = std::fabs(*in);
        in += inStride;
        if (v >= peak) {
            peak = v;
        } else {
            peak *= kPeakDecay;
        }
        if (v > 1.0f) over = true;
    }
    if (over) {
        clipHold = saturatingFloatToInt(renderer->getSampleRate());
        clipped = true;
    }
    if (peak < kPeakFloor) peak = 0.0f;
    record.peak.store(peak, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    record.clip.store(clipHold > 0 ? clipped : false, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

const float* UGLevelMeter::getMonitor() { return reinterpret_cast<const float*>(&record); }

void UGLevelMeter::reset() {
    record.peak.store(0.0f, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    record.clip.store(false, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    clipHold = 0;
}

namespace {
Module* createLevelMeter() { return new UGLevelMeter(); }
}  // namespace

void registerLevelMeter(ModuleFactory& factory) { factory.registerType(33, &createLevelMeter); }

}  // namespace engine
