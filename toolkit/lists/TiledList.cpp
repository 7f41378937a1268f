/*
 * Turns mouse and key input into changes of one selection and its anchor, and fits the grid to the
 * viewport's width. Content passes clicks to selectFromClick, and keyPressed asks navigationTarget
 * for a tile; the Selection's broadcast then comes back through changed() and goes out as
 * tiledListSelectionChanged. A broadcast of the model arrives there too and runs updateLayout,
 * which first drops selected indices past the end, then sets columns, tileWidth and rows. Hit
 * test, painting and scrolling read these values, so a layout must follow a change of size or tile
 * count.
 */
#include "toolkit/lists/TiledList.h"

#include <algorithm>
#include <iterator>

namespace {

// Must name the same keys as navigationTarget, whose last branch takes a key it has not recognised
// as Page Down.
bool isNavigationKey(const juce::KeyPress& key) {
    return keyboard::isLeftKey(key) || keyboard::isRightKey(key) || keyboard::isUpKey(key) ||
           keyboard::isDownKey(key) || keyboard::isPageUpKey(key) || keyboard::isPageDownKey(key) ||
           keyboard::isHomeKey(key) || keyboard::isEndKey(key);
}

} // namespace

juce::var TiledList::Model::getDragSourceDescription(const std::set<int>&) {
    return {};
}

juce::Image TiledList::Model::createDragImage(const std::set<int>&) {
    return {};
}

// ---------------------------------------------------------------------------

class TiledList::Content : public juce::Component {
public:
    explicit Content(TiledList& list) : list(list) {}

    void mouseDown(const juce::MouseEvent& e) override {
        if (!tracker.capture(e))
            return;
        dragStarted = false;
        pressedOnSelected = false;
        const int i = list.getTileIndexAt(e.x, e.y);
        if (i < list.model.getNumTiles()) {
            // A press on a selected tile changes nothing yet, and its tileClicked waits too:
            // mouseUp sends it unless a drag has begun.
            if (list.isSelected(i)) {
                pressedOnSelected = true;
                return;
            }
            list.selectFromClick(i, e.mods, true);
            list.listeners.call(list, [&](Listener& l) { l.tileClicked(&list, i, e); });
        } else {
            list.deselectAll(true);
        }
    }

    void mouseUp(const juce::MouseEvent& e) override {
        // release() stands first so that it runs for each mouse up, whatever the two flags say.
        if (!tracker.release(e) || !pressedOnSelected || dragStarted)
            return;
        // Looked up afresh: the pointer may be let go over a neighbour, which then takes the
        // click, or outside the tiles, where nothing happens.
        const int i = list.getTileIndexAt(e.x, e.y);
        if (i < list.model.getNumTiles()) {
            list.selectFromClick(i, e.mods, false);
            list.listeners.call(list, [&](Listener& l) { l.tileClicked(&list, i, e); });
        }
    }

    void mouseDrag(const juce::MouseEvent& e) override {
        if (!tracker.isTracking(e) || e.originalComponent != this || dragStarted)
            return;
        if (e.getDistanceFromDragStart() <= 4 || list.getNumSelected() == 0 || !e.mods.isLeftButtonDown())
            return;
        const std::set<int> selected = list.selection->indices;
        const juce::var description = list.model.getDragSourceDescription(selected);
        if (description.isVoid() || (description.isString() && description.toString().isEmpty()))
            return;
        // Without a container dragStarted stays false and the release still counts as a click.
        if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor(this)) {
            const juce::Point<int> offset(0, 0);
            container->startDragging(description, &list, juce::ScaledImage(list.model.createDragImage(selected)),
                                     false, &offset, &e.source);
            dragStarted = true;
        }
    }

    void mouseDoubleClick(const juce::MouseEvent& e) override {
        const int i = list.getTileIndexAt(e.x, e.y);
        if (i < list.model.getNumTiles()) {
            list.selectFromClick(i, e.mods, true);
            list.listeners.call(list, [&](Listener& l) { l.tileDoubleClicked(&list, i, e); });
        }
    }

    void paint(juce::Graphics& g) override {
        const int n = list.model.getNumTiles();
        const auto clip = g.getClipBounds();
        for (int i = 0; i < n; ++i) {
            const auto r = list.getTileBounds(i);
            if (!r.isEmpty() && r.intersects(clip))
                list.model.paintTile(g, i, list.isSelected(i), r);
        }
    }

    bool isDragStarted() const { return dragStarted; }

private:
    TiledList& list;
    MouseSourceTracker tracker;
    // Stays set until the next accepted press: it blocks a second startDragging in the same
    // gesture and keeps mouseUp from treating the end of the drag as a click.
    bool dragStarted = false;
    bool pressedOnSelected = false;
};

class TiledList::CustomViewport : public juce::Viewport {
public:
    explicit CustomViewport(TiledList& list) : list(list) {}

    // Plain navigation keys belong to the list, not to the scrolling.
    bool keyPressed(const juce::KeyPress& key) override {
        const auto mods = key.getModifiers();
        // Returning false makes JUCE offer the key to the parent components, where
        // TiledList::keyPressed takes it.
        if (isNavigationKey(key) && !mods.isShiftDown() && !mods.isCtrlDown() && !mods.isAltDown())
            return false;
        return juce::Viewport::keyPressed(key);
    }

private:
    TiledList& list;
};

// ---------------------------------------------------------------------------

void TiledList::Selection::selectOnly(int index) {
    for (int i : indices)
        if (i != index)
            list.repaintTile(i);
    indices.clear();
    indices.insert(index);
    anchor = index;
    list.repaintTile(index);
    broadcast();
}

TiledList::TiledList(Model& m, keyboard::Shortcuts& s)
    : model(m), shortcuts(s), content(std::make_unique<Content>(*this)),
      viewport(std::make_unique<CustomViewport>(*this)), selection(std::make_unique<Selection>(*this)) {
    // The list takes the keys for its navigation.
    setWantsKeyboardFocus(true);
    viewport->setScrollBarsShown(true, false, true, false);
    // false keeps the ownership here: the viewport must not delete content, which a unique_ptr
    // holds.
    viewport->setViewedComponent(content.get(), false);
    addAndMakeVisible(*viewport);
    updateLayout();
    model.addListener(this);
    selection->addListener(this);
    juce::Desktop::getInstance().addFocusChangeListener(this);
}

// Unregisters first so that no callback reaches a list that is being taken apart. The viewport
// then lets go of content before content is destroyed.
TiledList::~TiledList() {
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    selection->removeListener(this);
    model.removeListener(this);
    selection.reset();
    viewport->setViewedComponent(nullptr, false);
    viewport.reset();
    content.reset();
}

juce::Viewport& TiledList::getViewport() {
    return *viewport;
}

juce::Component& TiledList::getContent() {
    return *content;
}

TiledList& TiledList::setTileHeight(int height) {
    height = std::max(1, height);
    if (height != tileHeight)
        tileHeight = height;
    return *this;
}

TiledList& TiledList::setTileWidth(int requestedWidth) {
    requestedWidth = std::max(1, requestedWidth);
    if (requestedWidth != requestedTileWidth)
        requestedTileWidth = requestedWidth;
    return *this;
}

void TiledList::setBackgroundColour(juce::Colour colour) {
    if (colour != backgroundColour) {
        backgroundColour = colour;
        repaint();
    }
}

juce::Rectangle<int> TiledList::getTileBounds(int index) const {
    return {getColumn(index) * tileWidth, getRow(index) * tileHeight, tileWidth, tileHeight};
}

int TiledList::getTileIndexAt(int x, int y) {
    const int n = model.getNumTiles();
    // Covers the strip right of the last column too. It must precede the divisions: at a view
    // width of 0 tileWidth is 0, and no x gets past this test.
    if (x < 0 || y < 0 || x >= columns * tileWidth || y >= rows * tileHeight)
        return n;
    // With 3 columns of 100 by 30 pixels and 8 tiles, the point (250, 65) gives 2 + 3 * 2 = 8, an
    // empty cell of the last row, so the result is n.
    const int index = x / tileWidth + columns * (y / tileHeight);
    return index < n ? index : n;
}

void TiledList::scrollToTile(int index) {
    // Moves the view by the least amount. With tile height 30 and a view from 0 to 100, row 3 ends
    // at 120, so the view moves to 20.
    const int y = getRow(index) * tileHeight;
    const auto visible = viewport->getViewArea();
    if (y < visible.getY())
        viewport->setViewPosition(0, y);
    else if (y + tileHeight > visible.getBottom())
        viewport->setViewPosition(0, y + tileHeight - visible.getHeight());
}

void TiledList::repaintTile(int index) {
    content->repaint(getTileBounds(index));
}

int TiledList::getSelectedIndex(int n) const {
    if (n < 0 || n >= getNumSelected())
        return -1;
    return *std::next(selection->indices.begin(), n);
}

void TiledList::addToSelection(int index, bool notify) {
    const bool added = selection->indices.insert(index).second;
    const bool anchorMoved = selection->anchor != index;
    selection->anchor = index;
    if (added)
        repaintTile(index);
    if (notify && (added || anchorMoved))
        broadcastSelection();
}

void TiledList::removeFromSelection(int index, bool notify) {
    const bool removed = selection->indices.erase(index) != 0;
    const bool anchorCleared = selection->anchor == index;
    if (anchorCleared)
        selection->anchor = -1;
    if (removed)
        repaintTile(index);
    if (notify && (removed || anchorCleared))
        broadcastSelection();
}

void TiledList::deselectAll(bool notify) {
    if (selection->indices.empty())
        return;
    for (int i : selection->indices)
        repaintTile(i);
    selection->indices.clear();
    selection->anchor = -1;
    if (notify)
        broadcastSelection();
}

void TiledList::selectRange(int from, int to, int newAnchor) {
    std::set<int> block;
    if (from == -1) {
        if (to != -1)
            block.insert(to);
    } else if (to == -1) {
        block.insert(from);
    } else {
        const int n = model.getNumTiles();
        // Sorting each pair makes the direction irrelevant. With 4 columns, 1 to 6 spans rows 0 to
        // 1 and columns 1 to 2: tiles 1, 2, 5 and 6, not the run from 1 to 6.
        const int r0 = std::min(getRow(from), getRow(to)), r1 = std::max(getRow(from), getRow(to));
        const int c0 = std::min(getColumn(from), getColumn(to)), c1 = std::max(getColumn(from), getColumn(to));
        // The last row may be partly filled: with 4 columns and 7 tiles, 3 to 4 covers both rows
        // and index 7 is left out.
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                if (getIndex(r, c) < n)
                    block.insert(getIndex(r, c));
    }
    if (block == selection->indices) {
        const bool anchorMoved = selection->anchor != newAnchor;
        selection->anchor = newAnchor;
        if (anchorMoved)
            broadcastSelection();
        return;
    }
    // Nothing is taken out, so tiles from an earlier extension stay selected when a later one
    // covers less.
    for (int i : block)
        if (selection->indices.insert(i).second)
            repaintTile(i);
    selection->anchor = newAnchor;
    broadcastSelection();
}

// Ctrl is tested before Shift and wins when both are down. Shift without an anchor, and both keys
// without the multiple option, act as a plain click.
void TiledList::selectFromClick(int index, const juce::ModifierKeys& modifiers, bool evenWithRightButton) {
    if (multipleSelection) {
        if (modifiers.isCtrlDown()) {
            if (selection->indices.erase(index) != 0) {
                if (selection->anchor == index)
                    selection->anchor = -1;
            } else {
                selection->indices.insert(index);
                selection->anchor = index;
            }
            repaintTile(index);
            broadcastSelection();
            return;
        }
        if (modifiers.isShiftDown() && selection->anchor >= 0) {
            selectRange(selection->anchor, index, index);
            return;
        }
    }
    // On release, false keeps a right click from reducing a multiple selection to one tile.
    if (!evenWithRightButton && modifiers.isRightButtonDown())
        return;
    if (selection->indices.size() == 1 && *selection->indices.begin() == index && selection->anchor == index) {
        broadcastSelection();
        return;
    }
    selection->selectOnly(index);
}

void TiledList::paint(juce::Graphics& g) {
    if (!backgroundColour.isTransparent())
        g.fillAll(backgroundColour);
}

void TiledList::resized() {
    viewport->setBounds(getLocalBounds());
    updateLayout();
}

void TiledList::layOutOnce() {
    const int n = model.getNumTiles();
    const int width = viewport->getMaximumVisibleWidth();
    // A view 350 wide with a requested 100 gives 3 columns of 116 pixels; the 2 left over stay
    // empty at the right. A view narrower than the request still gets one column, shrunk to fit.
    columns = std::max(1, width / requestedTileWidth);
    tileWidth = width / columns;
    rows = n > 0 ? (n + columns - 1) / columns : 0;
    // At least as large as the view, so a press below the last row still lands on Content and
    // clears the selection.
    content->setSize(std::max(columns * tileWidth, width), std::max(rows * tileHeight, viewport->getHeight()));
}

void TiledList::updateLayout() {
    repaint();
    const int n = model.getNumTiles();
    auto& indices = selection->indices;
    // The set is ordered, so the indices past the end form its tail: with 5 tiles {2, 4, 6} loses
    // 6.
    const auto firstGone = indices.lower_bound(n);
    const bool removed = firstGone != indices.end();
    indices.erase(firstGone, indices.end());
    if (selection->anchor >= n) {
        selection->anchor = -1;
        broadcastSelection();
    } else if (removed) {
        broadcastSelection();
    }
    // Read before the layout, since setSize may show or hide the scroll bar. At most one more pass
    // runs, so the two states cannot alternate forever.
    const int width = viewport->getMaximumVisibleWidth();
    layOutOnce();
    // A scroll bar that appeared or vanished changes the width once.
    if (viewport->getMaximumVisibleWidth() != width)
        layOutOnce();
}

// Needs n > 0, which keyPressed checks, and returns a tile in 0 to n - 1. With no anchor, Right
// and Down start at the first tile, Left and Up at the last.
int TiledList::navigationTarget(const juce::KeyPress& key, int n) {
    const int a = selection->anchor;
    if (keyboard::isHomeKey(key))
        return 0;
    if (keyboard::isEndKey(key))
        return n - 1;
    if (keyboard::isLeftKey(key) || keyboard::isRightKey(key)) {
        const bool right = keyboard::isRightKey(key);
        if (a < 0)
            return right ? 0 : n - 1;
        return std::clamp(right ? a + 1 : a - 1, 0, n - 1);
    }
    int rowsMoved = 0;
    if (keyboard::isUpKey(key))
        rowsMoved = -1;
    else if (keyboard::isDownKey(key))
        rowsMoved = 1;
    else {
        // A view 100 high with tiles of 30 moves 3 whole rows; a view lower than one tile gives 0,
        // and the target stays on the anchor.
        const int page = viewport->getViewHeight() / tileHeight;
        rowsMoved = keyboard::isPageUpKey(key) ? -page : page;
    }
    if (a < 0)
        return rowsMoved < 0 ? n - 1 : 0;
    // Keeps the column. With 4 columns and 10 tiles, Down from 6 gives (1 + 1) * 4 + 2 = 10, cut
    // to the last tile, 9; Up from 2 gives -2, cut to 0.
    int t = (a / columns + rowsMoved) * columns + a % columns;
    if (t < 0)
        t = 0;
    if (t > n - 1)
        t = n - 1;
    return t;
}

bool TiledList::keyPressed(const juce::KeyPress& key) {
    const int n = model.getNumTiles();
    if (n > 0 && isNavigationKey(key)) {
        const int a = selection->anchor;
        const int t = navigationTarget(key, n);
        // The anchor follows to t, so the next Shift key extends from there and not from where the
        // extension began.
        if (multipleSelection && key.getModifiers().isShiftDown())
            selectRange(a, t, t);
        else
            selection->selectOnly(t);
        scrollToTile(t);
        return true;
    }
    if (keyboard::isReturnKey(key)) {
        listeners.call(*this, [&](Listener& l) { l.tiledListReturnKeyPressed(this, key); });
        return true;
    }
    if (shortcuts.matches("edit--delete", key)) {
        listeners.call(*this, [&](Listener& l) { l.tiledListDeleteKeyPressed(this, key); });
        return true;
    }
    if (shortcuts.matches("edit--select-all", key)) {
        bool added = false;
        for (int i = 0; i < n; ++i)
            if (selection->indices.insert(i).second) {
                added = true;
                repaintTile(i);
            }
        const bool anchorMoved = selection->anchor != n - 1;
        selection->anchor = n - 1;
        if (added || anchorMoved)
            broadcastSelection();
        return true;
    }
    return false;
}

void TiledList::changed(Broadcaster& source) {
    if (&source == selection.get())
        listeners.call(*this, [&](Listener& l) { l.tiledListSelectionChanged(this); });
    else if (&source == &model)
        updateLayout();
}

void TiledList::globalFocusChanged(juce::Component*) {
    // true counts children such as the viewport. Focus changes elsewhere in the program arrive
    // here too, so the stored state filters out those that do not concern the list.
    const bool focus = hasKeyboardFocus(true);
    if (focus == hadFocus)
        return;
    hadFocus = focus;
    for (int i : selection->indices)
        repaintTile(i);
}
