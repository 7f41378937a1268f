/*
 * Feeds a module under test from signals of known shape and flags, then reads back what it wrote.
 * The rig registers the signal type when constructed, since feed() creates its sources through the
 * renderer. A table row goes through the same steps each time: add the module, feed its inputs,
 * send its messages, map its output, render once and compare.
 */
#include "UGTestKit.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace enginetest {

using namespace engine;

bool TestSignal::prepare() {
    switch (kind) {
    case Sig::None:
    case Sig::Silent: outputs.setSilent(0); break;
    case Sig::Constant: outputs.setConstant(0); break;
    case Sig::Changing: outputs.setChanging(0); break;
    case Sig::Block: break;
    }
    return true;
}

// The counter advances for every kind, so a source whose kind is changed between renders stays
// aligned to the absolute sample position.
void TestSignal::process(int n) {
    const auto size = static_cast<long long>(values.size());
    if (kind == Sig::Silent || kind == Sig::None) {
        outputs.advance(0);
    } else if (kind == Sig::Constant) {
        outputs.put(0, values[0]);
    } else {
        // With values {1, 2} and counter 3, the first sample is values[3 % 2] = 2, so the pattern
        // runs on across sub-blocks.
        for (int i = 0; i < n; ++i) out[i] = values[static_cast<std::size_t>((counter + i) % size)];
        out += n;
    }
    counter += n;
}

void registerTestKit(Renderer& r) {
    r.registerModuleType(kTestSignal, []() -> Module* { return new TestSignal(); });
}

UGRig::UGRig(int voices, float rate) : h(voices, rate) { registerTestKit(h.renderer()); }

// Throwing here stops a test at set-up, before as() could return null for the missing module.
void UGRig::add(int type, int slot) {
    if (h.add(type, -1, slot) < 0) throw std::runtime_error("module refused: type " + std::to_string(type));
}

void UGRig::feed(const In& in, int slot, int dstSlot, int dstInput) {
    // Returning before add() leaves the slot empty as well as the input unconnected.
    if (in.kind == Sig::None) return;
    add(kTestSignal, slot);
    auto* s = as<TestSignal>(slot);
    s->kind = in.kind;
    // process() reads values[0] or takes an index modulo the size, so the list must never be
    // empty.
    s->values = in.values.empty() ? std::vector<float>{0.0f} : in.values;
    wire(slot, 0, dstSlot, dstInput);
}

// The letters come in a fixed order, so a silent and constant output always reads "SC". An empty
// slot gives "?".
std::string UGRig::flags(int slot, int port, int chain) const {
    const Module* m = module(slot, chain);
    if (!m) return "?";
    std::string f;
    if (m->outputs.isSilent(port)) f += 'S';
    if (m->outputs.isConstant(port)) f += 'C';
    if (m->outputs.isChanging(port)) f += 'H';
    return f;
}

int UGRig::written(int slot, int port, int chain) const {
    const Module* m = module(slot, chain);
    return static_cast<int>(m->outputs.writePosition(port) - m->outputs.buffer(port));
}

const float* UGRig::buffer(int slot, int port, int chain) const { return module(slot, chain)->outputs.buffer(port); }

void runUGCases(const std::vector<UGCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UGRig rig;
        rig.add(c.type, 10);
        for (std::size_t i = 0; i < c.inputs.size(); ++i) {
            rig.feed(c.inputs[i], 1 + static_cast<int>(i), 10, static_cast<int>(i));
        }
        for (const auto& m : c.messages) rig.send(m, 10);
        rig.out(0, 10, 0);
        rig.render(8, 8);
        EXPECT_EQ(rig.flags(10), c.flags);
        // The expected count follows from the row's flag string: a constant output writes one
        // sample that stands for all 8.
        EXPECT_EQ(rig.written(10), c.flags.find('C') != std::string::npos ? 1 : 8);
        for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_FLOAT_EQ(rig.output(0)[i], c.expected[i]) << i;
    }
}

}  // namespace enginetest
