/*
 * Turns stepped control values into gradual ones, either along a timed straight line or through a
 * one-pole low-pass. In UGInertiaV, messages re-aim the glide, prepare derives the step per sample
 * and flags a resting output as constant, and process follows those flags, so prepare has to run
 * first. UGSmoother keeps its state between blocks and shares it between the block and
 * single-sample forms.
 */
#include "engine/ug/Glide.h"

#include <cmath>
#include <new>

#include "engine/EngineMath.h"
#include "engine/ModuleFactory.h"
#include "engine/RendererImpl.h"

namespace engine {

// --------------------------------------------------------------- UGInertiaV

bool UGInertiaV::prepare() {
    const float sr = renderer ? renderer->getSampleRate() : 0.0f;
    if (std::isfinite(sr) && sr > 0.0f) rate = sr;

    float time;
    // process makes the same reset test, so the pending flags stay set here; it still needs them
    // to settle the glide.
    if (glideState == kSettled || (resetPending && (jumpOnReset || firstBlock))) {
        outputs.setConstant(0);
        current = target;
        if (std::fabs(target) <= kSilenceThreshold) outputs.setSilent(0);
        time = fallTime;
    } else {
        time = target > current ? riseTime : fallTime;
    }
    // The magnitude of the time is used, so that a negative time still moves
    // towards the target instead of away from it.
    const float t = std::fabs(time);
    // A time near zero would divide by almost nothing, so the whole distance becomes one step and
    // the glide lasts about one sample.
    if (t <= kSilenceThreshold) {
        step = glideDistance;
    } else if (glideMode == 0) {
        // The time is in milliseconds and the distance is signed, so a fall gets a negative step.
        // At 44100 Hz, 10 ms and a distance of -0.5 the step is -0.5 / 441.
        step = glideDistance / (rate / 1000.0f * t);
    } else {
        step = (1.0f / (t * glideDistance / 1000.0f)) / rate;
    }
    return true;
}

void UGInertiaV::process(int n) {
    if (resetPending) {
        if (jumpOnReset || firstBlock) {
            current = target;
            glideState = kSettled;
        }
        resetPending = false;
        firstBlock = false;
    }
    if (outputs.isSilent(0)) {
        outputs.advance(0);
        return;
    }
    if (outputs.isConstant(0)) {
        outputs.put(0, current);
        return;
    }
    for (int i = 0; i < n; ++i) {
        out[i] = current;
        if (glideState == kRising) {
            current += step;
            // Passing the target ends the glide exactly on it; the rest of the block holds that
            // value, and the next prepare flags it constant.
            if (current >= target) {
                current = target;
                glideState = kSettled;
                step = 0.0f;
            }
        } else if (glideState == kFalling) {
            current += step;
            if (current <= target) {
                current = target;
                glideState = kSettled;
                step = 0.0f;
            }
        }
    }
    out += n;
}

void UGInertiaV::reaim() {
    // Measured from where the output is now, so a message in mid-glide starts a new glide over the
    // remaining distance without a jump.
    glideDistance = target - current;
    glideState = target > current ? kRising : (target < current ? kFalling : kSettled);
}

void UGInertiaV::handleMessage(const RenderEvent& e) {
    switch (e.type) {
    case kEvValue: target = e.getValue(); reaim(); break;
    case kEvRiseTime: riseTime = e.getRiseTime(); reaim(); break;
    case kEvFallTime: fallTime = e.getFallTime(); reaim(); break;
    case kEvGlideMode: glideMode = e.getGlideMode(); reaim(); break;
    case kEvJump: jumpOnReset = e.isJump(); break;
    default: break;
    }
}

// --------------------------------------------------------------- UGSmoother

void UGSmoother::bindPorts() {
    inputs.bind(0, &in);
    outputs.bind(0, &out);
}

bool UGSmoother::prepare() {
    stride = inputs.stride(0);
    // Silent input is not enough: the output must also have decayed below the threshold, or its
    // tail would be cut off.
    if (inputs.isSilent(0) && std::fabs(lastOutput) <= kCoefficientThreshold) {
        outputs.setSilent(0);
    } else if (inputs.isChanging(0)) {
        outputs.setChanging(0);
    }
    return true;
}

void UGSmoother::process(int n) {
    if (outputs.isSilent(0)) {
        startAtInput = false;  // it started at its silent input
        outputs.advance(0);
        return;
    }
    // From a reset the glide starts at the input, not at 0 (a tempo-synced
    // echo time would glide up from 0 and read the input nearly undelayed).
    if (startAtInput) {
        state = *in;
        startAtInput = false;
    }
    float y = state;
    const float c = coefficient;
    for (int i = 0; i < n; ++i) {
        // With the initial coefficient 0.075, a state of 0 and an input of 1 give about 0.075,
        // then 0.144. The offset keeps a decay towards 0 out of the denormal range.
        y = y + (*in - y) * c + kDenormalOffset;
        out[i] = y;
        in += stride;
    }
    state = y;
    lastOutput = y;
    out += n;
}

void UGSmoother::processOne() {
    if (startAtInput) {
        state = *in;
        startAtInput = false;
    }
    state = state + (*in - state) * coefficient + kDenormalOffset;
    lastOutput = state;
    outputs.put(0, state);
    in += stride;
}

void UGSmoother::handleMessage(const RenderEvent& e) {
    if (e.type == kEvSmoothing) coefficient = e.getSmoothing();
}

// ------------------------------------------------------------- registration

namespace {
template <class T>
Module* createGlideModule() {
    return new (std::nothrow) T();
}
}  // namespace

void registerGlide(ModuleFactory& factory) {
    factory.registerType(1, &createGlideModule<UGInertiaV>);
    factory.registerType(8, &createGlideModule<UGSmoother>);
}

}  // namespace engine
