// UGLFO (type 27): shapes a phase input (0 <= p < 1, normally a phasor's
// output 0) into a triangle, sine, smoothed square or smoothed sawtooth
// between -1 and 1. Message 29 selects the waveform: 0 sawtooth, 1 sine,
// 3 triangle (initial), 4 square; other values leave it unchanged.
#pragma once

#include "engine/Module.h"

namespace engine {

class ModuleFactory;

void registerLFO(ModuleFactory& factory);

class UGLFO : public Module {
public:
    enum Waveform { kSaw = 0, kSine = 1, kTriangle = 3, kSquare = 4 };

    UGLFO();
    ~UGLFO() override = default;
    void bindPorts() override;
    bool prepare() override;
    void process(int numSamples) override;
    void processOne() override;
    void handleMessage(const RenderEvent& event) override;

    float getLastValue() const { return lastValue; }

private:
    template <int Shape>
    void block(int n);
    template <int Shape>
    void one();
    void select(int shape);

    void (UGLFO::*blockRoutine)(int) = nullptr;
    void (UGLFO::*oneRoutine)() = nullptr;
    const float* in = nullptr;
    float* out = nullptr;
    int inStride = 1;
    float lastValue = 0.0f;
};

}  // namespace engine
