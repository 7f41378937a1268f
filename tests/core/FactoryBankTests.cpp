// The shipped factory bank: read through the program's own parser, every
// program is valid, named uniquely, and stores the same 95 parameters with
// values in 0..1, in the text form the program itself writes.

#include "tests/support/TempHome.h"

#include "core/presets/DocumentState.h"
#include "core/presets/FactoryPresets.h"
#include "core/presets/PresetFileParser.h"
#include "core/presets/PresetXml.h"
#include "core/resources/SharedResources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace filesystem;

namespace {

constexpr int kPrograms = 109;
constexpr int kParameters = 95;

class FactoryBankTest : public ::testing::Test {
protected:
    TempHome home;
    // Must stay declared before the parser, which is given its address and so relies on it being
    // constructed first and destroyed last.
    FactoryPresets factory;
    PresetFileParser parser{nullptr, &factory, nullptr};

    // Programs are addressed by position counted from 1, so "[Fact]/1" is the first and
    // "[Fact]/109" the last. The numbers 0 and 110 give null, as the first test checks.
    std::unique_ptr<juce::XmlElement> program(int n) {
        return parser.loadProgram("[Fact]/" + juce::String(n));
    }
};

TEST_F(FactoryBankTest, EveryProgramLoadsThroughTheParser) {
    const auto* bank = factory.getBank();
    ASSERT_NE(bank, nullptr);
    EXPECT_TRUE(bank->hasTagName("Bank"));
    EXPECT_EQ(bank->getStringAttribute("Version"), "1");
    EXPECT_EQ(bank->getStringAttribute("Application"), "Lyrant");
    ASSERT_EQ(bank->getNumChildElements(), kPrograms);

    std::set<juce::String> names;
    for (int n = 1; n <= kPrograms; ++n) {
        SCOPED_TRACE("program " + juce::String(n));
        const auto p = program(n);  // checked: application and version, no upgrade needed
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->hasTagName("Program"));
        EXPECT_EQ(getVersionAttribute(*p), 6);
        EXPECT_EQ(p->getStringAttribute("Application"), "Lyrant");
        EXPECT_EQ(p->getStringAttribute("Author"), "Orvane");
        EXPECT_TRUE(p->getStringAttribute("Notes").isNotEmpty());
        EXPECT_TRUE(p->getStringAttribute("Tags").isNotEmpty());
        EXPECT_FALSE(p->getStringAttribute("Tags").containsChar(' '));
        const auto name = p->getStringAttribute("Name");
        EXPECT_TRUE(name.isNotEmpty());
        EXPECT_EQ(name.trim(), name);
        // The insert reports whether the name was new. Lowering the case first makes names such as
        // "Warm Pad" and "warm pad" count as duplicates.
        EXPECT_TRUE(names.insert(name.toLowerCase()).second) << "duplicate name " << name;
        EXPECT_NE(p->getChildByName("Parameters"), nullptr);
    }
    EXPECT_EQ(program(0), nullptr);
    EXPECT_EQ(program(kPrograms + 1), nullptr);
}

TEST_F(FactoryBankTest, EveryProgramStoresTheSameParametersInRange) {
    const auto* bank = factory.getBank();
    ASSERT_NE(bank, nullptr);
    juce::StringArray ids;
    // Walks the bank directly instead of loading through the parser, so the stored attribute text
    // itself is checked.
    for (const auto* p : bank->getChildIterator()) {
        const auto name = p->getStringAttribute("Name");
        SCOPED_TRACE(name);
        const auto* parameters = p->getChildByName("Parameters");
        ASSERT_NE(parameters, nullptr);
        ASSERT_EQ(parameters->getNumAttributes(), kParameters);
        juce::StringArray these;
        for (int i = 0; i < kParameters; ++i) {
            const auto id = parameters->getAttributeName(i);
            const auto text = parameters->getAttributeValue(i);
            these.add(id);
            // A number in the preset number form, as the program writes the
            // float it stores, and within the normalised range.
            const auto value = static_cast<float>(text.getDoubleValue());
            // The text goes to double, to float and back to text, and must come out identical. A
            // stored "0.3" would fail, because its float is written as "0.300000011920929".
            EXPECT_EQ(presetxml::formatNumber(static_cast<double>(value)), text) << id;
            EXPECT_TRUE(std::isfinite(value) && value >= 0.0f && value <= 1.0f) << id << " = " << text;
        }
        // The first program supplies the reference list. Later ones must have the same identifiers
        // at the same positions, since the arrays are compared in order.
        if (ids.isEmpty())
            ids = these;
        EXPECT_EQ(these, ids) << "identifiers or their order differ";
    }
    EXPECT_EQ(ids.size(), kParameters);
    EXPECT_EQ(ids[0], "L1Voicing");
    // This identifier takes one of the 95 places like the others. Removing it would break the
    // count and shift the entries after it.
    EXPECT_EQ(ids[55], "UNUSED");
    EXPECT_EQ(ids[kParameters - 1], "ModEnvLegato");
}

TEST_F(FactoryBankTest, TextIsAsciiInTheProgramsOwnFileForm) {
    const auto data = SharedResources::getInstance()->getData("plugin/default.xml");
    // An empty resource would otherwise pass the byte loop without a single check.
    ASSERT_GT(data.size, 0u);
    for (std::uint32_t i = 0; i < data.size; ++i)
        ASSERT_LT(data.data[i], 0x80) << "non-ASCII byte at " << i;
    const auto* bank = factory.getBank();
    ASSERT_NE(bank, nullptr);
    // Written back by the program's XML writer, the bank gives the same bytes.
    const juce::String text = juce::String::fromUTF8(reinterpret_cast<const char*>(data.data),
                                                     static_cast<int>(data.size));
    // Holds only if the resource has the writer's own line ends, spacing and attribute layout.
    // Testing a plain condition keeps a mismatch from printing both whole texts.
    EXPECT_TRUE(presetxml::toFileText(*bank) == text);
}

}  // namespace
