/*
 * Selects, mixes, places, holds or generates signals, one sub-block at a time. In each module
 * prepare() stores the input strides and passes on what is known of the inputs as the state of the
 * outputs: silent, constant or changing. process() relies on that state, so it must follow
 * prepare(): a silent output is merely advanced, and a constant one gets a single value. Otherwise
 * a full block is written and the port pointers move on by n, or by nothing where the stride is 0.
 * Messages change one parameter of a module, which its next calculation picks up.
 */
#include "engine/ug/Routing.h"

#include <cmath>
#include <new>

#include "engine/EngineMath.h"
#include "engine/Memory.h"
#include "engine/ModuleFactory.h"

namespace engine {

namespace {

// Limits to [0, 1]; a value that is not a number counts as 0.
inline float unitClamp(float p) {
    // The negated test lets NaN take this branch as well.
    if (!(p >= 0.0f)) return 0.0f;
    return p > 1.0f ? 1.0f : p;
}

// Writes a full block of n samples of one input: a copy when it varies, a
// fill of its single value when it is constant.
inline void passInput(float* out, const float* src, int stride, int n) {
    // Any stride other than 0 is treated as 1, since n consecutive floats are copied.
    if (stride) copyBytes(out, src, n * static_cast<int>(sizeof(float)));
    else fillValue(out, *src, n);
}

}  // namespace

// -------------------------------------------------------- UGLinearCrossfade

void UGLinearCrossfade::bindPorts() {
    inputs.bind(0, &a);
    inputs.bind(1, &b);
    inputs.bind(2, &pos);
    outputs.bind(0, &out);
}

bool UGLinearCrossfade::prepare() {
    strideA = inputs.stride(0);
    strideB = inputs.stride(1);
    strideP = inputs.stride(2);
    // With both signals silent the position no longer matters.
    if (inputs.isSilent(0) && inputs.isSilent(1)) outputs.setSilent(0);
    if (inputs.isChanging(0) || inputs.isChanging(1) || inputs.isChanging(2)) outputs.setChanging(0);
    return true;
}

void UGLinearCrossfade::process(int n) {
    if (outputs.isSilent(0)) {
        outputs.advance(0);
        return;
    }
    const int sa = strideA, sb = strideB;
    // A constant position allows one gain for the whole block, and with it the shortcuts below. A
    // silent input is not read at all; the other is just scaled.
    if (strideP == 0) {
        const float p = unitClamp(*pos + offset);
        if (inputs.isSilent(0)) {
            for (int i = 0; i < n; ++i) out[i] = p * b[i * sb];
        } else if (inputs.isSilent(1)) {
            const float q = 1.0f - p;
            for (int i = 0; i < n; ++i) out[i] = q * a[i * sa];
        } else if (std::fabs(p) <= kSilenceThreshold) {
            // At either end of the range one input passes unmixed, which saves the arithmetic and
            // leaves its samples exact.
            passInput(out, a, sa, n);
        } else if (std::fabs(p - 1.0f) <= kSilenceThreshold) {
            passInput(out, b, sb, n);
        } else {
            for (int i = 0; i < n; ++i) {
                const float x = a[i * sa];
                // Blend with a single multiplication: p = 0.25 between 1 and 3 gives 1 + 0.25 * 2
                // = 1.5.
                out[i] = x + p * (b[i * sb] - x);
            }
        }
    } else {
        const float o = offset;
        for (int i = 0; i < n; ++i) {
            const float p = unitClamp(pos[i] + o);
            const float x = a[i * sa];
            out[i] = x + p * (b[i * sb] - x);
        }
        // Moved only here, because in the other branch the position has a stride of 0.
        pos += n;
    }
    a += sa * n;
    b += sb * n;
    out += n;
}

void UGLinearCrossfade::handleMessage(const RenderEvent& e) {
    // The offset is added to the position input before clamping, so with an offset of 0.5 an input
    // of 0 gives an even mix.
    if (e.type == kEvValue) offset = e.getValue();
}

// -------------------------------------------------------------------- UGPan

void UGPan::bindPorts() {
    inputs.bind(0, &in);
    inputs.bind(1, &pan);
    outputs.bind(0, &out0);
    outputs.bind(1, &out1);
}

bool UGPan::prepare() {
    strideIn = inputs.stride(0);
    stridePan = inputs.stride(1);
    if (inputs.isSilent(0)) {
        outputs.setSilent(0);
        outputs.setSilent(1);
    }
    if ((inputs.isChanging(0) || inputs.isChanging(1)) && !outputs.isSilent(0)) {
        outputs.setChanging(0);
        outputs.setChanging(1);
    }
    return true;
}

void UGPan::process(int n) {
    // The smoothed position y is not updated during silence; the glide goes on from where it
    // stopped when sound returns.
    if (outputs.isSilent(0)) {
        outputs.advance(0);
        outputs.advance(1);
        return;
    }
    const int sx = strideIn;
    if (stridePan == 0) {
        const float t = unitClamp(*pan + offset);
        int i = 0;
        for (; i < n; ++i) {
            // y covers 0.5 percent of the remaining distance per sample, so a jump of the pan does
            // not click. From 0 towards 0.5 the first step is 0.0025.
            y = y + (t - y) * kSmoothing + kDenormalOffset;
            // Leaves before sample i is written; the loop below starts at that same i, so no
            // sample is skipped.
            if (std::fabs(y - t) <= kCoefficientThreshold) break;
            const float x = in[i * sx];
            const float r = 1.0f - y;
            // The gains are 1 - y² and 1 - (1 - y)²: 1 and 0 at y = 0, 0.75 each in the centre, 0
            // and 1 at y = 1.
            out0[i] = x * (1.0f - y * y);
            out1[i] = x * (1.0f - r * r);
        }
        // Settled: the rest of the block uses the gains of the target itself.
        if (i < n) {
            const float r = 1.0f - t;
            const float g0 = 1.0f - t * t;
            const float g1 = 1.0f - r * r;
            for (; i < n; ++i) {
                const float x = in[i * sx];
                out0[i] = x * g0;
                out1[i] = x * g1;
            }
        }
    } else {
        const float o = offset;
        // The target may move with each sample, so there is no settled state to look for and the
        // gains are computed throughout.
        for (int i = 0; i < n; ++i) {
            const float t = unitClamp(pan[i] + o);
            y = y + (t - y) * kSmoothing + kDenormalOffset;
            const float x = in[i * sx];
            const float r = 1.0f - y;
            out0[i] = x * (1.0f - y * y);
            out1[i] = x * (1.0f - r * r);
        }
        pan += n;
    }
    in += sx * n;
    out0 += n;
    out1 += n;
}

void UGPan::handleMessage(const RenderEvent& e) {
    if (e.type == kEvValue) offset = e.getValue();
}

// --------------------------------------------------------------- UGSelectIn

void UGSelectIn::bindPorts() {
    inputs.bind(0, &a);
    inputs.bind(1, &b);
    inputs.bind(2, &sel);
    outputs.bind(0, &out);
}

bool UGSelectIn::prepare() {
    strideA = inputs.stride(0);
    strideB = inputs.stride(1);
    strideS = inputs.stride(2);
    bool silentB = inputs.isSilent(1);
    if (!inputs.isConnected(1)) {
        // The constant B value stands in for the unconnected input.
        b = &constantB;
        // With a stride of 0 the advance at the end of process() leaves b pointing at the member.
        strideB = 0;
        silentB = std::fabs(constantB) <= kSilenceThreshold;
    }
    if (inputs.isSilent(0) && silentB) {
        outputs.setSilent(0);
    } else if (inputs.isConstant(0) && strideB == 0 && inputs.isConstant(2)) {
        outputs.setConstant(0);
    }
    if (inputs.isChanging(0)) outputs.setChanging(0);
    return true;
}

void UGSelectIn::process(int n) {
    if (outputs.isSilent(0)) {
        outputs.advance(0);
        return;
    }
    if (outputs.isConstant(0)) {
        // Below 0.5 selects a; 0.5 itself, anything above and NaN select b.
        outputs.put(0, *sel < 0.5f ? *a : *b);
        return;
    }
    if (strideS == 0) {
        if (*sel < 0.5f) passInput(out, a, strideA, n);
        else passInput(out, b, strideB, n);
    } else {
        for (int i = 0; i < n; ++i) out[i] = sel[i] < 0.5f ? a[i * strideA] : b[i * strideB];
        sel += n;
    }
    a += strideA * n;
    b += strideB * n;
    out += n;
}

void UGSelectIn::handleMessage(const RenderEvent& e) {
    if (e.type == kEvValue) constantB = e.getValue();
}

// ---------------------------------------------------------- UGSampleAndHold

void UGSampleAndHold::bindPorts() {
    inputs.bind(0, &signal);
    inputs.bind(1, &trigger);
    outputs.bind(0, &out);
}

bool UGSampleAndHold::prepare() {
    strideSignal = inputs.stride(0);
    strideTrigger = inputs.stride(1);
    const bool heldZero = std::fabs(held) <= kSilenceThreshold;
    // A constant trigger has no rising edge inside the sub-block, so the output is the held value
    // throughout, and silent if that value is about zero.
    if (inputs.isConstant(1)) {
        outputs.setConstant(0);
        if (heldZero) outputs.setSilent(0);
    } else if (inputs.isSilent(0) && heldZero) {
        outputs.setSilent(0);
    }
    if (inputs.isChanging(1) && !inputs.isConstant(0)) outputs.setChanging(0);
    return true;
}

void UGSampleAndHold::process(int n) {
    if (outputs.isSilent(0)) {
        outputs.advance(0);
    } else if (outputs.isConstant(0)) {
        outputs.put(0, held);
    } else {
        // step() reads and advances both inputs itself; only the output pointer is left to move.
        for (int i = 0; i < n; ++i) out[i] = step();
        out += n;
    }
}

void UGSampleAndHold::processOne() { outputs.put(0, step()); }

void UGSampleAndHold::handleMessage(const RenderEvent& e) {
    if (e.type == kEvValue) threshold = e.getValue();
}

// ------------------------------------------------------------------ UGNoise

namespace {
// Process-wide: each new noise module takes the next seed. Touched only while
// patches are built.
uint32_t gNoiseSeed = 1647348u;

// Linear congruential step modulo 2^32, relying on unsigned overflow. The state 0xFFFFFFFF is
// replaced by 0.
inline uint32_t lcgStep(uint32_t s) {
    s = s * 69069u + 1u;
    return s == 0xFFFFFFFFu ? 0u : s;
}

// Reads the state as a signed number and scales it by 2^-31, which gives values from -1 to 1:
// 0x40000000 becomes 0.5 and 0x80000000 becomes -1.
inline float lcgSample(uint32_t s) { return static_cast<float>(static_cast<int32_t>(s)) * 4.656613e-10f; }
}  // namespace

// Taking consecutive seeds gives modules different sequences, and creating them in the same order
// in a new process repeats the same noise.
UGNoise::UGNoise() : state(gNoiseSeed++) { numOutputs = 1; }

uint32_t UGNoise::nextSeed() { return gNoiseSeed; }

bool UGNoise::prepare() {
    // The mode affects only how the output is declared; the samples are the same either way.
    if (changingMode) outputs.setChanging(0);
    return true;
}

void UGNoise::process(int n) {
    uint32_t s = state;
    int i = 0;
    // Groups of 16 and the remainder loop make the same steps, so the sequence does not depend on
    // how the samples are split into blocks.
    for (; i + 16 <= n; i += 16) {
        for (int j = 0; j < 16; ++j) {
            s = lcgStep(s);
            out[i + j] = lcgSample(s);
        }
    }
    for (; i < n; ++i) {
        s = lcgStep(s);
        out[i] = lcgSample(s);
    }
    state = s;
    out += n;
}

void UGNoise::handleMessage(const RenderEvent& e) {
    if (e.type == kEvNoiseMode) changingMode = e.isNoiseMode();
}

// ------------------------------------------------------------- registration

namespace {
// Yields a null pointer instead of an exception when memory runs out, so the caller must check the
// result.
template <class T>
Module* createRoutingModule() {
    return new (std::nothrow) T();
}
}  // namespace

void registerRouting(ModuleFactory& factory) {
    factory.registerType(9, &createRoutingModule<UGNoise>);
    factory.registerType(15, &createRoutingModule<UGLinearCrossfade>);
    factory.registerType(22, &createRoutingModule<UGPan>);
    factory.registerType(25, &createRoutingModule<UGSampleAndHold>);
    factory.registerType(32, &createRoutingModule<UGSelectIn>);
}

}  // namespace engine

