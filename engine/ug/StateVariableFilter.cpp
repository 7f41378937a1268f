/*
 * Filters a signal through two state variable sections in series, with cutoff and resonance as
 * further inputs. prepare() decides how often the coefficients are refreshed: per sample, at
 * control intervals or once per sub-block. process() uses this for whole blocks, and inside a
 * cycle processOne() does so through the routine stored in single. Both end in step(), whose
 * pointers tap1 and tap2 select the low, high or band output of the sections. The section states
 * live on between sub-blocks, and beginBlock() clears those that are no longer finite.
 */
#include "engine/ug/StateVariableFilter.h"

#include <cfloat>
#include <cmath>

#include "engine/EngineMath.h"
#include "engine/ModuleFactory.h"
#include "engine/RendererImpl.h"
#include "engine/ug/FilterCutoff.h"

namespace engine {

namespace {

constexpr int kSilentLimit = 256;  // samples of silent input before the output goes silent
// Beyond the knee k, v saturates softly towards 1.5 k (slope 1 at the knee).
inline float saturateState(float v, float k) {
    // Needs |v| > k, which the caller tests; at |v| = 0.5 k the division would be by zero. With k
    // = 1, an input of 1.5 gives 1.25 and an input of 2 gives about 1.33.
    const float over = std::fabs(v) - k;
    const float range = 0.5f * k;
    return std::copysign(k + over * range / (range + over), v);
}

// Bilinear mix of four points in a table of rows of 11: i0 and i1 are columns, j0 and j1 rows, m
// and o the fractions between them. The four weights add up to 1.
inline float blend(const float* t, int i0, int i1, int j0, int j1, float m, float o) {
    return (1.0f - m) * (1.0f - o) * t[i0 + 11 * j0] + m * (1.0f - o) * t[i1 + 11 * j0] +
           (1.0f - m) * o * t[i0 + 11 * j1] + m * o * t[i1 + 11 * j1];
}

inline void clearIfBroken(float& v) {
    // The negated comparison catches NaN as well as both infinities.
    if (!(std::fabs(v) <= FLT_MAX)) v = 0.0f;
}

}  // namespace

// Interpolates the four coefficients on a grid with steps of 0.1 in cutoff and resonance. For c =
// 0.37, x is 3.7, so columns 3 and 4 are mixed with m = 0.7.
SvfCoefficients lookupSvfCoefficients(float c, float q) {
    const float x = 10.0f * c;
    int i = saturatingFloatToInt(x);
    i = i < 0 ? 0 : (i > 10 ? 10 : i);
    const float m = x - static_cast<float>(i);
    // At the last column both neighbours coincide, so c = 1 does not read past the table.
    const int i1 = i < 10 ? i + 1 : 10;
    const float y = 10.0f * q;
    int j = saturatingFloatToInt(y);
    j = j < 0 ? 0 : (j > 10 ? 10 : j);
    const float o = y - static_cast<float>(j);
    const int j1 = j < 10 ? j + 1 : 10;
    return {blend(kSvfGrid[0], i, i1, j, j1, m, o), blend(kSvfGrid[1], i, i1, j, j1, m, o),
            blend(kSvfGrid[2], i, i1, j, j1, m, o), blend(kSvfGrid[3], i, i1, j, j1, m, o)};
}

UGDLFilter::UGDLFilter() {
    numInputs = 3;
    numOutputs = 1;
    wantsBlockCalls = true;
}

void UGDLFilter::bindPorts() {
    inputs.bind(0, &in0);
    inputs.bind(1, &in1);
    inputs.bind(2, &in2);
    outputs.bind(0, &out);
}

bool UGDLFilter::beginBlock() {
    // A broken state would otherwise feed back for good. Checking once per host block spares the
    // test per sample; hp1 and hp2 are left out because step() recomputes them before they are
    // used.
    if (checkPending) {
        clearIfBroken(x1);
        clearIfBroken(x2);
        clearIfBroken(lp1);
        clearIfBroken(bp1);
        clearIfBroken(lp2);
        clearIfBroken(bp2);
        checkPending = false;
    }
    return true;
}

void UGDLFilter::updateCoefficients(float hz, float resonance) {
    // Cutoff as a fraction of half the sample rate: 12000 Hz at 48000 gives 0.5. The tests are
    // negated so that NaN falls to the lower limit, here and for the resonance.
    float c = 2.0f * hz / rate;
    if (!(c > 0.0f)) c = 0.0f;
    else if (c > 1.0f) c = 1.0f;
    float q = resonance;
    if (!(q > 0.00001f)) q = 0.00001f;
    else if (q > 0.98f) q = 0.98f;
    // Saves the table lookup while neither value has really moved. Whatever else the results
    // depend on must therefore reset lastCutoff, as a change of filter type does.
    if (std::fabs(c - lastCutoff) <= kCoefficientThreshold && std::fabs(q - lastResonance) <= kCoefficientThreshold) {
        return;
    }
    lastCutoff = c;
    lastResonance = q;
    // More resonance lowers the gain to make up for the louder peak. At q = 0.5, type 0 gets 0.24
    // / 3 = 0.08 and the others 0.24 / 2 = 0.12.
    gain = 0.24f / ((filterType == 0 ? 4.0f : 2.0f) * q + 1.0f);
    // The state is multiplied by gain on its way out, so dividing here places the knee at the same
    // output level for any gain. A knee of 1 at gain 0.08 lets bp2 reach 12.5.
    stateKnee = resonanceKnee / gain;
    const SvfCoefficients k = lookupSvfCoefficients(c, q);
    f1 = k.f1;
    q1 = k.q1;
    f2 = k.f2;
    q2 = k.q2;
}

// The order matters: the high part uses the old low and band states, the band then uses the new
// high, and the low the new band. Each section is fed the sum of its current and previous input.
inline float UGDLFilter::step(float x) {
    hp1 = (x + x1) - (lp1 + q1 * bp1) + kDenormalOffset;
    bp1 = bp1 + f1 * hp1 + kDenormalOffset;
    lp1 = lp1 + f1 * bp1;
    x1 = x;
    const float w = *tap1;
    hp2 = (w + x2) - (lp2 + q2 * bp2);
    bp2 = bp2 + f2 * hp2;
    // The resonance stays bounded: a partial on the peak at full resonance saturates instead of ringing up.
    if (std::fabs(bp2) > stateKnee) bp2 = saturateState(bp2, stateKnee);
    // Follows the saturation, so that the low state integrates the bounded band value.
    lp2 = lp2 + f2 * bp2;
    x2 = w;
    return *tap2 * gain;
}

bool UGDLFilter::prepare() {
    pitch = renderer->getPitchFunction();
    rate = renderer->getSampleRate();
    outputs.setChanging(0);
    // Forces a coefficient update on the first sample of the sub-block on the control-rate paths.
    countdown = 0;
    controlInterval = renderer->getControlInterval();
    stride0 = inputs.stride(0);
    stride1 = inputs.stride(1);
    stride2 = inputs.stride(2);
    modulated = inputs.isChanging(1) || inputs.isChanging(2);
    bothConstant = inputs.isConstant(1) && inputs.isConstant(2);
    if (inCycle) {
        silentCount = 0;
        if (inputs.isConstant(0)) single = &UGDLFilter::oneWriteZero;
        else if (modulated) single = &UGDLFilter::onePerSample;
        else if (bothConstant) single = &UGDLFilter::oneConstantFirst;
        else single = &UGDLFilter::oneControlRate;
    } else if (inputs.isSilent(0)) {
        // The filter rings on after its input falls silent. With sub-blocks of 64, five more are
        // rendered while the count climbs to 320, and the sixth is declared silent.
        if (silentCount > kSilentLimit) outputs.setSilent(0);
        else silentCount += renderer->getSubBlockSize();
    } else {
        silentCount = 0;
    }
    return true;
}

void UGDLFilter::process(int n) {
    // Asks beginBlock() to examine the states before the next host block.
    checkPending = true;
    if (outputs.isSilent(0)) {
        outputs.advance(0);
        return;
    }
    if (modulated) {
        for (int i = 0; i < n; ++i) {
            smoothedCutoff = slewCutoff(smoothedCutoff, *in1);
            updateCoefficients(pitch(smoothedCutoff), *in2);
            in1 += stride1;
            in2 += stride2;
            out[i] = step(*in0);
            in0 += stride0;
        }
    } else if (bothConstant) {
        // Both controls hold one value for the sub-block, so one update is enough, and the cutoff
        // is taken without slewing.
        smoothedCutoff = in1[0];
        updateCoefficients(pitch(in1[0]), in2[0]);
        for (int i = 0; i < n; ++i) {
            out[i] = step(*in0);
            in0 += stride0;
        }
    } else {
        for (int i = 0; i < n; ++i) {
            if (countdown == 0) {
                countdown = controlInterval;
                // A falling cutoff is slewed as on the other paths: dropping the coefficients at once pumps the
                // resonant sections, and a cutoff jumping again and again to and from far above Nyquist blew them
                // up. A rising one is taken at once, which keeps the attacks of filter envelopes bright.
                smoothedCutoff = *in1 > smoothedCutoff ? *in1 : slewCutoff(smoothedCutoff, *in1);
                updateCoefficients(pitch(smoothedCutoff), *in2);
                if (n - i - 1 >= controlInterval) {
                    in1 += controlInterval * stride1;
                    in2 += controlInterval * stride2;
                }
            } else {
                --countdown;
            }
            out[i] = step(*in0);
            in0 += stride0;
        }
    }
    out += n;
}

void UGDLFilter::processOne() { (this->*single)(); }

void UGDLFilter::oneWriteZero() { outputs.put(0, 0.0f); }

void UGDLFilter::onePerSample() {
    checkPending = true;
    smoothedCutoff = slewCutoff(smoothedCutoff, *in1);
    updateCoefficients(pitch(smoothedCutoff), *in2);
    in1 += stride1;
    in2 += stride2;
    outputs.put(0, step(*in0));
    in0 += stride0;
}

void UGDLFilter::oneConstantFirst() {
    checkPending = true;
    smoothedCutoff = slewCutoff(smoothedCutoff, *in1);
    updateCoefficients(pitch(smoothedCutoff), *in2);
    // The constant controls have been evaluated, so the following samples only filter. prepare()
    // selects this routine again for the next sub-block.
    single = &UGDLFilter::oneFilterOnly;
    outputs.put(0, step(*in0));
    in0 += stride0;
}

// checkPending needs no setting here, since oneConstantFirst() ran before and set it.
void UGDLFilter::oneFilterOnly() {
    outputs.put(0, step(*in0));
    in0 += stride0;
}

void UGDLFilter::oneControlRate() {
    checkPending = true;
    if (countdown == 0) {
        countdown = controlInterval;
        smoothedCutoff = slewCutoff(smoothedCutoff, *in1);
        updateCoefficients(pitch(smoothedCutoff), *in2);
    } else {
        --countdown;
    }
    in1 += stride1;
    in2 += stride2;
    outputs.put(0, step(*in0));
    in0 += stride0;
}

void UGDLFilter::handleMessage(const RenderEvent& e) {
    if (e.type == kEvSaturationKnee) {
        // A knee that is not a positive number keeps the last one.
        if (e.getValue() > 0.0f && std::isfinite(e.getValue())) {
            resonanceKnee = e.getValue();
            // Applied at once, because updateCoefficients() may return early while cutoff and
            // resonance rest. A gain of 0 is skipped to avoid dividing by it.
            if (gain > 0.0f) stateKnee = resonanceKnee / gain;
        }
        return;
    }
    if (e.type != kEvFilterType) return;
    filterType = e.getFilterType();
    // The gain depends on the type: make the next update recompute even when
    // cutoff and resonance stay where they are.
    lastCutoff = -1.0f;
    // Both sections switch together, so the second one filters the same kind of output that is
    // finally heard. A type not listed keeps the previous taps.
    switch (filterType) {
    case 0:
        tap1 = &lp1;
        tap2 = &lp2;
        break;
    case 1:
        tap1 = &hp1;
        tap2 = &hp2;
        break;
    case 2:
        tap1 = &bp1;
        tap2 = &bp2;
        break;
    default:
        break;
    }
}

// Clears the signal memory only; coefficients, filter type and smoothed cutoff remain as they are.
void UGDLFilter::reset() {
    x1 = x2 = 0.0f;
    lp1 = bp1 = hp1 = 0.0f;
    lp2 = bp2 = hp2 = 0.0f;
}

namespace {
Module* createDLFilter() { return new UGDLFilter; }
}  // namespace

void registerStateVariableFilter(ModuleFactory& factory) { factory.registerType(24, &createDLFilter); }

}  // namespace engine
