// Utility modules of the engine's plumbing: UGBuffer (an output filled from
// outside, a host input's landing place, with optional silence detection),
// UGChainState (the voice chain and the index in note it runs in) and
// UGDbgDump (a debugging recorder writing a 16-bit mono WAVE file).
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/Module.h"

namespace engine {

class ModuleFactory;

class UGBuffer : public Module {
public:
    UGBuffer() { numOutputs = 1; }
    void bindPorts() override { outputs.bind(0, &out); }
    bool prepare() override;
    void process(int) override {}
    void handleMessage(const RenderEvent& e) override;

private:
    float* out = nullptr;
    bool silenceDetection = false;
};

class UGChainState : public Module {
public:
    UGChainState() { numOutputs = 2; }
    void bindPorts() override;
    bool prepare() override;
    void process(int n) override;
    void handleMessage(const RenderEvent&) override {}

private:
    float* out0 = nullptr;
    float* out1 = nullptr;
    float chainNumber = 0.0f;
    float indexInNote = 0.0f;
};

// Writes "dbgdump<slot>.wav" in the working folder. Only for development: it
// does file output on the audio thread.
class UGDbgDump : public Module {
public:
    UGDbgDump();
    ~UGDbgDump() override;
    void bindPorts() override { inputs.bind(0, &in); }
    bool beginBlock() override;
    bool prepare() override;
    void process(int n) override;
    void handleMessage(const RenderEvent& e) override;

    int getSamplesWritten() const { return samplesWritten; }

private:
    void writeSample(int32_t v);
    int32_t voiceOccupancy() const;

    const float* in = nullptr;
    int stride = 0;
    std::FILE* file = nullptr;
    int32_t samplesWritten = 0;
    float gain = 1.0f;
    int mode = 0;
    bool markerPending = true;
};

// Type ids 0, 6, 30.
void registerUtility(ModuleFactory& factory);

}  // namespace engine
