// UGMixer: sums up to 32 inputs. Each sub-block it lists the inputs that carry
// sound and runs a summing routine made for exactly that many inputs, so that
// silent inputs cost nothing.
#pragma once

#include <array>
#include <cstddef>
#include <utility>

#include "engine/Module.h"

namespace engine {

class ModuleFactory;

class UGMixer : public Module {
public:
    static constexpr int kInputs = 32;

    UGMixer() { numInputs = kInputs; numOutputs = 1; stateless = true; }
    void bindPorts() override;
    bool prepare() override;
    void process(int n) override { (this->*block)(n); }
    void processOne() override;
    void handleMessage(const RenderEvent&) override {}

    int getActiveCount() const { return activeCount; }
    int getActivePort(int i) const { return active[i].port; }

    struct ActiveInput {
        const float* position;
        int32_t stride;
        int32_t port;
    };

private:
    using Block = void (UGMixer::*)(int);
    void blockSilent(int n);
    template <int K>
    void blockSum(int n);
    template <std::size_t... I>
    static constexpr std::array<Block, kInputs + 1> makeRoutines(std::index_sequence<I...>) {
        return {{&UGMixer::blockSilent, &UGMixer::template blockSum<static_cast<int>(I) + 1>...}};
    }

    const float* in[kInputs] = {};
    float* out = nullptr;
    Block block = &UGMixer::blockSilent;
    ActiveInput active[kInputs] = {};
    int activeCount = 0;
};

// Type id 21.
void registerMixer(ModuleFactory& factory);

}  // namespace engine
