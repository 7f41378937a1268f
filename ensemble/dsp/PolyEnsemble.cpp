#include "ensemble/dsp/PolyEnsemble.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/EngineMath.h"
#include "engine/Memory.h"
#include "engine/RendererImpl.h"
#include "ensemble/dsp/EnsembleModules.h"

namespace ensemble {

using engine::RenderEvent;
using namespace polyensemble;

float polyensemble::wrapPhaseSlow(float f) {
    if (!std::isfinite(f)) return 0.0f;
    const double d = static_cast<double>(f);
    const float r = static_cast<float>(d - std::floor(d));
    return r <= 1.0f ? r : 0.0f;
}

engine::Module* CModule_PolyEnsemble::create() { return new CModule_PolyEnsemble(); }

CModule_PolyEnsemble::CModule_PolyEnsemble() {
    numInputs = 4;
    numOutputs = 2;
    wantsBlockCalls = true;
    wantsSampleRate = true;
}

CModule_PolyEnsemble::~CModule_PolyEnsemble() { freeLines(); }

void CModule_PolyEnsemble::freeLines() {
    engine::freeAligned(lineL);
    engine::freeAligned(lineR);
    lineL = lineR = nullptr;
}

void CModule_PolyEnsemble::bindPorts() {
    for (int i = 0; i < 4; ++i) inputs.bind(i, &in[i]);
    outputs.bind(0, &out[0]);
    outputs.bind(1, &out[1]);
}

bool CModule_PolyEnsemble::beginBlock() {
    const float rate = renderer ? renderer->getSampleRate() : 0.0f;
    inverseRate = rate > 0.0f ? 1.0f / rate : 0.0f;
    return true;
}

void CModule_PolyEnsemble::setSampleRate(float rate) {
    const int n = rate > 0.0f ? engine::saturatingFloatToInt(rate * 55.0f / 1000.0f) : 0;
    if (std::fabs(length - static_cast<float>(n)) <= 1e-6f && (lineL || n == 0)) return;
    freeLines();
    length = static_cast<float>(n);
    const int bytes = n > 0 && n < (1 << 28) ? n * 4 : 0;
    lineL = static_cast<float*>(engine::allocateAligned(bytes));
    lineR = static_cast<float*>(engine::allocateAligned(bytes));
    if (lineL && lineR) {
        std::memset(lineL, 0, static_cast<std::size_t>(bytes));
        std::memset(lineR, 0, static_cast<std::size_t>(bytes));
        writePos = 0.0f;
    } else {
        freeLines();
        length = 0.0f;
        writePos = 0.0f;
    }
}

bool CModule_PolyEnsemble::prepare() {
    for (int i = 0; i < 4; ++i) stride[i] = inputs.stride(i);
    const int len = static_cast<int>(length);
    viewL.set(len, lineL, nullptr);
    viewR.set(len, lineR, nullptr);
    const float rate = renderer ? renderer->getSampleRate() : 0.0f;
    samplesPerMs = rate / 1000.0f;
    mixStep = rate > 0.0f ? 1.0f / (rate * 0.1f) : 1.0f;

    const bool inputsSilent = inputs.isSilent(0) && inputs.isSilent(1);
    if (drained && inputsSilent) {
        outputs.setSilent(0);
        outputs.setSilent(1);
        return true;
    }
    if (drained) drained = false;  // sound arrives
    if (inputsSilent) {
        // Silent inputs: the outputs fall silent once the lines hold only zeros.
        drained = true;
        if (lineL && lineR) {
            for (int i = 0; i < len && drained; ++i) {
                if (!(lineL[i] == 0.0f) || !(lineR[i] == 0.0f)) drained = false;  // NaN counts as sound
            }
        }
        if (drained) {
            outputs.setSilent(0);
            outputs.setSilent(1);
            return true;
        }
    }
    outputs.setChanging(0);
    outputs.setChanging(1);
    return true;
}

float CModule_PolyEnsemble::tapPosition(float delayMs) const {
    float p = writePos - delayMs * samplesPerMs;
    if (p < 0.0f) {
        if (p > -length) {
            p += length;
        } else {
            p = p - length * std::trunc(p / length) + length;
        }
    }
    return p;
}

void CModule_PolyEnsemble::smoothAndWrite(float yL, float yR) {
    if (smoothCounter != 0) {
        --smoothCounter;
        smoothL = smoothL + (yL - smoothL) * 0.25f + engine::kDenormalOffset;
        smoothR = smoothR + (yR - smoothR) * 0.25f + engine::kDenormalOffset;
    } else {
        smoothL = yL + engine::kDenormalOffset;
        smoothR = yR + engine::kDenormalOffset;
    }
    *out[0]++ = smoothL;
    *out[1]++ = smoothR;
}

void CModule_PolyEnsemble::advanceWrite() {
    writePos += 1.0f;
    if (writePos >= length) writePos -= length;
}

void CModule_PolyEnsemble::vintageKernel(int n) {
    for (int i = 0; i < n; ++i) {
        const float r = *in[2];
        const float g = *in[3];
        in[2] += stride[2];
        in[3] += stride[3];
        const float inc = r * inverseRate;
        const ThreePhase a = stepLfo(phase[0], inc);
        const ThreePhase b = stepLfo(phase[1], 6.060606f * inc);
        const auto w = static_cast<int>(writePos);
        lineL[w] = *in[0];
        lineR[w] = *in[1];
        in[0] += stride[0];
        in[1] += stride[1];
        float d[3];
        vintageDelays(g, a, b, d);
        const float p0 = tapPosition(d[0]), p1 = tapPosition(d[1]), p2 = tapPosition(d[2]);
        const float yL = viewL.readCubicWrapped(p0) + viewL.readCubicWrapped(p1);
        const float yR = viewR.readCubicWrapped(p1) + viewR.readCubicWrapped(p2);
        smoothAndWrite(yL, yR);
        advanceWrite();
    }
}

void CModule_PolyEnsemble::modernKernel(int n) {
    for (int i = 0; i < n; ++i) {
        const float r = *in[2];
        const float g = *in[3];
        in[2] += stride[2];
        in[3] += stride[3];
        const float base = 0.3f * r * inverseRate;
        ThreePhase l[4];
        l[0] = stepLfo(phase[0], 0.56f * base);
        l[1] = stepLfo(phase[1], 6.58f * base);
        l[2] = stepLfo(phase[2], 0.72f * base);
        l[3] = stepLfo(phase[3], 8.24f * base);
        const float dryL = *in[0];
        const float dryR = *in[1];
        const auto w = static_cast<int>(writePos);
        lineL[w] = dryL;
        lineR[w] = dryR;
        in[0] += stride[0];
        in[1] += stride[1];
        float d[12];
        modernDelays(g, l, d);
        float yL = dryL;
        for (int k = 0; k < 6; ++k) yL += viewL.readCubicWrapped(tapPosition(d[k]));
        float yR = dryR;
        for (int k = 6; k < 12; ++k) yR += viewR.readCubicWrapped(tapPosition(d[k]));
        smoothAndWrite(0.3f * yL, 0.3f * yR);
        advanceWrite();
    }
}

void CModule_PolyEnsemble::runKernel(int n) {
    if (modern) {
        modernKernel(n);
    } else {
        vintageKernel(n);
    }
}

void CModule_PolyEnsemble::copyThrough(int n) {
    for (int i = 0; i < n; ++i) {
        *out[0]++ = *in[0];
        *out[1]++ = *in[1];
        in[0] += stride[0];
        in[1] += stride[1];
    }
}

void CModule_PolyEnsemble::passTimeInSilence(int n) {
    // Settings changed while nothing plays take effect with time: the wet/dry
    // ramp and the character's output smoothing advance as if sound ran.
    const float step = mixStep * static_cast<float>(n);
    mix = on ? std::min(1.0f, mix + step) : std::max(0.0f, mix - step);
    smoothCounter = smoothCounter > n ? smoothCounter - n : 0;
}

void CModule_PolyEnsemble::process(int n) {
    if (outputs.isSilent(0) && outputs.isSilent(1)) {
        passTimeInSilence(n);
        out[0] += n;
        out[1] += n;
        return;
    }
    if (!lineL || !lineR || length < 1.0f) {
        copyThrough(n);  // no lines: neither read nor written
        return;
    }
    if (on && mix >= 1.0f) {
        runKernel(n);
        return;
    }
    if (!on && mix <= 0.0f) {
        copyThrough(n);
        return;
    }
    // A wet/dry ramp runs: blend the kernel's output with the input.
    float* oL = out[0];
    float* oR = out[1];
    const float* xL = in[0];
    const float* xR = in[1];
    const int sL = stride[0], sR = stride[1];
    runKernel(n);
    signedMixStep = on ? mixStep : -mixStep;
    float m = mix;
    for (int i = 0; i < n; ++i) {
        oL[i] = (1.0f - m) * *xL + m * oL[i];
        oR[i] = (1.0f - m) * *xR + m * oR[i];
        xL += sL;
        xR += sR;
        m += signedMixStep;
        m = m < 0.0f ? 0.0f : (m > 1.0f ? 1.0f : m);
    }
    mix = m;
}

void CModule_PolyEnsemble::handleMessage(const RenderEvent& e) {
    switch (e.type) {
    case kMsgEnsembleCharacter: {
        const bool next = e.getIntValue() != 0;
        if (next != modern && !drained) smoothCounter = 256;
        modern = next;
        break;
    }
    case kMsgEnsembleOn:
        on = e.getIntValue() != 0;
        // Drained lines hold no wet sound to fade: the new setting holds at once.
        if (drained) mix = on ? 1.0f : 0.0f;
        break;
    default:
        break;
    }
}

void CModule_PolyEnsemble::reset() {
    const int len = static_cast<int>(length);
    if (lineL && lineR && len > 0) {
        std::memset(lineL, 0, static_cast<std::size_t>(len) * 4);
        std::memset(lineR, 0, static_cast<std::size_t>(len) * 4);
    }
    smoothCounter = 0;
    writePos = 0.0f;
    smoothL = smoothR = 0.0f;
    mix = on ? 1.0f : 0.0f;
}

}  // namespace ensemble
