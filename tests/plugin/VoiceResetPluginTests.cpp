// A change of voicing, retrigger or split stops every voice, in its place
// among the notes: a note-on handed over before it (with a block of no
// frames) stops with the others and never hangs, and a change undone before
// the next block stops nothing.
#include "EnsemblePluginSupport.h"

#include <pluginterfaces/fst/fst.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#if defined(LYRANT_INSTRUMENT_VST)

namespace ensemble_plugin {
namespace {

enum : int { kL1Voicing = 0, kL1AmpRetrig = 4, kL2Voicing = 28, kL2AmpRetrig = 32, kL2SplitLow = 85 };

using plugin_tests::sendMidiNow;

// processReplacing of `frames` (0 or a few) on the plug-in's own outputs,
// which the host discards: it hands over what came since the last one.
void handOver(VstPlugin& p, int frames) {
    std::vector<float> in(64, 0.0f), outL(64, 0.0f), outR(64, 0.0f);
    std::vector<float*> inputs(static_cast<std::size_t>(std::max(1, p.numInputs())), in.data());
    std::vector<float*> outputs{outL.data(), outR.data()};
    p.effect()->processReplacing(p.effect(), inputs.data(), outputs.data(), frames);
}

void append(AudioChannels& to, const AudioChannels& more) {
    for (std::size_t c = 0; c < to.size(); ++c)
        to[c].insert(to[c].end(), more[c].begin(), more[c].end());
}

double rmsDb(const std::vector<float>& y, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(y[i]) * y[i];
    return 10.0 * std::log10(std::max(sum / static_cast<double>(std::max<std::size_t>(to - from, 1)), 1e-24));
}

// In segments of 2,048 frames (46 ms) up to `frames`: every segment where
// either sounds is within 1 dB of the other's level.
void expectSameLevels(const AudioChannels& got, const AudioChannels& want, const char* wantName,
                      std::size_t frames) {
    constexpr std::size_t kSegment = 2048;
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t ch = 0; ch < want.size(); ++ch) {
        SCOPED_TRACE("channel " + std::to_string(ch));
        ASSERT_EQ(got[ch].size(), want[ch].size());
        int mismatches = 0;
        for (std::size_t from = 0; from + kSegment <= std::min(frames, want[ch].size()); from += kSegment) {
            const double a = rmsDb(got[ch], from, from + kSegment);
            const double b = rmsDb(want[ch], from, from + kSegment);
            if (std::max(a, b) < -90.0 || std::fabs(a - b) <= 1.0)
                continue;
            if (++mismatches <= 3)
                ADD_FAILURE() << "frames " << from << "-" << from + kSegment << ": " << a << " dB where "
                              << wantName << " plays " << b << " dB";
        }
        EXPECT_EQ(mismatches, 0) << "segments that differ by more than 1 dB";
    }
}

struct Change {
    int index;
    float value;
};

// `count` changes of random parameters to random values (deterministic).
void setRandomly(VstPlugin& p, int count, uint32_t seed) {
    uint32_t s = seed;
    const auto next = [&s] {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    };
    const auto n = static_cast<uint32_t>(p.numParameters());
    for (int i = 0; i < count; ++i) {
        const int index = static_cast<int>(next() % n);
        p.setParameter(index, static_cast<float>(next() >> 8) * (1.0f / 16777216.0f));
    }
}

class VoiceReset : public EnsemblePlugin {};

// On the default preset: the host hands note-on 60 over with a block of no
// frames, then changes values (in some cases it hands the note-off over
// with another block of no frames), a quarter of a second of blocks later
// it sends the note-off (again), and later another note. Up to that note it
// sounds, segment by segment, as the same calls with blocks of one frame in
// place of those of no frames (a host that renders as it hands MIDI over): a
// change that stops the voices stops the note with them, and a change undone
// leaves it to end at its note-off. The later note plays, and nothing plays
// on after the note-offs.
TEST_F(VoiceReset, ANoteOnHandedOverBeforeAChangeEndsAsWithBlocksOfOneFrame) {
    struct Case {
        const char* name;
        std::vector<Change> changes;
        uint32_t seed;  // not 0: 3,000 random changes, then every value to the table's default
        bool noteOffHandedOver;  // with a block of no frames, before any block renders
    };
    const Case cases[] = {
        {"L1Voicing to 0.5, then 1.0; the note-off handed over", {{kL1Voicing, 0.5f}, {kL1Voicing, 1.0f}}, 0, true},
        {"L1Voicing to 0.5, then 1.0", {{kL1Voicing, 0.5f}, {kL1Voicing, 1.0f}}, 0, false},
        {"L1Voicing to 0.5; the note-off handed over", {{kL1Voicing, 0.5f}}, 0, true},
        {"L1AmpRetrig on, then off", {{kL1AmpRetrig, 1.0f}, {kL1AmpRetrig, 0.0f}}, 0, false},
        {"L1SplitHigh to C5", {{kL1SplitHigh, 72.0f / 127.0f}}, 0, false},
        {"3,000 random changes; the note-off handed over", {}, 0x9E3779B9u, true},
        {"3,000 random changes, another seed; the note-off handed over", {}, 0x2545F491u, true},
        {"3,000 random changes, a third seed", {}, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioChannels outputs[2];
        for (int frames : {0, 1}) {
            auto p = load(LYRANT_INSTRUMENT_VST);
            sendMidiNow(*p, 0x90, 60, 100);
            handOver(*p, frames);
            for (const Change& change : c.changes)
                p->setParameter(change.index, change.value);
            if (c.seed != 0) {
                setRandomly(*p, 3000, c.seed);
                setAll(*p);
            }
            if (c.noteOffHandedOver) {
                sendMidiNow(*p, 0x80, 60, 0);
                handOver(*p, frames);
            }
            AudioChannels& y = outputs[frames];
            y = p->render(static_cast<int64_t>(kRate / 4));
            p->noteOff(0, 60);
            append(y, p->render(static_cast<int64_t>(kRate)));
            p->noteOn(0, 64, 100);
            const AudioChannels later = p->render(static_cast<int64_t>(kRate / 4));
            EXPECT_GT(peak(later[0], 0, later[0].size()), 1e-3) << "the later note plays";
            append(y, later);
            p->noteOff(0, 64);
            append(y, p->render(static_cast<int64_t>(kRate)));
            const std::size_t end = y[0].size();
            EXPECT_LT(std::max(peak(y[0], end - 4096, end), peak(y[1], end - 4096, end)), 1e-4)
                << (frames == 0 ? "blocks of no frames" : "blocks of one frame") << ": plays on after the note-offs";
        }
        expectSameLevels(outputs[0], outputs[1], "the calls with blocks of one frame",
                         static_cast<std::size_t>(kRate * 5 / 4));
    }
}

// A chord held in both layers of the table's defaults; then a value of
// voicing, retrigger or split set to another and back before the next block
// (also with a block of no frames between, which renders nothing): the
// chord plays on and ends at its note-offs as in an instance given no
// change, segment by segment.
TEST_F(VoiceReset, AChangeUndoneBeforeTheNextBlockKeepsTheChord) {
    struct Case {
        const char* name;
        int index;
        std::vector<float> via;  // the values set before the table's default again
        bool noFramesBetween;
    };
    const Case cases[] = {
        {"L1Voicing to Poly and back", kL1Voicing, {1.0f}, false},
        {"L1Voicing through every mode and back", kL1Voicing, {0.0f, 0.2f, 0.6f, 0.8f, 1.0f}, false},
        {"L2Voicing to Off and back", kL2Voicing, {0.0f}, false},
        {"L1AmpRetrig on and off", kL1AmpRetrig, {1.0f}, false},
        {"L2AmpRetrig on and off", kL2AmpRetrig, {1.0f}, false},
        {"L1SplitHigh to C8 and back", kL1SplitHigh, {108.0f / 127.0f}, false},
        {"L2SplitLow to C0 and back", kL2SplitLow, {12.0f / 127.0f}, false},
        {"L1Voicing to Poly and back, a block of no frames between", kL1Voicing, {1.0f}, true},
    };
    const auto table = parametertable::parseTable();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float def = 0.0f;
        for (const auto& row : table)
            if (row.index == c.index)
                def = row.def;
        AudioChannels outputs[2];
        for (bool changed : {true, false}) {
            auto p = load(LYRANT_INSTRUMENT_VST);
            setAll(*p);
            for (int key : {48, 55, 64, 72})
                p->noteOn(0, key, 100);
            AudioChannels& y = outputs[changed ? 0 : 1];
            y = p->render(static_cast<int64_t>(kRate / 4));
            if (changed) {
                for (float v : c.via)
                    p->setParameter(c.index, v);
                if (c.noFramesBetween)
                    handOver(*p, 0);
                p->setParameter(c.index, def);
            }
            append(y, p->render(static_cast<int64_t>(kRate / 2)));
            for (int key : {48, 55, 64, 72})
                p->noteOff(0, key);
            append(y, p->render(static_cast<int64_t>(kRate)));
        }
        ASSERT_GT(peak(outputs[1][0], static_cast<std::size_t>(kRate / 2), static_cast<std::size_t>(kRate * 3 / 4)),
                  1e-3)
            << "the chord plays";
        expectSameLevels(outputs[0], outputs[1], "an instance given no change", outputs[1][0].size());
    }
}

// A chord on layer 2's keys alone (64, 67, 72, 76: above L1SplitHigh's B3 on
// the table's defaults, where layer 2 plays poly with a release of 808 ms);
// then a change of layer 2's voicing, retrigger or split stops it: silent
// from 0.1 s after the change on, and nothing plays 2 s after its note-offs.
TEST_F(VoiceReset, AChangeOfLayer2StopsTheChordOfItsKeys) {
    const struct {
        const char* name;
        Change change;
    } cases[] = {
        {"L2Voicing Poly to Mono", {kL2Voicing, 0.2f}},
        {"L2Voicing Poly to Para", {kL2Voicing, 0.8f}},
        {"L2Voicing Poly to MonoHigh", {kL2Voicing, 0.6f}},
        {"L2AmpRetrig on", {kL2AmpRetrig, 1.0f}},
        {"L2SplitLow to C3 (the keys stay in layer 2)", {kL2SplitLow, 48.0f / 127.0f}},
    };
    constexpr int kChord[] = {64, 67, 72, 76};
    for (const auto& [name, c] : cases) {
        SCOPED_TRACE(name);
        auto p = load(LYRANT_INSTRUMENT_VST);
        setAll(*p);
        ASSERT_LT(p->getParameter(kL1SplitHigh), 64.0f / 127.0f) << "the chord is in layer 2 alone";
        for (int key : kChord)
            p->noteOn(0, key, 100);
        const AudioChannels held = p->render(static_cast<int64_t>(kRate / 4));
        ASSERT_GT(peak(held[0], held[0].size() - 2048, held[0].size()), 1e-3) << "the chord plays";
        p->setParameter(c.index, c.value);
        const AudioChannels after = p->render(static_cast<int64_t>(kRate / 2));
        const auto from = static_cast<std::size_t>(kRate / 10);
        EXPECT_LT(std::max(peak(after[0], from, after[0].size()), peak(after[1], from, after[1].size())), 1e-4)
            << "the chord plays on after the change";
        for (int key : kChord)
            p->noteOff(0, key);
        const AudioChannels tail = p->render(static_cast<int64_t>(kRate * 2));
        const std::size_t end = tail[0].size();
        EXPECT_LT(std::max(peak(tail[0], end - 4096, end), peak(tail[1], end - 4096, end)), 1e-4)
            << "plays on 2 s after the note-offs";
    }
}

}  // namespace
}  // namespace ensemble_plugin

#endif
