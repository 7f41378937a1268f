// The preset browser's tree of preset sources: favourites, recent presets,
// the factory bank, the host's bank, the user's folders and the categories.
// Selecting an item asks the search thread for that source's presets; user
// folders take presets dropped from the result views. Items exist only while
// their parent is open, so every opening shows the current folders and
// categories. Message thread only.
#pragma once

#include "browser/search/FindPresets.h"
#include "toolkit/views/SDFTreeView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class PresetManagerComponent;
class PresetBrowserHost;
class RecentPresets;

class PresetTreeView : public SDFTreeView {
public:
    class Highlight : public juce::Component {
    public:
        Highlight();
        void paint(juce::Graphics& g) override;
    };

    PresetTreeView();
    ~PresetTreeView() override;

    bool isInterestedInDragSource(const SourceDetails&) override { return true; }
    void itemDragEnter(const SourceDetails& details) override { itemDragMove(details); }
    void itemDragMove(const SourceDetails& details) override;
    void itemDragExit(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;

    Highlight* getHighlight() const { return highlight.get(); }

private:
    juce::TreeViewItem* interestedItemAt(const SourceDetails& details) const;
    std::unique_ptr<Highlight> highlight;
};

class PresetTreeViewItem : public juce::TreeViewItem {
public:
    enum Kind { Root = 0, Factory = 1, HostBank = 2, User = 3, UserFolder = 4, Categories = 5, Category = 6,
                Favourites = 7, Recents = 8 };
    enum MenuItem { restoreFactoryItem = 1, newFolderItem = 2, renameFolderItem = 3, deleteFolderItem = 4,
                    showDirectoryItem = 5, newCategoryItem = 6, renameCategoryItem = 7, deleteCategoryItem = 8 };

    PresetTreeViewItem(const juce::String& name, const juce::String& url, Kind kind, PresetManagerComponent* owner,
                       PresetBrowserHost* editor, presetfinder::Presets* presets, presetfinder::FindPresets* finder,
                       RecentPresets* recentPresets);
    ~PresetTreeViewItem() override;

    bool mightContainSubItems() override { return hasChildren; }
    juce::String getUniqueName() const override { return name; }
    void itemOpennessChanged(bool isNowOpen) override;
    int getItemHeight() const override { return 22; }
    void paintItem(juce::Graphics& g, int width, int height) override;
    void itemClicked(const juce::MouseEvent& e) override;
    void itemSelectionChanged(bool isNowSelected) override;
    bool isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails& details) override;
    void itemDropped(const juce::DragAndDropTarget::SourceDetails& details, int insertIndex) override;
    bool customComponentUsesTreeViewMouseHandler() const override { return false; }

    const juce::String& getUrl() const { return url; }
    const juce::String& getName() const { return name; }
    Kind getKind() const { return kind; }
    void setHostBankAvailable(bool available) { hostBankAvailable = available; }
    void updateHasChildren();
    void addSourceItems();
    void addFolderItems(const juce::String& folderUrl);
    void addCategoryItems();
    // components: a URL split by filesystem::splitUrl.
    void selectPath(const juce::StringArray& components, int depth);
    void reopen();
    juce::PopupMenu createMenu() const;
    void handleMenuResult(int result);
    // "Delete Folder" and "Delete Category": a question, then on Yes the
    // deletion (the folder strictly inside the library) and the parent
    // selected.
    // "Rename Folder", "New Category", "Rename Category": the editor's name
    // dialog, then the change and the tree reopened.
    // "Show Directory": the folder in the file manager, started without a
    // shell (showFolderInFileManager: a warning when none can be started);
    // nothing when the folder is missing.
    void showDirectory();
    void renameFolder();
    void newCategory();
    void renameCategory();
    // The question names the folder; a folder that is a link is named as
    // one, with where it leads, and only the link is deleted.
    void askDeleteFolder();
    void deleteFolder();
    // Lists the item's sub-folders and presets again and selects it.
    void reopenAndList();
    void askDeleteCategory();
    void deleteCategory();

private:
    // The path of a user folder's entry in its parent folder, its own name
    // not resolved (a link stays a link); empty for other items.
    juce::String entryPath() const;
    void deleteLink(const juce::File& library, const juce::File& link);
    void addChild(const juce::String& childName, const juce::String& childUrl, Kind childKind);

    presetfinder::Presets* presets;
    presetfinder::FindPresets* finder;
    RecentPresets* recentPresets;
    juce::String url;
    juce::String name;
    Kind kind;
    bool hasChildren = false;
    PresetManagerComponent* owner;
    bool hostBankAvailable = false;
    juce::Font font;
    PresetBrowserHost* editor;
    juce::Drawable* icon = nullptr;
};
