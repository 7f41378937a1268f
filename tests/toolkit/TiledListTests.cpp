#include "ToolkitTestSupport.h"

#include "toolkit/lists/TiledList.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

struct Tiles : TiledList::Model {
    int n = 10;
    juce::var description;
    int imagesMade = 0;
    int getNumTiles() override { return n; }
    void paintTile(juce::Graphics& g, int, bool selected, const juce::Rectangle<int>& area) override {
        g.setColour(selected ? juce::Colours::orange : juce::Colours::darkgrey);
        g.fillRect(area.reduced(2));
    }
    juce::var getDragSourceDescription(const std::set<int>&) override { return description; }
    juce::Image createDragImage(const std::set<int>& selected) override {
        ++imagesMade;
        juce::Image image(juce::Image::ARGB, 10, 10 * static_cast<int>(selected.size()), true);
        return image;
    }
    void setCount(int count) {
        n = count;
        broadcast();
    }
};

struct TileRecorder : TiledList::Listener {
    std::vector<int> clicked, doubleClicked;
    int returns = 0, deletes = 0, selectionChanges = 0;
    void tileClicked(TiledList*, int i, const juce::MouseEvent&) override { clicked.push_back(i); }
    void tileDoubleClicked(TiledList*, int i, const juce::MouseEvent&) override { doubleClicked.push_back(i); }
    void tiledListReturnKeyPressed(TiledList*, const juce::KeyPress&) override { ++returns; }
    void tiledListDeleteKeyPressed(TiledList*, const juce::KeyPress&) override { ++deletes; }
    void tiledListSelectionChanged(TiledList*) override { ++selectionChanges; }
};

std::set<int> selectedOf(const TiledList& list) {
    std::set<int> s;
    for (int i = 0; i < list.getNumSelected(); ++i)
        s.insert(list.getSelectedIndex(i));
    return s;
}

juce::MouseEvent tileMouseAt(juce::Component& c, juce::Point<int> pos, juce::ModifierKeys mods, juce::Point<int> down,
                         int clicks = 1) {
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), pos.toFloat(), mods, 0.0f, 0.0f, 0.0f,
                            0.0f, 0.0f, &c, &c, now, down.toFloat(), now, clicks, pos != down);
}

class TiledListTest : public ::testing::Test {
protected:
    TiledListTest() {
        const int cat = keys.addCategory("Edit");
        keys.addCommand("edit--delete", "Delete", {juce::KeyPress(juce::KeyPress::deleteKey)}, cat, keyboard::kFree);
        keys.addCommand("edit--select-all", "Select all",
                        {juce::KeyPress('a', juce::ModifierKeys::ctrlModifier, 0)}, cat, keyboard::kFree);
        list.addListener(&rec);
        // 4 columns of 100 with no scroll bar: 10 tiles in rows of 4, 4, 2.
        list.setSize(400, 500);
    }

    // A press and release at the centre of tile i.
    void click(int i, juce::ModifierKeys mods = {}) {
        auto& c = list.getContent();
        const auto p = list.getTileBounds(i).getCentre();
        const auto down = mods.withFlags(juce::ModifierKeys::leftButtonModifier);
        c.mouseDown(tileMouseAt(c, p, down, p));
        c.mouseUp(tileMouseAt(c, p, mods, p));
    }

    Tiles model;
    keyboard::Shortcuts keys;
    TiledList list{model, keys};
    TileRecorder rec;
};

} // namespace

TEST_F(TiledListTest, LaysOutColumnsRowsAndTheContent) {
    struct Case {
        int width, height, requested, tiles;
        int columns, tileWidth, rows, contentW, contentH;
    };
    const int sb = list.getViewport().getScrollBarThickness();
    const Case cases[] = {
        {350, 500, 100, 10, 3, 116, 4, 350, 500},
        {80, 500, 100, 10, 1, 80, 10, 80, 500},
        {400, 500, 100, 0, 4, 100, 0, 400, 500},
        // Too tall for the view: the scroll bar takes its width and the grid is computed again.
        {400, 60, 100, 10, 3, (400 - sb) / 3, 4, 400 - sb, 120},
        // A zero tile width is taken as 1 instead of dividing by zero.
        {40, 500, 0, 3, 40, 1, 1, 40, 500},
    };
    for (const auto& c : cases) {
        model.n = c.tiles;
        list.setTileWidth(c.requested);
        list.setSize(c.width, c.height);
        list.resized();
        EXPECT_EQ(list.getNumColumns(), c.columns) << c.width << "x" << c.height;
        EXPECT_EQ(list.getTileWidth(), c.tileWidth) << c.width;
        EXPECT_EQ(list.getNumRows(), c.rows) << c.width;
        EXPECT_EQ(list.getContent().getWidth(), c.contentW) << c.width;
        EXPECT_EQ(list.getContent().getHeight(), c.contentH) << c.width;
    }
    list.setTileHeight(0).setTileWidth(100);
    list.resized();
    EXPECT_EQ(list.getTileHeight(), 1);
    EXPECT_EQ(list.getTileIndexAt(0, 0), 0);
}

TEST_F(TiledListTest, HitTestingFindsTilesOnlyInsideTheFilledGrid) {
    const int n = model.n;
    const struct {
        int x, y, index;
    } cases[] = {{0, 0, 0}, {99, 29, 0}, {100, 0, 1}, {399, 0, 3}, {0, 30, 4}, {150, 65, 9},
                 {250, 65, n}, // the empty end of the last row
                 {400, 0, n},  {-1, 0, n}, {0, 90, n}};
    for (const auto& c : cases)
        EXPECT_EQ(list.getTileIndexAt(c.x, c.y), c.index) << c.x << "," << c.y;
    EXPECT_EQ(list.getTileBounds(6), juce::Rectangle<int>(200, 30, 100, 30));
}

TEST_F(TiledListTest, ClickShiftAndCtrlFollowTheSelectionRules) {
    const auto shift = juce::ModifierKeys(juce::ModifierKeys::shiftModifier);
    const auto ctrl = juce::ModifierKeys(juce::ModifierKeys::ctrlModifier);

    // Without the option Shift and Ctrl are plain clicks.
    click(1);
    click(6, shift);
    EXPECT_EQ(selectedOf(list), (std::set<int>{6}));

    list.setOptionFlag(true);
    click(1);
    click(6, shift); // rows 0 to 1, columns 1 to 2
    EXPECT_EQ(selectedOf(list), (std::set<int>{1, 2, 5, 6}));
    EXPECT_EQ(list.getSelectionAnchor(), 6);

    click(3);
    click(9, shift); // the grid places of 10 and 11 hold no tiles
    EXPECT_EQ(selectedOf(list), (std::set<int>{1, 2, 3, 5, 6, 7, 9}));
    EXPECT_EQ(rec.clicked, (std::vector<int>{1, 6, 1, 6, 3, 9}));

    // Ctrl toggles; removing the anchor clears it.
    click(9, ctrl);
    EXPECT_FALSE(list.isSelected(9));
    EXPECT_EQ(list.getSelectionAnchor(), -1);
    click(0, ctrl);
    EXPECT_TRUE(list.isSelected(0));
    EXPECT_EQ(list.getSelectionAnchor(), 0);

    // A press on a selected tile keeps the selection until the release.
    auto& c = list.getContent();
    const auto p = list.getTileBounds(2).getCentre();
    c.mouseDown(tileMouseAt(c, p, juce::ModifierKeys::leftButtonModifier, p));
    EXPECT_EQ(list.getNumSelected(), 7);
    c.mouseUp(tileMouseAt(c, p, {}, p));
    EXPECT_EQ(selectedOf(list), (std::set<int>{2}));

    // The right button selects on press but never changes the selection on release.
    click(2, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ(selectedOf(list), (std::set<int>{2}));

    // A double click selects and reports the tile.
    const auto q = list.getTileBounds(5).getCentre();
    c.mouseDoubleClick(tileMouseAt(c, q, juce::ModifierKeys::leftButtonModifier, q, 2));
    EXPECT_EQ(selectedOf(list), (std::set<int>{5}));
    EXPECT_EQ(rec.doubleClicked, (std::vector<int>{5}));

    // A press below the last tile clears the selection and the anchor.
    const auto changes = rec.selectionChanges;
    const juce::Point<int> below(50, 200);
    c.mouseDown(tileMouseAt(c, below, juce::ModifierKeys::leftButtonModifier, below));
    c.mouseUp(tileMouseAt(c, below, {}, below));
    EXPECT_EQ(list.getNumSelected(), 0);
    EXPECT_EQ(list.getSelectionAnchor(), -1);
    EXPECT_EQ(rec.selectionChanges, changes + 1);
}

TEST_F(TiledListTest, TheEightNavigationKeysMoveFromTheAnchor) {
    // 10 tiles in 4 columns beside the scroll bar; a page is 65 div 30 = 2 rows.
    list.setSize(400 + list.getViewport().getScrollBarThickness(), 65);
    ASSERT_EQ(list.getNumColumns(), 4);
    using K = juce::KeyPress;
    const struct {
        int anchor;
        int key;
        int target;
    } cases[] = {
        {-1, K::rightKey, 0}, {-1, K::leftKey, 9}, {-1, K::upKey, 9}, {-1, K::downKey, 0},
        {9, K::rightKey, 9},  {0, K::leftKey, 0},  {3, K::rightKey, 4}, {4, K::leftKey, 3},
        {7, K::downKey, 9},   {2, K::upKey, 0},    {5, K::upKey, 1},   {1, K::downKey, 5},
        {1, K::pageDownKey, 9}, {9, K::pageUpKey, 1}, {0, K::pageDownKey, 8}, {6, K::homeKey, 0}, {2, K::endKey, 9},
    };
    for (const auto& c : cases) {
        list.deselectAll(false);
        if (c.anchor >= 0)
            list.addToSelection(c.anchor, false);
        EXPECT_TRUE(list.keyPressed(K(c.key)));
        EXPECT_EQ(selectedOf(list), (std::set<int>{c.target})) << c.anchor << " key " << c.key;
        EXPECT_EQ(list.getSelectionAnchor(), c.target);
    }

    // Shift extends only with the multiple-selection option.
    list.deselectAll(false);
    list.addToSelection(0, false);
    list.setOptionFlag(true);
    EXPECT_TRUE(list.keyPressed(K(K::downKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE(list.keyPressed(K(K::rightKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ(selectedOf(list), (std::set<int>{0, 4, 5}));

    // The last move scrolled row 2 into view.
    list.keyPressed(K(K::endKey));
    EXPECT_EQ(list.getViewport().getViewPositionY(), 90 - list.getViewport().getViewHeight());

    // The viewport leaves plain navigation keys to the list.
    EXPECT_FALSE(list.getViewport().keyPressed(K(K::downKey)));
}

TEST_F(TiledListTest, ReturnDeleteAndSelectAllKeys) {
    using K = juce::KeyPress;
    EXPECT_TRUE(list.keyPressed(K(K::deleteKey)));
    EXPECT_EQ(rec.deletes, 1);

    EXPECT_TRUE(list.keyPressed(K('a', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ(list.getNumSelected(), 10);
    EXPECT_EQ(list.getSelectionAnchor(), 9);
    const auto changes = rec.selectionChanges;
    list.keyPressed(K('a', juce::ModifierKeys::ctrlModifier, 0)); // nothing new: no broadcast
    EXPECT_EQ(rec.selectionChanges, changes);
    EXPECT_FALSE(list.keyPressed(K('x')));

    // Fewer tiles: indices and the anchor that no longer exist go, with a broadcast.
    model.setCount(5);
    EXPECT_EQ(list.getNumSelected(), 5);
    EXPECT_EQ(list.getSelectionAnchor(), -1);
    EXPECT_EQ(rec.selectionChanges, changes + 1);

    // No tiles: Return still reaches the listeners, arrows are not consumed.
    model.setCount(0);
    EXPECT_TRUE(list.keyPressed(K(K::returnKey)));
    EXPECT_EQ(rec.returns, 1);
    EXPECT_FALSE(list.keyPressed(K(K::downKey)));
}

// A real press and drag through the window's peer: the drag starts only
// beyond 4 pixels and only inside a drag-and-drop container.
TEST(OnScreenTiledList, DragStartsBeyondFourPixelsInsideAContainer) {
    struct Host : juce::Component, juce::DragAndDropContainer {
        int started = 0;
        void dragOperationStarted(const juce::DragAndDropTarget::SourceDetails&) override { ++started; }
    };
    Tiles model;
    model.description = "tiles";
    keyboard::Shortcuts keys;
    Host host;
    TiledList list(model, keys);
    list.setOptionFlag(true);
    host.addAndMakeVisible(list);
    host.setBounds(100, 100, 400, 300);
    list.setBounds(host.getLocalBounds());
    host.addToDesktop(0);
    host.setVisible(true);
    auto* peer = host.getPeer();
    ASSERT_NE(peer, nullptr);
    toolkit_test::pumpMessagesUntil([] { return false; }, 100);

    const auto left = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    juce::int64 t = juce::Time::currentTimeMillis();
    auto send = [&](float x, float y, juce::ModifierKeys mods) {
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, {x, y}, mods, 0.0f, 0.0f, t += 50);
    };
    send(150, 15, {});
    send(150, 15, left); // tile 1
    EXPECT_EQ(selectedOf(list), (std::set<int>{1}));
    send(154, 15, left); // 4 pixels: not yet
    EXPECT_EQ(model.imagesMade, 0);
    send(156, 15, left);
    EXPECT_EQ(model.imagesMade, 1);
    EXPECT_EQ(host.started, 1);
    send(170, 15, left);
    EXPECT_EQ(model.imagesMade, 1); // one drag per press
    send(170, 15, {});
    EXPECT_EQ(selectedOf(list), (std::set<int>{1}));

    // Without a description nothing is dragged.
    model.description = juce::var();
    send(150, 15, left);
    send(170, 15, left);
    send(170, 15, {});
    EXPECT_EQ(model.imagesMade, 1);
    juce::ModifierKeys::currentModifiers = {};
    toolkit_test::pumpMessagesUntil([] { return false; }, 50);
}

TEST(Render, TiledList) {
    Tiles model;
    keyboard::Shortcuts keys;
    TiledList list(model, keys);
    list.setBackgroundColour(juce::Colour(0xff202020));
    list.setSize(330, 100);
    list.setOptionFlag(true);
    list.selectRange(1, 6, 6);
    const auto image = list.createComponentSnapshot(list.getLocalBounds());
    toolkit_test::saveRender(image, "tiled-list");
    EXPECT_EQ(image.getPixelAt(list.getTileBounds(1).getCentreX(), 15), juce::Colours::orange);
    EXPECT_EQ(image.getPixelAt(list.getTileBounds(2).getCentreX(), 15), juce::Colours::darkgrey);
    EXPECT_EQ(image.getPixelAt(1, 1), juce::Colour(0xff202020));
}
