// Glide and smoothing: UGInertiaV moves its output in a straight line towards
// a target set by message (separate rise and fall times); UGSmoother is a
// one-pole low-pass filter of its input (message: smoothing coefficient per
// sample) that starts at its input: at the start and after a reset (which
// also comes when nothing reads it any more) its first sample is its input,
// as an inertia jumps to its target, and only later changes glide.
#pragma once

#include "engine/Module.h"

namespace engine {

class ModuleFactory;

class UGInertiaV : public Module {
public:
    enum GlideState { kSettled = 1, kRising = 2, kFalling = 3 };

    UGInertiaV() { numOutputs = 1; }
    void bindPorts() override { outputs.bind(0, &out); }
    bool prepare() override;
    void process(int n) override;
    void handleMessage(const RenderEvent& e) override;
    void reset() override { resetPending = true; }
    bool isSettled() const override { return glideState == kSettled && !resetPending; }

    float getCurrent() const { return current; }
    float getStep() const { return step; }
    int getGlideState() const { return glideState; }

private:
    void reaim();

    float riseTime = 1.0f;
    float fallTime = 1.0f;
    float target = 0.0f;
    int glideMode = 0;
    float glideDistance = 0.0f;
    float step = 0.0f;
    int glideState = kSettled;
    float current = 0.0f;
    float* out = nullptr;
    bool resetPending = true;
    bool jumpOnReset = true;
    bool firstBlock = true;
    float rate = 44100.0f;  // last usable sample rate of the engine
};

class UGSmoother : public Module {
public:
    UGSmoother() { numInputs = 1; numOutputs = 1; }
    void bindPorts() override;
    bool prepare() override;
    void process(int n) override;
    void processOne() override;
    void handleMessage(const RenderEvent& e) override;
    void reset() override {
        state = 0.0f;
        lastOutput = 0.0f;
        startAtInput = true;
    }

    float getState() const { return state; }
    float getCoefficient() const { return coefficient; }

private:
    const float* in = nullptr;
    float* out = nullptr;
    int stride = 0;
    float state = 0.0f;
    float coefficient = 0.075f;
    float lastOutput = 0.0f;
    bool startAtInput = true;  // the next sample takes the input as the state
};

// Type ids 1 and 8.
void registerGlide(ModuleFactory& factory);

}  // namespace engine
