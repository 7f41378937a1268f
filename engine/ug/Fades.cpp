/*
 * Ramps the gain of one signal up after a gate-on or down after a gate-off. Gate messages change
 * the state; prepare then works out the ramp step and marks a closed output silent, and the
 * fade-out also reports its voice there. GateFade::process handles the silent and fully open cases
 * and leaves the rest to rampSamples, which may reach the end state in the middle of a block.
 */
#include "engine/ug/Fades.h"

#include <cmath>

#include "engine/ModuleFactory.h"
#include "engine/RendererImpl.h"

namespace engine {

// pass is the state in which process copies the input and ignores the gain; its number differs
// between the two subclasses.
GateFade::GateFade(float initialGain, int pass) : gain(initialGain), passState(pass) {
    numInputs = 1;
    numOutputs = 1;
}

void GateFade::bindPorts() {
    inputs.bind(0, &in);
    outputs.bind(0, &out);
}

void GateFade::prepareCommon() {
    inStride = inputs.stride(0);
    const float rate = renderer->getSampleRate();
    // Gain change per sample: 15 ms at 48000 Hz is 720 samples, so about 0.00139. A time of 0 or
    // less gives 1, which completes the ramp in one sample.
    step = fadeTime > 0.0f ? 1.0f / (rate * fadeTime / 1000.0f) : 1.0f;
}

void GateFade::process(int n) {
    if (outputs.isSilent(0)) {
        outputs.advance(0);
        return;
    }
    if (state == passState) {
        // A stride of 0 means one input value stands for the whole block.
        if (inStride == 0) {
            const float v = in[0];
            for (int i = 0; i < n; ++i) out[i] = v;
        } else {
            for (int i = 0; i < n; ++i) out[i] = in[i];
            in += n;
        }
        out += n;
        return;
    }
    rampSamples(n);
}

// ------------------------------------------------------------------ fade-in

bool UGFadeIn::prepare() {
    prepareCommon();
    if (state == Closed) outputs.setSilent(0);
    previousState = state;
    return true;
}

void UGFadeIn::rampSamples(int n) {
    for (int i = 0; i < n; ++i) {
        const float x = *in;
        in += inStride;
        float y = 0.0f;
        if (state == Opening) {
            gain += step;
            if (gain >= 1.0f) {
                gain = 1.0f;
                state = Open;
            }
            y = gain * x;
        } else if (state == Open) {
            y = x;
        }
        out[i] = y;
    }
    out += n;
}

void UGFadeIn::handleMessage(const RenderEvent& e) {
    switch (e.type) {
    case kEvGate:
        previousState = state;
        // The gain is kept, so a gate-on while open reaches 1 again on the first sample, without a
        // dip. A gate-off leaves the state alone.
        if (e.isGateOn()) state = Opening;
        break;
    case kEvAttackTime:
        fadeTime = std::isfinite(e.getAttackTime()) ? e.getAttackTime() : 0.0f;
        break;
    default:
        break;
    }
}

// ----------------------------------------------------------------- fade-out

bool UGFadeOut::prepare() {
    prepareCommon();
    // Compares with the state before this prepare, so it has to come before previousState is
    // updated. A ramp that reached Closed during process is reported here, at the next prepare.
    if (endsChain) {
        if (previousState == Open && state == Closing) renderer->voiceReleased(chainIndex);
        if ((previousState == Open || previousState == Closing) && state == Closed) {
            finished = true;
            renderer->voiceFinished(chainIndex);  // may switch this voice off
        }
    }
    if (state == Closed) outputs.setSilent(0);
    previousState = state;
    return true;
}

void UGFadeOut::rampSamples(int n) {
    for (int i = 0; i < n; ++i) {
        const float x = *in;
        in += inStride;
        float y = 0.0f;
        if (state == Closing) {
            gain -= step;
            if (gain <= 0.0f) {
                gain = 0.0f;
                state = Closed;
            } else {
                y = gain * x;
            }
        } else if (state == Open) {
            y = x;
        }
        out[i] = y;
    }
    out += n;
}

void UGFadeOut::handleMessage(const RenderEvent& e) {
    switch (e.type) {
    case kEvEndsChain:
        endsChain = e.isEndsChain();
        break;
    case kEvGate:
        previousState = state;
        if (e.isGateOn()) {
            finished = false;
            state = Open;
        } else {
            state = gain > 0.0f ? Closing : Closed;
        }
        break;
    case kEvReleaseTime:
        fadeTime = std::isfinite(e.getReleaseTime()) ? e.getReleaseTime() : 0.0f;
        break;
    default:
        break;
    }
}

namespace {
Module* createFadeIn() { return new UGFadeIn; }
Module* createFadeOut() { return new UGFadeOut; }
}  // namespace

void registerFades(ModuleFactory& factory) {
    factory.registerType(3, &createFadeIn);
    factory.registerType(4, &createFadeOut);
}

}  // namespace engine
