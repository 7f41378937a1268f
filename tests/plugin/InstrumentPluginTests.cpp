// The instrument through the VST 2 test host: pitch of the footages and the
// pitch controls, levels, the split keys and the routing into the effects,
// the voicing modes and an equaliser in a layer. Every scenario sets all 95
// parameters itself.
#include "ParameterTable.h"
#include "PluginTestSupport.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>

#if defined(LYRANT_INSTRUMENT_VST)

using lyrant::vsthost::AudioChannels;
using lyrant::vsthost::VstPlugin;
using parametertable::parseTable;

namespace {

// Both the rate the plug-in is loaded at and the one the measurements assume; the two must agree
// or every expected frequency shifts.
constexpr double kRate = 44100.0;

// Indices as `setParameter` takes them and as the parameter table numbers its rows. Layer 2 has no
// constant offset from layer 1: its three footages are 8', 4' and 2' where layer 1 has 16', 8' and
// 4'.
enum : int {
    kL1Voicing = 0, kL1Osc16 = 1, kL1Osc8 = 2, kL1Osc4 = 3, kL1AmpRetrig = 4, kL1AmpAttack = 5, kL1AmpRelease = 6,
    kL1FltrType = 8, kL1Effects = 27, kL2Voicing = 28, kL2Osc8 = 29, kL2Osc4 = 30, kL2Osc2 = 31, kL2AmpRetrig = 32,
    kL2AmpAttack = 33, kL2AmpRelease = 34, kL2VelTrack = 35, kL2FltrType = 36, kL2FltrCutoff = 37, kL2FltrAftrTch = 41, kL2EQ800HzGain = 49, kL2Effects = 54,
    kLFORate = 58, kVibratoScaling = 59, kVibratoDepth = 60, kChorusType = 66, kChorusDepth = 68,
    kL1SplitHigh = 84, kL2SplitLow = 85, kOutputVolume = 86, kL1Volume = 87, kL2Volume = 88, kMasterTuning = 89,
    kChorusOn = 90, kPhaserOn = 91, kDelayOn = 92,
};
enum Mode : int { kOff = 0, kMono = 1, kMonoLow = 2, kMonoHigh = 3, kPara = 4, kPoly = 5 };

// Spreads the six modes evenly over 0..1, so kPara is 0.8 and kPoly 1.0.
float mode(int m) { return static_cast<float>(m) / 5.0f; }
float key(int k) { return static_cast<float>(k) / 127.0f; }
// Normalised attack or release time on the cubed 5..20000 ms range.
float timeMs(double ms) { return static_cast<float>(std::cbrt((ms - 5.0) / 19995.0)); }

using Settings = std::map<int, float>;

// Both layers Poly and dry (no filter, no effect), every footage off,
// 5 ms envelopes, splits 59/60, all levels at 0 dB: scenarios add to this.
Settings plain(const Settings& extra = {}) {
    Settings s = {{kL1Voicing, mode(kPoly)}, {kL2Voicing, mode(kPoly)}, {kL1Osc16, 0.0f}, {kL1Osc8, 0.0f},
                  {kL1Osc4, 0.0f}, {kL2Osc8, 0.0f}, {kL2Osc4, 0.0f}, {kL2Osc2, 0.0f}, {kL1FltrType, 0.0f},
                  {kL2FltrType, 0.0f}, {kL1AmpAttack, 0.0f}, {kL1AmpRelease, 0.0f}, {kL2AmpAttack, 0.0f},
                  {kL2AmpRelease, 0.0f}, {kL1Effects, 0.0f}, {kL2Effects, 0.0f}, {kChorusOn, 0.0f},
                  {kPhaserOn, 0.0f}, {kDelayOn, 0.0f}, {kL1SplitHigh, key(59)}, {kL2SplitLow, key(60)},
                  {kOutputVolume, 60.0f / 78.0f}, {kL1Volume, 0.5f}, {kL2Volume, 0.5f}, {kMasterTuning, 0.5f},
                  {kVibratoDepth, 0.0f}};
    // Assigning through `operator[]` lets a scenario replace a base value; `insert` would keep the
    // base one.
    for (const auto& [index, value] : extra)
        s[index] = value;
    return s;
}

class InstrumentPlugin : public plugin_tests::FreshHomeTest {
protected:
    // Sends a value for each row of the table, the scenario's own or else the table's default, so
    // no result depends on the state the plug-in starts in. A setting whose index has no row is
    // not sent.
    std::unique_ptr<VstPlugin> load(const Settings& settings) {
        auto p = VstPlugin::load(LYRANT_INSTRUMENT_VST, kRate, 512);
        for (const auto& row : parseTable()) {
            auto it = settings.find(row.index);
            p->setParameter(row.index, it != settings.end() ? it->second : row.def);
        }
        p->render(4096);  // glides settle
        return p;
    }
};

// Hann-windowed DFT of y[from, from + n) at f: the amplitude of a partial.
double amplitudeAt(const std::vector<float>& y, std::size_t from, std::size_t n, double f) {
    // The negative rotation brings the partial at f down to 0 Hz, where it adds up. The caller
    // must keep from + n within y, as nothing here checks it. Partials closer than about 2 * kRate
    // / n blur together: 2.7 Hz for 32,768 samples, 43 Hz for 2,048.
    std::complex<double> sum = 0.0;
    double weights = 0.0;
    const double w = 2.0 * M_PI * f / kRate;
    for (std::size_t i = 0; i < n; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n));
        sum += hann * static_cast<double>(y[from + i]) * std::polar(1.0, -w * static_cast<double>(i));
        weights += hann;
    }
    // A real sine of amplitude A splits into two halves at +f and -f, and only one is summed here,
    // which gives A / 2 times the weights; the factor 2 restores A.
    return 2.0 * std::abs(sum) / weights;
}

// The frequency of the strongest partial in [lo, hi]: a coarse scan, then
// two finer ones around the best.
double peakFrequency(const std::vector<float>& y, std::size_t from, std::size_t n, double lo, double hi) {
    // Each pass divides the step by ten, so the result lies on a grid of (hi - lo) / 20000: for
    // 370..520 Hz the steps are 0.75, 0.075 and 0.0075 Hz. The first step must stay narrower than
    // the window's main lobe or the scan can step over the peak.
    double step = (hi - lo) / 200.0;
    double a = lo, b = hi, best = lo;
    for (int pass = 0; pass < 3; ++pass) {
        // Starting below zero makes each pass choose a point even in silence, where the result
        // ends just under lo. A plausible frequency is therefore no proof that anything sounds.
        double bestAmp = -1.0;
        for (double f = a; f <= b; f += step) {
            const double amp = amplitudeAt(y, from, n, f);
            if (amp > bestAmp) {
                bestAmp = amp;
                best = f;
            }
        }
        // The new bounds use the step of the pass just finished, so the step may shrink only after
        // them.
        a = best - step;
        b = best + step;
        step /= 10.0;
    }
    return best;
}

// Equal temperament with key 69 at 440 Hz. This is the pitch of a 4' footage; 8' sounds an octave
// below it and 2' an octave above.
double keyHz(double k) { return 440.0 * std::pow(2.0, (k - 69.0) / 12.0); }
double dB(double ratio) { return 20.0 * std::log10(ratio); }
// An end past the buffer is clamped, and an empty range gives 0, the same as silence.
double maxAbs(const std::vector<float>& y, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    double m = 0.0;
    for (std::size_t i = from; i < std::min(to, y.size()); ++i)
        m = std::max(m, std::fabs(static_cast<double>(y[i])));
    return m;
}

// 0.74 s at 44.1 kHz, long enough to resolve partials about 3 Hz apart.
constexpr std::size_t kWindow = 32768;

// Plays one key and returns the left output after `settle` samples.
std::vector<float> playKey(VstPlugin& p, int k, int velocity = 127, int64_t settle = 4096) {
    // Event times count from the start of the next render. The key is still held on return, and
    // the settling part is thrown away so that the attack does not colour the measurement.
    p.noteOn(0, k, velocity);
    p.render(settle);
    return p.render(static_cast<int64_t>(kWindow))[0];
}

}  // namespace

TEST_F(InstrumentPlugin, FootagesAndLayersSoundTheirOctaves) {
    struct Case {
        int footage, k;
        double hz;
    };
    // Layer 2 is played at key 69 and layer 1 at key 57 because the base settings split the
    // keyboard at 59/60.
    const Case cases[] = {
        {kL2Osc8, 69, 220.0}, {kL2Osc4, 69, 440.0}, {kL2Osc2, 69, 880.0},
        {kL1Osc16, 57, 55.0}, {kL1Osc8, 57, 110.0}, {kL1Osc4, 57, 220.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        auto p = load(plain({{c.footage, 1.0f}}));
        const auto y = playKey(*p, c.k);
        EXPECT_NEAR(peakFrequency(y, 0, kWindow, c.hz * 0.9, c.hz * 1.1), c.hz, 0.02);
    }
}

TEST_F(InstrumentPlugin, TuningAndPitchBendMoveThePitch) {
    struct Case {
        float tuning;
        int bend;  // 14-bit wheel value
        double hz;
    };
    // Full tuning travel is one semitone each way (466.16 and 415.30 Hz around 440), full bend two
    // semitones (493.88 and 392.00 Hz). 8192 is the wheel's centre.
    const Case cases[] = {{1.0f, 8192, 466.16}, {0.0f, 8192, 415.30}, {0.5f, 16383, 493.88}, {0.5f, 0, 392.00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        auto p = load(plain({{kL2Osc4, 1.0f}, {kMasterTuning, c.tuning}}));
        // A pitch bend message carries the low seven bits first: 8192 goes out as 0, 64.
        p->sendMidi(0, 0xE0, static_cast<uint8_t>(c.bend & 127), static_cast<uint8_t>(c.bend >> 7));
        const auto y = playKey(*p, 69, 127, 8192);
        EXPECT_NEAR(peakFrequency(y, 0, kWindow, 370.0, 520.0), c.hz, 0.1);
    }
}

TEST_F(InstrumentPlugin, VibratoSwingsAsSetAndTheWheelScalesIt) {
    // Swing in semitones (half the peak-to-peak) of a 0.5 Hz vibrato.
    auto swing = [](const std::vector<float>& y) {
        double lo = 1e9, hi = 0.0;
        // Windows of 46 ms are short against the 2 s vibrato period, so the pitch hardly moves
        // within one.
        for (std::size_t from = 0; from + 2048 <= y.size(); from += 1024) {
            const double f = peakFrequency(y, from, 2048, 360.0, 540.0);
            lo = std::min(lo, f);
            hi = std::max(hi, f);
        }
        // For example 392.00 to 493.88 Hz is 4 semitones from peak to peak, a swing of 2.
        return 12.0 * std::log2(hi / lo) / 2.0;
    };
    // The rate parameter is linear from 0.01 to 10 Hz, so 0.5 Hz is about 0.049.
    const float rate = static_cast<float>((0.5 - 0.01) / 9.99);
    struct Case {
        float depth, scaling;
        int wheel;
        double semitones;
    };
    // Depth follows a cube: 0.5 gives 2 * 0.125 = 0.25 semitones. With scaling at 0 the wheel has
    // no effect; at 1 it multiplies the swing by wheel / 127, so a wheel at rest stops the
    // vibrato.
    const Case cases[] = {{1.0f, 0.0f, 0, 2.0}, {0.5f, 0.0f, 0, 0.25}, {1.0f, 1.0f, 0, 0.0}, {1.0f, 1.0f, 64, 2.0 * 64 / 127}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.semitones);
        auto p = load(plain({{kL2Osc4, 1.0f}, {kLFORate, rate}, {kVibratoDepth, c.depth}, {kVibratoScaling, c.scaling}}));
        p->controller(0, 1, c.wheel);
        p->noteOn(0, 69, 127);
        p->render(8192);
        // 2.2 s covers more than one full period, so both extremes are caught whatever phase the
        // LFO is in.
        const auto y = p->render(static_cast<int64_t>(kRate * 2.2))[0];
        EXPECT_NEAR(swing(y), c.semitones, 0.03);
    }
}

TEST_F(InstrumentPlugin, LevelsAndVelocity) {
    auto fundamental = [&](float footageLevel, int velocity) {
        auto p = load(plain({{kL2Osc4, footageLevel}, {kL2VelTrack, 0.75f}}));
        const auto y = playKey(*p, 69, velocity);
        return std::make_pair(amplitudeAt(y, 0, kWindow, 440.0), maxAbs(y));
    };
    const auto full = fundamental(1.0f, 127);
    EXPECT_NEAR(full.first, 0.1347, 0.1347 * 0.01);
    EXPECT_NEAR(dB(fundamental(1.0f, 64).first / full.first), -4.03, 0.01);
    // A footage at zero must add nothing at all, hence the exact comparison on the peak.
    EXPECT_EQ(fundamental(0.0f, 127).second, 0.0);
}

TEST_F(InstrumentPlugin, SplitKeysChooseTheLayers) {
    // Layer 1 sounds 8' and layer 2 2': a key's two layers are two octaves apart.
    struct Case {
        int split1, split2, k;
        bool layer1, layer2;
    };
    // Layer 1 takes keys up to its split and layer 2 keys from its own, both inclusive. The splits
    // are independent: 64/60 overlap, so key 62 sounds both layers, while 55/65 leave a gap in
    // which key 60 is silent.
    const Case cases[] = {
        {59, 60, 59, true, false}, {59, 60, 60, false, true},
        {64, 60, 62, true, true},  {55, 65, 60, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.split1 << "/" << c.split2 << " key " << c.k);
        auto p = load(plain({{kL1Osc8, 1.0f}, {kL2Osc2, 1.0f}, {kL1SplitHigh, key(c.split1)},
                             {kL2SplitLow, key(c.split2)}}));
        const auto y = playKey(*p, c.k);
        const double f1 = keyHz(c.k - 12), f2 = keyHz(c.k + 12);
        EXPECT_EQ(amplitudeAt(y, 0, kWindow, f1) > 0.05, c.layer1);
        EXPECT_EQ(amplitudeAt(y, 0, kWindow, f2) > 0.05, c.layer2);
        if (!c.layer1 && !c.layer2) {
            EXPECT_EQ(maxAbs(y), 0.0);
        }
    }
}

TEST_F(InstrumentPlugin, ALayerOutsideTheEffectsStaysDry) {
    auto p = load(plain({{kL1Osc8, 1.0f}, {kL2Osc4, 1.0f}, {kL1Effects, 0.0f}, {kL2Effects, 1.0f},
                         {kChorusOn, 1.0f}, {kChorusType, 1.0f}, {kChorusDepth, 0.9f}}));
    p->noteOn(0, 57, 127);
    auto y = p->render(16384);
    // Silence would pass the comparison of the two sides below, so the note has to be heard first.
    ASSERT_GT(maxAbs(y[0]), 0.05);
    for (std::size_t i = 0; i < y[0].size(); ++i)
        ASSERT_EQ(y[0][i] - y[1][i], 0.0f) << i;
    p->noteOff(0, 57);
    // Key 69 lies in layer 2, which goes through the chorus. The two sides differing is the sign
    // that the effect is at work; the tail of layer 1 is equal on both and cancels out.
    p->noteOn(0, 69, 127);
    y = p->render(16384);
    double difference = 0.0;
    for (std::size_t i = 0; i < y[0].size(); ++i)
        difference = std::max(difference, std::fabs(static_cast<double>(y[0][i] - y[1][i])));
    EXPECT_GT(difference, 0.01);
}

// The chorus switched off while the host plays silence: the next note, on
// a layer through the effects, sounds dry from its first sample, exactly as
// in an instrument whose chorus was never on.
TEST_F(InstrumentPlugin, ChorusSwitchedOffInSilenceIsDryFromTheFirstNote) {
    const Settings through = plain({{kL2Osc4, 1.0f}, {kL2Effects, 1.0f}, {kChorusType, 0.0f}, {kChorusDepth, 0.9f}});
    auto wasOn = load(plain({{kL2Osc4, 1.0f}, {kL2Effects, 1.0f}, {kChorusOn, 1.0f}, {kChorusType, 0.0f},
                             {kChorusDepth, 0.9f}}));
    auto neverOn = load(through);
    // The chorus has already run during the settling render in `load`, so this is a real switch
    // from on to off.
    wasOn->setParameter(kChorusOn, 0.0f);
    // Both instances must render the same number of frames before the note, since the outputs are
    // compared sample by sample.
    wasOn->render(8192);
    neverOn->render(8192);
    wasOn->noteOn(0, 69, 127);
    neverOn->noteOn(0, 69, 127);
    const auto y = wasOn->render(2205), reference = neverOn->render(2205);
    ASSERT_GT(maxAbs(reference[0]), 0.05);
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < y[0].size(); ++i)
            ASSERT_NEAR(y[static_cast<std::size_t>(c)][i], reference[static_cast<std::size_t>(c)][i], 1e-5) << c << " " << i;
}

TEST_F(InstrumentPlugin, ChannelPressureOpensTheLayerFilter) {
    // A low-pass well below the note; full pressure modulation.
    auto fundamental = [&](int pressure) {
        auto p = load(plain({{kL2Osc4, 1.0f}, {kL2FltrType, 0.2f}, {kL2FltrCutoff, 0.15f}, {kL2FltrAftrTch, 1.0f}}));
        // Channel pressure has a single data byte; the last argument is only filler. It is sent
        // ahead of the note, so the filter is already modulated while the level is measured.
        p->sendMidi(0, 0xD0, static_cast<uint8_t>(pressure), 0);
        return amplitudeAt(playKey(*p, 81, 127, 8192), 0, kWindow, keyHz(81));
    };
    EXPECT_GT(dB(fundamental(127) / fundamental(0)), 3.0);
}

TEST_F(InstrumentPlugin, EqualiserInALayer) {
    // Key 79 with 4' sounds 783.99 Hz; a bend of +0.35 semitones brings it to 800 Hz.
    const int bend = 8192 + static_cast<int>(std::lround(12.0 * std::log2(800.0 / keyHz(79)) / 2.0 * 8192.0));
    auto level = [&](float gain) {
        auto p = load(plain({{kL2Osc4, 1.0f}, {kL2FltrType, 1.0f}, {kL2EQ800HzGain, gain}}));
        // The bend works out at 9625, sent as 25 and 75.
        p->sendMidi(0, 0xE0, static_cast<uint8_t>(bend & 127), static_cast<uint8_t>(bend >> 7));
        const auto y = playKey(*p, 79, 127, 8192);
        // The level is read at exactly 800 Hz, so a note off pitch would be measured on the flank
        // of its peak and look too quiet.
        EXPECT_NEAR(peakFrequency(y, 0, kWindow, 790.0, 810.0), 800.0, 0.1);
        return amplitudeAt(y, 0, kWindow, 800.0);
    };
    // Dividing by the level at gain 0.5 cancels the oscillator and volume settings and leaves the
    // equaliser's change alone.
    EXPECT_NEAR(dB(level(24.0f / 36.0f) / level(0.5f)), 4.20, 0.05);
}

#endif

#if defined(LYRANT_INSTRUMENT_VST)

namespace {

// Which of the candidate keys layer 2 (4') sounds in the 8192 samples after
// a settling time past the 20 ms crossfade: -1 for silence, -2 for a mix.
int soundingKey(VstPlugin& p, const std::vector<int>& candidates) {
    // Each call moves the plug-in on by 12,288 samples, about 280 ms, so successive calls see
    // successive moments of the same performance.
    p.render(4096);
    const auto y = p.render(8192)[0];
    if (maxAbs(y) < 1e-6)
        return -1;
    // One candidate above 0.05 is returned as the key; a second one turns the result into -3,
    // which further ones keep. -2 remains if no candidate is loud, and is returned at once for one
    // between 0.01 and 0.05, such as a voice still fading.
    int found = -2;
    for (int k : candidates) {
        const double a = amplitudeAt(y, 0, y.size(), keyHz(k));
        if (a > 0.05)
            found = found == -2 ? k : -3;
        else if (a > 0.01)
            return -2;
    }
    return found;
}

}  // namespace

TEST_F(InstrumentPlugin, SingleVoiceModesFollowTheirPriority) {
    // Steps: +k presses, -k releases; then the key layer 2 should sound.
    struct Case {
        int mode;
        std::vector<std::pair<int, int>> steps;  // (signed key, expected)
    };
    // The low and high modes fall back to a key still held: in kMonoLow, releasing 64 brings back
    // 67, then 72. kMono does not: after 72 is released it is silent although 67 is still down.
    const std::vector<Case> cases = {
        {kMonoLow, {{67, 67}, {64, 64}, {72, 64}, {-64, 67}, {-67, 72}, {-72, -1}}},
        {kMonoHigh, {{67, 67}, {64, 67}, {72, 72}, {-72, 67}, {-67, 64}, {-64, -1}}},
        {kMono, {{67, 67}, {64, 64}, {72, 72}, {-64, 72}, {-72, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        auto p = load(plain({{kL2Voicing, mode(c.mode)}, {kL2Osc4, 1.0f}}));
        for (const auto& [k, expected] : c.steps) {
            SCOPED_TRACE(k);
            // The sign carries the direction, so key 0 cannot be used in a step. The steps of a
            // case share one instance and depend on the keys held before them.
            k > 0 ? p->noteOn(0, k, 127) : p->noteOff(0, -k);
            EXPECT_EQ(soundingKey(*p, {64, 67, 72}), expected);
        }
    }
}

TEST_F(InstrumentPlugin, SingleVoiceCrossfadesBetweenKeys) {
    auto p = load(plain({{kL2Voicing, mode(kMonoHigh)}, {kL2Osc4, 1.0f}}));
    p->noteOn(0, 64, 127);
    p->render(8192);
    p->noteOn(0, 76, 127);
    // The buffer starts at the key change, so its indices are times since then: 220..661 is 5 to
    // 15 ms, 1100..1982 is 25 to 45 ms. The keys are an octave apart so that even these short
    // windows separate them.
    const auto y = p->render(2048)[0];
    // 10 ms after the change both keys sound; from 25 ms on only the new one.
    const double oldEarly = amplitudeAt(y, 220, 441, keyHz(64));
    EXPECT_GT(oldEarly, 0.02);
    EXPECT_LT(amplitudeAt(y, 1100, 882, keyHz(64)), 0.005);
    EXPECT_GT(amplitudeAt(y, 1100, 882, keyHz(76)), 0.1);
}

TEST_F(InstrumentPlugin, PolyStealsTheOldestNoteAtThe33rdKey) {
    // With the split at 0, key 40 belongs to layer 2 as well, and layer 1 is off so that it adds
    // nothing.
    auto p = load(plain({{kL1Voicing, mode(kOff)}, {kL2SplitLow, 0.0f}, {kL2Osc4, 1.0f}}));
    p->noteOn(0, 40, 127);
    p->render(512);
    // 31 keys, 60 to 90, which with key 40 make 32 held voices, all of which must still fit.
    for (int k = 60; k < 91; ++k)
        p->noteOn(0, k, 127);
    p->render(4096);
    auto y = p->render(8192)[0];
    EXPECT_GT(amplitudeAt(y, 0, y.size(), keyHz(40)), 0.1);
    p->noteOn(0, 91, 127);
    p->render(4096);
    y = p->render(8192)[0];
    EXPECT_LT(amplitudeAt(y, 0, y.size(), keyHz(40)), 0.002);
    EXPECT_GT(amplitudeAt(y, 0, y.size(), keyHz(91)), 0.1);
    // Key 60 is the next oldest; that it still sounds shows that the steal did not reach past key
    // 40.
    EXPECT_GT(amplitudeAt(y, 0, y.size(), keyHz(60)), 0.1);
}

TEST_F(InstrumentPlugin, ParaSharesOneEnvelopeAndRetriggerReattacks) {
    // A 500 ms attack; the second key arrives after the first is fully up.
    struct Case {
        int mode;
        bool retrig;
        bool newKeyFull, oldKeyFull;  // in the 50 ms after the second key
    };
    // In kPara without retrigger the new key joins the envelope that is already open, in kPoly it
    // starts its own attack. With retrigger the old key starts over too, so neither is full.
    const Case cases[] = {
        {kPara, false, true, true},
        {kPoly, false, false, true},
        {kPara, true, false, false},
        {kPoly, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << c.retrig);
        auto p = load(plain({{kL2Voicing, mode(c.mode)}, {kL2AmpRetrig, c.retrig ? 1.0f : 0.0f},
                             {kL2AmpAttack, timeMs(500.0)}, {kL2Osc4, 1.0f}}));
        p->noteOn(0, 64, 127);
        p->render(static_cast<int64_t>(kRate));
        p->noteOn(0, 72, 127);
        const auto y = p->render(2205)[0];
        // A little under the 0.1347 that a 4' footage reaches at full velocity. After 50 ms of a
        // 500 ms attack a note is still well below it.
        const double full = 0.12;
        EXPECT_EQ(amplitudeAt(y, 0, y.size(), keyHz(72)) > full, c.newKeyFull);
        EXPECT_EQ(amplitudeAt(y, 0, y.size(), keyHz(64)) > full, c.oldKeyFull);
    }
}

TEST_F(InstrumentPlugin, ParaEnvelopeClosesAfterTheLastKey) {
    // Once every key of the layer is up, the next key attacks from zero again.
    auto p = load(plain({{kL2Voicing, mode(kPara)}, {kL2AmpAttack, timeMs(500.0)}, {kL2Osc4, 1.0f}}));
    p->noteOn(0, 64, 127);
    p->render(static_cast<int64_t>(kRate));
    p->noteOff(0, 64);
    // 93 ms, far longer than the 5 ms release, so the shared envelope has closed before the next
    // key.
    p->render(4096);
    p->noteOn(0, 72, 127);
    const auto y = p->render(2205)[0];
    EXPECT_LT(amplitudeAt(y, 0, y.size(), keyHz(72)), 0.03);
}

TEST_F(InstrumentPlugin, ReleaseLeavesNoHangingVoice) {
    for (int m : {kMono, kMonoLow, kMonoHigh, kPara, kPoly}) {
        for (bool retrig : {false, true}) {
            SCOPED_TRACE(testing::Message() << m << retrig);
            auto p = load(plain({{kL1Voicing, mode(m)}, {kL2Voicing, mode(m)}, {kL1AmpRetrig, retrig ? 1.0f : 0.0f},
                                 {kL2AmpRetrig, retrig ? 1.0f : 0.0f}, {kL1Osc8, 1.0f}, {kL2Osc4, 1.0f}}));
            const int keys[] = {48, 72, 52, 64, 55, 60, 67, 59};
            // A key starts every 300 samples, and from the fourth on the key three places earlier
            // is released 150 samples later, so presses and releases interleave in both layers.
            // Keys 60, 67 and 59 are still held at the end and are released below.
            for (int i = 0; i < 8; ++i) {
                p->noteOn(i * 300, keys[i], 100);
                if (i >= 3)
                    p->noteOff(i * 300 + 150, keys[i - 3]);
            }
            p->render(4096);
            for (int i = 5; i < 8; ++i)
                p->noteOff(0, keys[i]);
            p->render(8192);
            // Exactly zero, not just quiet: a voice left running at a very low level must fail
            // too.
            EXPECT_EQ(maxAbs(p->render(4096)[0]), 0.0);
        }
    }
}

#endif
