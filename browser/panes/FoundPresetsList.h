// The found-presets pane of the preset browser: one result view (grid or
// table) over the found presets, turning what the user does there into
// browser actions by the page's mode: auditioning and loading presets,
// taking a name for saving, linking MIDI programs, the context menu
// (favourites, default preset, deletion, showing the file's folder) and the
// deletion of presets with its confirmation. Message thread only, except
// `changed`, which the search thread calls under the message-manager lock.
#pragma once

#include "browser/panes/BrowserPage.h"
#include "browser/panes/ShowFolder.h"
#include "browser/views/PresetView.h"
#include "toolkit/base/Alerts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The alert boxes of the pane; tests replace them.
class BrowserAlerts {
public:
    virtual ~BrowserAlerts() = default;
    virtual void showYesNo(juce::MessageBoxIconType icon, const juce::String& text, PopupAlertDialogCallback* callback,
                           juce::Component* owner) {
        showYesNoAlert(icon, text, callback, owner);
    }
    virtual void showMessage(juce::MessageBoxIconType icon, const juce::String& text, juce::Component* owner) {
        showMessageAlert(icon, text, nullptr, owner);
    }
    // A message whose closing carries on (the callback is owned as by
    // showMessageAlert).
    virtual void showMessageThen(juce::MessageBoxIconType icon, const juce::String& text,
                                 PopupAlertDialogCallback* callback, juce::Component* owner) {
        showMessageAlert(icon, text, callback, owner);
    }
};

class FoundPresetsList : public juce::Component, public PresetView::Listener, public Broadcaster::Listener {
public:
    enum MenuItem { setAsDefaultItem = 1, deleteItem = 2, addFavouriteItem = 3, removeFavouriteItem = 4,
                    showDirectoryItem = 5 };

    FoundPresetsList(presetfinder::Presets& presets, BrowserPage& page, juce::PropertySet* settings,
                     bool allowSetAsDefault, keyboard::Shortcuts& shortcuts, int viewMode);
    ~FoundPresetsList() override;

    void setViewMode(int mode);
    void selectUrl(const juce::String& url);
    void showPendingUrl();
    std::vector<std::pair<juce::String, juce::String>> getSelectedNamesAndUrls();
    void clearSelection();
    void deleteSelectedPresets();
    void deletePresets(const std::vector<PresetDescriptor>& list);
    void handleMenuResult(int result, const PresetDescriptor& clicked);
    void addSelectedToFavourites();
    void removeSelectedFromFavourites();
    // The folder of a user preset in the file manager (showFolderInFileManager:
    // a warning when none can be started); nothing for other presets.
    void showPresetFile(const juce::String& url);
    void setAsDefault(const juce::String& url);
    void auditionPreset(const juce::String& url);
    // The context menu of a preset.
    juce::PopupMenu createMenu(const PresetDescriptor& preset);

    PresetView& getView() { return *view; }
    // A line drawn over the view saying why it is empty (a folder that
    // cannot be read); empty for none.
    void setNotice(const juce::String& text);
    const juce::String& getNotice() const { return notice; }
    // Null: the toolkit's boxes.
    void setAlerts(BrowserAlerts* alerts) { alertsOverride = alerts; }
    // Starts a program with an argument vector (never through a shell);
    // replaced by tests.
    void setProcessStarter(ProcessStarter starter) { startProcess = std::move(starter); }

    void resized() override;
    void paintOverChildren(juce::Graphics& g) override;

    // Broadcaster::Listener (the found presets)
    void changed(Broadcaster& source) override;
    // PresetView::Listener
    void selectionChanged(PresetView*, const PresetDescriptor& preset) override;
    void menuRequested(PresetView*, const PresetDescriptor& preset, const juce::MouseEvent& e) override;
    void presetDoubleClicked(PresetView*, const PresetDescriptor& preset, const juce::MouseEvent& e) override;
    void returnKeyPressed(PresetView*) override;
    void deleteKeyPressed(PresetView*) override;

private:
    BrowserAlerts& alerts() { return alertsOverride != nullptr ? *alertsOverride : defaultAlerts; }
    void loadAndClose(const PresetDescriptor& preset);

    keyboard::Shortcuts& shortcuts;
    presetfinder::Presets& presets;
    BrowserPage& page;
    std::unique_ptr<PresetView> view;
    juce::PropertySet* settings;
    bool allowSetAsDefault;
    std::optional<juce::String> pendingUrl;
    juce::String notice;
    BrowserAlerts defaultAlerts;
    BrowserAlerts* alertsOverride = nullptr;
    ProcessStarter startProcess;
};
