/*
 * Runs a preset browser page with a tree of folders, a list of found presets, property fields and
 * an optional MIDI program list. Choosing a folder or searching fills the shared set of found
 * presets, and choosing a preset fills the fields and decides whether OK is enabled. OK then loads
 * the chosen preset, saves the document under the entered properties, or simply closes, depending
 * on the mode. Closing by button or key and deletion of an open page both end in one notification
 * step. Program links live in a list box that ignores rows out of range, and a moved preset file
 * is followed through every place here that stores its URL.
 */
#include "browser/panes/PresetManagerComponent.h"
#include "browser/panes/PresetMoveJob.h"

#include "core/commands/KeyBindings.h"
#include "core/files/FileSystem.h"
#include "core/files/SettingsFile.h"
#include "core/parameters/ValueCurves.h"
#include "core/plugin/PresetLoader.h"
#include "core/presets/DocumentState.h"
#include "core/presets/PresetFileParser.h"
#include "core/presets/PresetXml.h"
#include "toolkit/theme/Palette.h"

#include <algorithm>
#include <functional>
#include <exception>

namespace {

const char* const kModeKey = "PresetBrowserMode";

// "Lead" and "Lead.XML" both become "Lead.xml", while "Lead.v2" becomes "Lead.v2.xml", because
// only the xml ending counts as an extension. An empty name gives ".xml", so save must refuse
// empty names before it uses the URL.
juce::String normaliseXmlName(const juce::String& name) {
    // Files are always written with a lower-case ".xml", so the URL must end
    // the same way or the two would never match on a case-sensitive disc.
    if (name.endsWithIgnoreCase(".xml"))
        return name.dropLastCharacters(4) + ".xml";
    return name + ".xml";
}

// Laying out text costs time that grows with its length, and with the
// square of a word's length in the wrapped fields (100 KB without a space
// froze the page for a minute): the fields show at most this much.
constexpr int kMaxShownCharacters = 2000;

} // namespace

// A text of 2000 characters comes back unchanged; one of 5000 comes back as its first 2000
// characters plus a line giving the full length. The result is for showing only: saving it would
// lose the rest, which is why fieldText goes back to the whole text.
juce::String cutForDisplay(const juce::String& text) {
    if (text.length() <= kMaxShownCharacters)
        return text;
    return text.substring(0, kMaxShownCharacters) + "\n[...] (cut: " + juce::String(text.length()) +
           " characters in all)";
}

// The user root is mapped to the "Presets" folder directly, and any other URL goes through the
// general conversion. The comparison is exact, so only the bare root URL takes the first way.
juce::String userFolderPath(const filesystem::FileSystem& fileSystem, const juce::String& folderUrl) {
    if (folderUrl == filesystem::kUserRoot)
        return fileSystem.getFolder("Presets");
    return fileSystem.urlToPath(folderUrl);
}

// ---- state objects ----------------------------------------------------------

PresetManagerComponent::UiState::UiState(juce::PropertySet* s) : settings(s) {
    // Settings may be null, and the mode then keeps its initial value. A stored number outside the
    // range is pulled in, so 7 becomes 1 and -3 becomes 0; a missing entry reads as 0.
    if (settings != nullptr)
        viewMode = juce::jlimit(0, 1, settings->getIntValue(kModeKey, 0));
}

// The mode is stored here and not in setViewMode, so the settings object must outlive this one.
PresetManagerComponent::UiState::~UiState() {
    if (settings != nullptr)
        settings->setValue(kModeKey, viewMode);
}

// Setting the mode it already has returns early, so listeners are told only of real changes. The
// value is not clamped here; keyPressed passes 0 or 1.
void PresetManagerComponent::UiState::setViewMode(int mode) {
    if (mode == viewMode)
        return;
    viewMode = mode;
    broadcast();
}

void PresetManagerComponent::UiConfig::setShowPrograms(int value) {
    if (value == showPrograms)
        return;
    showPrograms = value;
    broadcast();
}

// ---- page ---------------------------------------------------------------------

PresetManagerComponent::PresetManagerComponent(PresetBrowserHost* ed, int m, DocumentState* document,
                                               filesystem::PresetFileParser* p, PresetLoader* l,
                                               FactoryPresets* factory, const filesystem::FileSystem* fs,
                                               const juce::String& current, juce::PropertySet* s, int panelWidth,
                                               CloseCallback* cc, RecentPresets* recentPresets)
    : editor(ed), mode(m), documentState(document), parser(p), loader(l), factoryPresets(factory), fileSystem(fs),
      settings(s), currentUrl(current), closeCallback(cc) {
    // These objects are made before contents, whose constructor receives references to them. The
    // loader, editor, factory presets and file system are dereferenced in this constructor and
    // must not be null, whereas settings and parser may be. The document may be null too, except
    // in save mode, where doSave uses it without a test.
    uiState = std::make_unique<UiState>(settings);
    presets = std::make_unique<presetfinder::Presets>();
    finder = std::make_unique<presetfinder::FindPresets>(*presets, settings, *factoryPresets, *fileSystem);
    uiConfig = std::make_unique<UiConfig>();
    favourites = GlobalSettings::getFavourites(settings);

    setOpaque(true);
    bottomBar = std::make_unique<components::Block>(ColourPalette(0));
    addAndMakeVisible(bottomBar.get());
    contents = std::make_unique<Contents>(*loader, *presets, parser, *this, settings, *editor, panelWidth, *uiState,
                                          *finder, recentPresets);
    addAndMakeVisible(contents.get());

    // The save page has no search field, so code that touches searchField must test it for null
    // first.
    if (mode != saveMode) {
        searchField = std::make_unique<SearchComponent>();
        searchField->addListener(this);
        bottomBar->addAndMakeVisible(searchField.get());
    }
    okButton = std::make_unique<juce::TextButton>("OK");
    cancelButton = std::make_unique<juce::TextButton>("Cancel");
    for (auto* b : {okButton.get(), cancelButton.get()}) {
        bottomBar->addAndMakeVisible(b);
        b->setWantsKeyboardFocus(true);
        b->addListener(this);
    }

    // The folder to show first.
    juce::String folder = documentState != nullptr ? documentState->getBrowserFolderUrl() : juce::String();
    // A save page must start on a folder it can offer for saving. Categories, favourites and
    // recents are lists rather than places, so the folder of the current preset is tried instead;
    // if that one is a factory folder, the user root is taken. With Favourites stored and a
    // factory preset current, the page therefore opens on the user root.
    if (mode == saveMode && !filesystem::isUserUrl(folder) && !filesystem::isUserBankUrl(folder)) {
        if (filesystem::isCategoryUrl(folder) || filesystem::isFavouritesUrl(folder) ||
            filesystem::isRecentsUrl(folder))
            folder = filesystem::getFolderUrl(currentUrl);
        else
            folder = filesystem::kUserRoot;
        if (filesystem::isFactoryUrl(folder))
            folder = filesystem::kUserRoot;
    }
    // Folders that are not factory, category, favourites or recents URLs are put under the user
    // root in every mode. An empty folder skips this step and gets its default from the length
    // test further down.
    const bool known = filesystem::isFactoryUrl(folder) || filesystem::isCategoryUrl(folder) ||
                       filesystem::isFavouritesUrl(folder) || filesystem::isRecentsUrl(folder);
    if (!known && folder.isNotEmpty())
        folder = filesystem::replaceUrlRoot(folder, filesystem::kUserRoot);

    auto& lists = contents->getLists();
    auto& tree = lists.getTreeView();
    if (settings != nullptr) {
        // The stored state restores only which folders are open; the false argument leaves the
        // selection alone, since selectPath sets it below. Text that does not parse leaves the
        // tree as it was.
        const auto stored = settings->getValue("PresetBrowserFolders");
        if (stored.isNotEmpty())
            if (auto state = presetxml::parseUntrusted(stored))
                tree.restoreOpennessState(*state, false);
    }
    // Opened after the stored state is applied, so that a state with a closed root cannot hide the
    // whole tree.
    lists.getRootItem().setOpen(true);
    juce::StringArray components;
    if (folder.isEmpty() || folder.length() < 6)
        folder = filesystem::kFactoryRoot;
    filesystem::splitUrl(folder, components);
    // The fallback just above can put even a save page on the factory root, for instance when no
    // folder was found for it. This second test sends it back to the user root.
    if (mode == saveMode && filesystem::isFactoryUrl(folder))
        components = juce::StringArray(filesystem::kUserRoot);
    lists.getRootItem().selectPath(components, 0);

    showCurrentDocument();
    if (auto* programs = contents->getProgramContainer()) {
        programs->linkButton.addListener(this);
        programs->newButton.addListener(this);
    }
    if (mode == browseMode && currentUrl.isNotEmpty())
        getFoundPresetsList().selectUrl(currentUrl);
    // Comes last because OK depends on the selected folder in save mode and on the selected preset
    // in browse mode, and both are settled only by the steps above.
    updateOkButton();
}

PresetManagerComponent::~PresetManagerComponent() {
    // The favourites were written at each change (favouritesChanged); writing
    // them only here lost every star to a crash or a kill.
    if (searchField != nullptr)
        searchField->removeListener(this);
    // A page deleted without having been closed counts as cancelled. This runs first among the
    // deletions, so listeners still receive a page whose views exist.
    if (!closed)
        notifyClosed(false);
    // The search goes first: its batches must not reach views being deleted.
    finder.reset();
    // The contents were given references to the presets, uiState and uiConfig, so they are deleted
    // here while those objects are still alive.
    contents.reset();
    bottomBar.reset();
}

// Stores the whole set, so it has to be called after each change to favourites, as presetFileMoved
// does.
void PresetManagerComponent::favouritesChanged() { GlobalSettings::setFavourites(settings, favourites); }

void PresetManagerComponent::addListener(Listener* listener) { listeners.push_back(listener); }

// During a notification the entry is set to null instead of erased, because erasing would shift
// the later ones under the running loop. With listeners A, B and C, if A erased itself at index 0,
// B would move to 0 and the loop would go on with C, leaving B untold. A listener added twice
// needs removing twice, as only the first match goes.
void PresetManagerComponent::removeListener(Listener* listener) {
    auto it = std::find(listeners.begin(), listeners.end(), listener);
    if (it == listeners.end())
        return;
    if (notifyDepth > 0) {
        *it = nullptr;
        listenersNulled = true;
    } else {
        listeners.erase(it);
    }
}

// The closed flag is set before anyone is called, so the destructor does not report the same page
// a second time. The close callback hears of it before the listeners do.
void PresetManagerComponent::notifyClosed(bool ok) {
    closed = true;
    if (auto cb = std::move(closeCallback))
        cb->closed(ok);
    ++notifyDepth;
    // The loop uses an index and reads the size afresh on each pass, because a listener may add
    // another one while being called, and that can move the vector's storage and would invalidate
    // iterators.
    for (size_t i = 0; i < listeners.size(); ++i)
        if (auto* l = listeners[i])
            l->presetManagerClosed(this, ok);
    // The null entries are swept out only when the outermost notification ends; a nested one would
    // otherwise shift the entries under the outer loop.
    if (--notifyDepth == 0 && listenersNulled) {
        listeners.erase(std::remove(listeners.begin(), listeners.end(), nullptr), listeners.end());
        listenersNulled = false;
    }
}

void PresetManagerComponent::close(bool ok) { notifyClosed(ok); }

// The page and the found presets list both show messages, so the override has to reach both.
void PresetManagerComponent::setAlerts(BrowserAlerts* a) {
    alertsOverride = a;
    getFoundPresetsList().setAlerts(a);
}

void PresetManagerComponent::setProcessStarter(ProcessStarter starter) {
    // Copied here before the original is moved into the list; in the other order this member would
    // be left with a moved-from starter.
    processStarter = starter;
    getFoundPresetsList().setProcessStarter(std::move(starter));
}

// The constructor selects a folder before the page is on screen, so the scroll to that folder is
// done when the page becomes visible.
void PresetManagerComponent::visibilityChanged() {
    if (isVisible())
        if (auto* item = contents->getLists().getTreeView().getSelectedItem(0))
            contents->getLists().getTreeView().scrollToKeepItemVisible(item);
}

void PresetManagerComponent::paint(juce::Graphics& g) { g.fillAll(juce::Colour(0xff101010)); }

void PresetManagerComponent::resized() {
    const int w = getWidth(), h = getHeight();
    // The bottom bar is 36 pixels high with a one-pixel line of background above it: at a height
    // of 500 the contents take rows 0 to 462 and the bar starts at 464. When there is no room for
    // the bar, the contents shrink to nothing and the bar takes what is left.
    if (h < 36) {
        contents->setBounds(0, 0, w, 0);
        bottomBar->setBounds(0, 0, w, h);
    } else {
        contents->setBounds(0, 0, w, h - 37);
        bottomBar->setBounds(0, h - 36, w, 36);
    }
    if (searchField != nullptr)
        searchField->setBounds(8, 5, 250, 24);
    // Placed from the right edge: in a page 800 wide OK spans 656 to 720 and Cancel 728 to 792,
    // which leaves 8 pixels between them and 8 at the edge.
    okButton->setBounds(w - 144, 5, 64, 24);
    cancelButton->setBounds(w - 72, 5, 64, 24);
}

bool PresetManagerComponent::keyPressed(const juce::KeyPress& key) {
    // Tab and Shift+Tab move between the page's fields and buttons (Name,
    // Author, Notes, ...): the window moves the focus only when no component
    // took the key, and every other key stops here, away from the editor's
    // key bindings.
    if (key.isKeyCode(juce::KeyPress::tabKey))
        return false;
    if (key == juce::KeyPress::escapeKey) {
        close(false);
    } else if (key == juce::KeyPress::returnKey) {
        // With OK disabled, Return does nothing but is still consumed by the return at the end.
        if (okButton->isEnabled())
            accept();
    } else if (auto* shortcuts = editor->getShortcuts()) {
        if (shortcuts->matches("browser--show-as-grid", key))
            uiState->setViewMode(0);
        else if (shortcuts->matches("browser--show-as-list", key))
            uiState->setViewMode(1);
    }
    return true;
}

void PresetManagerComponent::handleCommandMessage(int id) {
    // Return in a single-line field obeys OK, as Return on the page does.
    if (id == 0 && okButton->isEnabled())
        accept();
    else if (id == 1)
        close(false);
}

// Reads the text from the field each time. An empty field with no search on screen does nothing,
// so the folder is not listed again without need.
void PresetManagerComponent::searchReturnKeyPressed(SearchComponent* field) {
    const auto text = field->getText();
    if (text.isNotEmpty()) {
        search(text);
    } else if (searchShown) {
        // An emptied field ends the search: the tree's source is listed again.
        if (auto* item = dynamic_cast<PresetTreeViewItem*>(contents->getLists().getTreeView().getSelectedItem(0)))
            item->itemSelectionChanged(true);
    }
}

// Shares the path for Return: once the field is empty, that path ends a shown search and brings
// back the tree's source.
void PresetManagerComponent::searchCleared(SearchComponent* field) { searchReturnKeyPressed(field); }

void PresetManagerComponent::searchEscapeKeyPressed(SearchComponent*) { close(false); }

void PresetManagerComponent::buttonClicked(juce::Button* button) {
    if (button == okButton.get()) {
        accept();
    } else if (button == cancelButton.get()) {
        close(false);
    } else if (auto* programs = contents->getProgramContainer()) {
        if (button == &programs->linkButton)
            linkSelectedPresets();
        else if (button == &programs->newButton)
            clearProgramLinks();
    }
}

void PresetManagerComponent::loadPreset(const juce::String& url, bool addToRecent) {
    editor->loadPreset(url, addToRecent);
}

void PresetManagerComponent::accept() {
    if (mode == browseMode) {
        if (!selectedPreset)
            return;
        // The URL is copied so that it stays valid even if loading or closing changes
        // selectedPreset.
        const auto url = selectedPreset->url;
        // A preset that is already committed is not loaded a second time; it is only entered among
        // the recent ones.
        if (presetCommitted)
            loader->addRecentPreset(url);
        else
            editor->loadPreset(url, true);
        presetCommitted = true;
        close(true);
    } else if (mode == saveMode) {
        // Save mode does not close here, because save can stop at a message or a question. What
        // follows a successful save is left to the callback, which doSave runs only on success.
        save(std::make_unique<PresetSavedCallbackImpl>(this));
    } else {
        close(true);
    }
}

void PresetManagerComponent::save() { save(std::make_unique<PresetSavedCallbackImpl>(this)); }

// Checks the folder, then the name, then whether the file exists, and only then writes through
// doSave. Each early return before the question drops the callback without running it, so a
// refused save is never reported as done.
void PresetManagerComponent::save(std::unique_ptr<PresetSavedCallback> callback) {
    // Only a user folder takes a save, as OK says: a bank or no folder would
    // write nothing and still close the page as saved.
    const auto folder = getSelectedFolderUrl();
    if (!filesystem::isUserUrl(folder))
        return;
    const auto attributes = getEnteredAttributes(folder);
    const auto name = attributes.getValue("Name");
    // An entry of just ".xml" ends up here as well, since getEnteredAttributes strips the
    // extension and leaves an empty name.
    if (name.isEmpty()) {
        alerts().showMessage(juce::MessageBoxIconType::WarningIcon, "Please specify a name for this preset", this);
        return;
    }
    if (!filesystem::isValidName(name)) {
        alerts().showMessage(juce::MessageBoxIconType::WarningIcon,
                             "This name cannot be used because it contains invalid letters.", this);
        return;
    }
    const auto path = fileSystem->urlToPath(attributes.getValue("URL"));
    if (path.isNotEmpty() && filesystem::isPresent(filesystem::toFile(path).withFileExtension("xml"))) {
        // The answer arrives through alertClosed, so the attributes and the callback travel with
        // the question. A confirmed save thus writes the values entered when the question was
        // asked, whatever the fields hold by then.
        alerts().showYesNo(juce::MessageBoxIconType::QuestionIcon,
                           "The specified file already exists. Do you want to replace it?",
                           new ConfirmPresetOverwriteCallback(this, attributes, std::move(callback)), this);
        return;
    }
    doSave(attributes, std::move(callback));
}

void PresetManagerComponent::doSave(const juce::PropertySet& attributes, std::unique_ptr<PresetSavedCallback> callback) {
    auto& preset = documentState->getAttributes();
    const auto set = [&preset](const juce::PropertySet& a) {
        preset.setName(a.getValue("Name"));
        preset.setAuthor(a.getValue("Author"));
        preset.setTags(a.getValue("Tags"));
        preset.setNotes(a.getValue("Notes"));
        preset.setUrl(a.getValue("URL"));
    };
    // The old values are taken before any new one is set. savePreset has no arguments, so the new
    // values have to be in the document before it is called, and this copy is the way back if it
    // fails.
    juce::PropertySet before;
    before.setValue("Name", preset.getName());
    before.setValue("Author", preset.getAuthor());
    before.setValue("Tags", preset.getTags());
    before.setValue("Notes", preset.getNotes());
    before.setValue("URL", preset.getUrl());
    set(attributes);
    // Starts as false so that a thrown std::exception takes the same path as a false result.
    bool saved = false;
    try {
        saved = loader->savePreset();
    } catch (const std::exception& e) {
        alerts().showMessage(juce::MessageBoxIconType::WarningIcon, e.what(), this);
    }
    // A failed save changes nothing: the document keeps its name and file
    // (the failure is shown) and the page stays open for another try.
    if (!saved) {
        set(before);
        return;
    }
    // The last step on purpose: whatever the callback does to the page, no member is used after
    // it.
    if (callback != nullptr)
        callback->presetSaved();
}

ConfirmPresetOverwriteCallback::ConfirmPresetOverwriteCallback(PresetManagerComponent* o, const juce::PropertySet& a,
                                                               std::unique_ptr<PresetSavedCallback> cb)
    : owner(o), callback(std::move(cb)) {
    // Copied into a set of its own, because the one passed by save is a local that ends when save
    // returns.
    attributes.addAllPropertiesFrom(a);
}

// JUCE reports 1 for yes. With any other result the document stays untouched and the callback is
// dropped unrun. The callback is moved on, so one object can confirm one save only.
void ConfirmPresetOverwriteCallback::alertClosed(int result) {
    if (result == 1)
        owner->doSave(attributes, std::move(callback));
}

// Notes of 5000 characters, shown cut, are returned in full; after a single typed character the
// comparison fails and the visible text is returned. An unknown label gives an empty string.
juce::String PresetManagerComponent::fieldText(const juce::String& label) const {
    auto* field = contents->getField(label);
    if (field == nullptr)
        return {};
    // A field showing the start of a longer text stands for the whole text
    // until it is edited.
    const auto cut = cutFields.find(label);
    if (cut != cutFields.end() && field->getText() == cut->second.shown)
        return cut->second.whole;
    return field->getText();
}

// Fields are to be set through this method and not directly, so that cutFields matches what is
// shown. The false passed to setText keeps the field from announcing the change as if the user had
// typed it.
void PresetManagerComponent::setField(const juce::String& label, const juce::String& text) {
    auto* field = contents->getField(label);
    if (field == nullptr)
        return;
    const auto shown = cutForDisplay(text);
    if (shown.length() != text.length())
        cutFields[label] = {text, shown};
    else
        cutFields.erase(label);
    field->setText(shown, false);
    // The save page cannot edit a cut Notes or Tags field, so that the whole
    // text is saved; a cut name can be replaced by typing.
    if (mode == saveMode && field->isMultiLine())
        field->setReadOnly(cutFields.count(label) > 0);
}

juce::String PresetManagerComponent::getEnteredName() const { return fieldText("Name"); }

// The name is trimmed and loses an xml ending, while the file part of the URL always gets one: "
// Lead.XML " in folder F gives the name "Lead" and the URL F/Lead.xml. The other fields are taken
// as entered. The folder must come without a trailing slash, since one is added.
juce::PropertySet PresetManagerComponent::getEnteredAttributes(const juce::String& folderUrl) const {
    juce::PropertySet attributes;
    const auto name = getEnteredName().trim();
    attributes.setValue("Name", name.endsWithIgnoreCase(".xml") ? name.dropLastCharacters(4) : name);
    attributes.setValue("Author", fieldText("Author"));
    attributes.setValue("Tags", fieldText("Tags"));
    attributes.setValue("Notes", fieldText("Notes"));
    attributes.setValue("URL", folderUrl + "/" + normaliseXmlName(name));
    return attributes;
}

void PresetManagerComponent::setPresetName(const juce::String& name) {
    setField("Name", name);
    // The panel title follows the preset name only while showPrograms is 0; otherwise it is left
    // alone.
    if (uiConfig->getShowPrograms() == 0)
        contents->getPanelTitle().getTitle()->setTitle(cutForDisplay(name));
}

// The descriptor itself is kept in selectedPreset with its full texts, whatever the fields can
// show. It is set before updateOkButton, which reads it in browse mode.
void PresetManagerComponent::showPreset(const PresetDescriptor& preset) {
    setPresetName(preset.name);
    setField("Author", preset.author);
    setField("Notes", preset.notes);
    setField("Tags", preset.tags);
    setField("Modified", preset.userFile ? formatDate(preset.modified, false, false) : juce::String("-"));
    selectedPreset = preset;
    updateOkButton();
}

// The save page keeps its fields, because they hold what the user is about to save. Elsewhere the
// selected preset is dropped too, which disables OK in browse mode.
void PresetManagerComponent::clearProperties() {
    if (mode == saveMode)
        return;
    for (auto* label : {"Name", "Author", "Notes", "Tags", "Modified"})
        setField(label, {});
    if (uiConfig->getShowPrograms() == 0)
        contents->getPanelTitle().getTitle()->setTitle({});
    selectedPreset.reset();
    updateOkButton();
}

// Fills the fields without setting selectedPreset, so in browse mode OK stays disabled until a
// preset is really chosen. A URL without a path on disc shows "-" as its date.
void PresetManagerComponent::showCurrentDocument() {
    if (documentState == nullptr)
        return;
    const auto& preset = documentState->getAttributes();
    setPresetName(preset.getName());
    setField("Author", preset.getAuthor());
    setField("Notes", preset.getNotes());
    setField("Tags", preset.getTags());
    const auto path = fileSystem->urlToPath(preset.getUrl());
    setField("Modified", path.isNotEmpty() ? formatDate(filesystem::toFile(path).getLastModificationTime(), false, false)
                                           : juce::String("-"));
}

// Nothing recomputes this by itself, so it must be called after each change of the selected folder
// or preset. Modes other than save and browse keep OK enabled.
void PresetManagerComponent::updateOkButton() {
    bool enabled = true;
    if (mode == saveMode)
        enabled = filesystem::isUserUrl(getSelectedFolderUrl());
    else if (mode == browseMode)
        enabled = selectedPreset.has_value();
    okButton->setEnabled(enabled);
}

// Returns the URL of whatever kind of item is selected, so callers must test that it is a folder
// they can use. No selection gives an empty string, as the cast of a null item is null.
juce::String PresetManagerComponent::getSelectedFolderUrl() const {
    if (auto* item = dynamic_cast<PresetTreeViewItem*>(contents->getLists().getTreeView().getSelectedItem(0)))
        return item->getUrl();
    return {};
}

URLs PresetManagerComponent::getFoundPresetUrls() const {
    URLs urls;
    for (int i = 0; i < presets->size(); ++i)
        urls.add(presets->get(i).url);
    return urls;
}

// The flag is set so that emptying the field later knows there is a search to end. Without a
// parser there is no host bank, and null is passed for it.
void PresetManagerComponent::search(const juce::String& text) {
    searchShown = true;
    getFoundPresetsList().setNotice({});
    finder->search(presetfinder::FilterMode::Words, text, parser != nullptr ? parser->getHostBank() : nullptr);
}

// Resets only the flag and the field, without a change message; the list keeps its contents,
// unlike when the user empties the field.
void PresetManagerComponent::clearSearch() {
    searchShown = false;
    if (searchField != nullptr)
        searchField->getEditor().setText({}, false);
}

// Works by storing an empty list of deleted factory presets; the views are not refreshed here.
void PresetManagerComponent::restoreFactoryPresets() { GlobalSettings::setDeletedFactoryPresets(settings, {}); }

// Null on a page without a program panel, so each caller tests the result.
MidiProgramsListBox* PresetManagerComponent::getProgramListBox() {
    auto* programs = contents->getProgramContainer();
    return programs != nullptr ? &programs->programList : nullptr;
}

void PresetManagerComponent::linkProgram(const juce::String& name, const juce::String& url) {
    auto* list = getProgramListBox();
    if (list == nullptr)
        return;
    // JUCE gives -1 when no row is selected, which becomes the first program. The selection then
    // moves on by one, so repeated calls fill consecutive programs, and it stays put on the last.
    const int row = juce::jmax(0, list->getSelectedRow());
    list->setProgramLink(row, name, url);
    list->selectRow(juce::jmin(row + 1, MidiProgramsListBox::kNumPrograms - 1));
}

// Links the selected presets to consecutive programs from the selected row on: three presets from
// row 10 fill 10, 11 and 12 and leave 13 selected. Presets beyond the last program are left out.
void PresetManagerComponent::linkSelectedPresets() {
    auto* list = getProgramListBox();
    if (list == nullptr)
        return;
    int row = juce::jmax(0, list->getSelectedRow());
    for (const auto& [name, url] : getFoundPresetsList().getSelectedNamesAndUrls()) {
        if (row >= MidiProgramsListBox::kNumPrograms)
            break;
        list->setProgramLink(row++, name, url);
    }
    list->selectRow(juce::jmin(row, MidiProgramsListBox::kNumPrograms - 1));
}

void PresetManagerComponent::clearProgramLinks() {
    if (auto* list = getProgramListBox()) {
        for (int i = 0; i < MidiProgramsListBox::kNumPrograms; ++i)
            list->clearProgramLink(i);
        list->selectRow(0);
    }
}

void PresetManagerComponent::setProgramLink(int program, const juce::String& name, const juce::String& url,
                                            const juce::String& problem) {
    if (auto* list = getProgramListBox())
        list->setProgramLink(program, name, url, problem);
}

bool PresetManagerComponent::isProgramLinked(int program) {
    auto* list = getProgramListBox();
    return list != nullptr && list->isProgramLinked(program);
}

juce::String PresetManagerComponent::getProgramName(int program) {
    auto* list = getProgramListBox();
    return list != nullptr ? list->getProgramName(program) : juce::String();
}

juce::String PresetManagerComponent::getProgramUrl(int program) {
    auto* list = getProgramListBox();
    return list != nullptr ? list->getProgramUrl(program) : juce::String();
}

void PresetManagerComponent::dropPresets(const juce::StringArray& lines, const juce::String& destinationUrl,
                                         bool copyAll) {
    PresetMoveJob::start(*this, lines, destinationUrl, copyAll);
}

// Each holder of the old URL is updated before the tree item is listed again at the end; listing
// sooner would show the old URLs. Favourites are written only if one of them changed.
void PresetManagerComponent::presetFileMoved(const juce::String& from, const juce::String& to) {
    if (favourites.followMove(from, to))
        favouritesChanged();
    GlobalSettings::followPresetMove(settings, from, to);
    currentUrl = filesystem::movedUrl(currentUrl, from, to);
    if (auto* list = getProgramListBox())
        for (int p = 0; p < MidiProgramsListBox::kNumPrograms; ++p)
            if (list->isProgramLinked(p))
                list->setProgramLink(p, list->getProgramName(p),
                                     filesystem::movedUrl(list->getProgramUrl(p), from, to));
    if (loader != nullptr)
        loader->presetFileMoved(from, to);
    // Favourites and recent presets shown: listed again under the new URLs
    // (the move took the entry out of the list as if it were gone).
    if (auto* item = dynamic_cast<PresetTreeViewItem*>(contents->getLists().getTreeView().getSelectedItem(0)))
        if (item->getKind() == PresetTreeViewItem::Favourites || item->getKind() == PresetTreeViewItem::Recents)
            item->itemSelectionChanged(true);
}

void PresetManagerComponent::presetFileReplaced(const juce::String& url) {
    if (loader != nullptr)
        loader->presetFileReplaced(url);
}

// Searches depth first, testing an item before its children; the root itself is not tested. Only
// items present in the tree at the time can be found. The lambda is held in a std::function so
// that it can call itself.
PresetTreeViewItem* PresetManagerComponent::findTreeItem(const juce::String& url) {
    std::function<PresetTreeViewItem*(juce::TreeViewItem&)> walk = [&](juce::TreeViewItem& item) -> PresetTreeViewItem* {
        for (int i = 0; i < item.getNumSubItems(); ++i)
            if (auto* child = dynamic_cast<PresetTreeViewItem*>(item.getSubItem(i))) {
                if (child->getUrl() == url)
                    return child;
                if (auto* found = walk(*child))
                    return found;
            }
        return nullptr;
    };
    return walk(contents->getLists().getRootItem());
}

void PresetManagerComponent::reopenFolder(const juce::String& url) {
    if (auto* item = findTreeItem(url))
        item->reopen();
}

// ---- program list ---------------------------------------------------------------

MidiProgramsListBox::MidiProgramsListBox() : list("MIDI Program Change List", this) {
    addAndMakeVisible(list);
    list.setMultipleSelectionEnabled(true);
    list.setColour(juce::ListBox::backgroundColourId, ColourPalette(1));
}

// The list box keeps a plain pointer to this object as its model and, being a member, is destroyed
// after this body, so it is detached first.
MidiProgramsListBox::~MidiProgramsListBox() { list.setModel(nullptr); }

// An empty URL means unlinked, so a problem text given without a URL is dropped rather than shown
// on an empty row. A program out of range is ignored, which lets callers pass numbers unchecked.
void MidiProgramsListBox::setProgramLink(int program, const juce::String& name, const juce::String& url,
                                         const juce::String& problem) {
    if (!valid(program))
        return;
    links[static_cast<size_t>(program)] = {name, url, url.isNotEmpty() ? problem : juce::String()};
    list.repaintRow(program);
}

void MidiProgramsListBox::clearProgramLink(int program) { setProgramLink(program, {}, {}); }

// The URL alone decides; a row with a name but no URL counts as unlinked.
bool MidiProgramsListBox::isProgramLinked(int program) const {
    return valid(program) && links[static_cast<size_t>(program)].url.isNotEmpty();
}

// Out of range gives an empty string, the same as a program without a name.
juce::String MidiProgramsListBox::getProgramName(int program) const {
    return valid(program) ? links[static_cast<size_t>(program)].name : juce::String();
}

juce::String MidiProgramsListBox::getProgramUrl(int program) const {
    return valid(program) ? links[static_cast<size_t>(program)].url : juce::String();
}

juce::String MidiProgramsListBox::getProgramProblem(int program) const {
    return valid(program) ? links[static_cast<size_t>(program)].problem : juce::String();
}

int MidiProgramsListBox::getSelectedRow() const { return list.getSelectedRow(); }

void MidiProgramsListBox::selectRow(int row) { list.selectRow(row); }

void MidiProgramsListBox::resized() { list.setBounds(getLocalBounds()); }

