/*
 * Turns a rate into a ramp that rises from 0 towards 1 and wraps, with the rate taken from hertz,
 * from a pitch or from the host tempo. In each sub-block prepare() must run first: it finds out
 * which inputs are constant, chooses strides and routines, and marks the increment output as
 * constant when one value covers the sub-block. Then process() renders n samples at once, or
 * processOne() steps a single sample through a member function pointer. Phase and increment stay
 * in members between calls, so the ramp runs on across sub-blocks.
 */
#include "engine/ug/Phasor.h"

#include <algorithm>
#include <cmath>

#include "engine/ModuleFactory.h"
#include "engine/RendererImpl.h"

namespace engine {

namespace {

// Half a cycle per sample is the most a phase may move. With the phase below 1 the sum stays below
// 1.5, so a single subtraction is enough to wrap it.
constexpr float kMaxIncrement = 0.5f;
constexpr float kBelowOne = 0.99999994f;  // the largest float below 1

// Needs phase in [0, 1) and an increment of 0 to 0.5. With 0.75 and 0.5 the sum is 1.25 and the
// phase becomes 0.25, so the overshoot is kept and the pitch stays exact.
inline void stepPhase(float& phase, float increment) {
    phase += increment;
    if (phase >= 1.0f) phase -= 1.0f;
}

// Sync values and host-derived phases are brought into [0, 1); NaN gives 0.
inline float clampPhase(float p) {
    if (!(p >= 0.0f)) return 0.0f;
    // A value of 1 or more lands just below 1 instead of wrapping to 0.
    return p < 1.0f ? p : kBelowOne;
}

}  // namespace

// ------------------------------------------------------------------ UGPhasorHz

UGPhasorHz::UGPhasorHz() {
    numInputs = 1;
    numOutputs = 2;
    wantsSampleRate = true;
}

void UGPhasorHz::bindPorts() {
    inputs.bind(0, &in);
    outputs.bind(0, &outPhase);
    outputs.bind(1, &outIncrement);
}

void UGPhasorHz::setSampleRate(float rate) {
    cachedFrequency = -100.0f;
    // A rate that is not positive gives an inverse of 0, so a finite frequency then yields an
    // increment of 0 and the phase stands still.
    inverseRate = rate > 0.0f ? 1.0f / rate : 0.0f;
}

// Recomputes the increment only when the frequency has moved by more than the threshold. The sign
// is dropped, so -440 Hz rises just like 440 Hz. At a rate of 48000, 12000 Hz gives 0.25, while
// 30000 Hz would give 0.625 and is capped at 0.5.
void UGPhasorHz::updateFrequency(float hz) {
    if (hz != hz) hz = 0.0f;  // NaN counts as 0 Hz
    if (std::fabs(cachedFrequency - hz) > kCoefficientThreshold) {
        cachedFrequency = hz;
        increment = std::min(std::fabs(hz * inverseRate), kMaxIncrement);
    }
}

bool UGPhasorHz::prepare() {
    const bool constant = inputs.isConstant(0);
    // A stride of 0 also tells process() to take its constant-frequency path.
    inStride = constant ? 0 : 1;
    if (constant) outputs.setConstant(1);
    oneRoutine = constant ? &UGPhasorHz::oneFirst : &UGPhasorHz::onePerSample;
    outputs.setChanging(0);
    return true;
}

void UGPhasorHz::process(int n) {
    if (inStride != 0) {
        for (int i = 0; i < n; ++i) {
            updateFrequency(*in);
            in += inStride;
            *outPhase++ = phase;
            *outIncrement++ = increment;
            stepPhase(phase, increment);
        }
        return;
    }
    // The increment output was marked constant in prepare(), so a single value is written for the
    // whole sub-block.
    updateFrequency(*in);
    *outIncrement++ = increment;
    const float inc = increment;
    float p = phase;
    // No wrap falls in this block, so plain addition will do. An increment of 0 ends up here too,
    // which keeps it away from the division below.
    if (p + static_cast<float>(n) * inc < 1.0f) {
        for (int i = 0; i < n; ++i) {
            *outPhase++ = p;
            p += inc;
        }
        // Repeated addition can round differently from the product tested above, so the sum may
        // still reach 1.
        if (p >= 1.0f) p -= 1.0f;
        phase = p;
        return;
    }
    // Runs that end at a wrap; inside a run every sample is computed from the
    // run's start phase, so rounding does not accumulate.
    int left = n;
    while (left > 0) {
        // k is the number of whole steps that fit before 1. Sample k itself belongs to the run if
        // it is still below 1, hence k + 1. With p = 0.25 and inc = 0.25, k is 3, but sample 3
        // would be exactly 1, so m is 3: 0.25, 0.5 and 0.75 are written and p wraps to 0.
        const int k = saturatingFloatToInt((1.0f - p) / inc);
        int m = (p + static_cast<float>(k) * inc < 1.0f) ? k + 1 : k;
        // At least one sample per run guarantees that the loop ends, and at most left keeps the
        // writes inside the block.
        m = std::clamp(m, 1, left);
        for (int i = 0; i < m; ++i) outPhase[i] = std::min(p + static_cast<float>(i) * inc, kBelowOne);
        outPhase += m;
        left -= m;
        p += static_cast<float>(m) * inc;
        if (p >= 1.0f) p -= 1.0f;
        // A last guard: the next run divides by inc on the assumption that p starts below 1.
        if (p >= 1.0f) p = 0.0f;
    }
    phase = p;
}

void UGPhasorHz::processOne() { (this->*oneRoutine)(); }

// Reads the constant frequency on the first sample of the sub-block, then replaces itself with
// onePlain(). prepare() puts it back for the next sub-block.
void UGPhasorHz::oneFirst() {
    updateFrequency(*in);
    onePlain();
    oneRoutine = &UGPhasorHz::onePlain;
}

void UGPhasorHz::onePlain() {
    outputs.put(0, phase);
    outputs.put(1, increment);
    stepPhase(phase, increment);
}

void UGPhasorHz::onePerSample() {
    updateFrequency(*in);
    in += inStride;
    onePlain();
}

// --------------------------------------------------------------- UGPhasorTempo

UGPhasorTempo::UGPhasorTempo() {
    numInputs = 0;
    numOutputs = 2;
    wantsBlockCalls = true;
    wantsSampleRate = true;
}

void UGPhasorTempo::bindPorts() {
    outputs.bind(0, &outPhase);
    outputs.bind(1, &outIncrement);
}

bool UGPhasorTempo::beginBlock() {
    // In mode 1 a playing host asks for a new comparison with the song position in every host
    // block, not just at the start of playback.
    if (resyncMode == 1 && renderer && renderer->getTransport()->playing) resyncPending = true;
    // Counts the samples from the start of the host block to the current sub-block. prepare()
    // needs it to move the host's position forward, and adds the sub-block size after use.
    samplesIntoHostBlock = 0;
    return true;
}

void UGPhasorTempo::setSampleRate(float) { resyncPending = true; }

void UGPhasorTempo::reset() { resyncPending = true; }

void UGPhasorTempo::handleMessage(const RenderEvent& e) {
    switch (e.type) {
    case kEvSyncNumerator:
        // A note value below 1/1 of a beat count makes no cycle: keep the old one.
        if (e.intValue < 1) return;
        if (e.intValue != numerator) resyncPending = true;
        numerator = e.intValue;
        break;
    case kEvSyncDenominator:
        // A denominator of 0 would make the cycle length in prepare() a division by zero, so such
        // a message leaves the old value in place.
        if (e.intValue < 1) return;
        if (e.intValue != denominator) resyncPending = true;
        denominator = e.intValue;
        break;
    case kEvTempoSyncMode:
        if (resyncMode != 1 && e.intValue == 1) resyncPending = true;
        resyncMode = e.intValue;
        break;
    default:
        break;
    }
}

bool UGPhasorTempo::prepare() {
    const TransportState& t = *renderer->getTransport();
    const double rate = renderer->getSampleRate();
    const double tempo = t.tempo;
    // Cycle length in quarter notes: 1/4 gives 1, 3/8 gives 1.5.
    const double cycle = static_cast<double>(numerator) * 4.0 / static_cast<double>(denominator);
    // A tempo or rate that is not a positive number keeps the previous increment
    // and phase (otherwise the phase would turn NaN for good).
    const bool usable = std::isfinite(tempo) && tempo > 0.0 && rate > 0.0;
    if (usable) {
        // Cycle length in samples, inverted. One quarter note at tempo 120 and a rate of 48000
        // lasts 24000 samples, so the increment is 1/24000.
        increment = std::min(1.0 / (cycle * rate * 60.0 / tempo), 0.5);
        if ((t.playing && !previousPlaying) || resyncPending) {
            // Song position at the start of this sub-block, in quarter notes. At tempo 120 and a
            // rate of 48000, 24000 samples into the host block add 1.
            const double d = t.ppqPosition + static_cast<double>(samplesIntoHostBlock) * tempo / (60.0 * rate);
            if (std::isfinite(d)) {
                // Takes the whole cycles off the position: 5.5 quarter notes with a cycle of 1
                // leave 0.5, which is the phase wanted. The quotient is rounded to float, so k can
                // be one too high just before a cycle boundary; the rest is then negative and
                // counts as 0.
                const int32_t k = saturatingFloatToInt(static_cast<float>(d / cycle));
                double g = d - static_cast<double>(k) * cycle;
                if (g < 0.0) g = 0.0;
                double candidate = std::min(g, cycle) / cycle;
                if (candidate >= 1.0) candidate -= 1.0;
                const float difference = static_cast<float>(std::fabs(phase - candidate));
                // In mode 1 a deviation under 1/32 of a cycle is left alone, so the frequent
                // checks do not make the phase jump for small errors. In the other modes a pending
                // request sets the phase exactly, while a mere start of playback also tolerates up
                // to 1/32.
                if (resyncMode == 1) {
                    if (difference >= 0.03125f) phase = candidate;
                } else if (difference >= 0.03125f || resyncPending) {
                    phase = candidate;
                }
            }
            // Cleared only when tempo and rate were usable; otherwise the request waits for a
            // later sub-block.
            resyncPending = false;
        }
    }
    previousPlaying = t.playing;
    outputs.setChanging(0);
    outputs.setConstant(1);
    samplesIntoHostBlock += renderer->getSubBlockSize();
    return true;
}

void UGPhasorTempo::process(int n) {
    *outIncrement++ = static_cast<float>(increment);
    for (int i = 0; i < n; ++i) {
        // A phase just below 1 must not round up to 1 as a float.
        *outPhase++ = std::min(static_cast<float>(phase), kBelowOne);
        // The phase is kept in double, because an increment such as 1/24000 added over many cycles
        // would drift noticeably in float.
        phase += increment;
        if (phase >= 1.0) phase -= 1.0;
    }
}

// --------------------------------------------------------------- UGPhasorTuned

UGPhasorTuned::UGPhasorTuned() {
    numInputs = 2;
    numOutputs = 2;
    wantsBlockCalls = true;
    wantsSampleRate = true;
}

void UGPhasorTuned::bindPorts() {
    inputs.bind(0, &inPitch);
    inputs.bind(1, &inSync);
    outputs.bind(0, &outPhase);
    outputs.bind(1, &outIncrement);
    if (renderer) pitchFunction = renderer->getPitchFunction();
}

bool UGPhasorTuned::beginBlock() {
    pitchFunction = renderer->getPitchFunction();
    return true;
}

void UGPhasorTuned::setSampleRate(float rate) {
    cachedPitch = -100.0f;
    inverseRate = rate > 0.0f ? 1.0f / rate : 0.0f;
}

void UGPhasorTuned::reset() { phase = 0.5f; }

namespace {
inline float tunedIncrement(PitchFunction fn, float inverseRate, float pitch) {
    const float hz = fn ? fn(pitch) : pitchToHz(pitch);
    const float x = hz * inverseRate;
    // A pitch function giving NaN or a negative rate stops the phase.
    return x > 0.0f ? std::min(x, kMaxIncrement) : 0.0f;
}
}  // namespace

// A NaN pitch fails the comparison, so the last increment stays in force.
void UGPhasorTuned::updatePitch(float pitch) {
    if (std::fabs(cachedPitch - pitch) > kCoefficientThreshold) {
        cachedPitch = pitch;
        increment = tunedIncrement(pitchFunction, inverseRate, pitch);
    }
}

// A falling sync value marks the wrap of the controlling ramp. When it goes from 0.98 to 0.03 the
// phase becomes 0.03, not 0, which preserves how far past its wrap that ramp already is.
void UGPhasorTuned::hardSync(float s) {
    if (lastSync > s) phase = clampPhase(s);
    lastSync = s;
}

bool UGPhasorTuned::prepare() {
    const bool constPitch = inputs.isConstant(0);
    const bool constSync = inputs.isConstant(1);
    pitchStride = constPitch ? 0 : 1;
    syncStride = constSync ? 0 : 1;
    if (constPitch) outputs.setConstant(1);
    if (constPitch) {
        oneRoutine = constSync ? &UGPhasorTuned::oneSample<true, true> : &UGPhasorTuned::oneSample<true, false>;
    } else {
        oneRoutine = constSync ? &UGPhasorTuned::oneSample<false, true> : &UGPhasorTuned::oneSample<false, false>;
    }
    // Makes oneSample() evaluate a constant pitch once in the new sub-block.
    firstCall = true;
    outputs.setChanging(0);
    return true;
}

void UGPhasorTuned::process(int n) {
    const bool constPitch = pitchStride == 0;
    const bool constSync = syncStride == 0;
    if (constPitch) {
        // Must come before the locals are loaded, since inc is copied from the member that this
        // call updates.
        updatePitch(*inPitch);
        *outIncrement++ = increment;
    }
    // The loop runs on locals: the outputs are float pointers, through which
    // the compiler would otherwise reload and store every member per sample.
    float p = phase;
    float inc = increment;
    float cached = cachedPitch;
    float previousSync = lastSync;
    const float* pitchIn = inPitch;
    const float* syncIn = inSync;
    float* phaseOut = outPhase;
    float* incrementOut = outIncrement;
    const PitchFunction fn = pitchFunction;
    const float inverse = inverseRate;
    for (int i = 0; i < n; ++i) {
        if (!constPitch) {
            const float pitch = *pitchIn++;
            if (std::fabs(cached - pitch) > kCoefficientThreshold) {
                cached = pitch;
                inc = tunedIncrement(fn, inverse, pitch);
            }
            *incrementOut++ = inc;
        }
        if (!constSync) {
            const float s = *syncIn++;
            if (previousSync > s) p = clampPhase(s);
            previousSync = s;
        }
        *phaseOut++ = p;
        stepPhase(p, inc);
    }
    phase = p;
    increment = inc;
    cachedPitch = cached;
    // A constant sync input cannot fall within the sub-block, so it is not compared, but its value
    // is stored as the reference for the next varying one.
    lastSync = constSync ? *syncIn : previousSync;
    inPitch = pitchIn;
    inSync = syncIn;
    outPhase = phaseOut;
    outIncrement = incrementOut;
}

void UGPhasorTuned::processOne() { (this->*oneRoutine)(); }

// The template arguments settle at compile time which inputs vary, so a constant pitch or sync
// costs no test per sample. They must agree with the strides, as prepare() ensures.
template <bool ConstPitch, bool ConstSync>
void UGPhasorTuned::oneSample() {
    if (!ConstPitch || firstCall) updatePitch(*inPitch);
    firstCall = false;
    inPitch += pitchStride;
    if (ConstSync) {
        lastSync = *inSync;
    } else {
        hardSync(*inSync);
        inSync += syncStride;
    }
    outputs.put(0, phase);
    outputs.put(1, increment);
    stepPhase(phase, increment);
}

// ---------------------------------------------------------------- registration

namespace {
Module* createPhasorHz() { return new UGPhasorHz(); }
Module* createPhasorTuned() { return new UGPhasorTuned(); }
Module* createPhasorTempo() { return new UGPhasorTempo(); }
}  // namespace

void registerPhasors(ModuleFactory& factory) {
    factory.registerType(16, &createPhasorHz);
    factory.registerType(17, &createPhasorTuned);
    factory.registerType(18, &createPhasorTempo);
}

}  // namespace engine
