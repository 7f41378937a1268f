// UGWrap: folds its input into one period of a range by a floored-style
// modulo; the output lies between 0 and the range (message 12, default 1).
#pragma once

#include "engine/Module.h"

namespace engine {

class ModuleFactory;

class UGWrap : public Module {
public:
    UGWrap() { numInputs = 1; numOutputs = 1; stateless = true; }
    void bindPorts() override;
    bool prepare() override;
    void process(int n) override;
    void processOne() override;
    void handleMessage(const RenderEvent& e) override;

    // The wrap of x into the range m.
    static float wrap(float x, float m);

private:
    const float* in = nullptr;
    float* out = nullptr;
    int stride = 0;
    float range = 1.0f;
};

// Type id 23.
void registerWrap(ModuleFactory& factory);

}  // namespace engine
