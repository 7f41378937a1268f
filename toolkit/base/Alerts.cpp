#include "toolkit/base/Alerts.h"

#include "core/resources/ProductInfo.h"

CompositePopupAlertDialogCallback::~CompositePopupAlertDialogCallback() {
    for (auto& child : children)
        child.reset();
}

void CompositePopupAlertDialogCallback::add(std::unique_ptr<PopupAlertDialogCallback> child) {
    children.push_back(std::move(child));
}

void CompositePopupAlertDialogCallback::alertClosed(int result) {
    for (auto& child : children)
        if (child != nullptr)
            child->alertClosed(result);
}

void deliverAlertResult(int result, juce::Component* ownerIfAlive, PopupAlertDialogCallback* callback) {
    // A callback whose owner is gone is not called, but it is still deleted.
    const std::unique_ptr<PopupAlertDialogCallback> taken(callback);
    if (taken != nullptr && ownerIfAlive != nullptr)
        taken->alertClosed(result);
}

namespace {

void showAlert(const juce::MessageBoxOptions& buttons, juce::MessageBoxIconType icon, const juce::String& message,
               PopupAlertDialogCallback* callback, juce::Component* owner) {
    const auto options = buttons.withIconType(icon)
                             .withTitle(product::name)
                             .withMessage(message)
                             .withAssociatedComponent(owner);
    // The framework's callback owns the alert callback until the box closes,
    // so it is deleted even when the framework drops the box unanswered.
    std::unique_ptr<PopupAlertDialogCallback> taken(callback);
    juce::Component::SafePointer<juce::Component> weakOwner(owner);
    juce::AlertWindow::showAsync(
        options, juce::ModalCallbackFunction::create([taken = std::move(taken), weakOwner](int result) mutable {
            deliverAlertResult(result, weakOwner.getComponent(), taken.release());
        }));
}

} // namespace

void showOkCancelAlert(juce::MessageBoxIconType icon, const juce::String& message, PopupAlertDialogCallback* callback,
                       juce::Component* owner) {
    showAlert(juce::MessageBoxOptions().withButton("OK").withButton("Cancel"), icon, message, callback, owner);
}

void showYesNoAlert(juce::MessageBoxIconType icon, const juce::String& message, PopupAlertDialogCallback* callback,
                    juce::Component* owner) {
    showAlert(juce::MessageBoxOptions().withButton("Yes").withButton("No"), icon, message, callback, owner);
}

void showThreeButtonAlert(juce::MessageBoxIconType icon, const juce::String& message, const juce::String& button1,
                          const juce::String& button2, const juce::String& button3,
                          PopupAlertDialogCallback* callback, juce::Component* owner) {
    showAlert(juce::MessageBoxOptions().withButton(button1).withButton(button2).withButton(button3), icon, message,
              callback, owner);
}

void showMessageAlert(juce::MessageBoxIconType icon, const juce::String& message, PopupAlertDialogCallback* callback,
                      juce::Component* owner) {
    showAlert(juce::MessageBoxOptions().withButton("OK"), icon, message, callback, owner);
}
