/*
 * Lists the factory and user partsets of one kind in a tree, loads the one selected and lets the
 * user delete some. The root item builds its rows when it opens and drops them when it closes, and
 * rebuild() uses this to refresh the list after a change. Selecting a row loads it at once, so OK
 * and Cancel only tell the editor how the browser was closed. Deleting goes through a
 * confirmation: a user partset is removed from disk, while a factory one is only entered in the
 * deleted list, which the root item skips.
 */
#include "editor/PartsetBrowser.h"

#include "browser/panes/FoundPresetsList.h"

#include "core/files/FileSystem.h"
#include "core/plugin/PresetLoader.h"
#include "core/presets/Partsets.h"
#include "core/resources/SharedResources.h"
#include "editor/EditorBase.h"
#include "toolkit/base/Alerts.h"
#include "toolkit/graphics/Icons.h"
#include "toolkit/overlay/HoverBox.h"
#include "toolkit/theme/Palette.h"
#include "toolkit/title/TitleComp.h"

namespace {

// Falls back to a framework font of the default height when the FontHolder throws, so the rows can
// still be drawn.
juce::Font fontOf(bool regular2) {
    try {
        return regular2 ? FontHolder::getInstance()->getRegular2() : FontHolder::getInstance()->getRegular();
    } catch (const std::exception&) {
        return juce::Font(FontHolder::defaultHeight);
    }
}

// Shared by root and partset rows. Drawing starts at the item's indent, so the selection
// background begins at minus that indent and is wider by the same amount: at an indent of 20 it
// runs from -20 to the row's right edge. The items allow this with setDrawsInLeftMargin(true);
// otherwise it would be clipped.
void paintRow(juce::TreeViewItem& item, juce::Graphics& g, int width, int height, const juce::String& text,
              const juce::Font& font, juce::Drawable* icon) {
    if (item.isSelected()) {
        const int left = item.getItemPosition(false).getX();
        auto* tree = item.getOwnerView();
        const bool focused = tree != nullptr && tree->hasKeyboardFocus(true);
        fillRowBackground(g, juce::Rectangle<float>(static_cast<float>(-left), 0.0f, static_cast<float>(width + left),
                                                    static_cast<float>(height)),
                          focused);
    }
    g.setColour(ColourPalette(5));
    g.setFont(font);
    // The text starts at 24, clear of the icon, which takes x 3 to 19.
    g.drawText(text, 24, 0, width, height, juce::Justification::centredLeft, true);
    if (icon != nullptr)
        icon->drawWithin(g, juce::Rectangle<float>(3.0f, 3.0f, 16.0f, 16.0f),
                         juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid, 1.0f);
}

// One partset row, without children. The browser reference and the icon belong to the browser, so
// a row must not outlive it; the browser's destructor deletes the rows first.
class NodePartsetTreeViewItem : public juce::TreeViewItem {
public:
    NodePartsetTreeViewItem(PartsetBrowserComponent& browser, const juce::String& name, const juce::String& url,
                            juce::Drawable* icon)
        : browser(browser), name(name), url(url), icon(icon), font(fontOf(false)) {
        setDrawsInLeftMargin(true);
        setLinesDrawnForSubItems(false);
    }
    const juce::String& getName() const { return name; }
    const juce::String& getUrl() const { return url; }

    bool mightContainSubItems() override { return false; }
    juce::String getUniqueName() const override { return url; }
    int getItemHeight() const override { return 23; }
    void paintItem(juce::Graphics& g, int width, int height) override {
        paintRow(*this, g, width, height, name, font, icon);
    }
    void itemClicked(const juce::MouseEvent& e) override {
        if (!e.mods.isPopupMenu())
            return;
        juce::PopupMenu menu;
        menu.addItem(1, "Delete");
        // The menu answers later, and a rebuild may have deleted this item by then. The callback
        // therefore captures the tree and the browser instead of the item, and touches the browser
        // only while the tree still exists.
        juce::Component::SafePointer<juce::TreeView> tree(getOwnerView());
        auto* owner = &browser;
        menu.showMenuAsync(juce::PopupMenu::Options().withMousePosition(), [tree, owner](int result) {
            if (tree != nullptr && result == 1)
                owner->askDeleteSelected();
        });
    }
    // The click before it has already selected and loaded the partset, so a double click only has
    // to close with OK.
    void itemDoubleClicked(const juce::MouseEvent& e) override {
        if (e.mods.isLeftButtonDown() || !e.mods.isAnyMouseButtonDown())
            if (!e.mods.isPopupMenu())
                browser.close(true);
    }
    // Deselecting does nothing. When several rows are selected, each newly selected one is loaded
    // in turn.
    void itemSelectionChanged(bool isNowSelected) override {
        if (isNowSelected)
            browser.load(url);
    }

private:
    PartsetBrowserComponent& browser;
    juce::String name, url;
    juce::Drawable* icon;
    juce::Font font;
};

} // namespace

class RootPartsetTreeViewItem : public juce::TreeViewItem {
public:
    explicit RootPartsetTreeViewItem(PartsetBrowserComponent& browser) : browser(browser), font(fontOf(true)) {
        setDrawsInLeftMargin(true);
        setLinesDrawnForSubItems(false);
    }
    bool mightContainSubItems() override { return true; }
    int getItemHeight() const override { return 22; }
    // The rows exist only while the root is open. Closing deletes them; opening reads the deleted
    // list and the user folder again.
    void itemOpennessChanged(bool isNowOpen) override {
        if (!isNowOpen) {
            clearSubItems();
            return;
        }
        // Rows that are already there are kept, so that a repeated call does not list the partsets
        // twice.
        if (getNumSubItems() > 0)
            return;
        // Factory partsets in bank order, skipping the hidden ones; the URL
        // counts every child.
        if (browser.factoryPartsets != nullptr) {
            // Counts from 1 and goes up before the deleted check: with the second of three hidden,
            // the others keep the numbers 1 and 3. Numbering only the visible rows would make a
            // URL point to another partset after a deletion.
            int n = 0;
            for (auto* child : browser.factoryPartsets->getChildIterator()) {
                ++n;
                const auto url = juce::String(filesystem::kFactoryPartsetRoot) + "/" + juce::String(n);
                if (browser.deleted.contains(url, true))
                    continue;
                addSubItem(new NodePartsetTreeViewItem(browser, child->getStringAttribute("Name"), url,
                                                       browser.documentIcon.get()));
            }
        }
        // Then the user's files, sorted ignoring case; not read here.
        const auto folder = browser.getUserFolder();
        // A missing folder just means no user partsets; the factory rows stay.
        if (folder.isDirectory()) {
            // A name that is not UTF-8 is passed over (and logged) by the listing.
            auto files = browser.fileSystem.listEntries(folder, filesystem::EntryKind::files, "*.xml");
            std::sort(files.begin(), files.end(),
                      [](const filesystem::FolderEntry& a, const filesystem::FolderEntry& b) {
                          return a.name.compareIgnoreCase(b.name) < 0;
                      });
            // The row shows the name without its extension, but the URL keeps the full file name,
            // because loading and deleting find the file through it.
            for (const auto& file : files)
                addSubItem(new NodePartsetTreeViewItem(
                    browser, file.file.getFileNameWithoutExtension(),
                    juce::String(filesystem::kUserPartsetRoot) + "/" + browser.descriptor.getId() + "/" + file.name,
                    browser.documentIcon.get()));
        }
    }
    void paintItem(juce::Graphics& g, int width, int height) override {
        paintRow(*this, g, width, height, browser.descriptor.getName(), font, browser.folderIcon.get());
    }
    void itemClicked(const juce::MouseEvent& e) override {
        if (!e.mods.isPopupMenu())
            return;
        // As for the rows, the tree's safe pointer is tested before the browser is used, since the
        // menu may be answered after both have gone.
        juce::Component::SafePointer<juce::TreeView> tree(getOwnerView());
        auto* owner = &browser;
        browser.createRootMenu().showMenuAsync(juce::PopupMenu::Options().withMousePosition(),
                                               [tree, owner](int result) {
                                                   if (tree != nullptr)
                                                       owner->handleRootMenuResult(result);
                                               });
    }

private:
    PartsetBrowserComponent& browser;
    juce::Font font;
};

// Return accepts like OK. Delete and Backspace are used up even when they do nothing; other keys
// go on to the base class.
bool PartsetTreeView::keyPressed(const juce::KeyPress& key) {
    if (key == juce::KeyPress::returnKey) {
        browser.close(true);
        return true;
    }
    if (key == juce::KeyPress::deleteKey || key == juce::KeyPress::backspaceKey) {
        // Only the first selected item is tested, so with the root row alone selected no question
        // is asked.
        if (dynamic_cast<NodePartsetTreeViewItem*>(getSelectedItem(0)) != nullptr)
            browser.askDeleteSelected();
        return true;
    }
    return SDFTreeView::keyPressed(key);
}

PartsetBrowserComponent::PartsetBrowserComponent(const PartsetDescriptor& d, const juce::StringArray& deletedList,
                                                 std::shared_ptr<const juce::XmlElement> factory, int id,
                                                 PresetLoader& l, const filesystem::FileSystem& fs, EditorBase& e)
    : descriptor(d), deleted(deletedList), factoryPartsets(std::move(factory)), partsetId(id), loader(l),
      fileSystem(fs), editor(e), startProcess(startDetachedProcess) {
    // The tree is handed to the container below; the browser keeps this plain pointer to reach it.
    tree = new PartsetTreeView(*this);
    tree->setColour(juce::TreeView::backgroundColourId, ColourPalette(1));
    tree->setOpenCloseButtonsVisible(false);
    container = std::make_unique<TitleContainerComp>(tree);
    folderIcon = gfx::loadIcon("framework/folder.svg", ColourPalette(15));
    documentIcon = gfx::loadIcon("framework/document.svg", ColourPalette(14));
    setOpaque(true);
    container->getTitle()->setTitle(descriptor.getName());
    container->getTitle()->setSubtitle("Settings");
    addAndMakeVisible(container.get());
    tree->setRootItemVisible(true);
    tree->setExplicitFocusOrder(1);
    // Several partsets can be deleted with one question; deleteSelected() goes through the whole
    // selection.
    tree->setMultiSelectEnabled(true);
    rootItem = std::make_unique<RootPartsetTreeViewItem>(*this);
    // Opening builds the rows at once through itemOpennessChanged. The icons have to be loaded by
    // now, because each row copies the icon pointer when it is made.
    rootItem->setOpen(true);
    tree->setRootItem(rootItem.get());
    okButton = std::make_unique<juce::TextButton>("OK");
    cancelButton = std::make_unique<juce::TextButton>("Cancel");
    for (auto* b : {okButton.get(), cancelButton.get()}) {
        addAndMakeVisible(b);
        b->addListener(this);
        b->setWantsKeyboardFocus(true);
    }
    // Comes last because setSize calls resized(), which needs the container and both buttons.
    setSize(230, 300);
}

// A tree view does not own its root item, so it has to let go of it before the item is deleted.
PartsetBrowserComponent::~PartsetBrowserComponent() {
    tree->setRootItem(nullptr);
    rootItem.reset();
}

// Without a Partsets folder this is an empty File, which is no directory, so the callers treat it
// like a folder that does not exist.
juce::File PartsetBrowserComponent::getUserFolder() const {
    const auto partsets = fileSystem.getFolder("Partsets");
    return partsets.isEmpty() ? juce::File() : filesystem::toFile(partsets + "/" + descriptor.getId());
}

// Does nothing outside a HoverBox. The editor is told first, while the browser is still in place
// for it to query, and only then is the box dismissed.
void PartsetBrowserComponent::close(bool ok) {
    auto* box = findParentComponentOfClass<HoverBox>();
    if (box == nullptr)
        return;
    editor.partsetBrowserClosed(this, ok);
    dismissModal(box);
}

// Deletes every row and makes new ones, so item pointers and references into rows taken before
// this call are no longer valid.
void PartsetBrowserComponent::rebuild() {
    rootItem->setOpen(false);
    rootItem->setOpen(true);
}

juce::PopupMenu PartsetBrowserComponent::createRootMenu() const {
    juce::PopupMenu menu;
    menu.addItem(1, "Restore Factory Partsets");
    menu.addSeparator();
    menu.addItem(2, filesystem::showDirectoryText());
    return menu;
}

// The numbers match the items of createRootMenu(); a menu closed without a choice gives 0 and
// falls through. Restoring only clears the deleted list, so it brings back factory partsets but no
// user file that was removed.
void PartsetBrowserComponent::handleRootMenuResult(int result) {
    if (result == 1) {
        deleted.clear();
        rebuild();
    } else if (result == 2) {
        // An argument vector, never the framework's reveal (a shell command
        // line with the user's path in it).
        const auto folder = getUserFolder();
        if (!folder.isDirectory())
            return;
        // If the browser has gone by the time a message arrives, the message is dropped.
        juce::Component::SafePointer<PartsetBrowserComponent> self(this);
        showFolderInFileManager(folder, startProcess, [self](const juce::String& text) {
            if (self != nullptr)
                showMessageAlert(juce::MessageBoxIconType::WarningIcon, text, nullptr, self.getComponent());
        });
    }
}

void PartsetBrowserComponent::askDeleteSelected() {
    const auto text = tree->getNumSelectedItems() == 1
                          ? "Are you sure you want to remove the selected partset?"
                          : "Are you sure you want to remove the selected partsets?";
    // Holds the browser by safe pointer, because it can be closed while the question is still
    // open. Any answer other than 1 leaves the partsets alone.
    struct Confirmation : PopupAlertDialogCallback {
        explicit Confirmation(PartsetBrowserComponent* b) : browser(b) {}
        void alertClosed(int result) override {
            if (result == 1 && browser != nullptr)
                browser->deleteSelected();
        }
        juce::Component::SafePointer<PartsetBrowserComponent> browser;
    };
    showYesNoAlert(juce::MessageBoxIconType::QuestionIcon, text, new Confirmation(this), tree);
}

// The rebuild waits until the loop is done: it deletes the rows, and with them the selection being
// walked and the URL being read.
void PartsetBrowserComponent::deleteSelected() {
    for (int i = 0; i < tree->getNumSelectedItems(); ++i) {
        auto* node = dynamic_cast<NodePartsetTreeViewItem*>(tree->getSelectedItem(i));
        // The root row can be part of the selection and is passed over.
        if (node == nullptr)
            continue;
        const auto& url = node->getUrl();
        if (filesystem::isUserPartsetUrl(url)) {
            // Only a regular file (or the link to one), through the URL check.
            const auto path = fileSystem.urlToPath(url);
            if (path.isNotEmpty())
                filesystem::removePresetFile(filesystem::toFile(path));
        } else if (filesystem::isFactoryPartsetUrl(url) && !deleted.contains(url, true)) {
            // The factory data itself is not touched. The check before it ignores case, as the
            // lookup in the root item does, so a URL is not entered twice.
            deleted.add(url);
        }
    }
    rebuild();
}

void PartsetBrowserComponent::load(const juce::String& url) { loader.loadPartset(partsetId, url); }

// The constructor declares the component opaque, so this has to fill all of it; nothing behind it
// is drawn.
void PartsetBrowserComponent::paint(juce::Graphics& g) { g.fillAll(ColourPalette(0)); }

// Receives the keys that the focused child did not use. Escape closes like Cancel.
bool PartsetBrowserComponent::keyPressed(const juce::KeyPress& key) {
    if (key == juce::KeyPress::escapeKey) {
        close(false);
        return true;
    }
    return false;
}

// At 230 x 300 the container gets the upper 260. The buttons start at y 268, OK from x 86 to 150
// and Cancel from 158 to 222. Below a height of 40 the container shrinks to 0 instead of going
// negative.
void PartsetBrowserComponent::resized() {
    const int w = getWidth(), h = getHeight();
    container->setBounds(0, 0, w, std::max(0, h - 40));
    okButton->setBounds(w - 144, h - 32, 64, 24);
    cancelButton->setBounds(w - 72, h - 32, 64, 24);
}

// OK is the only button that accepts; Cancel comes out as false.
void PartsetBrowserComponent::buttonClicked(juce::Button* button) { close(button == okButton.get()); }
