// Module: the base of every DSP block of the engine (unit generators and the
// product's modules), with its input and output port tables.
//
// Writing a module (see engine/ug/UnitGenerators.h for registration):
//
//   class UGGain : public engine::Module {
//   public:
//       UGGain() { numInputs = 1; numOutputs = 1; }
//       void bindPorts() override { inputs.bind(0, &in); outputs.bind(0, &out); }
//       bool prepare() override {
//           if (inputs.isSilent(0) || std::fabs(gain) <= kSilenceThreshold) {
//               outputs.setSilent(0); return false;            // nothing to compute
//           }
//           if (inputs.isConstant(0)) outputs.setConstant(0);
//           if (inputs.isChanging(0)) outputs.setChanging(0);
//           return true;
//       }
//       void process(int n) override {
//           if (outputs.isConstant(0)) { outputs.put(0, in[0] * gain); return; }
//           for (int i = 0; i < n; ++i) outputs.put(0, *in++ * gain);
//           // or: write out[i] directly and leave the write position alone
//       }
//       void handleMessage(const RenderEvent& e) override {
//           if (e.type == kEvValue) gain = e.getValue();
//       }
//   private:
//       const float* in = nullptr;   // read position, set by the engine each sub-block
//       float* out = nullptr;        // write position, set by the engine each sub-block
//       float gain = 1.0f;
//   };
//
// Per sub-block the engine resets every output (write position at the start of
// its 256-float buffer, flags cleared), resolves and fetches the inputs (read
// positions and flags), calls prepare and then process(n) (or skip() when
// prepare returned false). A silent output is not written (consumers read the
// engine's zero buffer); a constant output needs only its first sample. Read
// an input with stride 0 when it is constant or silent, else stride 1
// (inputs.stride(i)). On a feedback cycle the engine calls processOne() per
// sample instead of process(n): read positions then advance one sample per call
// and a module must move its write positions one sample per call (put/advance).
#pragma once

#include <cstdint>

#include "engine/RenderEvent.h"

namespace engine {

class RendererImpl;
class Chain;
class Module;

constexpr int kSubBlockMax = 256;  // samples in every pooled buffer; the longest sub-block
constexpr int kNumSlots = 256;     // slots 0..255 of a chain

// Static setting handed to a module once by the patch builder.
struct ModuleSetting {
    int32_t kind;   // 0: maximum delay time in milliseconds (delay modules)
    int32_t value;
};

enum class FetchKind : uint8_t { Unconnected, Direct, Feedback };

struct OutputPort;

struct InputPort {
    const float** target = nullptr;  // the subclass member holding the read position
    // Output read by a direct or unconnected fetch (the engine's silent port
    // when unconnected); null for a feedback fetch.
    const OutputPort* source = nullptr;
    // A kept preparation (voice chains): the read position it left and the
    // source's flag stamp it saw. Next to target and source: one cache line
    // holds what a kept preparation touches.
    const float* kept = nullptr;
    uint32_t seen = 0;
    bool silent = true;
    bool constant = true;
    bool changing = false;
    int32_t srcChain = kUnconnected;  // -999: unconnected
    int32_t srcSlot = 0;
    int32_t srcPort = 0;
    Chain* srcChainPtr = nullptr;     // resolved source chain
    Module* srcModule = nullptr;      // resolved source module
    FetchKind fetch = FetchKind::Unconnected;
    const float* spare = nullptr;     // read position used while no member is bound
    // Readers of one output form a list, so that a change wakes them (input
    // and output chains only).
    Module* owner = nullptr;
    InputPort* nextReader = nullptr;
    InputPort** prevLink = nullptr;   // the link that points at this port; null when not listed
};

class InputPorts {
public:
    InputPort* ports = nullptr;
    int32_t count = 0;
    int32_t autoCount = 0;  // inputs 0..autoCount-1 are fetched by the engine every sub-block
    RendererImpl* renderer = nullptr;
    bool rebindNeeded = true;
    bool alwaysChanged = false;  // a feedback or voice-chain source: new samples every sub-block
    // Every input has a source port (no feedback fetch, a renderer): the
    // fetch copies from it without looking at the fetch kind.
    bool plainFetch = false;
    const float* silentBuffer = nullptr;

    InputPorts() = default;
    ~InputPorts();
    InputPorts(const InputPorts&) = delete;
    InputPorts& operator=(const InputPorts&) = delete;

    // count unconnected records; false when they cannot be allocated.
    bool allocate(RendererImpl* renderer, int count);
    void release();
    // Records the member and points it at the engine's silent buffer.
    void bind(int input, const float** member);
    void setSource(int input, int chain, int slot, int port);
    bool getSource(int input, int& chain, int& slot, int& port) const;
    bool isConnected(int input) const { return ports[input].srcChain != kUnconnected; }

    // Flags of the fetched signal, valid in prepare/process.
    bool isSilent(int input) const { return ports[input].silent; }
    bool isConstant(int input) const { return ports[input].constant; }
    bool isChanging(int input) const { return ports[input].changing; }
    // Per-sample step for reading the input: 0 when constant (or silent), else 1.
    int stride(int input) const { return ports[input].constant ? 0 : 1; }
    // Current read position of the input.
    const float* read(int input) const { return *ports[input].target; }
    // Inputs from `first` on are left to the module (set in bindPorts): the
    // engine resolves them but fetches only those the module asks for with
    // fetch(), so a module that reads one input of many fetches just that one.
    void fetchOnDemandFrom(int first) { autoCount = first < 0 ? 0 : (first < count ? first : count); }
    // Fetches one input (read position and flags) for the current sub-block,
    // in prepare.
    void fetch(int input) {
        InputPort& p = ports[input];
        if (p.source) {
            copyFrom(p, *p.source);
        } else {
            fetchOne(p);
        }
    }

    // Re-resolves the sources when rebindNeeded is set, then fetches every
    // input (read positions and flags) for the coming sub-block.
    void resolve(bool allowFeedback, int orderIndex, int chainIndex) {
        if (rebindNeeded) rebind(allowFeedback, orderIndex, chainIndex);
        if (plainFetch) {
            fetchPlain();
        } else {
            fetchAll();
        }
    }
    // Feedback inputs read the source's buffer of this sub-block from its start.
    void refreshFeedback(int orderIndex, int chainIndex);

    // Whether a preparation can be kept: every input fetched by the engine
    // from a source port.
    bool canKeep() const { return plainFetch && autoCount == count; }
    // Records the read positions and source flag stamps of a preparation.
    inline void keep();
    // The read positions as the kept preparation left them; true when no
    // source's flags changed since keep() (else the preparation is void).
    inline bool restoreKept();

private:
    void rebind(bool allowFeedback, int orderIndex, int chainIndex);
    void resolveOne(InputPort& p, bool allowFeedback, int orderIndex, int chainIndex);
    static void unlink(InputPort& p);
    void fetchAll();
    inline void fetchPlain();
    void fetchOne(InputPort& p);
    inline void copyFrom(InputPort& p, const OutputPort& o) const;
};

struct OutputPort {
    float** target = nullptr;  // the subclass member holding the write position
    float* buffer = nullptr;   // pooled buffer of 256 floats, 16-byte aligned
    bool silent = true;
    bool constant = true;
    bool changing = false;
    uint8_t lastFlags = 0xFF;  // voice chains: the flags of the last preparation
    float last = 0.0f;         // last sample written in the previous sub-block (feedback reads)
    // The sub-block in which the flags last changed (or, outside voice
    // chains, anything readers see); readers that keep a preparation compare it.
    uint32_t flagStamp = 0;
    float* spare = nullptr;    // write position used while no member is bound
    InputPort* readers = nullptr;  // inputs of the input and output chains that read it
    // Change tracking: the sub-block in which what readers see last changed,
    // and the flags and first sample before the current run.
    uint32_t changed = 0;
    bool wasSilent = false;
    bool wasConstant = false;
    bool cleared = false;      // zeroed by message: counts as a change
    float wasValue = 0.0f;
};

inline void InputPorts::copyFrom(InputPort& p, const OutputPort& o) const {
    const bool s = o.silent;
    p.silent = s;
    p.constant = o.constant;
    p.changing = o.changing;
    *p.target = s ? silentBuffer : o.buffer;
}

inline void InputPorts::keep() {
    for (InputPort *p = ports, *end = ports + count; p != end; ++p) {
        p->kept = *p->target;
        p->seen = p->source->flagStamp;
    }
}

inline bool InputPorts::restoreKept() {
    uint32_t differ = 0;
    for (InputPort *p = ports, *end = ports + count; p != end; ++p) {
        *p->target = p->kept;
        differ |= p->source->flagStamp ^ p->seen;
    }
    return differ == 0;
}

inline void InputPorts::fetchPlain() {
    for (InputPort *p = ports, *end = ports + autoCount; p != end; ++p) copyFrom(*p, *p->source);
}

class OutputPorts {
public:
    OutputPort* ports = nullptr;
    int32_t count = 0;
    RendererImpl* renderer = nullptr;
    int32_t slot = 0;        // owner's slot: the buffer pool key
    int32_t chainIndex = 0;  // owner's chain: selects the buffer pool group

    OutputPorts() = default;
    ~OutputPorts();
    OutputPorts(const OutputPorts&) = delete;
    OutputPorts& operator=(const OutputPorts&) = delete;

    // count records, each with a pooled buffer; false (and nothing kept) when
    // a record or a buffer cannot be had.
    bool allocate(int chainIndex, int slot, int count, RendererImpl* renderer);
    // Returns every buffer to the pool and frees the records.
    void release();
    // Records the member and points it one past the end of the buffer; the first
    // reset points it at the start.
    void bind(int output, float** member);
    // Every write position to the start of its buffer, all flags cleared
    // (the flags and first sample of the last run are kept for comparison).
    void reset() {
        for (OutputPort *p = ports, *end = ports + count; p != end; ++p) {
            p->wasSilent = p->silent;
            p->wasConstant = p->constant;
            p->wasValue = p->buffer[0];
            *p->target = p->buffer;
            p->silent = false;
            p->constant = false;
            p->changing = false;
        }
    }
    // After a run: stamps every output whose flags or constant value differ
    // from the last run with `tick` and wakes its readers.
    inline void stampChanges(uint32_t tick);
    bool allConstant() const {
        for (int i = 0; i < count; ++i)
            if (!ports[i].constant) return false;
        return true;
    }
    // Stamps every output as changed and wakes every reader.
    void stampAll(uint32_t tick);

    // silent implies constant and clears changing; constant clears changing.
    void setSilent(int o) { auto& p = ports[o]; p.silent = true; p.constant = true; p.changing = false; }
    void setConstant(int o) { auto& p = ports[o]; p.constant = true; p.changing = false; }
    void setChanging(int o) { ports[o].changing = true; }
    bool isSilent(int o) const { return ports[o].silent; }
    bool isConstant(int o) const { return ports[o].constant; }
    bool isChanging(int o) const { return ports[o].changing; }

    // Moves the write position on by one sample.
    void advance(int o) { ++*ports[o].target; }
    // Writes v at the write position and moves it on by one.
    void put(int o, float v) { *(*ports[o].target)++ = v; }
    // As reset, keeping no history (modules whose changes nobody tracks).
    void resetForRun() {
        for (OutputPort *p = ports, *end = ports + count; p != end; ++p) {
            *p->target = p->buffer;
            p->silent = false;
            p->constant = false;
            p->changing = false;
        }
    }
    // Write positions to the start of their buffers, flags kept (a kept
    // preparation).
    void rewind() {
        for (OutputPort *p = ports, *end = ports + count; p != end; ++p) *p->target = p->buffer;
    }
    // After a preparation in a voice chain: stamps the outputs whose flags
    // differ from the last preparation's.
    void stampFlagChanges(uint32_t tick) {
        for (OutputPort *p = ports, *end = ports + count; p != end; ++p) {
            const uint8_t f = static_cast<uint8_t>((p->silent ? 1 : 0) | (p->constant ? 2 : 0) | (p->changing ? 4 : 0));
            if (f != p->lastFlags) {
                p->lastFlags = f;
                p->flagStamp = tick;
            }
        }
    }
    float* buffer(int o) const { return ports[o].buffer; }
    float* writePosition(int o) const { return *ports[o].target; }

    // Zeroes every buffer and every `last` (message type 26).
    void clear();
};

class Module {
public:
    int32_t chainIndex = 0;       // -2 input chain, -1 output chain, 0.. voice chain
    int32_t slot = 0;             // 0..255
    int32_t numInputs = 0;        // set by the subclass constructor
    int32_t numOutputs = 0;       // set by the subclass constructor
    bool wantsBlockCalls = false; // set by the subclass: beginBlock/endBlock every host block
    bool wantsSampleRate = false; // set by the subclass: setSampleRate on add and on changes
    RendererImpl* renderer = nullptr;
    OutputPorts outputs;
    InputPorts inputs;
    bool active = false;          // takes part in processing
    bool alwaysActive = false;    // set by the subclass: active even when nothing reads it
    bool appliedActive = false;
    bool endsChain = false;       // set by message type 6
    // Set by a chain-ending module when its sound has ended. Starts true (as
    // after reset): a module that never started does not hold its voice.
    bool finished = true;
    bool inCycle = false;
    // Settling: a module whose outputs depend only on its inputs and its
    // messages sets `stateless`; others tell through isSettled(). In the input
    // and output chains a settled module is not visited (no prepare, no
    // process, outputs left as they are) until a changed source, a message, a
    // reset or a rebind wakes it.
    bool stateless = false;       // set by the subclass
    // Set by the subclass: prepare() depends only on the input flags, the
    // connections and what messages, reset and activation set, and changes
    // nothing but the output flags, its routine and its read positions. In
    // voice chains its preparation is then kept while no source's flags
    // change and nothing wakes it.
    bool reusesPrepare = false;
    bool prepareKept = false;     // a kept preparation is valid (voice chains)
    bool awake = true;            // must run in the next sub-block
    bool settled = false;         // isSettled() after the last run
    int32_t orderIndex = 0;
    bool visited = false;
    Chain* ownChain = nullptr;
    Chain* outputChain = nullptr;
    Chain* inputChain = nullptr;

    Module() = default;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // ---- virtual operations, in slot order
    virtual ~Module();
    // Binds every input and output to a member of the subclass (inputs.bind, outputs.bind).
    virtual void bindPorts() = 0;
    virtual bool beginBlock() { return true; }
    virtual void endBlock() {}
    // Sets the output flags from the input flags and picks the routine;
    // false: nothing to compute this sub-block.
    virtual bool prepare() = 0;
    virtual void process(int numSamples) = 0;
    virtual void processOne() { process(1); }
    virtual void setSampleRate(float rate) { (void)rate; }
    virtual void handleMessage(const RenderEvent& event) = 0;
    virtual void configure(const ModuleSetting* setting) { (void)setting; }
    virtual const float* getMonitor() { return nullptr; }
    virtual void reset() {}
    virtual void deactivate() {}
    // After a run: with unchanged inputs and no message, the next runs would
    // give the same output flags and constant values and leave the state as
    // it is. Only modules with constant or silent outputs can be settled.
    virtual bool isSettled() const { return stateless; }

    // ---- used by the chain and the renderer
    // Stores the placement, sizes the port tables, takes the output buffers and
    // binds the ports. False (with nothing kept) when memory cannot be had.
    bool attach(RendererImpl* renderer, Chain* chain, int chainIndex, int slot);
    int getNumInputs() const { return numInputs; }
    int getNumOutputs() const { return numOutputs; }
    bool getInputSource(int input, int& chain, int& slot, int& port) const;
    void setInputSource(int input, int chain, int slot, int port);
    float* getOutputBuffer(int port) const;
    float* getFeedbackPointer(int port);
    void markInputsForRebind() {
        inputs.rebindNeeded = true;
        wake();
    }
    // Must run in the next sub-block (or later in this one, when its turn is still to come).
    void wake();
    // Whether the module can be left out of this sub-block.
    bool canRest() const { return settled && !awake; }
    // Bookkeeping after a run in sub-block `tick`.
    inline void ran(uint32_t tick);
    void resetOutputs() { outputs.reset(); }
    void clearOutputs() {
        outputs.clear();
        wake();
    }
    void activate();
    void clearActive();
    void applyActivation();
    void setInCycle(bool on) { inCycle = on; }
    bool isChainEnding() const { return endsChain; }
    bool hasFinished() const { return finished; }
    inline bool prepareBlock(bool feedbackMode);
    void skip();
    void refreshFeedback() { inputs.refreshFeedback(orderIndex, chainIndex); }
    // Position of this voice among the voices of its note (0 for the first, and
    // outside voice chains).
    int getIndexInNote() const;
};

}  // namespace engine
