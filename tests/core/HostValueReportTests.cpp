// The value reports against host sets that meet them at the exact points
// where a race on a loaded machine puts them: a parameter store whose reads
// can run the host's set in the middle of one, and a host that sets a value
// from inside a report.
#include "core/parameters/Broadcaster.h"
#include "core/parameters/ParameterManager.h"
#include "core/plugin/HostValueReport.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace host_value_report_tests {
namespace {

constexpr int kTickedByHandOnly = 1000000;

// The store as the report sees it: plain values, and one read of a chosen
// parameter that runs `duringRead` after it has taken the value and before it
// returns it (what another thread does in that moment).
class Store final : public ParameterManager {
public:
    std::vector<float> values{0.1f, 0.2f, 0.3f};
    int readHookIndex = -1;
    std::function<void()> duringRead;

    float getValue(int index) const override {
        const float value = values[static_cast<std::size_t>(index)];
        if (index == readHookIndex && duringRead) {
            const auto hook = std::exchange(const_cast<Store*>(this)->duringRead, nullptr);
            hook();
        }
        return value;
    }
    int getNumParameters() const override { return static_cast<int>(values.size()); }

    void resize(int) override {}
    void setId(int, const juce::String&, int) override {}
    void setName(int, const juce::String&) override {}
    void setEngineMapping(int, int, float, float) override {}
    void setDisplayMapping(int, int, float, float, int, const juce::String&) override {}
    void setTextKind(int, int) override {}
    bool isValid(int) const override { return true; }
    int getMetaFlag(int) const override { return 0; }
    void setMetaFlag(int, int) override {}
    void setEnumPrefix(int, const juce::String&) override {}
    void addLinkGroup(bool, const std::vector<int>&) override {}
    juce::String getId(int) const override { return {}; }
    juce::String getName(int) const override { return {}; }
    juce::String getValueText(int) const override { return {}; }
    int getNumSteps(int) const override { return 0; }
    float getDefaultValue(int) const override { return 0.0f; }
    int findIndex(const std::pair<int, int>&) const override { return -1; }
    std::pair<int, int> getKey(int) const override { return {}; }
    float getDisplayMinimum(int) const override { return 0.0f; }
    float getDisplayMaximum(int) const override { return 1.0f; }
    float getDefaultPlainValue(int) const override { return 0.0f; }
    juce::String getUnits(int) const override { return {}; }
    juce::String getCurveName(int) const override { return {}; }
    float getPlainValue(int index) const override { return getValue(index); }
    bool hasEngineValue(int) const override { return false; }
    float getEngineValue(int) const override { return 0.0f; }
    void setPlainValue(int, int, float) override {}
    void setDefaultValue(int, float) override {}
    void setDefaultStep(int, int) override {}
    bool isAtDefault(int) const override { return false; }
    float textToValue(int, const juce::String&) const override { return 0.0f; }
    void addKey(int, const std::pair<int, int>&) override {}
    juce::StringArray getIds() const override { return {}; }
    void enableLinkGroup(int) override {}
    void disableLinkGroup(int) override {}
    void setEngineMappingAndNotify(int, int, float, float) override {}
    void setValue(int, int index, float value) override { values[static_cast<std::size_t>(index)] = value; }
    void setLocked(int, bool) override {}
    bool isLocked(int) const override { return false; }
};

class HostValueReports : public ::testing::Test {
protected:
    struct Report {
        int index;
        float value;
    };

    void SetUp() override { report.start(); }

    // The host sets a value (its setParameter, from any of its threads).
    void hostSets(int index, float value) {
        report.hostSets(index, [&] { store.setValue(0, index, value); });
    }

    Store store;
    AsyncBroadcaster changes{kTickedByHandOnly};
    std::recursive_mutex applyLock;
    std::vector<Report> reports;
    std::function<void(int index)> onReport;  // the host answers a report
    HostValueReport report{store, changes, applyLock, [this](int index, float value) {
                               reports.push_back({index, value});
                               if (onReport)
                                   onReport(index);
                           }};
};

}  // namespace

// The host sets a value the plug-in had changed, in the moment the report
// reads it: neither the plug-in's older value nor the host's own reaches the
// host, then or at the next tick.
TEST_F(HostValueReports, AHostSetBegunWhileTheReportReadsTheValueIsNotReported) {
    store.values[1] = 0.5f;  // inside the plug-in
    store.readHookIndex = 1;
    store.duringRead = [&] { hostSets(1, 0.7f); };
    report.reportChanges();
    report.reportChanges();
    EXPECT_TRUE(reports.empty()) << "reported " << reports.front().value << " of parameter " << reports.front().index;
}

// Two values changed inside the plug-in are due; the host, answering the
// first report, sets the second itself. The second report, already due,
// would hand the host the older value after its own: it is dropped, and the
// host's value is never echoed at the next tick either.
TEST_F(HostValueReports, AValueTheHostSetsAfterTheComparisonIsNotReportedOlder) {
    store.values[0] = 0.6f;
    store.values[2] = 0.9f;
    onReport = [&](int index) {
        if (index == 0)
            hostSets(2, 0.25f);
    };
    report.reportChanges();
    report.reportChanges();
    ASSERT_EQ(reports.size(), 1u) << "the second report: " << reports.back().value << " of parameter "
                                  << reports.back().index;
    EXPECT_EQ(reports[0].index, 0);
    EXPECT_EQ(reports[0].value, 0.6f);
}

// Two host threads set one value at once: the first set's end has read the
// value it stored when the second stores its own and ends, then the first
// records what it read. What the store holds is the host's (whichever set
// stored last); the value the first set recorded is older, and taking it as
// the host's would echo the host's own value back to it.
TEST_F(HostValueReports, AValueOverlappingHostSetsLeaveIsTheHostsOwn) {
    store.readHookIndex = 1;
    store.duringRead = [&] { hostSets(1, 0.3f); };
    hostSets(1, 0.8f);
    ASSERT_EQ(store.values[1], 0.3f);
    report.reportChanges();
    report.reportChanges();
    EXPECT_TRUE(reports.empty()) << "reported " << reports.front().value << " of parameter " << reports.front().index;
    // A change inside the plug-in afterwards is reported as ever.
    store.values[1] = 0.4f;
    report.reportChanges();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].value, 0.4f);
}

}  // namespace host_value_report_tests
