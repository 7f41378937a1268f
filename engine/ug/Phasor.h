// Phasors: a rising phase in [0, 1) that wraps once per cycle, with the phase
// increment per sample as a second output (cycles per sample, at most 0.5).
//   UGPhasorHz     (16) rate from a frequency input in hertz
//   UGPhasorTuned  (17) rate from a pitch input, with hard sync
//   UGPhasorTempo  (18) rate from the host tempo and a note value, kept in step
//                       with the host's song position
#pragma once

#include "engine/EngineMath.h"
#include "engine/Module.h"

namespace engine {

class ModuleFactory;

void registerPhasors(ModuleFactory& factory);

class UGPhasorHz : public Module {
public:
    UGPhasorHz();
    ~UGPhasorHz() override = default;
    void bindPorts() override;
    bool prepare() override;
    void process(int numSamples) override;
    void processOne() override;
    void setSampleRate(float rate) override;
    void handleMessage(const RenderEvent&) override {}

    float getPhase() const { return phase; }
    float getIncrement() const { return increment; }

private:
    void updateFrequency(float hz);
    void oneFirst();
    void onePlain();
    void onePerSample();

    void (UGPhasorHz::*oneRoutine)() = &UGPhasorHz::onePerSample;
    float phase = 0.0f;
    float increment = 0.0f;
    const float* in = nullptr;
    float* outPhase = nullptr;
    float* outIncrement = nullptr;
    int inStride = 1;
    float cachedFrequency = -100.0f;
    float inverseRate = 0.0f;
};

class UGPhasorTempo : public Module {
public:
    UGPhasorTempo();
    ~UGPhasorTempo() override = default;
    void bindPorts() override;
    bool beginBlock() override;
    bool prepare() override;
    void process(int numSamples) override;
    void setSampleRate(float rate) override;
    void handleMessage(const RenderEvent& event) override;
    void reset() override;

    double getPhase() const { return phase; }
    double getIncrement() const { return increment; }

private:
    int32_t numerator = 1;
    int32_t denominator = 4;
    double increment = 0.0;
    double phase = 0.0;
    float* outPhase = nullptr;
    float* outIncrement = nullptr;
    bool previousPlaying = false;
    bool resyncPending = false;
    int32_t resyncMode = 0;
    int32_t samplesIntoHostBlock = 0;
};

class UGPhasorTuned : public Module {
public:
    UGPhasorTuned();
    ~UGPhasorTuned() override = default;
    void bindPorts() override;
    bool beginBlock() override;
    bool prepare() override;
    void process(int numSamples) override;
    void processOne() override;
    void setSampleRate(float rate) override;
    void handleMessage(const RenderEvent&) override {}
    void reset() override;

    float getPhase() const { return phase; }
    float getIncrement() const { return increment; }

private:
    void updatePitch(float pitch);
    void hardSync(float s);
    template <bool ConstPitch, bool ConstSync>
    void oneSample();

    void (UGPhasorTuned::*oneRoutine)() = &UGPhasorTuned::oneSample<false, false>;
    float phase = 0.5f;
    PitchFunction pitchFunction = nullptr;
    const float* inPitch = nullptr;
    const float* inSync = nullptr;
    float* outPhase = nullptr;
    float* outIncrement = nullptr;
    int pitchStride = 1;
    int syncStride = 1;
    float cachedPitch = -100.0f;
    float lastSync = 0.0f;
    float inverseRate = 0.0f;
    float increment = 0.0f;
    bool firstCall = true;  // single-sample routines: first call of the sub-block
};

}  // namespace engine
