// Asynchronous alert boxes of the program (title "Lyrant").
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Receives the result of an alert box once, when it closes.
class PopupAlertDialogCallback {
public:
    virtual ~PopupAlertDialogCallback() = default;
    virtual void alertClosed(int result) = 0;
};

// Shows a box with the message and one "OK" button, centred on the owner, and
// returns at once. The callback (may be null) is taken over; it is called with
// 0 when the box closes, only while the owner still exists (so never without
// an owner), and deleted afterwards in every case.
void showMessageAlert(juce::MessageBoxIconType icon, const juce::String& message, PopupAlertDialogCallback* callback,
                      juce::Component* owner);
