/*
 * Runs the editor's modal dialogs and the prompt that creates a preset folder. show() scales and
 * places a window around any content and starts its modal state; a button or key inside the
 * content ends that state with a result, which modalStateFinished passes to the dialog callback
 * before the window is deleted. For a new folder, the name prompt lets its validator refuse a name
 * while the dialog is open, and the callback then resolves the same name again and creates the
 * folder. Both use NewFolderNameValidator::folderPath, so they agree on the path.
 */
#include "editor/ModalDialogs.h"

#include "browser/panes/BrowserPage.h"
#include "core/files/FileSystem.h"
#include "core/resources/SharedResources.h"
#include "editor/EditorScale.h"
#include "toolkit/base/PeerFocus.h"
#include "toolkit/theme/Palette.h"

#include <algorithm>
#include <exception>

namespace {

// A FontHolder that throws must not keep a dialog from opening, so a framework font of the same
// default height stands in.
juce::Font fontOrDefault(bool bold) {
    try {
        return bold ? FontHolder::getInstance()->getBold() : FontHolder::getInstance()->getRegular();
    } catch (const std::exception&) {
        return juce::Font(FontHolder::defaultHeight, bold ? juce::Font::bold : juce::Font::plain);
    }
}

// The content sits inside a wrapper inside the window, so the window is looked up through the
// parents. The modal manager delivers the result later on the message thread, so the caller is not
// deleted during this call. Outside a dialog window nothing happens.
void endEnclosingDialog(juce::Component* from, int result) {
    if (auto* window = from->findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState(result);
}

// Centred on the active window (the screen's work area without one), then
// moved inside the room (its top-left corner first when larger).
juce::Rectangle<int> placeDialog(juce::Rectangle<int> bounds, juce::Rectangle<int> room) {
    auto centre = room.getCentre();
    // An active window that is off the desktop or has no area gives no usable centre; the room's
    // centre then stays.
    if (auto* active = juce::TopLevelWindow::getActiveTopLevelWindow())
        if (active->isOnDesktop() && !active->getScreenBounds().isEmpty())
            centre = active->getScreenBounds().getCentre();
    bounds.setCentre(centre);
    if (room.isEmpty())
        return bounds;
    // In a room from 0 to 1000, a dialog 300 wide centred on 950 starts at 800 and is moved back
    // to 700. One 1200 wide gets min(-100, -200) = -200, which max raises to 0, so its left edge
    // stays visible.
    bounds.setX(std::max(room.getX(), std::min(bounds.getX(), room.getRight() - bounds.getWidth())));
    bounds.setY(std::max(room.getY(), std::min(bounds.getY(), room.getBottom() - bounds.getHeight())));
    return bounds;
}

} // namespace

// ---- window ---------------------------------------------------------------

SDFModalDialogWindow::SDFModalDialogWindow(const juce::String& title, juce::Colour background,
                                           bool escapeKeyTriggersCloseButton,
                                           std::shared_ptr<ModalDialogCallback> cb)
    : juce::DialogWindow(title, background, escapeKeyTriggersCloseButton, false), callback(std::move(cb)) {
    // Off the desktop until show() has sized and placed it (switching a
    // window on the desktop to the native title bar maps it at 128 x 128).
    setUsingNativeTitleBar(true);
    // When the window becomes active the framework focuses the window itself
    // unless it takes no focus: then the content's first control gets it.
    setWantsKeyboardFocus(false);
}

SDFModalDialogWindow::~SDFModalDialogWindow() = default;

// Clears one flag of the framework's style so that the dialog gets no taskbar entry of its own.
int SDFModalDialogWindow::getDesktopWindowStyleFlags() const {
    return juce::DialogWindow::getDesktopWindowStyleFlags() & ~juce::ComponentPeer::windowAppearsOnTaskbar;
}

// Hiding ends the modal state with 0, so closing this way counts as not accepted. The modal
// manager deletes the window afterwards; deleting it here would skip the dialog callback.
void SDFModalDialogWindow::closeButtonPressed() { setVisible(false); }

// Focus is moved only if the content has none yet, so a field being edited keeps it, and only if
// no other modal component, such as an alert above this dialog, blocks the window.
void SDFModalDialogWindow::broughtToFront() {
    juce::DialogWindow::broughtToFront();
    // The focus asked for in show() is dropped while the window is not yet
    // mapped, and without a window manager nobody focuses it later: once it
    // is on screen its content takes the focus, so typing reaches the name
    // field at once.
    if (auto* content = getContentComponent())
        if (isShowing() && !content->hasKeyboardFocus(true) && !isCurrentlyBlockedByAnotherModalComponent())
            content->grabKeyboardFocus();
}

void SDFModalDialogWindow::focusOfChildComponentChanged(FocusChangeType cause) {
    juce::DialogWindow::focusOfChildComponentChanged(cause);
    // This is also called when focus leaves; only focus that is now on the window or a child of it
    // is reported.
    if (hasKeyboardFocus(true))
        peerfocus::focusCameIn();
}

juce::Component::SafePointer<SDFModalDialogWindow> SDFModalDialogWindow::show(
    const juce::String& title, juce::Component* content, double scale, std::shared_ptr<ModalDialogCallback> callback,
    bool escapeKeyTriggersCloseButton, int requiredTitleBarButtons) {
    // Nothing owns the window until enterModalState below, which is told to delete it when the
    // modal state ends.
    auto* window = new SDFModalDialogWindow(title, ColourPalette(0), escapeKeyTriggersCloseButton,
                                            std::move(callback));
    window->setTitleBarButtonsRequired(requiredTitleBarButtons, false);
    // The editor's scale, as far as the dialog and its frame fit the work
    // area; centred on the active window and kept inside that area.
    const auto frame = editor::expectedFrame(window);
    // The room is the work area less the frame, so a window placed inside it leaves space for its
    // title bar and borders.
    const auto room = frame.subtractedFrom(editor::workAreaFor(nullptr));
    // The smaller factor wins: with an editor scale of 2.0 and a fitting scale of 1.5 the dialog
    // is shown at 1.5.
    const double fitting = std::min(scale, editor::fitScale(content->getWidth(), content->getHeight(), {}, room));
    auto* wrapper = new ScaledContentComponent(content, fitting);
    // Resizes the window to the wrapper; placeDialog below reads that size, so this has to come
    // first.
    window->setContentOwned(wrapper, true);
    window->setResizable(false, false);
    auto bounds = placeDialog(window->getBounds(), room);
    // Not mapped yet: a window manager puts the frame's corner where the
    // window asks to be, so it asks for the frame's place.
    if (!editor::reportedFrame(window))
        bounds.translate(-frame.getLeft(), -frame.getTop());
    // The bounds are set before the window goes on the desktop, so that it first appears at its
    // final size and place.
    window->setBounds(bounds);
    window->addToDesktop();
    window->toFront(true);
    // This also makes the window visible. The first false keeps the window from taking the focus
    // itself; the last true has it deleted once the callback has run.
    window->enterModalState(false, juce::ModalCallbackFunction::forComponent(&SDFModalDialogWindow::modalStateFinished, window),
                            true);
    // The framework expects a component to be showing before it grabs the focus; if it is not,
    // broughtToFront does it later.
    if (content->isShowing())
        content->grabKeyboardFocus();
    return window;
}

// The window arrives as null if it was deleted before the callback could run. It is hidden before
// the dialog callback is called, so an alert shown from there does not appear behind a finished
// dialog.
void SDFModalDialogWindow::modalStateFinished(int returnValue, SDFModalDialogWindow* window) {
    if (window == nullptr)
        return;
    window->setVisible(false);
    if (window->callback == nullptr)
        return;
    // An exception from the callback is shown as a warning here instead of escaping into the
    // message loop.
    try {
        window->callback->dialogClosed(returnValue > 0 ? 1 : 0);
    } catch (const std::exception& e) {
        showMessageAlert(juce::MessageBoxIconType::WarningIcon, e.what(), nullptr, nullptr);
    }
}

// ---- scaled content -------------------------------------------------------

ScaledContentComponent::ScaledContentComponent(juce::Component* c, double s) : content(c), scale(s) {
    // The content keeps its own coordinates and only the transform scales it: a 340 x 96 dialog at
    // 1.25 gives a wrapper of 425 x 120.
    content->setTransform(juce::AffineTransform::scale(static_cast<float>(scale)));
    setSize(static_cast<int>(content->getWidth() * scale), static_cast<int>(content->getHeight() * scale));
    addAndMakeVisible(content.get());
}

ScaledContentComponent::~ScaledContentComponent() { content.reset(); }

// At scale 1.15 a dialog 96 high gets a wrapper of 110 (110.4 cut off); 110 / 1.15 = 95.65 is then
// rounded back to 96.
void ScaledContentComponent::resized() {
    // Rounded: a truncated quotient lost the content's last row at fractional scales.
    if (content != nullptr && scale > 0.0)
        content->setSize(juce::roundToInt(getWidth() / scale), juce::roundToInt(getHeight() / scale));
}

// ---- name dialog ----------------------------------------------------------

GenericNameDialog::GenericNameDialog(const juce::String& initialName, Validator* v, const juce::String& label)
    : name(initialName), validator(v), labelText(label), labelFont(fontOrDefault(true)) {
    editor = std::make_unique<juce::TextEditor>();
    addAndMakeVisible(editor.get());
    editor->setFont(fontOrDefault(false));
    // Typing replaces the initial name as a whole, with no need to clear it first.
    editor->setSelectAllWhenFocused(true);
    editor->setText(initialName, false);

    okButton = std::make_unique<juce::TextButton>("OK");
    cancelButton = std::make_unique<juce::TextButton>("Cancel");
    for (auto* b : {okButton.get(), cancelButton.get()}) {
        addAndMakeVisible(b);
        b->addListener(this);
        b->setWantsKeyboardFocus(true);
    }
    editor->addListener(this);
    // Has to stay last: setSize calls resized(), which uses the editor and both buttons without a
    // null check.
    setSize(340, 96);
}

GenericNameDialog::~GenericNameDialog() {
    editor->removeListener(this);
    okButton->removeListener(this);
    cancelButton->removeListener(this);
}

// The name is stored before validation because the closed callback reads it through getName() once
// the dialog is accepted. A refused name stays stored too, but the next attempt overwrites it.
void GenericNameDialog::attemptAccept() {
    name = editor->getText().trim();
    if (validator == nullptr)
        confirm();
    else
        validator->validate(this, name, *this);
}

// Called by the validator, or directly without one; the 1 reaches dialogClosed as accepted.
void GenericNameDialog::confirm() { finish(1); }

void GenericNameDialog::finish(int result) { endEnclosingDialog(this, result); }

void GenericNameDialog::buttonClicked(juce::Button* button) {
    if (button == okButton.get())
        attemptAccept();
    else if (button == cancelButton.get())
        finish(0);
}

void GenericNameDialog::textEditorReturnKeyPressed(juce::TextEditor&) { attemptAccept(); }

void GenericNameDialog::textEditorEscapeKeyPressed(juce::TextEditor&) { finish(0); }

void GenericNameDialog::paint(juce::Graphics& g) {
    g.setColour(juce::Colour(0xFFFFFFFF));
    g.setFont(labelFont);
    g.drawText(labelText, juce::Rectangle<int>(8, 8, getWidth() - 16, 22), juce::Justification::centredLeft, false);
}

// At 340 x 96 the editor covers y 30 to 52, right below the label. Both buttons start at y 62, OK
// from x 192 to 256 and Cancel from 264 to 328.
void GenericNameDialog::resized() {
    const int w = getWidth(), h = getHeight();
    editor->setBounds(10, 30, w - 20, 22);
    okButton->setBounds(w - 148, h - 34, 64, 24);
    cancelButton->setBounds(w - 76, h - 34, 64, 24);
}

// ---- new folder -----------------------------------------------------------

NewFolderNameValidator::NewFolderNameValidator(const juce::String& parentFolderUrl,
                                               const filesystem::FileSystem& fs)
    : parentUrl(parentFolderUrl), fileSystem(fs) {}

// Returns empty at the first rule the name breaks. Parent and new folder are resolved separately,
// and the new path must lie directly in the parent's folder, so a name that resolves to some other
// place is refused.
juce::String NewFolderNameValidator::folderPath(const filesystem::FileSystem& fs, const juce::String& parentFolderUrl,
                                                const juce::String& name) {
    // One plain component: no separators, no leading "." (hidden, and "." or
    // ".."), no home-folder or absolute forms; the file system then keeps the
    // result inside the library.
    if (!filesystem::isValidName(name) || name.startsWithChar('~') || juce::File::isAbsolutePath(name))
        return {};
    if (!filesystem::isUserUrl(parentFolderUrl))
        return {};
    const auto parentPath = userFolderPath(fs, parentFolderUrl);
    const auto path = fs.urlToPath(filesystem::joinUrl(parentFolderUrl, name));
    if (parentPath.isEmpty() || path.isEmpty())
        return {};
    if (filesystem::toFile(path).getParentDirectory() != filesystem::toFile(parentPath))
        return {};
    return path;
}

// Each refusal shows its alert and returns without calling confirm(), which is what keeps the
// dialog open for another try.
void NewFolderNameValidator::validate(juce::Component* dialog, const juce::String& name,
                                      ValidatorConfirmation& confirmation) {
    // The dialog has trimmed the name, so one made only of spaces ends here too.
    if (name.isEmpty()) {
        showMessageAlert(juce::MessageBoxIconType::WarningIcon, "Please specify a name for this folder.", nullptr,
                         dialog);
        return;
    }
    const auto path = folderPath(fileSystem, parentUrl, name);
    if (path.isEmpty()) {
        showMessageAlert(juce::MessageBoxIconType::WarningIcon,
                         "This name cannot be used because it contains invalid letters.", nullptr, dialog);
        return;
    }
    if (filesystem::isPresent(filesystem::toFile(path))) {
        showMessageAlert(juce::MessageBoxIconType::WarningIcon,
                         "A folder with that name already exists. Please choose another name.", nullptr, dialog);
        return;
    }
    confirmation.confirm();
}

// The dialog is a plain pointer, valid because the callback runs before the window deletes its
// content. The file system is held by reference and has to outlive the dialog; the owner may go
// earlier, as its safe pointer then becomes null.
FolderNameDialogClosedCallback::FolderNameDialogClosedCallback(GenericNameDialog* d, const juce::String& parentFolderUrl,
                                                               const filesystem::FileSystem& fs, juce::Component* o,
                                                               std::function<void(const juce::File&)> done)
    : dialog(d), parentUrl(parentFolderUrl), fileSystem(fs), owner(o), onCreated(std::move(done)) {}

void FolderNameDialogClosedCallback::dialogClosed(int result) {
    if (result == 0)
        return;
    // The disk may have changed since validation, so path and folder are checked again. The tests
    // below stop at the first failure, so createDirectory, which would also create missing
    // parents, runs only when the parent exists and the name is free.
    const auto path = NewFolderNameValidator::folderPath(fileSystem, parentUrl, dialog->getName());
    const auto folder = filesystem::toFile(path);
    // One level only: the parent must already be a folder.
    const bool created = path.isNotEmpty() && folder.getParentDirectory().isDirectory() &&
                         !filesystem::isPresent(folder) && folder.createDirectory().wasOk() && folder.isDirectory();
    if (!created) {
        showMessageAlert(juce::MessageBoxIconType::WarningIcon,
                         "Folder could not be created. Please ensure that you have permission to create this folder.",
                         nullptr, owner.getComponent());
        return;
    }
    if (onCreated)
        onCreated(folder);
}

void showNewFolderDialog(const juce::String& parentFolderUrl, const filesystem::FileSystem& fileSystem,
                         juce::Component* owner, double scale, std::function<void(const juce::File&)> onCreated) {
    // The dialog owns the validator and the window will own the dialog. Validator and callback get
    // the same URL and file system, so the name that was checked is the folder that is created.
    auto* dialog = new GenericNameDialog({}, new NewFolderNameValidator(parentFolderUrl, fileSystem), "Name:");
    auto callback = std::make_shared<FolderNameDialogClosedCallback>(dialog, parentFolderUrl, fileSystem, owner,
                                                                     std::move(onCreated));
    SDFModalDialogWindow::show("New Folder Name", dialog, scale, callback, true, juce::DocumentWindow::closeButton);
}
