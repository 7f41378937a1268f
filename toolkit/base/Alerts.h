// Asynchronous alert boxes titled with the product's name, and the callback
// interfaces of alerts and modal dialogs.
//
// Each alert function opens the framework's alert window asynchronously
// (centred on the owner component) and returns at once. When the box closes,
// the answer goes to the callback only while the owner still exists; a
// callback given without an owner is therefore never called. The alert
// function takes the callback over: it is deleted after its one call, and
// also when it is not called (owner gone, no owner, or the box destroyed
// without an answer at shut-down).
//
// Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// Receives the answer of an alert box once, when it closes.
class PopupAlertDialogCallback {
public:
    virtual ~PopupAlertDialogCallback() = default;
    virtual void alertClosed(int result) = 0;
};

// Receives a modal dialog's result when it leaves its modal state. Held by a
// shared pointer: the dialog window that shows the dialog keeps it.
class ModalDialogCallback {
public:
    virtual ~ModalDialogCallback() = default;
    virtual void dialogClosed(int result) = 0;
};

// Hands one answer to several callbacks, first to last; owns them.
class CompositePopupAlertDialogCallback : public PopupAlertDialogCallback {
public:
    ~CompositePopupAlertDialogCallback() override;
    void add(std::unique_ptr<PopupAlertDialogCallback> child);
    void alertClosed(int result) override;

private:
    std::vector<std::unique_ptr<PopupAlertDialogCallback>> children;
};

// Buttons "OK", "Cancel": 1 for "OK" (also Return), 0 for "Cancel" (also Escape).
void showOkCancelAlert(juce::MessageBoxIconType icon, const juce::String& message, PopupAlertDialogCallback* callback,
                       juce::Component* owner);
// Buttons "Yes", "No": 1 for "Yes" (also Return), 0 for "No" (also Escape).
void showYesNoAlert(juce::MessageBoxIconType icon, const juce::String& message, PopupAlertDialogCallback* callback,
                    juce::Component* owner);
// The three texts as buttons, left to right: 1 for the first, 2 for the
// second, 0 for the third (also Escape).
void showThreeButtonAlert(juce::MessageBoxIconType icon, const juce::String& message, const juce::String& button1,
                          const juce::String& button2, const juce::String& button3,
                          PopupAlertDialogCallback* callback, juce::Component* owner);
// A choice that can lose something: the safe button first (0, also Return
// and Escape, and the keyboard focus), the risky one second (1, only by
// itself: no key answers with it, not even its first letter).
void showSafeChoiceAlert(juce::MessageBoxIconType icon, const juce::String& message, const juce::String& safeButton,
                         const juce::String& riskyButton, PopupAlertDialogCallback* callback, juce::Component* owner);
// One "OK" button: 0 (the button, Return or Escape).
void showMessageAlert(juce::MessageBoxIconType icon, const juce::String& message, PopupAlertDialogCallback* callback,
                      juce::Component* owner);

// Run once when a box closes: calls the callback with the result when both
// the callback and the owner exist, and deletes the callback in every case.
void deliverAlertResult(int result, juce::Component* ownerIfAlive, PopupAlertDialogCallback* callback);
