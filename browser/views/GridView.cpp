// The grid of found presets: one name tile per found preset on the tiled
// list, in found order.
#include "browser/views/PresetView.h"

#include "toolkit/controls/FlatControls.h"
#include "toolkit/lists/TiledList.h"
#include "toolkit/theme/Palette.h"

#include <optional>
#include <set>

namespace {

// Shows the found list directly, with no copy: tile index i is presets.get(i). It is the model and
// the listener of its own TiledList, and it turns the list's clicks, keys and selection changes
// into the notifications of PresetView.
class TiledListWrapper final : public PresetView,
                               public TiledList::Model,
                               public Broadcaster::Listener,
                               public TiledList::Listener {
public:
    TiledListWrapper(presetfinder::Presets& presets, URLs& favourites, keyboard::Shortcuts& shortcuts)
        : presets(presets), font(presetview::viewFont()), favourites(favourites),
          tiledList(std::make_unique<TiledList>(*this, shortcuts)), documentIcon(presetview::loadDocumentIcon()),
          favouriteIcon(presetview::loadFavouriteIcon()) {
        tiledList->setBackgroundColour(ColourPalette(1));
        tiledList->setTileWidth(150).setTileHeight(22);
        tiledList->setOptionFlag(true);
        tiledList->addListener(this);
        addAndMakeVisible(*tiledList);
        presets.addListener(this);
    }

    // Both registrations hold a pointer to this object, and the found list outlives the view, so
    // they are taken back before any member goes.
    ~TiledListWrapper() override {
        presets.removeListener(this);
        tiledList->removeListener(this);
    }

    // PresetView
    int getNumSelected() override { return tiledList->getNumSelected(); }
    // i counts within the selection, not within the tiles: with tiles 2 and 7 selected, i is 0 or
    // 1. It must be below getNumSelected().
    const PresetDescriptor& getSelectedPreset(int i) override {
        return presets.get(tiledList->getSelectedIndex(i));
    }
    void clearSelection() override { tiledList->deselectAll(true); }
    // Replaces the selection by the presets with these URLs. URLs that were not found are ignored,
    // and if a URL occurs twice in the found list, both tiles are selected. The set keeps each
    // lookup cheap when many presets are shown.
    void selectPresets(const std::vector<juce::String>& urls) override {
        const std::set<juce::String> wanted(urls.begin(), urls.end());
        tiledList->deselectAll(false);
        for (int i = 0; i < presets.size(); ++i)
            if (wanted.count(presets.get(i).url) != 0)
                tiledList->addToSelection(i, false);
    }
    void repaintPreset(const juce::String& url) override {
        const int index = presets.indexOf(url);
        if (index >= 0)
            tiledList->repaintTile(index);
    }
    // Scrolling needs a laid-out list, so before the view has a size the index is only remembered.
    // A later request replaces it, and resized() then tries again.
    void showRow(int index) override {
        if (tiledList->getWidth() > 0 && tiledList->getHeight() > 0) {
            tiledList->scrollToTile(index);
            pendingRow.reset();
        } else {
            pendingRow = index;
        }
    }
    void resized() override {
        tiledList->setBounds(getLocalBounds());
        // showRow() takes the index by value, so it may clear pendingRow while it runs. If the
        // size is still zero, it just stores the same index again.
        if (pendingRow)
            showRow(*pendingRow);
    }

    // Broadcaster::Listener: the found presets changed.
    void changed(Broadcaster& source) override {
        if (&source == &presets) {
            // The list drops tiles that are gone from its selection; that is
            // no choice of the user and must not load anything.
            const juce::ScopedValueSetter<bool> quiet(updating, true);
            TiledList::Model::broadcast();
        }
    }

    // TiledList::Model
    int getNumTiles() override { return presets.size(); }
    // The index is checked because the found list can have become shorter than what the tiles last
    // showed. The saved graphics state undoes the shift of the origin, which lets the cell be
    // drawn from (0, 0) wherever the tile lies.
    void paintTile(juce::Graphics& g, int index, bool selected, const juce::Rectangle<int>& area) override {
        if (index < 0 || index >= presets.size())
            return;
        const juce::Graphics::ScopedSaveState state(g);
        g.setOrigin(area.getPosition());
        const int w = area.getWidth(), h = area.getHeight();
        if (selected)
            fillRowBackground(g, juce::Rectangle<float>(0.0f, 0.0f, (float)w, (float)h),
                              tiledList->hasKeyboardFocus(true));
        const auto& p = presets.get(index);
        presetview::paintNameCell(g, p, w, h, favourites.contains(p.url), *documentIcon, *favouriteIcon, font);
    }
    juce::var getDragSourceDescription(const std::set<int>& selected) override {
        return makeDragDescription(dragged(selected));
    }
    juce::Image createDragImage(const std::set<int>& selected) override {
        return theme::createBadgeImage(dragBadgeText(dragged(selected)),
                                       juce::Component::getApproximateScaleFactorForComponent(tiledList.get()));
    }

    // TiledList::Listener
    void tileClicked(TiledList*, int index, const juce::MouseEvent& e) override {
        if (index >= 0 && index < presets.size())
            notifyMenuRequested(presets.get(index), e);
    }
    void tileDoubleClicked(TiledList*, int index, const juce::MouseEvent& e) override {
        if (index >= 0 && index < presets.size())
            notifyDoubleClicked(presets.get(index), e);
    }
    void tiledListReturnKeyPressed(TiledList*, const juce::KeyPress&) override { notifyReturnKey(); }
    void tiledListDeleteKeyPressed(TiledList*, const juce::KeyPress&) override { notifyDeleteKey(); }
    // Reports one preset, the one at the selection anchor, even when several tiles are selected;
    // listeners get the rest through getSelectedPreset(). With 10 presets an anchor of -1 or 10
    // reports nothing. While changed() is passing on a new list, the call is ignored.
    void tiledListSelectionChanged(TiledList*) override {
        if (updating)
            return;
        const int anchor = tiledList->getSelectionAnchor();
        if (anchor >= 0 && anchor < presets.size())
            notifySelectionChanged(presets.get(anchor));
    }

private:
    // The pointers lead into the found list, so they hold only until that list changes; both
    // callers use them up at once. The set is walked in rising order, and stale indices are left
    // out: with 4 presets, a selection of {1, 3, 6} gives the presets 1 and 3.
    std::vector<const PresetDescriptor*> dragged(const std::set<int>& selected) const {
        std::vector<const PresetDescriptor*> result;
        for (int index : selected)
            if (index >= 0 && index < presets.size())
                result.push_back(&presets.get(index));
        return result;
    }

    presetfinder::Presets& presets;
    juce::Font font;
    URLs& favourites;
    std::unique_ptr<TiledList> tiledList;
    // Holds a tile index only while a showRow() request waits for the view to get a size.
    std::optional<int> pendingRow;
    std::unique_ptr<juce::Drawable> documentIcon, favouriteIcon;
    bool updating = false;
};

} // namespace

std::unique_ptr<PresetView> makeGridView(presetfinder::Presets& presets, URLs& favourites,
                                         keyboard::Shortcuts& shortcuts) {
    return std::make_unique<TiledListWrapper>(presets, favourites, shortcuts);
}
