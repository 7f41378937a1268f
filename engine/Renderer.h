// Renderer: the engine as the rest of the system sees it. A handle owning one
// RendererImpl; every operation forwards to it.
//
// Set-up (message thread, before enableProcessing): setVoiceManager first,
// then linkChains, setBlockCallback, registerModuleType, addModule, connect,
// configure, setNumInputs/Outputs and mapInput/mapOutput, initial events, and
// enableProcessing last. Afterwards the engine changes only through events
// handed to process (audio thread).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/RenderEvent.h"

namespace engine {

class Module;
class RendererImpl;
class VoiceManager;
struct ModuleSetting;

using ModuleCreator = Module* (*)();

struct TransportState {
    int32_t numerator = 4;
    int32_t denominator = 4;
    float tempo = 120.0f;  // beats per minute
    double ppqPosition = 0.0;
    double loopStart = 0.0;
    double loopEnd = 4.0;
    bool playing = false;
    bool recording = false;
    bool looping = false;
};

// Implemented by the product's processor: told of every sub-block.
class BlockCallback {
public:
    virtual ~BlockCallback() = default;
    // Once per sub-block, after the processing orders are up to date and before
    // any chain is prepared (audio thread).
    virtual void subBlockStarting(int offset, int numSamples) = 0;
};

class Renderer {
public:
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Not owned. Replaces the voice chains by one chain per voice slot of vm
    // (none for null); modules of the old voice chains are destroyed.
    void setVoiceManager(VoiceManager* vm);
    // Renders one block: inputs[c]/outputs[c] are the host channels (may be the
    // same arrays); events are appended to the pending list (only read).
    void process(const float** inputs, float** outputs, int numSamples,
                 const std::vector<RenderEvent>& events, bool addToOutputs = false);
    void enableProcessing();
    void disableProcessing();
    // Non-finite or non-positive tempo becomes 120.
    void setTempo(float bpm);
    void setTimeSignature(int numerator, int denominator);
    void setTransportState(bool playing, bool recording);
    void setPpqPosition(double ppq);
    void setLoop(bool looping, double startPpq, double endPpq);
    void setInputEnabled(int channel, bool enabled);
    void setOutputEnabled(int channel, bool enabled);
    // Requests carried out at the start of the next process.
    void stopAllVoices();
    void resetAllModules();
    Module* getModule(int chain, int slot) const;
    const float* getModuleMonitor(int chain, int slot) const;
    int getNumActiveVoices() const;
    void setBlockCallback(BlockCallback* callback);
    void setSampleRate(float rate);
    void registerModuleType(int typeId, ModuleCreator create);
    // Returns the slot, or -1 when nothing was added (unknown type, chain or
    // slot out of range, slot filled, chain full, out of memory); all or
    // nothing across linked voice chains.
    int addModule(int typeId, int chain, int slot);
    // srcChain -999 disconnects the input.
    void connect(int srcChain, int srcSlot, int srcPort, int dstChain, int dstSlot, int dstInput);
    void configure(int chain, int slot, const ModuleSetting* setting);
    void addUnsharedBuffer(int slot, int port);
    bool setNumInputs(int n);
    bool setNumOutputs(int n);
    int getNumInputs() const;
    int getNumOutputs() const;
    void mapInput(int channel, int slot, int port);
    void mapOutput(int channel, int slot, int port);
    void linkChains(int chain, int otherChain);
    void setPitchFunction(float (*fn)(float));
    const char* getVersionString() const;

    RendererImpl& impl() { return *pimpl; }
    const RendererImpl& impl() const { return *pimpl; }

private:
    std::unique_ptr<RendererImpl> pimpl;
};

}  // namespace engine
