// The voices of the two layers as the instrument plays them: each layer has
// its own 32 (one in the mono modes), a key takes one voice in every layer
// whose keys it lies in, and a held key is cut only when a new key needs a
// 33rd voice in the held key's own layer (the oldest release goes first, then
// the oldest note). Measured as a listener would: the render of the held key
// with the other keys minus the render of the other keys alone, against the
// held key alone, segment by segment.
#include "EnsemblePluginSupport.h"
#include "bench/BenchCommon.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

#if defined(LYRANT_INSTRUMENT_VST)

namespace ensemble_plugin {
namespace {

enum : int { kL1Voicing = 0, kL2SplitLow = 85 };
enum Mode : int { kPoly = 5 };

float mode(int m) { return static_cast<float>(m) / 5.0f; }
float key(int k) { return static_cast<float>(k) / 127.0f; }

std::vector<int> keyRange(int from, int to) {
    std::vector<int> keys;
    for (int k = from; k <= to; ++k)
        keys.push_back(k);
    return keys;
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

double rmsDb(const std::vector<float>& y, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(y[i]) * y[i];
    return 10.0 * std::log10(std::max(sum / static_cast<double>(std::max<std::size_t>(to - from, 1)), 1e-30));
}

// a - b (- c when given), sample by sample, on one channel.
std::vector<float> difference(const std::vector<float>& a, const std::vector<float>& b,
                              const std::vector<float>* c = nullptr) {
    std::vector<float> d(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        d[i] = a[i] - b[i] - (c ? (*c)[i] : 0.0f);
    return d;
}

void append(AudioChannels& to, const AudioChannels& more) {
    for (std::size_t c = 0; c < to.size(); ++c)
        to[c].insert(to[c].end(), more[c].begin(), more[c].end());
}

constexpr std::size_t kSegment = 2048;

class LayerVoices : public EnsemblePlugin {};

}  // namespace

// On the table's defaults (layer 1 MonoLow up to B3, layer 2 Poly from C4)
// with each case's changes: the held key is struck at frame 0, the other
// keys 10 ms later (let go at 50 ms when the case says so, the pedal down
// from frame 0 when it says so); 1 s in all. The held key's share (the render minus that of the other keys
// alone) either is the held key alone in every segment (within -40 dB) or,
// once a key of its own layer needed a 33rd voice, is gone (20 dB or more
// below the held key alone's level from then on).
TEST_F(LayerVoices, AHeldKeyIsCutOnlyWhenItsOwnLayerNeedsA33rdVoice) {
    const std::map<int, float> layer1Poly{{kL1Voicing, mode(kPoly)}};
    const std::map<int, float> bothLayersEverywhere{
        {kL1Voicing, mode(kPoly)}, {kL1SplitHigh, key(127)}, {kL2SplitLow, key(0)}};
    struct Case {
        const char* name;
        std::map<int, float> changes;
        int held;
        std::vector<int> others;
        bool letGo;  // the other keys go up at 50 ms
        bool pedal;
        bool sounds;
    };
    const Case cases[] = {
        {"layer 1 MonoLow holds 40, 32 keys in layer 2", {}, 40, keyRange(60, 91), false, false, true},
        {"layer 1 Poly holds 40, 32 keys in layer 2", layer1Poly, 40, keyRange(60, 91), false, false, true},
        {"layer 2 holds 72, 32 keys in layer 1 Poly", layer1Poly, 72, keyRange(20, 51), false, false, true},
        {"layer 1 Poly holds 40, 16 more keys in layer 1 and 16 in layer 2", layer1Poly, 40,
         keyRange(41, 56) + keyRange(60, 75), false, false, true},
        {"pedal down, layer 1 Poly holds 40, 32 keys in layer 2 let go", layer1Poly, 40, keyRange(60, 91), true,
         true, true},
        {"pedal down, layer 1 MonoLow holds 40, 32 keys in layer 2 let go", {}, 40, keyRange(60, 91), true, true,
         true},
        // Each of these needs a 33rd voice in the held key's own layer: the
        // held key is the oldest note there.
        {"layer 2 holds 60, 32 more keys of layer 2", {}, 60, keyRange(61, 92), false, false, false},
        {"layer 1 Poly holds 40, 32 more keys of layer 1", layer1Poly, 40, keyRange(41, 59) + keyRange(20, 32), false,
         false, false},
        {"both layers on every key: 40 held, 32 keys", bothLayersEverywhere, 40, keyRange(60, 91), false, false,
         false},
        {"pedal down, both layers on every key: 40 held, 32 keys let go", bothLayersEverywhere, 40, keyRange(60, 91),
         true, true, false},
    };
    const auto onset = static_cast<int64_t>(kRate / 100);
    const auto letGoAt = static_cast<int64_t>(kRate / 20);
    const auto length = static_cast<int64_t>(kRate);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto render = [&](bool held, bool others) {
            auto p = load(LYRANT_INSTRUMENT_VST);
            setAll(*p, c.changes);
            if (c.pedal)
                p->controller(0, 64, 127);
            if (held)
                p->noteOn(0, c.held, 100);
            AudioChannels y = p->render(onset);
            if (others)
                for (int k : c.others)
                    p->noteOn(0, k, 100);
            append(y, p->render(letGoAt - onset));
            if (others && c.letGo)
                for (int k : c.others)
                    p->noteOff(0, k);
            append(y, p->render(length - letGoAt));
            return y;
        };
        const AudioChannels all = render(true, true), others = render(false, true), alone = render(true, false);
        const auto cutFrom = static_cast<std::size_t>(onset + 2 * kSegment);
        for (std::size_t ch = 0; ch < 2; ++ch) {
            SCOPED_TRACE("channel " + std::to_string(ch));
            const std::vector<float> share = difference(all[ch], others[ch]);
            const std::vector<float> residual = difference(all[ch], others[ch], &alone[ch]);
            ASSERT_GT(rmsDb(alone[ch], 0, alone[ch].size()), -50.0) << "the held key plays";
            // The held key alone once the others have come (its attack may be slow).
            const double heldLevel = rmsDb(alone[ch], cutFrom, alone[ch].size());
            int wrong = 0;
            for (std::size_t from = 0; from + kSegment <= alone[ch].size(); from += kSegment) {
                const double level = c.sounds ? rmsDb(alone[ch], from, from + kSegment) : heldLevel;
                const double got = rmsDb(c.sounds ? residual : share, from, from + kSegment) - level;
                if (c.sounds ? got <= -40.0 : (from < cutFrom || got <= -20.0))
                    continue;
                if (++wrong <= 3)
                    ADD_FAILURE() << "frames " << from << "-" << from + kSegment << ": "
                                  << (c.sounds ? "the held key's share minus the key alone plays at "
                                               : "the held key's share plays at ")
                                  << got << " dB against the key alone (" << level << " dB)";
            }
            EXPECT_EQ(wrong, 0) << (c.sounds ? "segments where the held key is cut or changed"
                                             : "segments where the held key plays on");
        }
    }
}

// The instrument benchmark's full load (bench/BenchCommon.h: both layers
// Poly over the whole keyboard, every effect on; 32 keys from C2 at velocity
// 120): every key sounds in both layers, 64 voices. Each key's share of the
// chord (the chord minus the chord without it) is that key alone, within
// -40 dB in every segment of the half second; a voice missing in either layer
// leaves that layer's part of the key as the difference.
TEST_F(LayerVoices, TheBenchmarksFullLoadSoundsAll64Voices) {
    constexpr int kFirst = 36, kKeys = 32;
    const auto render = [&](int only, int without) {
        auto p = load(LYRANT_INSTRUMENT_VST);
        setAll(*p);
        const auto set = [&p](int index, float value) { p->setParameter(index, value); };
        bench::setPolyWholeKeyboard(set);
        bench::setEveryEffect(set);
        p->render(static_cast<int64_t>(kRate / 2));  // glides settle, as the benchmark lets them
        for (int k = kFirst; k < kFirst + kKeys; ++k)
            if ((only < 0 || k == only) && k != without)
                p->noteOn(0, k, 120);
        return p->render(static_cast<int64_t>(kRate / 2));
    };
    const AudioChannels chord = render(-1, -1);
    for (int k = kFirst; k < kFirst + kKeys; ++k) {
        SCOPED_TRACE("key " + std::to_string(k));
        const AudioChannels rest = render(-1, k), alone = render(k, -1);
        double worst = -300.0;
        for (std::size_t ch = 0; ch < 2; ++ch) {
            const std::vector<float> residual = difference(chord[ch], rest[ch], &alone[ch]);
            for (std::size_t from = 0; from + kSegment <= alone[ch].size(); from += kSegment)
                worst = std::max(worst, rmsDb(residual, from, from + kSegment) - rmsDb(alone[ch], from, from + kSegment));
        }
        EXPECT_LE(worst, -40.0) << "the key's share of the chord differs from the key alone";
    }
}

}  // namespace ensemble_plugin

#endif
