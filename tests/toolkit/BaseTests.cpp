#include "ToolkitTestSupport.h"

#include "core/resources/ProductInfo.h"
#include "toolkit/base/Alerts.h"
#include "toolkit/base/PerFrame.h"
#include "toolkit/lookandfeel/SDFLookAndFeel.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// A listener that logs its name and then runs what the test asks of it.
struct Scripted : PerFrame::Listener {
    Scripted(std::string n, std::string& l) : name(std::move(n)), log(l) {}
    void onFrame() override {
        log += name;
        if (action)
            action();
    }
    std::string name;
    std::string& log;
    std::function<void()> action;
};

} // namespace

// The re-entrant listener list behind PerFrame, the colour schemes and the
// later lists of the toolkit.
TEST(ListenerList, SurvivesChangesDuringANotification) {
    PerFrame frame;
    std::string log;
    Scripted a("a", log), b("b", log), c("c", log), d("d", log);
    for (auto* l : {&a, &b, &c})
        frame.addListener(l);

    // a removes itself, b removes c (not reached yet) and adds d.
    a.action = [&] { frame.removeListener(&a); };
    b.action = [&] {
        frame.removeListener(&c);
        frame.addListener(&d);
    };
    frame.tick();
    EXPECT_EQ(log, "ab");
    EXPECT_FALSE(frame.isListening(&a));
    a.action = b.action = nullptr;

    log.clear();
    frame.tick(); // compacted: b, d
    EXPECT_EQ(log, "bd");

    // A nested tick reaches every present listener; compaction waits for the
    // outer tick, so the outer loop neither skips nor repeats anybody.
    log.clear();
    frame.addListener(&a); // b, d, a
    b.action = [&] {
        b.action = nullptr;
        frame.removeListener(&b);
        frame.tick();
    };
    frame.tick();
    EXPECT_EQ(log, "bdada");

    // The same listener twice is called twice and removed at once.
    log.clear();
    frame.addListener(&d);
    frame.tick();
    EXPECT_EQ(log, "dad");
    frame.removeListener(&d);
    frame.removeListener(&d); // absent: nothing
    log.clear();
    frame.tick();
    EXPECT_EQ(log, "a");

    // A throwing listener leaves the tick with the nesting count restored:
    // the next removal erases at once.
    a.action = [] { throw std::runtime_error("x"); };
    EXPECT_THROW(frame.tick(), std::runtime_error);
    frame.removeListener(&a);
    log.clear();
    frame.tick();
    EXPECT_EQ(log, "");
}

TEST(LookAndFeel, IsOnePerProcessAndBecomesTheDefault) {
    SDFLookAndFeel* laf = SDFLookAndFeel::getInstance();
    ASSERT_NE(laf, nullptr);
    EXPECT_EQ(SDFLookAndFeel::getInstance(), laf);
    SDFLookAndFeel::makeDefault();
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), laf);
    SDFLookAndFeel::makeDefault();
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), laf);
}

namespace {

struct Counting : PopupAlertDialogCallback {
    Counting(std::vector<int>& r, int& d) : results(r), deleted(d) {}
    ~Counting() override { ++deleted; }
    void alertClosed(int result) override { results.push_back(result); }
    std::vector<int>& results;
    int& deleted;
};

juce::AlertWindow* openAlert() {
    juce::AlertWindow* found = nullptr;
    toolkit_test::pumpMessagesUntil(
        [&] {
            for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
                if (auto* w = dynamic_cast<juce::AlertWindow*>(juce::Desktop::getInstance().getComponent(i)))
                    if (w->isCurrentlyModal()) {
                        found = w;
                        return true;
                    }
            return false;
        },
        5000);
    return found;
}

juce::Button* buttonOf(juce::AlertWindow& w, const juce::String& text) {
    for (auto* child : w.getChildren())
        if (auto* b = dynamic_cast<juce::Button*>(child); b != nullptr && b->getButtonText() == text)
            return b;
    return nullptr;
}

// Closes the open box by a click on the button, or by the key when the text
// is empty; returns once the box is gone.
void answer(const juce::String& buttonText, const juce::KeyPress& key = {}) {
    auto* w = openAlert();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->getName(), product::name);
    if (buttonText.isNotEmpty()) {
        auto* b = buttonOf(*w, buttonText);
        ASSERT_NE(b, nullptr) << buttonText;
        b->triggerClick();
    } else {
        static_cast<juce::Component*>(w)->keyPressed(key);
    }
    ASSERT_TRUE(toolkit_test::pumpMessagesUntil(
        [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 5000));
    toolkit_test::pumpMessagesUntil([] { return false; }, 20);
}

} // namespace

// Alerts under a real X server: the answers, and an owner that went away.
TEST(OnScreenAlerts, DeliverTheAnswerOnlyWhileTheOwnerLives) {
    SDFLookAndFeel::makeDefault();
    std::vector<int> results;
    int deleted = 0;
    juce::Component owner;
    const auto esc = juce::KeyPress(juce::KeyPress::escapeKey);
    const auto ret = juce::KeyPress(juce::KeyPress::returnKey);
    auto cb = [&] { return new Counting(results, deleted); };
    const auto warn = juce::MessageBoxIconType::WarningIcon;

    struct Case {
        std::function<void()> show;
        juce::String button;
        juce::KeyPress key;
        int expected;
    };
    const std::vector<Case> cases = {
        {[&] { showOkCancelAlert(warn, "m", cb(), &owner); }, "OK", {}, 1},
        {[&] { showOkCancelAlert(warn, "m", cb(), &owner); }, "Cancel", {}, 0},
        {[&] { showOkCancelAlert(warn, "m", cb(), &owner); }, "", ret, 1},
        {[&] { showYesNoAlert(warn, "m", cb(), &owner); }, "Yes", {}, 1},
        {[&] { showYesNoAlert(warn, "m", cb(), &owner); }, "", esc, 0},
        {[&] { showThreeButtonAlert(warn, "m", "Save", "Don't Save", "Cancel", cb(), &owner); }, "Save", {}, 1},
        {[&] { showThreeButtonAlert(warn, "m", "Save", "Don't Save", "Cancel", cb(), &owner); }, "Don't Save", {}, 2},
        {[&] { showThreeButtonAlert(warn, "m", "Save", "Don't Save", "Cancel", cb(), &owner); }, "", esc, 0},
        {[&] { showMessageAlert(warn, "m", cb(), &owner); }, "OK", {}, 0},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        results.clear();
        deleted = 0;
        cases[i].show();
        answer(cases[i].button, cases[i].key);
        EXPECT_EQ(results, std::vector<int>{cases[i].expected});
        EXPECT_EQ(deleted, 1);
    }

    // No callback: the box shows and closes, nothing to deliver.
    showMessageAlert(warn, "m", nullptr, &owner);
    answer("OK");

    // No owner, and an owner deleted while the box is open: nothing is
    // called, and the callback is deleted all the same.
    results.clear();
    deleted = 0;
    showYesNoAlert(warn, "m", cb(), nullptr);
    answer("Yes");
    auto gone = std::make_unique<juce::Component>();
    showYesNoAlert(warn, "m", cb(), gone.get());
    ASSERT_NE(openAlert(), nullptr);
    gone.reset();
    answer("Yes");
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(deleted, 2);
}

TEST(Alerts, CompositeHandsTheAnswerToEveryChildAndOwnsThem) {
    std::vector<int> results;
    int deleted = 0;
    {
        auto composite = std::make_unique<CompositePopupAlertDialogCallback>();
        composite->add(std::make_unique<Counting>(results, deleted));
        composite->add(std::make_unique<Counting>(results, deleted));
        juce::Component owner;
        deliverAlertResult(2, &owner, composite.release());
    }
    EXPECT_EQ(results, (std::vector<int>{2, 2}));
    EXPECT_EQ(deleted, 2);
}
