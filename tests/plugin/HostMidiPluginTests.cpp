// MIDI as careless and busy hosts send it: effProcessEvents from another
// thread while the host's audio thread processes the same instance, a MIDI
// panic, 10,000 or 100,000 messages in one call, and crowded offline blocks. Nothing crashes, every
// note that starts ends with its note-off, and the messages are kept in the
// plug-in's fixed room (the heap does not grow with them), never in the
// framework's time-sorted list.
#include "EnsemblePluginSupport.h"

#include <atomic>
#include <chrono>
#include <malloc.h>
#include <string>
#include <thread>
#include <vector>

#if defined(LYRANT_FX_VST) && defined(LYRANT_INSTRUMENT_VST)

using namespace ensemble_plugin;
using lyrant::vsthost::MidiEventList;
using Message = lyrant::vsthost::MidiMessage;

namespace {

Message message(int64_t at, int status, int data1, int data2) {
    Message m;
    m.sampleOffset = at;
    m.bytes[0] = static_cast<uint8_t>(status);
    m.bytes[1] = static_cast<uint8_t>(data1);
    m.bytes[2] = static_cast<uint8_t>(data2);
    return m;
}

std::size_t heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

class HostMidi : public EnsemblePlugin {
protected:
    // Long after every release (808 ms at most): silent.
    static void expectSilenceAfterReleases(VstPlugin& p, const std::string& when) {
        const AudioChannels y = p.render(static_cast<int64_t>(2.0 * kRate));
        const std::size_t from = y[0].size() - 12000;
        EXPECT_LT(std::max(peak(y[0], from, y[0].size()), peak(y[1], from, y[1].size())), 1e-4) << when;
    }
};

}  // namespace

// Another thread sends lists of note-ons and, in its next call, their
// note-offs (at any offsets, often earlier than the note-ons'), as fast as
// it can, while the host's audio thread renders: for several seconds, to
// both plug-ins. Nothing crashes, the notes play, and once the thread stops
// every note has ended.
TEST_F(HostMidi, EventsFromAnotherThreadWhileBlocksRunNeitherCrashNorHangANote) {
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        auto p = load(path);
        setAll(*p);
        std::atomic<bool> stop{false};
        std::atomic<long> calls{0};
        std::thread sender([&] {
            uint32_t seed = 12345;
            const auto random = [&](uint32_t n) {
                seed = seed * 1664525u + 1013904223u;
                return (seed >> 8) % n;
            };
            for (int round = 0; !stop.load(); ++round) {
                std::vector<Message> ons, offs;
                const int notes = 1 + static_cast<int>(random(48));
                for (int i = 0; i < notes; ++i) {
                    const int key = 36 + (round * 7 + i) % 60, channel = i % 16;
                    ons.push_back(message(static_cast<int64_t>(i) * 512 / notes, 0x90 | channel, key, 100));
                    offs.push_back(message(static_cast<int64_t>(i) * 100 / notes, 0x80 | channel, key, 0));
                }
                MidiEventList on(ons), off(offs);
                p->sendEventsNow(on);
                if (random(4) == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(random(3000)));
                p->sendEventsNow(off);
                calls.fetch_add(2);
                if (random(4) == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(random(3000)));
            }
        });
        double loudest = 0.0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        while (std::chrono::steady_clock::now() < until) {
            const AudioChannels y = p->render(512);
            loudest = std::max(loudest, peak(y[0], 0, y[0].size()));
        }
        stop.store(true);
        sender.join();
        EXPECT_GT(calls.load(), 1000);
        if (p->isSynth()) {
            EXPECT_GT(loudest, 1e-3) << "the other thread's notes play";
            expectSilenceAfterReleases(*p, "after the other thread's notes");
            // And the instrument plays on.
            p->noteOn(0, 60, 100);
            EXPECT_GT(peak(p->render(static_cast<int64_t>(kRate / 4))[0], 4000, 11025), 1e-3);
            p->noteOff(0, 60);
            expectSilenceAfterReleases(*p, "after a new note");
        } else {
            p->setInput(sine(8192, 441.0, 0.25));
            const auto y = p->render(8192);
            EXPECT_GT(peak(y[0], 4096, 8192), 0.05) << "the effect passes its input again";
        }
    }
}

// One effProcessEvents call with a chord's note-offs among a flood: a MIDI
// panic (a note-off for every key of every channel), or 10,000 or 100,000
// messages (short notes of the other keys on every channel, then the
// chord's note-offs, which at 100,000 find the plug-in's room full). The plug-in keeps
// them in its fixed room, and no note hangs.
//
// Each list also shows where the messages went: it begins with a note-on
// one frame in, and the flood ends that key at frame 0 (a careless host's
// list, out of time order). The plug-in's queue plays the note-off after
// the note-on listed before it; the framework's list, which sorts every
// message in by time (the square of a list's length on the audio thread),
// would play it first and leave the note hanging (at 100,000 the heap's
// growth shows that list first).
TEST_F(HostMidi, APanicAndFloodsOfOneCallLeaveNoNoteHanging) {
    auto p = load(LYRANT_INSTRUMENT_VST);
    setAll(*p);
    p->render(static_cast<int64_t>(kRate));
    const struct {
        const char* name;
        int notes;  // short notes before the chord's note-offs; -1: a panic
    } cases[] = {{"a MIDI panic", -1}, {"10,000 messages", 5000 - 30}, {"100,000 messages", 50000 - 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int key = 36; key < 96; key += 2)
            p->noteOn(0, key, 100, key % 16);
        const AudioChannels chord = p->render(static_cast<int64_t>(kRate / 4));
        ASSERT_GT(peak(chord[0], chord[0].size() - 2400, chord[0].size()), 1e-3) << "the chord plays";

        // No other message of the lists but the panic's or the flood's last
        // note-off touches this key (on any channel: the instrument is omni).
        constexpr int kLateKey = 61;
        std::vector<Message> flood = {message(1, 0x90, kLateKey, 100)};
        if (c.notes < 0) {
            for (int channel = 0; channel < 16; ++channel)
                for (int key = 0; key < 128; ++key)
                    flood.push_back(message(0, 0x80 | channel, key, 0));
        } else {
            std::vector<int> others;
            for (int key = 0; key < 128; ++key)
                if ((key < 36 || key >= 96 || key % 2 == 1) && key != kLateKey)
                    others.push_back(key);
            for (int i = 0; i < c.notes; ++i) {
                // After the late note-on: sorted in, a flood would take the block's room before it.
                const int at = 2 + i * 498 / c.notes, channel = (i / 128) % 16;
                const int key = others[static_cast<std::size_t>(i) % others.size()];
                flood.push_back(message(at, 0x90 | channel, key, 100));
                flood.push_back(message(at, 0x80 | channel, key, 0));
            }
            for (int key = 36; key < 96; key += 2)
                flood.push_back(message(500, 0x80 | (key % 16), key, 0));
            flood.push_back(message(0, 0x80, kLateKey, 0));
        }
        MidiEventList list(flood);
        const std::size_t before = heapInUse();
        p->sendEventsNow(list);
        p->render(512);
        const std::size_t after = heapInUse();
        EXPECT_LT(after, before + 256 * 1024) << "the heap grew by " << (after - before) << " bytes";
        expectSilenceAfterReleases(*p, c.name);
    }
}

// Offline hosts send blocks of 4,096 to 65,536 frames with dense MIDI: 500,
// 1,000 or 10,000 messages in one block (short notes at distinct frames, a
// chord near the block's end that sounds on after it) sound as the same MIDI
// sent in blocks of 16 frames, segment by segment, while the transport runs.
// The effect, with its input and a block of pitch-wheel and controller
// messages, likewise. Both sides are fresh instances set up alike.
TEST_F(HostMidi, ACrowdedBlockSoundsAsTheSameMidiInSmallBlocks) {
    const struct {
        const char* name;
        const char* path;
        int blockFrames;
        int messages;
    } cases[] = {{"instrument, 500 messages in 4,096 frames", LYRANT_INSTRUMENT_VST, 4096, 500},
                 {"instrument, 1,000 messages in 4,096 frames", LYRANT_INSTRUMENT_VST, 4096, 1000},
                 {"instrument, 10,000 messages in 65,536 frames", LYRANT_INSTRUMENT_VST, 65536, 10000},
                 {"effect, 10,000 messages in 65,536 frames", LYRANT_FX_VST, 65536, 10000}};
    constexpr int kSegment = 256;
    const int64_t tail = static_cast<int64_t>(kRate / 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t frames = c.blockFrames + tail;
        const auto play = [&](int32_t hostBlock) {
            auto p = load(c.path);
            p->setBlockSize(c.blockFrames);
            setAll(*p);
            p->setPlaying(true);
            p->render(static_cast<int64_t>(kRate / 2), 512);
            const int spacing = (c.blockFrames - 64) / (c.messages / 2);
            for (int i = 0; i < c.messages / 2; ++i) {
                const int at = i * spacing, channel = i % 16;
                if (p->isSynth()) {
                    p->noteOn(at, 36 + (i * 7) % 60, 40 + i % 80, channel);
                    p->noteOff(at + spacing / 2, 36 + (i * 7) % 60, channel);
                } else {
                    p->sendMidi(at, static_cast<uint8_t>(0xE0 | channel), static_cast<uint8_t>(i % 128),
                                static_cast<uint8_t>(64 + i % 8));
                    p->controller(at + spacing / 2, 1, i % 128, channel);
                }
            }
            const int chord[] = {48, 52, 55, 60};
            for (int k = 0; k < 4; ++k) {
                p->noteOn(c.blockFrames - 8 + 2 * k, chord[k], 100);
                p->noteOff(frames - 1024, chord[k]);
            }
            if (!p->isSynth())
                p->setInput(sine(frames, 441.0, 0.25));
            return p->render(frames, hostBlock);
        };
        const AudioChannels crowded = play(c.blockFrames);
        const AudioChannels reference = play(16);
        const auto level = [&](const std::vector<float>& y, std::size_t from) {
            double sum = 0.0;
            for (std::size_t i = from; i < from + kSegment; ++i)
                sum += static_cast<double>(y[i]) * y[i];
            return 10.0 * std::log10(std::max(sum / kSegment, 1e-8));  // -80 dB: silence
        };
        int differing = 0;
        for (std::size_t ch = 0; ch < 2; ++ch)
            for (std::size_t from = 0; from + kSegment <= static_cast<std::size_t>(frames); from += kSegment) {
                const double a = level(crowded[ch], from), b = level(reference[ch], from);
                if (std::fabs(a - b) > 1.0 && ++differing <= 5)
                    ADD_FAILURE() << "channel " << ch << ", frames " << from << "+" << kSegment << ": " << a
                                  << " dB in one block, " << b << " dB in blocks of 16";
            }
        EXPECT_EQ(differing, 0);
        if (c.path == std::string(LYRANT_INSTRUMENT_VST))
            EXPECT_GT(peak(reference[0], static_cast<std::size_t>(c.blockFrames) + 4096,
                           static_cast<std::size_t>(frames) - 1024), 1e-3) << "the chord sounds on";
    }
}

#endif
