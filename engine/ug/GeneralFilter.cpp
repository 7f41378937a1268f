/*
 * Filters input 0 with a first-order low-pass or high-pass, or with a two-zero notch, using input
 * 1 as the cutoff pitch and, for the notch, input 2 as the depth. prepare looks at how the control
 * inputs change and chooses how often coefficients are recomputed, then process runs whole blocks,
 * while processOne runs the single-sample routine chosen for modules in a cycle. Both paths share
 * update and step, and the state in x1 and s2 carries over between calls.
 */
#include "engine/ug/GeneralFilter.h"

#include <cfloat>
#include <cmath>

#include "engine/EngineMath.h"
#include "engine/ModuleFactory.h"
#include "engine/RendererImpl.h"
#include "engine/ug/FilterCutoff.h"

namespace engine {

namespace {

constexpr int kSilentLimit = 128;  // samples of silent input before the output goes silent
constexpr float kTwoPi = 6.2831855f;
constexpr float kDepthSmoothing = 0.0085f;
// Lies below the range of omega, which starts at 0, so that the next update recomputes the
// coefficients.
constexpr float kForceUpdate = -1000.0f;

enum Mode { PerSample = 0, Constant = 1, ControlRate = 2 };

}  // namespace

UGGenFilter::UGGenFilter() {
    numInputs = 3;
    numOutputs = 1;
}

void UGGenFilter::bindPorts() {
    inputs.bind(0, &in0);
    inputs.bind(1, &in1);
    inputs.bind(2, &in2);
    outputs.bind(0, &out);
}

template <bool Notch>
void UGGenFilter::update() {
    const float f = pitch(smoothedCutoff);
    if constexpr (!Notch) {
        float w;
        if (f <= 0.0f) w = 0.0f;
        else if (f < rate * 0.5f) w = kTwoPi * f;
        else w = kTwoPi * (rate * 0.5f);
        // The coefficients stay as they are for tiny moves. Code that zeroes them therefore also
        // has to set lastOmega to kForceUpdate, or this return would leave them at 0.
        if (std::fabs(w - lastOmega) <= kCoefficientThreshold) return;
        lastOmega = w;
        const float k = 2.0f * rate;
        // At 48000 Hz and 1000 Hz, w is 6283 and k is 96000, so the low-pass gets b0 = b1 = 0.0614
        // and b2 = 0.877. These add up to 1, so a constant input passes at unity gain.
        const float o = 1.0f / (w + k);
        b2 = o * (k - w);
        if (filterType == 0) {
            b0 = b1 = w * o;
        } else {
            b0 = k * o;
            b1 = -k * o;
        }
    } else {
        float w;
        if (f <= 20.0f) w = kTwoPi * 20.0f;
        else if (f < 0.49999f * rate) w = kTwoPi * f;
        else w = kTwoPi * (0.49999f * rate);
        const float h = smoothedDepth;
        float c, d;
        if (h >= 1.0f) {
            c = 1.0f;
            d = -2.0f;
        } else if (h > 0.0f) {
            d = -2.0f * h;
            c = h * h;
        } else {  // also a NaN depth
            c = 0.0f;
            d = -0.0f;
        }
        const float a = std::cos(w / rate);
        // Scales the three magnitudes to add up to 1, so the notch cannot exceed the input peak,
        // apart from the tiny offsets. At a quarter of the rate the cosine is 0: depth 1 gives
        // 0.5, 0, 0.5, which cancels that frequency, and depth 0 gives 1, 0, 0, the plain input.
        const float e = 1.0f / (std::fabs(a * d) + 1.0f + c);
        b0 = e;
        b1 = a * d * e;
        b2 = c * e;
    }
}

template <bool Notch>
inline float UGGenFilter::step(float x) {
    const float y = b0 * (x + kDenormalOffset) + b1 * x1 + b2 * s2 + kDenormalOffset;
    // s2 is the input two samples back for the notch and the last output otherwise. It has to be
    // taken before x1 is overwritten.
    s2 = Notch ? x1 : y;
    x1 = x + kDenormalOffset;
    return y;
}

// Per-sample modulation: the cutoff slews, the depth follows a one-pole.
template <bool Notch>
inline void UGGenFilter::smoothControls() {
    smoothedCutoff = slewCutoff(smoothedCutoff, *in1);
    if constexpr (Notch) smoothedDepth = smoothedDepth + (*in2 - smoothedDepth) * kDepthSmoothing + kDenormalOffset;
}

// Control-rate and constant updates take the inputs as they are.
template <bool Notch>
inline void UGGenFilter::takeControls() {
    smoothedCutoff = *in1;
    if constexpr (Notch) smoothedDepth = *in2;
}

bool UGGenFilter::prepare() {
    pitch = renderer->getPitchFunction();
    rate = renderer->getSampleRate();
    outputs.setChanging(0);
    stride0 = inputs.stride(0);
    stride1 = inputs.stride(1);
    stride2 = inputs.stride(2);
    // Makes the first control-rate sample of this run update the coefficients.
    countdown = 0;
    controlInterval = renderer->getControlInterval();

    // A NaN or infinite input would otherwise stay in the recursion for good.
    if (!(std::fabs(x1) <= FLT_MAX) || !(std::fabs(s2) <= FLT_MAX)) x1 = s2 = 0.0f;

    if (notch) {
        mode = (inputs.isChanging(1) || inputs.isChanging(2)) ? PerSample
               : (inputs.isConstant(1) && inputs.isConstant(2)) ? Constant
                                                                 : ControlRate;
    } else {
        mode = inputs.isChanging(1) ? PerSample : inputs.isConstant(1) ? Constant : ControlRate;
    }

    if (inCycle) {
        silentCount = 0;
        if (inputs.isChanging(1)) {
            single = notch ? &UGGenFilter::onePerSample<true> : &UGGenFilter::onePerSample<false>;
        } else if (inputs.isConstant(1)) {
            single = notch ? &UGGenFilter::oneConstantFirst<true> : &UGGenFilter::oneConstantFirst<false>;
        } else {
            single = notch ? &UGGenFilter::oneControlRate<true> : &UGGenFilter::oneControlRate<false>;
        }
    } else if (!inputs.isSilent(0)) {
        silentCount = 0;
    } else if (silentCount <= kSilentLimit) {
        // Lets the filter ring out first. With sub-blocks of 64 the count goes to 64, 128 and 192,
        // and the fourth silent sub-block is marked silent.
        silentCount += renderer->getSubBlockSize();
    } else {
        outputs.setSilent(0);
    }
    return true;
}

template <bool Notch>
void UGGenFilter::block(int n) {
    switch (mode) {
    case PerSample:
        for (int i = 0; i < n; ++i) {
            smoothControls<Notch>();
            update<Notch>();
            in1 += stride1;
            in2 += stride2;
            out[i] = step<Notch>(*in0);
            in0 += stride0;
        }
        break;
    case Constant:
        takeControls<Notch>();
        update<Notch>();
        for (int i = 0; i < n; ++i) {
            out[i] = step<Notch>(*in0);
            in0 += stride0;
        }
        break;
    default:
        for (int i = 0; i < n; ++i) {
            if (countdown == 0) {
                countdown = controlInterval;
                takeControls<Notch>();
                update<Notch>();
                // Moves the control pointers by a whole interval if that many samples follow, so
                // the next read stays inside the block.
                if (n - i - 1 >= controlInterval) {
                    in1 += controlInterval * stride1;
                    if constexpr (Notch) in2 += controlInterval * stride2;
                }
            } else {
                --countdown;
            }
            out[i] = step<Notch>(*in0);
            in0 += stride0;
        }
        break;
    }
    out += n;
}

void UGGenFilter::process(int n) {
    if (outputs.isSilent(0)) {
        outputs.advance(0);
        return;
    }
    if (notch) block<true>(n);
    else block<false>(n);
}

void UGGenFilter::processOne() {
    if (single) (this->*single)();
    else outputs.put(0, 0.0f);
}

template <bool Notch>
void UGGenFilter::onePerSample() {
    smoothControls<Notch>();
    update<Notch>();
    in1 += stride1;
    in2 += stride2;
    outputs.put(0, step<Notch>(*in0));
    in0 += stride0;
}

template <bool Notch>
void UGGenFilter::oneConstantFirst() {
    smoothControls<Notch>();
    update<Notch>();
    // The rest of the sub-block reuses these coefficients. prepare selects the first-sample
    // routine again, so a constant cutoff is approached by one slew step per sub-block.
    single = &UGGenFilter::oneFilterOnly<Notch>;
    outputs.put(0, step<Notch>(*in0));
    in0 += stride0;
}

template <bool Notch>
void UGGenFilter::oneFilterOnly() {
    outputs.put(0, step<Notch>(*in0));
    in0 += stride0;
}

template <bool Notch>
void UGGenFilter::oneControlRate() {
    takeControls<Notch>();
    if (countdown == 0) {
        countdown = controlInterval;
        update<Notch>();
    } else {
        --countdown;
    }
    in1 += stride1;
    in2 += stride2;
    outputs.put(0, step<Notch>(*in0));
    in0 += stride0;
}

void UGGenFilter::handleMessage(const RenderEvent& e) {
    if (e.type != kEvFilterType) return;
    const int v = e.getFilterType();
    const auto u = static_cast<unsigned>(v);
    // Types other than 0, 1 and 3 keep the current notch setting; the cast turns negative values
    // into large ones, which land there too.
    if (u <= 1u) notch = false;
    else if (u == 3u) notch = true;
    filterType = v;
    b0 = b1 = b2 = 0.0f;
    // s2 means a past output in one form and a past input in the other, so old state cannot carry
    // over.
    x1 = s2 = 0.0f;
    lastOmega = kForceUpdate;
}

// Clears the signal history but keeps the filter type and the smoothed cutoff and depth.
void UGGenFilter::reset() {
    b0 = b1 = b2 = 0.0f;
    x1 = s2 = 0.0f;
    lastOmega = kForceUpdate;
}

namespace {
Module* createGenFilter() { return new UGGenFilter; }
}  // namespace

void registerGeneralFilter(ModuleFactory& factory) { factory.registerType(34, &createGenFilter); }

}  // namespace engine
