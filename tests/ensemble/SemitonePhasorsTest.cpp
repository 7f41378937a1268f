#include <gtest/gtest.h>

#include <cstring>

#include "RenderHarness.h"
#include "ensemble/dsp/EnsembleModules.h"

using engine::RenderEvent;

// The twelve semitone phasors side by side give what twelve of the engine's
// tuned phasors (type 17) give for the same pitches, sample for sample: with
// every pitch constant (four lanes at a time) and with some pitches moving,
// in sub-blocks whose lengths are not multiples of four.
TEST(SemitonePhasors, EqualTwelveTunedPhasors) {
    for (bool moving : {false, true}) {
        SCOPED_TRACE(moving ? "moving pitches" : "constant pitches");
        enginetest::RenderHarness h;
        ensemble::registerEnsembleModules(h.renderer());
        constexpr int kBank = 100, kRamp = 1, kRampRate = 2, kMixer = 1;
        ASSERT_GE(h.add(ensemble::kTypeSemitonePhasors, -2, kBank), 0);
        h.add(16, -2, kRamp);  // a phase ramp as a moving pitch
        h.add(10, -2, kRampRate);
        h.connect(-2, kRampRate, 0, -2, kRamp, 0);
        h.post(RenderEvent::value(3.0f).toInputChain(kRampRate), 0);
        h.add(21, -1, kMixer);  // reads every phase, so that all of them run
        for (int k = 0; k < 12; ++k) {
            h.add(10, -2, 10 + k);
            h.add(17, -2, 30 + k);
            h.post(RenderEvent::value(static_cast<float>(k - 5) / 64.0f).toInputChain(10 + k), 0);
            const int source = moving && k % 3 == 0 ? kRamp : 10 + k;
            h.connect(-2, source, 0, -2, kBank, k);
            h.connect(-2, source, 0, -2, 30 + k, 0);
            h.connect(-2, kBank, k, -1, kMixer, k);
            h.connect(-2, 30 + k, 0, -1, kMixer, 12 + k);
        }
        h.mapOutput(0, kMixer, 0);
        engine::Module* bank = h.renderer().getModule(-2, kBank);
        for (int block = 0; block < 300; ++block) {
            const int n = block % 2 ? 37 : 64;
            h.render(n, n);
            for (int k = 0; k < 12; ++k) {
                const float* a = bank->getOutputBuffer(k);
                const float* b = h.renderer().getModule(-2, 30 + k)->getOutputBuffer(0);
                ASSERT_EQ(std::memcmp(a, b, sizeof(float) * static_cast<std::size_t>(n)), 0)
                    << "lane " << k << ", block " << block;
            }
        }
    }
}
