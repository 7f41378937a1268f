// Random events of every kind, including nonsense targets, slots, types,
// connection fields and NaN values, must neither crash the engine nor make its
// output non-finite. Run under AddressSanitizer and UndefinedBehaviorSanitizer
// by `scripts/test --sanitize`.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "RenderHarness.h"

using namespace engine;
using namespace enginetest;

TEST(RandomEvents, EngineSurvivesAndStaysFinite) {
    Renderer r;
    registerProbes(r);
    TestVoiceManager vm(8);
    r.setVoiceManager(&vm);
    for (int a = 0; a < 8; ++a) {
        for (int b = 0; b < 8; ++b) r.linkChains(a, b);
    }
    r.impl().setAssertOnBadEvents(false);
    r.setSampleRate(44100.0f);
    const int types[] = {kProbeSource, kProbeMix, kProbeRecorder, kProbeEnd};
    int n = 0;
    for (int chain : {-2, 0, -1}) {
        for (int slot = 0; slot < 12; ++slot) r.addModule(types[(n++) % 4], chain, slot * 3);
    }
    r.addUnsharedBuffer(30, 0);
    r.setNumOutputs(2);
    r.setNumInputs(1);
    r.mapOutput(0, 3, 0);
    r.mapOutput(1, 6, 0);
    r.mapInput(0, 0, 0);
    r.setOutputEnabled(0, true);
    r.setOutputEnabled(1, true);
    r.setInputEnabled(0, true);
    r.enableProcessing();

    std::mt19937 rng(12345);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int targets[] = {-999, -100, -2, -1, 0, 3, 7, 8, 9999, -3, -1000};
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 1e30f, -0.0f};
    auto anyInt = [&]() {
        switch (pick(0, 3)) {
        case 0: return pick(-3, 40);
        case 1: return pick(-1000000, 1000000);
        case 2: return pick(0, 1) ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
        default: return pick(-2, 10);
        }
    };

    std::vector<float> in(64, 0.5f), out0(64), out1(64);
    const float* ins[] = {in.data()};
    float* outs[] = {out0.data(), out1.data()};
    std::vector<RenderEvent> events;
    events.reserve(8);
    const int kBlocks = 100000;
    for (int b = 0; b < kBlocks; ++b) {
        events.clear();
        const int count = pick(0, 3);
        for (int i = 0; i < count; ++i) {
            RenderEvent e(pick(0, 9) == 0 ? anyInt() : pick(0, 34));
            e.time = pick(0, 7) == 0 ? anyInt() : pick(-4, 80);
            e.target = pick(0, 5) == 0 ? anyInt() : targets[pick(0, 10)];
            e.slot = pick(0, 4) == 0 ? anyInt() : pick(0, 11) * 3;
            e.key = pick(0, 3) == 0 ? anyInt() : pick(40, 44);
            e.first = pick(0, 3) == 0 ? anyInt() : 0;
            e.end = pick(0, 3) == 0 ? anyInt() : 9999;
            e.floatValue = pick(0, 9) == 0 ? odd[pick(0, 4)] : std::uniform_real_distribution<float>(-2, 2)(rng);
            e.intValue = pick(0, 1) ? anyInt() : pick(0, 4);
            e.srcChain = pick(0, 3) == 0 ? anyInt() : targets[pick(0, 10)];
            e.srcSlot = pick(0, 3) == 0 ? anyInt() : pick(0, 11) * 3;
            e.srcPort = pick(0, 3) == 0 ? anyInt() : pick(0, 1);
            e.dstInput = pick(0, 3) == 0 ? anyInt() : pick(0, 2);
            events.push_back(e);
        }
        if (b % 5000 == 0) r.stopAllVoices();
        if (b % 7000 == 0) r.resetAllModules();
        const int length = pick(1, 64);
        r.process(ins, outs, length, events, false);
        for (int i = 0; i < length; ++i) {
            ASSERT_TRUE(std::isfinite(out0[static_cast<size_t>(i)]) && std::isfinite(out1[static_cast<size_t>(i)]))
                << "block " << b;
        }
    }
    EXPECT_GT(r.impl().getDroppedEventCount(), 0);
}
