// The two default factory programs as a user first meets them: a fresh
// instance (fresh HOME, no settings) loads the default preset of its build,
// "[Fact]/46" in the instrument and "[Fact]/108" in the effect. No parameter
// is set here: the programs are what is tested.
#include "PluginTestSupport.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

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

class FactoryProgramPlugin : public plugin_tests::FreshHomeTest {
protected:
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

#endif
