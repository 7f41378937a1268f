// Host audio far above full scale, as a floating-point bus carries it: with
// every effect off the effect passes it up to +60 dBFS (the bound beyond
// which a sample counts as damage and enters as silence) without limiting
// it, as the mono mix (L + R) / 2 on both outputs; the echo repeats it
// unlimited once and bounds only its feedback.
#include "EnsemblePluginSupport.h"

#include <algorithm>
#include <cstddef>
#include <map>

#if defined(LYRANT_FX_VST) && defined(LYRANT_INSTRUMENT_VST)

using namespace ensemble_plugin;

TEST_F(EnsemblePlugin, HotInputPassesTheDryPathUnlimited) {
    const auto n = static_cast<int64_t>(0.5 * kRate);
    for (const double dB : {0.0, 20.0, 40.0, 59.9}) {
        SCOPED_TRACE(testing::Message() << "+" << dB << " dBFS");
        auto p = load(LYRANT_FX_VST);
        setAll(*p, dry());
        // Different sides: a tone at the level on the left, another 6 dB
        // lower on the right.
        const double level = std::pow(10.0, dB / 20.0);
        AudioChannels x = sine(n, 441.0, level);
        x[1] = sine(n, 661.5, 0.5 * level)[1];
        p->setInput(x);
        const AudioChannels y = p->render(n);
        for (int c = 0; c < 2; ++c) {
            const auto& out = y[static_cast<std::size_t>(c)];
            double worst = 0.0;
            for (std::size_t i = 0; i < out.size(); ++i)
                worst = std::max(worst, std::fabs(static_cast<double>(out[i]) - 0.5 * (double(x[0][i]) + x[1][i])));
            EXPECT_LE(worst, 1e-5 * level) << "channel " << c;
        }
    }
}

// The echo alone, fully wet, 100 ms: a +40 dBFS burst comes back once as it
// went in; only what the echo feeds back saturates, above its knee of 12
// (+21.6 dBFS) towards 18 (+25.1 dBFS), so the second repeat stays below
// +25.1 dBFS however high the feedback (unbounded it would be 50 or 98).
TEST_F(EnsemblePlugin, HotInputEchoesOnceUnlimitedThenItsFeedbackSaturates) {
    const double level = 100.0;  // +40 dBFS
    const auto repeat = static_cast<std::size_t>(0.1 * kRate);
    const float time = static_cast<float>(std::cbrt((100.0 - 5.0) / (2000.0 - 5.0)));
    for (const float feedback : {0.5f, 1.0f}) {
        SCOPED_TRACE(testing::Message() << "feedback " << feedback);
        auto p = load(LYRANT_FX_VST);
        auto echo = dry();
        for (const auto& [index, value] : std::map<int, float>{{kDelayOn, 1.0f}, {kDelayTempoSync, 0.0f},
                                                                {kDelayLink, 0.0f}, {kDelayMix, 1.0f},
                                                                {kDelayLTime, time}, {kDelayRTime, time},
                                                                {kDelayLFdbk, feedback}, {kDelayRFdbk, feedback}})
            echo[index] = value;
        setAll(*p, echo);
        p->render(static_cast<int64_t>(kRate / 2));  // the values' glides settle
        AudioChannels x = sine(static_cast<int64_t>(3 * repeat), 1000.0, level);
        for (auto& channel : x)
            std::fill(channel.begin() + static_cast<std::ptrdiff_t>(repeat / 10), channel.end(), 0.0f);
        p->setInput(x);
        const AudioChannels y = p->render(static_cast<int64_t>(3 * repeat));
        for (int c = 0; c < 2; ++c) {
            const auto& out = y[static_cast<std::size_t>(c)];
            EXPECT_NEAR(peak(out, repeat, repeat + repeat / 2), level, 0.01 * level) << "first repeat, channel " << c;
            const double second = peak(out, 2 * repeat, 2 * repeat + repeat / 2);
            EXPECT_GT(second, 12.0) << "second repeat, channel " << c;
            EXPECT_LT(second, 18.0) << "second repeat, channel " << c;
        }
    }
}

#endif
