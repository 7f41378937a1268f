/*
 * Draws the program rows, empties them on request and takes presets dropped on them. Each action
 * ends in the links array, which painting and tooltips read back by row number. A drop does not
 * link anything itself: it selects the row under the pointer and then asks the enclosing page to
 * link the presets selected there. While a drag is over the list, dropRow holds the highlighted
 * row, and it goes back to -1 when the drag leaves or drops.
 */
#include "browser/panes/MidiProgramsListBox.h"

#include "browser/panes/PresetBrowserHost.h"
#include "browser/panes/PresetManagerComponent.h"
#include "core/commands/KeyBindings.h"
#include "core/resources/SharedResources.h"
#include "toolkit/theme/Palette.h"

namespace {

constexpr const char* kCannotLoad = "cannot load";

// Falls back to JUCE's default font when the shared one cannot be had, so that painting a row does
// not throw.
juce::Font regularFont(float height) {
    try {
        return FontHolder::getInstance()->getRegular().withHeight(height);
    } catch (const std::exception&) {
        return juce::Font(height);
    }
}

} // namespace

// JUCE returns the selected rows by value, so clearing links cannot disturb the loop.
void MidiProgramsListBox::clearSelectedLinks() {
    const auto selected = list.getSelectedRows();
    for (int i = 0; i < selected.size(); ++i)
        clearProgramLink(selected[i]);
}

// The shortcut text is found through the enclosing page and its editor. Where one of them is
// absent the text stays empty and the item still works.
juce::PopupMenu MidiProgramsListBox::createMenu() const {
    juce::PopupMenu menu;
    juce::String keys;
    if (auto* page = findParentComponentOfClass<PresetManagerComponent>())
        if (auto* editor = page->getEditor())
            if (auto* shortcuts = editor->getShortcuts())
                keys = shortcuts->getKeysText("edit--delete");
    keyboard::addMenuItem(menu, 1, "Remove", keys, true, false);
    return menu;
}

void MidiProgramsListBox::handleMenuResult(int result) {
    if (result == 1)
        clearSelectedLinks();
}

void MidiProgramsListBox::deleteKeyPressed(int lastRowSelected) {
    if (lastRowSelected >= 0)
        clearSelectedLinks();
}

void MidiProgramsListBox::listBoxItemClicked(int, const juce::MouseEvent& e) {
    if (!e.mods.isPopupMenu())
        return;
    // Handled only while this list box exists. At the pointer, in the list's
    // look and scale (a target component named after the pointer's place
    // would put the menu at the list's edge instead).
    juce::Component::SafePointer<MidiProgramsListBox> self(this);
    createMenu().showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&list).withMousePosition(),
                               [self](int result) {
                                   if (self != nullptr)
                                       self->handleMenuResult(result);
                               });
}

void MidiProgramsListBox::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) {
    // JUCE may ask for rows beyond the last one to fill the visible area, so the number is checked
    // before it indexes links.
    if (!valid(row))
        return;
    const juce::Rectangle<float> area(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
    if (selected)
        fillRowBackground(g, area, list.hasKeyboardFocus(true));
    // Drawn over the selection's fill. The highlight has alpha 0x40, about a quarter, so the
    // selection shows through, while its border is opaque.
    if (row == dropRow) {
        const juce::Colour highlight(0x4080E080);
        g.setColour(highlight);
        g.fillRect(area);
        g.setColour(highlight.darker(0.5f).withAlpha(1.0f));
        g.drawRect(0, 0, width, height, 1);
    }
    g.setColour(juce::Colour(0xFFB0B0B0));
    g.setFont(regularFont(FontHolder::heightForStep(-2)));
    g.drawText(juce::String(row + 1), 4, 0, 20, height, juce::Justification::centredLeft, true);
    if (!isProgramLinked(row))
        return;
    const auto& link = links[static_cast<size_t>(row)];
    // The name starts at 26, after the program number. In a row 200 wide with a mark text of 60,
    // markWidth is 68: the mark starts at 132 and the name gets 174 - 68 = 106, so it ends at 132
    // and the two do not overlap.
    int nameWidth = width - 26;
    if (link.problem.isNotEmpty()) {
        // Marked: the link is kept, but a change to it plays nothing now.
        const auto font = regularFont(FontHolder::heightForStep(-2));
        const int markWidth = font.getStringWidth(kCannotLoad) + 8;
        g.setColour(juce::Colour(0xFFE0A040));
        g.setFont(font);
        g.drawText(kCannotLoad, width - markWidth, 0, markWidth - 4, height, juce::Justification::centredRight, true);
        nameWidth -= markWidth;
    }
    g.setColour(link.problem.isNotEmpty() ? ColourPalette(5).withMultipliedAlpha(0.55f) : ColourPalette(5));
    g.setFont(regularFont(FontHolder::defaultHeight));
    g.drawText(link.name, 26, 0, nameWidth, height, juce::Justification::centredLeft, true);
}

juce::String MidiProgramsListBox::getTooltipForRow(int row) {
    const auto problem = getProgramProblem(row);
    return problem.isEmpty() ? juce::String()
                             : "Plays nothing while its preset " + getProgramUrl(row) + " cannot be loaded: " +
                                   problem + ".";
}

// The position is relative to this component, so it is converted to the list's coordinates first.
// Gives -1 where there is no row.
int MidiProgramsListBox::rowAt(juce::Point<int> position) const {
    const auto inList = list.getLocalPoint(this, position);
    return list.getRowContainingPosition(inList.x, inList.y);
}

void MidiProgramsListBox::itemDragMove(const SourceDetails& details) {
    dropRow = rowAt(details.localPosition);
    // Near the top or bottom edge, within 20 pixels, the list scrolls. The auto-repeat sends
    // further drag moves every 30 milliseconds, so scrolling goes on and dropRow keeps up while
    // the pointer rests.
    if (auto* viewport = list.getViewport()) {
        const auto inViewport = viewport->getLocalPoint(this, details.localPosition);
        if (viewport->autoScroll(inViewport.x, inViewport.y, 20, 10))
            beginDragAutoRepeat(30);
    }
    list.repaint();
}

void MidiProgramsListBox::itemDragExit(const SourceDetails&) {
    dropRow = -1;
    list.repaint();
}

void MidiProgramsListBox::itemDropped(const SourceDetails& details) {
    // The row has to be selected before the page is called, because linkSelectedPresets takes no
    // row. A drop beside the rows clears the selection, so an earlier selected row is not taken
    // for the target.
    const int row = rowAt(details.localPosition);
    if (row >= 0)
        list.selectRow(row);
    else
        list.deselectAllRows();
    dropRow = -1;
    list.repaint();
    if (auto* page = findParentComponentOfClass<PresetManagerComponent>())
        page->linkSelectedPresets();
}
