// No note hangs in the instrument, whatever the host sends: a flood of MIDI
// events in one block, all-notes-off and all-sound-off after it, and a
// note-off handed over with a block of no frames.
#include "EnsemblePluginSupport.h"

#include <pluginterfaces/fst/fst.h>

#include <cstring>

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

// A note-off a host hands over with a processReplacing of no frames reaches
// the instrument with the next block.
TEST_F(HangingNotes, NoteOffHandedOverWithAnEmptyBlockEndsTheNote) {
    p->noteOn(0, 60, 100);
    p->render(static_cast<int64_t>(kHostRate / 2));

    unsigned char storage[sizeof(VstEvents) + sizeof(VstMidiEvent)] = {};
    VstMidiEvent noteOff{};
    noteOff.type = kVstMidiType;
    noteOff.byteSize = sizeof(VstMidiEvent);
    noteOff.deltaFrames = 0;
    noteOff.midiData[0] = static_cast<char>(0x80);
    noteOff.midiData[1] = 60;
    auto* events = reinterpret_cast<VstEvents*>(storage);
    events->numEvents = 1;
    events->events[0] = reinterpret_cast<VstEvent*>(&noteOff);
    p->dispatch(effProcessEvents, 0, 0, events);
    std::vector<float> in(kBlock, 0.0f), out(kBlock, 0.0f);
    std::vector<float*> inputs(static_cast<std::size_t>(std::max(1, p->numInputs())), in.data());
    std::vector<float*> outputs(static_cast<std::size_t>(std::max(1, p->numOutputs())), out.data());
    p->effect()->processReplacing(p->effect(), inputs.data(), outputs.data(), 0);

    expectSilenceAfterReleases("after the note-off of the empty block");
}

// Review probe: a note-on handed over with a block of no frames, then a
// reset (suspend/resume, or a state load) before the next block: the kept
// note-on starts a voice after the reset cleared the held keys, and its
// note-off finds no held key (fails for resets 1 and 2).
TEST_F(HangingNotes, ReviewNoteOnOfAnEmptyBlockThenReset) {
    for (int reset : {0, 1, 2}) {
        SCOPED_TRACE(reset);
        unsigned char storage[sizeof(VstEvents) + sizeof(VstMidiEvent)] = {};
        VstMidiEvent noteOn{};
        noteOn.type = kVstMidiType;
        noteOn.byteSize = sizeof(VstMidiEvent);
        noteOn.midiData[0] = static_cast<char>(0x90);
        noteOn.midiData[1] = 60;
        noteOn.midiData[2] = 100;
        auto* events = reinterpret_cast<VstEvents*>(storage);
        events->numEvents = 1;
        events->events[0] = reinterpret_cast<VstEvent*>(&noteOn);
        p->dispatch(effProcessEvents, 0, 0, events);
        std::vector<float> in(kBlock, 0.0f), outL(kBlock, 0.0f), outR(kBlock, 0.0f);
        std::vector<float*> inputs(static_cast<std::size_t>(std::max(1, p->numInputs())), in.data());
        std::vector<float*> outputs{outL.data(), outR.data()};
        p->processBlock(inputs.data(), outputs.data(), 0);
        if (reset == 1) {
            p->suspend();
            p->resume();
        } else if (reset == 2) {
            p->setChunk(p->getChunk());
        }
        const AudioChannels y = p->render(static_cast<int64_t>(kHostRate / 2));
        ASSERT_GT(peakOf(y, 12000), 1e-3) << "the note plays";
        p->noteOff(0, 60);
        expectSilenceAfterReleases("after the note-off");
        for (int channel = 0; channel < 16; ++channel)
            p->controller(0, 123, 0, channel);
        p->render(static_cast<int64_t>(kHostRate));
    }
}

#endif

#if defined(LYRANT_INSTRUMENT_VST)
// Review probe: a block longer than the guard prepared for, with one buffer
// for both outputs: its MIDI stays in the wrapper and merges by offset with
// the next block's.
TEST_F(HangingNotes, ReviewOversizedSharedBlockThenNoteOff) {
    auto send = [&](uint8_t status, int offset) {
        unsigned char storage[sizeof(VstEvents) + sizeof(VstMidiEvent)] = {};
        VstMidiEvent e{};
        e.type = kVstMidiType;
        e.byteSize = sizeof(VstMidiEvent);
        e.deltaFrames = offset;
        e.midiData[0] = static_cast<char>(status);
        e.midiData[1] = 60;
        e.midiData[2] = 100;
        auto* events = reinterpret_cast<VstEvents*>(storage);
        events->numEvents = 1;
        events->events[0] = reinterpret_cast<VstEvent*>(&e);
        p->dispatch(effProcessEvents, 0, 0, events);
    };
    std::vector<float> in(4096, 0.0f), out(4096, 0.0f), out2(4096, 0.0f);
    std::vector<float*> inputs(static_cast<std::size_t>(std::max(1, p->numInputs())), in.data());
    std::vector<float*> shared{out.data(), out.data()};
    std::vector<float*> distinct{out.data(), out2.data()};
    send(0x90, 300);
    p->processBlock(inputs.data(), shared.data(), 4096);
    send(0x80, 50);
    p->processBlock(inputs.data(), distinct.data(), 512);
    expectSilenceAfterReleases("after the note-off of the next block");
}
#endif
