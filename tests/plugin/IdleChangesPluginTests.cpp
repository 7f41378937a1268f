// Changes a host makes while no block is processed (the plug-in suspended,
// the host's engine stopped, an effect's dialog before its preview): many
// more than the queue to the engine holds. Whatever was dropped on the way,
// the blocks afterwards sound as a fresh instance given the same state does.
#include "EnsemblePluginSupport.h"

#include <pluginterfaces/fst/fst.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#if defined(LYRANT_FX_VST) && defined(LYRANT_INSTRUMENT_VST)

namespace ensemble_plugin {
namespace {

// Deterministic on every platform.
struct Rng {
    uint32_t s;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    float unit() { return static_cast<float>(next() >> 8) * (1.0f / 16777216.0f); }
};

// `count` setParameter calls, each on a random parameter with a random
// value, then the output volume and the input gain to 0 dB and both layers'
// voicing to Poly (the sound well above the floor).
void setRandomly(VstPlugin& p, int count, uint32_t seed) {
    Rng rng{seed};
    const int n = p.numParameters();
    for (int i = 0; i < count; ++i) {
        const int index = static_cast<int>(rng.next() % static_cast<uint32_t>(n));
        p.setParameter(index, rng.unit());
    }
    p.setParameter(kOutputVolume, volume(0.0));
    p.setParameter(kInputGain, volume(0.0));
    for (int voicing : {0, 28})
        p.setParameter(voicing, 5.5f / 6.0f);
}

double rmsDb(const std::vector<float>& y, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(y[i]) * y[i];
    return 10.0 * std::log10(std::max(sum / static_cast<double>(std::max<std::size_t>(to - from, 1)), 1e-24));
}

// Sines on both channels for the effect; for the instrument a chord held from
// `chordAt` (0: the first frame of the first block).
AudioChannels play(VstPlugin& p, bool instrument, int64_t frames, int64_t chordAt) {
    if (instrument) {
        for (int key : {48, 55, 64, 72})
            p.noteOn(chordAt, key, 100);
    } else {
        AudioChannels x(2, std::vector<float>(static_cast<std::size_t>(frames)));
        for (int64_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / kRate;
            x[0][static_cast<std::size_t>(i)] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 220.0 * t));
            x[1][static_cast<std::size_t>(i)] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 331.0 * t));
        }
        p.setInput(std::move(x));
    }
    return p.render(frames);
}

// processReplacing with no frames (a host delivering changes or MIDI while
// its transport stands): the plug-in takes what is queued but renders nothing.
void processNoFrames(VstPlugin& p) {
    std::vector<float> in(64, 0.0f), outL(64, 0.0f), outR(64, 0.0f);
    std::vector<float*> inputs(static_cast<std::size_t>(std::max(1, p.numInputs())), in.data());
    std::vector<float*> outputs{outL.data(), outR.data()};
    p.effect()->processReplacing(p.effect(), inputs.data(), outputs.data(), 0);
}

// The output of an instance against a fresh one given the same state, from
// the first frame on, in segments of 2,048 frames (46 ms): every segment
// where either sounds is within 1 dB of the other's level, so no setting
// that was superseded before the first block is heard, not even for a
// segment, and nothing falls silent.
void expectSoundsAsTheFreshInstance(const AudioChannels& got, const AudioChannels& want) {
    constexpr std::size_t kSegment = 2048;
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t ch = 0; ch < want.size(); ++ch) {
        SCOPED_TRACE("channel " + std::to_string(ch));
        const auto& y = got[ch];
        const auto& w = want[ch];
        ASSERT_GT(peak(w, 0, w.size()), 1e-3) << "the fresh instance should sound";
        int mismatches = 0;
        for (std::size_t from = 0; from + kSegment <= w.size(); from += kSegment) {
            const double a = rmsDb(y, from, from + kSegment);
            const double b = rmsDb(w, from, from + kSegment);
            if (std::max(a, b) < -90.0 || std::fabs(a - b) <= 1.0)
                continue;
            if (++mismatches <= 3)
                ADD_FAILURE() << "frames " << from << "-" << from + kSegment << ": the instance plays " << a
                              << " dB where a fresh one given its state plays " << b << " dB";
        }
        EXPECT_EQ(mismatches, 0) << "segments that differ by more than 1 dB";
    }
}

class ChangesWhileIdle : public EnsemblePlugin {};

// Changes with no block processed (2,000, more than one block's list takes;
// 5,000, more than the queue's ring holds; 20,000, more than ring and
// overflow together, so that events are dropped on the way), then the same
// notes or input through the instance and through a fresh one given its
// state, compared segment by segment from the first frame. Also with a
// state set after the flood (a host restoring a project, or an offline
// render that sets values, restores a state and plays at time 0): the fresh
// instance gets that state. Both plug-ins; the host either suspends the
// plug-in around the changes or leaves it resumed and calls no block. Also
// with blocks of no frames (a host delivering changes while its transport
// stands): they take what is queued and render nothing, and what they took
// is still the backlog of the first block that renders: after rounds of
// 1,000 changes, each taken by such a block, or after 1,710 changes, which
// the one block of no frames after them takes up to the releases' reserve:
// the chord's block still finds room for its notes.
TEST_F(ChangesWhileIdle, TheBlocksAfterwardsSoundAsAFreshInstanceGivenTheSameState) {
    struct Case {
        const char* name;
        bool instrument;
        int changes;
        uint32_t seed;
        int knob;  // -1: random parameters; else `changes` moves of this one
        bool suspended;
        bool stateAfter;
        int64_t chordAt;
        int noFrameRounds = 0;  // before the changes: rounds of 1,000 changes, each followed by a block of no frames
        bool noFramesAfter = false;  // after the changes: a block of no frames
    };
    const Case cases[] = {
        {"effect, resumed", false, 5000, 7, -1, false, false, 0},
        {"effect, resumed, another seed", false, 5000, 11, -1, false, false, 0},
        {"effect, suspended", false, 20000, 0x2545F491u, -1, true, false, 0},
        {"effect, a state after the flood", false, 20000, 0x2545F491u, -1, false, true, 0},
        {"effect, 2,000 moves of DelayMix, then a state", false, 2000, 3, kDelayMix, false, true, 0},
        {"instrument, resumed", true, 20000, 0x9E3779B9u, -1, false, false, 4410},
        {"instrument, suspended", true, 5000, 0x9E3779B9u, -1, true, false, 4410},
        {"instrument, a state after the flood, chord later", true, 5000, 0x9E3779B9u, -1, true, true, 4410},
        {"instrument, 2,000 changes, a state, a chord at once", true, 2000, 5, -1, false, true, 0},
        {"instrument, 3,000 changes, a state, a chord at once", true, 3000, 6, -1, false, true, 0},
        {"instrument, 20,000 changes, a state, a chord at once", true, 20000, 8, -1, false, true, 0},
        {"instrument, 2,000 moves of L1Voicing, a state, a chord at once", true, 2000, 9, 0, false, true, 0},
        {"instrument, 20,000 moves of the cutoff, a state, a chord at once", true, 20000, 10, 9, false, true, 0},
        {"effect, blocks of no frames in between", false, 2000, 12, -1, false, false, 0, 16},
        {"instrument, blocks of no frames in between, a chord at once", true, 2000, 14, -1, false, false, 0, 16},
        {"instrument, 1,710 changes, a block of no frames, a chord at once", true, 1710, 5, -1, false, false, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const char* path = c.instrument ? LYRANT_INSTRUMENT_VST : LYRANT_FX_VST;
        std::vector<uint8_t> later;
        if (c.stateAfter) {
            auto other = load(path);
            setRandomly(*other, 400, 0x51ED270Bu);
            other->render(512);
            later = other->getChunk();
        }
        auto p = load(path);
        if (c.suspended)
            p->suspend();
        for (int round = 0; round < c.noFrameRounds; ++round) {
            setRandomly(*p, 1000, c.seed + static_cast<uint32_t>(round) + 1);
            processNoFrames(*p);
        }
        if (c.knob < 0) {
            setRandomly(*p, c.changes, c.seed);
        } else {
            Rng rng{c.seed};
            for (int i = 0; i < c.changes; ++i)
                p->setParameter(c.knob, rng.unit());
        }
        if (c.noFramesAfter)
            processNoFrames(*p);
        if (c.stateAfter)
            p->setChunk(later);
        if (c.suspended)
            p->resume();
        const auto state = p->getChunk();
        auto fresh = load(path);
        fresh->setChunk(state);

        const int64_t frames = c.instrument ? 44100 : 2 * 44100;
        const auto got = play(*p, c.instrument, frames, c.chordAt);
        const auto want = play(*fresh, c.instrument, frames, c.chordAt);
        expectSoundsAsTheFreshInstance(got, want);
    }
}

}  // namespace
}  // namespace ensemble_plugin

#endif
