#include <gtest/gtest.h>

#include "RenderHarness.h"

using namespace engine;
using namespace enginetest;

TEST(VoiceManagerBase, SlotBookkeeping) {
    TestVoiceManager vm(64);
    EXPECT_EQ(vm.getNumActiveVoices(), 0);
    EXPECT_EQ(vm.getMaxVoicesPerNote(), 64);
    VoiceAssignment a[5];
    ASSERT_EQ(vm.allocateVoices(60, 60, 2, a), 2);
    EXPECT_EQ(a[1].indexInNote, 1);
    EXPECT_EQ(vm.getNumActiveVoices(), 2);
    vm.voiceReleased(a[0].chain);
    vm.voiceReleased(a[1].chain);
    EXPECT_EQ(vm.getSlot(a[0].chain).releaseStamp, 1);
    EXPECT_EQ(vm.getSlot(a[1].chain).releaseStamp, 2);
    EXPECT_EQ(vm.getSlot(a[1].chain).state, kVoiceReleasing);

    // Limiting to one voice per note forgets the releasing second voice...
    vm.limitVoicesPerNote(1);
    int found[5];
    EXPECT_EQ(vm.findVoices(60, found), 1);
    // ...but a playing second voice keeps its key.
    ASSERT_EQ(vm.allocateVoices(61, 61, 2, a), 2);
    vm.limitVoicesPerNote(1);
    EXPECT_EQ(vm.findVoices(61, found), 2);

    vm.freeVoice(a[0].chain);
    EXPECT_FALSE(vm.isVoiceActive(a[0].chain));
    EXPECT_EQ(vm.getNumActiveVoices(), 3);
    vm.freeVoice(-1);  // out of range: ignored
    vm.freeVoice(64);
}

namespace {
const char* kVoicePatch = R"(
    voices 4
    linkall 0 4
    add end 0 10
    add recorder 0 11
    connect 0 10 0 0 11 0
    add recorder out 20
    connect 0 11 0 -1 20 0
    out 0 20 0
    event 0 voices 10 6 i=1
)";
}

TEST(VoiceLifeCycle, NoteOnStartsFinishingFreesStopAndResetWaitForTheNextBlock) {
    RenderHarness h;
    h.run(kVoicePatch);
    h.post(RenderEvent::noteOn(60, 60), 100);
    h.post(RenderEvent::gate(true).toVoicesOfKey(60, 10), 100);
    h.post(RenderEvent::releaseTime(50.0f).toVoicesOfKey(60, 10), 1000);
    h.post(RenderEvent::gate(false).toVoicesOfKey(60, 10), 1000);
    h.render(2048, 512);
    const auto& y = h.output(0);
    EXPECT_EQ(y[99], 0.0f);
    EXPECT_EQ(y[100], 1.0f);    // switched on in the sub-block of the note-on, gate reaches it there
    EXPECT_EQ(y[1023], 1.0f);   // released at 1000, its 50-sample tail ends in the sub-block from 1024
    EXPECT_EQ(y[1300], 0.0f);   // finished: the chain is off and reads as silence
    EXPECT_EQ(h.renderer().getNumActiveVoices(), 0);
    EXPECT_FALSE(h.impl().getChain(0)->isActive());
    EXPECT_EQ(h.voices()->getSlot(0).state, kVoiceFree);

    // stopAllVoices and resetAllModules act at the next process call.
    h.post(RenderEvent::noteOn(62, 62), h.rendered());
    h.post(RenderEvent::gate(true).toVoicesOfKey(62, 10), h.rendered());
    h.render(512, 512);
    EXPECT_EQ(h.renderer().getNumActiveVoices(), 1);
    auto* rec = dynamic_cast<ProbeRecorder*>(h.renderer().getModule(-1, 20));
    const int resetsBefore = rec->resets;
    h.renderer().stopAllVoices();
    h.renderer().resetAllModules();
    EXPECT_EQ(h.renderer().getNumActiveVoices(), 1);
    EXPECT_EQ(rec->resets, resetsBefore);
    h.render(512, 512);
    EXPECT_EQ(h.renderer().getNumActiveVoices(), 0);
    EXPECT_EQ(rec->resets, resetsBefore + 1);
    EXPECT_EQ(h.output(0).back(), 0.0f);
}

// A voice whose chain-ending module finishes inside prepare is switched off
// there and not processed in that sub-block.
TEST(VoiceLifeCycle, ChainEndedDuringPrepareIsNotProcessed) {
    RenderHarness h;
    h.run(kVoicePatch);
    h.post(RenderEvent::silenceDetection(true).toAllVoices(10), 0);  // probe: finish in prepare
    h.post(RenderEvent::noteOn(60, 60), 0);
    h.post(RenderEvent::gate(true).toVoicesOfKey(60, 10), 0);
    h.post(RenderEvent::gate(false).toVoicesOfKey(60, 10), 512);
    h.render(512, 512);
    auto* rec = dynamic_cast<ProbeRecorder*>(h.renderer().getModule(0, 11));
    const int processed = rec->processCalls;
    EXPECT_GT(processed, 0);
    h.render(512, 512);
    EXPECT_EQ(rec->processCalls, processed);
    EXPECT_GE(rec->deactivations, 1);
    EXPECT_GE(rec->resets, 1);  // a reused voice starts from clean modules
    EXPECT_EQ(h.renderer().getNumActiveVoices(), 0);
}

TEST(VoiceLifeCycle, ChainEndingModulesStartFinished) {
    // A voice whose chain-ending module never received a gate is not held.
    RenderHarness h;
    h.run(kVoicePatch);
    h.post(RenderEvent::noteOn(60, 60), 0);
    h.render(64, 64);
    ASSERT_EQ(h.renderer().getNumActiveVoices(), 1);
    EXPECT_TRUE(h.impl().getChain(0)->isFinished());
    h.impl().voiceFinished(0);
    EXPECT_EQ(h.renderer().getNumActiveVoices(), 0);
}

TEST(VoiceEvents, RangesKeysAndVoiceCounts) {
    RenderHarness h(64);
    h.linkAll(0, 64);
    ASSERT_EQ(h.add(kProbeRecorder, 0, 7), 7);
    auto count = [&](int chain) {
        return dynamic_cast<ProbeRecorder*>(h.renderer().getModule(chain, 7))->received.size();
    };
    h.post(RenderEvent::value(1.0f).toVoices(30, 9999, 7), 0);
    h.post(RenderEvent::value(2.0f).toVoices(70, 80, 7), 0);
    h.post(RenderEvent::value(3.0f).toVoicesOfKey(99, 7), 0);  // nobody plays key 99
    h.post(RenderEvent::value(4.0f).toInputChain(7), 0);       // engine-less target? no: empty slot
    h.impl().setAssertOnBadEvents(false);
    h.render(16, 16);
    EXPECT_EQ(count(29), 0u);
    EXPECT_EQ(count(30), 1u);
    EXPECT_EQ(count(63), 1u);
    EXPECT_EQ(h.impl().getDroppedEventCount(), 1);

    struct Case {
        int requested;
        int expected;
    };
    for (const Case c : {Case{9, 5}, Case{0, 1}, Case{-4, 1}, Case{3, 3}}) {
        h.postRaw(RenderEvent::voicesPerNote(c.requested));
        h.render(1, 1);
        EXPECT_EQ(h.impl().getVoicesPerNote(), c.expected) << c.requested;
    }
    // With three voices per note, a note-on starts three chains with indices 0..2.
    h.postRaw(RenderEvent::noteOn(50, 50));
    h.render(1, 1);
    EXPECT_EQ(h.renderer().getNumActiveVoices(), 3);
    EXPECT_EQ(h.impl().getChain(2)->getIndexInNote(), 2);
    // A key-addressed event reaches only the voices of its range.
    h.postRaw(RenderEvent::value(5.0f).toVoicesOfKeyInRange(50, 1, 2, 7));
    h.render(1, 1);
    EXPECT_EQ(count(0), 0u);
    EXPECT_EQ(count(1), 1u);
    EXPECT_EQ(count(2), 0u);
    // Fewer voices per note: the released third voice forgets its key.
    h.voices()->voiceReleased(2);
    h.postRaw(RenderEvent::voicesPerNote(2));
    h.render(1, 1);
    int found[kMaxVoicesPerNote];
    EXPECT_EQ(h.voices()->findVoices(50, found), 2);
    h.postRaw(RenderEvent::maxVoicesPerNote(2));
    h.postRaw(RenderEvent::noteOn(51, 51));
    h.render(1, 1);
    EXPECT_EQ(h.renderer().getNumActiveVoices(), 5);
}

namespace {
// An allocator that breaks its contract.
class GreedyVoiceManager : public VoiceManager {
public:
    explicit GreedyVoiceManager(int n) : VoiceManager(n) {}
    int allocateVoices(int, int, int, VoiceAssignment* out) override {
        for (int i = 0; i < 6; ++i) out[i] = {i, i};
        return 6;
    }
    int findVoices(int, int* chains) override {
        for (int i = 0; i < 8; ++i) chains[i] = i * 1000;  // beyond five, and out of range
        return 8;
    }
};
}  // namespace

TEST(VoiceEvents, AllocatorBreakingItsContractIsIgnored) {
    Renderer r;
    registerProbes(r);
    GreedyVoiceManager vm(8);
    r.setVoiceManager(&vm);
    r.impl().setAssertOnBadEvents(false);
    ASSERT_EQ(r.addModule(kProbeRecorder, 3, 1), 1);
    r.enableProcessing();
    r.process(nullptr, nullptr, 64,
              {RenderEvent::noteOn(60, 60), RenderEvent::gate(true).toVoicesOfKey(60, 1)}, false);
    for (int i = 0; i < 8; ++i) EXPECT_FALSE(r.impl().getChain(i)->isActive()) << i;
    EXPECT_GE(r.impl().getDroppedEventCount(), 2);
}

// A voice's arithmetic modules keep their preparation between sub-blocks;
// every change that alters it must make them prepare again: a voice source's
// flags, an input-chain source's flags, a new connection and a message.
TEST(VoiceKeptPreparation, PreparesAgainWhenFlagsConnectionsOrMessagesChange) {
    RenderHarness h;
    h.run(R"(
        voices 1
        add source 0 1
        add source 0 3
        add 7 0 2
        connect 0 1 0 0 2 0
        connect 0 3 0 0 2 1
        add source in 5
        add 7 0 4
        connect 0 2 0 0 4 0
        connect -2 5 0 0 4 1
        add recorder out 20
        connect 0 4 0 -1 20 0
        out 0 20 0
    )");
    h.post(RenderEvent::noteOn(60, 60), 0);
    h.post(RenderEvent::value(2.0f).toVoices(0, 1, 1), 0);
    h.post(RenderEvent::value(3.0f).toVoices(0, 1, 3), 0);
    h.post(RenderEvent::value(1.0f).toInputChain(5), 0);
    h.post(RenderEvent::waveform(1).toVoices(0, 1, 1), 256);   // ramp 2t: constant -> varying
    h.post(RenderEvent::waveform(2).toVoices(0, 1, 1), 512);   // silent
    h.post(RenderEvent::waveform(0).toVoices(0, 1, 1), 768);   // constant again
    h.post(RenderEvent::waveform(2).toInputChain(5), 1024);    // the input chain's source falls silent
    h.post(RenderEvent::waveform(0).toInputChain(5), 1280);
    h.post(RenderEvent::value(5.0f).toInputChain(5), 1280);
    h.post(RenderEvent::connect(kUnconnected, 0, 0, 1).toVoices(0, 1, 2), 1536);  // constant operand 0
    h.post(RenderEvent::value(4.0f).toVoices(0, 1, 2), 1792);  // constant operand 4
    h.render(2048, 64);

    const auto& y = h.output(0);
    struct Span {
        int from, to;
        float scale, offset;  // y[t] = scale * t + offset
    };
    const Span spans[] = {
        {0, 256, 0.0f, 6.0f},  {256, 512, 6.0f, 0.0f},     {512, 768, 0.0f, 0.0f},
        {768, 1024, 0.0f, 6.0f}, {1024, 1280, 0.0f, 0.0f}, {1280, 1536, 0.0f, 30.0f},
        {1536, 1792, 0.0f, 0.0f}, {1792, 2048, 0.0f, 40.0f},
    };
    for (const Span& s : spans)
        for (int t = s.from; t < s.to; ++t)
            ASSERT_EQ(y[static_cast<std::size_t>(t)], s.scale * static_cast<float>(t) + s.offset) << "sample " << t;
}
