/*
 * Puts a dialog component inside a scaling wrapper, and that wrapper inside a desktop window.
 * show() builds both, enters the modal state and returns. Hiding the window ends that state; the
 * framework then runs modalDismissed while window and content still exist, and deletes them after
 * it.
 */
#include "editor/ModalDialogWindow.h"

#include "toolkit/base/Alerts.h"
#include "toolkit/theme/Palette.h"

#include <stdexcept>

ScaledContentComponent::ScaledContentComponent(juce::Component* ownedContent, double s)
    : content(ownedContent), scale(s) {
    content->setTransform(juce::AffineTransform::scale((float) scale));
    // The wrapper takes the scaled size: content of 300 x 100 at 1.5 makes it 450 x 150.
    setSize((int) (content->getWidth() * scale), (int) (content->getHeight() * scale));
    addAndMakeVisible(content.get());
}

ScaledContentComponent::~ScaledContentComponent() { content.reset(); }

void ScaledContentComponent::resized() {
    // The transform enlarges the content when it is drawn, so its bounds are set in its own
    // unscaled units: 450 / 1.5 = 300.
    content->setBounds(0, 0, (int) (getWidth() / scale), (int) (getHeight() / scale));
}

SDFModalDialogWindow::SDFModalDialogWindow(const juce::String& title, juce::Colour background, bool escapeCloses,
                                           std::shared_ptr<ModalDialogCallback> cb)
    : juce::DialogWindow(title, background, escapeCloses, true), callback(std::move(cb)) {
    setUsingNativeTitleBar(true);
}

SDFModalDialogWindow::~SDFModalDialogWindow() = default;

int SDFModalDialogWindow::getDesktopWindowStyleFlags() const {
    return juce::DialogWindow::getDesktopWindowStyleFlags() & ~juce::ComponentPeer::windowAppearsOnTaskbar;
}

// Hides and does not delete: the modal manager still holds the window and ends its state with
// result 0.
void SDFModalDialogWindow::closeButtonPressed() { setVisible(false); }

juce::Component::SafePointer<SDFModalDialogWindow> SDFModalDialogWindow::show(
    const juce::String& title, juce::Component* content, double scale, std::shared_ptr<ModalDialogCallback> callback,
    bool escapeCloses, int buttons) {
    auto* window = new SDFModalDialogWindow(title, ColourPalette(0), escapeCloses, std::move(callback));
    window->setTitleBarButtonsRequired(buttons, false);
    // The true resizes the window to the wrapper, so centring has to come after this.
    window->setContentOwned(new ScaledContentComponent(content, scale), true);
    window->centreAroundComponent(nullptr, window->getWidth(), window->getHeight());
    window->setResizable(false, false);
    window->toFront(true);
    window->enterModalState(false, juce::ModalCallbackFunction::forComponent(&SDFModalDialogWindow::modalDismissed,
                                                                             window),
                            true);
    content->grabKeyboardFocus();
    return window;
}

void SDFModalDialogWindow::modalDismissed(int result, SDFModalDialogWindow* window) {
    // forComponent passes null when the window was deleted before the callback ran.
    if (window == nullptr)
        return;
    window->setVisible(false);
    if (window->callback == nullptr)
        return;
    try {
        window->callback->dialogClosed(result > 0 ? 1 : 0);
    } catch (const std::exception& e) {
        showMessageAlert(juce::MessageBoxIconType::WarningIcon, e.what(), nullptr, nullptr);
    }
}
