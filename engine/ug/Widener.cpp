/*
 * Mixes two audio inputs into a left and a right output from their sum and a scaled difference,
 * the scale being the third input plus a stored offset. bindPorts and prepare fetch the pointers
 * and strides that process uses, and process moves the pointers on so that a further call
 * continues where the last one stopped.
 */
#include "engine/ug/Widener.h"

#include <new>

#include "engine/ModuleFactory.h"

namespace engine {

void UGWidenStereo::bindPorts() {
    for (int i = 0; i < 3; ++i) inputs.bind(i, &in[i]);
    outputs.bind(0, &out0);
    outputs.bind(1, &out1);
}

bool UGWidenStereo::prepare() {
    for (int i = 0; i < 3; ++i) stride[i] = inputs.stride(i);
    if (inputs.isSilent(0) && inputs.isSilent(1)) {
        outputs.setSilent(0);
        outputs.setSilent(1);
    }
    if (inputs.isChanging(0) || inputs.isChanging(1)) outputs.setChanging(0);
    return true;
}

void UGWidenStereo::process(int n) {
    if (inputs.isSilent(0) && inputs.isSilent(1)) {
        outputs.advance(0);
        outputs.advance(1);
        return;
    }
    const float* l = in[0];
    const float* r = in[1];
    const int sl = stride[0], sr = stride[1];
    // From width 1 up the gain falls as 1 / (w + 1), which keeps each side's own signal at factor
    // 1. With w = 3, g is 0.25, so L = 1 and R = 0 give mid 0.25, side -0.75 and outputs 1 and
    // -0.5.
    auto gainOf = [](float w) { return w + 1.0f < 2.0f ? 0.5f : 1.0f / (w + 1.0f); };
    if (stride[2] == 0) {
        const float w = *in[2] + widthOffset;
        const float g = gainOf(w);
        const float gw = g * w;
        for (int i = 0; i < n; ++i) {
            const float L = l[i * sl], R = r[i * sr];
            const float mid = g * (L + R), side = gw * (R - L);
            out0[i] = mid - side;
            out1[i] = mid + side;
        }
    } else {
        const float* wp = in[2];
        const float o = widthOffset;
        for (int i = 0; i < n; ++i) {
            const float w = wp[i] + o;
            const float g = gainOf(w);
            const float L = l[i * sl], R = r[i * sr];
            const float mid = g * (L + R), side = g * w * (R - L);
            out0[i] = mid - side;
            out1[i] = mid + side;
        }
        in[2] += n;
    }
    in[0] += sl * n;
    in[1] += sr * n;
    out0 += n;
    out1 += n;
}

void UGWidenStereo::handleMessage(const RenderEvent& e) {
    if (e.type == kEvValue) widthOffset = e.getValue();
}

void registerWidener(ModuleFactory& factory) {
    factory.registerType(28, []() -> Module* { return new (std::nothrow) UGWidenStereo(); });
}

}  // namespace engine
