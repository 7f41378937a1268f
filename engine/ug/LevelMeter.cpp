#include "engine/ug/LevelMeter.h"

#include <cmath>

#include "engine/EngineMath.h"
#include "engine/ModuleFactory.h"
#include "engine/RendererImpl.h"

namespace engine {

namespace {
constexpr float kPeakDecay = 0.9999f;  // per sample
// A decayed peak below this reads as 0, so that the decay never reaches the
// (slow) denormal range during long silences.
constexpr float kPeakFloor = 1e-20f;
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
    for (int i = 0; i < n; ++i) {
        const float v = std::fabs(*in);
        in += inStride;
        if (v >= peak) {
            peak = v;
        } else {
            peak *= kPeakDecay;
        }
        if (v > 1.0f) {
            clipHold = saturatingFloatToInt(renderer->getSampleRate());
            clipped = true;
        }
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
