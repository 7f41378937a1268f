// Places components in one row (or one column): some packed from the start,
// some from the end, at most one stretching over what is left. Margins of
// neighbours collapse (the larger of the two wins); the first start item and
// the first end item sit directly on the insets. A component that does not
// fit, or whose item is disabled, is hidden instead of squeezed, so a narrow
// window drops its least important controls.
//
// A plain value object owned by the component whose resized() calls
// layout(); it does not own the components. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class RowLayout {
public:
    // The wish for one component. In a vertical layout width is the size
    // across the column and height the size along it.
    class Item {
    public:
        // height -1: the full height of the layout area (full width in a
        // vertical layout).
        Item(int width, int height) : width(width), height(height) {}

        Item& setStretch(bool s) { stretch = s; return *this; }
        Item& setAlignEnd(bool e) { alignEnd = e; return *this; }
        Item& setMargins(int m) { marginBefore = marginAfter = m; return *this; }
        Item& setMargins(int before, int after) { marginBefore = before; marginAfter = after; return *this; }
        Item& setMarginBefore(int m) { marginBefore = m; return *this; }
        Item& setMarginAfter(int m) { marginAfter = m; return *this; }

        bool isStretch() const { return stretch; }
        int getWidth() const { return width; }
        void setWidth(int w) { width = w; }
        int getHeight() const { return height; }
        void setHeight(int h) { height = h; }
        bool isAlignEnd() const { return alignEnd; }
        bool hasFixedCrossPosition() const { return fixedCrossPosition; }
        void setFixedCrossPosition(bool f) { fixedCrossPosition = f; }
        int getCrossPosition() const { return crossPosition; }
        void setCrossPosition(int p) { crossPosition = p; }
        bool isEnabled() const { return enabled; }
        void setEnabled(bool e) { enabled = e; }
        int getMarginBefore() const { return marginBefore; }
        int getMarginAfter() const { return marginAfter; }

    private:
        bool stretch = false;
        int width;
        int height;
        bool alignEnd = false;
        bool fixedCrossPosition = false;
        int crossPosition = 0;
        bool enabled = true;
        int marginBefore = 6;
        int marginAfter = 6;
    };

    explicit RowLayout(bool vertical = false) : vertical(vertical) {}

    void setInsets(int inset) { startInset = endInset = inset; }
    void setStartInset(int inset) { startInset = inset; }
    void setEndInset(int inset) { endInset = inset; }
    void setVertical(bool v) { vertical = v; }

    // Appends (the item is copied).
    void add(juce::Component* component, const Item& item);
    // Inserts before position index (clamped to 0 .. number of entries).
    void insert(juce::Component* component, const Item& item, int index);
    // The stored item, to change in place; null when the component is absent.
    Item* getItem(juce::Component* component);
    int getNumEntries() const { return static_cast<int>(entries.size()); }

    // Shows and places what fits in the area, hides the rest.
    void layout(juce::Rectangle<int> area);

private:
    struct Entry {
        juce::Component* component;
        Item item;
    };

    bool vertical;
    int startInset = 4;
    int endInset = 4;
    std::vector<Entry> entries;
};

// A component that owns a RowLayout and lays its children out over its local
// bounds whenever it is resized.
class RowLayoutComp : public juce::Component {
public:
    explicit RowLayoutComp(bool vertical = false) : rowLayout(vertical) {}
    RowLayout& getLayout() { return rowLayout; }
    void resized() override { rowLayout.layout(getLocalBounds()); }

private:
    RowLayout rowLayout;
};
