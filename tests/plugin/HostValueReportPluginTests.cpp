// Values that change inside the effect reach the host as audioMasterAutomate,
// recorded by the VST 2 test host. Hosts such as Audacity 3.2 and MusE 4.1
// keep their own copy of every parameter value, learn of a change only that
// way and put their copy back later (Audacity when playback starts, MusE when
// it duplicates a track): a preset chosen in the editor, and a linked delay
// value that followed its partner, were undone there, because the plug-in
// told such hosts only audioMasterUpdateDisplay.
//
// Each check keeps a host's copy as such a host does: every value read once
// after loading, then each audioMasterAutomate applied to it. After a change
// inside the plug-in the copy must equal the plug-in's values, each report
// must name a value that changed (a load of a preset that differs in a few
// values sends those few), and the value the host set itself is never echoed.
// A state the host sets (effSetChunk) is its own and is not reported.
//
// The editor cases click the editor under a bare X server (their own ctest
// entry under xvfb-run, as the other editor tests): the previous and next
// arrows, a preset picked in the browser and kept with OK, and one picked
// and cancelled (the browser puts the sound from before back).
#include "EnsemblePluginSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xlib.h>

#if defined(LYRANT_FX_VST)

using namespace ensemble_plugin;
using lyrant::vsthost::AutomationRecord;

namespace {

constexpr int kNumParameters = 95;

// The host's own copy of the values, as Audacity and MusE keep it.
class HostCopy {
public:
    explicit HostCopy(VstPlugin& p) : plugin(p) { readAll(); }

    // Every value read from the plug-in (a host does so when it loads one,
    // and after it set a state of its own); the reports so far are dropped.
    void readAll() {
        forgetReports();
        values.clear();
        for (int i = 0; i < kNumParameters; ++i)
            values.push_back(plugin.getParameter(i));
    }
    // The host set a value itself.
    void set(int index, float value) {
        plugin.setParameter(index, value);
        values[static_cast<std::size_t>(index)] = plugin.getParameter(index);
    }
    // Applies the reports that came in since the last call; their records.
    std::vector<AutomationRecord> takeReports() {
        auto all = plugin.automation();
        std::vector<AutomationRecord> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end());
        seen = all.size();
        for (const auto& r : fresh)
            if (r.kind == AutomationRecord::Kind::value && r.index >= 0 && r.index < kNumParameters)
                values[static_cast<std::size_t>(r.index)] = r.value;
        return fresh;
    }
    // The indices whose copy differs from the plug-in's value.
    std::vector<int> differences() {
        std::vector<int> out;
        for (int i = 0; i < kNumParameters; ++i)
            if (values[static_cast<std::size_t>(i)] != plugin.getParameter(i))
                out.push_back(i);
        return out;
    }
    void forgetReports() {
        plugin.clearAutomation();
        seen = 0;
    }

    std::vector<float> values;

private:
    VstPlugin& plugin;
    std::size_t seen = 0;
};

std::string listed(const std::vector<int>& indices) {
    std::ostringstream out;
    for (int i : indices)
        out << i << ' ';
    return out.str();
}

// Idles (the host's timer) for `ms`, collecting reports into the copy;
// the records that came.
std::vector<AutomationRecord> collect(VstPlugin& p, HostCopy& copy, int ms) {
    std::vector<AutomationRecord> records;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        p.idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto fresh = copy.takeReports();
        records.insert(records.end(), fresh.begin(), fresh.end());
    }
    return records;
}

// After a change inside the plug-in from `before`: the copy comes to equal
// the plug-in's values within 10 s, and (with `eachOnce`, for a single
// change) every report names a value that changed, once. Returns the
// records.
std::vector<AutomationRecord> expectHostFollows(VstPlugin& p, HostCopy& copy, const std::vector<float>& before,
                                                bool eachOnce = true) {
    std::vector<AutomationRecord> records;
    const bool follows = plugin_tests::waitFor([&] {
        p.idle();
        const auto fresh = copy.takeReports();
        records.insert(records.end(), fresh.begin(), fresh.end());
        return copy.differences().empty();
    });
    // Reports still on their way would show up here.
    const auto late = collect(p, copy, 300);
    records.insert(records.end(), late.begin(), late.end());
    EXPECT_TRUE(follows && copy.differences().empty())
        << "the host's copy differs in " << listed(copy.differences());
    std::map<int, int> times;
    for (const auto& r : records) {
        if (!eachOnce)
            break;
        EXPECT_EQ(r.kind, AutomationRecord::Kind::value);
        EXPECT_NE(before[static_cast<std::size_t>(r.index)], p.getParameter(r.index))
            << "parameter " << r.index << " was reported but did not change";
        EXPECT_EQ(++times[r.index], 1) << "parameter " << r.index << " reported again";
    }
    return records;
}

std::vector<float> valuesOf(VstPlugin& p) {
    std::vector<float> v;
    for (int i = 0; i < kNumParameters; ++i)
        v.push_back(p.getParameter(i));
    return v;
}

class HostValueReport : public EnsemblePlugin {};

}  // namespace

// With DelayLink on, the host sets one side's time, synced time or feedback:
// the other side follows and is reported; the value the host set is not
// echoed, and a host that answers by setting the reported value back causes
// no further report.
TEST_F(HostValueReport, ALinkedPartnerIsReportedAndTheValueTheHostSetIsNot) {
    auto p = load(LYRANT_FX_VST);
    auto wet = dry();
    wet[kDelayOn] = 1.0f;
    setAll(*p, wet);
    HostCopy copy(*p);
    {
        // Turning the link on copies the left side to the right: reported too.
        copy.set(kDelayLTime, 0.2f);
        copy.set(kDelayRTime, 0.6f);
        copy.forgetReports();
        const auto settled = valuesOf(*p);
        copy.set(kDelayLink, 1.0f);
        const auto records = expectHostFollows(*p, copy, settled);
        EXPECT_FLOAT_EQ(p->getParameter(kDelayRTime), 0.2f);
        EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const AutomationRecord& r) {
            return r.index == kDelayRTime;
        })) << "the right time the link changed was not reported";
    }
    struct Case {
        int set, partner;
        float value;
    };
    const Case cases[] = {{kDelayLTime, kDelayRTime, 0.35f},   {kDelayRTime, kDelayLTime, 0.8f},
                          {kDelayLSyncTime, kDelayRSyncTime, 0.2f}, {kDelayRSyncTime, kDelayLSyncTime, 0.9f},
                          {kDelayLFdbk, kDelayRFdbk, 0.45f},   {kDelayRFdbk, kDelayLFdbk, 0.1f}};
    for (const auto& c : cases) {
        SCOPED_TRACE("parameter " + std::to_string(c.set));
        copy.forgetReports();
        const auto before = valuesOf(*p);
        copy.set(c.set, c.value);
        ASSERT_NE(p->getParameter(c.partner), before[static_cast<std::size_t>(c.partner)]) << "the link did not act";
        const auto records = expectHostFollows(*p, copy, before);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].index, c.partner);
        EXPECT_EQ(records[0].value, p->getParameter(c.partner));

        // A host that answers a report by setting it back (as some do).
        p->setParameter(records[0].index, records[0].value);
        EXPECT_TRUE(collect(*p, copy, 300).empty()) << "the answer was reported again";
    }
}

// A state the host sets is its own: nothing of it is reported, and a change
// inside the plug-in afterwards still is.
TEST_F(HostValueReport, AStateTheHostSetsIsNotReported) {
    auto other = load(LYRANT_FX_VST);
    auto wet = dry();
    wet[kDelayOn] = 1.0f;
    wet[kDelayLink] = 1.0f;
    wet[kDelayLTime] = 0.7f;
    wet[kChorusOn] = 1.0f;
    wet[kChorusRate] = 0.9f;
    setAll(*other, wet);
    const auto state = other->getChunk();
    other.reset();

    auto p = load(LYRANT_FX_VST);
    setAll(*p, dry());
    HostCopy copy(*p);
    const auto before = valuesOf(*p);
    p->setChunk(state);
    ASSERT_NE(valuesOf(*p), before) << "the state changed nothing";
    EXPECT_TRUE(collect(*p, copy, 500).empty()) << "values of the host's own state were reported";

    copy.readAll();
    const auto loaded = valuesOf(*p);
    copy.set(kDelayRTime, 0.25f);
    const auto records = expectHostFollows(*p, copy, loaded);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].index, kDelayLTime);
}

// A MIDI program change loads a preset inside the plug-in: the host learns
// the values that changed.
TEST_F(HostValueReport, APresetLoadedByAProgramChangeIsReported) {
    auto p = load(LYRANT_FX_VST);
    p->setChunk(plugin_tests::withMidiPrograms(p->getChunk()));
    // The program list reaches the live one on the plug-in's message thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    HostCopy copy(*p);
    const auto before = valuesOf(*p);
    p->programChange(0, 5);
    ASSERT_TRUE(plugin_tests::waitFor([&] {
        p->render(512);
        return valuesOf(*p) != before;
    })) << "the program change loaded nothing";
    expectHostFollows(*p, copy, before);
}

// Hosts automate: the audio thread sets 8 to 95 values before each block,
// flat out, while other host threads set values of the same parameters too.
// Nothing inside the plug-in changes a value (DelayLink off), so no report
// may come at all: each one would hand the host a value it set itself, or
// one older than the value it set last, which a host that applies it then
// holds while the plug-in plays another.
TEST_F(HostValueReport, ValuesTheHostAutomatesAreNeverReportedBack) {
    auto p = load(LYRANT_FX_VST);
    auto wet = dry();
    wet[kDelayOn] = 1.0f;
    wet[kDelayLink] = 0.0f;
    setAll(*p, wet);
    std::vector<int> automated;
    for (int i = 0; i < kNumParameters; ++i)
        if (i != kDelayLink)
            automated.push_back(i);

    // The value the host set last, per parameter (any of its threads), stored
    // before the set.
    constexpr int kThreads = 4;
    std::vector<std::atomic<float>> latest(static_cast<std::size_t>(kNumParameters));
    for (int i = 0; i < kNumParameters; ++i)
        latest[static_cast<std::size_t>(i)].store(p->getParameter(i));
    std::atomic<int> echoes{0}, older{0};
    p->setAutomateAnswer([&](int32_t index, float value) {
        if (index < 0 || index >= kNumParameters)
            return;
        (value == latest[static_cast<std::size_t>(index)].load() ? echoes : older).fetch_add(1);
    });
    p->clearAutomation();

    std::atomic<bool> done{false};
    std::vector<std::thread> hosts;
    for (int t = 0; t < kThreads; ++t)
        hosts.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(17 + t));
            std::uniform_int_distribution<int> pick(0, static_cast<int>(automated.size()) - 1), count(8, 95);
            std::uniform_real_distribution<float> value(0.0f, 1.0f);
            while (!done.load()) {
                for (int n = count(random); n > 0; --n) {
                    const int index = automated[static_cast<std::size_t>(pick(random))];
                    const float v = value(random);
                    latest[static_cast<std::size_t>(index)].store(v);
                    p->setParameter(index, v);
                }
                if (t == 0)
                    p->render(512);  // the audio thread
            }
        });
    std::this_thread::sleep_for(std::chrono::seconds(5));
    done.store(true);
    for (auto& h : hosts)
        h.join();
    // Reports still on their way would come within a few ticks.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    p->setAutomateAnswer(nullptr);

    EXPECT_EQ(echoes.load() + older.load(), 0)
        << echoes.load() << " reports equal to the value the host set last, " << older.load()
        << " older than it";
}

// The host sets a value itself (its own control, here in answer to the first
// report) while the reports of a preset loaded by a MIDI program change come
// in: the report of that parameter's preset value, still on its way, must not
// reach the host after its own set, or the host would hold the preset's value
// while the plug-in plays the one it set.
TEST_F(HostValueReport, AValueTheHostSetsWhileReportsComeInIsNotFollowedByAnOlderOne) {
    // Which values program 5 changes, and which of them is reported last.
    std::vector<int> changed;
    {
        auto probe = load(LYRANT_FX_VST);
        probe->setChunk(plugin_tests::withMidiPrograms(probe->getChunk()));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto before = valuesOf(*probe);
        probe->programChange(0, 5);
        ASSERT_TRUE(plugin_tests::waitFor([&] {
            probe->render(512);
            return valuesOf(*probe) != before;
        }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto after = valuesOf(*probe);
        for (int i = 0; i < kNumParameters; ++i)
            if (after[static_cast<std::size_t>(i)] != before[static_cast<std::size_t>(i)])
                changed.push_back(i);
    }
    ASSERT_GE(changed.size(), 2u);
    const int target = changed.back();
    constexpr float kHostsValue = 0.123f;

    auto p = load(LYRANT_FX_VST);
    p->setChunk(plugin_tests::withMidiPrograms(p->getChunk()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    p->clearAutomation();
    std::atomic<bool> hostSet{false};
    std::atomic<std::size_t> reportsBefore{0};
    p->setAutomateAnswer([&](int32_t index, float) {
        if (index == target || hostSet.load())
            return;
        reportsBefore.store(p->automation().size());
        p->setParameter(target, kHostsValue);
        hostSet.store(true);
    });
    p->programChange(0, 5);
    ASSERT_TRUE(plugin_tests::waitFor([&] {
        p->render(512);
        return hostSet.load();
    })) << "no report came";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    p->setAutomateAnswer(nullptr);
    const auto records = p->automation();
    for (std::size_t i = reportsBefore.load(); i < records.size(); ++i)
        EXPECT_NE(records[i].index, target) << "reported after the host set it: " << records[i].value;
    EXPECT_EQ(p->getParameter(target), kHostsValue);
}

// ---- in the editor

namespace {

// Places in the effect's editor (scale 1; the window lies at the screen's
// top left on a bare X server).
constexpr int kHeaderY = 25;
constexpr int kPreviousX = 55, kNextX = 316;
constexpr int kProgramNameX = 186;  // opens the browser
constexpr int kListX = 290, kFourthRowY = 108, kSixthRowY = 152;  // rows 22 high
constexpr int kOkX = 706, kCancelX = 778, kButtonsY = 401;

class HostValueReportWithEditor : public plugin_tests::WithDisplay<EnsemblePlugin> {
protected:
    void SetUp() override {
        plugin_tests::WithDisplay<EnsemblePlugin>::SetUp();
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (xvfb-run)";
        ASSERT_FALSE(plugin_tests::commandOutput("command -v xdotool").empty())
            << "xdotool is needed (scripts/deps.sh installs it)";
        plugin = load(LYRANT_FX_VST);
        ASSERT_TRUE(plugin->openEditor());
        idle(1000);
        copy = std::make_unique<HostCopy>(*plugin);
    }
    void TearDown() override {
        copy.reset();
        if (plugin != nullptr) {
            plugin->closeEditor();
            plugin.reset();
        }
        plugin_tests::WithDisplay<EnsemblePlugin>::TearDown();
    }
    void idle(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            plugin->idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    void click(int x, int y) {
        plugin_tests::commandOutput("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) +
                                    " click 1");
        // Off the header and the page, so that nothing is drawn hovered.
        plugin_tests::commandOutput("xdotool mousemove --sync 600 200");
        idle(300);
    }
    // Clicks, then waits (idling, as a host's timer) until the preset's
    // name is another one; whether it did.
    bool clickLoads(int x, int y) {
        const auto name = plugin->programName();
        click(x, y);
        return plugin_tests::waitFor([&] {
            plugin->idle();
            return plugin->programName() != name;
        });
    }

    std::unique_ptr<VstPlugin> plugin;
    std::unique_ptr<HostCopy> copy;
};

}  // namespace

// The previous and next arrows, and a preset picked in the browser (kept
// with OK, or given up with Cancel): each time the host's copy ends equal to
// the plug-in's values.
TEST_F(HostValueReportWithEditor, PresetsChosenInTheEditorReachTheHost) {
    for (const int x : {kNextX, kNextX, kPreviousX}) {
        SCOPED_TRACE(x == kNextX ? "next" : "previous");
        const auto before = valuesOf(*plugin);
        ASSERT_TRUE(clickLoads(x, kHeaderY));
        expectHostFollows(*plugin, *copy, before);
    }
    {
        SCOPED_TRACE("browser, OK");
        const auto before = valuesOf(*plugin);
        click(kProgramNameX, kHeaderY);
        ASSERT_TRUE(clickLoads(kListX, kFourthRowY)) << "no preset was picked in the browser";
        click(kOkX, kButtonsY);
        expectHostFollows(*plugin, *copy, before);
    }
    {
        SCOPED_TRACE("browser, Cancel");
        const auto before = valuesOf(*plugin);
        const auto name = plugin->programName();
        click(kProgramNameX, kHeaderY);
        ASSERT_TRUE(clickLoads(kListX, kSixthRowY)) << "no preset was picked in the browser";
        click(kCancelX, kButtonsY);
        ASSERT_TRUE(plugin_tests::waitFor([&] {
            plugin->idle();
            return plugin->programName() == name;
        })) << "Cancel did not put the preset before back";
        EXPECT_EQ(valuesOf(*plugin), before);
        // The values picked, then those from before again.
        expectHostFollows(*plugin, *copy, before, false);
    }
}

#endif
