#include "engine/ug/Delay.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/EngineMath.h"
#include "engine/Memory.h"
#include "engine/ModuleFactory.h"
#include "engine/RendererImpl.h"
#include "engine/ug/SoftSaturation.h"

namespace engine {

namespace {

// Samples fed back into an echo line below this magnitude are stored as 0, so
// that a decaying echo ends in zeros instead of a long run of denormals
// (about -300 dB: far below anything audible). A NaN is stored as 0 as well.
constexpr float kEchoFloor = 1e-15f;

// Feedback above the knee saturates softly towards 1.5 times the knee (a
// short delay with high feedback is a resonant comb: without this it rings up
// to 50 times its input); below the knee it passes exactly.
inline float saturateFeedback(float u, float knee) { return saturateSoftly(u, knee, 0.5f * knee); }

// The longest line whose size in bytes fits the allocator's int.
constexpr double kMaxLineLength = static_cast<double>(INT32_MAX / 4);

inline float hermite(float d, float c, float b, float a, float t) {
    const float e = (b - d) * 0.5f;
    const float f = (c - b) * 1.5f + (a - d) * 0.5f;
    return c + t * (e + t * (t * f + (e + (d - c) - f)));
}

}  // namespace

float readLineCubic(const float* x, int32_t length, int32_t i, float t) {
    if (!x || length <= 0) return 0.0f;
    if (i >= 1 && i < length - 2) return hermite(x[i - 1], x[i], x[i + 1], x[i + 2], t);
    auto at = [x, length](int64_t k) {
        k %= length;
        if (k < 0) k += length;
        return x[k];
    };
    const int64_t k = i;
    return hermite(at(k - 1), at(k), at(k + 1), at(k + 2), t);
}

// ------------------------------------------------------------- shared line

DelayLineModule::~DelayLineModule() { freeLine(); }

void DelayLineModule::freeLine() {
    freeAligned(line);
    line = nullptr;
    lineLength = 0;
    writePosition = 0;
    view.clear();
}

void DelayLineModule::setSampleRate(float rate) {
    samplesPerMs = static_cast<double>(rate) / 1000.0;
    if (!(maxDelayTime > 0.0f)) return;
    const double wanted = std::trunc(static_cast<double>(maxDelayTime) * static_cast<double>(rate) / 1000.0);
    const int32_t length = wanted > 0.0 && wanted <= kMaxLineLength ? static_cast<int32_t>(wanted) : 0;
    if (line && length == lineLength) return;  // same size: line, contents and position stay
    freeLine();
    if (length <= 0) return;
    line = static_cast<float*>(allocateAligned(length * static_cast<int>(sizeof(float))));
    if (!line) return;  // no line until a later rate change allocates one
    lineLength = length;
    fillValue(line, 0.0f, lineLength);
    lineClear = true;
}

void DelayLineModule::configure(const ModuleSetting* setting) {
    if (!setting || setting->kind != 0) return;
    maxDelayTime = static_cast<float>(setting->value);
    if (!(maxDelayTime > 0.0f)) {
        freeLine();
        return;
    }
    // Set-up time: when the engine already has a rate, the line is made now
    // (otherwise it would wait for the next rate change).
    if (renderer && renderer->getSampleRate() > 0.0f) setSampleRate(renderer->getSampleRate());
}

void DelayLineModule::reset() {
    if (line && !lineClear) fillValue(line, 0.0f, lineLength);
    lineClear = true;
    writePosition = 0;
}

void DelayLineModule::handleMessage(const RenderEvent& e) {
    if (e.type == kEvValue) delayOffset = e.getValue();
}

DelayLineModule::ReadOffset DelayLineModule::offsetFor(double d) const {
    const double length = static_cast<double>(lineLength);
    if (!std::isfinite(d) || length <= 0.0) return {0, 0.0f};
    if (d < 0.0 || d >= length) {
        d = std::fmod(d, length);
        if (d < 0.0) d += length;
        if (d >= length) d = 0.0;
    }
    const auto whole = static_cast<int32_t>(d);
    const double fraction = d - static_cast<double>(whole);
    if (fraction > 0.0) return {whole + 1, static_cast<float>(1.0 - fraction)};
    return {whole, 0.0f};
}

// ------------------------------------------------------------------- delay

UGDelay::UGDelay() {
    numInputs = 2;
    numOutputs = 1;
    wantsSampleRate = true;
}

void UGDelay::bindPorts() {
    inputs.bind(0, &in0);
    inputs.bind(1, &in1);
    outputs.bind(0, &out);
}

bool UGDelay::prepare() {
    stride0 = inputs.stride(0);
    stride1 = inputs.stride(1);
    view.set(lineLength, line, nullptr);
    if (!hasLine()) {
        outputs.setSilent(0);
        return false;
    }
    outputs.setChanging(0);
    lineClear = false;
    return true;
}

void UGDelay::process(int n) {
    if (outputs.isSilent(0)) {
        outputs.advance(0);
        return;
    }
    if (stride1 == 0) {
        const ReadOffset r = offsetFor(delayInSamples(in1[0]));
        for (int i = 0; i < n; ++i) {
            line[writePosition] = *in0;
            in0 += stride0;
            out[i] = readAt(r);
            advanceWrite();
        }
    } else {
        for (int i = 0; i < n; ++i) {
            line[writePosition] = *in0;
            in0 += stride0;
            const ReadOffset r = offsetFor(delayInSamples(*in1));
            in1 += stride1;
            out[i] = readAt(r);
            advanceWrite();
        }
    }
    out += n;
}

void UGDelay::processOne() {
    if (outputs.isSilent(0)) {
        outputs.advance(0);
        return;
    }
    line[writePosition] = *in0;
    in0 += stride0;
    const ReadOffset r = offsetFor(delayInSamples(*in1));
    in1 += stride1;
    outputs.put(0, readAt(r) + kDenormalOffset);
    advanceWrite();
}

// -------------------------------------------------------------------- echo

EchoModule::EchoModule() {
    numInputs = 3;
    numOutputs = 1;
    wantsSampleRate = true;
}

void EchoModule::bindPorts() {
    inputs.bind(0, &in0);
    inputs.bind(1, &in1);
    inputs.bind(2, &in2);
    outputs.bind(0, &out);
}

bool EchoModule::prepare() {
    stride0 = inputs.stride(0);
    stride1 = inputs.stride(1);
    stride2 = inputs.stride(2);
    view.set(lineLength, line, nullptr);
    if (!hasLine()) {
        outputs.setSilent(0);
        return false;
    }
    outputs.setChanging(0);
    const bool inputSilent = inputs.isSilent(0);
    if (!inputSilent) lineClear = false;
    if (inputSilent && lineClear) outputs.setSilent(0);
    return true;
}

void EchoModule::handleMessage(const RenderEvent& e) {
    if (e.type == kEvSaturationKnee) {
        // A knee that is not a positive number keeps the last one.
        if (e.getValue() > 0.0f && std::isfinite(e.getValue())) feedbackKnee = e.getValue();
        return;
    }
    DelayLineModule::handleMessage(e);
}

void EchoModule::setSampleRate(float rate) {
    DelayLineModule::setSampleRate(rate);
    fadeLength = std::max(1, static_cast<int>(std::lround(10.0 * samplesPerMs)));
    jumpSamples = samplesPerMs;
    tracking = false;
    fadeLeft = 0;
    queued = false;
}

void EchoModule::reset() {
    DelayLineModule::reset();
    tracking = false;
    fadeLeft = 0;
    queued = false;
}

float EchoModule::readFaded(double d) {
    if (fadeLeft == 0) {
        if (!tracking || !(std::fabs(d - heldDelay) > jumpSamples)) {  // NaN: no jump
            heldDelay = d;
            tracking = true;
            return readAt(offsetFor(d));
        }
        fadeFrom = heldDelay;
        heldDelay = d;
        fadeLeft = fadeLength;
    } else if (std::fabs(d - heldDelay) > jumpSamples) {
        queuedDelay = d;
        queued = true;
    } else {
        heldDelay = d;  // the delay faded in follows a glide
        queued = false;
    }
    --fadeLeft;
    const float t = static_cast<float>(fadeLength - fadeLeft) / static_cast<float>(fadeLength);
    const float from = readAt(offsetFor(fadeFrom));
    const float to = readAt(offsetFor(heldDelay));
    if (fadeLeft == 0 && queued) {
        queued = false;
        fadeFrom = heldDelay;
        heldDelay = queuedDelay;
        fadeLeft = fadeLength;
    }
    return from + t * (to - from);
}

namespace {
// v = y g + x into the line (sat(y g) + x when Saturate), as the
// sample-by-sample feed does (a value below the floor, or NaN, is written as 0).
template <bool Saturate>
inline void feedRun(float* __restrict to, const float* __restrict y, const float* __restrict x, int xStride, int n,
                    float g, float knee) {
    auto fed = [g, knee](float yi) { return Saturate ? saturateFeedback(yi * g, knee) : yi * g; };
    if (xStride == 0) {
        const float x0 = x[0];
        for (int i = 0; i < n; ++i) {
            const float v = fed(y[i]) + x0;
            to[i] = std::fabs(v) >= kEchoFloor ? v : 0.0f;
        }
    } else if (xStride == 1) {
        for (int i = 0; i < n; ++i) {
            const float v = fed(y[i]) + x[i];
            to[i] = std::fabs(v) >= kEchoFloor ? v : 0.0f;
        }
    } else {
        for (int i = 0; i < n; ++i) {
            const float v = fed(y[i]) + x[i * xStride];
            to[i] = std::fabs(v) >= kEchoFloor ? v : 0.0f;
        }
    }
}

// Both runs of a sub-block's writes with saturation (kept out of line: only
// feedback that reaches the knee takes it).
[[gnu::noinline]] void feedRunsSaturating(float* line, int32_t lineLength, int32_t writePosition, const float* y,
                                          const float* x, int xStride, int n, float g, float knee) {
    const int first = std::min(n, lineLength - writePosition);
    feedRun<true>(line + writePosition, y, x, xStride, first, g, knee);
    feedRun<true>(line, y + first, x + first * xStride, xStride, n - first, g, knee);
}
}  // namespace

void EchoModule::process(int n) {
    if (outputs.isSilent(0) || lineClear) {
        outputs.advance(0);
        return;
    }
    const float knee = feedbackKnee;
    auto feed = [this, knee](float y, float g) {
        float v = saturateFeedback(y * g, knee) + *in0;
        in0 += stride0;
        if (!(std::fabs(v) >= kEchoFloor)) v = 0.0f;  // also keeps a NaN out of the loop
        line[writePosition] = v;
        advanceWrite();
    };
    const double constantDelay = stride1 == 0 ? delayInSamples(in1[0]) : 0.0;
    // A constant delay with no crossfade running or starting takes the block path.
    if (stride1 == 0 && stride2 == 0 && fadeLeft == 0 &&
        (!tracking || !(std::fabs(constantDelay - heldDelay) > jumpSamples))) {
        heldDelay = constantDelay;
        tracking = true;
        const float g = in2[0];
        const ReadOffset r = offsetFor(constantDelay);
        int32_t s = writePosition - r.back;
        if (s < 0) s += lineLength;
        const int32_t len = view.length;
        if (view.data && len == lineLength && r.back >= n + 2 && r.back <= len - n - 1 && s >= 1 &&
            s + n + 2 <= len) {
            // Every read of this sub-block lies before what it writes and away
            // from the line's ends: all reads first (the same reads, in a loop
            // the compiler can vectorise), then the writes.
            const float* x = view.data + s;
            const float t = r.fraction;
            float* o = out;
            for (int i = 0; i < n; ++i) o[i] = hermite(x[i - 1], x[i], x[i + 1], x[i + 2], t);
            // The writes: at most two runs of consecutive places (the line's
            // end between them), each a loop the compiler can vectorise.
            if (largestMagnitude(o, n) * std::fabs(g) <= knee) {  // below the knee: the same values
                const int first = std::min(n, lineLength - writePosition);
                feedRun<false>(line + writePosition, o, in0, stride0, first, g, knee);
                feedRun<false>(line, o + first, in0 + first * stride0, stride0, n - first, g, knee);
            } else {
                feedRunsSaturating(line, lineLength, writePosition, o, in0, stride0, n, g, knee);
            }
            in0 += n * stride0;
            writePosition += n;
            if (writePosition >= lineLength) writePosition -= lineLength;
        } else {
            for (int i = 0; i < n; ++i) {
                const float y = readAt(r);
                out[i] = y;
                feed(y, g);
            }
        }
    } else {
        for (int i = 0; i < n; ++i) {
            const float g = *in2;
            const double d = delayInSamples(*in1);
            in1 += stride1;
            in2 += stride2;
            const float y = readFaded(d);
            out[i] = y;
            feed(y, g);
        }
    }
    out += n;
}

namespace {
Module* createDelay() { return new UGDelay; }
Module* createEcho() { return new EchoModule; }
}  // namespace

void registerDelays(ModuleFactory& factory) {
    factory.registerType(19, &createDelay);
    factory.registerType(20, &createEcho);
}

}  // namespace engine
