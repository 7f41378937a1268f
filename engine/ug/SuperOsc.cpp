/*
 * Generates a sawtooth, pulse, triangle or sine from a pitch signal and reports wraps and resets
 * on a second output. A waveform message or a new sample rate marks a start as pending; prepare
 * then picks the kernels, and process and processOne call through the chosen pointers. A kernel
 * turns pitch into a phase increment, runs step on a local copy of the state and writes it back.
 * Except for the sine, step sums naive values and the corrections from addStep and addRamp in one
 * shared accumulator and reads the output from it.
 */
#include "engine/ug/SuperOsc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/ModuleFactory.h"
#include "engine/RendererImpl.h"
#include "engine/ug/OscillatorTables.h"

namespace engine {

using osctables::kPerSample;
using osctables::kRamp;
using osctables::kStep;
using osctables::kWindow;

namespace {

constexpr int kChunk = 24;           // pitch read interval of the per-chunk kernels
constexpr int kNaiveDelay = 4;       // slot of this sample's naive value
constexpr float kPitchThreshold = 3.9999999e-05f;
// step divides by the increment, so it must not reach 0. At 0.5 cycles per sample or less, a phase
// below 1 stays below 1.5 after advancing, so a single subtraction is enough to wrap it.
constexpr float kMinIncrement = 0.00001f;
constexpr float kMaxIncrement = 0.5f;

// A sync pulse: an event less than one sample ago. Anything else (no event,
// NaN, negative, a time of a sample or more) does not reset the oscillator.
inline bool isSyncPulse(float s) { return s >= UGSuperOsc::kSyncEpsilon && s < 1.0f; }

}  // namespace

// Kernels load this from the members and must store it back, or the next call resumes from old
// values. edge is 0 while the pulse is high or the triangle rises, and 1 otherwise. pos is the
// accumulator slot to output next, 0 to 255.
struct UGSuperOsc::State {
    float phase;
    int32_t pos;
    int32_t edge;
    float width;
    float level;
};

UGSuperOsc::UGSuperOsc() {
    numInputs = 3;
    numOutputs = 2;
    wantsSampleRate = true;
    blockRoutine = &UGSuperOsc::blockKernel<kSaw, false, false>;
    oneRoutine = &UGSuperOsc::startKernel<kSaw>;
}

void UGSuperOsc::bindPorts() {
    inputs.bind(0, &inPitch);
    inputs.bind(1, &inSync);
    inputs.bind(2, &inWidth);
    outputs.bind(0, &out0);
    outputs.bind(1, &out1);
}

// The increment depends on the rate, but updateIncrement skips an unchanged pitch; the far-off
// lastPitch makes its next call recompute.
void UGSuperOsc::setSampleRate(float rate) {
    sampleRate = rate;
    startPending = true;
    lastPitch = -9999.999f;
    increment = 0.000001f;
}

// Only records the choice. Kernels are compiled per waveform, so the new one plays once prepare
// has picked its routines.
void UGSuperOsc::handleMessage(const RenderEvent& e) {
    if (e.type != kEvWaveform) return;
    waveform = e.intValue;
    startPending = true;
}

float UGSuperOsc::foldWidth(float w, float inc) {
    const float span = 1.0f - 2.0f * inc;
    if (!(span > 0.0f) || !std::isfinite(w)) return 0.5f;
    if (w >= inc && w <= 1.0f - inc) return w;
    // Reflection repeats every two spans, so fmod reduces the distance to one period and its
    // second half is mirrored. With inc 0.1 and w 0.95, span is 0.8 and m is 0.85, giving 0.1 +
    // 1.6 - 0.85 = 0.85, as far below 0.9 as w was above it.
    const float period = 2.0f * span;
    float m = std::fmod(w - inc, period);
    if (m < 0.0f) m += period;
    const float r = m <= span ? inc + m : inc + period - m;
    return std::clamp(r, inc, 1.0f - inc);
}

float UGSuperOsc::sinePoly(float phase) {
    const float h = phase <= 0.5f ? phase : phase - 1.0f;
    const float a = std::fabs(h);
    return 60.2522f * h * (a - 0.5f) * (a - 0.924933f) * (a + 0.424933f) * (a * a + 1.05802f * a + 0.436501f) *
           (a * a - 2.05802f * a + 1.21551f);
}

void UGSuperOsc::updateIncrement(float pitch) {
    // Compares with the last pitch converted, not the last one seen, so a slow drift adds up until
    // it passes the threshold. A NaN fails the test and is converted again, so it cannot block
    // later pitches.
    if (std::fabs(pitch - lastPitch) <= kPitchThreshold) return;
    lastPitch = pitch;
    const PitchFunction fn = renderer ? renderer->getPitchFunction() : &pitchToHz;
    const float x = fn(pitch) / sampleRate;
    if (!(x > kMinIncrement)) {
        increment = kMinIncrement;  // also NaN
    } else {
        increment = x >= kMaxIncrement ? kMaxIncrement : x;
    }
}

// ------------------------------------------------------------- corrections

void UGSuperOsc::addStep(int pos, float tau, float height) {
    // tau is the event's age in samples. Scaled by the table's entries per sample, it gives a
    // start entry and a fraction to interpolate with; the mask needs kPerSample to be a power of
    // two. Striding by kPerSample then yields one correction per output slot.
    const float x = static_cast<float>(kPerSample) * tau;
    const int32_t n = saturatingFloatToInt(x);
    const int i0 = n & (kPerSample - 1);
    float f = x - static_cast<float>(n);
    if (!(f >= 0.0f && f < 1.0f)) f = 0.0f;
    const osctables::StepEntry* e = kStep + i0;
    float* acc = accumulator + pos;
    for (int k = 0; k < kWindow; ++k) {
        const osctables::StepEntry& t = e[k * kPerSample];
        acc[k] += height * (t.value + f * t.delta);
    }
}

// Same lookup as addStep, for a change of slope per sample instead of a jump. The neighbouring
// entry comes from the table itself, so kRamp must hold one entry beyond kWindow * kPerSample.
void UGSuperOsc::addRamp(int pos, float tau, float slope) {
    const float x = static_cast<float>(kPerSample) * tau;
    const int32_t n = saturatingFloatToInt(x);
    const int i0 = n & (kPerSample - 1);
    float f = x - static_cast<float>(n);
    if (!(f >= 0.0f && f < 1.0f)) f = 0.0f;
    const float* r = kRamp + i0;
    float* acc = accumulator + pos;
    for (int k = 0; k < kWindow; ++k) {
        const float r0 = r[k * kPerSample];
        const float r1 = r[k * kPerSample + 1];
        acc[k] += slope * (r0 + f * (r1 - r0));
    }
}

// ------------------------------------------------------------------ start

template <int W>
void UGSuperOsc::start(bool singleSample) {
    // step advances the phase before evaluating the corrected waveforms, so they start one
    // increment early; sawtooth and triangle then begin at 0. The accumulator is not cleared, so
    // output still pending there plays out. Callers run updateIncrement first because the phase
    // and slopes depend on it.
    const float inc = increment;
    switch (W) {
    case kSaw: {
        phase = 0.5f - inc;
        const float x = (0.5f - inc) / inc;
        addRamp(accumulatorPos, x - std::floor(x), -inc);
        break;
    }
    case kPulse:
        phase = -inc;
        pulseLevel = 0.5f;
        edgeState = 0;
        width = singleSample ? 0.5f : foldWidth(*inWidth, inc);
        addStep(accumulatorPos, 0.0f, 0.5f);
        break;
    case kTriangle:
        phase = 0.25f - inc;
        edgeState = 0;
        width = 0.5f;
        addRamp(accumulatorPos, 0.0f, 2.0f * inc);
        break;
    default:
        phase = 0.0f;
        break;
    }
    startPending = false;
}

// ------------------------------------------------------------------ one step

template <int W, bool Sync>
void UGSuperOsc::step(State& s, float sv, const float* widthIn, float* o0, float* o1) {
    const float inc = increment;
    float syncOut = 0.0f;

    if constexpr (W == kSine) {
        *o0 = sinePoly(s.phase);
        if (Sync && isSyncPulse(sv)) {
            s.phase = inc * (sv - kSyncEpsilon);
            *o1 = sv;
            return;
        }
        s.phase += inc;
        if (s.phase >= 1.0f) {
            s.phase -= 1.0f;
            // The phase left after the wrap, divided by inc, is the wrap's age in samples. The
            // epsilon matters at age 0, which would otherwise read as no event; 0.5 plus 1e-20 is
            // still 0.5 in float.
            syncOut = s.phase / inc + kSyncEpsilon;
        }
        *o1 = syncOut;
        return;
    } else {
        const int pos = s.pos;
        float naive;
        if (!(Sync && isSyncPulse(sv))) {
            // ---- free running
            if constexpr (W == kSaw) {
                s.phase += inc;
                if (s.phase >= 1.0f) {
                    s.phase -= 1.0f;
                    const float tau = s.phase / inc;
                    addStep(pos, tau, 1.0f);
                    syncOut = tau + kSyncEpsilon;
                }
                naive = 0.5f - s.phase;
            } else if constexpr (W == kPulse) {
                float np = s.phase + inc;
                if (s.edge == 0) {
                    if (np >= s.width) {
                        addStep(pos, (np - s.width) / inc, -1.0f);
                        s.edge = 1;
                        s.level = -0.5f;
                        // Matters when inc has grown since the width was folded: foldWidth keeps
                        // the width at or below 1 - inc, so at a steady pitch the fall and the
                        // wrap land on different samples.
                        if (np >= 1.0f) {
                            np -= 1.0f;
                            const float tau = np / inc;
                            addStep(pos, tau, 1.0f);
                            syncOut = tau + kSyncEpsilon;
                            // The width input is taken at the wrap and then held, so modulation
                            // cannot move the falling edge in mid-cycle.
                            s.width = foldWidth(*widthIn, inc);
                            s.edge = 0;
                            s.level = 0.5f;
                        }
                    }
                } else if (np >= 1.0f) {
                    np -= 1.0f;
                    const float tau = np / inc;
                    addStep(pos, tau, 1.0f);
                    syncOut = tau + kSyncEpsilon;
                    s.width = foldWidth(*widthIn, inc);
                    s.edge = 0;
                    s.level = 0.5f;
                    if (np >= s.width) {
                        addStep(pos, (np - s.width) / inc, -1.0f);
                        s.edge = 1;
                        s.level = -0.5f;
                    }
                }
                s.phase = np;
                naive = s.level;
            } else {  // triangle
                s.phase += inc;
                if (s.edge == 0) {
                    if (s.phase >= 0.5f) {
                        // At the top the slope goes from +2 inc to -2 inc per sample, a change of
                        // -4 inc. With inc 0.1 and phase 0.46 the new phase is 0.56, so the corner
                        // is 0.6 samples old.
                        addRamp(pos, (s.phase - 0.5f) / inc, -4.0f * inc);
                        s.edge = 1;
                        s.width = std::min(0.5f, 1.0f - inc);
                    }
                } else if (s.phase >= 1.0f) {
                    s.phase -= 1.0f;
                    const float tau = s.phase / inc;
                    addRamp(pos, tau, 4.0f * inc);
                    syncOut = tau + kSyncEpsilon;
                    s.edge = 0;
                    s.width = std::min(0.5f, 1.0f - inc);
                }
                naive = s.edge == 0 ? 2.0f * s.phase - 0.5f : 1.5f - 2.0f * s.phase;
            }
        } else {
            // ---- hard sync: reset tr samples before the sample point
            const float tr = sv - kSyncEpsilon;
            // With phase 0.6, inc 0.1 and a reset 0.25 samples ago, d is 0.025 and v is 0.675. d +
            // v is the phase without the reset, so an earlier wrap or corner is (d + v - its
            // phase) / inc samples old.
            const float d = inc * tr;               // phase at the sample point after the reset
            const float v = s.phase + inc - d;      // phase reached at the reset instant
            syncOut = sv;
            if constexpr (W == kSaw) {
                float vv = v;
                if (v >= 1.0f) {
                    addStep(pos, (d + v - 1.0f) / inc, 1.0f);
                    vv = v - 1.0f;
                }
                addStep(pos, tr, vv);
                s.phase = d;
                naive = 0.5f - d;
            } else if constexpr (W == kPulse) {
                bool lowBefore = s.edge != 0;
                if (s.edge == 0 && v >= s.width) {
                    addStep(pos, (d + v - s.width) / inc, -1.0f);
                    lowBefore = true;
                }
                // A reset while the pulse is still high makes no jump here. A low pulse rises by 1
                // and takes a new width, as at a wrap.
                if (lowBefore) {
                    addStep(pos, tr, 1.0f);
                    s.width = foldWidth(*widthIn, inc);
                }
                if (d >= s.width) {
                    addStep(pos, (d - s.width) / inc, -1.0f);
                    s.width = foldWidth(*widthIn, inc);
                    s.edge = 1;
                    s.level = -0.5f;
                } else {
                    s.edge = 0;
                    s.level = 0.5f;
                }
                s.phase = d;
                naive = s.level;
            } else {  // triangle
                bool falling = s.edge != 0;
                float vv = v;
                if (!falling && v >= 0.5f) {
                    addRamp(pos, (d + v - 0.5f) / inc, -4.0f * inc);
                    falling = true;
                }
                if (v >= 1.0f) {
                    addRamp(pos, (d + v - 1.0f) / inc, 4.0f * inc);
                    falling = false;
                    vv = v - 1.0f;
                }
                // A reset on the falling side also turns the slope upward, so it needs a ramp
                // besides the step to -0.5. For v 0.675, before is 0.15 and the step is -0.65.
                if (falling) addRamp(pos, tr, 4.0f * inc);
                const float before = falling ? 1.5f - 2.0f * vv : 2.0f * vv - 0.5f;
                addStep(pos, tr, -0.5f - before);
                if (d >= 0.5f) {
                    addRamp(pos, (d - 0.5f) / inc, -4.0f * inc);
                    s.edge = 1;
                    naive = 1.5f - 2.0f * d;
                } else {
                    s.edge = 0;
                    naive = 2.0f * d - 0.5f;
                }
                s.width = std::min(0.5f, 1.0f - inc);
                s.phase = d;
            }
        }
        // Corrections start at pos, so writing the naive value 4 slots ahead lets them shape the
        // output before a jump as well as after it. Levels span -0.5 to 0.5, hence the doubling on
        // output.
        accumulator[pos + kNaiveDelay] += naive;
        *o0 = 2.0f * accumulator[pos];
        // Corrections added at slot 255 reach slot 254 + kWindow at most, so moving kWindow values
        // to the front keeps all that is pending. The rest must be zeroed because slots are only
        // added to. kWindow must not exceed 72, or the copy reads past the array.
        if (pos == 255) {
            std::memcpy(accumulator, accumulator + 256, sizeof(float) * kWindow);
            std::memset(accumulator + kWindow, 0, sizeof(float) * (kAccumulatorSize - kWindow));
            s.pos = 0;
        } else {
            s.pos = pos + 1;
        }
        *o1 = syncOut;
    }
}

// ------------------------------------------------------------------ kernels

template <int W, bool Sync, bool PerSample>
void UGSuperOsc::blockKernel(int n) {
    if (startPending) {
        updateIncrement(*inPitch);
        start<W>(false);
    }
    State s{phase, accumulatorPos, edgeState, width, pulseLevel};
    const float* pp = inPitch;
    const float* sp = inSync;
    const float* wp = inWidth;
    float* a = out0;
    float* b = out1;
    int done = 0;
    while (done < n) {
        // A constant pitch is read once per call. With chunked reads, 64 samples run as 24, 24 and
        // 16, each using the pitch at its first sample.
        const int chunk = PerSample ? 1 : (pitchConstant ? n - done : std::min(kChunk, n - done));
        updateIncrement(*pp);
        pp += chunk * pitchStride;
        for (int i = 0; i < chunk; ++i) {
            step<W, Sync>(s, Sync ? *sp : 0.0f, wp, a++, b++);
            if constexpr (Sync) sp += syncStride;
            if constexpr (W == kPulse) wp += widthStride;
        }
        done += chunk;
    }
    phase = s.phase;
    accumulatorPos = s.pos;
    edgeState = s.edge;
    width = s.width;
    pulseLevel = s.level;
    inPitch = pp;
    inSync = sp;
    inWidth = wp;
    out0 = a;
    out1 = b;
}

template <int W, bool Sync>
void UGSuperOsc::oneKernel() {
    updateIncrement(*inPitch);
    inPitch += pitchStride;
    State s{phase, accumulatorPos, edgeState, width, pulseLevel};
    step<W, Sync>(s, Sync ? *inSync : 0.0f, inWidth, out0++, out1++);
    phase = s.phase;
    accumulatorPos = s.pos;
    edgeState = s.edge;
    width = s.width;
    pulseLevel = s.level;
    if constexpr (Sync) inSync += syncStride;
    if constexpr (W == kPulse) inWidth += widthStride;
}

// Performs the pending start on the first single-sample call, then replaces itself before calling
// on, so that later calls do not restart the oscillator.
template <int W>
void UGSuperOsc::startKernel() {
    updateIncrement(*inPitch);
    start<W>(true);
    oneRoutine = syncOn ? &UGSuperOsc::oneKernel<W, true> : &UGSuperOsc::oneKernel<W, false>;
    (this->*oneRoutine)();
}

bool UGSuperOsc::prepare() {
    outputs.setChanging(0);
    pitchStride = inputs.stride(0);
    syncStride = inputs.stride(1);
    widthStride = inputs.stride(2);
    pitchConstant = inputs.isConstant(0);
    // An unconnected sync input is flagged constant, and so is a constant source:
    // neither syncs, whatever its value.
    syncOn = !inputs.isConstant(1);
    // A pitch flagged as changing is read at every sample; one that is neither changing nor
    // constant is read once per chunk.
    const bool perSample = inputs.isChanging(0);

#define LYRANT_OSC_PICK(W)                                                                              \
    blockRoutine = syncOn ? (perSample ? &UGSuperOsc::blockKernel<W, true, true>                       \
                                       : &UGSuperOsc::blockKernel<W, true, false>)                      \
                          : (perSample ? &UGSuperOsc::blockKernel<W, false, true>                      \
                                       : &UGSuperOsc::blockKernel<W, false, false>);                    \
    oneRoutine = startPending ? &UGSuperOsc::startKernel<W>                                            \
                              : (syncOn ? &UGSuperOsc::oneKernel<W, true> : &UGSuperOsc::oneKernel<W, false>)

    switch (waveform) {
    case kSaw:
        LYRANT_OSC_PICK(kSaw);
        break;
    case kPulse:
        LYRANT_OSC_PICK(kPulse);
        break;
    case kTriangle:
        LYRANT_OSC_PICK(kTriangle);
        break;
    default:
        LYRANT_OSC_PICK(kSine);
        break;
    }
#undef LYRANT_OSC_PICK
    return true;
}

void UGSuperOsc::process(int n) { (this->*blockRoutine)(n); }

void UGSuperOsc::processOne() { (this->*oneRoutine)(); }

namespace {
Module* createSuperOsc() { return new UGSuperOsc(); }
}  // namespace

void registerSuperOsc(ModuleFactory& factory) { factory.registerType(35, &createSuperOsc); }

}  // namespace engine
