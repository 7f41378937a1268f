/*
 * Shows a one-button box without blocking and passes its closing on to a callback that the
 * completion function keeps alive.
 */
#include "core/MessageAlert.h"

#include <memory>

void showMessageAlert(juce::MessageBoxIconType icon, const juce::String& message, PopupAlertDialogCallback* callback,
                      juce::Component* owner) {
    auto options = juce::MessageBoxOptions()
                       .withIconType(icon)
                       .withTitle("Lyrant")
                       .withMessage(message)
                       .withButton("OK")
                       .withAssociatedComponent(owner);
    // Shared ownership makes the lambda copyable, as std::function requires, and deletes the
    // callback with its last copy.
    std::shared_ptr<PopupAlertDialogCallback> taken(callback);
    juce::Component::SafePointer<juce::Component> ownerIfAlive(owner);
    juce::AlertWindow::showAsync(options, [taken, ownerIfAlive](int) {
        if (taken != nullptr && ownerIfAlive != nullptr)
            taken->alertClosed(0);
    });
}
