// UGSuperOsc (type 35): the band-limited audio oscillator.
//
// Inputs: 0 pitch (engine pitch unit), 1 sync pulses, 2 pulse width.
// Outputs: 0 audio (about -1..1), 1 sync pulses.
// Message 29 selects the waveform (0 sawtooth, 1 sine, 2 pulse, 3 triangle;
// other values play the sine) and restarts it.
//
// The sawtooth, pulse and triangle are computed naively and corrected at
// every jump and corner by a band-limited step or ramp placed at the event's
// sub-sample time (OscillatorTables.h); corrections and naive values meet in
// an accumulator, so these waveforms come out 4 samples late. The sine is a
// polynomial written directly.
//
// Sync-pulse signal, one value per sample: below 1e-20 no event; otherwise an
// event (a wrap or a sync reset) happened v - 1e-20 samples before the sample
// point. Output 1 carries this oscillator's restarts; input 1 resets it. A
// sync value that is not a pulse (NaN, or a time of 1 sample or more) is
// ignored.
//
// prepare picks one of 28 kernels (block or single-sample, waveform, sync on
// or off, pitch read per sample or per 24-sample chunk) so that the per-sample
// loop tests nothing that is fixed for the sub-block.
#pragma once

#include "engine/EngineMath.h"
#include "engine/Module.h"

namespace engine {

class ModuleFactory;

void registerSuperOsc(ModuleFactory& factory);

class UGSuperOsc : public Module {
public:
    enum Waveform { kSaw = 0, kSine = 1, kPulse = 2, kTriangle = 3 };
    static constexpr int kAccumulatorSize = 256 + 72;
    static constexpr float kSyncEpsilon = 1e-20f;

    UGSuperOsc();
    ~UGSuperOsc() override = default;
    void bindPorts() override;
    bool prepare() override;
    void process(int numSamples) override;
    void processOne() override;
    void setSampleRate(float rate) override;
    void handleMessage(const RenderEvent& event) override;

    // Inspection (tests).
    float getPhase() const { return phase; }
    float getIncrement() const { return increment; }
    float getWidth() const { return width; }
    bool isStartPending() const { return startPending; }

    // Fold of a pulse width into [inc, 1 - inc] by reflection at the bounds;
    // 0.5 when that range is empty (inc 0.5) or the width is not a number.
    static float foldWidth(float w, float inc);
    // The sine polynomial of a phase in [0, 1).
    static float sinePoly(float phase);

    struct State;  // per-kernel working copy of the members

private:
    void updateIncrement(float pitch);
    template <int W>
    void start(bool singleSample);
    template <int W, bool Sync, bool PerSample>
    void blockKernel(int n);
    template <int W, bool Sync>
    void oneKernel();
    template <int W>
    void startKernel();
    template <int W, bool Sync>
    void step(State& s, float syncValue, const float* widthIn, float* out0, float* out1);
    void addStep(int pos, float tau, float height);
    void addRamp(int pos, float tau, float slope);

    const float* inPitch = nullptr;
    const float* inSync = nullptr;
    const float* inWidth = nullptr;
    float* out0 = nullptr;
    float* out1 = nullptr;
    int pitchStride = 1;
    int syncStride = 1;
    int widthStride = 1;
    void (UGSuperOsc::*blockRoutine)(int) = nullptr;
    void (UGSuperOsc::*oneRoutine)() = nullptr;
    float phase = 0.0f;
    float accumulator[kAccumulatorSize] = {};
    int32_t accumulatorPos = 0;
    bool startPending = true;
    int32_t edgeState = 0;
    float width = 0.5f;
    float pulseLevel = 0.5f;
    bool pitchConstant = false;
    int32_t waveform = kSaw;
    float lastPitch = -9999.999f;
    float increment = 0.000001f;
    float sampleRate = 0.0f;
    bool syncOn = false;
};

}  // namespace engine
