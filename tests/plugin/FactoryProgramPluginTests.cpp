// The two default factory programs as a user first meets them: a fresh
// instance (fresh HOME, no settings) loads the default preset of its build,
// "[Fact]/46" in the instrument and "[Fact]/108" in the effect. No parameter
// is set here: the programs are what is tested.
#include "PluginTestSupport.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#if defined(LYRANT_FX_VST) && defined(LYRANT_INSTRUMENT_VST) && defined(LYRANT_FACTORY_BANK)

using lyrant::vsthost::AudioChannels;
using lyrant::vsthost::VstPlugin;

namespace {

constexpr double kRate = 44100.0;
constexpr int kNumParameters = 95;

// The normalised values of program n (counting from 1) of the shipped bank,
// in stored order, read straight from its text.
std::vector<float> bankProgram(int n) {
    std::ifstream in(LYRANT_FACTORY_BANK, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) {
        at = s.find("<Parameters ", at);
        if (at == std::string::npos)
            return {};
        at += 1;
    }
    const std::size_t end = s.find("/>", at);
    std::vector<float> values;
    for (std::size_t q = s.find("=\"", at); q < end; q = s.find("=\"", q)) {
        q += 2;
        values.push_back(std::stof(s.substr(q, s.find('"', q) - q)));
    }
    return values;
}

double dB(double ratio) { return 20.0 * std::log10(ratio); }

double rms(const std::vector<float>& y, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(y[i]) * static_cast<double>(y[i]);
    return std::sqrt(sum / static_cast<double>(to - from));
}

double peak(const AudioChannels& y) {
    double m = 0.0;
    for (const auto& channel : y)
        for (float v : channel)
            m = std::max(m, std::fabs(static_cast<double>(v)));
    return m;
}

// How bright y[from, to) is: the level of its first difference (which rises
// 6 dB per octave) over its level.
double brightness(const std::vector<float>& y, std::size_t from, std::size_t to) {
    double d = 0.0, e = 0.0;
    for (std::size_t i = from + 1; i < to; ++i) {
        const double step = double(y[i]) - double(y[i - 1]);
        d += step * step;
        e += double(y[i]) * double(y[i]);
    }
    return std::sqrt(d / (e + 1e-300));
}

// The bank position (counting from 1) of the program named `name`.
int bankPosition(const std::string& name) {
    std::ifstream in(LYRANT_FACTORY_BANK, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    int n = 0;
    for (std::size_t at = s.find("<Program "); at != std::string::npos; at = s.find("<Program ", at + 1)) {
        ++n;
        if (s.compare(s.find(" Name=\"", at) + 7, name.size() + 1, name + "\"") == 0)
            return n;
    }
    return 0;
}

// The period of y[from, to) in samples: the lag of the highest normalised
// autocorrelation between minLag and maxLag, refined by a parabola.
double period(const std::vector<float>& y, std::size_t from, std::size_t to, std::size_t minLag, std::size_t maxLag) {
    auto r = [&](std::size_t lag) {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (std::size_t i = from; i + lag < to; ++i) {
            xy += double(y[i]) * double(y[i + lag]);
            xx += double(y[i]) * double(y[i]);
            yy += double(y[i + lag]) * double(y[i + lag]);
        }
        return xy / std::sqrt(xx * yy + 1e-300);
    };
    std::size_t best = minLag;
    double bestR = -2.0;
    for (std::size_t lag = minLag; lag <= maxLag; ++lag) {
        const double v = r(lag);
        if (v > bestR) {
            bestR = v;
            best = lag;
        }
    }
    const double a = r(best - 1), b = r(best), c = r(best + 1);
    return double(best) + 0.5 * (a - c) / (a - 2.0 * b + c);
}

class FactoryProgramPlugin : public plugin_tests::FreshHomeTest {
protected:
    // Sets every value of the program named `name`.
    static void loadProgram(VstPlugin& p, const std::string& name) {
        const int n = bankPosition(name);
        ASSERT_GT(n, 0) << name;
        const auto values = bankProgram(n);
        ASSERT_EQ(values.size(), static_cast<std::size_t>(kNumParameters));
        for (int i = 0; i < kNumParameters; ++i)
            p.setParameter(i, values[static_cast<std::size_t>(i)]);
    }

    // The plug-in holds every value of program n.
    static void expectProgram(VstPlugin& p, int n) {
        const auto values = bankProgram(n);
        ASSERT_EQ(values.size(), static_cast<std::size_t>(kNumParameters));
        for (int i = 0; i < kNumParameters; ++i)
            EXPECT_NEAR(p.getParameter(i), values[static_cast<std::size_t>(i)], 1e-6) << "parameter " << i;
    }
};

}  // namespace

TEST_F(FactoryProgramPlugin, InstrumentDefaultPlaysAChordBelowFullScale) {
    auto p = VstPlugin::load(LYRANT_INSTRUMENT_VST, kRate, 512);
    ASSERT_NE(p, nullptr);
    expectProgram(*p, 46);
    p->render(4096);  // glides settle

    // Eight keys across the middle of the keyboard, hit as hard as MIDI goes.
    const int chord[] = {36, 48, 55, 60, 64, 67, 72, 76};
    for (int k : chord)
        p->noteOn(0, k, 127);
    const auto held = p->render(static_cast<int64_t>(kRate * 3));
    for (int k : chord)
        p->noteOff(0, k);
    const auto released = p->render(static_cast<int64_t>(kRate * 2));

    const std::size_t n = held[0].size();
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        EXPECT_GT(dB(rms(held[c], n / 2, n)), -30.0);  // plainly audible
    }
    EXPECT_LT(dB(peak(held)), 0.0);
    EXPECT_LT(dB(peak(released)), 0.0);
}

TEST_F(FactoryProgramPlugin, EffectDefaultPassesATone) {
    auto p = VstPlugin::load(LYRANT_FX_VST, kRate, 512);
    ASSERT_NE(p, nullptr);
    expectProgram(*p, 108);
    p->render(4096);

    // Two seconds of a 441 Hz tone at -12 dBFS; the second half is measured,
    // when the echoes have built up.
    const auto n = static_cast<std::size_t>(kRate * 2);
    AudioChannels x(2, std::vector<float>(n));
    for (std::size_t i = 0; i < n; ++i)
        x[0][i] = x[1][i] = static_cast<float>(0.25 * std::sin(2.0 * M_PI * 441.0 * static_cast<double>(i) / kRate));
    p->setInput(x);
    const auto y = p->render(static_cast<int64_t>(n));
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const double gain = dB(rms(y[c], n / 2, n) / rms(x[c], n / 2, n));
        EXPECT_GT(gain, -12.0);
        EXPECT_LT(gain, 6.0);
    }
    EXPECT_LT(dB(peak(y)), 0.0);
}

// "FX All Effects" (the effect default): a steady tone comes out at about the
// level it went in, on both sides, across the range.
TEST_F(FactoryProgramPlugin, AllEffectsPassesASteadyToneAtItsLevel) {
    auto p = VstPlugin::load(LYRANT_FX_VST, kRate, 512);
    loadProgram(*p, "FX All Effects");
    for (double hz : {110.0, 441.0, 1000.0, 3000.0}) {
        SCOPED_TRACE(hz);
        p->setInput({});
        p->render(static_cast<int64_t>(kRate));  // the echoes of the last tone die away
        const auto n = static_cast<std::size_t>(kRate * 3);
        AudioChannels x(2, std::vector<float>(n));
        for (std::size_t i = 0; i < n; ++i)
            x[0][i] = x[1][i] = static_cast<float>(0.25 * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / kRate));
        p->setInput(x);
        const auto y = p->render(static_cast<int64_t>(n));
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR(dB(rms(y[c], n / 3, n) / rms(x[c], n / 3, n)), 0.0, 2.5) << "channel " << c;
    }
}

// The pluck, stab and snappy-key programs say what a held key does: the
// filter closes after a bright attack (the tone darkens by 2 dB or more) and
// the note holds (its level 1.2 to 1.5 s in stays within 12 dB of the attack).
TEST_F(FactoryProgramPlugin, PluckAndStabProgramsDarkenAndHoldWhileTheKeyIsDown) {
    struct Case {
        const char* name;
        int key;
    };
    for (const Case& c : {Case{"Pizzicato Ensemble", 60}, Case{"Brass Stabs", 60}, Case{"Synth Keys", 60},
                          Case{"Poly Pluck", 60}, Case{"Clavi Ensemble", 60}, Case{"Soft Keys", 60},
                          Case{"Arp Keys", 60}, Case{"Chord Stab", 60}, Case{"Pluck Bass", 36},
                          Case{"Keys and Strings", 48}}) {
        SCOPED_TRACE(c.name);
        auto p = VstPlugin::load(LYRANT_INSTRUMENT_VST, kRate, 512);
        loadProgram(*p, c.name);
        p->render(4096);
        p->noteOn(0, c.key, 100);
        const auto y = p->render(static_cast<int64_t>(kRate * 1.5));
        const std::size_t heldFrom = 52920, heldTo = 66150;  // 1.2 to 1.5 s
        EXPECT_GE(dB(brightness(y[0], 0, 2205) / brightness(y[0], heldFrom, heldTo)), 2.0);
        EXPECT_GT(dB(rms(y[0], heldFrom, heldTo) / rms(y[0], 0, 2205)), -12.0);
    }
}

// Programs whose notes say velocity or pressure shapes the sound: a hard key
// (or full pressure) against a soft one (or none), measured 0.3 to 0.5 s in.
TEST_F(FactoryProgramPlugin, VelocityAndPressureDoWhatTheNotesSay) {
    struct Case {
        const char* name;
        int key;
        bool pressure;          // else velocity
        double louderAtLeast;   // dB
        double brighterAtLeast; // dB
    };
    for (const Case& c : {Case{"Soft Strings", 60, false, 3.0, 1.0}, Case{"Chamber Strings", 60, false, -99.0, 1.0},
                          Case{"Filter Bass", 36, false, -99.0, 1.0}, Case{"Brass Ensemble", 60, true, -99.0, 1.0},
                          Case{"Solo Lead", 72, true, -99.0, 1.0}}) {
        SCOPED_TRACE(c.name);
        std::vector<float> y[2];
        for (int hard = 0; hard < 2; ++hard) {
            auto p = VstPlugin::load(LYRANT_INSTRUMENT_VST, kRate, 512);
            loadProgram(*p, c.name);
            p->render(4096);
            if (c.pressure)
                p->sendMidi(0, 0xD0, hard ? 127 : 0, 0);
            p->noteOn(0, c.key, c.pressure ? 100 : (hard ? 127 : 40));
            y[hard] = p->render(static_cast<int64_t>(kRate / 2))[0];
        }
        const std::size_t from = 13230, to = 22050;
        EXPECT_GE(dB(rms(y[1], from, to) / rms(y[0], from, to)), c.louderAtLeast);
        EXPECT_GE(dB(brightness(y[1], from, to) / brightness(y[0], from, to)), c.brighterAtLeast);
    }
}

// "Mono Bass Para Strings": below C3 a key played while another is held takes
// the bass note over at its own pitch, without a gap. Layer 1's 8' sounds an
// octave below the key.
TEST_F(FactoryProgramPlugin, MonoBassTakesOverLegatoWhileAKeyIsHeld) {
    auto p = VstPlugin::load(LYRANT_INSTRUMENT_VST, kRate, 512);
    loadProgram(*p, "Mono Bass Para Strings");
    p->render(4096);
    const auto segment = static_cast<int64_t>(kRate / 2);
    p->noteOn(0, 36, 100);  // C2
    const auto first = p->render(segment);
    p->noteOn(0, 43, 100);  // G2 while C2 is held
    const auto second = p->render(segment);

    // The 8' period of each key, searched within a fifth of it, over the
    // second half of each segment.
    const auto half = static_cast<std::size_t>(segment / 2), end = static_cast<std::size_t>(segment);
    for (const auto& [y, key] : {std::pair{&first, 36}, std::pair{&second, 43}}) {
        const double expected = kRate / (440.0 * std::pow(2.0, (key - 12 - 69) / 12.0));
        const double measured = period((*y)[0], half, end, static_cast<std::size_t>(expected * 0.8),
                                       static_cast<std::size_t>(expected * 1.2));
        EXPECT_NEAR(measured, expected, expected * 0.005) << key;
    }
    // No gap where the key changes: over the first 0.2 s no window of a
    // 16' period of G2 (1800 samples) falls 3 dB below the settled note.
    const double settled = rms(second[0], half, end);
    for (std::size_t w = 0; w < 8820; w += 900)
        EXPECT_GT(dB(rms(second[0], w, w + 1800) / settled), -3.0) << w;
}

#endif
