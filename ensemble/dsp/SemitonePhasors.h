// CModule_SemitonePhasors: the twelve semitone phases that every divide-down
// oscillator reads, run side by side in one module.
//
// Each lane is a tuned phasor: input k is a pitch (the engine's pitch scale),
// output k the phase in [0, 1) that moves by the pitch's frequency per
// sample. The lanes are independent: running them together lets the
// processor overlap twelve dependency chains that one phasor at a time would
// run one after the other. The arithmetic per lane is that of the engine's
// tuned phasor (type 17) without its sync input: the same phases, sample for
// sample.
#pragma once

#include "engine/EngineMath.h"
#include "engine/Module.h"

namespace ensemble {

class CModule_SemitonePhasors : public engine::Module {
public:
    static constexpr int kLanes = 12;
    static engine::Module* create();

    CModule_SemitonePhasors();

    void bindPorts() override;
    bool beginBlock() override;
    bool prepare() override;
    void process(int n) override;
    void setSampleRate(float rate) override;
    void handleMessage(const engine::RenderEvent&) override {}
    void reset() override;

    float getPhase(int lane) const { return phase[lane]; }

private:
    const float* in[kLanes] = {};
    float* out[kLanes] = {};
    float phase[kLanes];
    float increment[kLanes];
    float cachedPitch[kLanes];
    bool constantPitch = true;  // every input constant this sub-block
    float inverseRate = 0.0f;
    engine::PitchFunction pitchFunction = nullptr;
};

}  // namespace ensemble
