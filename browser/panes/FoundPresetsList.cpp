/*
 * Turns clicks, keys and menu choices in the current preset view into calls on the browser page,
 * whose mode is asked afresh at each event. The found presets are shared state: the view shows
 * them, URLs are looked up in them, and a deletion removes rows from them and then broadcasts
 * once. A URL that is asked for before its preset has been found waits in pendingUrl, and each
 * broadcast tries it again. Menus and questions return at once and finish in callbacks, so these
 * carry copies of the preset descriptors instead of reading the selection later.
 */
#include "browser/panes/FoundPresetsList.h"

#include "core/files/FileSystem.h"
#include "core/files/SettingsFile.h"
#include "toolkit/theme/Palette.h"

#include <algorithm>

namespace {

// Holds its own copies of the presets, so a selection that changes while the question is open does
// not change what gets deleted. A result other than 1 leaves everything as it is.
class DeletePresetCallback final : public PopupAlertDialogCallback {
public:
    DeletePresetCallback(FoundPresetsList* owner, std::vector<PresetDescriptor> presets)
        : owner(owner), presets(std::move(presets)) {}
    void alertClosed(int result) override {
        if (result == 1)
            owner->deletePresets(presets);
    }

private:
    FoundPresetsList* owner;
    std::vector<PresetDescriptor> presets;
};

// JUCE's forComponent passes a null list when the pane was deleted while its menu was open, hence
// the check. The clicked preset comes by value for the same reason: the row it came from may be
// gone by then.
void menuFinished(int result, FoundPresetsList* list, PresetDescriptor clicked) {
    if (list != nullptr)
        list->handleMenuResult(result, clicked);
}

} // namespace

// The view is initialised before the settings member, but the name settings here means the
// constructor's parameter, so the view gets a valid pointer.
FoundPresetsList::FoundPresetsList(presetfinder::Presets& presets, BrowserPage& page, juce::PropertySet* settings,
                                   bool allowSetAsDefault, keyboard::Shortcuts& shortcuts, int viewMode)
    : shortcuts(shortcuts), presets(presets), page(page),
      view(makePresetView(viewMode != 0, presets, page.getFavourites(), shortcuts, settings)), settings(settings),
      allowSetAsDefault(allowSetAsDefault), startProcess(startDetachedProcess) {
    addAndMakeVisible(*view);
    view->addListener(this);
    // Comes after the view was made, so that the view is registered first and has fresh rows by
    // the time this pane looks up a pending URL. setViewMode restores the same order.
    presets.addListener(this);
}

// Both registrations end before the view is destroyed, so no callback can reach a half-destroyed
// pane.
FoundPresetsList::~FoundPresetsList() {
    presets.removeListener(this);
    view->removeListener(this);
    pendingUrl.reset();
    view.reset();
}

void FoundPresetsList::resized() {
    view->setBounds(getLocalBounds());
}

void FoundPresetsList::setNotice(const juce::String& text) {
    if (text == notice)
        return;
    notice = text;
    repaint();
}

// The view is a child that covers the whole pane, so text drawn in paint() would lie beneath it.
// Here it is drawn last, on up to four lines within a margin of 12 pixels.
void FoundPresetsList::paintOverChildren(juce::Graphics& g) {
    if (notice.isEmpty())
        return;
    g.setColour(ColourPalette(5));
    g.setFont(presetview::viewFont());
    g.drawFittedText(notice, getLocalBounds().reduced(12), juce::Justification::centred, 4);
}

// The selection lives in the view, so its URLs are read before the view is replaced and selected
// again in the new one. The URLs are copied because references into the old view would end with
// it.
void FoundPresetsList::setViewMode(int mode) {
    std::vector<juce::String> urls;
    for (int i = 0; i < view->getNumSelected(); ++i)
        urls.push_back(view->getSelectedPreset(i).url);
    view->removeListener(this);
    view = makePresetView(mode != 0, presets, page.getFavourites(), shortcuts, settings);
    // The new view listens to the found presets now; this pane must hear of a
    // change after it, so that a pending URL is looked up in fresh rows.
    presets.removeListener(this);
    presets.addListener(this);
    view->addListener(this);
    addAndMakeVisible(*view);
    resized();
    view->selectPresets(urls);
}

// Replaces a URL that is still waiting. If the preset is already in the found list it is selected
// at once, otherwise the request stays until changed() finds it.
void FoundPresetsList::selectUrl(const juce::String& url) {
    pendingUrl = url;
    showPendingUrl();
}

// Does nothing and keeps the URL while the preset has not been found, so it may be called at any
// time. Once the row exists, the URL is dropped after use, so later broadcasts do not pull the
// selection back to it.
void FoundPresetsList::showPendingUrl() {
    if (!pendingUrl)
        return;
    const int index = presets.indexOf(*pendingUrl);
    if (index < 0)
        return;
    view->selectPresets({*pendingUrl});
    view->showRow(index);
    pendingUrl.reset();
}

std::vector<std::pair<juce::String, juce::String>> FoundPresetsList::getSelectedNamesAndUrls() {
    std::vector<std::pair<juce::String, juce::String>> result;
    for (int i = 0; i < view->getNumSelected(); ++i) {
        const auto& p = view->getSelectedPreset(i);
        result.emplace_back(p.name, p.url);
    }
    return result;
}

void FoundPresetsList::clearSelection() {
    view->clearSelection();
}

void FoundPresetsList::changed(Broadcaster& source) {
    if (&source == &presets && pendingUrl)
        showPendingUrl();
}

void FoundPresetsList::auditionPreset(const juce::String& url) {
    page.loadPreset(url, false);
}

// The page is marked as having loaded a preset before it is closed, since nothing can be told to
// it reliably after close().
void FoundPresetsList::loadAndClose(const PresetDescriptor& preset) {
    page.loadPreset(preset.url, true);
    page.setPresetLoaded();
    page.close(true);
}

// In the browse and MIDI modes a new selection cancels the pending URL, otherwise a later search
// result would take the selection away from what the user has just picked. Save mode takes over
// just the name and loads nothing.
void FoundPresetsList::selectionChanged(PresetView*, const PresetDescriptor& preset) {
    switch (page.getMode()) {
    case BrowserPage::browseMode:
        pendingUrl.reset();
        page.showPreset(preset);
        auditionPreset(preset.url);
        break;
    case BrowserPage::saveMode: page.setPresetName(preset.name); break;
    case BrowserPage::midiMode:
        pendingUrl.reset();
        page.showPreset(preset);
        break;
    default: break;
    }
}

void FoundPresetsList::presetDoubleClicked(PresetView*, const PresetDescriptor& preset, const juce::MouseEvent& e) {
    if (!e.mods.isLeftButtonDown())
        return;
    switch (page.getMode()) {
    case BrowserPage::browseMode: loadAndClose(preset); break;
    case BrowserPage::saveMode:
        page.setPresetName(preset.name);
        page.save();
        break;
    case BrowserPage::midiMode: page.linkProgram(preset.name, preset.url); break;
    default: break;
    }
}

// Return repeats the double click's action for the first selected preset in browse mode, and saves
// under the name field's text in save mode. In MIDI mode it does nothing.
void FoundPresetsList::returnKeyPressed(PresetView*) {
    switch (page.getMode()) {
    case BrowserPage::browseMode:
        if (view->getNumSelected() > 0) {
            // A copy, so the descriptor stays valid even if loading or closing changes the view.
            const auto first = view->getSelectedPreset(0);
            loadAndClose(first);
        }
        break;
    case BrowserPage::saveMode: page.save(); break;
    default: break;
    }
}

void FoundPresetsList::deleteKeyPressed(PresetView*) {
    deleteSelectedPresets();
}

// The clicked preset decides which items appear, although the favourites and delete items later
// act on the whole selection. With a mixed selection, a click on a favourite therefore offers
// removal for all selected presets. Presets inside a bank get no Delete item.
juce::PopupMenu FoundPresetsList::createMenu(const PresetDescriptor& preset) {
    juce::PopupMenu menu;
    if (page.getFavourites().contains(preset.url))
        menu.addItem(removeFavouriteItem, "Remove from Favourites");
    else
        menu.addItem(addFavouriteItem, "Add to Favourites");
    if (allowSetAsDefault)
        menu.addItem(setAsDefaultItem, "Set as Default");
    if (!preset.inBank) {
        menu.addSeparator();
        keyboard::addMenuItem(menu, deleteItem, "Delete", shortcuts.getKeysText("edit--delete"), true, false);
    }
    if (filesystem::isUserUrl(preset.url)) {
        menu.addSeparator();
        menu.addItem(showDirectoryItem, filesystem::showDirectoryText());
    }
    return menu;
}

void FoundPresetsList::menuRequested(PresetView*, const PresetDescriptor& preset, const juce::MouseEvent& e) {
    if (!e.mods.isRightButtonDown())
        return;
    createMenu(preset).showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this).withMousePosition(),
                                     juce::ModalCallbackFunction::forComponent(menuFinished, this, preset));
}

// Default and folder act on the clicked preset, the other items on the selection. A dismissed menu
// gives 0 in JUCE and ends in the default branch.
void FoundPresetsList::handleMenuResult(int result, const PresetDescriptor& clicked) {
    switch (result) {
    case setAsDefaultItem: setAsDefault(clicked.url); break;
    case deleteItem: deleteSelectedPresets(); break;
    case addFavouriteItem: addSelectedToFavourites(); break;
    case removeFavouriteItem: removeSelectedFromFavourites(); break;
    case showDirectoryItem: showPresetFile(clicked.url); break;
    default: break;
    }
}

// URLs that are already favourites are skipped, so a mixed selection creates no duplicates. The
// page is told once after the loop, not once per preset.
void FoundPresetsList::addSelectedToFavourites() {
    auto& favourites = page.getFavourites();
    for (int i = 0; i < view->getNumSelected(); ++i) {
        const auto url = view->getSelectedPreset(i).url;
        if (!favourites.contains(url)) {
            favourites.add(url);
            view->repaintPreset(url);
        }
    }
    page.favouritesChanged();
}

void FoundPresetsList::removeSelectedFromFavourites() {
    auto& favourites = page.getFavourites();
    for (int i = 0; i < view->getNumSelected(); ++i) {
        const auto url = view->getSelectedPreset(i).url;
        if (favourites.contains(url)) {
            favourites.remove(url);
            view->repaintPreset(url);
        }
    }
    page.favouritesChanged();
}

void FoundPresetsList::showPresetFile(const juce::String& url) {
    if (!filesystem::isUserUrl(url))
        return;
    // An empty path means that the URL does not lead to a file, and the file may also have gone
    // since the search, so both are checked before a file manager is started.
    const auto path = page.getFileSystem().urlToPath(url);
    if (path.isEmpty())
        return;
    const auto file = filesystem::toFile(path);
    if (!file.exists())
        return;
    // The starter may report its failure after the pane has been deleted; the safe pointer is null
    // then and the message is dropped.
    juce::Component::SafePointer<FoundPresetsList> self(this);
    showFolderInFileManager(file.getParentDirectory(), startProcess, [self](const juce::String& text) {
        if (self != nullptr)
            self->alerts().showMessage(juce::MessageBoxIconType::WarningIcon, text, self.getComponent());
    });
}

void FoundPresetsList::setAsDefault(const juce::String& url) {
    GlobalSettings::setDefaultPreset(settings, url);
}

// Asks first and deletes in DeletePresetCallback. With nothing selected no question appears.
void FoundPresetsList::deleteSelectedPresets() {
    std::vector<PresetDescriptor> copies;
    for (int i = 0; i < view->getNumSelected(); ++i)
        copies.push_back(view->getSelectedPreset(i));
    if (copies.empty())
        return;
    const juce::String question = copies.size() >= 2 ? "Are you sure you want to remove the selected presets?"
                                                     : "Are you sure you want to remove the selected preset?";
    alerts().showYesNo(juce::MessageBoxIconType::QuestionIcon, question,
                       new DeletePresetCallback(this, std::move(copies)), this);
}

// Works in two passes: the first deletes files or hides factory presets and notes the outcome, the
// second removes the rows. The list thus stays unchanged while the first pass checks what is still
// in it.
void FoundPresetsList::deletePresets(const std::vector<PresetDescriptor>& list) {
    auto sorted = list;
    // Sorted by position in the found list. A preset that has left the list has a negative index,
    // so it comes first and is skipped below.
    std::stable_sort(sorted.begin(), sorted.end(), [this](const PresetDescriptor& a, const PresetDescriptor& b) {
        return presets.indexOf(a.url) < presets.indexOf(b.url);
    });
    URLs deleted = GlobalSettings::getDeletedFactoryPresets(settings);
    auto& favourites = page.getFavourites();
    std::vector<PresetDescriptor> failures;
    std::vector<juce::String> handled;
    for (const auto& p : sorted) {
        // Only what the found list still shows is deleted.
        if (p.inBank || presets.indexOf(p.url) < 0)
            continue;
        handled.push_back(p.url);
        // A factory preset's file stays on disk: its URL joins the list of deleted ones, which is
        // stored in the settings at the end.
        if (filesystem::isFactoryUrl(p.url)) {
            deleted.add(p.url);
            favourites.remove(p.url);
            continue;
        }
        // A trailing "/0" is not part of the file's path: "a/b/0" is looked up as "a/b". The
        // favourites are still searched with the full URL.
        auto u = p.url;
        if (u.endsWith("/0"))
            u = u.dropLastCharacters(2);
        const auto path = page.getFileSystem().urlToPath(u);
        if (path.isEmpty())
            continue;
        // A file that is already missing is not a failure, so its row goes as well. A failed one
        // keeps both its row and its place in the favourites.
        switch (filesystem::removePresetFile(filesystem::toFile(path))) {
        case filesystem::RemoveResult::removed: favourites.remove(p.url); break;
        case filesystem::RemoveResult::failed: failures.push_back(p); break;
        case filesystem::RemoveResult::missing: break;
        }
    }

    juce::String report;
    if (!failures.empty()) {
        report = "The following files could not be deleted:\n";
        for (const auto& f : failures)
            report << f.name << ".xml\n";
    }
    // Goes from the last row to the first and looks each index up anew, since a removal shifts the
    // rows behind it. With rows 2, 5 and 7 chosen and a failure at 5, row 7 goes, then row 2, and
    // the failed preset ends up at row 4.
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
        if (it->inBank || std::find(handled.begin(), handled.end(), it->url) == handled.end())
            continue;
        const bool failed = std::any_of(failures.begin(), failures.end(),
                                        [&](const PresetDescriptor& f) { return f.url == it->url; });
        if (!failed)
            presets.removeAt(presets.indexOf(it->url));
    }
    // Nothing is selected any more: the properties no longer show a preset
    // (they went on showing the deleted one).
    view->clearSelection();
    page.clearProperties();
    // One broadcast for all removals, after the selection is cleared, so the listeners never see a
    // selection that refers to removed rows.
    presets.broadcast();
    GlobalSettings::setDeletedFactoryPresets(settings, deleted);
    page.favouritesChanged();
    if (report.isNotEmpty())
        alerts().showMessage(juce::MessageBoxIconType::WarningIcon, report, this);
}
