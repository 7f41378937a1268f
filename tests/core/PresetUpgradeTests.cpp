/*
 * Checks how the XML of an old program is brought up to version 6. Each test builds a small
 * Program element with programAt, hands it to upgradeProgram, which edits it in place, and reads
 * the attributes back. The cases cover a full climb, the voicing bands and the result for
 * different starting versions, with and without a Parameters element.
 */
#include "core/presets/DocumentState.h"
#include "core/presets/PresetUpgrade.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A null argument leaves that part out altogether. The parameters are pasted in as they are, so
// they must already be valid XML attributes, or parseXML returns null.
std::unique_ptr<juce::XmlElement> programAt(const char* version, const char* parameters) {
    juce::String text = "<Program Application=\"Lyrant\"";
    if (version != nullptr)
        text << " Version=\"" << version << "\"";
    text << ">";
    if (parameters != nullptr)
        text << "<Parameters " << parameters << "/>";
    text << "</Program>";
    return juce::parseXML(text);
}

juce::String param(const juce::XmlElement& p, const char* name) {
    return p.getChildByName("Parameters")->getStringAttribute(name);
}

} // namespace

TEST(PresetUpgrade, VersionOneClimbsToSix) {
    auto p = programAt("1", "L1AmpReset=\"1.0\" L2AmpReset=\"0.25\" ModEnvReset=\"0.5\" ChorusThick=\"0.75\" "
                            "ChorusDepth=\"0.5\" L1Volume=\"0.9\" ChorusOn=\"0.0\"");
    EXPECT_TRUE(presets::upgradeProgram(*p));
    EXPECT_EQ(p->getStringAttribute("Version"), "6");
    EXPECT_EQ(p->getAttributeName(1), "Version"); // changed in place
    EXPECT_EQ(param(*p, "L1AmpRetrig"), "1.0");
    EXPECT_EQ(param(*p, "L1AmpReset"), "1.0");
    EXPECT_EQ(param(*p, "L2AmpRetrig"), "0.25");
    EXPECT_EQ(param(*p, "ModEnvRetrig"), "0.5");
    EXPECT_EQ(param(*p, "ChorusType"), "0.75");
    // 0.125 is 0.5 cubed.
    EXPECT_EQ(param(*p, "ChorusDepth"), "0.125");
    // L1Volume was 0.9 and L2Volume was absent, yet both end at 0.5: the value is set whatever was
    // there. ChorusOn goes from 0.0 to 1.0 likewise.
    EXPECT_EQ(param(*p, "L1Volume"), "0.5");
    EXPECT_EQ(param(*p, "L2Volume"), "0.5");
    for (const char* on : {"ChorusOn", "PhaserOn", "DelayOn"})
        EXPECT_EQ(param(*p, on), "1.0") << on;
}

TEST(PresetUpgrade, VoicingTable) {
    struct Case {
        const char* old;
        double layer1, layer2;
    };
    // The bands start at 0.25, 0.5 and 0.75, each bound belonging to the band above it. Only the
    // second band separates the layers: 0.3 gives 0.4 and 0.6.
    const Case cases[] = {
        {"-0.5", 0.0, 0.0}, {"0.0", 0.0, 0.0},  {"0.2", 0.0, 0.0},  {"0.25", 0.4, 0.6}, {"0.3", 0.4, 0.6},
        {"0.5", 0.8, 0.8},  {"0.74", 0.8, 0.8}, {"0.75", 1.0, 1.0}, {"3.0", 1.0, 1.0},  {"1e30", 1.0, 1.0},
    };
    for (const auto& c : cases) {
        auto p = programAt("0", (juce::String("L1Voicing=\"") + c.old + "\" L2Voicing=\"" + c.old + "\"").toRawUTF8());
        ASSERT_TRUE(presets::upgradeProgram(*p));
        EXPECT_DOUBLE_EQ(p->getChildByName("Parameters")->getDoubleAttribute("L1Voicing"), c.layer1) << c.old;
        EXPECT_DOUBLE_EQ(p->getChildByName("Parameters")->getDoubleAttribute("L2Voicing"), c.layer2) << c.old;
    }
}

TEST(PresetUpgrade, StepsByStartingVersion) {
    struct Case {
        const char* version;      // null: attribute absent
        bool withParameters;
        int endVersion;
        bool ok;
    };
    // Without Parameters a climb fails but keeps the version it reached: 4 ends at 5, 0 stays at
    // 0. At 6 nothing is left to do, so that case succeeds.
    const Case cases[] = {
        {nullptr, true, 6, true}, {"-3", true, 6, true}, {"0", false, 0, false}, {"2", true, 6, true},
        {"3", true, 6, true},     {"4", false, 5, false}, {"5", true, 6, true},  {"6", false, 6, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version == nullptr ? "absent" : c.version);
        auto p = programAt(c.version, c.withParameters ? "ChorusDepth=\"0.5\"" : nullptr);
        EXPECT_EQ(presets::upgradeProgram(*p), c.ok);
        EXPECT_EQ(getVersionAttribute(*p), c.endVersion);
    }
    // Version 2: the depth curve only; version 3 and later leave it.
    auto v2 = programAt("2", "ChorusDepth=\"0.5\" L1Voicing=\"0.3\"");
    presets::upgradeProgram(*v2);
    EXPECT_EQ(param(*v2, "ChorusDepth"), "0.125");
    EXPECT_EQ(param(*v2, "L1Voicing"), "0.3");
    auto v3 = programAt("3", "ChorusDepth=\"0.5\"");
    presets::upgradeProgram(*v3);
    EXPECT_EQ(param(*v3, "ChorusDepth"), "0.5");
    EXPECT_EQ(param(*v3, "L1Volume"), "0.5");
}
