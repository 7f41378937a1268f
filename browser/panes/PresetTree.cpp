/*
 * Builds and runs the preset browser's source tree: its icons, the drop highlight, and the items
 * for sources, library folders and categories. An item's children exist while it is open: opening
 * lists the disk or the settings, and closing deletes them. Selecting an item clears the search
 * and the shown properties, then has the shared finder fill the found-preset list with that
 * source. The context menu leads to rename, create and delete actions, whose dialogs answer later.
 * Those answers therefore hold copied URLs and a safe pointer to the tree, and look the item up
 * again. After a change on disk or in the settings, the affected branch is rebuilt and a surviving
 * item selected.
 */
#include "browser/panes/PresetTree.h"

#include "browser/panes/PresetManagerComponent.h"
#include "core/files/FileOperations.h"
#include "core/files/FileSystem.h"
#include "core/files/LogFile.h"
#include "core/files/SettingsFile.h"
#include "core/files/Utf8Bytes.h"
#include "core/presets/PresetFileParser.h"
#include "core/presets/RecentPresets.h"
#include "core/presets/TagList.h"
#include "core/resources/SharedResources.h"
#include "toolkit/graphics/Icons.h"
#include "toolkit/theme/Palette.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The four tree icons, shared by every tree of the process.
class Icons : public juce::DeletedAtShutdown {
public:
    enum Which { folder = 0, categories = 1, favourite = 2, recent = 3 };

    // Hands out a pointer the shared instance keeps, so callers must not delete it. The instance
    // is made on the first call, under the lock. The result is null when that icon failed to load,
    // which is why paintItem tests it.
    static juce::Drawable* get(Which which) {
        static std::mutex lock;
        const std::lock_guard<std::mutex> guard(lock);
        if (instance == nullptr)
            instance = new Icons();
        return instance->drawables[which].get();
    }
    // JUCE deletes this object at shutdown; clearing the pointer keeps a later get() from
    // returning a drawable of the dead instance.
    ~Icons() override { instance = nullptr; }

private:
    Icons() {
        // The rows must stand in the order of Which, because get() uses the enum value as the
        // index: favourite is 2 and so takes the third row.
        const std::pair<const char*, juce::Colour> table[] = {
            {"framework/folder.svg", ColourPalette(15)},
            {"framework/categories.svg", juce::Colour(0xFFAED581)},
            {"framework/favourite.svg", ColourPalette(16)},
            {"framework/recent.svg", juce::Colour(0xFFFF79C6)},
        };
        for (int i = 0; i < 4; ++i) {
            // Caught for each icon on its own, so one that cannot be loaded leaves its slot null
            // and the others still load.
            try {
                drawables[i] = gfx::loadIcon(table[i].first, table[i].second);
            } catch (const std::exception&) {
            }
        }
    }
    std::unique_ptr<juce::Drawable> drawables[4];
    static Icons* instance;
};

Icons* Icons::instance = nullptr;

// Root, User, UserFolder, Factory and HostBank have no case of their own and share the folder icon
// through the default.
Icons::Which iconFor(PresetTreeViewItem::Kind kind) {
    switch (kind) {
    case PresetTreeViewItem::Categories:
    case PresetTreeViewItem::Category: return Icons::categories;
    case PresetTreeViewItem::Favourites: return Icons::favourite;
    case PresetTreeViewItem::Recents: return Icons::recent;
    default: return Icons::folder;
    }
}

bool hasSubFolder(const filesystem::FileSystem& fileSystem, const juce::String& path) {
    if (path.isEmpty())
        return false;
    const auto folder = filesystem::toFile(path);
    // Hidden folders count; those the tree passes over (not UTF-8) do not.
    return folder.isDirectory() && !fileSystem.listEntries(folder, filesystem::EntryKind::folders).empty();
}

// Why a folder that is there cannot be listed ("Permission denied"), or
// empty when it can (or is missing, which lists nothing without a word).
juce::String whyUnreadable(const juce::String& path) {
    if (path.isEmpty())
        return {};
    const auto native = filesystem::toFile(path).getFullPathName();
    // Listing a folder needs read permission for its names and execute permission to reach its
    // entries, so both are asked for together. AT_EACCESS tests the effective user and group, the
    // ones a real open would be judged by.
    if (::faccessat(AT_FDCWD, native.toRawUTF8(), R_OK | X_OK, AT_EACCESS) == 0)
        return {};
    // Copied at once, since a later library call may overwrite errno before it is turned into
    // text.
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR)
        return {};
    return juce::String::fromUTF8(std::strerror(error));
}

// Falls back to a plain font of the default height when the shared font holder throws, so that
// building a tree item does not fail for want of a font.
juce::Font treeFont() {
    try {
        return FontHolder::getInstance()->getRegular2();
    } catch (const std::exception&) {
        return juce::Font(FontHolder::defaultHeight);
    }
}

} // namespace

// ---- view ---------------------------------------------------------------------

PresetTreeView::Highlight::Highlight() {
    // The highlight lies over the row under the drag. Letting the mouse through keeps the tree,
    // not the highlight, the component found under the pointer, so the drag goes on reaching the
    // tree.
    setAlwaysOnTop(true);
    setInterceptsMouseClicks(false, false);
}

void PresetTreeView::Highlight::paint(juce::Graphics& g) {
    const juce::Colour fill(0x4080E080);
    g.fillAll(fill);
    // The fill's alpha is 0x40, 64 of 255 or about a quarter, so the row's text stays readable;
    // the border takes a darker shade of the same colour made fully opaque.
    g.setColour(fill.darker(0.5f).withAlpha(1.0f));
    g.drawRect(getLocalBounds(), 1);
}

PresetTreeView::PresetTreeView() = default;
PresetTreeView::~PresetTreeView() = default;

// Returns null both where there is no row and where the row refuses the drag. itemDragMove and
// itemDropped share this test, so a drop is accepted by the same rule that showed the highlight.
juce::TreeViewItem* PresetTreeView::interestedItemAt(const SourceDetails& details) const {
    const auto local = getViewport()->getViewedComponent()->getLocalPoint(this, details.localPosition);
    auto* item = getItemAt(local.y);
    if (item == nullptr || !item->isInterestedInDragSource(details))
        return nullptr;
    return item;
}

void PresetTreeView::itemDragMove(const SourceDetails& details) {
    // Scrolls first, so the row is looked up after the content has moved. Scrolling begins within
    // 20 pixels of an edge and goes at most 10 pixels a step.
    if (auto* viewport = getViewport())
        viewport->autoScroll(details.localPosition.x, details.localPosition.y, 20, 10);
    auto* item = interestedItemAt(details);
    if (item == nullptr) {
        highlight.reset();
        return;
    }
    if (highlight == nullptr) {
        highlight = std::make_unique<Highlight>();
        addAndMakeVisible(highlight.get());
    }
    // The position is taken relative to the tree's own corner because the highlight is a child of
    // the tree, not of the scrolled content. The height comes from getItemHeight, since the
    // position's rectangle of an open item also spans its children and would mark the whole
    // branch.
    const auto area = item->getItemPosition(true);
    highlight->setBounds(area.getX(), area.getY(), area.getWidth(), item->getItemHeight());
}

void PresetTreeView::itemDragExit(const SourceDetails&) { highlight.reset(); }

// Passes the drop straight to the item. The insert index is given as 0 because the item's
// itemDropped ignores it: presets go into a folder, not to a place between rows.
void PresetTreeView::itemDropped(const SourceDetails& details) {
    highlight.reset();
    if (auto* item = interestedItemAt(details))
        item->itemDropped(details, 0);
}

// ---- items -----------------------------------------------------------------------

PresetTreeViewItem::PresetTreeViewItem(const juce::String& n, const juce::String& u, Kind k,
                                       PresetManagerComponent* o, PresetBrowserHost* e, presetfinder::Presets* p,
                                       presetfinder::FindPresets* f, RecentPresets* r)
    : presets(p), finder(f), recentPresets(r), url(u), name(n), kind(k), owner(o), font(treeFont()), editor(e) {
    // Allows painting left of the indent, which paintItem needs to carry the selection background
    // to the tree's left edge.
    setDrawsInLeftMargin(true);
    setLinesDrawnForSubItems(false);
    icon = Icons::get(iconFor(kind));
    // Reads kind, url and owner, so it must come after they are set, and owner must not be null.
    // For a user folder this lists the disk once: opening a folder with 30 sub-folders costs its
    // own listing and up to 30 more.
    updateHasChildren();
}

PresetTreeViewItem::~PresetTreeViewItem() = default;

// Works out whether the item has anything to open without building the children. The User item
// asks for the library folder directly, while a UserFolder first resolves its URL to a path.
void PresetTreeViewItem::updateHasChildren() {
    const auto& fs = owner->getFileSystem();
    switch (kind) {
    case Root: hasChildren = true; break;
    case User: hasChildren = hasSubFolder(fs, fs.getFolder("Presets")); break;
    case UserFolder: hasChildren = hasSubFolder(fs, userFolderPath(fs, url)); break;
    case Categories: hasChildren = !GlobalSettings::getPresetCategories(owner->getSettings()).isEmpty(); break;
    default: hasChildren = false; break;
    }
}

// Refreshes the flag in both directions, then creates or deletes the children. Because closing
// deletes them, the next opening reads the disk or the settings afresh, and reopen() relies on
// that. Pointers to child items do not outlive a close.
void PresetTreeViewItem::itemOpennessChanged(bool isNowOpen) {
    updateHasChildren();
    if (!isNowOpen) {
        clearSubItems();
        return;
    }
    // Children are already there, so adding them again would show each one twice.
    if (getNumSubItems() > 0)
        return;
    switch (kind) {
    case Root: addSourceItems(); break;
    case User: addFolderItems(filesystem::kUserRoot); break;
    case UserFolder: addFolderItems(url); break;
    case Categories: addCategoryItems(); break;
    default: break;
    }
}

// addSubItem takes ownership of the new item. The child gets the same owner, editor, presets,
// finder and recents pointers as its parent; none of these is owned by an item.
void PresetTreeViewItem::addChild(const juce::String& childName, const juce::String& childUrl, Kind childKind) {
    addSubItem(new PresetTreeViewItem(childName, childUrl, childKind, owner, editor, presets, finder, recentPresets));
}

// Save mode offers places a preset can be written to, so Favourites, Recents, Factory and
// Categories are left out and User remains, along with Bank when there is a host bank. The order
// of the calls is the order of the rows.
void PresetTreeViewItem::addSourceItems() {
    const bool save = owner->getMode() == BrowserPage::saveMode;
    if (!save) {
        addChild("Favourites", filesystem::kFavouritesRoot, Favourites);
        addChild("Recents", filesystem::kRecentsRoot, Recents);
        addChild("Factory", filesystem::kFactoryRoot, Factory);
    }
    if (hostBankAvailable)
        addChild("Bank", filesystem::kHostBankRoot, HostBank);
    addChild("User", filesystem::kUserRoot, User);
    if (!save)
        addChild("Categories", filesystem::kCategoryRoot, Categories);
}

// Child URLs are formed by adding the entry's name to this item's URL, so one method serves the
// library root and every depth: under "[User]" the folder Pads becomes "[User]/Pads". A path that
// is empty or no longer a directory adds nothing.
void PresetTreeViewItem::addFolderItems(const juce::String& folderUrl) {
    const auto path = userFolderPath(owner->getFileSystem(), folderUrl);
    if (path.isEmpty())
        return;
    const auto folder = filesystem::toFile(path);
    if (!folder.isDirectory())
        return;
    // A name that is not UTF-8 is passed over (and logged) by the listing.
    for (const auto& entry : owner->getFileSystem().listEntries(folder, filesystem::EntryKind::folders))
        addChild(entry.name, filesystem::joinUrl(folderUrl, entry.name), UserFolder);
}

void PresetTreeViewItem::addCategoryItems() {
    const auto categories = GlobalSettings::getPresetCategories(owner->getSettings());
    for (int i = 0; i < categories.size(); ++i)
        addChild(categories.get(i), filesystem::joinUrl(filesystem::kCategoryRoot, categories.get(i)), Category);
}

// Opens the way to an item and selects it. The first component is compared with the child's URL,
// later ones with the child's name. For "[User]", "Pads", "Warm" it opens the item with URL
// "[User]", opens Pads below it and selects Warm. This item's own children must already be built.
// When a component is not found, the folders opened so far stay open and the selection is
// unchanged.
void PresetTreeViewItem::selectPath(const juce::StringArray& components, int depth) {
    if (depth >= components.size())
        return;
    const auto& wanted = components[depth];
    for (int i = 0; i < getNumSubItems(); ++i) {
        auto* child = dynamic_cast<PresetTreeViewItem*>(getSubItem(i));
        if (child == nullptr || (depth == 0 ? child->url != wanted : child->name != wanted))
            continue;
        if (depth + 1 < components.size()) {
            // Opening must come before the recursion, because it is what creates the children the
            // next step searches.
            child->setOpen(true);
            child->selectPath(components, depth + 1);
        } else {
            child->setSelected(true, true, juce::sendNotification);
        }
        return;
    }
}

// Closing deletes the children and opening lists them again. Every pointer to an item below this
// one is dead afterwards, so a child that calls this on its parent must return at once without
// touching its own members.
void PresetTreeViewItem::reopen() {
    setOpen(false);
    setOpen(true);
}

void PresetTreeViewItem::paintItem(juce::Graphics& g, int width, int height) {
    if (isSelected()) {
        // The graphics origin sits at the item's indent, so the background starts at minus that
        // indent. With left 40 and width 200 it runs from -40 and is 240 wide, filling the row
        // from the tree's edge.
        const int left = getItemPosition(false).getX();
        auto* tree = dynamic_cast<SDFTreeView*>(getOwnerView());
        fillRowBackground(g, juce::Rectangle<float>(static_cast<float>(-left), 0.0f, static_cast<float>(width + left),
                                                    static_cast<float>(height)),
                          tree != nullptr && tree->hasFocusFlag());
    }
    g.setColour(ColourPalette(5));
    g.setFont(font);
    // The text starts at 24 because the icon takes x 3 to 19, which leaves a gap of 5.
    g.drawText(name, 24, 0, width - 24, height, juce::Justification::centredLeft, true);
    if (icon != nullptr)
        icon->drawWithin(g, juce::Rectangle<float>(3.0f, 3.0f, 16.0f, 16.0f),
                         juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid, 1.0f);
}

// Lists the presets of the chosen source. Losing the selection does nothing, so the list stays
// until another source replaces it. It is also called directly, by itemClicked and reopenAndList,
// to list again a source that is already selected.
void PresetTreeViewItem::itemSelectionChanged(bool isNowSelected) {
    if (!isNowSelected)
        return;
    // The search field's text stopped filtering the moment this source was
    // listed: it goes, rather than show a search that is not applied.
    owner->clearSearch();
    owner->clearProperties();
    auto& views = owner->getFoundPresetsList();
    // The old selection and notice are cleared before the switch, because the folder case below
    // may set a new notice that must remain.
    views.selectUrl({});
    views.setNotice({});
    auto* parser = owner->getParser();
    const auto hostBank = parser != nullptr ? parser->getHostBank() : nullptr;
    switch (kind) {
    case User:
    case UserFolder: {
        // An unreadable folder lists nothing: the views say why, the log too.
        const auto path = userFolderPath(owner->getFileSystem(), url);
        // An empty answer means the folder can be read or is missing; neither sets a notice.
        const auto why = whyUnreadable(path);
        if (why.isNotEmpty()) {
            views.setNotice("This folder cannot be read: " + why);
            if (editor != nullptr)
                editor->log("Preset folder " + path + " cannot be read: " + why);
        }
        // Called for an unreadable folder too, so that the presets of the source chosen before do
        // not stay in the list beneath the notice.
        finder->listFolder(url);
        break;
    }
    case Factory: finder->listFactory(); break;
    case HostBank: finder->listHostBank(hostBank); break;
    // A category has no folder behind it: its presets are found by a word search for the
    // category's name.
    case Category: finder->search(presetfinder::FilterMode::Words, name, hostBank); break;
    case Favourites: finder->findUrls(owner->getFavourites(), hostBank); break;
    case Recents: {
        URLs urls;
        if (recentPresets != nullptr) {
            // Loaded from the settings again at each selection, so the list starts from what is
            // stored there now. Without settings, the URLs already in memory are used.
            if (owner->getSettings() != nullptr)
                recentPresets->load(owner->getSettings());
            for (const auto& recent : recentPresets->getUrls())
                urls.add(recent);
        }
        finder->findUrls(urls, hostBank);
        break;
    }
    // Root and Categories hold other items rather than presets, so a search still running is
    // stopped and no new one started.
    default: finder->cancel(); break;
    }
    owner->updateOkButton();
}

// Kinds without actions give an empty menu, and itemClicked then shows none. The item ids are the
// values handleMenuResult switches on, so a new entry needs a case there as well.
juce::PopupMenu PresetTreeViewItem::createMenu() const {
    juce::PopupMenu menu;
    switch (kind) {
    case Factory: menu.addItem(restoreFactoryItem, "Restore Factory Presets"); break;
    case User:
        menu.addItem(newFolderItem, "New Folder");
        menu.addSeparator();
        menu.addItem(showDirectoryItem, filesystem::showDirectoryText());
        break;
    case UserFolder:
        menu.addItem(newFolderItem, "New Folder");
        menu.addItem(renameFolderItem, "Rename Folder");
        menu.addItem(deleteFolderItem, "Delete Folder");
        menu.addSeparator();
        menu.addItem(showDirectoryItem, filesystem::showDirectoryText());
        break;
    case Categories: menu.addItem(newCategoryItem, "New Category"); break;
    case Category:
        menu.addItem(renameCategoryItem, "Rename Category");
        menu.addItem(deleteCategoryItem, "Delete Category");
        break;
    default: break;
    }
    return menu;
}

void PresetTreeViewItem::itemClicked(const juce::MouseEvent& e) {
    if (!e.mods.isPopupMenu()) {
        // The selected source clicked while a search is shown: its presets again.
        if (isSelected() && owner->isSearchShown())
            itemSelectionChanged(true);
        return;
    }
    auto menu = createMenu();
    if (menu.getNumItems() == 0)
        return;
    juce::Component::SafePointer<juce::TreeView> tree(getOwnerView());
    auto* self = this;
    menu.showMenuAsync(juce::PopupMenu::Options().withMousePosition(), [tree, self](int result) {
        if (tree != nullptr)
            self->handleMenuResult(result);
    });
}

// A menu dismissed without a choice gives 0, which falls to the default and does nothing. The
// rename, create and delete actions only open a dialog here; their work is done when it is
// answered.
void PresetTreeViewItem::handleMenuResult(int result) {
    switch (result) {
    case restoreFactoryItem:
        owner->restoreFactoryPresets();
        finder->listFactory();
        break;
    case showDirectoryItem: showDirectory(); break;
    case newFolderItem: {
        // The plain page pointer is used only after the safe pointer shows that the page still
        // exists. The URL is copied because this item may have been rebuilt by the time the folder
        // is made; reopenFolder finds the current one.
        juce::Component::SafePointer<juce::Component> page(owner);
        auto* pageComponent = owner;
        const auto parentUrl = url;
        editor->askForNewFolder(url, owner, [page, pageComponent, parentUrl](const juce::File&) {
            if (page != nullptr)
                pageComponent->reopenFolder(parentUrl);
        });
        break;
    }
    case deleteFolderItem: askDeleteFolder(); break;
    case deleteCategoryItem: askDeleteCategory(); break;
    case renameFolderItem: renameFolder(); break;
    case newCategoryItem: newCategory(); break;
    case renameCategoryItem: renameCategory(); break;
    default: break;
    }
}

namespace {

// Searches depth first, the item itself before its children. It sees just the items that are
// built, so a folder below a closed one gives null even when it is on disk.
PresetTreeViewItem* findByUrl(juce::TreeViewItem* item, const juce::String& url) {
    if (item == nullptr)
        return nullptr;
    if (auto* own = dynamic_cast<PresetTreeViewItem*>(item); own != nullptr && own->getUrl() == url)
        return own;
    for (int i = 0; i < item->getNumSubItems(); ++i)
        if (auto* found = findByUrl(item->getSubItem(i), url))
            return found;
    return nullptr;
}

// On Yes, acts on the item of that URL when the tree still exists and still
// shows it (the item asked about may have been rebuilt or gone meanwhile).
class TreeItemQuestion : public PopupAlertDialogCallback {
public:
    TreeItemQuestion(juce::TreeView* tree, const juce::String& url, std::function<void(PresetTreeViewItem&)> onYes)
        : tree(tree), url(url), onYes(std::move(onYes)) {}
    void alertClosed(int result) override {
        if (result != 1 || tree == nullptr)
            return;
        if (auto* item = findByUrl(tree->getRootItem(), url))
            onYes(*item);
    }

private:
    juce::Component::SafePointer<juce::TreeView> tree;
    juce::String url;
    std::function<void(PresetTreeViewItem&)> onYes;
};

} // namespace

namespace {

// Runs f on the item of that URL while the tree exists and shows it.
std::function<void()> onItem(juce::TreeView* tree, const juce::String& url,
                             std::function<void(PresetTreeViewItem&)> f) {
    juce::Component::SafePointer<juce::TreeView> safe(tree);
    return [safe, url, f] {
        if (safe != nullptr)
            if (auto* item = findByUrl(safe->getRootItem(), url))
                f(*item);
    };
}

// Selects the child named name (the item itself when none), others
// deselected.
void selectChildNamed(PresetTreeViewItem& item, const juce::String& name) {
    for (int i = 0; i < item.getNumSubItems(); ++i)
        if (auto* child = dynamic_cast<PresetTreeViewItem*>(item.getSubItem(i)); child != nullptr && child->getName() == name) {
            // Selecting sends the item's selection change, which lists its presets; after a rename
            // this refills the list under the new name.
            child->setSelected(true, true);
            return;
        }
    item.setSelected(true, true);
}

constexpr const char* kInvalidLetters = "This name cannot be used because it contains invalid letters.";

} // namespace

void PresetTreeViewItem::showDirectory() {
    const auto path = userFolderPath(owner->getFileSystem(), url);
    // A folder gone since the tree was built (or a file in its place) opens
    // nothing.
    if (path.isEmpty() || !filesystem::toFile(path).isDirectory())
        return;
    // The page owns the tree, so a tree that still exists proves that the page pointer used in the
    // callback is valid too.
    juce::Component::SafePointer<juce::TreeView> tree(getOwnerView());
    auto* page = owner;
    showFolderInFileManager(filesystem::toFile(path), owner->getProcessStarter(), [tree, page](const juce::String& text) {
        if (tree != nullptr)
            page->getAlerts().showMessage(juce::MessageBoxIconType::WarningIcon, text, tree.getComponent());
    });
}

void PresetTreeViewItem::renameFolder() {
    auto* parent = dynamic_cast<PresetTreeViewItem*>(getParentItem());
    const auto path = owner->getFileSystem().urlToPath(url);
    if (editor == nullptr || parent == nullptr || path.isEmpty())
        return;
    const auto folder = filesystem::toFile(path);
    const auto parentFolder = folder.getParentDirectory();
    const auto oldName = name;
    // An empty answer means the name is accepted; any other text is the message for the user. The
    // unchanged name passes here, before the test for an existing folder, which would otherwise
    // find the folder itself; the accepting step then does nothing with it.
    auto check = [oldName, parentFolder](const juce::String& newName) -> juce::String {
        if (newName == oldName)
            return {};
        if (newName.isEmpty())
            return "Please specify a new name for this folder.";
        // A name is one plain component: "/", "\", ",", "." and ".." would
        // move the folder elsewhere or break the comma-joined lists, and a
        // name beginning with "." would hide it.
        if (!filesystem::isValidName(newName))
            return kInvalidLetters;
        // Gives the user a clear message while the dialog is open. It is not what protects the
        // other folder: that is the rename itself, which refuses a taken name.
        if (filesystem::isPresent(parentFolder.getChildFile(newName)))
            return "A folder with that name already exists. Please choose another name.";
        return {};
    };
    juce::Component::SafePointer<juce::TreeView> tree(getOwnerView());
    auto* page = owner;
    const auto parentUrl = parent->getUrl();
    const auto folderUrl = url;
    // Everything is captured by value, as this item may be gone when the dialog is answered.
    // Renaming "[User]/Pads" to Keys uses folderUrl "[User]/Pads" and parentUrl "[User]", and
    // reports the move to "[User]/Keys".
    auto accepted = [tree, page, folder, parentFolder, oldName, parentUrl, folderUrl](const juce::String& newName) {
        if (newName == oldName)
            return;
        // Never replaces: a name taken meanwhile fails like any other.
        if (!filesystem::renameNoReplace(folder, parentFolder.getChildFile(newName))) {
            if (tree != nullptr)
                page->getAlerts().showMessage(
                    juce::MessageBoxIconType::WarningIcon,
                    "Folder could not be renamed. Please ensure that you have permission to rename this folder.",
                    tree.getComponent());
            return;
        }
        // The folder is already renamed on disk at this point; without the tree there is no page
        // left to tell.
        if (tree == nullptr)
            return;
        // What pointed into the folder (the document, favourites, ...) follows it.
        page->presetFileMoved(folderUrl, filesystem::joinUrl(parentUrl, newName));
        // Reopening the parent replaces the renamed item with one carrying the new name and URL,
        // which is then selected. This comes after presetFileMoved, so the favourites already
        // point to the new place when the folder is listed.
        if (auto* parentItem = findByUrl(tree->getRootItem(), parentUrl)) {
            parentItem->reopen();
            selectChildNamed(*parentItem, newName);
        }
    };
    editor->askName("Rename Folder", name, check, accepted);
}

void PresetTreeViewItem::newCategory() {
    if (editor == nullptr)
        return;
    auto* settings = owner->getSettings();
    const auto categories = GlobalSettings::getPresetCategories(settings);
    auto check = [categories](const juce::String& newName) -> juce::String {
        if (newName.isEmpty())
            return "Please specify a name for this category.";
        if (!filesystem::isValidName(newName))
            return kInvalidLetters;
        if (categories.contains(newName))
            return "A category with that name already exists. Please choose another name.";
        return {};
    };
    const auto reopenIt = onItem(getOwnerView(), url, [](PresetTreeViewItem& item) { item.reopen(); });
    editor->askName("New Category Name", {}, check, [settings, reopenIt](const juce::String& newName) {
        // Reads the list again instead of using the copy taken for the check, so that categories
        // changed while the dialog was open are not written back to their old state.
        auto current = GlobalSettings::getPresetCategories(settings);
        current.add(newName);
        GlobalSettings::setPresetCategories(settings, current);
        reopenIt();
    });
}

void PresetTreeViewItem::renameCategory() {
    auto* parent = dynamic_cast<PresetTreeViewItem*>(getParentItem());
    if (editor == nullptr || parent == nullptr)
        return;
    auto* settings = owner->getSettings();
    const auto categories = GlobalSettings::getPresetCategories(settings);
    const auto oldName = name;
    auto check = [categories, oldName](const juce::String& newName) -> juce::String {
        if (newName == oldName)
            return {};
        if (newName.isEmpty())
            return "Please specify a new name for this category.";
        if (!filesystem::isValidName(newName))
            return kInvalidLetters;
        if (categories.contains(newName))
            return "A category with that name already exists. Please choose another name.";
        return {};
    };
    juce::Component::SafePointer<juce::TreeView> tree(getOwnerView());
    const auto parentUrl = parent->getUrl();
    editor->askName("Rename Category", name, check, [tree, settings, oldName, parentUrl](const juce::String& newName) {
        // As with a new category, the list is read afresh. If the rename reports failure, nothing
        // is stored. The stored change does not depend on the tree; only the refresh below needs
        // it.
        auto current = GlobalSettings::getPresetCategories(settings);
        if (!current.rename(oldName, newName))
            return;
        GlobalSettings::setPresetCategories(settings, current);
        if (tree != nullptr)
            if (auto* categoriesItem = findByUrl(tree->getRootItem(), parentUrl)) {
                categoriesItem->reopen();
                selectChildNamed(*categoriesItem, newName);
            }
    });
}

juce::String PresetTreeViewItem::entryPath() const {
    // The folder that holds the entry, resolved as every user folder is;
    // the entry's own name is not resolved (it may be a link leading out).
    const auto parentUrl = url.upToLastOccurrenceOf("/", false, false);
    // Accepts just a name that is one plain component, so that the joined path is a direct entry
    // of the parent folder. "[User]/Pads/Warm" gives the resolved path of "[User]/Pads" followed
    // by "/Warm". An empty result means there is no such entry, and linkTargetOf then answers that
    // it is no link.
    if (kind != UserFolder || parentUrl.isEmpty() || name.isEmpty() || name == "." || name == ".."
        || name.containsChar('/'))
        return {};
    const auto parentPath = userFolderPath(owner->getFileSystem(), parentUrl);
    return parentPath.isEmpty() ? juce::String() : parentPath + "/" + name;
}

namespace {

// Where the entry's link leads, or empty when it is not a link.
juce::String linkTargetOf(const juce::String& path) {
    if (path.isEmpty())
        return {};
    const auto native = filesystem::toFile(path).getFullPathName();
    struct stat st {};
    // lstat looks at the entry itself; stat would follow the link and describe the folder it leads
    // to.
    if (::lstat(native.toRawUTF8(), &st) != 0 || !S_ISLNK(st.st_mode))
        return {};
    std::string target(4096, '\0');
    const auto length = ::readlink(native.toRawUTF8(), target.data(), target.size());
    // readlink writes no terminating zero, so the returned length sets where the target ends. If
    // it cannot be read, "?" keeps the answer non-empty, since callers take an empty string to
    // mean the entry is not a link and would go on to delete a folder's contents.
    return length > 0 ? utf8::fromRawBytes(target.data(), static_cast<std::size_t>(length)) : juce::String("?");
}

} // namespace

// Shows the question and leaves the work to deleteFolder, which looks at the disk again. What was
// a folder or a link when asked may have changed by the time of the answer.
void PresetTreeViewItem::askDeleteFolder() {
    auto* tree = getOwnerView();
    const auto shownName = logging::escapeControlCharacters(name);
    const auto target = linkTargetOf(entryPath());
    // A link is removed as a link: the question says so, and where it leads.
    const auto question =
        target.isEmpty()
            ? "Would you like to delete the folder \"" + shownName + "\" and all of its contents?"
            : "The folder \"" + shownName + "\" is a link to " + logging::escapeControlCharacters(target) +
                  ".\n\nWould you like to delete the link? The folder it leads to keeps all of its contents.";
    owner->getAlerts().showYesNo(juce::MessageBoxIconType::QuestionIcon, question,
                                 new TreeItemQuestion(tree, url, [](PresetTreeViewItem& i) { i.deleteFolder(); }),
                                 tree);
}

namespace {

// Collects what a listing finds.
class CollectPresets final : public presetfinder::Callback {
public:
    void addPresets(const PresetDescriptor* first, const PresetDescriptor* last) override {
        found.insert(found.end(), first, last);
    }
    std::vector<PresetDescriptor> found;
};

// The names of the files whose presets the browser lists in the folder.
std::set<juce::String> listedFileNames(const filesystem::FileSystem& fileSystem, const juce::String& folderUrl) {
    CollectPresets collect;
    // Runs without a filter, since the result decides which files may be deleted: a preset
    // filtered out here would count as a file the browser does not show and be kept.
    presetfinder::listFolderPresets(presetfinder::FilterMode::None, URLs(), fileSystem, {}, folderUrl, collect);
    std::set<juce::String> names;
    // Both URLs are given the same root before they are compared, as a preset may be listed under
    // a different root tag than its folder. The name is cut at the next slash, so with the prefix
    // "[User]/Pads/" a URL going on as "Set.fxb/3" yields "Set.fxb", and several programs of one
    // bank give a single name in the set.
    const auto prefix = filesystem::replaceUrlRoot(folderUrl, filesystem::kUserRoot) + "/";
    for (const auto& preset : collect.found) {
        const auto url = filesystem::replaceUrlRoot(preset.url, filesystem::kUserRoot);
        if (url.startsWith(prefix))
            names.insert(url.substring(prefix.length()).upToFirstOccurrenceOf("/", false, false));
    }
    return names;
}

// At most `most` of the paths, one a line, bytes that are not UTF-8 as \xNN.
juce::String pathLines(const juce::StringArray& paths, int most) {
    juce::String text;
    for (int i = 0; i < paths.size() && i < most; ++i)
        text << logging::escapeControlCharacters(paths[i]) << "\n";
    // Tells how many were left out: 12 paths with a limit of 10 give ten lines and "... and 2
    // more".
    if (paths.size() > most)
        text << "... and " << (paths.size() - most) << " more\n";
    return text;
}

// At most `most` of the paths, joined by ", " (for the log, which escapes).
juce::String joinSome(const juce::StringArray& paths, int most) {
    juce::StringArray some;
    for (int i = 0; i < paths.size() && i < most; ++i)
        some.add(paths[i]);
    auto text = some.joinIntoString(", ");
    if (paths.size() > most)
        text << " and " << (paths.size() - most) << " more";
    return text;
}

} // namespace

// Runs after a Yes and tests in a fixed order: a link, a folder that is gone, then the real
// removal. The result is refused, partly done or complete, and each leaves the tree differently.
// Some branches end by deleting this item, so nothing may use its members after those calls.
void PresetTreeViewItem::deleteFolder() {
    const auto& fileSystem = owner->getFileSystem();
    const auto library = fileSystem.getFolder("Presets");
    const auto entry = entryPath();
    const auto shownName = logging::escapeControlCharacters(name);
    auto warn = [this](const juce::String& text) {
        owner->getAlerts().showMessage(juce::MessageBoxIconType::WarningIcon, text, getOwnerView());
    };
    // Must come before the path is resolved below: the link has to be removed as an entry, without
    // the folder it leads to being treated as the one to delete.
    if (linkTargetOf(entry).isNotEmpty() && library.isNotEmpty()) {
        deleteLink(filesystem::toFile(library), filesystem::toFile(entry));
        return;
    }
    const auto path = fileSystem.urlToPath(url);
    if (path.isEmpty() || library.isEmpty() || !filesystem::toFile(path).isDirectory()) {
        // Gone meanwhile (or a file in its place): said, and the tree shows
        // what is there now.
        warn("The folder \"" + shownName + "\" was not deleted: it is no longer there.");
        if (editor != nullptr)
            editor->log("Delete Folder " + (entry.isNotEmpty() ? entry : url) + ": not deleted, it is no longer there");
        // Relisting the parent destroys this item, which is why the alert and the log entry come
        // first and the return follows directly.
        if (auto* parent = dynamic_cast<PresetTreeViewItem*>(getParentItem()))
            parent->reopenAndList();  // deletes this item
        return;
    }
    // Strictly inside the library, never the library itself, links never
    // followed. Only what the browser lists goes (the whole tree went, with
    // what it never showed: a Latin-1 sub-folder, hidden and other files);
    // the rest stays with its folders, named in the alert and the log.
    const auto folderUrl = url;
    // The callback names the files that may go in each folder visited. The relative path is
    // appended to the folder's URL as it stands, and the URL is copied beforehand so that the
    // callback does not read this item.
    const auto result = filesystem::removeFolderInside(
        filesystem::toFile(library), filesystem::toFile(path),
        [&fileSystem, folderUrl](const juce::String& relative) {
            return listedFileNames(fileSystem, folderUrl + relative);
        });
    if (result.refused) {
        owner->getAlerts().showMessage(
            juce::MessageBoxIconType::WarningIcon,
            "The folder could not be deleted. Please ensure that you have permission to delete this folder.",
            getOwnerView());
        return;
    }
    // Part of the content may be gone even though the folder stays. Kept and failed entries are
    // reported apart, because only the second group is a matter of permissions. The alert names up
    // to 10 of each and the log up to 50.
    if (!result.removed) {
        // What the browser never showed stays, and so does the folder.
        juce::String text = "The folder " + name + " was not deleted.\n";
        if (!result.kept.isEmpty()) {
            text << "\nIt holds what the browser does not show, and that was kept:\n" << pathLines(result.kept, 10);
            if (editor != nullptr)
                editor->log("Delete Folder " + path + ": kept, as the browser does not list them: " +
                            joinSome(result.kept, 50));
        }
        if (!result.failed.isEmpty()) {
            text << "\nThese could not be deleted. Please ensure that you have permission to delete them:\n"
                 << pathLines(result.failed, 10);
            if (editor != nullptr)
                editor->log("Delete Folder " + path + ": could not delete " + joinSome(result.failed, 50));
        }
        if (result.deleted > 0)
            text << "\nWhat the browser showed in it was deleted.";
        owner->getAlerts().showMessage(juce::MessageBoxIconType::WarningIcon, text.trimEnd(), getOwnerView());
        // The folder still exists, so this item stays in the tree and just its sub-folders and
        // presets are listed again.
        reopenAndList();
        return;
    }
    auto* parent = getParentItem();
    if (parent == nullptr)
        return;
    // The parent is selected first, so the selection rests on an item that survives and the list
    // no longer shows the deleted folder. removeSubItem then frees this object and must remain the
    // last statement.
    parent->setSelected(true, true);
    parent->removeSubItem(getIndexInParent());  // deletes this item
}

// Removes the link and reports the outcome. On failure the tree is left as it was, with the reason
// in the alert and the log; on success the item goes the same way as in deleteFolder.
void PresetTreeViewItem::deleteLink(const juce::File& library, const juce::File& link) {
    // Only the link goes; the folder it leads to, inside the library or
    // out of it, is never entered.
    const auto result = filesystem::removeLinkInside(library, link);
    const auto path = link.getFullPathName();
    if (!result.removed) {
        owner->getAlerts().showMessage(
            juce::MessageBoxIconType::WarningIcon,
            "The link \"" + logging::escapeControlCharacters(name) + "\" could not be deleted: " + result.why +
                ". Please ensure that you have permission to change the folder that holds it.",
            getOwnerView());
        if (editor != nullptr)
            editor->log("Delete Folder " + path + ": the link could not be deleted: " + result.why);
        return;
    }
    if (editor != nullptr)
        editor->log("Delete Folder " + path + ": deleted the link; the folder it led to (" + result.target +
                    ") keeps its contents");
    auto* parent = getParentItem();
    if (parent == nullptr)
        return;
    parent->setSelected(true, true);
    parent->removeSubItem(getIndexInParent());  // deletes this item
}

void PresetTreeViewItem::reopenAndList() {
    // Sub-folders and presets may have gone: listed again.
    updateHasChildren();
    // A closed item has no children to refresh and will list them when it is next opened.
    if (isOpen())
        reopen();
    // Selecting an item that is already selected sends no notification, so the handler is called
    // directly; otherwise the selection change does the listing.
    if (isSelected())
        itemSelectionChanged(true);
    else
        setSelected(true, true);
}

void PresetTreeViewItem::askDeleteCategory() {
    auto* tree = getOwnerView();
    owner->getAlerts().showYesNo(juce::MessageBoxIconType::QuestionIcon, "Would you like to delete this category?",
                                 new TreeItemQuestion(tree, url, [](PresetTreeViewItem& i) { i.deleteCategory(); }),
                                 tree);
}

void PresetTreeViewItem::deleteCategory() {
    auto* settings = owner->getSettings();
    // Read at the time of the answer, so changes made while the question was open are kept. The
    // entry is removed by name, then the parent is selected before this item is deleted, as for a
    // folder.
    auto categories = GlobalSettings::getPresetCategories(settings);
    categories.remove(name);
    GlobalSettings::setPresetCategories(settings, categories);
    auto* parent = getParentItem();
    if (parent == nullptr)
        return;
    parent->setSelected(true, true);
    parent->removeSubItem(getIndexInParent());  // deletes this item
}

bool PresetTreeViewItem::isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails& details) {
    if (kind != User && kind != UserFolder)
        return false;
    // The first line of the drag text is the folder the presets come from. Dragging from
    // "[User]/Pads" is refused over Pads itself, where a drop would change nothing, and accepted
    // over other user folders. Empty text gives no lines and is refused.
    juce::StringArray lines;
    lines.addLines(details.description.toString());
    return lines.size() > 0 && lines[0] != url;
}

void PresetTreeViewItem::itemDropped(const juce::DragAndDropTarget::SourceDetails& details, int) {
    juce::StringArray lines;
    lines.addLines(details.description.toString());
    if (lines.isEmpty())
        return;
    // Shift is read at the moment of the drop, not when the drag began, and turns every move into
    // a copy. The lines go on whole, source folder included, because PresetMoveJob starts reading
    // its URL and action pairs at index 1.
    owner->dropPresets(lines, url, juce::ModifierKeys::getCurrentModifiers().isShiftDown());
}
