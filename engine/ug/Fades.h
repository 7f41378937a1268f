// Gate fades: linear gain ramps on one signal (input 0 -> output 0).
//
// UGFadeIn (type id 3): closed (silent) until a gate-on, then opens over the
//   fade time (message 8, ms, default 15) and passes the signal.
// UGFadeOut (type id 4): passes the signal while the gate is on and fades it
//   to nothing over the fade time (message 11, ms, default 15) after a
//   gate-off. With `endsChain` (message 6) set it tells the renderer when its
//   voice was released and when it finished, like the envelope.
#pragma once

#include "engine/Module.h"

namespace engine {

class ModuleFactory;

class GateFade : public Module {
public:
    void bindPorts() override;
    void process(int numSamples) override;
    int getState() const { return state; }
    float getGain() const { return gain; }

protected:
    GateFade(float initialGain, int passState);
    // Shared start of prepare: the input stride and the ramp step.
    void prepareCommon();
    virtual void rampSamples(int n) = 0;

    float fadeTime = 15.0f;
    float step = 1.0f;
    int state = 0;
    int previousState = 0;
    float gain;
    const float* in = nullptr;
    float* out = nullptr;
    int inStride = 1;
    const int passState;
};

class UGFadeIn : public GateFade {
public:
    enum State { Closed = 0, Opening = 1, Open = 2 };
    UGFadeIn() : GateFade(0.0f, Open) {}
    bool prepare() override;
    void handleMessage(const RenderEvent& event) override;
    void reset() override { gain = 0.0f; }

private:
    void rampSamples(int n) override;
};

class UGFadeOut : public GateFade {
public:
    enum State { Closed = 0, Open = 1, Closing = 2 };
    UGFadeOut() : GateFade(1.0f, Open) {}
    bool prepare() override;
    void handleMessage(const RenderEvent& event) override;
    void reset() override { gain = 1.0f; }

private:
    void rampSamples(int n) override;
};

void registerFades(ModuleFactory& factory);

}  // namespace engine
