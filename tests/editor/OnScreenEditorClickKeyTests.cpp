// Keys after clicks, over the effect editor in a desktop window beside a
// control that holds the focus at first (as the standalone program's window
// does), with clicks and keys sent through the window's peer as the X server
// sends them: Return after clicking any header control, a knob or the panel
// never reaches the control (it used to reset the sound through New), and
// the click brings the keyboard focus into the editor, whose keys are the key
// bindings.
#include "core/plugin/EditorServices.h"
#include "editor/UIEditor.h"
#include "ensemble/PluginProcess.h"
#include "CommandRecordingProcess.h"

#include <gtest/gtest.h>
#include "tests/support/MessageLoop.h"

#include <map>
#include <memory>
#include <vector>

namespace {

using ensemble::Configuration;
using ensemble::PluginProcess;

bool pumpClickKey(const std::function<bool()>& done, int timeoutMs = 3000) {
    return test_support::pumpMessagesUntil(done, timeoutMs);
}

using ClickKeyRecorder = editor_test::CommandRecordingProcess;

class OnScreenEditorClickThenKey : public ::testing::Test {
protected:
    static void SetUpTestSuite() { editor::installEditor(); }

    void SetUp() override {
        process = std::make_unique<ClickKeyRecorder>(Configuration::Effect);
        editor = dynamic_cast<UIEditor*>(process->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        elsewhere.setWantsKeyboardFocus(true);
        window.addAndMakeVisible(editor);
        window.addAndMakeVisible(elsewhere);
        window.setSize(editor->getWidth(), editor->getHeight() + 10);
        elsewhere.setBounds(0, editor->getHeight(), 10, 10);
        window.addToDesktop(0);
        window.setVisible(true);
        ASSERT_TRUE(pumpClickKey([this] {
            window.toFront(true);
            elsewhere.grabKeyboardFocus();
            return elsewhere.hasKeyboardFocus(false);
        }));
    }
    void TearDown() override {
        tidy();
        window.removeFromDesktop();
        delete process->getActiveEditor();
        process.reset();
    }

    // A left click at a point of the editor (scale 1: editor coordinates are
    // the window's), a second after the one before.
    void click(juce::Point<int> at) {
        static juce::int64 t = juce::Time::currentTimeMillis();
        t += 1000;
        auto* peer = window.getPeer();
        ASSERT_NE(peer, nullptr);
        for (bool down : {true, false})
            peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at.toFloat(),
                                   down ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier)
                                        : juce::ModifierKeys(),
                                   juce::MouseInputSource::defaultPressure,
                                   juce::MouseInputSource::defaultOrientation, t + (down ? 0 : 1));
    }
    juce::Point<int> centreOf(juce::Component& c) const {
        return window.getLocalArea(&c, c.getLocalBounds()).getCentre();
    }
    // Whatever the click opened goes: menus, dialogs, the browser page.
    void tidy() {
        juce::PopupMenu::dismissAllActiveMenus();
        EditorServices::cancelModalComponents();
        pumpClickKey([] { return juce::Component::getNumCurrentlyModalComponents() == 0; });
        editor->restoreMainContent();
        pumpClickKey([] { return false; }, 50);
    }

    std::unique_ptr<ClickKeyRecorder> process;
    UIEditor* editor = nullptr;
    juce::Component window, elsewhere;
};

} // namespace

TEST_F(OnScreenEditorClickThenKey, ReturnAfterAClickReachesNoHeaderControl) {
    struct Target {
        juce::String name;
        juce::Point<int> at;
        juce::Component* control;
    };
    std::vector<Target> targets;
    for (auto* c : editor->getHeaderControls())
        targets.push_back({c->getTitle().isNotEmpty() ? c->getTitle() : juce::String(typeid(*c).name()),
                           centreOf(*c), c});
    // The chorus RATE knob and a free spot of the panel.
    targets.push_back({"knob", {230, 157}, nullptr});
    targets.push_back({"panel", {60, 300}, nullptr});
    ASSERT_EQ(targets.size(), 12u);

    // The text buttons' clicks land (their commands show it).
    const std::map<juce::String, int> commandOf{{"A/B", 1015}, {"Save", 1017}, {"Save as...", 1018}};
    const int marker = 86;
    for (const auto& target : targets) {
        SCOPED_TRACE(target.name.toStdString());
        // The focus elsewhere, as when the program starts.
        elsewhere.grabKeyboardFocus();
        ASSERT_FALSE(editor->hasKeyboardFocus(true));
        process->received.clear();
        click(target.at);
        if (commandOf.count(target.name) > 0) {
            EXPECT_EQ(process->received, std::vector<int>{commandOf.at(target.name)});
        }
        tidy();
        process->setValueNotifyingHost(marker, 0.1f);
        process->received.clear();
        window.getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::returnKey));
        pumpClickKey([] { return false; }, 50);
        EXPECT_TRUE(process->received.empty()) << process->received.front();
        EXPECT_EQ(static_cast<ParameterReader&>(*process).getValue(marker), 0.1f);  // no New
        EXPECT_EQ(juce::Component::getNumCurrentlyModalComponents(), 0);
        EXPECT_EQ(editor->getPresetManager(), nullptr);
        // The focus is in the editor (the key bindings work), not on the control.
        EXPECT_TRUE(editor->hasKeyboardFocus(true));
        if (target.control != nullptr) {
            EXPECT_FALSE(target.control->hasKeyboardFocus(true));
        }
    }
}

// The main component shown again after a page (Save As, the browser) hands
// the focus to the editor itself, not to the first header button.
TEST_F(OnScreenEditorClickThenKey, TheMainComponentShownAgainFocusesTheEditor) {
    for (int mode : {BrowserPage::saveMode, BrowserPage::browseMode}) {
        ASSERT_TRUE(editor->openPresetManager(mode, nullptr));
        editor->restoreMainContent();
        EXPECT_EQ(juce::Component::getCurrentlyFocusedComponent(), editor) << mode;
    }
}

// A header button the Tab key focused keeps the focus through later clicks
// on other header buttons (they take no focus, and the click handler leaves
// a focus already inside the editor): Return then clicks the Tab-focused
// button. With New focused, Return resets the edited sound.
TEST_F(OnScreenEditorClickThenKey, ReturnAfterTabThenClicksOnOtherButtonsReachesNoButton) {
    const int marker = 86;
    editor->grabKeyboardFocus();
    window.getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::tabKey));
    pumpClickKey([] { return false; }, 50);
    ASSERT_NE(juce::Component::getCurrentlyFocusedComponent(), editor);  // the first header button (New)
    juce::Component* ab = nullptr;
    for (auto* c : editor->getHeaderControls())
        if (c->getTitle() == "A/B")
            ab = c;
    ASSERT_NE(ab, nullptr);
    process->setValueNotifyingHost(marker, 0.1f);
    click(centreOf(*ab));  // compare, and back
    pumpClickKey([] { return false; }, 50);
    click(centreOf(*ab));
    pumpClickKey([] { return false; }, 50);
    window.getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::returnKey));
    pumpClickKey([] { return false; }, 100);
    EXPECT_EQ(static_cast<ParameterReader&>(*process).getValue(marker), 0.1f) << "Return reset the sound (New)";
    EXPECT_EQ(juce::Component::getCurrentlyFocusedComponent(), editor);
}
