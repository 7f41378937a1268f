// Host audio far above full scale, as a floating-point bus carries it: with
// every effect off the effect passes it up to +60 dBFS (the bound beyond
// which a sample counts as damage and enters as silence) without limiting
// it, as the mono mix (L + R) / 2 on both outputs.
#include "EnsemblePluginSupport.h"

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

#endif
