// The 95 parameters as users, hosts and presets see them: identifiers, both
// curves, units, defaults and the text at the default, checked against the
// product's table written out independently here.
#include "ParameterTable.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>

using namespace processortest;
using namespace ensemble;
using parametertable::Row;
using parametertable::parseTable;

namespace {

// The plain value of a curve at normalised v.
double curveAt(const std::string& type, double min, double max, double v) {
    if (type == "linear") return min + (max - min) * v;
    if (type == "squared") return min + (max - min) * v * v;
    if (type == "cubed") return min + (max - min) * v * v * v;
    if (type == "cuberoot") return min + (max - min) * std::pow(v, 0.33333334);
    // Enum cuts 0..1 into max + 1 equal steps and takes no account of min, which is 0 in each enum
    // row of the table. With max 5, v = 0.4 gives floor(2.4) = 2, while v = 1 gives 6, which the
    // cap brings back to 5.
    if (type == "enum") return std::min(max, std::floor(v * (max + 1)));
    ADD_FAILURE() << "unknown curve " << type;
    return 0;
}

}  // namespace

TEST(ParameterDefinitions, EveryRowMatchesTheTable) {
    const auto rows = parseTable();
    ASSERT_EQ(rows.size(), 95u);
    ParameterRig rig;
    auto& m = *rig.manager;
    ASSERT_EQ(m.getNumParameters(), 95);
    std::set<juce::String> ids;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        const int i = r.index;
        ids.insert(m.getId(i));
        EXPECT_EQ(m.getId(i), juce::String(r.id));
        EXPECT_EQ(m.getCurveName(i), juce::String(r.displayType));
        EXPECT_EQ(m.getUnits(i), juce::String(r.units));
        EXPECT_FLOAT_EQ(m.getDisplayMinimum(i), r.displayMin);
        EXPECT_FLOAT_EQ(m.getDisplayMaximum(i), r.displayMax);
        EXPECT_FLOAT_EQ(m.getDefaultValue(i), r.def);
        // Indices 76 to 81 are the left and right sync times, times and feedbacks of the delay,
        // the three pairs that can be linked.
        EXPECT_EQ(m.getMetaFlag(i), (i >= 76 && i <= 81) ? 1 : 0);

        // The engine curve, seen through the plain values handed on.
        for (float v : {0.5f, 0.0f, 1.0f, 0.3f}) {
            m.setValue(0, i, v);
            EXPECT_EQ(rig.lastIndex, i);
            // The tolerance grows with the range: 0.2 for a maximum of 20000 ms, but never below
            // 1e-5 for small ranges such as 0.03125.
            EXPECT_NEAR(rig.lastPlain, curveAt(r.engineType, r.engineMin, r.engineMax, v),
                        1e-5 * std::max(1.0f, std::fabs(r.engineMax)))
                << "at " << v;
        }
        // The loop above leaves the parameter at 0.3, so the default has to go back in before the
        // text is compared.
        m.setValue(0, i, m.getDefaultValue(i));
        EXPECT_EQ(rig.editorText(i), juce::String(r.text));
    }
    // A repeated identifier would collapse in the set and leave fewer than 95.
    EXPECT_EQ(ids.size(), 95u);
}

// Squared from 0 to 10, the default 0.4 gives 10 * 0.16 = 1.6, though the text still reads 40%.
// The effect keeps the table's linear 0 to 2, so 0.5 gives 1.0.
TEST(ParameterDefinitions, InstrumentChorusWidthIsSquaredUpToTen) {
    ParameterRig rig(Configuration::Instrument);
    auto& m = *rig.manager;
    m.setValue(0, kChorusWidth, m.getDefaultValue(kChorusWidth));
    EXPECT_FLOAT_EQ(m.getDefaultValue(kChorusWidth), 0.4f);
    EXPECT_NEAR(rig.lastPlain, 1.6f, 1e-5);
    EXPECT_EQ(rig.editorText(kChorusWidth), "40.00%");
    ParameterRig effect;
    effect.manager->setValue(0, kChorusWidth, 0.5f);
    EXPECT_FLOAT_EQ(effect.lastPlain, 1.0f);
}

TEST(ParameterDefinitions, EnumAtOneIsItsLastStep) {
    ParameterRig rig;
    rig.manager->setValue(0, kL1Voicing, 1.0f);
    EXPECT_FLOAT_EQ(rig.lastPlain, 5.0f);
    rig.manager->setValue(0, kL2SplitLow, 1.0f);
    EXPECT_FLOAT_EQ(rig.lastPlain, 127.0f);
    EXPECT_EQ(rig.editorText(kL2SplitLow), "G9");
}

// Left and right start out different, and are set before linking, so that the copy shows.
TEST(ParameterDefinitions, DelayLinkGroupsCopyLeftToRight) {
    ParameterRig rig;
    auto& m = *rig.manager;
    m.setValue(0, kDelayLTime, 0.2f);
    m.setValue(0, kDelayRTime, 0.7f);
    m.setValue(0, kDelayLSyncTime, 0.1f);
    m.setValue(0, kDelayRSyncTime, 0.9f);
    m.setValue(0, kDelayLFdbk, 0.3f);
    m.setValue(0, kDelayRFdbk, 0.8f);
    for (int g = 0; g < 3; ++g)
        m.enableLinkGroup(g);
    EXPECT_FLOAT_EQ(m.getValue(kDelayRTime), 0.2f);
    EXPECT_FLOAT_EQ(m.getValue(kDelayRSyncTime), 0.1f);
    EXPECT_FLOAT_EQ(m.getValue(kDelayRFdbk), 0.3f);
    // Once linked, a change on the right reaches the left as well.
    m.setValue(0, kDelayRTime, 0.5f);
    EXPECT_FLOAT_EQ(m.getValue(kDelayLTime), 0.5f);
}

// Indices below the table give its first row and those above it the last. Row 1 lasts a third of a
// sixteenth.
TEST(ParameterDefinitions, SyncTableLookupsAreClamped) {
    EXPECT_STREQ(syncDivision(-3).name, "1/64");
    EXPECT_STREQ(syncDivision(40).name, "2/1");
    EXPECT_FLOAT_EQ(syncDivision(1).sixteenths, 0.3333333f);
    EXPECT_EQ(syncDivision(9).numerator, 1);
    EXPECT_EQ(syncDivision(9).denominator, 8);
}
