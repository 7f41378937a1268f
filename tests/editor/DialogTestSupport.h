// Helpers of the on-screen dialog tests: the message loop, the modal
// windows and alert boxes on the desktop, the texts of the alerts, and the
// editor's name dialog.
#pragma once

#include "editor/ModalDialogs.h"

#include <gtest/gtest.h>
#include "tests/support/MessageLoop.h"
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>

namespace dialog_test {

inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    return test_support::pumpMessagesUntil(done, timeoutMs);
}

template <typename T>
T* modalOnDesktop() {
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* w = dynamic_cast<T*>(desktop.getComponent(i)))
            if (w->isCurrentlyModal())
                return w;
    return nullptr;
}

// Remembers the message of each alert window it makes.
class RecordingLookAndFeel : public juce::LookAndFeel_V4 {
public:
    juce::AlertWindow* createAlertWindow(const juce::String& title, const juce::String& message,
                                         const juce::String& button1, const juce::String& button2,
                                         const juce::String& button3, juce::MessageBoxIconType icon, int numButtons,
                                         juce::Component* associated) override {
        auto* window = juce::LookAndFeel_V4::createAlertWindow(title, message, button1, button2, button3, icon,
                                                               numButtons, associated);
        messages[window] = message;
        return window;
    }
    std::map<juce::Component*, juce::String> messages;
};

// The look-and-feel recording the alerts of the running test, or null.
inline RecordingLookAndFeel*& recorder() {
    static RecordingLookAndFeel* current = nullptr;
    return current;
}

inline juce::String messageOf(juce::AlertWindow* alert) {
    return recorder() != nullptr && alert != nullptr ? recorder()->messages[alert] : juce::String();
}

inline juce::AlertWindow* openAlert() {
    juce::AlertWindow* found = nullptr;
    pumpUntil([&] { return (found = modalOnDesktop<juce::AlertWindow>()) != nullptr; });
    return found;
}

// Answers the alert as its button would (the button's result) and waits
// until the box is gone.
inline void answer(juce::AlertWindow* alert, const juce::String& text) {
    ASSERT_NE(alert, nullptr);
    juce::Button* button = nullptr;
    for (auto* child : alert->getChildren())
        if (auto* b = dynamic_cast<juce::Button*>(child); b != nullptr && b->getButtonText() == text)
            button = b;
    ASSERT_NE(button, nullptr) << text;
    juce::Component::SafePointer<juce::Component> box(alert);
    alert->exitModalState(button->getCommandID());
    ASSERT_TRUE(pumpUntil([] { return modalOnDesktop<juce::AlertWindow>() == nullptr; }));
    // Deleted once its callback has run. An alert without an owner opened
    // from a dialog window's closing stays on the desktop, not modal.
    pumpUntil([box] { return box == nullptr; }, 500);
}

inline GenericNameDialog* openNameDialog() {
    auto* window = modalOnDesktop<SDFModalDialogWindow>();
    if (window == nullptr)
        return nullptr;
    auto* wrapper = dynamic_cast<ScaledContentComponent*>(window->getContentComponent());
    return wrapper != nullptr ? dynamic_cast<GenericNameDialog*>(wrapper->getContent()) : nullptr;
}

// Types the name into the dialog and presses OK.
inline void accept(GenericNameDialog* dialog, const juce::String& name) {
    ASSERT_NE(dialog, nullptr);
    dialog->getEditor().setText(name);
    dialog->attemptAccept();
}

// True once no dialog window is left (its callback has run).
inline bool dialogWindowGone() {
    return pumpUntil([] {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (dynamic_cast<SDFModalDialogWindow*>(desktop.getComponent(i)) != nullptr)
                return false;
        return true;
    });
}

} // namespace dialog_test
