#include "engine/ug/Mixer.h"

#include <new>
#include <utility>

#include "engine/ModuleFactory.h"

namespace engine {

void UGMixer::bindPorts() {
    for (int i = 0; i < kInputs; ++i) inputs.bind(i, &in[i]);
    outputs.bind(0, &out);
}

template <int K>
void UGMixer::blockSum(int n) {
    // Local copies: every call starts at the positions captured by prepare.
    const float* p[K];
    int s[K];
    for (int k = 0; k < K; ++k) {
        p[k] = active[k].position;
        s[k] = active[k].stride;
    }
    for (int i = 0; i < n; ++i) {
        float sum = *p[0];
        p[0] += s[0];
        for (int k = 1; k < K; ++k) {
            sum += *p[k];
            p[k] += s[k];
        }
        out[i] = sum;
    }
    out += n;
}

void UGMixer::blockSilent(int) { outputs.advance(0); }

bool UGMixer::prepare() {
    activeCount = 0;
    for (int i = 0; i < kInputs; ++i) {
        if (inputs.isSilent(i)) continue;
        active[activeCount++] = ActiveInput{in[i], inputs.stride(i), i};
    }
    static constexpr std::array<Block, kInputs + 1> kRoutines = makeRoutines(std::make_index_sequence<kInputs>{});
    block = kRoutines[static_cast<std::size_t>(activeCount)];
    if (activeCount == 0) outputs.setSilent(0);
    outputs.setChanging(0);
    return true;
}

void UGMixer::processOne() {
    // Sample by sample (feedback cycles) the inputs are read through their
    // bound positions, which move on by one stride per call and which the
    // engine re-points at the sources' buffers after the first sample.
    float sum = 0.0f;
    for (int k = 0; k < activeCount; ++k) {
        const int port = active[k].port;
        sum += *in[port];
        in[port] += active[k].stride;
    }
    outputs.put(0, sum);
}

void registerMixer(ModuleFactory& factory) {
    factory.registerType(21, []() -> Module* { return new (std::nothrow) UGMixer(); });
}

}  // namespace engine
