// The sustain pedal of the instrument as a host drives it: the pedal is as
// the host last said after a restart (suspend and resume, a rate change
// between, the pedal sent while suspended), pedal up releases only the keys
// that are up at that moment, and the pedal holds a key struck any number of
// times. (The effect plays no notes: its pedal is heard nowhere.)
#include "EnsemblePluginSupport.h"

#include <cmath>
#include <functional>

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

void block(VstPlugin& p) {
    p.render(256);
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
// case's key sounds (held by its key or the pedal) or is silent (released).
// Then the pedal and the key go up, and nothing sounds 2 s later.
TEST_F(SustainPedal, HoldsWhatTheHostLastSaidAndReleasesOnlyTheKeysThatAreUp) {
    const auto pedal = [](VstPlugin& p, int value) {
        p.controller(0, 64, value);
        block(p);
    };
    const auto note = [](VstPlugin& p, int key, bool on) {
        if (on)
            p.noteOn(0, key, 100);
        else
            p.noteOff(0, key);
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
    struct Case {
        const char* name;
        std::function<void(VstPlugin&)> play;
        int key;
        bool sounds;
    };
    const Case cases[] = {
        {"pedal up with no block after it, then a restart",
         [&](VstPlugin& p) {
             heldThenPedalUpSent(p);
             restart(p);
             releaseAndStrike64(p);
         },
         64, false},
        {"pedal up with no block after it, then a restart at another rate",
         [&](VstPlugin& p) {
             heldThenPedalUpSent(p);
             restart(p, [&] { p.setSampleRate(48000.0); });
             releaseAndStrike64(p);
         },
         64, false},
        {"pedal up sent while suspended",
         [&](VstPlugin& p) {
             note(p, 60, true);
             pedal(p, 127);
             restart(p, [&] { sendMidiNow(p, 0xB0, 64, 0); });
             releaseAndStrike64(p);
         },
         64, false},
        {"pedal down with no block after it, then a restart",
         [&](VstPlugin& p) {
             sendMidiNow(p, 0xB0, 64, 127);
             restart(p);
             note(p, 64, true);
             note(p, 64, false);
         },
         64, true},
        {"pedal down sent while suspended",
         [&](VstPlugin& p) {
             restart(p, [&] { sendMidiNow(p, 0xB0, 64, 127); });
             note(p, 64, true);
             note(p, 64, false);
         },
         64, true},
        {"a key up under the pedal, then pedal up",
         [&](VstPlugin& p) {
             note(p, 60, true);
             pedal(p, 127);
             note(p, 60, false);
             pedal(p, 0);
         },
         60, false},
        {"a key up under the pedal and struck again, then pedal up",
         [&](VstPlugin& p) {
             note(p, 60, true);
             pedal(p, 127);
             note(p, 60, false);
             note(p, 60, true);
             pedal(p, 0);
         },
         60, true},
        {"a stray note-off under the pedal, a note-on of its key, then pedal up",
         [&](VstPlugin& p) {
             pedal(p, 127);
             note(p, 60, false);
             note(p, 60, true);
             pedal(p, 0);
         },
         60, true},
        {"512 strikes of one key under the pedal", [&](VstPlugin& p) { strikes(p, 512); }, 60, true},
        {"513 strikes of one key under the pedal", [&](VstPlugin& p) { strikes(p, 513); }, 60, true},
        {"2,000 strikes of one key under the pedal", [&](VstPlugin& p) { strikes(p, 2000); }, 60, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = load(LYRANT_INSTRUMENT_VST);
        setAll(*p);
        c.play(*p);
        const AudioChannels y = p->render(static_cast<int64_t>(kRate * 3 / 2));
        const std::size_t end = y[0].size(), from = end - static_cast<std::size_t>(kRate / 4);
        if (c.sounds)
            EXPECT_GT(rmsDb(y[0], from, end), -50.0) << "key " << c.key << " is silent";
        else
            EXPECT_LT(std::max(peak(y[0], from, end), peak(y[1], from, end)), 1e-4)
                << "key " << c.key << " sounds at " << rmsDb(y[0], from, end) << " dB";
        p->controller(0, 64, 0);
        p->noteOff(0, c.key);
        const AudioChannels after = p->render(static_cast<int64_t>(kRate * 2));
        const std::size_t n = after[0].size();
        EXPECT_LT(std::max(peak(after[0], n - 12000, n), peak(after[1], n - 12000, n)), 1e-4)
            << "sounds on after the pedal and the key went up";
    }
}

}  // namespace ensemble_plugin

#endif
