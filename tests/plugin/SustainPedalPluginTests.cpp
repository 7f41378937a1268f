// The sustain pedal of the instrument as a host drives it: the pedal is as
// the host last said after a restart (suspend and resume, a rate change
// between, the pedal sent while suspended), pedal up releases only the keys
// that are up at that moment, on whichever channels they were let go and
// struck (a note-off ends its key on every channel), the pedal holds a key
// struck any number of times, and Reset All Controllers (controller 121)
// lifts it and centres the pitch wheel. (The effect plays no notes and has
// no pitch: neither is heard there.)
#include "EnsemblePluginSupport.h"

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#if defined(LYRANT_INSTRUMENT_VST)

namespace ensemble_plugin {
namespace {

using plugin_tests::sendMidiNow;

double rmsDb(const std::vector<float>& y, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(y[i]) * y[i];
    return 10.0 * std::log10(std::max(sum / static_cast<double>(std::max<std::size_t>(to - from, 1)), 1e-24));
}

class SustainPedal : public EnsemblePlugin {};
class ResetAllControllers : public EnsemblePlugin {};

void block(VstPlugin& p) {
    p.render(256);
}

// processReplacing with no frames (what was sent before it is handed over with it).
void emptyBlock(VstPlugin& p) {
    std::vector<float> in(256, 0.0f), outL(256, 0.0f), outR(256, 0.0f);
    std::vector<float*> inputs(static_cast<std::size_t>(std::max(1, p.numInputs())), in.data());
    std::vector<float*> outputs{outL.data(), outR.data()};
    p.effect()->processReplacing(p.effect(), inputs.data(), outputs.data(), 0);
}

// The first 50 ms segment in which two renders differ by more than
// `tolerance` (as "segment N: difference D"), or "" when none does.
std::string firstDifferentSegment(const AudioChannels& a, const AudioChannels& b, double tolerance = 1e-6) {
    constexpr std::size_t kSegment = 2205;
    for (std::size_t from = 0; from < a[0].size(); from += kSegment) {
        double d = 0.0;
        for (std::size_t c = 0; c < a.size(); ++c)
            for (std::size_t i = from; i < std::min(from + kSegment, a[c].size()); ++i)
                d = std::max(d, std::fabs(static_cast<double>(a[c][i]) - b[c][i]));
        if (d > tolerance)
            return "segment " + std::to_string(from / kSegment) + ": difference " + std::to_string(d);
    }
    return "";
}

// The energy of y[from, to) at `hz` (Goertzel, Hann window).
double energyAt(const std::vector<float>& y, std::size_t from, std::size_t to, double hz) {
    const double w = 2.0 * M_PI * hz / kRate, coefficient = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    const double n = static_cast<double>(to - from);
    for (std::size_t i = from; i < to; ++i) {
        const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i - from) / n);
        const double s0 = window * y[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

// How much more key 60 sounds at its own pitch than two semitones higher,
// over its octaves (the footages): far above 1 unbent, far below with the
// pitch wheel full up.
double ownPitchOverBent(const std::vector<float>& y, std::size_t from, std::size_t to) {
    const double key60 = 440.0 * std::pow(2.0, (60 - 69) / 12.0);
    double own = 0.0, bent = 0.0;
    for (int octave = -1; octave <= 2; ++octave) {
        const double hz = key60 * std::pow(2.0, octave);
        own += energyAt(y, from, to, hz);
        bent += energyAt(y, from, to, hz * std::pow(2.0, 2.0 / 12.0));
    }
    return own / std::max(bent, 1e-30);
}

// A restart with `between` while the plug-in is suspended.
void restart(VstPlugin& p, const std::function<void()>& between = {}) {
    p.suspend();
    if (between)
        between();
    p.resume();
}

}  // namespace

// Each case plays its MIDI on the table's defaults (keys 60 and 64 in
// layer 2, poly, a release of 808 ms); 1.5 s after the last message the
// case's keys sound (held by their keys or the pedal) or are silent
// (released), and where the case has a reference (the same blocks with the
// keys held by their keys instead of the pedal), they sound as in it, 50 ms
// segment by segment. Then the pedal and the keys go up, and nothing sounds
// 2 s later. Channels are named 1-16 as players count them.
TEST_F(SustainPedal, HoldsWhatTheHostLastSaidAndReleasesOnlyTheKeysThatAreUp) {
    const auto pedal = [](VstPlugin& p, int value) {
        p.controller(0, 64, value);
        block(p);
    };
    const auto note = [](VstPlugin& p, int key, bool on, int channel = 0) {
        if (on)
            p.noteOn(0, key, 100, channel);
        else
            p.noteOff(0, key, channel);
        block(p);
    };
    // A controller on every channel, in one block.
    const auto onEveryChannel = [](VstPlugin& p, std::initializer_list<int> controllers) {
        for (int controller : controllers)
            for (int channel = 0; channel < 16; ++channel)
                p.controller(0, controller, 0, channel);
        block(p);
    };
    // Note-on 60 and pedal down, each with a block; pedal up handed over
    // with no block after it.
    const auto heldThenPedalUpSent = [&](VstPlugin& p) {
        note(p, 60, true);
        pedal(p, 127);
        sendMidiNow(p, 0xB0, 64, 0);
    };
    // Note-off 60, then key 64 struck and let go.
    const auto releaseAndStrike64 = [&](VstPlugin& p) {
        note(p, 60, false);
        note(p, 64, true);
        p.render(static_cast<int64_t>(kRate / 4));
        note(p, 64, false);
    };
    const auto strikes = [&](VstPlugin& p, int count) {
        pedal(p, 127);
        for (int i = 0; i < count; ++i) {
            p.noteOn(0, 60, 100);
            p.noteOff(32, 60);
            p.render(64);
        }
    };
    // 100,000 strikes under the pedal, 400 to a block, one key of one channel
    // after the other over all 16 x 128, the last on key 60 (a list of the
    // keys let go, of any size short of one entry a strike, lets the last go
    // at once); or, for the reference, only their note-ons.
    const auto manyStrikes = [&](VstPlugin& p, bool underThePedal) {
        if (underThePedal)
            pedal(p, 127);
        else
            block(p);
        constexpr int kStrikes = 100000, kPerBlock = 400, kFrames = 512;
        for (int i = 0; i < kStrikes; i += kPerBlock) {
            for (int j = 0; j < kPerBlock; ++j) {
                const int strike = i + j, key = (strike + 29) % 128, channel = strike / 128 % 16;
                p.noteOn(j * kFrames / kPerBlock, key, 100, channel);
                if (underThePedal)
                    p.noteOff(j * kFrames / kPerBlock, key, channel);
            }
            p.render(kFrames);
        }
    };
    // Pedal down, a note-off of every key on the given channels, a chord on
    // channel 1, pedal up; the reference only the chord.
    const auto panicThenChord = [&](VstPlugin& p, int channels, bool underThePedal) {
        if (underThePedal)
            pedal(p, 127);
        else
            block(p);
        for (int channel = 0; channel < channels && underThePedal; ++channel)
            for (int key = 0; key < 128; ++key)
                p.noteOff(0, key, channel);
        block(p);
        for (int key : {60, 64, 67})
            p.noteOn(0, key, 100);
        block(p);
        if (underThePedal)
            pedal(p, 0);
        else
            block(p);
    };
    struct Case {
        const char* name;
        std::function<void(VstPlugin&)> play;
        std::vector<int> keys;
        bool sounds;
        std::function<void(VstPlugin&)> reference = {};
    };
    const Case cases[] = {
        {"pedal up with no block after it, then a restart",
         [&](VstPlugin& p) {
             heldThenPedalUpSent(p);
             restart(p);
             releaseAndStrike64(p);
         },
         {64}, false},
        {"pedal up with no block after it, then a restart at another rate",
         [&](VstPlugin& p) {
             heldThenPedalUpSent(p);
             restart(p, [&] { p.setSampleRate(48000.0); });
             releaseAndStrike64(p);
         },
         {64}, false},
        {"pedal up sent while suspended",
         [&](VstPlugin& p) {
             note(p, 60, true);
             pedal(p, 127);
             restart(p, [&] { sendMidiNow(p, 0xB0, 64, 0); });
             releaseAndStrike64(p);
         },
         {64}, false},
        {"pedal down with no block after it, then a restart",
         [&](VstPlugin& p) {
             sendMidiNow(p, 0xB0, 64, 127);
             restart(p);
             note(p, 64, true);
             note(p, 64, false);
         },
         {64}, true},
        {"pedal down sent while suspended",
         [&](VstPlugin& p) {
             restart(p, [&] { sendMidiNow(p, 0xB0, 64, 127); });
             note(p, 64, true);
             note(p, 64, false);
         },
         {64}, true},
        {"a key up under the pedal, then pedal up",
         [&](VstPlugin& p) {
             note(p, 60, true);
             pedal(p, 127);
             note(p, 60, false);
             pedal(p, 0);
         },
         {60}, false},
        {"a key up under the pedal and struck again, then pedal up",
         [&](VstPlugin& p) {
             note(p, 60, true);
             pedal(p, 127);
             note(p, 60, false);
             note(p, 60, true);
             pedal(p, 0);
         },
         {60}, true},
        {"a key up under the pedal and struck again in a call of no frames, then pedal up",
         [&](VstPlugin& p) {
             note(p, 60, true);
             pedal(p, 127);
             note(p, 60, false);
             sendMidiNow(p, 0x90, 60, 100);
             emptyBlock(p);
             block(p);
             pedal(p, 0);
         },
         {60}, true},
        {"a stray note-off under the pedal, a note-on of its key, then pedal up",
         [&](VstPlugin& p) {
             pedal(p, 127);
             note(p, 60, false);
             note(p, 60, true);
             pedal(p, 0);
         },
         {60}, true},
        // A note-off ends its key on every channel, and a note-on on any
        // channel holds it again.
        {"a key struck and let go on channel 2 under the pedal and struck again on channel 3, then pedal up",
         [&](VstPlugin& p) {
             pedal(p, 127);
             note(p, 60, true, 1);
             note(p, 60, false, 1);
             note(p, 60, true, 2);
             pedal(p, 0);
         },
         {60}, true},
        {"a stray note-off on channel 5 under the pedal, a note-on of its key on channel 3, then pedal up",
         [&](VstPlugin& p) {
             pedal(p, 127);
             note(p, 60, false, 4);
             note(p, 60, true, 2);
             pedal(p, 0);
         },
         {60}, true},
        {"a note-off of every key on all 16 channels under the pedal, a chord on channel 1, then pedal up",
         [&](VstPlugin& p) { panicThenChord(p, 16, true); }, {60, 64, 67}, true,
         [&](VstPlugin& p) { panicThenChord(p, 16, false); }},
        {"a note-off of every key on channel 1 under the pedal, a chord on channel 1, then pedal up",
         [&](VstPlugin& p) { panicThenChord(p, 1, true); }, {60, 64, 67}, true,
         [&](VstPlugin& p) { panicThenChord(p, 1, false); }},
        // As the note-off on channel 2 would end it without the pedal.
        {"a key held on channel 1, struck and let go on channel 2 under the pedal, then pedal up",
         [&](VstPlugin& p) {
             note(p, 60, true, 0);
             pedal(p, 127);
             note(p, 60, true, 1);
             note(p, 60, false, 1);
             pedal(p, 0);
         },
         {60}, false},
        {"512 strikes of one key under the pedal", [&](VstPlugin& p) { strikes(p, 512); }, {60}, true},
        {"513 strikes of one key under the pedal", [&](VstPlugin& p) { strikes(p, 513); }, {60}, true},
        {"2,000 strikes of one key under the pedal", [&](VstPlugin& p) { strikes(p, 2000); }, {60}, true},
        {"100,000 strikes over every key of every channel under the pedal",
         [&](VstPlugin& p) { manyStrikes(p, true); }, {60}, true, [&](VstPlugin& p) { manyStrikes(p, false); }},
        // Reset All Controllers lifts the one pedal, on any channel.
        {"a key up under the pedal, then 121 on all 16 channels",
         [&](VstPlugin& p) {
             note(p, 60, true);
             pedal(p, 127);
             note(p, 60, false);
             onEveryChannel(p, {121});
         },
         {60}, false},
        {"a key up under the pedal, then 121 on channel 10",
         [&](VstPlugin& p) {
             note(p, 60, true);
             pedal(p, 127);
             note(p, 60, false);
             p.controller(0, 121, 0, 9);
             block(p);
         },
         {60}, false},
        {"121 then 123 on all 16 channels under the pedal, then a key struck and let go",
         [&](VstPlugin& p) {
             note(p, 60, true);
             pedal(p, 127);
             note(p, 60, false);
             onEveryChannel(p, {121, 123});
             note(p, 64, true);
             note(p, 64, false);
         },
         {64}, false},
        {"121 with no block after it, then a restart",
         [&](VstPlugin& p) {
             note(p, 60, true);
             pedal(p, 127);
             sendMidiNow(p, 0xB0, 121, 0);
             restart(p);
             releaseAndStrike64(p);
         },
         {64}, false},
        {"121 sent while suspended",
         [&](VstPlugin& p) {
             note(p, 60, true);
             pedal(p, 127);
             restart(p, [&] { sendMidiNow(p, 0xB3, 121, 0); });
             releaseAndStrike64(p);
         },
         {64}, false},
        // The data byte of 121 is 0 by the standard, but devices send others:
        // it is never a pedal value.
        {"121 with a data byte of 127 and no block after it, then a restart",
         [&](VstPlugin& p) {
             note(p, 60, true);
             pedal(p, 127);
             sendMidiNow(p, 0xB0, 121, 127);
             restart(p);
             releaseAndStrike64(p);
         },
         {64}, false},
        {"121 with a data byte of 64 sent while suspended",
         [&](VstPlugin& p) {
             note(p, 60, true);
             pedal(p, 127);
             restart(p, [&] { sendMidiNow(p, 0xB3, 121, 64); });
             releaseAndStrike64(p);
         },
         {64}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = load(LYRANT_INSTRUMENT_VST);
        setAll(*p);
        c.play(*p);
        const AudioChannels y = p->render(static_cast<int64_t>(kRate * 3 / 2));
        const std::size_t end = y[0].size(), from = end - static_cast<std::size_t>(kRate / 4);
        if (c.sounds)
            EXPECT_GT(rmsDb(y[0], from, end), -50.0) << "key " << c.keys.front() << " is silent";
        else
            EXPECT_LT(std::max(peak(y[0], from, end), peak(y[1], from, end)), 1e-4)
                << "key " << c.keys.front() << " sounds at " << rmsDb(y[0], from, end) << " dB";
        if (c.reference) {
            auto r = load(LYRANT_INSTRUMENT_VST);
            setAll(*r);
            c.reference(*r);
            const AudioChannels expected = r->render(static_cast<int64_t>(kRate * 3 / 2));
            EXPECT_EQ(firstDifferentSegment(y, expected), "") << "not as the keys held by their keys";
        }
        p->controller(0, 64, 0);
        for (int key : c.keys)
            p->noteOff(0, key);
        const AudioChannels after = p->render(static_cast<int64_t>(kRate * 2));
        const std::size_t n = after[0].size();
        EXPECT_LT(std::max(peak(after[0], n - 12000, n), peak(after[1], n - 12000, n)), 1e-4)
            << "sounds on after the pedal and the keys went up";
    }
}

// Key 60 held with the pitch wheel full up (two semitones), the mod wheel
// and channel pressure full on channel 1 (vibrato on the wheel, layer 2's
// filter on pressure), then Reset All Controllers in the case's way: the
// render is the one with the pitch wheel at its centre, the mod wheel and
// pressure at 0 in place of each 121, sample for sample (the reset comes at
// its frame), and 0.5 s later the key sounds at its own pitch, as in the
// render without the bend.
TEST_F(ResetAllControllers, SetsThePitchWheelModWheelAndPressureAsTheirOwnMessagesAtItsFrame) {
    struct Message {
        uint8_t status, data1, data2;
    };
    using Send = std::function<void(VstPlugin&, const std::vector<Message>&)>;
    const struct {
        const char* name;
        Send send;  // the messages on the case's channels, frames and calls
    } cases[] = {
        {"on channel 1, at frame 100 of a block",
         [](VstPlugin& p, const std::vector<Message>& messages) {
             for (const Message& m : messages)
                 p.sendMidi(100, m.status, m.data1, m.data2);
             block(p);
         }},
        {"on all 16 channels",
         [](VstPlugin& p, const std::vector<Message>& messages) {
             for (int channel = 0; channel < 16; ++channel)
                 for (const Message& m : messages)
                     p.sendMidi(0, static_cast<uint8_t>(m.status | channel), m.data1, m.data2);
             block(p);
         }},
        {"on channel 1, in a call of no frames",
         [](VstPlugin& p, const std::vector<Message>& messages) {
             for (const Message& m : messages)
                 sendMidiNow(p, m.status, m.data1, m.data2);
             emptyBlock(p);
             block(p);
         }},
    };
    enum : int { kL2FltrType = 36, kL2FltrCutoff = 37, kL2FltrAftrTch = 41, kVibratoScaling = 59, kVibratoDepth = 60 };
    const std::map<int, float> wheelAndPressureHeard{
        {kVibratoScaling, 1.0f}, {kVibratoDepth, 1.0f}, {kL2FltrType, 0.2f}, {kL2FltrAftrTch, 1.0f},
        {kL2FltrCutoff, 0.3f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto play = [&](bool held, bool reset) {
            auto p = load(LYRANT_INSTRUMENT_VST);
            setAll(*p, wheelAndPressureHeard);
            if (held) {
                p->sendMidi(0, 0xE0, 0x7F, 0x7F);
                p->sendMidi(0, 0xB0, 1, 127);
                p->sendMidi(0, 0xD0, 127, 0);
            }
            p->noteOn(0, 60, 100);
            p->render(static_cast<int64_t>(kRate / 2));
            if (reset)
                c.send(*p, {{0xB0, 121, 0}});
            else
                c.send(*p, {{0xE0, 0x00, 0x40}, {0xB0, 1, 0}, {0xD0, 0, 0}});
            return p->render(static_cast<int64_t>(kRate));
        };
        const AudioChannels y = play(true, true), released = play(true, false), unheld = play(false, true);
        EXPECT_EQ(firstDifferentSegment(y, released), "")
            << "not as the pitch wheel sent to its centre, the mod wheel and pressure to 0";
        const std::size_t end = y[0].size(), from = end - static_cast<std::size_t>(kRate / 2);
        ASSERT_GT(ownPitchOverBent(unheld[0], from, end), 10.0) << "the measure misses key 60's own pitch";
        EXPECT_GT(ownPitchOverBent(y[0], from, end), 10.0) << "key 60 is not at its own pitch";
    }
}

}  // namespace ensemble_plugin

#endif
