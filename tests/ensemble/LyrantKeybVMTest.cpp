#include <gtest/gtest.h>

#include <vector>

#include "RenderHarness.h"
#include "ensemble/dsp/LyrantKeybVM.h"

using namespace engine;
using namespace ensemble;

namespace {

// The slots a note-on gets (chain indices, in the order written).
std::vector<int> noteOn(LyrantKeybVM& vm, int key) {
    VoiceAssignment out[5];
    const int n = vm.allocateVoices(key, key, 5, out);
    std::vector<int> chains;
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(out[i].indexInNote, 0);
        chains.push_back(out[i].chain);
    }
    return chains;
}

}  // namespace

TEST(LyrantKeybVM, SplitKeysAndLayerCounts) {
    struct Case {
        int upper, lower, c1, c2, key;
        std::vector<int> slots;
    } cases[] = {
        {59, 60, 1, 1, 59, {0}},        // defaults: layer 1 only
        {59, 60, 1, 1, 60, {32}},       // layer 2 only, written to out[0]
        {72, 48, 1, 1, 48, {0, 32}},    // overlapping split: both layers
        {72, 48, 1, 1, 72, {0, 32}},
        {72, 48, 1, 1, 73, {32}},
        {40, 80, 1, 1, 41, {}},         // a gap between the splits
        {40, 80, 1, 1, 79, {}},
        {72, 48, 0, 1, 60, {32}},       // layer 1 off
        {72, 48, 1, 0, 60, {0}},        // layer 2 off
        {72, 48, 0, 0, 60, {}},
        {72, 48, 99, -3, 60, {0}},      // counts outside 0..32 are clamped
    };
    for (const auto& c : cases) {
        LyrantKeybVM vm;
        vm.setLayer1UpperKey(c.upper);
        vm.setLayer2LowerKey(c.lower);
        vm.setLayer1VoiceCount(c.c1);
        vm.setLayer2VoiceCount(c.c2);
        EXPECT_EQ(noteOn(vm, c.key), c.slots) << c.upper << "/" << c.lower << " " << c.c1 << "/" << c.c2
                                              << " key " << c.key;
    }
    LyrantKeybVM fresh;
    EXPECT_EQ(fresh.getLayer1UpperKey(), 59);
    EXPECT_EQ(fresh.getLayer2LowerKey(), 60);
    EXPECT_EQ(fresh.getNumVoices(), 64);
}

TEST(LyrantKeybVM, SlotRecordAfterAllocation) {
    LyrantKeybVM vm;
    noteOn(vm, 30);
    noteOn(vm, 70);
    const VoiceSlot& s = vm.getSlot(32);
    EXPECT_EQ(s.startStamp, 2);
    EXPECT_EQ(s.releaseStamp, 0);
    EXPECT_EQ(s.note, 70);
    EXPECT_EQ(s.key, 70);
    EXPECT_EQ(s.indexInNote, 0);
    EXPECT_EQ(s.state, kVoicePlaying);
    EXPECT_EQ(s.reserved, 0);
}

TEST(LyrantKeybVM, MonophonicLayerReusesItsSlot) {
    LyrantKeybVM vm;  // one voice per layer
    EXPECT_EQ(noteOn(vm, 40), std::vector<int>{0});
    EXPECT_EQ(noteOn(vm, 45), std::vector<int>{0});  // stolen: oldest note
    EXPECT_EQ(vm.getSlot(0).note, 45);
    int found[5];
    EXPECT_EQ(vm.findVoices(40, found), 0);
    ASSERT_EQ(vm.findVoices(45, found), 1);
    EXPECT_EQ(found[0], 0);
}

TEST(LyrantKeybVM, PolyphonicPassesInOrder) {
    LyrantKeybVM vm;
    vm.setLayer1UpperKey(127);
    vm.setLayer2LowerKey(128);  // layer 1 takes every key
    vm.setLayer1VoiceCount(32);

    // Pass B: free slots in ascending order.
    for (int k = 0; k < 32; ++k) EXPECT_EQ(noteOn(vm, 40 + k), std::vector<int>{k});
    // Pass D: all playing, the 33rd key takes the oldest note (the first key's slot).
    EXPECT_EQ(noteOn(vm, 100), std::vector<int>{0});
    // Pass C: the oldest release wins over older notes still playing.
    vm.voiceReleased(7);
    vm.voiceReleased(5);
    EXPECT_EQ(noteOn(vm, 101), std::vector<int>{7});
    EXPECT_EQ(noteOn(vm, 102), std::vector<int>{5});
    // Pass A: a released key pressed again gets its own slot back, not a free one.
    vm.voiceReleased(10);
    vm.freeVoice(20);
    EXPECT_EQ(vm.getSlot(10).note, 50);
    EXPECT_EQ(noteOn(vm, 50), std::vector<int>{10});
    EXPECT_EQ(vm.getSlot(10).state, kVoicePlaying);
    EXPECT_EQ(noteOn(vm, 103), std::vector<int>{20});  // then the free slot
}

TEST(LyrantKeybVM, FindVoicesReturnsAtMostFive) {
    // Seven slots holding one note key (as voices of one note would).
    int found[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    struct Keyed : LyrantKeybVM {
        void setKey(int v, int k) { slots[static_cast<std::size_t>(v)].key = k; }
    } many;
    for (int v : {3, 9, 33, 40, 41, 50, 63}) many.setKey(v, 77);
    ASSERT_EQ(many.findVoices(77, found), 5);
    EXPECT_EQ(std::vector<int>(found, found + 5), (std::vector<int>{3, 9, 33, 40, 41}));
    EXPECT_EQ(found[5], -1);
}

TEST(LyrantKeybVM, NeverReturnsMoreThanAskedFor) {
    LyrantKeybVM vm;
    vm.setLayer1UpperKey(72);
    vm.setLayer2LowerKey(48);
    VoiceAssignment out[5];
    ASSERT_EQ(vm.allocateVoices(60, 60, 1, out), 1);
    EXPECT_EQ(out[0].chain, 0);
    EXPECT_EQ(vm.getNumActiveVoices(), 1);  // layer 2's slot stays free
    EXPECT_EQ(vm.allocateVoices(60, 60, 0, out), 0);
}

TEST(LyrantKeybVM, DrivesTheEngineVoiceChains) {
    enginetest::RenderHarness h;
    LyrantKeybVM vm;
    vm.setLayer1UpperKey(72);
    vm.setLayer2LowerKey(48);
    h.renderer().setVoiceManager(&vm);
    for (int v : {0, 1, 32}) h.add(enginetest::kProbeRecorder, v, 86);
    h.post(RenderEvent::voicesPerNote(2), 0);
    h.post(RenderEvent::noteOn(60, 60), 10);
    h.post(RenderEvent::gate(true).toVoicesOfKey(60, 86), 20);
    h.render(512, 256);
    EXPECT_EQ(h.renderer().getNumActiveVoices(), 2);
    EXPECT_TRUE(h.impl().getChain(0)->isActive());
    EXPECT_TRUE(h.impl().getChain(32)->isActive());
    EXPECT_FALSE(h.impl().getChain(1)->isActive());
    EXPECT_EQ(h.impl().getDroppedEventCount(), 0);
    for (int v : {0, 32}) {
        auto* rec = dynamic_cast<enginetest::ProbeRecorder*>(h.renderer().getModule(v, 86));
        ASSERT_EQ(rec->received.size(), 1u) << v;
        EXPECT_EQ(rec->received[0].sample, 20);
    }
    EXPECT_TRUE(dynamic_cast<enginetest::ProbeRecorder*>(h.renderer().getModule(1, 86))->received.empty());
    h.renderer().setVoiceManager(nullptr);
}
