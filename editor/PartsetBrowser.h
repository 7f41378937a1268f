// The partset browser: the small box that the part's open button (UI
// command 1020 with the part) shows over the editor. A tree lists the
// part's factory partsets (those not hidden by the user) and the user's
// partset files; selecting one loads it at once as a preview (one undoable
// step that replaces the previous preview). OK keeps what is loaded and
// stores the hidden factory partsets; Cancel, Escape or any close without OK
// makes the editor restore the document from before. The root's menu brings
// hidden factory partsets back and shows the user folder; a partset's menu,
// Delete and Backspace ask before deleting the selected partsets (user
// files at once, factory partsets hidden until OK).
//
// Owned by its hover box; message thread only.
#pragma once

#include "browser/panes/ShowFolder.h"
#include "toolkit/views/SDFTreeView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class EditorBase;
class PartsetDescriptor;
class PresetLoader;
class TitleContainerComp;
namespace filesystem {
class FileSystem;
}

class PartsetBrowserComponent;

class PartsetTreeView : public SDFTreeView {
public:
    explicit PartsetTreeView(PartsetBrowserComponent& browser) : browser(browser) {}
    bool keyPressed(const juce::KeyPress& key) override;

private:
    PartsetBrowserComponent& browser;
};

class PartsetBrowserComponent : public juce::Component, public juce::Button::Listener {
public:
    PartsetBrowserComponent(const PartsetDescriptor& descriptor, const juce::StringArray& deletedFactoryPartsets,
                            std::shared_ptr<const juce::XmlElement> factoryPartsets, int partsetId,
                            PresetLoader& loader, const filesystem::FileSystem& fileSystem, EditorBase& editor);
    ~PartsetBrowserComponent() override;

    juce::StringArray getDeletedFactoryPartsets() const { return deleted; }
    const PartsetDescriptor& getPartsetDescriptor() const { return descriptor; }
    int getPartsetId() const { return partsetId; }
    PartsetTreeView& getTree() { return *tree; }
    juce::TreeViewItem& getRootItem() { return *rootItem; }
    juce::TextButton& getOkButton() { return *okButton; }
    juce::TextButton& getCancelButton() { return *cancelButton; }
    // "<data>/Partsets/<part id>".
    juce::File getUserFolder() const;

    // Through the hover box: the editor is told, then the box closes.
    void close(bool ok);
    // The list built again (root closed and opened).
    void rebuild();
    // Item 1 "Restore Factory Partsets", item 2 "Show Directory".
    juce::PopupMenu createRootMenu() const;
    void handleRootMenuResult(int result);
    // The question for the selected partsets; on Yes they are deleted.
    void askDeleteSelected();
    void deleteSelected();
    void load(const juce::String& url);
    // Starts a program with an argument vector, never through a shell ("Show
    // Directory", which warns when no file manager can be started); tests
    // replace it.
    void setProcessStarter(ProcessStarter starter) {
        startProcess = std::move(starter);
    }

    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;
    void buttonClicked(juce::Button* button) override;

private:
    friend class RootPartsetTreeViewItem;
    const PartsetDescriptor& descriptor;
    juce::StringArray deleted;
    std::shared_ptr<const juce::XmlElement> factoryPartsets;
    const int partsetId;
    PresetLoader& loader;
    const filesystem::FileSystem& fileSystem;
    EditorBase& editor;
    std::unique_ptr<juce::TreeViewItem> rootItem;
    PartsetTreeView* tree = nullptr;  // owned by the container
    std::unique_ptr<TitleContainerComp> container;
    std::unique_ptr<juce::TextButton> okButton, cancelButton;
    std::unique_ptr<juce::Drawable> folderIcon, documentIcon;
    ProcessStarter startProcess;
};
