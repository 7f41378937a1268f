// RenderHarness: builds a patch on a real engine, renders it in host blocks of
// a chosen size and records the host outputs and the sub-block boundaries.
// Usable for any module type (unit generators included), plus a few probe
// modules registered under ids 9001..9004.
//
// Building by calls:
//
//     RenderHarness h;                        // no voices; 48000 Hz
//     h.add(kProbeSource, -2, 1);
//     h.add(11, -1, 2);                       // any registered type id
//     h.connect(-2, 1, 0, -1, 2, 0);
//     h.mapOutput(0, 2, 0);                   // host output 0 <- output chain slot 2, port 0
//     h.post(RenderEvent::value(0.5f).toOutputChain(2), 100);  // at absolute sample 100
//     h.render(1000, 64);                     // 1000 samples in host blocks of 64
//     const std::vector<float>& y = h.output(0);
//     const std::vector<SubBlock>& t = h.trace();
//
// Building from a script (RenderHarness::run; one command per line, '#' starts
// a comment, numbers are decimal; run throws std::runtime_error naming the line
// on any error, including an add that the engine refuses):
//
//   voices N                 voice manager (TestVoiceManager) with N voices; before voice modules
//   linkall A B              link every voice chain in A..B-1 with each other one in that range
//   link C O                 linkChains(C, O)
//   rate R                   sample rate
//   unshared SLOT PORT       addUnsharedBuffer (before the modules at SLOT are added)
//   add TYPE CHAIN SLOT      addModule; TYPE a number or source|mix|recorder|end (the probes)
//   connect SC SS SP DC DS DI
//   out CH SLOT PORT         host output CH from output-chain (SLOT, PORT), enabled
//   in CH SLOT PORT          host input CH into input-chain (SLOT, PORT), enabled
//   event TIME TARGET SLOT TYPE [f=F] [i=I] [key=K] [range=A,B] [src=C,S,P] [dst=D]
//                            event at absolute sample TIME; TARGET a number or
//                            in|out|voices|key|engine
//   block N                  host block size of the following renders (default 512)
//   render N                 render N more samples
//
// Chains: -2 input, -1 output, 0.. voices. At most 8 host inputs and outputs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Module.h"
#include "engine/Renderer.h"
#include "engine/RendererImpl.h"
#include "engine/VoiceManager.h"

namespace enginetest {

using engine::RenderEvent;

// Probe module type ids.
constexpr int kProbeSource = 9001;
constexpr int kProbeMix = 9002;
constexpr int kProbeRecorder = 9003;
constexpr int kProbeEnd = 9004;

constexpr int kHarnessChannels = 8;

struct SubBlock {
    int64_t start;  // absolute sample
    int32_t length;
};

// A simple allocator: the lowest free voices, else the oldest; findVoices by key.
class TestVoiceManager : public engine::VoiceManager {
public:
    explicit TestVoiceManager(int n) : VoiceManager(n) {}
    int allocateVoices(int note, int key, int maxVoices, engine::VoiceAssignment* out) override;
    int findVoices(int key, int* chains) override;
    engine::VoiceSlot& slot(int voice) { return slots[static_cast<std::size_t>(voice)]; }
};

class RenderHarness : public engine::BlockCallback {
public:
    explicit RenderHarness(int numVoices = 0, float sampleRate = 48000.0f);
    ~RenderHarness() override;

    engine::Renderer& renderer() { return r; }
    engine::RendererImpl& impl() { return r.impl(); }
    TestVoiceManager* voices() { return vm.get(); }
    // Replaces the voice manager (and with it the voice chains).
    void setVoices(int numVoices);

    // ---- set-up
    int add(int type, int chain, int slot) { return r.addModule(type, chain, slot); }
    void connect(int srcChain, int srcSlot, int srcPort, int dstChain, int dstSlot, int dstInput) {
        r.connect(srcChain, srcSlot, srcPort, dstChain, dstSlot, dstInput);
    }
    void linkAll(int first, int end);
    void mapOutput(int channel, int slot, int port);
    void mapInput(int channel, int slot, int port);
    void setInput(int channel, std::vector<float> samples);  // absolute samples; zeros past the end

    // ---- events
    // Handed to the engine in the host block holding `absoluteTime`, with the
    // time relative to that block (negative when the block already started).
    void post(const RenderEvent& e, int64_t absoluteTime);
    // Handed to the engine with the next process call, its time unchanged.
    void postRaw(const RenderEvent& e);

    // ---- rendering
    void render(int numSamples, int hostBlock = 512);
    const std::vector<float>& output(int channel) const { return outputs[static_cast<std::size_t>(channel)]; }
    const std::vector<SubBlock>& trace() const { return subBlocks; }
    int64_t rendered() const { return position; }
    // Absolute sample at which the next sub-block starts (the sample at which
    // events are being applied while the engine applies them).
    int64_t nextSubBlockStart() const { return subBlockEnd; }
    void clearRecords();

    // ---- script
    void run(const std::string& script);
    int blockSize() const { return hostBlock; }

    void subBlockStarting(int offset, int numSamples) override;

    // The harness whose engine is rendering (probes read it).
    static RenderHarness* current;

private:
    struct Timed {
        int64_t time;
        RenderEvent event;
    };

    engine::Renderer r;
    std::unique_ptr<TestVoiceManager> vm;
    std::vector<Timed> timed;
    std::vector<RenderEvent> raw;
    std::vector<std::vector<float>> outputs;
    std::vector<std::vector<float>> inputs;
    std::vector<SubBlock> subBlocks;
    int64_t position = 0;     // samples rendered
    int64_t blockStart = 0;   // absolute start of the block being rendered
    int64_t subBlockEnd = 0;
    int hostBlock = 512;
};

// ---- probes --------------------------------------------------------------

// No inputs, one output. Type 12 (float) sets the value (non-finite ignored); type 29 (int) the mode:
// 0 constant-flagged value (default), 1 ramp: 0, 1, 2, ... samples since the
// last reset (times the value when it is not 0), 2 silent, 3 unflagged block of the value,
// 4 host input: its buffer is left as the engine filled it (map a host input to it),
// 5 `samples` as they are, from the sample after the last reset (0 past their
// end): a signal that arises inside the engine, non-finite samples included
// (host input enters through the engine's guard).
class ProbeSource : public engine::Module {
public:
    ProbeSource() { numOutputs = 1; }
    void bindPorts() override { outputs.bind(0, &out); }
    bool prepare() override;
    void process(int n) override;
    void handleMessage(const RenderEvent& e) override;
    void reset() override { counter = 0; }
    float value = 0.0f;
    int mode = 0;
    int64_t counter = 0;
    std::vector<float> samples;

private:
    float* out = nullptr;
};

// Two inputs, one output: in0 + gain * in1 (gain by type 12, default 1;
// non-finite gains are ignored). The result is clipped to +-1e6 (NaN gives 0)
// so that random patches stay finite. Works sample by sample on feedback
// cycles. Counts its process calls.
class ProbeMix : public engine::Module {
public:
    ProbeMix() { numInputs = 2; numOutputs = 1; }
    void bindPorts() override { inputs.bind(0, &in0); inputs.bind(1, &in1); outputs.bind(0, &out); }
    bool prepare() override;
    void process(int n) override;
    void processOne() override;
    void handleMessage(const RenderEvent& e) override;
    float gain = 1.0f;
    int processCalls = 0;
    int processOneCalls = 0;

private:
    const float* in0 = nullptr;
    const float* in1 = nullptr;
    float* out = nullptr;
    int s0 = 1, s1 = 1;
};

// One input copied to one output; records every message with the absolute
// sample at which it arrived, and counts its calls.
class ProbeRecorder : public engine::Module {
public:
    struct Received {
        int64_t sample;
        RenderEvent event;
    };
    ProbeRecorder() {
        numInputs = 1;
        numOutputs = 1;
        received.reserve(1 << 14);
    }
    void bindPorts() override { inputs.bind(0, &in); outputs.bind(0, &out); }
    bool prepare() override;
    void process(int n) override;
    void handleMessage(const RenderEvent& e) override;
    void reset() override { ++resets; }
    void deactivate() override { ++deactivations; }
    std::vector<Received> received;
    int prepareCalls = 0;
    int processCalls = 0;
    int64_t samplesProcessed = 0;
    int resets = 0;
    int deactivations = 0;
    bool lastInputSilent = false;
    bool lastInputConstant = false;

private:
    const float* in = nullptr;
    float* out = nullptr;
};

// Chain-ending probe: no inputs, one output (1 while sounding, else silent).
// Gate on (type 7) starts it (finished := false); gate off reports the release
// and finishes after `tail` samples (type 11 value, in samples; 0 = at the next
// sub-block). Type 27 with intValue 1: finish inside prepare instead of process.
class ProbeEnd : public engine::Module {
public:
    ProbeEnd() { numOutputs = 1; }
    void bindPorts() override { outputs.bind(0, &out); }
    bool prepare() override;
    void process(int n) override;
    void handleMessage(const RenderEvent& e) override;
    void reset() override { sounding = releasing = false; finished = true; }
    bool sounding = false;
    bool releasing = false;
    bool finishInPrepare = false;
    int64_t tail = 0;
    int processCalls = 0;

private:
    void finish();
    float* out = nullptr;
};

void registerProbes(engine::Renderer& r);

}  // namespace enginetest
