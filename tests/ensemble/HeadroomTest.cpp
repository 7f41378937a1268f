#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "RenderHarness.h"
#include "ensemble/dsp/EnsembleModules.h"
#include "ensemble/dsp/Headroom.h"

using engine::RenderEvent;
using enginetest::ProbeSource;
using enginetest::RenderHarness;

namespace {

constexpr int kSignal = 1, kGain = 2, kStage = 10;

// A sine whose amplitude grows from 0 to `top` over n samples.
std::vector<float> swell(int n, float top) {
    std::vector<float> y(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        y[static_cast<std::size_t>(i)] =
            static_cast<float>(top * i / n * std::sin(2.0 * M_PI * 441.0 * i / 48000.0));
    return y;
}

// A headroom stage on a harness: input 0 from a probe playing `x`; input 1
// unconnected, a constant gain or a moving one (a ramp from 0.5 up).
struct Stage {
    enum class Gain { None, Constant, Moving };
    Stage(const std::vector<float>& x, Gain gain) {
        ensemble::registerEnsembleModules(h.renderer());
        h.add(enginetest::kProbeSource, -2, kSignal);
        auto* probe = static_cast<ProbeSource*>(h.renderer().getModule(-2, kSignal));
        probe->mode = 5;
        probe->samples = x;
        h.add(ensemble::kTypeHeadroom, -1, kStage);
        h.connect(-2, kSignal, 0, -1, kStage, 0);
        if (gain != Gain::None) {
            h.add(enginetest::kProbeSource, -2, kGain);
            auto* g = static_cast<ProbeSource*>(h.renderer().getModule(-2, kGain));
            g->mode = gain == Gain::Constant ? 0 : 1;
            g->value = gain == Gain::Constant ? 0.25f : 1e-4f;
            h.connect(-2, kGain, 0, -1, kStage, 1);
        }
        h.mapOutput(0, kStage, 0);
    }
    RenderHarness h;
};

}  // namespace

// Below the knee the stage is exactly a copy (or the product with its gain,
// which the knee is measured against), above it that product saturates: it
// keeps its sign, grows with the product and stays below the ceiling. Sub-blocks of odd lengths, some of them past the
// knee and some not.
TEST(Headroom, ExactBelowTheKneeSaturatingAbove) {
    const float knee = ensemble::CModule_Headroom::kDefaultKnee;
    const float ceiling = ensemble::CModule_Headroom::kDefaultCeiling;
    const auto x = swell(48000, 80.0f * ceiling);
    for (Stage::Gain gain : {Stage::Gain::None, Stage::Gain::Constant, Stage::Gain::Moving}) {
        SCOPED_TRACE(static_cast<int>(gain));
        Stage s(x, gain);
        s.h.render(static_cast<int>(x.size()), 77);
        const auto& y = s.h.output(0);
        float previous = 0.0f, grown = 0.0f;
        int saturated = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            // The gain each sample saw: 1, 0.25, or the ramp (1e-4 per sample since the start).
            const float g = gain == Stage::Gain::None       ? 1.0f
                            : gain == Stage::Gain::Constant ? 0.25f
                                                            : static_cast<float>(i) * 1e-4f;
            const float p = gain == Stage::Gain::None ? x[i] : x[i] * g;  // the product, as a multiplication forms it
            if (std::fabs(p) <= knee) {
                ASSERT_EQ(y[i], p) << i;
                continue;
            }
            ASSERT_GT(y[i] * p, 0.0f) << i;  // same sign
            ASSERT_GT(std::fabs(y[i]), knee * 0.9999f) << i;
            ASSERT_LT(std::fabs(y[i]), ceiling) << i;
            if (gain != Stage::Gain::Moving && std::fabs(p) > grown) {  // grows with the product
                ASSERT_GE(std::fabs(y[i]), previous) << i;
                grown = std::fabs(p);
            }
            previous = std::max(previous, std::fabs(y[i]));
            ++saturated;
        }
        EXPECT_GT(saturated, 1000);
        EXPECT_GT(previous, ceiling - 1.0f);  // at 20 times the ceiling and more the output is close to it
    }
}

// Knee and ceiling arrive by message in either order; a pair that is not
// sound (a ceiling at or below the knee) leaves the last sound one.
TEST(Headroom, KneeAndCeilingFromMessages) {
    struct Case {
        float first, second;  // values of the first and the second message
        bool kneeFirst;
        float knee, ceiling;  // what the stage then uses
    };
    const float k = ensemble::CModule_Headroom::kDefaultKnee, c = ensemble::CModule_Headroom::kDefaultCeiling;
    const Case cases[] = {
        {40.0f, 56.0f, true, 40.0f, 56.0f},  // a knee above the old ceiling, then its ceiling
        {8.0f, 4.0f, false, 4.0f, 8.0f},     // the ceiling first, then a knee below it
        {60.0f, 50.0f, true, k, c},          // the knee above the ceiling
        {-1.0f, 10.0f, true, k, c},          // a knee not above 0
        {8.0f, INFINITY, true, 8.0f, c},     // an infinite ceiling: the knee before it stays
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(testing::Message() << t.first << ", " << t.second);
        ensemble::CModule_Headroom m;
        const int firstType = t.kneeFirst ? ensemble::kMsgHeadroomKnee : ensemble::kMsgHeadroomCeiling;
        const int secondType = t.kneeFirst ? ensemble::kMsgHeadroomCeiling : ensemble::kMsgHeadroomKnee;
        m.handleMessage(RenderEvent(firstType).setValue(t.first));
        m.handleMessage(RenderEvent(secondType).setValue(t.second));
        EXPECT_EQ(m.getKnee(), t.knee);
        EXPECT_EQ(m.getCeiling(), t.ceiling);
    }
}
