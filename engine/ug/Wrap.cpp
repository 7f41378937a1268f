/*
 * Reduces each sample to its remainder within a range held by the module. prepare passes silence
 * and constancy on to the output, and process follows those marks: no calculation for silence, one
 * value for a constant, a loop otherwise.
 */
#include "engine/ug/Wrap.h"

#include <new>

#include "engine/EngineMath.h"
#include "engine/ModuleFactory.h"

namespace engine {

float UGWrap::wrap(float x, float m) {
    const float q = x / m;
    // Saturates for quotients beyond the int range (and gives 0 for NaN).
    const int32_t n = saturatingFloatToInt(q);
    // For x = 2.25 and m = 1, n is 2 and r is 0.25. An exact negative multiple ends on the range
    // itself: x = -2 gives r = 0, and the shift makes it 1.
    const float r = x - m * static_cast<float>(n);
    // A negative or NaN product shifts the result by one period.
    return (m * x >= 0.0f) ? r : r + m;
}

void UGWrap::bindPorts() {
    inputs.bind(0, &in);
    outputs.bind(0, &out);
}

bool UGWrap::prepare() {
    stride = inputs.stride(0);
    if (inputs.isSilent(0)) outputs.setSilent(0);
    else if (inputs.isConstant(0)) outputs.setConstant(0);
    if (inputs.isChanging(0)) outputs.setChanging(0);
    return true;
}

void UGWrap::process(int n) {
    if (outputs.isSilent(0)) {
        outputs.advance(0);
    } else if (outputs.isConstant(0)) {
        outputs.put(0, wrap(*in, range));
    } else {
        const float m = range;
        for (int i = 0; i < n; ++i) out[i] = wrap(in[i * stride], m);
        in += stride * n;
        out += n;
    }
}

void UGWrap::processOne() {
    outputs.put(0, wrap(*in, range));
    in += stride;
}

void UGWrap::handleMessage(const RenderEvent& e) {
    if (e.type == kEvValue) range = e.getValue();
}

void registerWrap(ModuleFactory& factory) {
    factory.registerType(23, []() -> Module* { return new (std::nothrow) UGWrap(); });
}

}  // namespace engine
