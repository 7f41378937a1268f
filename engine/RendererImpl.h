// RendererImpl: the engine object. Owns the input chain, the output chain, the
// voice chains, the module factory, the host channel maps, the transport, the
// output buffer pool and the pending events.
//
// Services for modules (audio thread, through Module::renderer):
//   getSampleRate, getSubBlockSize, getControlInterval, getTransport,
//   getSilentBuffer, getPitchFunction, getVoiceManager,
//   voiceReleased(chainIndex)  - an envelope of that voice began its release
//   voiceFinished(chainIndex)  - a chain-ending module finished; frees the
//                                voice when all of its chain have finished
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Chain.h"
#include "engine/EngineMath.h"
#include "engine/Module.h"
#include "engine/ModuleFactory.h"
#include "engine/RenderEvent.h"
#include "engine/Renderer.h"
#include "engine/VoiceManager.h"

namespace engine {

struct ChannelMap {
    int32_t slot = 0;
    int32_t port = 0;
    bool enabled = false;
};

struct ModuleRef {
    int32_t chain;
    int32_t slot;
    Module* module;
};

struct PooledBuffer {
    int32_t group;  // -2 input chain, -1 output chain, 0 voice chains
    int32_t slot;
    int32_t port;
    float* buffer;  // 256 floats, 16-byte aligned, zeroed when created
    int32_t users;
};

struct BufferKey {
    int32_t slot;
    int32_t port;
};

class RendererImpl {
public:
    // Room of the pending list, fixed at construction: events handed over
    // beyond it are dropped and counted (getPendingOverflowCount).
    static constexpr int kPendingCapacity = 8192;
    // Host input samples that are not finite or lie beyond this magnitude
    // (+60 dBFS: damage, not audio) enter the engine as 0, so that no
    // module's state (delay lines, filters, meters) ever holds them.
    static constexpr float kHostInputLimit = 1000.0f;

    RendererImpl();
    ~RendererImpl();
    RendererImpl(const RendererImpl&) = delete;
    RendererImpl& operator=(const RendererImpl&) = delete;

    // ---- configuration (see Renderer)
    void setVoiceManager(VoiceManager* vm);
    void process(const float** inputs, float** outputs, int numSamples,
                 const std::vector<RenderEvent>& events, bool addToOutputs);
    void enableProcessing() { enabled = true; }
    void disableProcessing() { enabled = false; }
    bool isProcessingEnabled() const { return enabled; }
    void setTempo(float bpm);
    void setTimeSignature(int numerator, int denominator);
    void setTransportState(bool playing, bool recording);
    void setPpqPosition(double ppq);
    void setLoop(bool looping, double startPpq, double endPpq);
    void setInputEnabled(int channel, bool on);
    void setOutputEnabled(int channel, bool on);
    // Requested from the message or the host's thread: atomic flags the audio thread takes once per block.
    void stopAllVoices() { stopAllRequested.store(true, std::memory_order_release); }
    void resetAllModules() { resetRequested.store(true, std::memory_order_release); }
    Module* getModule(int chain, int slot) const;
    const float* getModuleMonitor(int chain, int slot) const;
    int getNumActiveVoices() const;
    void setBlockCallback(BlockCallback* cb) { blockCallback = cb; }
    void setSampleRate(float rate);
    void registerModuleType(int typeId, ModuleCreator create) { factory->registerType(typeId, create); }
    int addModule(int typeId, int chain, int slot);
    void connect(int srcChain, int srcSlot, int srcPort, int dstChain, int dstSlot, int dstInput);
    void configure(int chain, int slot, const ModuleSetting* setting);
    void addUnsharedBuffer(int slot, int port);
    bool setNumInputs(int n);
    bool setNumOutputs(int n);
    int getNumInputs() const { return numInputs; }
    int getNumOutputs() const { return numOutputs; }
    void mapInput(int channel, int slot, int port);
    void mapOutput(int channel, int slot, int port);
    void linkChains(int chain, int otherChain);
    void setPitchFunction(PitchFunction fn) { pitchFunction = fn ? fn : &pitchToHz; }
    const char* getVersionString() const { return "2.0.5"; }
    ModuleFactory& getFactory() { return *factory; }

    // ---- block rendering
    void applyEvent(const RenderEvent& event);
    void dropPastEvents(int numSamples);
    // Appends events to the pending list and keeps it in stable time order;
    // never allocates: what does not fit into kPendingCapacity is dropped.
    void appendEvents(const std::vector<RenderEvent>& events);
    const std::vector<RenderEvent>& getPendingEvents() const { return pending; }

    // ---- services for modules
    TransportState* getTransport() { return &transport; }
    float getSampleRate() const { return sampleRate; }
    int getSubBlockSize() const { return subBlockSize; }
    int getControlInterval() const { return controlInterval; }
    float* getSilentBuffer() const { return silentBuffer; }
    // The source of unconnected inputs: silent and constant, reading the silent buffer.
    const OutputPort* getSilentPort() const { return &silentPort; }
    PitchFunction getPitchFunction() const { return pitchFunction; }
    VoiceManager* getVoiceManager() const { return voiceManager; }
    int getVoicesPerNote() const { return voicesPerNote; }
    void voiceReleased(int chain);
    void voiceFinished(int chain);

    // ---- for chains and modules
    // -2, -1 or a voice chain index; null for anything else.
    Chain* getChain(int index) const;
    Chain* getInputChain() const { return inputChain.get(); }
    Chain* getOutputChain() const { return outputChain.get(); }
    int getNumVoiceChains() const { return voiceChains ? voiceChains->size() : 0; }
    bool isFirstBlock() const { return firstBlock; }
    // A voice chain was switched on (or off).
    void voiceChainSwitched(bool on) { activeVoiceChains += on ? 1 : -1; }
    // Counts sub-blocks: the stamp of output changes.
    uint32_t getTick() const { return tick; }
    void invalidateOutputChainInputs();
    // Buffer pool: keyed by (chain group, slot, port); voice chains share one group.
    float* getBuffer(int chainIndex, int slot, int port);
    void releaseBuffer(int chainIndex, int slot, int port, float* buffer);
    int getPooledBufferCount() const { return static_cast<int>(bufferPool.size()); }
    // A chain removed this module: forget every reference to it.
    void forgetModule(Module* m);

    // Events that could not be applied (bad slot, chain, target, allocator
    // result) are dropped and counted. Debug builds also assert, unless
    // setAssertOnBadEvents(false) (random-event tests).
    int getDroppedEventCount() const { return droppedEvents; }
    // Events dropped because the pending list was full; any thread.
    int64_t getPendingOverflowCount() const { return pendingOverflow.load(std::memory_order_relaxed); }
    void setAssertOnBadEvents(bool on) { assertOnBadEvents = on; }

private:
    bool validChainIndex(int chain) const;
    void connectInput(int srcChain, int srcSlot, int srcPort, int dstChain, int dstSlot, int dstInput);
    void applyConnectEvent(const RenderEvent& e);
    void routeEvent(const RenderEvent& e);
    // Every active voice chain off and its voice freed (stopAllVoices, kEvStopVoices).
    void stopActiveVoices();
    void deliver(Chain& chain, const RenderEvent& e);
    void badEvent();
    Module* moduleAt(int chain, int slot) const;
    void rebuildGraph();
    void copyHostInputs(const float** inputs, int p, int length);
    void writeHostOutputs(float** outputs, int p, int length, bool add);
    static int groupOf(int chainIndex) { return chainIndex >= 0 ? 0 : chainIndex; }

    VoiceManager* voiceManager = nullptr;
    std::unique_ptr<Chain> inputChain;
    std::unique_ptr<Chain> outputChain;
    std::unique_ptr<ChainPool> voiceChains;
    std::unique_ptr<ModuleFactory> factory;
    int32_t numOutputs = 0;
    std::vector<ChannelMap> outputs;
    int32_t numInputs = 0;
    std::vector<ChannelMap> inputs;
    PitchFunction pitchFunction = &pitchToHz;
    bool enabled = false;
    float sampleRate = 0.0f;
    TransportState transport;
    int32_t controlInterval = 0;
    float* silentBuffer = nullptr;
    OutputPort silentPort;
    bool firstBlock = true;
    uint32_t tick = 1;
    int32_t activeVoiceChains = 0;
    bool voiceCycles = false;  // a voice chain's order has a cycle (as of its last rebuild)
    std::atomic<bool> resetRequested{false};
    std::vector<ModuleRef> blockModules;
    std::vector<ModuleRef> rateModules;
    std::vector<ModuleRef> alwaysActiveModules;
    std::vector<PooledBuffer> bufferPool;
    std::vector<BufferKey> unsharedKeys;
    bool graphDirty = true;
    std::atomic<bool> stopAllRequested{false};
    int32_t voicesPerNote = 1;
    int32_t subBlockSize = 0;
    BlockCallback* blockCallback = nullptr;
    int32_t slotCounter = 20000;
    std::vector<RenderEvent> pending;
    std::vector<RenderEvent> sortScratch;      // scratch of the event sort
    std::vector<VoiceAssignment> assignScratch; // allocateVoices output (room for a misbehaving allocator)
    std::vector<int32_t> findScratch;          // findVoices output
    int droppedEvents = 0;
    std::atomic<int64_t> pendingOverflow{0};
    bool assertOnBadEvents = true;
};

}  // namespace engine
