// No note hangs in the instrument, whatever the host sends: a flood of MIDI
// events in one block, all-notes-off and all-sound-off after it, a change of
// the split after a note-on, notes handed over with a block of no frames
// (and a reset after one), and MIDI of a block too long for the substitute
// channels of a careless host.
#include "EnsemblePluginSupport.h"

#include <pluginterfaces/fst/fst.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#if defined(LYRANT_INSTRUMENT_VST)

using namespace ensemble_plugin;

namespace {

constexpr double kHostRate = 48000.0;
constexpr int kBlock = 512;

double peakOf(const AudioChannels& y, std::size_t from) {
    return std::max(peak(y[0], from, y[0].size()), peak(y[1], from, y[1].size()));
}

class HangingNotes : public EnsemblePlugin {
protected:
    void SetUp() override {
        EnsemblePlugin::SetUp();
        p = VstPlugin::load(LYRANT_INSTRUMENT_VST, kHostRate, kBlock);
        setAll(*p);  // releases of 5 ms (layer 1) and 808 ms (layer 2)
    }

    // Long after every release: silent.
    void expectSilenceAfterReleases(const char* when) {
        const AudioChannels y = p->render(static_cast<int64_t>(2.0 * kHostRate));
        EXPECT_LT(peakOf(y, y[0].size() - 12000), 1e-4) << when;
    }

    void sendNow(uint8_t status, int key, int velocity) { plugin_tests::sendMidiNow(*p, status, key, velocity); }

    // processReplacing with no frames on the plug-in's own two outputs.
    void emptyBlock() {
        std::vector<float> in(kBlock, 0.0f), outL(kBlock, 0.0f), outR(kBlock, 0.0f);
        std::vector<float*> inputs(static_cast<std::size_t>(std::max(1, p->numInputs())), in.data());
        std::vector<float*> outputs{outL.data(), outR.data()};
        p->effect()->processReplacing(p->effect(), inputs.data(), outputs.data(), 0);
    }

    std::unique_ptr<VstPlugin> p;
};

}  // namespace

// A chord of 60 keys is held; then one 512-frame block of 1,660 events: 800
// short notes on the other keys, and the chord's note-offs at its end. Every
// note that started ends. All-notes-off or all-sound-off on every channel
// afterwards change nothing of that.
TEST_F(HangingNotes, AFloodOfNotesInOneBlockLeavesNoneSounding) {
    for (int finale : {0, 123, 120}) {
        SCOPED_TRACE(finale);
        for (int key = 36; key < 96; ++key)
            p->noteOn(0, key, 100, key % 16);
        const AudioChannels chord = p->render(static_cast<int64_t>(kHostRate / 4));
        ASSERT_GT(peakOf(chord, chord[0].size() - 2400), 1e-3) << "the chord plays";
        for (int i = 0; i < 800; ++i) {
            const int key = i % 2 == 0 ? (i / 2) % 36 : 96 + (i / 2) % 32;
            p->noteOn(i * 448 / 800, key, 100, i % 16);
            p->noteOff(i * 448 / 800, key, i % 16);
        }
        for (int key = 36; key < 96; ++key)
            p->noteOff(450 + key - 36, key, key % 16);
        ASSERT_EQ(p->pendingMidiCount(), 1660u);
        p->render(kBlock);
        if (finale != 0) {
            for (int channel = 0; channel < 16; ++channel)
                p->controller(0, finale, 0, channel);
        }
        expectSilenceAfterReleases(finale == 0 ? "after the flood" : finale == 123 ? "after all-notes-off"
                                                                                   : "after all-sound-off");
    }
}

// All-notes-off or all-sound-off on every channel silence voices that
// play legitimately: a flood of note-ons without their note-offs.
// All-sound-off stops them at once.
TEST_F(HangingNotes, AllNotesOffAndAllSoundOffSilenceHeldNotes) {
    for (int controller : {123, 120}) {
        SCOPED_TRACE(controller);
        for (int i = 0; i < 1200; ++i)
            p->noteOn(i * kBlock / 1200, 36 + (i * 7) % 60, 100, i % 16);
        p->render(kBlock);
        const AudioChannels held = p->render(static_cast<int64_t>(kHostRate));
        ASSERT_GT(peakOf(held, held[0].size() - 4800), 1e-3) << "the notes are held";
        for (int channel = 0; channel < 16; ++channel)
            p->controller(0, controller, 0, channel);
        if (controller == 120) {
            // The voices stop at once, not after their 808 ms release: past
            // the chorus lines' 55 ms the output is silent.
            const AudioChannels y = p->render(static_cast<int64_t>(kHostRate / 5));
            EXPECT_LT(peakOf(y, static_cast<std::size_t>(kHostRate / 10)), 1e-4);
        }
        expectSilenceAfterReleases(controller == 123 ? "after all-notes-off" : "after all-sound-off");
        // And nothing held is left behind: a new note plays and ends.
        p->noteOn(0, 60, 100);
        EXPECT_GT(peakOf(p->render(static_cast<int64_t>(kHostRate / 2)), 12000), 1e-3);
        p->noteOff(0, 60);
        expectSilenceAfterReleases("after a new note");
    }
}

// A change of the split stops the notes that came before it, also a
// note-on still waiting for its block: one handed over with a block of no
// frames before the host set the split, and one earlier in the same block
// as a controller mapped to the split. Its note-off finds no key held, and
// no voice plays on without one. (All-notes-off for such a voice is tested
// in-process: InstrumentProcess.AllNotesOffAndAllSoundOffReachVoicesWithoutAHeldKey.)
TEST_F(HangingNotes, AChangeOfTheSplitStopsTheNotesBeforeIt) {
    // The split follows controller 20 (in the settings file, which the
    // plug-in reads when it loads and writes when it closes).
    p.reset();
    plugin_tests::writeLearnedController(home, "L1SplitHigh", 20);
    p = VstPlugin::load(LYRANT_INSTRUMENT_VST, kHostRate, kBlock);
    constexpr int kNewSplit = 48;  // C3, from B3: key 72 plays in layer 2 (poly) before and after
    const struct {
        const char* name;
        std::function<void()> noteAndSplit;
    } cases[] = {
        {"a note-on of a block of no frames, then the host sets the split",
         [&] {
             sendNow(0x90, 72, 100);
             emptyBlock();
             p->setParameter(kL1SplitHigh, static_cast<float>(kNewSplit) / 127.0f);
         }},
        {"a note-on, then the mapped controller in the same block",
         [&] {
             p->noteOn(0, 72, 100);
             p->controller(100, 20, kNewSplit);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setAll(*p);
        p->render(static_cast<int64_t>(kHostRate));
        c.noteAndSplit();
        expectSilenceAfterReleases("after the split's change");
        ASSERT_NEAR(p->getParameter(kL1SplitHigh), static_cast<float>(kNewSplit) / 127.0f, 1e-4) << "the split moved";
        p->noteOff(0, 72);
        expectSilenceAfterReleases("after the note-off");
    }
}

// A note-off a host hands over with a processReplacing of no frames reaches
// the instrument with the next block.
TEST_F(HangingNotes, NoteOffHandedOverWithAnEmptyBlockEndsTheNote) {
    p->noteOn(0, 60, 100);
    p->render(static_cast<int64_t>(kHostRate / 2));

    sendNow(0x80, 60, 0);
    emptyBlock();

    expectSilenceAfterReleases("after the note-off of the empty block");
}

// A note-on handed over with a processReplacing of no frames plays with the
// next block and ends with its note-off. A reset before that block
// (suspend and resume, or a state load) is a clean start: the note of the
// time before it never sounds, and nothing hangs.
TEST_F(HangingNotes, NoteOnHandedOverWithAnEmptyBlockPlaysOrGoesWithAReset) {
    for (int reset : {0, 1, 2}) {
        SCOPED_TRACE(reset);
        sendNow(0x90, 60, 100);
        emptyBlock();
        if (reset == 1) {
            p->suspend();
            p->resume();
        } else if (reset == 2) {
            p->setChunk(p->getChunk());
        }
        const AudioChannels y = p->render(static_cast<int64_t>(kHostRate / 2));
        if (reset == 0) {
            ASSERT_GT(peakOf(y, 12000), 1e-3) << "the note plays";
        } else {
            EXPECT_LT(peakOf(y, 0), 1e-4) << "the note of the time before the reset sounds";
        }
        p->noteOff(0, 60);
        expectSilenceAfterReleases("after the note-off");
    }
}

// A block longer than the guard prepared substitute channels for, with one
// buffer for both outputs, is silent; its MIDI plays at the start of the
// next block, before that block's own (a note-off), not merged by offset
// into it.
TEST_F(HangingNotes, MidiOfAnOversizedBlockWithOneOutputBufferComesBeforeTheNextBlocks) {
    std::vector<float> in(4096, 0.0f), out(4096, 1.0f), out2(4096, 0.0f);
    std::vector<float*> inputs(static_cast<std::size_t>(std::max(1, p->numInputs())), in.data());
    std::vector<float*> shared{out.data(), out.data()};
    std::vector<float*> distinct{out.data(), out2.data()};
    p->noteOn(300, 60, 100);
    p->processBlock(inputs.data(), shared.data(), 4096);
    EXPECT_EQ(out, std::vector<float>(4096, 0.0f));
    p->noteOff(50, 60);
    p->processBlock(inputs.data(), distinct.data(), kBlock);
    expectSilenceAfterReleases("after the note-off of the next block");
}

#endif
