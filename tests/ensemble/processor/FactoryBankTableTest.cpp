// The shipped factory bank against the processor's parameter table: every
// program stores the table's identifiers in the table's order, and every value
// of a stepped parameter lies exactly on one of its steps.
#include "ProcessorTestSupport.h"
#include "tests/support/TempHome.h"

#include "core/presets/FactoryPresets.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ensemble;

namespace {

constexpr int kPrograms = 109;

class FactoryBankTableTest : public ::testing::Test {
protected:
    TempHome home;
    FactoryPresets factory;
};

TEST_F(FactoryBankTableTest, IdentifiersAndOrderAreTheParameterTables) {
    const auto* bank = factory.getBank();
    ASSERT_NE(bank, nullptr);
    ASSERT_EQ(bank->getNumChildElements(), kPrograms);
    for (const Configuration c : {Configuration::Instrument, Configuration::Effect}) {
        for (const auto* program : bank->getChildIterator()) {
            SCOPED_TRACE(program->getStringAttribute("Name"));
            const auto* parameters = program->getChildByName("Parameters");
            ASSERT_NE(parameters, nullptr);
            ASSERT_EQ(parameters->getNumAttributes(), kNumParameters);
            for (int i = 0; i < kNumParameters; ++i)
                ASSERT_EQ(parameters->getAttributeName(i), juce::String(parameterDefinition(i, c).id)) << "index " << i;
        }
    }
}

TEST_F(FactoryBankTableTest, SteppedValuesLieOnTheirSteps) {
    // The steps as the processor's parameter manager counts them.
    processortest::ParameterRig rig(Configuration::Instrument);
    const ParameterManager& manager = *rig.manager;
    const auto* bank = factory.getBank();
    ASSERT_NE(bank, nullptr);
    int stepped = 0;
    for (const auto* program : bank->getChildIterator()) {
        const auto name = program->getStringAttribute("Name");
        const auto* parameters = program->getChildByName("Parameters");
        ASSERT_NE(parameters, nullptr);
        for (int i = 0; i < kNumParameters; ++i) {
            const int steps = manager.getNumSteps(i);
            if (steps < 2 || steps > 1000)  // continuous parameters report a huge count
                continue;
            ++stepped;
            const float v = static_cast<float>(parameters->getAttributeValue(i).getDoubleValue());
            const float last = static_cast<float>(steps - 1);
            const float step = std::round(v * last);
            EXPECT_EQ(v, step / last) << name << ": " << parameterDefinition(i, Configuration::Instrument).id
                                      << " = " << parameters->getAttributeValue(i) << " is not on one of "
                                      << steps << " steps";
        }
    }
    EXPECT_GT(stepped, kPrograms * 20);
}

}  // namespace
