// Helpers for the unit generator tests: a test signal source with a chosen
// output flag, and a small rig over RenderHarness that builds patches in the
// output chain and reads back output flags, written samples and buffers.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "RenderHarness.h"

namespace enginetest {

constexpr int kTestSignal = 9101;

// How a TestSignal flags its output. None: no source (the input stays unconnected).
enum class Sig { None, Silent, Constant, Block, Changing };

// No inputs, one output. Constant: writes values[0] once. Block / Changing: a
// full block, sample i (absolute) being values[i % size]; Changing also sets
// the changing flag. Silent: flagged silent, nothing written.
class TestSignal : public engine::Module {
public:
    TestSignal() { numOutputs = 1; }
    void bindPorts() override { outputs.bind(0, &out); }
    bool prepare() override;
    void process(int n) override;
    void handleMessage(const engine::RenderEvent&) override {}

    Sig kind = Sig::Silent;
    std::vector<float> values{0.0f};
    long long counter = 0;

private:
    float* out = nullptr;
};

void registerTestKit(engine::Renderer& r);

struct In {
    Sig kind = Sig::None;
    std::vector<float> values{0.0f};
};

inline In none() { return {Sig::None, {}}; }
inline In silent() { return {Sig::Silent, {}}; }
inline In constant(float v) { return {Sig::Constant, {v}}; }
inline In block(std::vector<float> v) { return {Sig::Block, std::move(v)}; }
inline In changing(std::vector<float> v) { return {Sig::Changing, std::move(v)}; }

// One row of a flag-and-value table: a module of `type` at output-chain slot
// 10, input i fed from a test signal at slot 1 + i, the messages sent, then
// one 8-sample sub-block rendered.
struct UGCase {
    const char* name;
    int type;
    std::vector<engine::RenderEvent> messages;
    std::vector<In> inputs;
    std::string flags;            // output flags of the sub-block
    std::vector<float> expected;  // first output samples
};

// Checks every row: flags, samples written (1 when constant, else 8), values.
void runUGCases(const std::vector<UGCase>& cases);

class UGRig {
public:
    explicit UGRig(int voices = 0, float rate = 48000.0f);

    RenderHarness h;

    // Output-chain helpers.
    void add(int type, int slot);
    // A test signal at `slot` feeding (dstSlot, dstInput); nothing for Sig::None.
    void feed(const In& in, int slot, int dstSlot, int dstInput);
    void wire(int srcSlot, int srcPort, int dstSlot, int dstInput) { h.connect(-1, srcSlot, srcPort, -1, dstSlot, dstInput); }
    void out(int channel, int slot, int port) { h.mapOutput(channel, slot, port); }
    void send(const engine::RenderEvent& e, int slot, long long time = 0) {
        engine::RenderEvent ev = e;
        h.post(ev.toOutputChain(slot), time);
    }
    void render(int n, int block = 512) { h.render(n, block); }
    const std::vector<float>& output(int channel) const { return h.output(channel); }

    engine::Module* module(int slot, int chain = -1) const {
        return const_cast<RenderHarness&>(h).renderer().getModule(chain, slot);
    }
    template <class T>
    T* as(int slot, int chain = -1) const {
        return dynamic_cast<T*>(module(slot, chain));
    }
    // Output flags of the last sub-block: "S" silent, "C" constant, "H" changing.
    std::string flags(int slot, int port = 0, int chain = -1) const;
    // Samples written to the output in the last sub-block.
    int written(int slot, int port = 0, int chain = -1) const;
    const float* buffer(int slot, int port = 0, int chain = -1) const;
};

}  // namespace enginetest
