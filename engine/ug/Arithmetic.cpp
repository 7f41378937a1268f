/*
 * Runs element-wise arithmetic, clamping and comparison on blocks of float samples. Each module's
 * bindPorts gives the ports the addresses of its sample pointers, prepare turns the input flags
 * into strides and output flags, and process then writes the block and moves the pointers on so
 * that the next call continues there. The binary modules, the four-input sum and the comparison
 * store the chosen routine as a member pointer, while copy and clamp test the output flags again
 * on each call. A constant output costs one evaluation, whatever the block length. prepare has to
 * come first, since strides and flags are settled there.
 */
#include "engine/ug/Arithmetic.h"

#include <cmath>
#include <new>

#include "engine/EngineMath.h"
#include "engine/Memory.h"
#include "engine/ModuleFactory.h"

namespace engine {

namespace {

inline bool nearZero(float v) { return std::fabs(v) <= kSilenceThreshold; }
inline bool nearOne(float v) { return std::fabs(v - 1.0f) <= kSilenceThreshold; }

// out[i] = op(a[i * SA], b[i * SB]), sixteen samples per step, then the rest.
// A constant operand is read once: the compiler cannot tell that writing o
// leaves it alone, and reloading it per sample kept the loop scalar.
template <int SA, int SB, class F>
inline void binaryLoop(const float* a, const float* b, float* o, int n, F op) {
    // With SA = 0 only a[0] is ever read, so a may point at a single float such as a module's
    // constant; the same holds for b and SB. Both first elements are read even when n is 0.
    const float ka = a[0], kb = b[0];
    auto at = [&](int i) { if constexpr (SA != 0) return a[i]; else return ka; };
    auto bt = [&](int i) { if constexpr (SB != 0) return b[i]; else return kb; };
    int i = 0;
    // For n = 37 this loop covers samples 0 to 31 in two steps and the tail loop does 32 to 36.
    // The fixed inner count is what lets the compiler vectorise.
    for (; i + 16 <= n; i += 16) {
        for (int j = 0; j < 16; ++j) o[i + j] = op(at(i + j), bt(i + j));
    }
    for (; i < n; ++i) o[i] = op(at(i), bt(i));
}

inline void copyFloats(float* dst, const float* src, int n) {
    copyBytes(dst, src, n * static_cast<int>(sizeof(float)));
}

}  // namespace

// A divisor within the silence threshold gives 0 instead of a huge or infinite quotient.
// UG2Divide::prepare relies on this when it marks the output silent for a silent divisor.
float DivideOp::apply(float a, float b) { return std::fabs(b) <= kSilenceThreshold ? 0.0f : a / b; }

// ------------------------------------------------------------ UGBinaryArith

template <class Op>
void UGBinaryArith<Op>::bindPorts() {
    inputs.bind(0, &in0);
    inputs.bind(1, &in1);
    outputs.bind(0, &out);
}

template <class Op>
void UGBinaryArith<Op>::handleMessage(const RenderEvent& e) {
    if (e.type == kEvValue) constant = e.getValue();
}

// Call this after the strides have been read from the inputs, because it overwrites one of them.
// With stride 0 the pointer stays on the member however many samples are processed, and a later
// value message is seen through it without repointing.
template <class Op>
void UGBinaryArith<Op>::useConstantFor(int input) {
    if (input == 0) {
        in0 = &constant;
        stride0 = 0;
    } else {
        in1 = &constant;
        stride1 = 0;
    }
}

// Reads the flags that prepare has just set on the output, so it must be prepare's last step.
// Silent is tested before constant, and both before special, so callers may pass a special value
// without checking whether it still matters.
template <class Op>
void UGBinaryArith<Op>::pickRoutines(bool silentOneWritesZero, int special) {
    if (outputs.isSilent(0)) {
        block = &UGBinaryArith::blockSilent;
        one = silentOneWritesZero ? &UGBinaryArith::oneZero : &UGBinaryArith::oneApply;
        return;
    }
    one = &UGBinaryArith::oneApply;
    if (outputs.isConstant(0)) {
        block = &UGBinaryArith::blockConstant;
    } else if (special == 0 && stride0 == 1) {
        // The stride test guards the copy: a stride 0 operand is one float, and copying n floats
        // from it would read past it. Such a case falls through to the loops below.
        block = &UGBinaryArith::blockCopy0;
    } else if (special == 1 && stride1 == 1) {
        block = &UGBinaryArith::blockCopy1;
    } else if (special == 2 && stride0 == 0 && stride1 == 1) {
        block = &UGBinaryArith::blockUnit0;
    } else if (special == 3 && stride1 == 0 && stride0 == 1) {
        block = &UGBinaryArith::blockUnit1;
    } else if (stride0 && stride1) {
        // From here any nonzero stride is handled as 1, because the loop templates exist only for
        // strides 0 and 1.
        block = &UGBinaryArith::template blockLoop<1, 1>;
    } else if (stride0) {
        block = &UGBinaryArith::template blockLoop<1, 0>;
    } else if (stride1) {
        block = &UGBinaryArith::template blockLoop<0, 1>;
    } else {
        block = &UGBinaryArith::template blockLoop<0, 0>;
    }
}

template <class Op>
void UGBinaryArith<Op>::blockSilent(int) {
    outputs.advance(0);
}

template <class Op>
void UGBinaryArith<Op>::blockConstant(int) {
    // One evaluation stands for the whole block, so n is not needed.
    outputs.put(0, Op::apply(*in0, *in1));
}

template <class Op>
template <int SA, int SB>
void UGBinaryArith<Op>::blockLoop(int n) {
    binaryLoop<SA, SB>(in0, in1, out, n, [](float a, float b) { return Op::apply(a, b); });
    in0 += SA * n;
    in1 += SB * n;
    out += n;
}

template <class Op>
void UGBinaryArith<Op>::blockCopy0(int n) {
    copyFloats(out, in0, n);
    in0 += n;
    // The operand that is not copied still moves by its own stride, so both inputs stay at the
    // same sample for the next call.
    in1 += stride1 * n;
    out += n;
}

template <class Op>
void UGBinaryArith<Op>::blockCopy1(int n) {
    copyFloats(out, in1, n);
    in0 += stride0 * n;
    in1 += n;
    out += n;
}

// Valid only for an operation where 1 leaves the other operand unchanged. UG2Multiply is the only
// caller that asks for it or for blockUnit1; the test allows a deviation of kSilenceThreshold from
// 1.
template <class Op>
void UGBinaryArith<Op>::blockUnit0(int n) {
    if (nearOne(*in0)) blockCopy1(n);
    else blockLoop<0, 1>(n);
}

template <class Op>
void UGBinaryArith<Op>::blockUnit1(int n) {
    if (nearOne(*in1)) blockCopy0(n);
    else blockLoop<1, 0>(n);
}

// Writes an exact zero without the denormal offset, but still steps the inputs so that a following
// sample or block reads from the right place.
template <class Op>
void UGBinaryArith<Op>::oneZero() {
    outputs.put(0, 0.0f);
    in0 += stride0;
    in1 += stride1;
}

template <class Op>
void UGBinaryArith<Op>::oneApply() {
    // The offset keeps very small results out of the slow denormal range. The block routines write
    // the plain result, so the two paths differ by this amount.
    outputs.put(0, Op::apply(*in0, *in1) + kDenormalOffset);
    in0 += stride0;
    in1 += stride1;
}

// The member templates are defined in this source file, so other sources can link against them
// only through these instantiations. A further operation needs its own line here.
template class UGBinaryArith<AddOp>;
template class UGBinaryArith<SubtractOp>;
template class UGBinaryArith<MultiplyOp>;
template class UGBinaryArith<DivideOp>;

// ------------------------------------------------------------------- UG2Add

bool UG2Add::prepare() {
    stride0 = inputs.stride(0);
    stride1 = inputs.stride(1);
    const bool s0 = inputs.isSilent(0), s1 = inputs.isSilent(1);
    const bool c0 = inputs.isConstant(0), c1 = inputs.isConstant(1);
    const bool h0 = inputs.isChanging(0), h1 = inputs.isChanging(1);
    int copy = -1;
    if (inputs.isConnected(1)) {
        if (s0 && s1) outputs.setSilent(0);
        else if (c0 && c1) outputs.setConstant(0);
        if (h0 || h1) outputs.setChanging(0);
        // Adding silence changes nothing, so the other input can be copied. When both are silent
        // copy becomes 0, but pickRoutines has already settled on the silent routine by then.
        if (s1) copy = 0;
        else if (s0) copy = 1;
    } else {
        useConstantFor(1);
        // Both parts must be near zero: a silent input plus a constant of 0.5 is a steady 0.5, not
        // silence.
        if (s0 && nearZero(constant)) outputs.setSilent(0);
        else if (c0) outputs.setConstant(0);
        if (h0) outputs.setChanging(0);
    }
    pickRoutines(true, copy);
    return true;
}

// -------------------------------------------------------------- UG2Subtract

bool UG2Subtract::prepare() {
    stride0 = inputs.stride(0);
    stride1 = inputs.stride(1);
    const bool s0 = inputs.isSilent(0), s1 = inputs.isSilent(1);
    const bool c0 = inputs.isConstant(0), c1 = inputs.isConstant(1);
    const bool h0 = inputs.isChanging(0), h1 = inputs.isChanging(1);
    int copy = -1;
    // The constant is the left operand here. No copy is chosen even for a constant of zero, since
    // 0 - b is -b and not b.
    if (!inputs.isConnected(0)) {
        useConstantFor(0);
        if (s1 && nearZero(constant)) outputs.setSilent(0);
        else if (c1) outputs.setConstant(0);
        if (h1) outputs.setChanging(0);
    } else if (!inputs.isConnected(1)) {
        useConstantFor(1);
        if (s0 && nearZero(constant)) outputs.setSilent(0);
        else if (c0) outputs.setConstant(0);
        if (h0) outputs.setChanging(0);
        // a - 0 is a, so input 0 can be copied straight through.
        if (nearZero(constant)) copy = 0;
    } else {
        if (s0 && s1) outputs.setSilent(0);
        else if (c0 && c1) outputs.setConstant(0);
        if (h0 || h1) outputs.setChanging(0);
    }
    pickRoutines(true, copy);
    return true;
}

// -------------------------------------------------------------- UG2Multiply

bool UG2Multiply::prepare() {
    stride0 = inputs.stride(0);
    stride1 = inputs.stride(1);
    const bool s0 = inputs.isSilent(0), s1 = inputs.isSilent(1);
    const bool c0 = inputs.isConstant(0), c1 = inputs.isConstant(1);
    const bool h0 = inputs.isChanging(0), h1 = inputs.isChanging(1);
    int special = -1;
    const bool connected1 = inputs.isConnected(1);
    if (connected1) {
        // One silent factor is enough to silence a product, whereas a sum needs both. The changing
        // flag is set only when the output is neither silent nor constant.
        if (s0 || s1) outputs.setSilent(0);
        else if (c0 && c1) outputs.setConstant(0);
        else if (h0 || h1) outputs.setChanging(0);
        // The constant factor selects the unit test: 2 when it is input 0, 3 when it is input 1.
        // If both are constant, the output flag decides in pickRoutines and this choice has no
        // effect.
        if (c0) special = 2;
        else if (c1) special = 3;
    } else {
        useConstantFor(1);
        // A near-zero gain silences the output whatever the input does, which is why the changing
        // flag is withheld below as well.
        const bool kZero = nearZero(constant);
        if (s0 || kZero) outputs.setSilent(0);
        else if (c0) outputs.setConstant(0);
        if (h0 && !kZero) outputs.setChanging(0);
        special = 3;
    }
    // With both inputs connected the single-sample routine keeps computing
    // a * b even when the output is silent.
    pickRoutines(!connected1, special);
    return true;
}

// ---------------------------------------------------------------- UG2Divide

bool UG2Divide::prepare() {
    stride0 = inputs.stride(0);
    stride1 = inputs.stride(1);
    const bool s0 = inputs.isSilent(0), s1 = inputs.isSilent(1);
    const bool c0 = inputs.isConstant(0), c1 = inputs.isConstant(1);
    const bool h0 = inputs.isChanging(0), h1 = inputs.isChanging(1);
    if (!inputs.isConnected(0)) {
        useConstantFor(0);
        // A silent divisor makes DivideOp return 0 for every sample, so the output is silent even
        // with a nonzero constant as dividend.
        if (s1) outputs.setSilent(0);
        else if (c1) outputs.setConstant(0);
        if (h1) outputs.setChanging(0);
    } else if (!inputs.isConnected(1)) {
        useConstantFor(1);
        if (nearZero(constant) || s0) outputs.setSilent(0);
        else if (c0) outputs.setConstant(0);
        if (h0) outputs.setChanging(0);
    } else {
        if (s0 || s1) outputs.setSilent(0);
        else if (c0 && c1) outputs.setConstant(0);
        if (h0 || h1) outputs.setChanging(0);
    }
    // No copy or unit shortcut applies to division, so a varying output goes through the loop for
    // its strides.
    pickRoutines(true, -1);
    return true;
}

// ------------------------------------------------------------------- UG4Add

void UG4Add::bindPorts() {
    for (int i = 0; i < 4; ++i) inputs.bind(i, &in[i]);
    outputs.bind(0, &out);
}

bool UG4Add::prepare() {
    bool allSilent = true, allConstant = true, anyChanging = false;
    int varying = 0;
    for (int i = 0; i < 4; ++i) {
        stride[i] = inputs.stride(i);
        allSilent = allSilent && inputs.isSilent(i);
        allConstant = allConstant && inputs.isConstant(i);
        anyChanging = anyChanging || inputs.isChanging(i);
        // Builds a bit mask of the inputs that move: inputs 0 and 2 varying give 1 + 4 = 5, which
        // selects blockSum<5>.
        if (stride[i]) varying |= 1 << i;
    }
    if (allSilent) outputs.setSilent(0);
    else if (allConstant) outputs.setConstant(0);
    if (anyChanging) outputs.setChanging(0);

    // Indexed by the mask, so entry k must be blockSum<k>. Entry 0 has no moving input and
    // therefore needs only one evaluation.
    static constexpr Block kSums[16] = {
        &UG4Add::blockConstant,   &UG4Add::blockSum<1>,  &UG4Add::blockSum<2>,  &UG4Add::blockSum<3>,
        &UG4Add::blockSum<4>,     &UG4Add::blockSum<5>,  &UG4Add::blockSum<6>,  &UG4Add::blockSum<7>,
        &UG4Add::blockSum<8>,     &UG4Add::blockSum<9>,  &UG4Add::blockSum<10>, &UG4Add::blockSum<11>,
        &UG4Add::blockSum<12>,    &UG4Add::blockSum<13>, &UG4Add::blockSum<14>, &UG4Add::blockSum<15>,
    };
    if (outputs.isSilent(0)) block = &UG4Add::blockSilent;
    else if (outputs.isConstant(0)) block = &UG4Add::blockConstant;
    else block = kSums[varying];
    return true;
}

void UG4Add::blockSilent(int) { outputs.advance(0); }

void UG4Add::blockConstant(int) { outputs.put(0, *in[0] + *in[1] + *in[2] + *in[3]); }

template <int Varying>
void UG4Add::blockSum(int n) {
    // The constant inputs are summed once; the loop adds the varying ones.
    float base = 0.0f;
    // Varying is a template argument, so these tests are settled at compile time. With Varying =
    // 5, inputs 1 and 3 go into base and the loop adds only inputs 0 and 2.
    for (int k = 0; k < 4; ++k) {
        if (!(Varying & (1 << k))) base += *in[k];
    }
    const float* a = in[0];
    const float* b = in[1];
    const float* c = in[2];
    const float* d = in[3];
    for (int i = 0; i < n; ++i) {
        float s = base;
        if constexpr ((Varying & 1) != 0) s += a[i];
        if constexpr ((Varying & 2) != 0) s += b[i];
        if constexpr ((Varying & 4) != 0) s += c[i];
        if constexpr ((Varying & 8) != 0) s += d[i];
        out[i] = s;
    }
    // Only the moving inputs advance; the others stay on their single value, matching their stride
    // of 0.
    for (int k = 0; k < 4; ++k) {
        if (Varying & (1 << k)) in[k] += n;
    }
    out += n;
}

void UG4Add::processOne() {
    // Computes the sum whatever the output flags say, so a silent output still receives the offset
    // here.
    outputs.put(0, *in[0] + *in[1] + *in[2] + *in[3] + kDenormalOffset);
    for (int k = 0; k < 4; ++k) in[k] += stride[k];
}

// ------------------------------------------------------------------- UGCopy

void UGCopy::bindPorts() {
    inputs.bind(0, &in);
    outputs.bind(0, &out);
}

bool UGCopy::prepare() {
    stride = inputs.stride(0);
    if (inputs.isSilent(0)) outputs.setSilent(0);
    else if (inputs.isConstant(0)) outputs.setConstant(0);
    if (inputs.isChanging(0)) outputs.setChanging(0);
    return true;
}

// Only the last branch moves the input pointer, and it takes the input as n consecutive samples; a
// constant input has just one value to pass on.
void UGCopy::process(int n) {
    if (outputs.isSilent(0)) {
        outputs.advance(0);
    } else if (outputs.isConstant(0)) {
        outputs.put(0, *in);
    } else {
        copyFloats(out, in, n);
        in += n;
        out += n;
    }
}

void UGCopy::processOne() {
    // Silence stays an exact zero here; the denormal offset is added only to a real signal.
    if (outputs.isSilent(0)) {
        outputs.put(0, 0.0f);
    } else {
        outputs.put(0, *in + kDenormalOffset);
    }
    in += stride;
}

// ----------------------------------------------------------------- UGBounds

void UGBounds::bindPorts() {
    inputs.bind(0, &in);
    outputs.bind(0, &out);
}

bool UGBounds::prepare() {
    stride = inputs.stride(0);
    // Silent input gives silent output only if 0 lies within the bounds. With lower = 0.2 the
    // clamp turns 0 into 0.2, which must not be flagged as silence.
    if (inputs.isSilent(0) && lower <= 0.0f && upper >= 0.0f) outputs.setSilent(0);
    else if (inputs.isConstant(0)) outputs.setConstant(0);
    if (inputs.isChanging(0)) outputs.setChanging(0);
    return true;
}

void UGBounds::process(int n) {
    if (outputs.isSilent(0)) {
        outputs.advance(0);
    } else if (outputs.isConstant(0)) {
        outputs.put(0, clamp(*in));
    } else {
        // Local copies, because a write through out might alias the float members and force the
        // compiler to reload them for each sample.
        const float lo = lower, hi = upper;
        for (int i = 0; i < n; ++i) {
            const float x = in[i];
            // With bounds -1 and 1, an input of 1.7 gives 1, -3 gives -1 and 0.25 passes. A NaN
            // fails the first comparison and comes out as the lower bound.
            out[i] = x > lo ? (hi > x ? x : hi) : lo;
        }
        in += n;
        out += n;
    }
}

void UGBounds::processOne() {
    if (outputs.isSilent(0)) {
        outputs.put(0, 0.0f);
    } else {
        outputs.put(0, clamp(*in) + kDenormalOffset);
    }
    in += stride;
}

void UGBounds::handleMessage(const RenderEvent& e) {
    if (e.type == kEvUpperBound) upper = e.getUpperBound();
    else if (e.type == kEvLowerBound) lower = e.getLowerBound();
}

// ---------------------------------------------------------------- UGCompare

namespace {
// Modes 0 and 1 test equality and inequality with a tolerance of kSilenceThreshold; modes 2 to 5
// compare exactly. Any comparison with NaN is false, so a NaN operand gives 0 in all six modes.
template <int Mode>
inline float relation(float a, float b) {
    if constexpr (Mode == 1) return std::fabs(a - b) > kSilenceThreshold ? 1.0f : 0.0f;
    if constexpr (Mode == 2) return a < b ? 1.0f : 0.0f;
    if constexpr (Mode == 3) return a > b ? 1.0f : 0.0f;
    if constexpr (Mode == 4) return a <= b ? 1.0f : 0.0f;
    if constexpr (Mode == 5) return a >= b ? 1.0f : 0.0f;
    return std::fabs(a - b) <= kSilenceThreshold ? 1.0f : 0.0f;
}
}  // namespace

void UGCompare::bindPorts() {
    inputs.bind(0, &in0);
    inputs.bind(1, &in1);
    outputs.bind(0, &out);
}

bool UGCompare::prepare() {
    stride0 = inputs.stride(0);
    stride1 = inputs.stride(1);
    if (!inputs.isConnected(1)) {
        in1 = &constant;
        stride1 = 0;
    }
    // An unconnected input 1 reads the member constant, so it counts as constant. The output is
    // never marked silent, because two silent inputs can still compare as 1, for instance in the
    // equality mode.
    const bool c1 = inputs.isConstant(1) || !inputs.isConnected(1);
    if (inputs.isConstant(0) && c1) outputs.setConstant(0);
    if (inputs.isChanging(0) || inputs.isChanging(1)) outputs.setChanging(0);

    static constexpr Block kConstant[6] = {
        &UGCompare::blockConstant<0>, &UGCompare::blockConstant<1>, &UGCompare::blockConstant<2>,
        &UGCompare::blockConstant<3>, &UGCompare::blockConstant<4>, &UGCompare::blockConstant<5>,
    };
    static constexpr Block kLoop[6] = {
        &UGCompare::blockLoop<0>, &UGCompare::blockLoop<1>, &UGCompare::blockLoop<2>,
        &UGCompare::blockLoop<3>, &UGCompare::blockLoop<4>, &UGCompare::blockLoop<5>,
    };
    // The mode is taken as unsigned: anything outside 0..5 compares for equality.
    const unsigned m = static_cast<unsigned>(mode);
    // A negative mode wraps to a large unsigned value, so the single test against 5 catches both
    // ends: -1 becomes 4294967295 and selects index 0.
    const int index = m <= 5u ? static_cast<int>(m) : 0;
    block = outputs.isConstant(0) ? kConstant[index] : kLoop[index];
    return true;
}

template <int Mode>
void UGCompare::blockConstant(int) {
    outputs.put(0, relation<Mode>(*in0, *in1));
}

template <int Mode>
void UGCompare::blockLoop(int n) {
    // Strides are applied at run time here, so one loop per mode serves both fixed and moving
    // operands.
    for (int i = 0; i < n; ++i) {
        *out++ = relation<Mode>(*in0, *in1);
        in0 += stride0;
        in1 += stride1;
    }
}

void UGCompare::handleMessage(const RenderEvent& e) {
    // A new constant is seen by the next process call through in1, while a new mode takes effect
    // only when prepare picks the routine again.
    if (e.type == kEvValue) constant = e.getValue();
    else if (e.type == kEvCompareMode) mode = e.getCompareMode();
}

// ------------------------------------------------------------- registration

namespace {
template <class T>
Module* createArithmeticModule() {
    // The nothrow form returns a null pointer when memory runs out, so the caller of the creator
    // has to check for it.
    return new (std::nothrow) T();
}
}  // namespace

void registerArithmetic(ModuleFactory& factory) {
    factory.registerType(5, &createArithmeticModule<UGCopy>);
    factory.registerType(7, &createArithmeticModule<UG2Multiply>);
    factory.registerType(11, &createArithmeticModule<UG2Add>);
    factory.registerType(12, &createArithmeticModule<UG4Add>);
    factory.registerType(13, &createArithmeticModule<UG2Subtract>);
    factory.registerType(14, &createArithmeticModule<UG2Divide>);
    factory.registerType(26, &createArithmeticModule<UGBounds>);
    factory.registerType(31, &createArithmeticModule<UGCompare>);
}

}  // namespace engine
