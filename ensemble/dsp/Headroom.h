// CModule_Headroom: a bound on a level that only a runaway reaches: input 0
// times input 1 (when connected; unconnected it counts as 1) passes exactly,
// as the engine's multiplication forms the product, while its magnitude stays
// at or below the knee, and saturates softly above it, approaching the
// ceiling (slope 1 at the knee, no corner). Knee and ceiling are in the units
// of the output, after the gain.
//
// The patch puts one where each layer's signal leaves its layer volume, filter
// and equaliser (plain gains whose steady gain alone took a chord far past
// full scale), and in the instrument one per channel at the very end, where
// the mix meets the output volume: its knee lies at +20 dBFS at the output,
// whatever the output volume. Knees lie far above what the factory programs
// reach with every voice at full velocity: the stage never changes what they
// play.
//
// Cost: a sub-block whose largest output magnitude stays at or below the knee
// runs one copy (or multiplication) that also finds that magnitude; only one
// that reaches past the knee runs the saturating loop.
//
// Ports: input 0 audio, input 1 (optional) gain; output 0.
// Messages: 10020 knee, 10021 ceiling (magnitudes). They take effect once the
// pair is sound (0 < knee < ceiling, both finite), in either order; until
// then the last sound pair stays.
#pragma once

#include "engine/Module.h"

namespace ensemble {

class CModule_Headroom : public engine::Module {
public:
    static constexpr float kDefaultKnee = 32.0f;
    static constexpr float kDefaultCeiling = 48.0f;
    static engine::Module* create();

    CModule_Headroom();

    void bindPorts() override;
    bool prepare() override;
    void process(int n) override;
    void processOne() override;
    void handleMessage(const engine::RenderEvent& e) override;

    float getKnee() const { return knee; }
    float getCeiling() const { return knee + range; }

private:
    float saturate(float x) const;

    const float* in0 = nullptr;
    const float* in1 = nullptr;
    float* out = nullptr;
    int stride0 = 0;
    int stride1 = 0;
    bool scaled = false;  // input 1 connected
    float knee = kDefaultKnee;
    float range = kDefaultCeiling - kDefaultKnee;
    float wantedKnee = kDefaultKnee;
    float wantedCeiling = kDefaultCeiling;
};

}  // namespace ensemble
