// UGWidenStereo: changes the stereo width of a left/right pair with a
// mid/side matrix; width 1 leaves the pair unchanged, 0 makes it mono, -1 swaps.
#pragma once

#include "engine/Module.h"

namespace engine {

class ModuleFactory;

class UGWidenStereo : public Module {
public:
    UGWidenStereo() { numInputs = 3; numOutputs = 2; stateless = true; }
    void bindPorts() override;
    bool prepare() override;
    void process(int n) override;
    void handleMessage(const RenderEvent& e) override;

private:
    const float* in[3] = {nullptr, nullptr, nullptr};
    int stride[3] = {0, 0, 0};
    float* out0 = nullptr;
    float* out1 = nullptr;
    float widthOffset = 0.0f;
};

// Type id 28.
void registerWidener(ModuleFactory& factory);

}  // namespace engine
