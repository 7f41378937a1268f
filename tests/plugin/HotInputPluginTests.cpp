// Host audio far above full scale, as a floating-point bus carries it: with
// every effect off the effect passes it unchanged up to +60 dBFS, the bound
// beyond which a sample counts as damage and enters as silence.
#include "EnsemblePluginSupport.h"

#if defined(LYRANT_FX_VST) && defined(LYRANT_INSTRUMENT_VST)

using namespace ensemble_plugin;

TEST_F(EnsemblePlugin, HotInputPassesTheDryPathUnchanged) {
    const auto n = static_cast<int64_t>(0.5 * kRate);
    for (const double dB : {0.0, 20.0, 40.0, 59.9}) {
        SCOPED_TRACE(testing::Message() << "+" << dB << " dBFS");
        auto p = load(LYRANT_FX_VST);
        setAll(*p, dry());
        const AudioChannels x = sine(n, 441.0, std::pow(10.0, dB / 20.0));
        p->setInput(x);
        const AudioChannels y = p->render(n);
        for (int c = 0; c < 2; ++c) {
            const auto& in = x[static_cast<std::size_t>(c)];
            const auto& out = y[static_cast<std::size_t>(c)];
            double worst = 0.0;
            for (std::size_t i = 0; i < out.size(); ++i)
                worst = std::max(worst, std::fabs(static_cast<double>(out[i]) - in[i]));
            EXPECT_LE(worst, 1e-5 * peak(in, 0, in.size())) << "channel " << c;
        }
    }
}

#endif
