// Constants and host state: UGStatic outputs one value set by message; UGState
// outputs the host tempo, the length of a sixteenth note, the play and record
// states and the sample rate, with optional linear glides of the first two.
#pragma once

#include "engine/Module.h"

namespace engine {

class ModuleFactory;

// A value that moves towards a target by a fixed amount per sample.
struct LinearRamp {
    enum State { kIdle = 0, kRising = 1, kFalling = 2 };

    int state = kIdle;
    float current = 0.0f;
    float rate = 1.0f;
    float target = 0.0f;
    float step = 0.0f;

    void jumpTo(float value) { current = value; state = kIdle; }
    void setTarget(float value);
    void setRate(float r);
    float next();
    bool isIdle() const { return state == kIdle; }
};

class UGStatic : public Module {
public:
    UGStatic() { numOutputs = 1; stateless = true; }
    void bindPorts() override { outputs.bind(0, &out); }
    bool prepare() override;
    void process(int n) override;
    void handleMessage(const RenderEvent& e) override;

private:
    float value = 0.0f;
    float* out = nullptr;
};

class UGState : public Module {
public:
    UGState() { numOutputs = 5; }
    void bindPorts() override;
    bool prepare() override;
    void process(int n) override;
    void handleMessage(const RenderEvent& e) override;
    void reset() override { resetPending = true; }

private:
    float* out[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    float tempo = 120.0f;
    float sixteenth = 125.0f;
    float playing = 0.0f;
    float recording = 0.0f;
    float sampleRate = 0.0f;
    bool glideEnabled = false;
    bool resetPending = true;
    LinearRamp tempoRamp;
    LinearRamp sixteenthRamp;
};

// Type ids 10 and 29.
void registerHostState(ModuleFactory& factory);

}  // namespace engine
