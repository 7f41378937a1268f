/*
 * Checks the parameter manager: how it stores normalized values from 0 to 1, converts them to
 * plain values and text, and decides whom to tell about a change. A value set on the manager
 * passes its filters for bad numbers, locks and unchanged values, then reaches the fake core, the
 * document's modified flag and the broadcaster. The fixture declares six parameters with different
 * curves, records the core's notifications and delivers pending broadcasts by hand through tick().
 * Two tests at the end work without the fixture: one checks the conversion from value to step, the
 * other sets values on one thread while another locks, links and reads.
 */
#include "core/parameters/ParameterInterfaces.h"
#include "core/parameters/ParameterManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The fixture delivers broadcasts by calling timerCallback() itself, and its counts hold as long
// as nothing else delivers them in between.
constexpr int kHandTicked = 1000000;

// One call to the host. The value is the plain one from the engine mapping, such as 25 for 0.25 on
// a range of 0 to 100, not the normalized one.
struct Notification {
    int index;
    int sampleOffset;
    float plain;
};

// Stands in for the plug-in core: records what reaches the processor and
// answers the text hooks from a table of step names.
class FakeCore : public ParameterHost {
public:
    std::vector<Notification> notified;
    std::vector<juce::StringArray> stepTexts; // per parameter index
    // Runs inside the notification, so a test can call back into the manager while a set is still
    // under way.
    std::function<void(int, float)> onChanged;
    // Not owned. The manager needs the host when it is created, so this pointer is filled in
    // afterwards and must be set before getNumSteps is called.
    ParameterManager* manager = nullptr;

    void notifyParameterChanged(int index, int sampleOffset, float plain) override {
        // Recorded before the callback runs, so notifications caused by the callback come after
        // the one that triggered them.
        notified.push_back({index, sampleOffset, plain});
        if (onChanged)
            onChanged(index, plain);
    }
    juce::String getIntValueText(int index, int step) const override {
        // Only the upper bounds are tested, so index and step must not be negative. A step without
        // a table entry gets a text such as "#5".
        if (index < static_cast<int>(stepTexts.size()) && step < stepTexts[index].size())
            return stepTexts[index][step];
        return "#" + juce::String(step);
    }
    juce::String getFloatValueText(int index, float plain) const override {
        return "p" + juce::String(index) + "=" + juce::String(plain, 1);
    }
    int getNumSteps(int index) const override { return manager->getNumSteps(index); }
};

// The manager holds pointers to the broadcaster, the core and the modified flag. It is declared
// after them and so is destroyed before they are.
class Parameters : public ::testing::Test {
protected:
    AsyncBroadcaster activity{kHandTicked};
    AsyncBroadcaster parameterBroadcaster{kHandTicked};
    DocumentModifiedFlag modified{&activity};
    FakeCore core;
    std::unique_ptr<ParameterManager> params;

    struct Counter : AsyncBroadcaster::Listener {
        int calls = 0;
        void asyncChanged(AsyncBroadcaster&) override { ++calls; }
    } broadcasts;

    void SetUp() override {
        // create() returns a raw pointer, which the unique_ptr takes over here.
        params.reset(ParameterManagerImpl::create(&parameterBroadcaster, &core, &modified));
        core.manager = params.get();
        parameterBroadcaster.addListener(&broadcasts);
        params->resize(6);
        // The number is appended to the name, giving P0 to P5.
        for (int i = 0; i < 6; ++i)
            params->setId(i, "P", i);
        // The engine mapping yields the value sent to the host, and the display mapping yields the
        // texts and the range for plain input. They are set separately and may differ, as the
        // value text test shows for parameter 5.
        params->setEngineMapping(0, kCurveLinear, 0.0f, 100.0f);
        params->setDisplayMapping(0, kCurveLinear, 0.0f, 100.0f, 1, "ms");
        params->setEngineMapping(1, kCurveSquared, 20.0f, 20000.0f);
        params->setDisplayMapping(1, kCurveSquared, 20.0f, 20000.0f, 0, " Hz");
        // An enum range of 0 to 127 includes both ends and so has 128 steps. The range 0 to 3
        // below has four, one for each name in the table.
        params->setEngineMapping(2, kCurveEnum, 0.0f, 127.0f);
        params->setDisplayMapping(2, kCurveEnum, 0.0f, 127.0f, 0, "");
        params->setEngineMapping(3, kCurveEnum, 0.0f, 3.0f);
        params->setDisplayMapping(3, kCurveEnum, 0.0f, 3.0f, 0, "");
        core.stepTexts.resize(6);
        core.stepTexts[3] = juce::StringArray{"Sine", "Saw Up", "Saw Down", "Square"};
        // 4 and 5: linear 0..1 with default mappings on the engine side.
        params->setEngineMapping(4, kCurveLinear, 0.0f, 1.0f);
        params->setEngineMapping(5, kCurveLinear, 0.0f, 1.0f);
    }

    // Pending broadcasts delivered as the editor's timer would.
    int tick() {
        // Returns the listener calls made by this tick alone, so earlier broadcasts do not disturb
        // a test's count.
        const int before = broadcasts.calls;
        parameterBroadcaster.timerCallback();
        return broadcasts.calls - before;
    }
    // Setting up a test leaves notifications, a modified flag and perhaps a pending broadcast. The
    // tick delivers that broadcast now, so it is not counted against the next step.
    void clearRecords() {
        core.notified.clear();
        modified.setModified(false);
        tick();
    }
};

} // namespace

TEST_F(Parameters, SetAndGetThroughBothCurves) {
    // A quarter of the range 0 to 100 is 25, and the sample offset 7 must reach the host
    // unchanged.
    params->setValue(7, 0, 0.25f);
    ASSERT_EQ(core.notified.size(), 1u);
    EXPECT_EQ(core.notified[0].index, 0);
    EXPECT_EQ(core.notified[0].sampleOffset, 7);
    EXPECT_FLOAT_EQ(core.notified[0].plain, 25.0f);
    EXPECT_FLOAT_EQ(params->getPlainValue(0), 25.0f);
    EXPECT_TRUE(modified.isModified());
    EXPECT_EQ(tick(), 1);

    params->setPlainValue(0, 1, 5000.0f); // squared display: sqrt((5000 - 20) / 19980)
    EXPECT_NEAR(params->getValue(1), std::sqrt(4980.0f / 19980.0f), 1e-6f);
    // The host's value comes back through the engine curve, so this compares squaring with the
    // square root taken on the way in.
    EXPECT_NEAR(core.notified.back().plain, 5000.0f, 0.01f);
    EXPECT_NEAR(params->getPlainValue(1), 5000.0f, 0.01f);

    // 250 is cut to the upper end, 100, which is 1.0 when normalized.
    params->setPlainValue(0, 0, 250.0f); // outside the display range: clamped
    EXPECT_FLOAT_EQ(params->getValue(0), 1.0f);

    struct Clamp { float in, stored; };
    for (const Clamp c : {Clamp{-0.5f, 0.0f}, Clamp{1.7f, 1.0f}, Clamp{0.3f, 0.3f}}) {
        params->setValue(0, 4, c.in);
        EXPECT_FLOAT_EQ(params->getValue(4), c.stored) << c.in;
    }
}

// The first set gets through even when nothing changes, so the host hears a starting value. After
// that, a set very close to the stored value is dropped before it is stored, notified or
// broadcast.
TEST_F(Parameters, FirstSetAlwaysNotifiesLaterNearEqualSetsDoNot) {
    params->setValue(0, 4, 0.0f); // equals the stored 0, but the first set
    EXPECT_EQ(core.notified.size(), 1u);
    clearRecords();
    // The comparison with 0 below is strict enough to tell 0.0000005 from 0, so it shows that the
    // near-equal value was not stored.
    params->setValue(0, 4, 0.0000005f);
    EXPECT_TRUE(core.notified.empty());
    EXPECT_FLOAT_EQ(params->getValue(4), 0.0f);
    EXPECT_FALSE(modified.isModified());
    EXPECT_EQ(tick(), 0);
}

TEST_F(Parameters, NonFiniteValuesAreIgnored) {
    params->setValue(0, 4, 0.5f);
    clearRecords();
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    // Both ways in are tried, since each could let a bad number through on its own.
    for (float v : bad) {
        params->setValue(0, 4, v);
        params->setPlainValue(0, 0, v);
    }
    // A first set is not held back for being near the stored value, so the test for finite numbers
    // has to work without that filter.
    params->resize(6); // a fresh record: even its first set ignores a NaN
    params->setValue(0, 4, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(params->getValue(4), 0.0f);
    EXPECT_TRUE(core.notified.empty());
    EXPECT_FALSE(modified.isModified());
}

TEST_F(Parameters, EnumStepsAndSilentSameStep) {
    params->setValue(0, 2, 0.400f);
    clearRecords();
    // 128 * 0.400 = 51.2 and 128 * 0.401 = 51.328 both truncate to 51. Unlike a near-equal value
    // the new one is kept, but as the step is the same nobody is told.
    params->setValue(0, 2, 0.401f); // same step 51: stored silently
    EXPECT_FLOAT_EQ(params->getValue(2), 0.401f);
    EXPECT_TRUE(core.notified.empty());
    EXPECT_FALSE(modified.isModified());
    EXPECT_EQ(tick(), 0);

    params->setValue(0, 2, 0.5f);
    ASSERT_EQ(core.notified.size(), 1u);
    // 128 * 0.5 = 64, a new step, so the host is notified.
    EXPECT_FLOAT_EQ(core.notified[0].plain, 64.0f);
    EXPECT_EQ(params->getNumSteps(2), 128);
    // A continuous curve has no steps to count and reports the largest int.
    EXPECT_EQ(params->getNumSteps(0), 2147483647);
    EXPECT_EQ(params->getCurveName(2), "enum");
}

TEST_F(Parameters, ValueTexts) {
    params->setPlainValue(0, 0, 7.25f);
    // 7.25 is rounded to the one decimal of the display mapping. The unit follows without a blank
    // unless its text brings one, as " Hz" does.
    EXPECT_EQ(params->getValueText(0), "7.3ms");
    params->setValue(0, 3, 0.5f); // step min(3, truncate(4 * 0.5)) = 2
    EXPECT_EQ(params->getValueText(3), "Saw Down");

    // The display range becomes 0 to 10 while the engine range stays 0 to 1, so a text of 5.50 for
    // 0.55 can come from the display mapping alone.
    params->setDisplayMapping(5, kCurveLinear, 0.0f, 10.0f, 2, "");
    params->setValue(0, 5, 0.55f);
    struct Kind { int kind; const char* text; };
    // The int hook receives 5.5 as step 5, and the table has no text for it, so the core answers
    // "#5". The float hook receives the full 5.5. Kind 7 is not a known kind and gives an empty
    // text.
    for (const Kind k : {Kind{kTextNumber, "5.50"}, Kind{kTextIntHook, "#5"}, Kind{kTextFloatHook, "p5=5.5"},
                         Kind{7, ""}}) {
        params->setTextKind(5, k.kind);
        EXPECT_EQ(params->getValueText(5), k.text) << k.kind;
    }
}

TEST_F(Parameters, TextToValue) {
    // These are the values that unusable text falls back to. With parameter 1 at 0.5, the fallback
    // for "10" differs from the 0.0 that clamping would give.
    params->setValue(0, 1, 0.5f);
    params->setValue(0, 3, 0.0f);
    struct Case { int index; const char* text; float expected; };
    // For an enum, the matching step is divided by the number of steps less one: "Saw Down" is
    // step 2 of four, so 2 / 3. "saw" fits two names and the lower step wins, giving 1 / 3.
    const Case cases[] = {
        {0, "25", 0.25f},
        {0, "40 ms", 0.4f},
        {0, "250", 1.0f},                 // clamped
        {0, "abc", 0.0f},                 // no number reads 0
        {1, "10", 0.5f},                  // below min on the squared curve: the current value
        {1, "20000", 1.0f},
        {3, "square", 1.0f},              // exact
        {3, "  SAW DOWN", 2.0f / 3.0f},   // case and leading blanks ignored
        {3, "saw", 1.0f / 3.0f},          // first step whose text starts with it
        {3, "sawdown", 2.0f / 3.0f},      // spaces are ignored characters
        {3, "triangle", 0.0f},            // no match: the current value
    };
    for (const auto& c : cases)
        EXPECT_NEAR(params->textToValue(c.index, c.text), c.expected, 1e-6f) << c.text;

    params->setEnumPrefix(3, "s");
    EXPECT_NEAR(params->textToValue(3, "quare"), 1.0f, 1e-6f); // the prefix characters are ignored
    EXPECT_FLOAT_EQ(params->getValue(3), 0.0f);                  // nothing was stored

    // One step only: 0 / 0 falls back to the current value.
    params->setDisplayMapping(5, kCurveEnum, 0.0f, 0.0f, 0, "");
    params->setValue(0, 5, 0.3f);
    // The text "#0" is what the core answers for step 0, so the step is found and the division is
    // what fails.
    EXPECT_FLOAT_EQ(params->textToValue(5, "#0"), 0.3f);
}

TEST_F(Parameters, LinkGroupsCopyAndFollow) {
    // The flag asks for members to be synced when the group is enabled. Until then they move
    // freely, which lets the two sets below leave 0.2 and 0.7.
    params->addLinkGroup(true, {4, 5});
    params->setValue(0, 4, 0.2f);
    params->setValue(0, 5, 0.7f);
    clearRecords();

    params->enableLinkGroup(0); // sync: every member takes the first member's value
    EXPECT_FLOAT_EQ(params->getValue(5), 0.2f);
    // Parameter 4 supplies the value and does not change, so the host hears about 5 alone.
    ASSERT_EQ(core.notified.size(), 1u);
    EXPECT_EQ(core.notified[0].index, 5);

    core.notified.clear();
    // Any member can lead, not just the first. The parameter that was set is notified first, then
    // its follower with the same sample offset.
    params->setValue(3, 5, 0.9f);
    EXPECT_FLOAT_EQ(params->getValue(4), 0.9f);
    ASSERT_EQ(core.notified.size(), 2u);
    EXPECT_EQ(core.notified[1].index, 4);
    EXPECT_EQ(core.notified[1].sampleOffset, 3);

    params->disableLinkGroup(0);
    core.notified.clear();
    params->setValue(0, 4, 0.1f);
    // Disabling a group does not restore earlier values: 5 keeps the 0.9 it had taken over.
    EXPECT_FLOAT_EQ(params->getValue(5), 0.9f);
    EXPECT_EQ(core.notified.size(), 1u);
}

TEST_F(Parameters, LinkGroupSwitchedFromTheProcessorHook) {
    // As the product does: one switch parameter enables or disables a group
    // from inside its own change notification.
    params->setEngineMapping(3, kCurveEnum, 0.0f, 1.0f);
    params->addLinkGroup(true, {4, 5});
    params->setValue(0, 4, 0.6f);
    params->setValue(0, 5, 0.6f);
    // This runs while setValue for parameter 3 is still in progress, so the manager must accept
    // having a group switched at that point. Other indices return at once, including those of the
    // group's own members.
    core.onChanged = [&](int index, float plain) {
        if (index != 3)
            return;
        if (plain == 1.0f)
            params->enableLinkGroup(0);
        else
            params->disableLinkGroup(0);
    };
    core.notified.clear();
    params->setValue(0, 3, 1.0f);
    EXPECT_EQ(core.notified.size(), 1u); // 5 already equals 4: not notified again
    params->setValue(0, 4, 0.25f);
    EXPECT_FLOAT_EQ(params->getValue(5), 0.25f);
    params->setValue(0, 3, 0.0f);
    params->setValue(0, 4, 0.75f);
    // The group was switched off before 4 moved to 0.75, so 5 stays at 0.25.
    EXPECT_FLOAT_EQ(params->getValue(5), 0.25f);
}

TEST_F(Parameters, Locks) {
    params->setValue(0, 0, 0.5f);
    clearRecords();
    params->setLocked(0, true);
    EXPECT_TRUE(params->isLocked(0));
    ASSERT_EQ(core.notified.size(), 1u); // the current value is sent again
    EXPECT_FLOAT_EQ(core.notified[0].plain, 50.0f);
    EXPECT_TRUE(modified.isModified());

    core.notified.clear();
    // A lock refuses normalized and plain input alike.
    params->setValue(0, 0, 0.9f);
    params->setPlainValue(0, 0, 10.0f);
    EXPECT_FLOAT_EQ(params->getValue(0), 0.5f);
    params->setLocked(0, true); // no change: nothing sent
    EXPECT_TRUE(core.notified.empty());

    // A locked member of a link group keeps its value.
    params->addLinkGroup(false, {4, 0});
    params->enableLinkGroup(0);
    params->setValue(0, 4, 0.8f);
    EXPECT_FLOAT_EQ(params->getValue(0), 0.5f);

    params->setLocked(0, false);
    params->setValue(0, 0, 0.9f);
    EXPECT_FLOAT_EQ(params->getValue(0), 0.9f);
}

TEST_F(Parameters, DeclarationAndLookups) {
    // A number of -1 leaves the name without a suffix.
    params->setId(0, "Attack", -1);
    EXPECT_EQ(params->getId(0), "Attack");
    EXPECT_EQ(params->getId(5), "P5");
    EXPECT_EQ(params->getIds().size(), 6);
    EXPECT_EQ(ParameterManagerImpl::getIdList(*params)[5], "P5");
    EXPECT_TRUE(params->isValid(5));
    EXPECT_FALSE(params->isValid(6));
    EXPECT_FALSE(params->isValid(-1));

    // An unknown curve is accepted and has an empty name.
    params->setDisplayMapping(5, 9, 0.0f, 1.0f, 2, "");
    EXPECT_EQ(params->getCurveName(5), "");
    EXPECT_EQ(params->getCurveName(1), "squared");

    // An unknown key gives -1, and a parameter without keys gives (0, 0).
    EXPECT_EQ(params->findIndex({1, 2}), -1);
    EXPECT_EQ(params->getKey(3), std::make_pair(0, 0));
    params->addKey(3, {1, 2});
    params->addKey(4, {1, 2}); // used key: the first mapping stays
    // Added last, but (0, 9) sorts before (1, 2), so getKey returns it whatever the order of
    // adding.
    params->addKey(3, {0, 9});
    EXPECT_EQ(params->findIndex({1, 2}), 3);
    EXPECT_EQ(params->getKey(3), std::make_pair(0, 9)); // first in key order

    params->setDefaultValue(0, 0.3f);
    EXPECT_FLOAT_EQ(params->getDefaultPlainValue(0), 30.0f);
    params->setDefaultStep(3, 2);
    // Step 2 of four is stored as 2 / 3, the same rule that turns text into a value.
    EXPECT_FLOAT_EQ(params->getDefaultValue(3), 2.0f / 3.0f);
    // Off the default by 0.0000005, which the comparison must tolerate.
    params->setValue(0, 0, 0.3000005f);
    EXPECT_TRUE(params->isAtDefault(0));

    clearRecords();
    params->setEngineMapping(4, kCurveNull, 0.0f, 1.0f);
    params->setValue(0, 4, 0.5f); // "null" engine curve: the processor hears nothing, the document changes
    EXPECT_TRUE(core.notified.empty());
    EXPECT_TRUE(modified.isModified());
    EXPECT_EQ(tick(), 1);
}

// The step is the truncated product of value and step count, limited to the last step. With four
// steps, 0.249 gives 0.996 and so step 0, 0.25 gives step 1, and 1.0 gives 4, which is cut to 3.
TEST(ParameterInterfaces, StepFromValue) {
    struct Reader : ParameterReader {
        int steps = 4;
        float value = 0.0f;
        int getParameterCount() const override { return 1; }
        juce::String getIdentifier(int) const override { return {}; }
        float getValueForText(int, const juce::String&) const override { return 0; }
        int findParameterByKey(const std::pair<int, int>&) const override { return -1; }
        std::pair<int, int> getParameterKey(int) const override { return {}; }
        float getValue(int) const override { return value; }
        float getDefaultValue(int) const override { return 0; }
        juce::String getValueText(int) const override { return {}; }
        int getNumSteps(int) const override { return steps; }
        juce::String getTextForStep(int, int) const override { return {}; }
        juce::String getTextForValue(int, float) const override { return {}; }
        juce::String getDisplayTextForStep(int, int) const override { return {}; }
        bool isLocked(int) const override { return false; }
    } reader;
    struct Case { float v; int step; };
    for (const Case c : {Case{0.0f, 0}, Case{0.249f, 0}, Case{0.25f, 1}, Case{0.99f, 3}, Case{1.0f, 3}}) {
        reader.value = c.v;
        EXPECT_EQ(stepFromValue(reader, 0), c.step) << c.v;
    }
}

TEST(ParameterStore, SetOnTheAudioThreadWhileTheMessageThreadLocksLinksAndReads) {
    // Values, lock and link flags and the modified flag are shared between
    // threads: run under LYRANT_TSAN=ON to check them.
    struct CountingHost : ParameterHost {
        // Atomic because both threads can cause notifications: the audio thread by setting values,
        // the main thread by changing locks.
        std::atomic<int> changes{0};
        void notifyParameterChanged(int, int, float) override { ++changes; }
        juce::String getIntValueText(int, int) const override { return {}; }
        juce::String getFloatValueText(int, float) const override { return {}; }
        int getNumSteps(int) const override { return 2; }
    } host;
    AsyncBroadcaster activity{kHandTicked};
    AsyncBroadcaster broadcaster{kHandTicked};
    DocumentModifiedFlag modified{&activity};
    std::unique_ptr<ParameterManager> params(ParameterManagerImpl::create(&broadcaster, &host, &modified));
    params->resize(4);
    for (int i = 0; i < 4; ++i)
        params->setEngineMapping(i, kCurveLinear, 0.0f, 1.0f);
    params->addLinkGroup(false, {2, 3});

    std::atomic<bool> stop{false};
    // Goes through all four parameters with offsets 0 to 63 and values 0 to 0.99, so it also hits
    // parameters that are locked or linked at that moment.
    std::thread audio([&] {
        for (int i = 0; !stop.load(); ++i)
            params->setValue(i % 64, i % 4, static_cast<float>(i % 100) / 100.0f);
    });
    int lockedSeen = 0;
    for (int round = 0; round < 20000; ++round) {
        // Locks and unlocks each parameter in turn. Parameter 1 is locked in round 9 and unlocked
        // in round 13, and this repeats every 12 rounds, so the isLocked count below is sure to
        // rise above 0.
        params->setLocked(round % 4, round % 3 == 0);
        if (round % 2 != 0)
            params->enableLinkGroup(0);
        else
            params->disableLinkGroup(0);
        lockedSeen += params->isLocked(1) ? 1 : 0;
        // The two reads may return different values, since the audio thread can write between
        // them. Each must lie within 0 to 1 by itself.
        EXPECT_TRUE(params->getValue(round % 4) >= 0.0f && params->getValue(round % 4) <= 1.0f);
        // Clears the flag again and again while the audio thread's sets turn it on, so both
        // threads write to it.
        modified.setModified(false);
    }
    stop = true;
    // The thread uses the manager, the host and the flag, all local to this test, so it has to end
    // before they go out of scope.
    audio.join();
    EXPECT_GT(host.changes.load(), 0);
    EXPECT_GT(lockedSeen, 0);
}
