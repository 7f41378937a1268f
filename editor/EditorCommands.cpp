// The command side of the editor frame: UI commands, key bindings, the
// header buttons, the options menu and the hand-over to and from the preset
// browser page.
#include "editor/AboutDialog.h"
#include "editor/EditorBase.h"
#include "editor/ModalDialogs.h"
#include "editor/PartsetBrowser.h"

#include "core/commands/KeyBindings.h"
#include "core/midi/MidiMappings.h"
#include "core/midi/MidiPrograms.h"
#include "core/plugin/PluginCore.h"
#include "core/presets/DocumentState.h"
#include "core/presets/Partsets.h"
#include "core/presets/PresetListCache.h"
#include "core/files/FileSystem.h"
#include "core/files/LogFile.h"
#include "toolkit/overlay/HoverBox.h"
#include "toolkit/status/ProgramNameComponent.h"

namespace {

// Private message id: presetManagerClosed posts it and handleCommandMessage answers it, so the
// page swap happens on a later turn of the message loop.
constexpr int kRestoreMainMessage = 10000;

// JUCE keeps one list of modal components, not one per editor, so a dialog that belongs to another
// window counts here as well.
bool anyModal() { return juce::Component::getNumCurrentlyModalComponents() > 0; }

} // namespace

// Returns true once a command is carried out. A command held back by an open modal dialog does not
// return false at once: it breaks out of the switch and gets its answer from handleOtherCommand,
// just like an id that has no case here.
bool EditorBase::handleCommand(int commandId, int argument) {
    using namespace commands;
    switch (commandId) {
    case kAbout:
        if (anyModal())
            break;
        showAboutBox();
        return true;
    case kPresetBrowser:
        if (anyModal())
            break;
        return openPresetManager(BrowserPage::browseMode, nullptr);
    case kSave:
        // Only a preset at a user URL is written in place. Any other one, such as a preset that
        // was never saved, turns into Save As, which brings that case's modal check with it; the
        // direct save needs none because it opens no page.
        if (filesystem::isUserUrl(presetAttributes->getUrl())) {
            core->savePreset();
            return true;
        }
        return handleCommand(kSaveAs, argument);
    case kSaveAs:
        if (anyModal())
            break;
        return openPresetManager(BrowserPage::saveMode, nullptr);
    case kProgramChangeList:
        if (!core->isMidiProgramChangeEnabled() || anyModal())
            break;
        return openPresetManager(BrowserPage::midiMode, nullptr);
    case kManual:
        openUserManual();
        return true;
    case kMakerWebPage:
        openWebPage();
        return true;
    case kPreferences:
        if (anyModal())
            break;
        showPreferences("Devices");
        return true;
    case kSavePartset:
        if (anyModal())
            break;
        savePartset(argument);
        return true;
    case kOpenPartset:
        if (anyModal())
            break;
        return openPartsetBrowser(argument);
    case kPreviousPreset:
    case kNextPreset: {
        // The page and the dialogs go first, and the current URL is read after that: a browse page
        // that closes without a choice puts the backup document back, which can change what counts
        // as current.
        restoreMainContent();
        cancelModalComponents();
        auto* cache = core->getPresetListCache();
        const auto current = presetAttributes->getUrl();
        const auto url = commandId == kPreviousPreset ? cache->getPreviousUrl(current) : cache->getNextUrl(current);
        // Stepping does not add to the recent presets. An empty URL from the cache loads nothing,
        // yet the command still counts as handled.
        choosePreset(url, false);
        return true;
    }
    default:
        break;
    }
    return handleOtherCommand(commandId, argument);
}

// The default state is set last, so a backup restored by a closing page cannot overwrite it.
void EditorBase::newPreset() {
    cancelModalComponents();
    restoreMainContent();
    core->setStateToDefault();
}

// The flag decides more than the recent list: with it the call goes through choosePreset, which
// also reads the MIDI program list for the URL, while without it the preset alone is loaded. Use
// choosePreset(url, false) to get the program list without a recent entry.
void EditorBase::loadPreset(const juce::String& url, bool addToRecent) {
    if (addToRecent)
        choosePreset(url, true);
    else if (url.isNotEmpty())
        core->loadPreset(url);
}

// The load comes first, and a failed one ends the call, so a preset that did not load neither
// enters the recent list nor replaces the MIDI program list.
void EditorBase::choosePreset(const juce::String& url, bool addToRecent) {
    if (url.isEmpty() || !core->loadPreset(url))
        return;
    if (addToRecent)
        core->addRecentPreset(url);
    core->loadMidiProgramList(url);
}

namespace {

// A name check given as a function: its warning, or confirmation.
class FunctionNameValidator : public GenericNameDialog::Validator {
public:
    explicit FunctionNameValidator(std::function<juce::String(const juce::String&)> check) : check(std::move(check)) {}
    // An empty string from the check means the name is fine, and without a check function each
    // name is accepted. On a warning the confirmation is left uncalled, and the alert is tied to
    // the dialog that asked.
    void validate(juce::Component* dialog, const juce::String& name, ValidatorConfirmation& confirmation) override {
        const auto warning = check ? check(name) : juce::String();
        if (warning.isNotEmpty())
            showMessageAlert(juce::MessageBoxIconType::WarningIcon, warning, nullptr, dialog);
        else
            confirmation.confirm();
    }

private:
    std::function<juce::String(const juce::String&)> check;
};

// Carries the typed name from the closed dialog to the caller's function. It reads the name out of
// the dialog itself, so the dialog must still exist when dialogClosed runs.
class FunctionNameDialogClosed : public ModalDialogCallback {
public:
    FunctionNameDialogClosed(GenericNameDialog* dialog, std::function<void(const juce::String&)> accepted)
        : dialog(dialog), accepted(std::move(accepted)) {}
    // A result of 0 is the cancel case: the accepted function is not called, and nobody is told.
    void dialogClosed(int result) override {
        if (result != 0 && accepted)
            accepted(dialog->getName());
    }

private:
    // Not owned: this object never deletes the dialog.
    GenericNameDialog* dialog;
    std::function<void(const juce::String&)> accepted;
};

} // namespace

// The name comes back through accepted and not as a return value, so work that needs it belongs in
// that function. Both functions are moved into objects held by the dialog side and may run after
// the caller has returned, so they should not capture the caller's locals by reference.
void EditorBase::askName(const juce::String& title, const juce::String& initialName,
                         std::function<juce::String(const juce::String&)> check,
                         std::function<void(const juce::String&)> accepted) {
    // The same pointer goes to the window as its content and to the close callback, which later
    // asks it for the name.
    auto* dialog = new GenericNameDialog(initialName, new FunctionNameValidator(std::move(check)), "Name:");
    SDFModalDialogWindow::show(title, dialog, scale,
                               std::make_shared<FunctionNameDialogClosed>(dialog, std::move(accepted)), true,
                               juce::DocumentWindow::closeButton);
}

void EditorBase::log(const juce::String& message) {
    if (logger != nullptr)
        logger->log(message);
}

// False under the AAX wrapper alone; each other wrapper type, the standalone program included,
// gives true.
bool EditorBase::allowSetAsDefault() const { return core->wrapperType != juce::AudioProcessor::wrapperType_AAX; }

// Without a file system no dialog appears and onCreated is never called, so callers must not count
// on an answer.
void EditorBase::askForNewFolder(const juce::String& parentFolderUrl, juce::Component* owner,
                                 std::function<void(const juce::File&)> onCreated) {
    if (auto* fs = core->getFileSystem())
        showNewFolderDialog(parentFolderUrl, *fs, owner, scale, std::move(onCreated));
}

void EditorBase::buttonClicked(cdsp::PushButton* button) {
    // Each header button carries its command: a header control that could
    // not be made shifts nothing onto the wrong button.
    if (button == optionsButton.get()) {
        showOptionsMenu();
        return;
    }
    // Here 0 stands for the New button, which is handled in the editor itself. Compare, Save and
    // Save As go through the core, and any other command id is ignored.
    const int command = headerButtonCommand(button);
    if (command == 0)
        newPreset();
    else if (command == commands::kCompare || command == commands::kSave || command == commands::kSaveAs)
        core->handleCommand(command, 0);
}

// Returns true for a key the editor has used up. The shortcuts are tried in a fixed order and the
// first match ends the search, so when two actions share a key the one tested earlier wins, for
// example Save As over Save.
bool EditorBase::keyPressed(const juce::KeyPress& key) {
    // No shortcut runs while a mouse drag is under way, so an undo or a preset change cannot
    // replace the document in the middle of a gesture.
    if (juce::Desktop::getInstance().getNumDraggingMouseSources() > 0)
        return false;
    if (shortcuts != nullptr) {
        // The result of the command is dropped: a key that matched counts as used even when the
        // command was turned down, for instance because a dialog is open.
        auto send = [this](int id) { core->handleCommand(id, 0); };
        if (shortcuts->matches("menu--reset-ui-size", key)) {
            applyZoom(1.0);
            return true;
        }
        const std::pair<const char*, int> sends[] = {{"file--save-as", commands::kSaveAs},
                                                     {"file--save", commands::kSave},
                                                     {"file--open", commands::kPresetBrowser}};
        for (const auto& [id, command] : sends)
            if (shortcuts->matches(id, key)) {
                send(command);
                return true;
            }
        if (shortcuts->matches("edit--undo", key)) {
            core->undo();
            return true;
        }
        if (shortcuts->matches("edit--redo", key)) {
            core->redo();
            return true;
        }
        if (shortcuts->matches("file--new", key)) {
            newPreset();
            return true;
        }
        const std::pair<const char*, int> more[] = {{"file--prev", commands::kPreviousPreset},
                                                    {"file--next", commands::kNextPreset},
                                                    {"menu--options", commands::kPreferences},
                                                    {"edit--ab", commands::kCompare}};
        for (const auto& [id, command] : more)
            if (shortcuts->matches(id, key)) {
                send(command);
                return true;
            }
        // One key both starts and stops learning, so the present state picks the command. With
        // mapping enabled but no mappings object, Start is sent.
        if (core->isMidiMappingEnabled() && shortcuts->matches("menu--toggle-midi-learn", key)) {
            auto* mappings = core->getMidiMappings();
            send(mappings != nullptr && mappings->isLearning() ? commands::kStopMidiLearn
                                                               : commands::kStartMidiLearn);
            return true;
        }
    }
    // Delete and Backspace never reach the host.
    return key.getKeyCode() == juce::KeyPress::deleteKey || key.getKeyCode() == juce::KeyPress::backspaceKey;
}

// ---- options menu ---------------------------------------------------------------

juce::PopupMenu EditorBase::buildOptionsMenu(bool withMidiLearn, bool withProgramList, bool learning,
                                             keyboard::Shortcuts* keys, bool standalone) {
    // Gives the shortcut text for a menu row, or an empty text when there is no shortcut table or
    // no key is bound to the action.
    auto keysOf = [keys](const char* id) {
        return keys != nullptr && keys->getNumKeys(id) > 0 ? keys->getKeysText(id) : juce::String();
    };
    juce::PopupMenu menu;
    // The item ids are a contract with optionsMenuItemChosen, which switches on the same numbers:
    // 1 to 3, 6, 7 to 22 for the zoom steps, 23 to 25 and 28. Change them in both places, and keep
    // added items clear of them.
    keyboard::addMenuItem(menu, 1, "Preferences...", keysOf("menu--options"), true, false);
    menu.addSeparator();
    if (withMidiLearn) {
        // Both learning rows are shown together, and exactly one of them is enabled. They show the
        // same shortcut because that key toggles.
        keyboard::addMenuItem(menu, 23, "Start MIDI Learn", keysOf("menu--toggle-midi-learn"), !learning, false);
        keyboard::addMenuItem(menu, 24, "Stop MIDI Learn", keysOf("menu--toggle-midi-learn"), learning, false);
    }
    // Each branch adds its own separator so that one line closes the MIDI group whichever of its
    // rows exist, and none appears when the group is empty.
    if (withProgramList) {
        menu.addItem(25, "Edit MIDI Program Change List...\n");
        menu.addSeparator();
    } else if (withMidiLearn) {
        menu.addSeparator();
    }
    juce::PopupMenu zoom;
    keyboard::addMenuItem(zoom, 6, "Restore Default Size", keysOf("menu--reset-ui-size"), true, false);
    zoom.addSeparator();
    // Sixteen steps of ten percent: id 7 reads 50%, id 12 reads 50 + 5 * 10 = 100%, and id 22
    // reads 200%.
    for (int id = 7; id <= 22; ++id)
        zoom.addItem(id, juce::String(50 + (id - 7) * 10) + "%");
    menu.addSubMenu("Zoom", zoom);
    menu.addSeparator();
    menu.addItem(3, "Visit Orvane Website...");
    menu.addSeparator();
    menu.addItem(2, "About Lyrant...");
    if (standalone) {
        menu.addSeparator();
        menu.addItem(28, "Quit Lyrant");
    }
    return menu;
}

void EditorBase::showOptionsMenu() {
    const bool withMidiLearn = core->isMidiMappingEnabled();
    // Learning is asked for only when mapping is enabled and a mappings object exists; otherwise
    // the menu is built as not learning.
    const bool learning = withMidiLearn && core->getMidiMappings() != nullptr && core->getMidiMappings()->isLearning();
    auto menu = buildOptionsMenu(withMidiLearn, core->isMidiProgramChangeEnabled(), learning, shortcuts,
                                 core->wrapperType == juce::AudioProcessor::wrapperType_Standalone);
    addExtraMenuItems(menu);
    // When a shower function is set it takes over the display completely: the menu is not opened
    // here, and the chosen id is not passed to optionsMenuItemChosen by this method.
    if (optionsMenuShower) {
        optionsMenuShower(menu);
        return;
    }
    // The menu is asynchronous, so the editor may be deleted while it is open. forComponent
    // watches the component and then passes a null pointer, which optionsMenuItemChosen checks
    // for.
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(optionsButton.get()),
                       juce::ModalCallbackFunction::forComponent(&EditorBase::optionsMenuItemChosen, this));
}

void EditorBase::applyZoom(double s) { setScale(s); }

void EditorBase::optionsMenuItemChosen(int result, EditorBase* editor) {
    if (editor == nullptr || editor->core == nullptr)
        return;
    using namespace commands;
    switch (result) {
    case 1: editor->core->handleCommand(kPreferences, 0); return;
    case 2: editor->core->handleCommand(kAbout, 0); return;
    case 3: editor->core->handleCommand(kMakerWebPage, 0); return;
    case 23: editor->core->handleCommand(kStartMidiLearn, 0); return;
    case 24: editor->core->handleCommand(kStopMidiLearn, 0); return;
    case 25: editor->core->handleCommand(kProgramChangeList, 0); return;
    case 6:
        // A standalone window in kiosk mode fills the screen, so that mode is left before the
        // default size is applied, and only if the kiosk window is the one holding this editor.
        if (editor->core->wrapperType == juce::AudioProcessor::wrapperType_Standalone) {
            auto& desktop = juce::Desktop::getInstance();
            if (auto* kiosk = desktop.getKioskModeComponent())
                if (kiosk == editor->getTopLevelComponent())
                    desktop.setKioskModeComponent(nullptr);
        }
        editor->applyZoom(1.0);
        return;
    case 28:
        // This is a request: JUCE lets the application object decide how to quit, instead of
        // ending the process here.
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
        return;
    default:
        // Mirrors the labels made in buildOptionsMenu: id 12 gives 0.5 + 5 * 0.1 = 1.0, the row
        // that reads 100%. Ids outside the built-in set are passed to the core as command ids.
        if (result >= 7 && result <= 22) {
            editor->applyZoom(0.5 + (result - 7) * 0.1);
            return;
        }
        editor->core->handleCommand(result, 0);
    }
}

// ---- preset browser page ------------------------------------------------------------

bool EditorBase::openPresetManager(int mode, PresetManagerComponent::CloseCallback* closeCallback) {
    // The old page and dialogs must be gone before the backup is taken. A browse page that closes
    // late would otherwise restore from the new backup, not from the one made when it opened.
    cancelModalComponents();
    restoreMainContent();
    documentState->saveBackup();
    // Remembered so that presetManagerClosed can tell whether any document was loaded while the
    // page was open.
    loadsWhenPageOpened = documentState->getLoadCount();
    auto page = std::make_shared<PresetManagerComponent>(
        this, mode, documentState, core->getPresetFileParser(), core, core->getFactoryPresets(),
        core->getFileSystem(), presetAttributes->getUrl(), core->getSettings(), options.browserPanelWidth,
        closeCallback, core->getRecentPresets());
    if (mode == BrowserPage::midiMode && core->isMidiProgramChangeEnabled())
        if (auto* programs = core->getMidiPrograms()) {
            for (int p = 0; p < 128; ++p)
                if (programs->has(p))
                    page->setProgramLink(p, programs->getName(p), programs->getUrl(p));
            // Set to a value that differs from the cache's present count, because markProgramLinks
            // returns early on equal counts. With a count of 5 this holds 4, so a fresh page gets
            // its marks even though nothing has changed since the last one.
            programMarksShown = 0;
            if (const auto* cache = core->getMidiProgramCache())
                programMarksShown = cache->getProblemChanges() - 1;
            markProgramLinks(*page);
        }
    page->addListener(this);
    // A new number for each page makes a restore message still queued for an earlier page stale:
    // if page 4 posted it and page 5 is now open, handleCommandMessage compares 4 with 5 and
    // leaves page 5 alone.
    ++pageGeneration;
    setContentComponent(page);
    return true;
}

void EditorBase::markProgramLinks(PresetManagerComponent& page) {
    const auto* cache = core->getMidiProgramCache();
    // Cheap to call repeatedly: the rows are gone through only when the cache's problem count has
    // moved since the last pass.
    if (cache == nullptr || cache->getProblemChanges() == programMarksShown)
        return;
    programMarksShown = cache->getProblemChanges();
    // Each row that links what the list in force links: marked when it plays
    // nothing now (its preset did not load when last looked at).
    for (int p = 0; p < presets::MidiPrograms::kNumPrograms; ++p) {
        // A row whose URL the user has changed on the page no longer equals the cache's URL and is
        // left alone, since the cache knows nothing about the new choice. For a matching row that
        // has an element, the empty text clears an earlier mark.
        const auto url = page.getProgramUrl(p);
        if (url.isNotEmpty() && url == cache->getUrl(p))
            page.setProgramLink(p, page.getProgramName(p), url,
                                cache->getElement(p) == nullptr ? cache->getProblem(p) : juce::String());
    }
}

// True while the document may hold a sound that is only being tried out: a preset page in browse
// mode, or a partset browser in the hover box. The save and MIDI pages do not count.
bool EditorBase::isPreviewing() const {
    if (auto* page = getPresetManager())
        if (page->getMode() == BrowserPage::browseMode)
            return true;
    if (auto* box = dynamic_cast<HoverBox*>(hoverBox.getComponent()))
        return dynamic_cast<PartsetBrowserComponent*>(box->getContent()) != nullptr;
    return false;
}

// Null when the main view or some other kind of page is on show, so callers must test the result.
PresetManagerComponent* EditorBase::getPresetManager() const {
    return content != nullptr ? dynamic_cast<PresetManagerComponent*>(content->page.get()) : nullptr;
}

void EditorBase::presetManagerClosed(PresetManagerComponent* page, bool ok) {
    page->removeListener(this);
    const int mode = page->getMode();
    // With nothing loaded since the page opened, a Cancel leaves the host
    // nothing to re-read: Ardour marks its session modified on every display update.
    const bool loadedMeanwhile = documentState->getLoadCount() != loadsWhenPageOpened;
    if (ok) {
        // A choice: the page may still be on show until its removal runs,
        // and a quit meanwhile must keep the chosen sound, not the one from before.
        documentState->dropBackup();
        documentState->setBrowserFolderUrl(page->getSelectedFolderUrl());
        updateProgramName();
        // The presets found on the page become the list that the previous and next preset commands
        // step through.
        if (mode == BrowserPage::browseMode)
            core->getPresetListCache()->setUrls(page->getFoundPresetUrls());
    } else if (mode == BrowserPage::browseMode) {
        restoreBackupDocument();
    }
    // A preset chosen in browse mode brought its list with it (choosePreset).
    if (core->isMidiProgramChangeEnabled() && mode == BrowserPage::midiMode && ok) {
        // The program list is made to match the page exactly: linked rows are set and all others
        // removed. The broadcast waits until the 128 programs are done, so it goes out once for
        // the finished list.
        if (auto* programs = core->getMidiPrograms()) {
            for (int p = 0; p < 128; ++p) {
                if (page->isProgramLinked(p))
                    programs->set(p, page->getProgramName(p), page->getProgramUrl(p));
                else
                    programs->remove(p);
            }
            programs->broadcast();
        }
    }
    if (ok || loadedMeanwhile)
        core->updateHostProgramDisplay();
    // Only the page on show is taken down later: a page released because a
    // new one replaces it (or the editor closes) must not take the new one
    // with it.
    if (page == getPresetManager()) {
        // The page is still running its own close callback here, so removing it directly could
        // destroy it under its own feet. The posted message does it later, and the stored
        // generation ties that message to this page.
        restoreGeneration = pageGeneration;
        postCommandMessage(kRestoreMainMessage);
    }
}

// ---- partset browser -----------------------------------------------------------------

bool EditorBase::openPartsetBrowser(int partsetId) {
    auto* registry = core->getPartsetRegistry();
    auto* fileSystem = core->getFileSystem();
    // False tells handleCommand's caller that the command was not carried out. These checks run
    // before anything on screen is closed.
    if (registry == nullptr || fileSystem == nullptr || documentState == nullptr)
        return false;
    cancelModalComponents();
    restoreMainContent();
    // The backup is what a cancelled browser goes back to, so it has to exist before the browser
    // can load a part.
    documentState->saveBackup();
    const PartsetDescriptor* descriptor = nullptr;
    try {
        descriptor = &registry->get(partsetId);
    } catch (const std::exception&) {
        // A part the registry does not know: nothing to show, and not carried out.
        return false;
    }
    auto* browser = new PartsetBrowserComponent(*descriptor,
                                                registry->getDeletedFactoryPartsets(descriptor->getId()),
                                                registry->getFactoryPartsets(descriptor->getId()), partsetId,
                                                *static_cast<PresetLoader*>(core), *fileSystem, *this);
    // The browser's top-left corner at the part's place, inside the box's frame.
    showHoverBox(browser,
                 expandByOne({descriptor->getX(), descriptor->getY(), browser->getWidth(), browser->getHeight()}),
                 0);
    return true;
}

void EditorBase::partsetBrowserClosed(PartsetBrowserComponent* browser, bool ok) {
    if (browser == nullptr)
        return;
    // On a choice the current document stays, and the factory partsets deleted in the browser are
    // stored under the descriptor's id. The return keeps this path away from the restore below.
    if (ok) {
        documentState->dropBackup();
        if (auto* registry = core->getPartsetRegistry())
            registry->setDeletedFactoryPartsets(browser->getPartsetDescriptor().getId(),
                                                browser->getDeletedFactoryPartsets());
        updateProgramName();
        return;
    }
    restoreBackupDocument();
}

// Puts back the document as it was when a browsing page opened, and shows it.
void EditorBase::restoreBackupDocument() {
    // Processing stays suspended from before the document is replaced until the engine has been
    // brought in line with it, so no audio block is computed from a half-restored state.
    core->suspendProcessing(true);
    documentState->restoreBackup();
    core->restateEngine();
    core->suspendProcessing(false);
    // Called directly instead of waiting for the timer, so that the parameter poll has seen the
    // restored values before refreshAfterPoll runs.
    if (parameterBroadcaster != nullptr)
        parameterBroadcaster->timerCallback();
    refreshAfterPoll();
    // The frame tick too, so meters, reticles and undo buttons show the
    // restored document before the next frame.
    if (perFrame != nullptr)
        perFrame->tick();
    updateProgramName();
}

void EditorBase::handleCommandMessage(int messageId) {
    // Acts only if no page has been opened since the message was posted.
    if (messageId == kRestoreMainMessage && restoreGeneration == pageGeneration)
        restoreMainContent();
}

// ---- hover box, dialogs, documents -------------------------------------------------

void EditorBase::showHoverBox(juce::Component* boxContent, juce::Rectangle<int> area, int flags) {
    // One hover box at a time: the old one is deleted before its replacement is made. The pointer
    // is read through getComponent, so a box that has already gone gives null and is not deleted
    // twice.
    if (auto* box = hoverBox.getComponent())
        delete box;
    hoverBox = HoverBox::show(boxContent, mainComponent, area, flags);
}

void EditorBase::showAboutBox() {
    auto* about = new AboutDialogComponent(static_cast<unsigned>(core->wrapperType), core->getEngineVersion());
    SDFModalDialogWindow::show("About Lyrant", about, scale, nullptr, true, juce::DocumentWindow::closeButton);
}

void EditorBase::openUserManual() {
    const juce::File first("/usr/share/doc/lyrant/Lyrant User Manual.pdf");
    // The fallback path: it is opened whenever the first file does not exist, without a check of
    // its own.
    const juce::File second("/usr/local/share/doc/lyrant/Lyrant User Manual.pdf");
    (first.existsAsFile() ? first : second).startAsProcess();
}

void EditorBase::openWebPage() { juce::URL("https://www.orvane.com/").launchInDefaultBrowser(); }
