// UGGenFilter (type id 34): a light filter with two response families chosen
// by message 15: 0 first-order low-pass, 1 first-order high-pass (bilinear
// transform, no pre-warping), 3 two-zero notch whose depth is input 2. Any
// other type keeps the family (the first-order family then computes the
// high-pass); every type message clears the state.
//
// Inputs: 0 signal, 1 cutoff in pitch units (through the engine's pitch
// function), 2 notch depth 0..1. Output 0 the filtered signal.
//
// Coefficients follow at the control rate, or every sample when a modulation
// input is flagged changing. After more than 128 samples of silent input the
// output is flagged silent and the state freezes. A state broken by a NaN or
// infinite input is cleared at the next sub-block.
#pragma once

#include "engine/Module.h"

namespace engine {

class ModuleFactory;

class UGGenFilter : public Module {
public:
    UGGenFilter();
    void bindPorts() override;
    bool prepare() override;
    void process(int numSamples) override;
    void processOne() override;
    void handleMessage(const RenderEvent& event) override;
    void reset() override;

    bool isNotch() const { return notch; }
    void getCoefficients(float& c0, float& c1, float& c2) const { c0 = b0; c1 = b1; c2 = b2; }

private:
    using Routine = void (UGGenFilter::*)();

    template <bool Notch> void update();
    template <bool Notch> float step(float x);
    template <bool Notch> void smoothControls();
    template <bool Notch> void takeControls();
    template <bool Notch> void block(int n);
    template <bool Notch> void onePerSample();
    template <bool Notch> void oneConstantFirst();
    template <bool Notch> void oneFilterOnly();
    template <bool Notch> void oneControlRate();

    const float* in0 = nullptr;
    const float* in1 = nullptr;
    const float* in2 = nullptr;
    float* out = nullptr;
    int stride0 = 1, stride1 = 1, stride2 = 1;
    int silentCount = 0;
    float smoothedCutoff = 0.0f;
    float smoothedDepth = 0.0f;
    float (*pitch)(float) = nullptr;
    int filterType = 0;
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
    float x1 = 0.0f;
    float s2 = 0.0f;
    bool notch = false;  // the routine family: first-order or notch
    Routine single = nullptr;
    int countdown = 0;
    int controlInterval = 0;
    float lastOmega = 0.0f;
    float rate = 44100.0f;
    int mode = 0;  // block mode picked by prepare: 0 per sample, 1 constant, 2 control rate
};

void registerGeneralFilter(ModuleFactory& factory);

}  // namespace engine
