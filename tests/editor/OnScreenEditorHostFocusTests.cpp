// Text fields of the effect editor and of its dialogs after their window lost
// the X focus, as in a host's window: the window's peer hears of the loss,
// a click (or the dialog coming to the front) moves the focus inside the
// window, and only then the FocusIn of the window arrives, between the
// click's press and release or after the release. The peer used to hand the
// focus back to the component that had it at the loss, and the typed keys
// never reached the field. Focus changes and keys go through the peers'
// handlers as the X server's events do; the editor lies in a plain desktop
// component that takes no focus, as in the plug-in's window.
#include "core/plugin/EditorServices.h"
#include "editor/ModalDialogs.h"
#include "editor/UIEditor.h"
#include "ensemble/PluginProcess.h"

#include <gtest/gtest.h>
#include "tests/support/MessageLoop.h"

#include <functional>
#include <memory>

namespace {

using ensemble::Configuration;
using ensemble::PluginProcess;

constexpr int kChorusRate = 67;

// When the window's FocusIn arrives.
enum class FocusIn { beforeRelease, afterRelease };

class OnScreenEditorHostFocus : public ::testing::Test {
protected:
    static void SetUpTestSuite() { editor::installEditor(); }

    void SetUp() override {
        process = std::make_unique<PluginProcess>(Configuration::Effect);
        editor = dynamic_cast<UIEditor*>(process->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        window.addAndMakeVisible(editor);
        window.setSize(editor->getWidth(), editor->getHeight());
        window.addToDesktop(0);
        window.setVisible(true);
        ASSERT_TRUE(test_support::pumpMessagesUntil([this] {
            window.toFront(true);
            editor->grabKeyboardFocus();
            return editor->hasKeyboardFocus(false);
        }, 3000));
    }
    void TearDown() override {
        EditorServices::cancelModalComponents();
        test_support::pumpMessagesUntil([] { return juce::Component::getNumCurrentlyModalComponents() == 0; }, 3000);
        test_support::settleMessages();
        window.removeFromDesktop();
        delete process->getActiveEditor();
        process.reset();
    }

    // The window of c loses the X focus.
    static void loseFocus(juce::Component& c) { c.getPeer()->handleFocusLoss(); }
    // A left click at a point of c's window, with the window's FocusIn
    // before the release or after it.
    static void clickThenFocusIn(juce::Component& c, juce::Point<int> at, FocusIn order) {
        static juce::int64 t = juce::Time::currentTimeMillis();
        t += 1000;
        auto* peer = c.getPeer();
        for (bool down : {true, false}) {
            if (!down && order == FocusIn::beforeRelease)
                peer->handleFocusGain();
            peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at.toFloat(),
                                   down ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier)
                                        : juce::ModifierKeys(),
                                   juce::MouseInputSource::defaultPressure,
                                   juce::MouseInputSource::defaultOrientation, t + (down ? 0 : 1));
        }
        if (order == FocusIn::afterRelease)
            peer->handleFocusGain();
    }
    static void type(juce::Component& c, const juce::String& keys) {
        for (auto key : keys)
            c.getPeer()->handleKeyPress(juce::KeyPress(static_cast<int>(key), 0, key));
    }
    // The centre of c in its window's coordinates.
    static juce::Point<int> centreIn(juce::Component& c) {
        auto* top = c.getTopLevelComponent();
        return top->getLocalArea(&c, c.getLocalBounds()).getCentre();
    }
    static juce::TextEditor* focusedField() {
        return dynamic_cast<juce::TextEditor*>(juce::Component::getCurrentlyFocusedComponent());
    }

    std::unique_ptr<PluginProcess> process;
    UIEditor* editor = nullptr;
    juce::Component window;
};

} // namespace

// The fields of the editor's pages and its value entry: the typed keys reach
// the field the click focused or opened.
TEST_F(OnScreenEditorHostFocus, TypedKeysReachTheFieldTheClickFocused) {
    struct Case {
        const char* name;
        std::function<juce::TextEditor*()> open;  // the field, with the page it lies on shown
        std::function<juce::Point<int>()> at;     // where the click lands
        FocusIn order;
    };
    const Case cases[] = {
        {"Save As: the name field",
         [this] {
             editor->openPresetManager(BrowserPage::saveMode, nullptr);
             return editor->getPresetManager()->getContents().getField("Name");
         },
         [this] { return centreIn(*editor->getPresetManager()->getContents().getField("Name")); },
         FocusIn::beforeRelease},
        {"the browser's search field",
         [this] {
             editor->openPresetManager(BrowserPage::browseMode, nullptr);
             return &editor->getPresetManager()->getSearchField()->getEditor();
         },
         [this] { return centreIn(editor->getPresetManager()->getSearchField()->getEditor()); },
         FocusIn::beforeRelease},
        // The field opens at the release: a FocusIn after it took the field's focus away.
        {"a knob's value entry", [] { return nullptr; }, [] { return juce::Point<int>(231, 199); },
         FocusIn::afterRelease},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* field = c.open();
        editor->grabKeyboardFocus();
        ASSERT_TRUE(editor->hasKeyboardFocus(false));
        loseFocus(window);
        clickThenFocusIn(window, c.at(), c.order);
        type(window, "70");
        auto* focused = focusedField();
        ASSERT_NE(focused, nullptr) << "the focus went back to the component that had it before the click";
        EXPECT_TRUE(field == nullptr || focused == field);
        EXPECT_TRUE(focused->getText().endsWith("70")) << focused->getText();
        if (field == nullptr) {
            type(window, "\r");
            test_support::settleMessages();
            EXPECT_EQ(process->getValueText(kChorusRate), "70.00%");
        }
        EditorServices::cancelModalComponents();
        editor->restoreMainContent();
        test_support::settleMessages();
    }
}

// The focus the editor gives itself stays when the FocusIn comes after it:
// a click where nothing takes the focus gives it to the editor (its keys are
// the key bindings), and so does the editor's own move (the main component
// shown again after a page), also when a field had the focus as the window
// lost it.
TEST_F(OnScreenEditorHostFocus, TheFocusTheEditorTakesStaysWithIt) {
    for (bool click : {true, false}) {
        SCOPED_TRACE(click ? "a click beside the fields" : "the editor's own move");
        editor->openPresetManager(BrowserPage::saveMode, nullptr);
        auto* name = editor->getPresetManager()->getContents().getField("Name");
        name->grabKeyboardFocus();
        ASSERT_TRUE(name->hasKeyboardFocus(false));
        loseFocus(window);
        if (click) {
            clickThenFocusIn(window, {300, 23}, FocusIn::beforeRelease);  // the title of the list of presets
        } else {
            editor->grabKeyboardFocus();
            window.getPeer()->handleFocusGain();
        }
        EXPECT_EQ(juce::Component::getCurrentlyFocusedComponent(), editor);
        editor->restoreMainContent();
        test_support::settleMessages();
    }
}

// A name dialog in its own window: after its window lost the focus with OK
// focused, a click into the name field, or the window brought to the front
// (as a click on the editor it blocks does), which gives the field the focus.
TEST_F(OnScreenEditorHostFocus, TypedKeysReachTheNameDialogsField) {
    for (bool click : {true, false}) {
        SCOPED_TRACE(click ? "a click" : "brought to the front");
        auto* dialog = new GenericNameDialog("", nullptr, "Name:");
        auto dialogWindow = SDFModalDialogWindow::show("Name", dialog, 1.0, nullptr, true,
                                                       juce::DocumentWindow::closeButton);
        ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return dialog->getEditor().hasKeyboardFocus(false); },
                                                    3000));
        dialog->getOkButton().grabKeyboardFocus();
        ASSERT_TRUE(dialog->getOkButton().hasKeyboardFocus(false));
        loseFocus(*dialogWindow);
        if (click) {
            clickThenFocusIn(*dialogWindow, centreIn(dialog->getEditor()), FocusIn::beforeRelease);
        } else {
            dialogWindow->toFront(true);
            dialogWindow->getPeer()->handleFocusGain();
        }
        type(*dialogWindow, "70");
        EXPECT_EQ(dialog->getEditor().getText(), "70");
        dialogWindow->exitModalState(0);
        test_support::pumpMessagesUntil([&] { return dialogWindow == nullptr; }, 3000);
    }
}
