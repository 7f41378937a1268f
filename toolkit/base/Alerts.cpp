/*
 * Opens alert boxes and routes each answer back to the caller. The functions with fixed or
 * caller-named buttons differ only in the labels they hand to showAlert, while showSafeChoiceAlert
 * builds its own window to control which keys answer. Both routes put the raw callback into a
 * unique_ptr, move it into the modal callback beside a weak reference to the owner, and end in
 * deliverAlertResult when the box closes.
 */
#include "toolkit/base/Alerts.h"

#include "core/resources/ProductInfo.h"

// Frees the children in the order they were added; the vector's own destructor promises no order.
CompositePopupAlertDialogCallback::~CompositePopupAlertDialogCallback() {
    for (auto& child : children)
        child.reset();
}

void CompositePopupAlertDialogCallback::add(std::unique_ptr<PopupAlertDialogCallback> child) {
    children.push_back(std::move(child));
}

void CompositePopupAlertDialogCallback::alertClosed(int result) {
    // add accepts a null child, so it is skipped here.
    for (auto& child : children)
        if (child != nullptr)
            child->alertClosed(result);
}

void deliverAlertResult(int result, juce::Component* ownerIfAlive, PopupAlertDialogCallback* callback) {
    // A callback whose owner is gone is not called, but it is still deleted.
    const std::unique_ptr<PopupAlertDialogCallback> taken(callback);
    // The owner is only compared with null, never used. The callback is deleted when taken leaves
    // scope, after alertClosed has returned.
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
    // Becomes null when the owner is deleted, so the lambda can tell at closing time whether the
    // owner outlived the box; a raw pointer would dangle.
    juce::Component::SafePointer<juce::Component> weakOwner(owner);
    // The lambda is mutable so that it can release its captured pointer: deliverAlertResult
    // becomes the owner, and passing get() instead would delete the callback twice.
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

void showSafeChoiceAlert(juce::MessageBoxIconType icon, const juce::String& message, const juce::String& safeButton,
                         const juce::String& riskyButton, PopupAlertDialogCallback* callback, juce::Component* owner) {
    std::unique_ptr<PopupAlertDialogCallback> taken(callback);
    juce::Component::SafePointer<juce::Component> weakOwner(owner);
    // Without an owner the default look-and-feel makes the box, and weakOwner is null from the
    // start.
    auto& lookAndFeel = owner != nullptr ? owner->getLookAndFeel() : juce::LookAndFeel::getDefaultLookAndFeel();
    // Made without buttons: the framework's would answer to Return and to
    // each button's first letter.
    std::unique_ptr<juce::AlertWindow> box(
        lookAndFeel.createAlertWindow(product::name, message, {}, {}, {}, icon, 0, owner));
    box->addButton(safeButton, 0, juce::KeyPress(juce::KeyPress::returnKey), juce::KeyPress(juce::KeyPress::escapeKey));
    box->addButton(riskyButton, 1);
    box->enterModalState(
        true, juce::ModalCallbackFunction::create([taken = std::move(taken), weakOwner](int result) mutable {
            deliverAlertResult(result, weakOwner.getComponent(), taken.release());
        }),
        true);
    // The last argument of enterModalState makes the window delete itself once dismissed; if box
    // still owned it, returning would destroy the window before it could be answered.
    box.release();
}

void showMessageAlert(juce::MessageBoxIconType icon, const juce::String& message, PopupAlertDialogCallback* callback,
                      juce::Component* owner) {
    showAlert(juce::MessageBoxOptions().withButton("OK"), icon, message, callback, owner);
}
