// The preset browser page, shown by the editor in its content area in place
// of the body. One class serves three modes fixed at construction: browse
// (selecting a preset auditions it, OK loads it), save (a destination user
// folder and the name, author, notes and tags of a new preset file) and the
// MIDI program-change list (presets linked to the 128 program numbers).
//
// Above the bottom bar (search field, OK, Cancel) sit the panes: `Lists`
// (the preset tree, a splitter and the found-preset views with the grid and
// list buttons) and a right-hand panel with the preset's properties or, in
// the program mode, the program list. The editor hears of the end through
// PresetManagerComponent::Listener::presetManagerClosed. Message thread only;
// the search thread only fills `presets` (see browser/search/FindPresets.h).
#pragma once

#include "browser/panes/BrowserPage.h"
#include "browser/panes/FoundPresetsList.h"
#include "browser/panes/MidiProgramsListBox.h"
#include "browser/panes/PresetBrowserHost.h"
#include "browser/panes/PresetTree.h"
#include "browser/search/FindPresets.h"
#include "core/parameters/Broadcaster.h"
#include "toolkit/buttons/PaintedButtons.h"
#include "toolkit/controls/FlatControls.h"
#include "toolkit/controls/SearchComponent.h"
#include "toolkit/controls/SplitterBar.h"
#include "toolkit/properties/PropertiesDisplay.h"
#include "toolkit/title/TitleComp.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class DocumentState;
class FactoryPresets;
class PresetLoader;
class RecentPresets;
namespace filesystem {
class FileSystem;
class PresetFileParser;
} // namespace filesystem
namespace cdsp {
class StyledTextEditor;
}

// The text a properties field shows: overlong text cut to its start, with a
// line saying it was cut and how long it is.
juce::String cutForDisplay(const juce::String& text);

// An SVG radio button for a pane's title strip.
std::unique_ptr<cdsp::SvgRadioButton> makeIconRadioButton(const juce::String& iconPath, int index);

class ProgramContainer : public juce::Component {
public:
    ProgramContainer();
    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::TextButton linkButton{">>"};
    juce::TextButton newButton{"New"};
    MidiProgramsListBox programList;
};

class PresetManagerComponent : public juce::Component,
                               public juce::Button::Listener,
                               public SearchComponent::Listener,
                               public BrowserPage {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void presetManagerClosed(PresetManagerComponent* page, bool ok) = 0;
    };

    class CloseCallback {
    public:
        virtual ~CloseCallback() = default;
        virtual void closed(bool ok) = 0;
    };

    // Grid (0) or list (1), kept under "PresetBrowserMode".
    class UiState : public Broadcaster {
    public:
        explicit UiState(juce::PropertySet* settings);
        ~UiState() override;
        int getViewMode() const { return viewMode; }
        void setViewMode(int mode);

    private:
        juce::PropertySet* settings;
        int viewMode = 0;
    };

    // The right-hand panel: properties (0) or the program list (1).
    class UiConfig : public Broadcaster {
    public:
        int getShowPrograms() const { return showPrograms; }
        void setShowPrograms(int value);

    private:
        int showPrograms = 0;
    };

    class Lists;
    class TextProperty;

    class Contents : public juce::Component, public Broadcaster::Listener, public cdsp::RadioButton::Listener {
    public:
        class NonOwningContainer : public juce::Component {
        public:
            void setContent(juce::Component* component);
            juce::Component* getContent() const { return content; }
            void resized() override;

        private:
            juce::Component* content = nullptr;
        };

        Contents(PresetLoader& loader, presetfinder::Presets& presets, filesystem::PresetFileParser* parser,
                 PresetManagerComponent& page, juce::PropertySet* settings, PresetBrowserHost& editor,
                 int panelWidth, UiState& uiState, presetfinder::FindPresets& finder, RecentPresets* recentPresets);
        ~Contents() override;

        void resized() override;
        void radioButtonSelected(cdsp::RadioButton* button, int groupId, int index) override;
        void changed(Broadcaster& source) override;

        Lists& getLists() { return *lists; }
        TitleContainerComp& getPanelTitle() { return *panelTitle; }
        ProgramContainer* getProgramContainer() { return programContainer.get(); }
        cdsp::SvgRadioButton& getPropertiesButton() { return *propertiesButton; }
        cdsp::SvgRadioButton& getProgramsButton() { return *programsButton; }
        // The editor of a field: "Name", "Author", "Notes", "Tags", "Modified"
        // (null when the mode has none).
        juce::TextEditor* getField(const juce::String& label) const;

    private:
        PresetManagerComponent& page;
        UiConfig& uiConfig;
        std::unique_ptr<Lists> lists;
        std::unique_ptr<PropertiesDisplay::Style> style;
        std::unique_ptr<cdsp::SvgRadioButton> propertiesButton, programsButton;
        TextProperty *nameProperty = nullptr, *authorProperty = nullptr, *notesProperty = nullptr,
                     *tagsProperty = nullptr, *modifiedProperty = nullptr;
        std::unique_ptr<ProgramContainer> programContainer;
        std::unique_ptr<PropertiesDisplay> propertiesDisplay;
        NonOwningContainer* panelContainer = nullptr;  // owned by panelTitle
        std::unique_ptr<TitleContainerComp> panelTitle;
        int panelWidth;
    };

    class Lists : public juce::Component,
                  public cdsp::RadioButton::Listener,
                  public Broadcaster::Listener,
                  public SplitterBar::Listener {
    public:
        Lists(presetfinder::Presets& presets, filesystem::PresetFileParser* parser, PresetManagerComponent& page,
              juce::PropertySet* settings, PresetBrowserHost& editor, UiState& uiState,
              presetfinder::FindPresets& finder, RecentPresets* recentPresets);
        ~Lists() override;

        void resized() override;
        void radioButtonSelected(cdsp::RadioButton* button, int groupId, int index) override;
        void changed(Broadcaster& source) override;
        void splitterDragStarted(SplitterBar*) override {}
        void splitterMoved(SplitterBar*, int) override { resized(); }
        void splitterDragEnded(SplitterBar*) override {}

        PresetTreeView& getTreeView() { return *treeView; }
        PresetTreeViewItem& getRootItem() { return *rootItem; }
        FoundPresetsList& getFoundPresets() { return *foundPresets; }
        SplitLayout& getLayout() { return layout; }
        TitleContainerComp& getTreePanel() { return *treePanel; }
        TitleContainerComp& getListPanel() { return *listPanel; }
        cdsp::SvgRadioButton& getGridButton() { return *gridButton; }
        cdsp::SvgRadioButton& getListButton() { return *listButton; }
        // The splitter position the next page starts with (memory only).
        static int& rememberedSplitterPosition();

    private:
        void updateTooltips();

        std::unique_ptr<PresetTreeViewItem> rootItem;
        SplitLayout layout;
        PresetTreeView* treeView = nullptr;          // owned by treePanel
        FoundPresetsList* foundPresets = nullptr;    // owned by listPanel
        std::unique_ptr<TitleContainerComp> treePanel;
        std::unique_ptr<SplitterBar> splitter;
        std::unique_ptr<TitleContainerComp> listPanel;
        juce::PropertySet* settings;
        keyboard::Shortcuts* shortcuts;
        UiState& uiState;
        std::unique_ptr<cdsp::SvgRadioButton> gridButton, listButton;
    };

    PresetManagerComponent(PresetBrowserHost* editor, int mode, DocumentState* documentState,
                           filesystem::PresetFileParser* parser, PresetLoader* loader, FactoryPresets* factoryPresets,
                           const filesystem::FileSystem* fileSystem, const juce::String& currentUrl,
                           juce::PropertySet* settings, int panelWidth, CloseCallback* closeCallback,
                           RecentPresets* recentPresets);
    ~PresetManagerComponent() override;

    // ---- juce::Component
    void visibilityChanged() override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;
    void handleCommandMessage(int id) override;
    // ---- SearchComponent::Listener
    void searchReturnKeyPressed(SearchComponent*) override;
    void searchEscapeKeyPressed(SearchComponent*) override;
    void searchCleared(SearchComponent*) override;
    // ---- juce::Button::Listener
    void buttonClicked(juce::Button* button) override;

    // ---- BrowserPage
    int getMode() const override { return mode; }
    URLs& getFavourites() override { return favourites; }
    void favouritesChanged() override;
    const filesystem::FileSystem& getFileSystem() const override { return *fileSystem; }
    void loadPreset(const juce::String& url, bool addToRecent) override;
    void showPreset(const PresetDescriptor& preset) override;
    void setPresetName(const juce::String& name) override;
    void setPresetLoaded() override { presetCommitted = true; }
    void close(bool ok) override;
    void save() override;
    void linkProgram(const juce::String& name, const juce::String& url) override;

    PresetBrowserHost* getEditor() const { return editor; }
    juce::PropertySet* getSettings() const { return settings; }
    filesystem::PresetFileParser* getParser() const { return parser; }
    FactoryPresets* getFactoryPresets() const { return factoryPresets; }
    PresetLoader* getLoader() const { return loader; }
    FoundPresetsList& getFoundPresetsList() { return contents->getLists().getFoundPresets(); }
    MidiProgramsListBox* getProgramListBox();
    Contents& getContents() { return *contents; }
    presetfinder::Presets& getPresets() { return *presets; }
    presetfinder::FindPresets& getFinder() { return *finder; }
    UiState& getUiState() { return *uiState; }
    UiConfig& getUiConfig() { return *uiConfig; }
    juce::TextButton& getOkButton() { return *okButton; }
    juce::TextButton& getCancelButton() { return *cancelButton; }
    SearchComponent* getSearchField() { return searchField.get(); }
    bool isClosed() const { return closed; }

    void addListener(Listener* listener);
    void removeListener(Listener* listener);

    void accept();
    void save(std::unique_ptr<class PresetSavedCallback> callback);
    void doSave(const juce::PropertySet& attributes, std::unique_ptr<class PresetSavedCallback> callback);
    juce::PropertySet getEnteredAttributes(const juce::String& folderUrl) const;
    juce::String getEnteredName() const;
    void clearProperties() override;
    void showCurrentDocument();
    void updateOkButton();
    juce::String getSelectedFolderUrl() const;
    URLs getFoundPresetUrls() const;
    // Lists the presets of every source that match the text (the search
    // field's Return); the list then shows that search until a source is
    // chosen in the tree.
    void search(const juce::String& text);
    // A source chosen in the tree replaces the search: the field empties, so
    // that it never shows a search the list does not apply.
    void clearSearch();
    bool isSearchShown() const { return searchShown; }
    void restoreFactoryPresets();
    void linkSelectedPresets();
    void clearProgramLinks();
    // `problem`: why the link plays nothing now (its row is marked), empty
    // when it plays.
    void setProgramLink(int program, const juce::String& name, const juce::String& url,
                        const juce::String& problem = {});
    bool isProgramLinked(int program);
    juce::String getProgramName(int program);
    juce::String getProgramUrl(int program);
    // Moves (or copies) presets dropped on a user folder; lines: the drag
    // text (source folder, then URL and "copy"/"move" pairs).
    void dropPresets(const juce::StringArray& lines, const juce::String& destinationUrl, bool copyAll);
    // The page moved or renamed the library file or folder `from` to `to`:
    // the favourites, the default preset, the program links shown and the
    // document (through the loader) follow it (filesystem::movedUrl).
    void presetFileMoved(const juce::String& from, const juce::String& to);
    // Another preset took the place of the library file `url` (a replace
    // answered Yes): the document (through the loader) lets go of the file.
    void presetFileReplaced(const juce::String& url);
    void setAlerts(BrowserAlerts* alerts);
    BrowserAlerts& getAlerts() { return alerts(); }
    // Starts a program with an argument vector, never through a shell (the
    // tree's and the found presets' "Show Directory"); tests replace it.
    void setProcessStarter(ProcessStarter starter);
    const ProcessStarter& getProcessStarter() const { return processStarter; }
    // The tree item of a folder URL, or null when it is not built.
    PresetTreeViewItem* findTreeItem(const juce::String& url);
    // Rebuilds the children of the folder's item and opens it.
    void reopenFolder(const juce::String& url);

private:
    friend class ConfirmPresetOverwriteCallback;
    BrowserAlerts& alerts() { return alertsOverride != nullptr ? *alertsOverride : defaultAlerts; }
    void notifyClosed(bool ok);
    void setField(const juce::String& label, const juce::String& text);
    juce::String fieldText(const juce::String& label) const;

    std::vector<Listener*> listeners;
    int notifyDepth = 0;
    bool listenersNulled = false;
    std::unique_ptr<UiState> uiState;
    PresetBrowserHost* editor;
    int mode;
    std::unique_ptr<presetfinder::Presets> presets;
    std::unique_ptr<presetfinder::FindPresets> finder;
    DocumentState* documentState;
    filesystem::PresetFileParser* parser;
    std::unique_ptr<UiConfig> uiConfig;
    PresetLoader* loader;
    FactoryPresets* factoryPresets;
    const filesystem::FileSystem* fileSystem;
    std::unique_ptr<components::Block> bottomBar;
    std::unique_ptr<Contents> contents;
    std::unique_ptr<juce::TextButton> okButton;
    std::unique_ptr<juce::TextButton> cancelButton;
    std::unique_ptr<SearchComponent> searchField;
    std::optional<PresetDescriptor> selectedPreset;
    juce::PropertySet* settings;
    juce::String currentUrl;
    URLs favourites;
    bool closed = false;
    bool presetCommitted = false;
    bool searchShown = false;
    std::unique_ptr<CloseCallback> closeCallback;
    BrowserAlerts defaultAlerts;
    BrowserAlerts* alertsOverride = nullptr;
    ProcessStarter processStarter = startDetachedProcess;
    // The fields showing only the start of their text: label -> whole text
    // and the text shown.
    struct CutText {
        juce::String whole, shown;
    };
    std::map<juce::String, CutText> cutFields;
};

class PresetSavedCallback {
public:
    virtual ~PresetSavedCallback() = default;
    virtual void presetSaved() = 0;
};

class PresetSavedCallbackImpl : public PresetSavedCallback {
public:
    explicit PresetSavedCallbackImpl(PresetManagerComponent* page) : page(page) {}
    void presetSaved() override { page->close(true); }

private:
    PresetManagerComponent* page;
};

class ConfirmPresetOverwriteCallback : public PopupAlertDialogCallback {
public:
    ConfirmPresetOverwriteCallback(PresetManagerComponent* owner, const juce::PropertySet& attributes,
                                   std::unique_ptr<PresetSavedCallback> callback);
    void alertClosed(int result) override;

private:
    PresetManagerComponent* owner;
    juce::PropertySet attributes;
    std::unique_ptr<PresetSavedCallback> callback;
};
