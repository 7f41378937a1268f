// The editor's modal dialog window: any content, scaled by the editor's
// interface scale, centred on the screen, modal without blocking the message
// thread, reporting how it was closed (1 accepted, 0 otherwise) to an
// optional shared callback. Escape and the close button hide it; hiding ends
// the modal state, and the framework then deletes the window with its
// content. Message thread only.
#pragma once

#include "toolkit/base/Alerts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The window's content: holds the dialog and shows it through one scale.
class ScaledContentComponent : public juce::Component {
public:
    ScaledContentComponent(juce::Component* ownedContent, double scale);
    ~ScaledContentComponent() override;
    juce::Component* getContent() const { return content.get(); }
    void resized() override;

private:
    std::unique_ptr<juce::Component> content;
    const double scale;
};

class SDFModalDialogWindow : public juce::DialogWindow {
public:
    SDFModalDialogWindow(const juce::String& title, juce::Colour background, bool escapeKeyTriggersCloseButton,
                         std::shared_ptr<ModalDialogCallback> callback);
    ~SDFModalDialogWindow() override;

    // Shows the content (ownership passes to the window) and returns at
    // once. The pointer becomes null when the window is deleted; the editor
    // keeps it to close its dialogs before its own parts go.
    static juce::Component::SafePointer<SDFModalDialogWindow> show(const juce::String& title,
                                                                   juce::Component* content, double scale,
                                                                   std::shared_ptr<ModalDialogCallback> callback,
                                                                   bool escapeKeyTriggersCloseButton,
                                                                   int requiredTitleBarButtons);

    int getDesktopWindowStyleFlags() const override;
    void closeButtonPressed() override;

private:
    static void modalDismissed(int result, SDFModalDialogWindow* window);

    std::shared_ptr<ModalDialogCallback> callback;
};
