// A patch of the engine's own unit generators, randomly wired and fed random
// events (nonsense targets, slots, types and connection fields, NaN and
// infinite values), host input with NaN and infinities, and changes of sample
// rate, tempo and transport, must not crash the engine. Run under
// AddressSanitizer and UndefinedBehaviorSanitizer by `scripts/test --sanitize`.
//
// Two host outputs are checked sample by sample: a bounds module reading a
// random module (whatever arrives, it gives a value between its bounds) and
// the general filter reading that bounds module, with random modules on its
// cutoff and depth inputs and random types: its first-order sections and its
// notch stay bounded for a bounded input under any modulation, so its output
// stays finite. (The resonant filter is no such guard: switched between
// extreme cutoffs at full resonance its state can grow until it overflows,
// and it is cleared at the next host block.)
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "RenderHarness.h"

using namespace engine;
using namespace enginetest;

namespace {

constexpr int kBounds = 26;
constexpr int kGeneral = 34;
constexpr int kGuardBounds = 40;  // output-chain slots of the two checked modules
constexpr int kGuardFilter = 41;
constexpr int kVoices = 8;

struct Fuzz {
    explicit Fuzz(unsigned seed) : rng(seed) {}

    std::mt19937 rng;
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
    float odd() {
        const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
        const float v[] = {nan, nan, inf, -inf, 1e30f, -1e30f, 1e-30f, -0.0f};
        return v[pick(0, 7)];
    }
    float anyFloat() { return pick(0, 5) == 0 ? odd() : uniform(-2.0f, 2.0f); }
    int anyInt() {
        switch (pick(0, 3)) {
        case 0: return pick(-3, 40);
        case 1: return pick(-1000000, 1000000);
        case 2: return pick(0, 1) ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
        default: return pick(-2, 10);
        }
    }
};

// Slots of the randomly chosen modules in each chain.
constexpr int kInputSlots = 4;    // slot 0: the host input's buffer
constexpr int kVoiceSlots = 12;
constexpr int kOutputSlots = 24;

}  // namespace

TEST(RandomEvents, UnitGeneratorPatchSurvivesAndStaysBounded) {
    for (unsigned seed : {12345u, 777u}) {
        SCOPED_TRACE(seed);
        Fuzz f(seed);
        TestVoiceManager vm(kVoices);  // outlives the engine
        Renderer r;
        r.setVoiceManager(&vm);
        for (int a = 0; a < kVoices; ++a) {
            for (int b = 0; b < kVoices; ++b) r.linkChains(a, b);
        }
        r.impl().setAssertOnBadEvents(false);
        r.setSampleRate(44100.0f);

        // Any unit generator but the debug recorder (it writes files).
        auto anyType = [&f]() { return f.pick(1, 35); };
        ASSERT_EQ(r.addModule(6, -2, 0), 0);
        for (int s = 1; s < kInputSlots; ++s) ASSERT_EQ(r.addModule(anyType(), -2, s), s);
        for (int s = 0; s < kVoiceSlots; ++s) ASSERT_EQ(r.addModule(anyType(), 0, s), s);
        for (int s = 0; s < kOutputSlots; ++s) ASSERT_EQ(r.addModule(anyType(), -1, s), s);
        ASSERT_EQ(r.addModule(kBounds, -1, kGuardBounds), kGuardBounds);
        ASSERT_EQ(r.addModule(kGeneral, -1, kGuardFilter), kGuardFilter);

        auto anySource = [&](int& chain, int& slot) {
            switch (f.pick(0, 2)) {
            case 0: chain = -2; slot = f.pick(0, kInputSlots - 1); break;
            case 1: chain = f.pick(0, kVoices - 1); slot = f.pick(0, kVoiceSlots - 1); break;
            default: chain = -1; slot = f.pick(0, kOutputSlots - 1); break;
            }
        };
        auto wireRandomly = [&](int chain, int slot) {
            Module* m = r.getModule(chain, slot);
            for (int i = 0; i < m->getNumInputs(); ++i) {
                int sc, ss;
                anySource(sc, ss);
                if (chain >= 0 && sc == -1) sc = -2;  // voices read the input chain, not the output chain
                if (chain == -2 && sc != -2) continue;
                r.connect(sc, ss, f.pick(0, 1), chain, slot, i);
            }
        };
        for (int s = 1; s < kInputSlots; ++s) wireRandomly(-2, s);
        for (int s = 0; s < kVoiceSlots; ++s) wireRandomly(0, s);
        for (int s = 0; s < kOutputSlots; ++s) wireRandomly(-1, s);
        r.connect(-1, kGuardBounds, 0, -1, kGuardFilter, 0);
        // A lower bound above 0: the filter's input never goes silent.
        std::vector<RenderEvent> settings{RenderEvent::lowerBound(0.01f).toOutputChain(kGuardBounds)};

        constexpr int kOutputs = 6;
        r.setNumInputs(1);
        r.setNumOutputs(kOutputs);
        r.mapInput(0, 0, 0);
        r.setInputEnabled(0, true);
        r.mapOutput(0, kGuardBounds, 0);
        r.mapOutput(1, kGuardFilter, 0);
        for (int c = 2; c < kOutputs; ++c) r.mapOutput(c, f.pick(0, kOutputSlots - 1), f.pick(0, 1));
        for (int c = 0; c < kOutputs; ++c) r.setOutputEnabled(c, true);
        r.enableProcessing();

        std::vector<float> in(256);
        std::vector<std::vector<float>> out(kOutputs, std::vector<float>(256));
        const float* ins[] = {in.data()};
        float* outs[kOutputs];
        for (int c = 0; c < kOutputs; ++c) outs[c] = out[static_cast<std::size_t>(c)].data();
        std::vector<RenderEvent> events = settings;
        events.reserve(16);

        auto randomEvent = [&]() {
            RenderEvent e(f.pick(0, 9) == 0 ? f.anyInt() : f.pick(1, 32));
            e.time = f.pick(0, 7) == 0 ? f.anyInt() : f.pick(-4, 300);
            const int targets[] = {-999, -100, -2, -1, -1, -1, 0, 0, 3, 7, 8, -3};
            e.target = f.pick(0, 9) == 0 ? f.anyInt() : targets[f.pick(0, 11)];
            const int slots = e.target == -1 ? kOutputSlots : e.target == -2 ? kInputSlots : kVoiceSlots;
            e.slot = f.pick(0, 9) == 0 ? f.anyInt() : f.pick(0, slots - 1);
            e.key = f.pick(0, 5) == 0 ? f.anyInt() : f.pick(40, 44);
            e.first = f.pick(0, 5) == 0 ? f.anyInt() : f.pick(0, 3);
            e.end = f.pick(0, 5) == 0 ? f.anyInt() : f.pick(0, 1) ? kDefaultRangeEnd : f.pick(0, 9);
            e.floatValue = e.type == kEvNoteOn ? 0.0f : f.anyFloat();
            e.intValue = f.pick(0, 3) == 0 ? f.anyInt() : f.pick(0, 4);
            if (e.type == kEvNoteOn) e.intValue = e.key;
            if (e.type == kEvConnect && f.pick(0, 3) != 0) {
                anySource(e.srcChain, e.srcSlot);
                if (e.srcChain >= 0) e.srcChain = 0;  // the voice reading its own chain
                e.srcPort = f.pick(0, 1);
                e.dstInput = f.pick(0, 3);
            } else {
                e.srcChain = f.pick(0, 3) == 0 ? f.anyInt() : f.pick(-2, 7);
                e.srcSlot = f.pick(0, 3) == 0 ? f.anyInt() : f.pick(0, kOutputSlots - 1);
                e.srcPort = f.pick(0, 3) == 0 ? f.anyInt() : f.pick(0, 1);
                e.dstInput = f.pick(0, 3) == 0 ? f.anyInt() : f.pick(0, 3);
            }
            // The two checked modules keep their wiring and settings.
            if (e.target == kTargetOutputChain && (e.slot == kGuardBounds || e.slot == kGuardFilter)) e.slot = 0;
            return e;
        };

        const int kBlocks = 20000;
        for (int b = 0; b < kBlocks; ++b) {
            if (b > 0) events.clear();
            const int count = f.pick(0, 4);
            for (int i = 0; i < count; ++i) events.push_back(randomEvent());
            if (f.pick(0, 15) == 0) {  // a note, or its end
                const int key = f.pick(40, 44);
                events.push_back(RenderEvent::noteOn(key, key).atTime(f.pick(0, 40)));
                events.push_back(RenderEvent::gate(f.pick(0, 2) != 0).toVoicesOfKey(key, f.pick(0, kVoiceSlots - 1)));
            }
            if (b % 50 == 0) {
                const float rates[] = {8000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f, 0.0f, -1.0f,
                                       f.odd()};
                r.setSampleRate(rates[f.pick(0, 8)]);
                const float tempos[] = {1.0f, 60.0f, 120.0f, 300.0f, 999.0f, 0.0f, -5.0f, f.odd()};
                r.setTempo(tempos[f.pick(0, 7)]);
                r.setTransportState(f.pick(0, 1) != 0, f.pick(0, 1) != 0);
                r.setTimeSignature(f.anyInt(), f.anyInt());
                r.setLoop(f.pick(0, 1) != 0, f.uniform(-8.0f, 8.0f), f.uniform(-8.0f, 8.0f));
            }
            r.setPpqPosition(f.pick(0, 19) == 0 ? static_cast<double>(f.odd()) : f.uniform(-4.0f, 1000.0f));
            if (b % 100 == 0) {  // the checked modules read other modules
                for (const auto& [slot, input] : {std::pair{kGuardBounds, 0}, {kGuardFilter, 1}, {kGuardFilter, 2}}) {
                    int sc = -2, ss = 0;  // often the host input, with its NaNs and infinities
                    if (f.pick(0, 1)) anySource(sc, ss);
                    r.connect(sc, ss, f.pick(0, 1), -1, slot, input);
                }
            }
            if (f.pick(0, 30) == 0) {
                const int type = f.pick(0, 4) == 0 ? f.anyInt() : f.pick(0, 3);
                events.push_back(RenderEvent::filterType(type).toOutputChain(kGuardFilter).atTime(f.pick(0, 100)));
            }
            if (b % 1000 == 999) r.stopAllVoices();
            if (b % 1500 == 1499) r.resetAllModules();

            const int length = f.pick(1, 256);
            const int inputKind = f.pick(0, 9);
            for (int i = 0; i < length; ++i) {
                const auto k = static_cast<std::size_t>(i);
                in[k] = inputKind == 0 ? 0.0f : inputKind == 1 ? -std::fabs(f.anyFloat()) : f.anyFloat();
            }
            r.process(ins, outs, length, events, false);
            for (int i = 0; i < length; ++i) {
                const auto k = static_cast<std::size_t>(i);
                ASSERT_TRUE(out[0][k] >= 0.01f && out[0][k] <= 1.0f) << "block " << b << " sample " << i;
                ASSERT_TRUE(std::isfinite(out[1][k])) << "block " << b << " sample " << i;
            }
        }
        EXPECT_GT(r.impl().getDroppedEventCount(), 0);
    }
}
