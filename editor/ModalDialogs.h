// The one dialog window of the editor and the preset browser, and the name
// prompt shown in it.
//
// SDFModalDialogWindow::show wraps any content in a component scaled by the
// editor's current scale, centres the window on the screen, runs it modally
// without blocking and hands how it was closed (1 accepted, 0 otherwise) to a
// shared ModalDialogCallback (toolkit/base/Alerts.h) while the content still
// exists; the window, the wrapper and the content are deleted right after.
// The keyboard focus goes to the content's first control (the name field of
// a name dialog) once the window is on screen, with or without a window
// manager; the window itself never takes it from the content, and the X
// FocusIn that follows a click into a text field, or the window brought to
// the front, leaves the focus where it is (toolkit/base/PeerFocus.h).
//
// GenericNameDialog is the one-line name prompt: Return or OK trims the text
// and asks its validator, which either shows its own message (the dialog
// stays open) or confirms; Cancel and Escape close it with 0.
//
// showNewFolderDialog asks for the name of a new folder in the user's preset
// library. The name must be a single plain component ("/", "\", ",", ".",
// "..", "~..." and absolute names are refused); the folder is resolved
// through the file system's URL check, so it always lands inside the library,
// and exactly one level is created.
//
// Message thread only.
#pragma once

#include "toolkit/base/Alerts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace filesystem {
class FileSystem;
}

class SDFModalDialogWindow : public juce::DialogWindow {
public:
    SDFModalDialogWindow(const juce::String& title, juce::Colour background, bool escapeKeyTriggersCloseButton,
                         std::shared_ptr<ModalDialogCallback> callback);
    ~SDFModalDialogWindow() override;

    int getDesktopWindowStyleFlags() const override;
    void closeButtonPressed() override;
    void broughtToFront() override;
    void focusOfChildComponentChanged(FocusChangeType cause) override;

    // Ownership of content passes to the window. Returns at once, with a safe
    // pointer an owner can use to close the window before its own parts go.
    static juce::Component::SafePointer<SDFModalDialogWindow> show(const juce::String& title,
                                                                   juce::Component* content, double scale,
                                                                   std::shared_ptr<ModalDialogCallback> callback,
                                                                   bool escapeKeyTriggersCloseButton,
                                                                   int requiredTitleBarButtons);

    // The modal callback: hides the window and tells the dialog callback.
    static void modalStateFinished(int returnValue, SDFModalDialogWindow* window);

private:
    std::shared_ptr<ModalDialogCallback> callback;
};

// The window's content: the dialog scaled by one factor, always filling it.
class ScaledContentComponent : public juce::Component {
public:
    ScaledContentComponent(juce::Component* content, double scale);
    ~ScaledContentComponent() override;
    void resized() override;
    juce::Component* getContent() const { return content.get(); }
    double getScale() const { return scale; }

private:
    std::unique_ptr<juce::Component> content;
    double scale;
};

class ValidatorConfirmation {
public:
    virtual ~ValidatorConfirmation() = default;
    virtual void confirm() = 0;
};

class GenericNameDialog : public juce::Component,
                          public juce::Button::Listener,
                          public juce::TextEditor::Listener,
                          public ValidatorConfirmation {
public:
    class Validator {
    public:
        virtual ~Validator() = default;
        // Shows its own message and returns (the dialog stays open), or
        // calls confirmation.confirm().
        virtual void validate(juce::Component* dialog, const juce::String& name,
                              ValidatorConfirmation& confirmation) = 0;
    };

    // validator may be null (every name is accepted); the dialog owns it.
    GenericNameDialog(const juce::String& initialName, Validator* validator, const juce::String& label);
    ~GenericNameDialog() override;

    juce::String getName() const { return name; }
    juce::TextEditor& getEditor() { return *editor; }
    juce::TextButton& getOkButton() { return *okButton; }
    juce::TextButton& getCancelButton() { return *cancelButton; }

    // Return or OK: trims, stores and validates the text.
    void attemptAccept();

    void confirm() override;
    void buttonClicked(juce::Button* button) override;
    void textEditorTextChanged(juce::TextEditor&) override {}
    void textEditorReturnKeyPressed(juce::TextEditor&) override;
    void textEditorEscapeKeyPressed(juce::TextEditor&) override;
    void textEditorFocusLost(juce::TextEditor&) override {}
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void finish(int result);

    juce::String name;
    std::unique_ptr<Validator> validator;
    juce::String labelText;
    juce::Font labelFont;
    std::unique_ptr<juce::TextButton> okButton, cancelButton;
    std::unique_ptr<juce::TextEditor> editor;
};

// Accepts a single plain folder name that does not exist yet below the
// parent folder URL.
class NewFolderNameValidator : public GenericNameDialog::Validator {
public:
    NewFolderNameValidator(const juce::String& parentFolderUrl, const filesystem::FileSystem& fileSystem);
    void validate(juce::Component* dialog, const juce::String& name, ValidatorConfirmation& confirmation) override;

    // The path of the new folder, or empty when the name is refused.
    static juce::String folderPath(const filesystem::FileSystem& fileSystem, const juce::String& parentFolderUrl,
                                   const juce::String& name);

private:
    juce::String parentUrl;
    const filesystem::FileSystem& fileSystem;
};

class FolderNameDialogClosedCallback : public ModalDialogCallback {
public:
    FolderNameDialogClosedCallback(GenericNameDialog* dialog, const juce::String& parentFolderUrl,
                                   const filesystem::FileSystem& fileSystem, juce::Component* owner,
                                   std::function<void(const juce::File&)> onCreated);
    void dialogClosed(int result) override;

private:
    GenericNameDialog* dialog;
    juce::String parentUrl;
    const filesystem::FileSystem& fileSystem;
    juce::Component::SafePointer<juce::Component> owner;
    std::function<void(const juce::File&)> onCreated;
};

// The "New Folder Name" dialog for a folder below parentFolderUrl ("[User]"
// or a user folder's URL).
void showNewFolderDialog(const juce::String& parentFolderUrl, const filesystem::FileSystem& fileSystem,
                         juce::Component* owner, double scale, std::function<void(const juce::File&)> onCreated);
