/*
 * Maps a phase to a waveform value, one sample per input sample. A message picks a pair of
 * routines, one for blocks and one for single samples, each compiled for one shape so that no loop
 * tests the waveform at run time. Both routines keep their latest output in lastValue, from which
 * the smoothed shapes continue.
 */
#include "engine/ug/LFO.h"

#include <cmath>

#include "engine/ModuleFactory.h"

namespace engine {

namespace {

// Runs from -1 at phase 0 up to 1 at 0.5 and back, so it has no jump where the phase wraps.
inline float triangle(float p) { return p < 0.5f ? 4.0f * p - 1.0f : 3.0f - 4.0f * p; }

// Parabolic sine: exact at 0, 1/4, 1/2 and 3/4 of the cycle, within about
// 0.06 of sin(2 pi p) elsewhere.
inline float sine(float p) {
    const float b = (p - 0.5f) * 6.2831855f;
    // The shift by half a cycle flips the sign, which the minus undoes. At p = 0.25, b is about
    // -1.571 and the bracket is -2 + 1 = -1, giving 1.
    return -(1.2732395f * b - 0.4052847f * b * std::fabs(b));
}

}  // namespace

UGLFO::UGLFO() {
    numInputs = 1;
    numOutputs = 1;
}

void UGLFO::bindPorts() {
    inputs.bind(0, &in);
    outputs.bind(0, &out);
    // The routine pointers are null until this call, so binding must come before processing.
    // Binding again also returns the waveform to the triangle.
    select(kTriangle);
}

void UGLFO::select(int shape) {
    switch (shape) {
    case kSaw:
        blockRoutine = &UGLFO::block<kSaw>;
        oneRoutine = &UGLFO::one<kSaw>;
        break;
    case kSine:
        blockRoutine = &UGLFO::block<kSine>;
        oneRoutine = &UGLFO::one<kSine>;
        break;
    case kTriangle:
        blockRoutine = &UGLFO::block<kTriangle>;
        oneRoutine = &UGLFO::one<kTriangle>;
        break;
    case kSquare:
        blockRoutine = &UGLFO::block<kSquare>;
        oneRoutine = &UGLFO::one<kSquare>;
        break;
    default:
        break;  // unknown waveforms leave the selection alone
    }
}

void UGLFO::handleMessage(const RenderEvent& e) {
    if (e.type == kEvWaveform) select(e.intValue);
}

bool UGLFO::prepare() {
    inStride = inputs.stride(0);
    if (inputs.isSilent(0)) {
        outputs.setSilent(0);
    } else if (inputs.isConstant(0)) {
        outputs.setConstant(0);
    }
    return true;
}

// Every routine writes all n samples, whatever the output flags; consumers
// honour the flags.
void UGLFO::process(int n) { (this->*blockRoutine)(n); }

void UGLFO::processOne() { (this->*oneRoutine)(); }

template <int Shape>
void UGLFO::block(int n) {
    // An empty block has no last sample, and dst[n - 1] below would read before the buffer.
    if (n <= 0) return;
    const float* src = in;
    float* dst = out;
    const int stride = inStride;
    if constexpr (Shape == kTriangle || Shape == kSine) {
        for (int i = 0; i < n; ++i) {
            const float p = src[i * stride];
            dst[i] = Shape == kTriangle ? triangle(p) : sine(p);
        }
        // These shapes do not use it themselves, but a later switch to square or saw then starts
        // from the last output instead of jumping.
        lastValue = dst[n - 1];
    } else {
        float y = lastValue;
        for (int i = 0; i < n; ++i) {
            const float p = src[i * stride];
            if constexpr (Shape == kSquare) {
                const float t = p < 0.5f ? -1.0f : 1.0f;
                // Each sample covers a fifth of the remaining way, which softens the edges: after
                // a flip from -1 to 1 the output goes -0.6, then -0.28.
                y = y + (t - y) * 0.2f;
            } else {
                const float t = 2.0f * p - 1.0f;
                // Softens the drop at the phase wrap: from 1 towards -1 the output goes 0.5, then
                // 0.125.
                y = y + (t - y) * 0.25f;
            }
            dst[i] = y;
        }
        lastValue = y;
    }
    in += n * stride;
    out += n;
}

template <int Shape>
void UGLFO::one() {
    const float p = *in;
    in += inStride;
    float y;
    if constexpr (Shape == kTriangle) {
        y = triangle(p);
    } else if constexpr (Shape == kSine) {
        y = sine(p);
    } else if constexpr (Shape == kSquare) {
        y = lastValue + ((p < 0.5f ? -1.0f : 1.0f) - lastValue) * 0.2f;
    } else {
        y = lastValue + ((2.0f * p - 1.0f) - lastValue) * 0.25f;
    }
    lastValue = y;
    outputs.put(0, y);
}

namespace {
Module* createLFO() { return new UGLFO(); }
}  // namespace

void registerLFO(ModuleFactory& factory) { factory.registerType(27, &createLFO); }

}  // namespace engine
