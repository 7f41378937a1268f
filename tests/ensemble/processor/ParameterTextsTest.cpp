// Value texts: step names, note names, the tuning in hertz, "Off" for the
// bottom of the levels, and typed texts read back.
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

using namespace processortest;
using namespace ensemble;

// Runs tables of parameter values and typed texts through one ParameterRig, which joins the
// product's text functions to a real parameter manager. Values go in through setValue and come
// back as text, and typed text comes back as a normalised value that is only returned, not stored.
// The last test checks the decibel conversion directly, without a rig.
TEST(ParameterTexts, TextsAtValues) {
    struct Case {
        int index;
        float normalised;
        const char* hostText;    // the value text (what the host shows)
        // Differs from hostText only for the oscillator levels at 0; the output volume at 0 keeps
        // its number.
        const char* editorText;  // after the processor's last change
    };
    // Stepped rows use step / last step: 9/18 is step 9. The tuning is geometric, so 0.5 gives
    // sqrt(415.30 * 466.16) = 440.00, not the mean 440.73.
    const Case cases[] = {
        {kL1SplitHigh, 59.0f / 127.0f, "B3", "B3"},
        {kL1SplitHigh, 0.0f, "C-1", "C-1"},
        {kL2SplitLow, 61.0f / 127.0f, "C#4", "C#4"},
        {kMasterTuning, 0.5f, "440.00 Hz", "440.00 Hz"},
        {kMasterTuning, 0.0f, "415.30 Hz", "415.30 Hz"},
        {kMasterTuning, 1.0f, "466.16 Hz", "466.16 Hz"},
        {kL1Osc16, 0.0f, "-60.00dB", "Off"},
        {kL2Osc2, 0.0f, "-60.00dB", "Off"},
        {kL1Osc16, 0.5f, "-12.38dB", "-12.38dB"},
        {kOutputVolume, 0.0f, "-60.00dB", "-60.00dB"},
        {kLFOSyncRate, 9.0f / 18.0f, "1/8", "1/8"},
        {kLFOSyncRate, 0.0f, "2/1", "2/1"},
        {kDelayLSyncTime, 0.0f, "1/64", "1/64"},
        {kDelayLSyncTime, 9.0f / 18.0f, "1/8", "1/8"},
        {kPhaserSyncRate, 1.0f, "1/16", "1/16"},
        {kPhaserSyncRate, 0.0f, "2/1", "2/1"},
        {kL1Voicing, 0.4f, "MonoLow", "MonoLow"},
        {kL2Voicing, 0.8f, "Para", "Para"},
        {kL1FltrType, 1.0f, "9 Band EQ", "9 Band EQ"},
        {kChorusType, 1.0f, "Modern", "Modern"},
        {kUnused, 0.0f, "Modulation", "Modulation"},
        {kPhaserSync, 1.0f, "On", "On"},
        {kChorusOn, 0.0f, "Off", "Off"},
        {kPhaserOn, 1.0f, "On", "On"},
        {kDelayOn, 1.0f, "On", "On"},
        {kModEnvLegato, 0.0f, "Off", "Off"},
        {kDelayLink, 1.0f, "On", "On"},
    };
    ParameterRig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " at " + std::to_string(c.normalised));
        rig.manager->setValue(0, c.index, c.normalised);
        EXPECT_EQ(rig.manager->getValueText(c.index), juce::String(c.hostText));
        EXPECT_EQ(rig.editorText(c.index), juce::String(c.editorText));
    }
    // 127 = 10 * 12 + 7: the seventh semitone is G, and octaves count from -1, hence 9.
    EXPECT_EQ(splitNoteName(127), "G9");
    EXPECT_EQ(splitNoteName(-1), "");
    // A step without a name, or a parameter without step names, gives an empty text.
    EXPECT_EQ(voicingModeName(6), "");
    EXPECT_EQ(getIntValueText(kOutputVolume, 0), "");
}

TEST(ParameterTexts, TypedTexts) {
    struct Case {
        int index;
        // Differs from the expected value except in the rows that keep it, so an ignored text
        // can't pass as a read one.
        float before;
        const char* typed;
        float expected;
    };
    const Case cases[] = {
        {kL1Osc16, 1.0f, "Off", 0.0f},
        {kL2Osc4, 1.0f, "  turn it OFF", 0.0f},
        {kL1Osc16, 0.0f, "0", 1.0f},  // read as decibels by the manager
        {kMasterTuning, 0.1f, "440 Hz", 0.5f},
        {kMasterTuning, 0.1f, "415.3046976", 0.0f},
        {kMasterTuning, 0.1f, "1000", 1.0f},
        {kMasterTuning, 0.3f, "0", 0.0f},
        // No frequency: the tuning keeps its value.
        {kMasterTuning, 0.3f, "-440", 0.3f},
        {kMasterTuning, 0.3f, "tune me", 0.3f},
        {kMasterTuning, 0.3f, "", 0.3f},
        {kLFOSyncRate, 0.0f, "1/8", 0.5f},
        {kChorusOn, 0.0f, "on", 1.0f},
        {kDelayOn, 1.0f, "Off", 0.0f},
        {kL1Voicing, 0.0f, "poly", 1.0f},
    };
    ParameterRig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " '" + c.typed + "'");
        // Must come first: the rig passes the stored value to textToValue as the one to fall back
        // on.
        rig.manager->setValue(0, c.index, c.before);
        EXPECT_NEAR(rig.valueForText(c.index, c.typed), c.expected, 1e-5);
    }
}

TEST(ParameterTexts, FlooredDecibels) {
    EXPECT_EQ(decibelsToGainFloored(-60.0f), 0.0f);
    // Just above the floor the plain formula holds: 10^(-59.9 / 20) = 0.001012. At -60 it would
    // give 0.001, but the floor makes it exactly 0.
    EXPECT_NEAR(decibelsToGainFloored(-59.9f), 0.001012f, 1e-6);
    EXPECT_NEAR(decibelsToGainFloored(6.0f), 1.995262f, 1e-5);
    EXPECT_FLOAT_EQ(decibelsToGainFloored(0.0f), 1.0f);
}
