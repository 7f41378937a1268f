/*
 * Supplies values that hold for a whole block, namely a fixed number and the host's transport
 * data, and can ramp the tempo and sixteenth length sample by sample. UGState reads the transport
 * in prepare, aims its two ramps and flags each output that will not move. process then relies on
 * those flags to choose between one value and a ramped run, so it must follow prepare.
 */
#include "engine/ug/HostState.h"

#include <cmath>
#include <new>

#include "engine/EngineMath.h"
#include "engine/ModuleFactory.h"
#include "engine/RendererImpl.h"

namespace engine {

// --------------------------------------------------------------- LinearRamp

void LinearRamp::setTarget(float value) {
    target = value;
    // A difference this small counts as arrived. The current value is not moved onto the target,
    // which is why UGState outputs the target itself while a ramp is idle.
    if (std::fabs(value - current) <= kCoefficientThreshold) {
        state = kIdle;
        step = 0.0f;
    } else if (value > current) {
        state = kRising;
        step = rate;
    } else {
        state = kFalling;
        step = -rate;
    }
}

void LinearRamp::setRate(float r) {
    rate = r;
    // A ramp already under way takes the new rate at once; the state supplies the sign, so the
    // rate itself is expected to be non-negative.
    if (state == kRising) step = rate;
    else if (state == kFalling) step = -rate;
}

float LinearRamp::next() {
    // Returns the value from before the step. From 120 to 123 at rate 1 the calls give 120, 121,
    // 122, then 123 from there on.
    const float v = current;
    current += step;
    if ((state == kRising && current >= target) || (state == kFalling && current <= target)) {
        current = target;
        state = kIdle;
        step = 0.0f;
    }
    if (state == kIdle) step = 0.0f;
    return v;
}

// ----------------------------------------------------------------- UGStatic

bool UGStatic::prepare() {
    outputs.setConstant(0);
    if (std::fabs(value) <= kSilenceThreshold) outputs.setSilent(0);
    return true;
}

void UGStatic::process(int) { outputs.put(0, value); }

void UGStatic::handleMessage(const RenderEvent& e) {
    if (e.type == kEvValue) value = e.getValue();
}

// ------------------------------------------------------------------ UGState

void UGState::bindPorts() {
    for (int i = 0; i < 5; ++i) outputs.bind(i, &out[i]);
}

bool UGState::prepare() {
    // A tempo or sample rate that is not a usable number keeps the last good
    // value, so that nothing downstream ever sees it.
    const TransportState* t = renderer ? renderer->getTransport() : nullptr;
    if (t) {
        const float bpm = t->tempo;
        // Sixteenth length in milliseconds: four sixteenths per beat make bpm / 15 per second, so
        // 120 bpm gives 1000 / 8 = 125.
        const float length = 1000.0f / (bpm / 15.0f);
        // Both values are replaced together or not at all, so they always describe the same tempo.
        // The length is tested too because a tiny tempo can overflow it.
        if (std::isfinite(bpm) && bpm > 0.0f && std::isfinite(length)) {
            tempo = bpm;
            sixteenth = length;
        }
        playing = t->playing ? 1.0f : 0.0f;
        recording = t->recording ? 1.0f : 0.0f;
    }
    const float sr = renderer ? renderer->getSampleRate() : 0.0f;
    if (std::isfinite(sr)) sampleRate = sr;

    // The jump comes before the targets are set, so after a reset the ramps are found idle instead
    // of gliding up from an old value.
    if (resetPending) {
        tempoRamp.jumpTo(tempo);
        sixteenthRamp.jumpTo(sixteenth);
        resetPending = false;
    }
    if (glideEnabled) {
        tempoRamp.setTarget(tempo);
        if (tempoRamp.isIdle()) outputs.setConstant(0);
        sixteenthRamp.setTarget(sixteenth);
        if (sixteenthRamp.isIdle()) outputs.setConstant(1);
    } else {
        outputs.setConstant(0);
        outputs.setConstant(1);
    }
    outputs.setConstant(2);
    outputs.setConstant(3);
    outputs.setConstant(4);
    return true;
}

void UGState::process(int n) {
    if (outputs.isConstant(0)) {
        outputs.put(0, tempo);
    } else {
        for (int i = 0; i < n; ++i) outputs.put(0, tempoRamp.next());
    }
    if (outputs.isConstant(1)) {
        outputs.put(1, sixteenth);
    } else {
        for (int i = 0; i < n; ++i) outputs.put(1, sixteenthRamp.next());
    }
    outputs.put(2, playing);
    outputs.put(3, recording);
    outputs.put(4, sampleRate);
}

void UGState::handleMessage(const RenderEvent& e) {
    if (e.type != kEvSmoothing) return;
    // A rate that is not a finite number would carry into the ramps; it is
    // ignored. A negative rate moves by its magnitude.
    const float r = e.getSmoothing();
    if (!std::isfinite(r)) return;
    glideEnabled = true;
    // Both ramps use the same amount per sample in their own units, so they can finish apart: from
    // 120 to 60 bpm the tempo covers 60 units, the sixteenth length 125.
    tempoRamp.setRate(std::fabs(r));
    sixteenthRamp.setRate(std::fabs(r));
}

// ------------------------------------------------------------- registration

namespace {
template <class T>
Module* createHostStateModule() {
    return new (std::nothrow) T();
}
}  // namespace

void registerHostState(ModuleFactory& factory) {
    factory.registerType(10, &createHostStateModule<UGStatic>);
    factory.registerType(29, &createHostStateModule<UGState>);
}

}  // namespace engine
