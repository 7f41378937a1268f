// Changes a host makes while no block is processed (the plug-in suspended,
// the host's engine stopped, an effect's dialog before its preview): many
// more than the queue to the engine holds. Whatever was dropped on the way,
// the blocks afterwards sound as a fresh instance given the same state does.
#include "EnsemblePluginSupport.h"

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

double rmsDb(const std::vector<float>& y) {
    double sum = 0.0;
    for (float v : y)
        sum += static_cast<double>(v) * v;
    return 10.0 * std::log10(std::max(sum / static_cast<double>(std::max<std::size_t>(y.size(), 1)), 1e-24));
}

// Sines on both channels for the effect; a held chord for the instrument,
// struck once the host has processed a tenth of a second.
AudioChannels play(VstPlugin& p, bool instrument, int64_t frames) {
    if (instrument) {
        p.render(static_cast<int64_t>(kRate / 10));
        for (int key : {48, 55, 64, 72})
            p.noteOn(0, key, 100);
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

class ChangesWhileIdle : public EnsemblePlugin {};

// Random changes with no block processed (5,000, more than the queue's ring
// holds, and 20,000, more than ring and overflow together, so that events are
// dropped on the way), then the same notes or input through the instance and
// through a fresh one given its state. Also with a state set after the flood
// (a host restoring a project): the fresh instance gets that state. Both
// plug-ins; the host either suspends the plug-in around the changes or
// leaves it resumed and calls no block.
TEST_F(ChangesWhileIdle, TheBlocksAfterwardsSoundAsAFreshInstanceGivenTheSameState) {
    struct Case {
        const char* name;
        bool instrument;
        int changes;
        bool suspended;
        bool stateAfter;
    };
    const Case cases[] = {
        {"effect, resumed", false, 5000, false, false},
        {"effect, suspended", false, 20000, true, false},
        {"effect, a state after the flood", false, 20000, false, true},
        {"instrument, resumed", true, 20000, false, false},
        {"instrument, suspended", true, 5000, true, false},
        {"instrument, a state after the flood", true, 5000, true, true},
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
        setRandomly(*p, c.changes, c.instrument ? 0x9E3779B9u : 0x2545F491u);
        if (c.stateAfter)
            p->setChunk(later);
        if (c.suspended)
            p->resume();
        const auto state = p->getChunk();
        auto fresh = load(path);
        fresh->setChunk(state);

        // Not sample for sample: thousands of changes in a few blocks leave the
        // glides and the echoes a history a fresh instance has not had; the
        // level is compared once the echoes of that time have died away (the
        // effect: the last half second of four; the instrument, whose notes
        // fade: from the 50th to the 500th millisecond).
        const int64_t frames = c.instrument ? 44100 : 4 * 44100;
        const auto from = static_cast<std::ptrdiff_t>(c.instrument ? frames / 20 : frames * 7 / 8);
        const auto to = static_cast<std::ptrdiff_t>(c.instrument ? frames / 2 : frames);
        const auto got = play(*p, c.instrument, frames);
        const auto want = play(*fresh, c.instrument, frames);
        for (int ch = 0; ch < 2; ++ch) {
            SCOPED_TRACE("channel " + std::to_string(ch));
            const std::vector<float> y(got[static_cast<std::size_t>(ch)].begin() + from,
                                       got[static_cast<std::size_t>(ch)].begin() + to);
            const std::vector<float> w(want[static_cast<std::size_t>(ch)].begin() + from,
                                       want[static_cast<std::size_t>(ch)].begin() + to);
            ASSERT_GT(peak(w, 0, w.size()), 1e-3) << "the fresh instance should sound";
            EXPECT_NEAR(rmsDb(y), rmsDb(w), 1.0) << "the instance plays " << rmsDb(y)
                                                 << " dB where a fresh one given its state plays " << rmsDb(w);
        }
    }
}

}  // namespace
}  // namespace ensemble_plugin

#endif
