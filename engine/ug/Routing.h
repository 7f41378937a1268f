// Routing unit generators: linear crossfade, smoothed panner, two-way select,
// sample-and-hold and white noise.
#pragma once

#include <cstdint>

#include "engine/Module.h"

namespace engine {

class ModuleFactory;

// Mixes a and b by a position that is the pos input plus offset, limited to [0, 1]. No signal
// history is kept, hence stateless.
class UGLinearCrossfade : public Module {
public:
    UGLinearCrossfade() { numInputs = 3; numOutputs = 1; stateless = true; }
    void bindPorts() override;
    bool prepare() override;
    void process(int n) override;
    void handleMessage(const RenderEvent& e) override;

private:
    const float* a = nullptr;
    const float* b = nullptr;
    const float* pos = nullptr;
    // Step per sample of each input: 0 repeats a constant value, 1 walks through a varying one.
    int strideA = 0, strideB = 0, strideP = 0;
    float* out = nullptr;
    float offset = 0.5f;
};

// Spreads one input over two outputs. The position glides towards its target, so this module has
// state and must not be marked stateless.
class UGPan : public Module {
public:
    UGPan() { numInputs = 2; numOutputs = 2; }
    void bindPorts() override;
    bool prepare() override;
    void process(int n) override;
    void handleMessage(const RenderEvent& e) override;

    float getPosition() const { return y; }

private:
    const float* in = nullptr;
    const float* pan = nullptr;
    int strideIn = 0, stridePan = 0;
    float* out0 = nullptr;
    float* out1 = nullptr;
    float offset = 0.5f;
    // Smoothed position, carried from block to block; 0 puts everything on out0.
    float y = 0.0f;
    static constexpr float kSmoothing = 0.005f;
};

// Passes a or b on, sample by sample if sel varies. Nothing is blended at the switch.
class UGSelectIn : public Module {
public:
    UGSelectIn() { numInputs = 3; numOutputs = 1; }
    void bindPorts() override;
    bool prepare() override;
    void process(int n) override;
    void handleMessage(const RenderEvent& e) override;

private:
    const float* a = nullptr;
    const float* b = nullptr;
    const float* sel = nullptr;
    int strideA = 0, strideB = 0, strideS = 0;
    float* out = nullptr;
    // Replaces input b while that port is unconnected; process() reads it through the pointer b,
    // so it must stay a member.
    float constantB = 0.0f;
};

// Keeps the signal value found at the last rising edge of the trigger.
class UGSampleAndHold : public Module {
public:
    UGSampleAndHold() { numInputs = 2; numOutputs = 1; }
    void bindPorts() override;
    bool prepare() override;
    void process(int n) override;
    void processOne() override;
    void handleMessage(const RenderEvent& e) override;
    // Afterwards a first trigger above the threshold counts as an edge if the threshold is 0 or
    // more.
    void deactivate() override { held = 0.0f; previousTrigger = 0.0f; }

private:
    // Handles one sample. With a threshold of 0, a trigger going from -0.2 to 0.3 takes a new
    // value; staying at 0.3 does not, until it has been at or below 0 again.
    float step() {
        const float s = *trigger;
        if (previousTrigger <= threshold && s > threshold) held = *signal;
        previousTrigger = s;
        signal += strideSignal;
        trigger += strideTrigger;
        return held;
    }

    const float* signal = nullptr;
    const float* trigger = nullptr;
    int strideSignal = 0, strideTrigger = 0;
    float* out = nullptr;
    float held = 0.0f;
    float previousTrigger = 0.0f;
    float threshold = 0.0f;
};

// White noise from a 32-bit state. Storing the state and setting it again later repeats the
// sequence from that point.
class UGNoise : public Module {
public:
    UGNoise();
    void bindPorts() override { outputs.bind(0, &out); }
    bool prepare() override;
    void process(int n) override;
    void handleMessage(const RenderEvent& e) override;

    uint32_t getState() const { return state; }
    void setState(uint32_t s) { state = s; }
    // The initial state of the next noise module created.
    static uint32_t nextSeed();

private:
    float* out = nullptr;
    uint32_t state = 0;
    bool changingMode = true;
};

// Type ids 9, 15, 22, 25, 32.
void registerRouting(ModuleFactory& factory);

}  // namespace engine
