// The two views of the found presets: a grid of name tiles and a sortable
// table ("Name", "Author", "Modified"). Both are PresetViews made by one
// factory; the found-presets pane owns the current one and hears what the
// user does through PresetView::Listener. Message thread only.
#pragma once

#include "browser/search/FindPresets.h"
#include "core/commands/KeyBindings.h"
#include "core/presets/URLs.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class PresetView : public juce::Component {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void selectionChanged(PresetView*, const PresetDescriptor&) = 0;
        virtual void menuRequested(PresetView*, const PresetDescriptor&, const juce::MouseEvent&) = 0;
        virtual void presetDoubleClicked(PresetView*, const PresetDescriptor&, const juce::MouseEvent&) = 0;
        virtual void returnKeyPressed(PresetView*) = 0;
        virtual void deleteKeyPressed(PresetView*) = 0;
    };

    ~PresetView() override = default;

    virtual int getNumSelected() = 0;
    // The i-th selected preset in ascending display order.
    virtual const PresetDescriptor& getSelectedPreset(int i) = 0;
    virtual void clearSelection() = 0;
    // Exactly the presets with these URLs become selected; no notification.
    virtual void selectPresets(const std::vector<juce::String>& urls) = 0;
    virtual void repaintPreset(const juce::String& url) = 0;
    // Scrolls the preset at this index of the found list into view.
    virtual void showRow(int index) = 0;

    // Without a duplicate check; removal during a notification is safe.
    void addListener(Listener* listener) { listeners.push_back(listener); }
    void removeListener(Listener* listener);

protected:
    // Listeners get copies: a listener may change the found list.
    void notifySelectionChanged(PresetDescriptor preset);
    void notifyMenuRequested(PresetDescriptor preset, const juce::MouseEvent& e);
    // selectionChanged to every listener, then presetDoubleClicked.
    void notifyDoubleClicked(PresetDescriptor preset, const juce::MouseEvent& e);
    void notifyReturnKey();
    void notifyDeleteKey();

private:
    template <typename Call>
    void notify(Call call);

    std::vector<Listener*> listeners;
    int notifyDepth = 0;
    bool needsCompaction = false;
};

std::unique_ptr<PresetView> makePresetView(bool listView, presetfinder::Presets& presets, URLs& favourites,
                                           keyboard::Shortcuts& shortcuts, juce::PropertySet* settings);
std::unique_ptr<PresetView> makeListView(presetfinder::Presets& presets, URLs& favourites,
                                         keyboard::Shortcuts& shortcuts, juce::PropertySet* settings);
std::unique_ptr<PresetView> makeGridView(presetfinder::Presets& presets, URLs& favourites,
                                         keyboard::Shortcuts& shortcuts);

// The name, with " (fxb)", " (xml bank)" or " (bank)" for a program inside a
// bank.
juce::String getDisplayName(const PresetDescriptor& preset);

// The drag text: the first preset's folder URL, then per preset its URL and
// "copy" (bank programs and factory presets) or "move", each on its own line.
juce::var makeDragDescription(const std::vector<const PresetDescriptor*>& presets);
// The badge text: the name of a single preset, else the count.
juce::String dragBadgeText(const std::vector<const PresetDescriptor*>& presets);

// The table's order: column 1 name, 2 author (both ignoring case), 3 the
// file time (user files oldest first, then presets without a file time;
// backwards the reverse); any other column never orders.
bool presetComesBefore(const PresetDescriptor& a, const PresetDescriptor& b, int column, bool forwards);

namespace presetview {
// Draws the favourite or document icon and the display name into a tile or
// a name cell of the given size (origin at its top-left corner).
void paintNameCell(juce::Graphics& g, const PresetDescriptor& preset, int width, int height, bool favourite,
                   juce::Drawable& documentIcon, juce::Drawable& favouriteIcon, const juce::Font& font);
std::unique_ptr<juce::Drawable> loadDocumentIcon();
std::unique_ptr<juce::Drawable> loadFavouriteIcon();
juce::Font viewFont();
} // namespace presetview
