// The product's modules on the audio path: rendering, their messages, notes
// and resets allocate nothing. AddressSanitizer supplies its own allocator, so
// under it the counting replacement is left out and the test is skipped.
#include <gtest/gtest.h>

#include <new>

#include "AllocationCounter.h"
#include "EnsembleTestSupport.h"
#include "ensemble/dsp/EnsembleModules.h"
#include "ensemble/dsp/LyrantKeybVM.h"

using namespace engine;
using namespace enginetest;
using namespace ensemble;
using namespace ensembletest;

// The graph, the event lists and the output buffers are all built before counting starts, so the
// counted section holds little beyond process calls. Results are compared only after counting is
// paused.
TEST(EnsembleAllocation, RenderingNeverAllocates) {
    if (!alloccount::available())
        GTEST_SKIP() << "AddressSanitizer replaces operator new; allocation counting runs in the plain build";
    RenderHarness h(0, 44100.0f);
    LyrantKeybVM vm;
    vm.setLayer1VoiceCount(32);
    vm.setLayer2VoiceCount(32);
    vm.setLayer1UpperKey(72);
    vm.setLayer2LowerKey(48);
    Renderer& r = h.renderer();
    r.setVoiceManager(&vm);
    registerTestModules(r);
    // The oscillators are handed a bare pointer to this table, so it has to stay alive for as long
    // as they render.
    const auto table = buildWavetable([](int note, double t) { return sawSeries(note, t); });
    h.add(kRampBank, -2, 1);
    h.add(kProbeSource, -2, 2);
    h.post(RenderEvent::value(0.5f).toInputChain(2), 0);
    h.add(kProbeSource, -2, 3);
    h.post(RenderEvent::value(0.7f).toInputChain(3), 0);
    h.add(kProbeSource, -2, 4);
    h.post(RenderEvent::value(120.0f).toInputChain(4), 0);
    // Rendered here because the counted blocks call the renderer directly with their own event
    // lists, not through the harness.
    h.render(1, 1);  // the events above
    for (int v = 0; v < 64; ++v) {
        h.add(kTypeDivideDownOsc, v, 86);
        // Oscillator inputs 0 to 2 take the three footage levels, inputs 3 to 14 the twelve ramps.
        for (int k = 0; k < 12; ++k) h.connect(-2, 1, k, v, 86, 3 + k);
        for (int f = 0; f < 3; ++f) h.connect(-2, 2, 0, v, 86, f);
        static_cast<CModule_DivideDownOsc*>(r.getModule(v, 86))->setWavetable(table.get());
    }
    h.add(kProbeMix, -1, 100);
    h.connect(0, 86, 0, -1, 100, 0);
    h.connect(32, 86, 0, -1, 100, 1);
    h.add(kTypeNineBandEQ, -1, 101);
    h.connect(-1, 100, 0, -1, 101, 0);
    h.add(kTypePolyEnsemble, -1, 126);
    h.connect(-1, 101, 0, -1, 126, 0);
    h.connect(-1, 100, 0, -1, 126, 1);
    h.connect(-2, 3, 0, -1, 126, 2);
    h.connect(-2, 3, 0, -1, 126, 3);
    for (int s : {128, 129}) {
        h.add(kTypePhaser, -1, s);
        // Phaser 128 reads ensemble output 0 and phaser 129 reads output 1.
        h.connect(-1, 126, s - 128, -1, s, 0);
        h.connect(-2, 4, 0, -1, s, 1);
    }
    h.mapOutput(0, 128, 0);
    h.mapOutput(1, 129, 0);
    r.setBlockCallback(nullptr);

    std::vector<std::vector<RenderEvent>> blocks(64);
    for (int b = 0; b < 64; ++b) {
        auto& ev = blocks[static_cast<size_t>(b)];
        // 7 and 20 share no factor, so the keys step through all of 50 to 69 (50, 57, 64, 51,
        // ...). These lie between layer 2's lower key 48 and layer 1's upper key 72.
        const int key = 50 + (b * 7) % 20;
        if (b == 0) ev.push_back(RenderEvent::voicesPerNote(2));
        ev.push_back(RenderEvent::noteOn(key, key).atTime(b % 300));
        ev.push_back(RenderEvent::value(static_cast<float>(key)).toVoicesOfKey(key, 86).atTime(b % 300));
        ev.push_back(RenderEvent(kMsgOscCrossfade).setIntValue(b % 2).toAllVoices(86).atTime(5));
        // Cycles through nine bands with gains from -6 to 6; block 10 sets band 1 to 4.
        ev.push_back(RenderEvent(kMsgEqBandGain + b % 9).setValue(static_cast<float>(b % 13) - 6.0f).toOutputChain(101).atTime(40));
        ev.push_back(RenderEvent(kMsgEnsembleCharacter).setIntValue(b % 3 == 0).toOutputChain(126).atTime(60));
        ev.push_back(RenderEvent(kMsgEnsembleOn).setIntValue(b % 5 != 0).toOutputChain(126).atTime(70));
        ev.push_back(RenderEvent(kMsgPhaserColour).setValue(static_cast<float>(b % 4) / 3.0f).toOutputChain(128).atTime(80));
        ev.push_back(RenderEvent(kMsgPhaserTempoLock).setIntValue(b % 2).toOutputChain(129).atTime(90));
        ev.push_back(RenderEvent(kMsgPhaserCycleLength).setValue(4.0f).toOutputChain(129).atTime(90));
    }
    std::vector<float> out0(512), out1(512);
    float* outs[] = {out0.data(), out1.data()};

    alloccount::reset();
    // A direct operator call, unlike a new expression, may not be optimised away. The expected
    // count of 1 also shows that the delete is not counted.
    alloccount::resume();
    ::operator delete(::operator new(16));  // the counter itself works
    alloccount::pause();
    ASSERT_EQ(alloccount::count(), 1);

    alloccount::reset();
    alloccount::resume();
    for (int b = 0; b < 64; ++b) r.process(nullptr, outs, 512, blocks[static_cast<size_t>(b)], false);
    const int playing = r.getNumActiveVoices();
    // Stop and reset only take effect at the next process call, so the extra block below brings
    // their work into the count.
    r.stopAllVoices();
    r.resetAllModules();
    r.process(nullptr, outs, 512, {}, false);
    alloccount::pause();
    EXPECT_EQ(alloccount::count(), 0);
    // Guards against an empty pass: a zero count would prove little if hardly any voices had been
    // playing.
    EXPECT_GT(playing, 20);
    // The voice manager is declared after the harness and so is destroyed first; detaching it
    // keeps the renderer from holding a dangling pointer.
    r.setVoiceManager(nullptr);
}
