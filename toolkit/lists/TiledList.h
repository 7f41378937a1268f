// A grid of equal tiles that fills the width of a vertically scrolling view,
// row after row. The list lays the tiles out, keeps the selection (with an
// anchor from which keyboard moves and Shift extensions start), takes the
// mouse and the keyboard and starts drags of the selected tiles; the model
// says how many tiles there are and paints each one into the rectangle the
// list gives it.
//
// Mouse: a press on an unselected tile selects it at once; a press on a
// selected tile changes the selection on release, so that a multiple
// selection can be dragged. With the multiple-selection option Ctrl toggles
// a tile and Shift adds the grid rectangle between the anchor and the tile.
// Keys: the eight navigation keys move (Shift extends), Return and the
// bindings "edit--delete" and "edit--select-all" act.
//
// The list does not own its model or its key bindings. Message thread only.
#pragma once

#include "core/commands/KeyBindings.h"
#include "core/parameters/Broadcaster.h"
#include "toolkit/base/ListenerList.h"
#include "toolkit/widgets/Widget.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <set>

class TiledList : public juce::Component, public Broadcaster::Listener, public juce::FocusChangeListener {
public:
    // The tiles' source; broadcasting tells the list that the tiles changed.
    class Model : public Broadcaster {
    public:
        ~Model() override = default;
        virtual int getNumTiles() = 0;
        // Draws tile index into area (content coordinates; the context is not moved).
        virtual void paintTile(juce::Graphics& g, int index, bool selected, const juce::Rectangle<int>& area) = 0;
        // A void var (the default) or an empty text: the tiles cannot be dragged.
        virtual juce::var getDragSourceDescription(const std::set<int>& selected);
        virtual juce::Image createDragImage(const std::set<int>& selected);
    };

    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void tileClicked(TiledList*, int /*index*/, const juce::MouseEvent&) {}
        virtual void tileDoubleClicked(TiledList*, int /*index*/, const juce::MouseEvent&) {}
        virtual void tiledListReturnKeyPressed(TiledList*, const juce::KeyPress&) {}
        virtual void tiledListDeleteKeyPressed(TiledList*, const juce::KeyPress&) {}
        virtual void tiledListSelectionChanged(TiledList*) {}
    };

    class Content;
    class CustomViewport;

    // Selected indices and the anchor (-1 for none).
    class Selection : public Broadcaster {
    public:
        explicit Selection(TiledList& list) : list(list) {}
        // Exactly {index} with the anchor on it; broadcasts even when nothing changed.
        void selectOnly(int index);

    private:
        friend class TiledList;
        TiledList& list;
        std::set<int> indices;
        int anchor = -1;
    };

    TiledList(Model& model, keyboard::Shortcuts& shortcuts);
    ~TiledList() override;

    // Both take effect at the next layout (resize or model change). Sizes
    // below 1 are taken as 1: a zero size would divide by zero.
    TiledList& setTileHeight(int height);
    TiledList& setTileWidth(int requestedWidth);
    int getTileHeight() const { return tileHeight; }
    // The actual width of every tile.
    int getTileWidth() const { return tileWidth; }
    Model& getModel() const { return model; }
    int getNumColumns() const { return columns; }
    int getNumRows() const { return rows; }

    // The multiple-selection option.
    void setOptionFlag(bool multiple) { multipleSelection = multiple; }
    bool getOptionFlag() const { return multipleSelection; }

    void setBackgroundColour(juce::Colour colour);
    juce::Colour getBackgroundColour() const { return backgroundColour; }

    // In the content's coordinates.
    juce::Rectangle<int> getTileBounds(int index) const;
    // The number of tiles when no tile is at the position (content coordinates).
    int getTileIndexAt(int x, int y);
    int getRow(int index) const { return index / columns; }
    int getColumn(int index) const { return index % columns; }
    int getIndex(int row, int column) const { return row * columns + column; }

    void scrollToTile(int index);
    void repaintTile(int index);

    bool isSelected(int index) const { return selection->indices.count(index) != 0; }
    int getNumSelected() const { return static_cast<int>(selection->indices.size()); }
    // The n-th selected index in ascending order, 0 <= n < getNumSelected().
    int getSelectedIndex(int n) const;
    int getSelectionAnchor() const { return selection->anchor; }
    Selection& getSelection() { return *selection; }

    void addToSelection(int index, bool notify);
    void removeFromSelection(int index, bool notify);
    void deselectAll(bool notify);
    // Adds the grid rectangle between from and to (rows and columns, both
    // inclusive; -1 for either gives the other alone) and moves the anchor.
    void selectRange(int from, int to, int newAnchor);
    void selectFromClick(int index, const juce::ModifierKeys& modifiers, bool evenWithRightButton);

    void addListener(Listener* listener) { listeners.add(listener); }
    void removeListener(Listener* listener) { listeners.remove(listener); }

    juce::Viewport& getViewport();
    juce::Component& getContent();

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;
    void changed(Broadcaster& source) override;
    void globalFocusChanged(juce::Component* focused) override;

private:
    friend class Content;

    void updateLayout();
    void layOutOnce();
    void broadcastSelection() { selection->broadcast(); }
    int navigationTarget(const juce::KeyPress& key, int n);

    Model& model;
    keyboard::Shortcuts& shortcuts;
    bool multipleSelection = false;
    int requestedTileWidth = 100;
    int tileHeight = 30;
    int tileWidth = 100;
    int rows = 0;
    int columns = 1;
    juce::Colour backgroundColour{0x00000000};
    std::unique_ptr<Content> content;
    std::unique_ptr<CustomViewport> viewport;
    std::unique_ptr<Selection> selection;
    ReentrantListenerList<Listener> listeners;
    bool hadFocus = false;
};
