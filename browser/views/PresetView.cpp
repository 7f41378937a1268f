/*
 * Carries what the grid and the table have in common: telling listeners, choosing the view, the
 * texts for names and drags, the sort order, and the painting of the name cell. A view calls a
 * notify method with a preset, and notify() passes it to the listeners in order of registration.
 * Listeners may remove themselves or others during such a call, because removal is then put off
 * until the outermost notification ends. The remaining functions keep no state, so both views show
 * and drag presets alike.
 */
#include "browser/views/PresetView.h"

#include "core/files/FileSystem.h"
#include "core/parameters/ValueCurves.h"
#include "core/resources/SharedResources.h"
#include "toolkit/graphics/Icons.h"
#include "toolkit/theme/Palette.h"

#include <algorithm>

void PresetView::removeListener(Listener* listener) {
    // During a notification the entry is only set to null. Erasing it would move the later ones
    // forward: if listener 0 removed itself, listener 1 would slide into its place and be skipped.
    if (notifyDepth > 0) {
        for (auto& entry : listeners)
            if (entry == listener) {
                entry = nullptr;
                needsCompaction = true;
            }
        return;
    }
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

template <typename Call>
void PresetView::notify(Call call) {
    // Counts nested notifications, since a listener may cause another one; the null entries are
    // cleared when the outermost ends. The number of listeners is taken at the start, so one added
    // meanwhile waits for the next notification. A listener must not delete the view here, as its
    // members are used after the calls.
    ++notifyDepth;
    const size_t count = listeners.size();
    for (size_t i = 0; i < count && i < listeners.size(); ++i)
        if (auto* listener = listeners[i])
            call(*listener);
    if (--notifyDepth == 0 && needsCompaction) {
        listeners.erase(std::remove(listeners.begin(), listeners.end(), nullptr), listeners.end());
        needsCompaction = false;
    }
}

// The preset is taken by value because the views pass a reference into their lists, and a listener
// may change those lists.
void PresetView::notifySelectionChanged(PresetDescriptor preset) {
    notify([&](Listener& l) { l.selectionChanged(this, preset); });
}

void PresetView::notifyMenuRequested(PresetDescriptor preset, const juce::MouseEvent& e) {
    notify([&](Listener& l) { l.menuRequested(this, preset, e); });
}

// All listeners hear of the selection before any hears of the double click, so the second round
// can rely on the preset being the current one.
void PresetView::notifyDoubleClicked(PresetDescriptor preset, const juce::MouseEvent& e) {
    notify([&](Listener& l) { l.selectionChanged(this, preset); });
    notify([&](Listener& l) { l.presetDoubleClicked(this, preset, e); });
}

void PresetView::notifyReturnKey() {
    notify([&](Listener& l) { l.returnKeyPressed(this); });
}

void PresetView::notifyDeleteKey() {
    notify([&](Listener& l) { l.deleteKeyPressed(this); });
}

std::unique_ptr<PresetView> makePresetView(bool listView, presetfinder::Presets& presets, URLs& favourites,
                                           keyboard::Shortcuts& shortcuts, juce::PropertySet* settings) {
    return listView ? makeListView(presets, favourites, shortcuts, settings)
                    : makeGridView(presets, favourites, shortcuts);
}

juce::String getDisplayName(const PresetDescriptor& preset) {
    if (!preset.inBank)
        return preset.name;
    if (filesystem::isUserFxbUrl(preset.url))
        return preset.name + " (fxb)";
    if (filesystem::isUserBankUrl(preset.url))
        return preset.name + " (xml bank)";
    return preset.name + " (bank)";
}

// The text is the folder of the first preset, then two lines for each preset: its URL and what a
// drop does with it. For folder F with a plain file u1 and a bank entry u2 it reads F, u1, move,
// u2, copy. Bank entries and factory programs are copied because they are not files of their own.
juce::var makeDragDescription(const std::vector<const PresetDescriptor*>& presets) {
    if (presets.empty())
        return juce::String();
    juce::String text = presets.front()->folderUrl + "\n";
    for (const auto* p : presets)
        text << p->url << "\n" << (p->inBank || p->source == FactoryProgram ? "copy" : "move") << "\n";
    return text;
}

juce::String dragBadgeText(const std::vector<const PresetDescriptor*>& presets) {
    return presets.size() == 1 ? presets.front()->name : juce::String(static_cast<int>(presets.size()));
}

// Gives a strict order: for equal values it is false both ways, as std::sort requires. Backwards
// therefore swaps the two sides instead of negating the result.
bool presetComesBefore(const PresetDescriptor& a, const PresetDescriptor& b, int column, bool forwards) {
    switch (column) {
    case 1:
    case 2: {
        const auto& fa = column == 1 ? a.name : a.author;
        const auto& fb = column == 1 ? b.name : b.author;
        return forwards ? fa.toLowerCase() < fb.toLowerCase() : fb.toLowerCase() < fa.toLowerCase();
    }
    case 3:
        // Forwards puts user files first, oldest to newest, then the rest. Backwards is the exact
        // mirror: the rest first, then newest to oldest. With dates 100 and 200, the file of 100
        // comes first only forwards. Two presets that are not user files count as equal.
        if (a.userFile)
            return forwards ? (!b.userFile || a.modified < b.modified) : (b.userFile && b.modified < a.modified);
        return !forwards && b.userFile;
    default: return false;
    }
}

namespace presetview {

juce::Font viewFont() {
    try {
        return FontHolder::getInstance()->getRegular();
    } catch (const std::exception&) {
        return juce::Font(FontHolder::defaultHeight);
    }
}

namespace {
std::unique_ptr<juce::Drawable> iconOr(const char* path, juce::Colour colour) {
    try {
        return gfx::loadIcon(path, colour);
    } catch (const std::exception&) {
        // An empty drawable stands in for an icon that failed to load, so the views can
        // dereference the pointer. Its bounds are empty, and paintNameCell() then draws the name
        // alone.
        return std::make_unique<juce::DrawableComposite>();
    }
}
} // namespace

std::unique_ptr<juce::Drawable> loadDocumentIcon() {
    return iconOr("framework/document.svg", ColourPalette(14));
}

std::unique_ptr<juce::Drawable> loadFavouriteIcon() {
    return iconOr("framework/favourite.svg", ColourPalette(16));
}

void paintNameCell(juce::Graphics& g, const PresetDescriptor& preset, int width, int height, bool favourite,
                   juce::Drawable& documentIcon, juce::Drawable& favouriteIcon, const juce::Font& font) {
    g.setColour(ColourPalette(5));
    g.setFont(font);
    // The name starts at 24, to the right of the icon's box, which spans 3 to 19. At a width of 31
    // it has 7 pixels left; at 30 or less it is left out and only the icon is drawn.
    if (width > 30)
        g.drawText(getDisplayName(preset), juce::Rectangle<int>(24, 0, width - 24, height),
                   juce::Justification::centredLeft, true);
    auto& icon = favourite ? favouriteIcon : documentIcon;
    const auto bounds = icon.getDrawableBounds();
    if (!bounds.isEmpty()) {
        const auto area = fitRectangle(bounds, juce::Rectangle<float>(3.0f, 3.0f, 16.0f, 16.0f), 3);
        icon.drawWithin(g, area, juce::RectanglePlacement::stretchToFit, 1.0f);
    }
}

} // namespace presetview
