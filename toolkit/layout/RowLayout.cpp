/*
 * Places components along a row or column in one pass, filling the free span between start and end
 * from both sides. Each entry takes its space from what earlier entries left, so the order of
 * entries decides who is hidden when room runs out. One set of along and across values serves both
 * directions, swapped back only at setBounds.
 */
#include "toolkit/layout/RowLayout.h"

#include <algorithm>

void RowLayout::add(juce::Component* component, const Item& item) {
    entries.push_back({component, item});
}

void RowLayout::insert(juce::Component* component, const Item& item, int index) {
    // An index out of range is moved to the nearest end: with 5 entries, -3 inserts first and 99
    // appends.
    index = std::clamp(index, 0, getNumEntries());
    entries.insert(entries.begin() + index, Entry{component, item});
}

RowLayout::Item* RowLayout::getItem(juce::Component* component) {
    for (auto& e : entries)
        if (e.component == component)
            return &e.item;
    return nullptr;
}

void RowLayout::layout(juce::Rectangle<int> area) {
    // Along the row: x and width; across it: y and height (swapped when vertical).
    const int along = vertical ? area.getY() : area.getX();
    const int alongSize = vertical ? area.getHeight() : area.getWidth();
    const int across = vertical ? area.getX() : area.getY();
    const int acrossSize = vertical ? area.getWidth() : area.getHeight();

    int start = along + startInset;
    int end = along + alongSize - endInset;
    bool startPlaced = false, endPlaced = false;
    int lastStartMarginAfter = 0, lastEndMarginBefore = 0;

    for (auto& [component, item] : entries) {
        if (component == nullptr)
            continue;
        const int size = vertical ? item.getHeight() : item.getWidth();
        const int crossSize = vertical ? item.getWidth() : item.getHeight();
        // Neighbouring margins overlap, so the larger one counts. If the last item left 8 after it
        // and this one wants 12 before, 4 more are added; if it wants 5, none. The first item on a
        // side gets no outer margin, just the inset.
        const int startGap = startPlaced ? std::max(0, item.getMarginBefore() - lastStartMarginAfter) : 0;
        const int endGap = endPlaced ? std::max(0, item.getMarginAfter() - lastEndMarginBefore) : 0;
        const int free = end - start;
        // A hidden item changes neither the span nor the stored margins, so a smaller one after it
        // may still fit.
        if (startGap + size + endGap > free || !item.isEnabled()) {
            component->setVisible(false);
            continue;
        }
        component->setVisible(true);

        int pos, length;
        if (item.isStretch()) {
            pos = start + startGap;
            length = free - endGap;
            // The span is now used up, so later items with a positive size are hidden, whichever
            // side they belong to.
            start = end = pos + length;
        } else if (item.isAlignEnd()) {
            length = size;
            // End items build inwards, so the first one added sits outermost.
            pos = end - size - endGap;
            end = pos - item.getMarginBefore();
            endPlaced = true;
            lastEndMarginBefore = item.getMarginBefore();
        } else {
            length = size;
            pos = start + startGap;
            start = pos + size + item.getMarginAfter();
            startPlaced = true;
            lastStartMarginAfter = item.getMarginAfter();
        }

        int crossPos, crossLength;
        if (crossSize == -1) {
            crossPos = 0;
            crossLength = acrossSize;
        } else if (item.hasFixedCrossPosition()) {
            crossPos = item.getCrossPosition();
            crossLength = crossSize;
        } else {
            // Centres the item across the row: height 20 in an area at y 10 with height 30 lands
            // at 15.
            crossPos = across + (acrossSize - crossSize) / 2;
            crossLength = crossSize;
        }

        if (vertical)
            component->setBounds(crossPos, pos, crossLength, length);
        else
            component->setBounds(pos, crossPos, length, crossLength);
    }
}
