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
    // Eight samples at a time, summed over every input in port order in
    // registers (the same sums as input by input), then stored once. The
    // positions are the ones captured by prepare.
    float* o = out;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        float acc[8];
        if (active[0].stride) {
            const float* x = active[0].position + i;
            for (int j = 0; j < 8; ++j) acc[j] = x[j];
        } else {
            const float v = *active[0].position;
            for (int j = 0; j < 8; ++j) acc[j] = v;
        }
        for (int k = 1; k < K; ++k) {
            if (active[k].stride) {
                const float* x = active[k].position + i;
                for (int j = 0; j < 8; ++j) acc[j] += x[j];
            } else {
                const float v = *active[k].position;
                for (int j = 0; j < 8; ++j) acc[j] += v;
            }
        }
        for (int j = 0; j < 8; ++j) o[i + j] = acc[j];
    }
    for (; i < n; ++i) {
        float sum = *(active[0].position + active[0].stride * i);
        for (int k = 1; k < K; ++k) sum += *(active[k].position + active[k].stride * i);
        o[i] = sum;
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
