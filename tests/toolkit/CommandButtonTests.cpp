/*
 * Feeds synthetic mouse and key events to the command buttons and checks what reaches the
 * FakeCore: a command id with its argument, or an undo or redo call. Painting is checked by
 * rendering a button into an image and reading pixels, for the state pictures, the faint disabled
 * icon and the focus fill. The undo and redo buttons also depend on PerFrame, whose tick makes
 * them take up the state of the history. Only the last test needs a real window, since keyboard
 * focus has to move between two showing buttons.
 */
#include "ControlTestSupport.h"
#include "ToolkitTestSupport.h"
#include "toolkit/controls/CommandButtons.h"
#include "toolkit/theme/Palette.h"

#include <gtest/gtest.h>

using namespace control_test;

namespace {

// The test framework does not call setUp() by itself, as its own hook is spelled SetUp; a test
// calls it for each button that sends commands.
struct CommandButtonTest : ::testing::Test {
    template <typename Button>
    void setUp(Button& b, int id) {
        b.setWidgetId(id);
        b.setUICommandHandler(&core);
        b.setSize(30, 20);
    }
    FakeCore core;
};

// Calls paint() directly, so neither a window nor child components take part. The image starts
// cleared, so a pixel the button leaves alone has alpha 0. The component needs a size first, as
// the image takes its dimensions.
juce::Image paintOf(juce::Component& c) {
    juce::Image image(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g(image);
    c.paint(g);
    return image;
}

} // namespace

TEST_F(CommandButtonTest, OnlyTheReleasePositionCounts) {
    SvgCommandButton b;
    setUp(b, 1002);
    b.setPadding(4, 4, 4, 4);
    // Press inside, release outside: nothing.
    b.mouseDown(mouseAt(b, {10, 10}, left));
    EXPECT_TRUE(b.isDown());
    // The last argument is where the press began; the button is at rest again even though the
    // release fires nothing.
    b.mouseUp(mouseAt(b, {40, 10}, left, {10, 10}));
    EXPECT_FALSE(b.isDown());
    // On the padding counts as outside.
    b.mouseDown(mouseAt(b, {10, 10}, left));
    b.mouseUp(mouseAt(b, {2, 10}, left, {10, 10}));
    b.mouseDown(mouseAt(b, {10, 10}, left));
    // With a width of 30 and a padding of 4 the active columns are 4 to 25, so x = 26 is the first
    // one outside.
    b.mouseUp(mouseAt(b, {26, 10}, left, {10, 10})); // right edge is outside
    EXPECT_TRUE(core.commands.empty());
    // Press on the padding, release inside: fires, also while disabled.
    b.setEnabled(false);
    b.mouseDown(mouseAt(b, {1, 1}, juce::ModifierKeys::rightButtonModifier));
    // (4, 4) is the first active pixel. The right mouse button fires as well, and this is the only
    // command of the whole test.
    b.mouseUp(mouseAt(b, {4, 4}, juce::ModifierKeys::rightButtonModifier, {1, 1}));
    EXPECT_EQ(core.commands, (std::vector<std::pair<int, int>>{{1002, 0}}));
}

TEST_F(CommandButtonTest, ReturnFiresWhileEnabled) {
    SvgCommandButton b;
    setUp(b, 1002);
    EXPECT_TRUE(b.getWantsKeyboardFocus());
    // Only a button the Tab key focused takes Return.
    b.focusGained(juce::Component::focusChangedDirectly);
    EXPECT_FALSE(b.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    b.focusGained(juce::Component::focusChangedByTabKey);
    // Shift is held here, so Return has to be recognised by its key code, whatever the modifiers.
    EXPECT_TRUE(b.keyPressed(juce::KeyPress(juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE(b.keyPressed(juce::KeyPress(juce::KeyPress::spaceKey)));
    b.setEnabled(false);
    // Unlike a mouse release, Return does nothing on a disabled button.
    EXPECT_FALSE(b.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    EXPECT_EQ(core.commands, (std::vector<std::pair<int, int>>{{1002, 0}}));
}

TEST_F(CommandButtonTest, PartsetButtonsSendTheirPart) {
    PartsetOpen open;
    PartsetSave save;
    setUp(open, 30001);
    setUp(save, 30002);
    open.setPart(1);
    save.setPart(2);
    open.mouseDown(mouseAt(open, {5, 5}, left));
    open.mouseUp(mouseAt(open, {5, 5}, left));
    save.focusGained(juce::Component::focusChangedByTabKey);
    save.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    // The ids given in setUp() do not appear: each button sends a command id of its own, with its
    // part as the argument.
    EXPECT_EQ(core.commands, (std::vector<std::pair<int, int>>{{1020, 1}, {1021, 2}}));
}

TEST_F(CommandButtonTest, PicksTheDrawableOfTheState) {
    auto solid = [](juce::Colour c) {
        auto d = std::make_shared<juce::DrawableRectangle>();
        d->setRectangle(juce::Parallelogram<float>(juce::Rectangle<float>(0, 0, 10, 10)));
        d->setFill(c);
        return std::shared_ptr<juce::Drawable>(d);
    };
    SvgCommandButton b;
    setUp(b, 1001);
    b.setDrawables(solid(juce::Colours::red), solid(juce::Colours::blue), nullptr);
    // (15, 10) is the centre of the 30 by 20 button.
    EXPECT_EQ(paintOf(b).getPixelAt(15, 10), juce::Colours::red);
    b.mouseEnter(mouseAt(b, {5, 5}));
    EXPECT_TRUE(b.isOver());
    EXPECT_EQ(paintOf(b).getPixelAt(15, 10), juce::Colours::red); // no over picture
    b.mouseDown(mouseAt(b, {5, 5}, left));
    EXPECT_FALSE(b.isOver());
    EXPECT_EQ(paintOf(b).getPixelAt(15, 10), juce::Colours::blue);
}

TEST_F(CommandButtonTest, UndoRedoFollowTheHistoryPerFrame) {
    // Declared before the buttons, so it is still alive when they are destroyed, even if an
    // assertion ends the test early.
    PerFrame frames;
    auto undoButton = std::unique_ptr<Widget>(UndoRedoButton::create(frames, core));
    auto redoButton = std::make_unique<UndoRedoButton>(frames, core);
    redoButton->setRedo(true);
    auto& undo = dynamic_cast<UndoRedoButton&>(*undoButton);
    for (auto* b : {&undo, redoButton.get()})
        b->setSize(24, 24);

    // Disabled until a frame says otherwise; the disabled icon is faint.
    const auto faint = paintOf(undo);
    EXPECT_FALSE(undo.getEnabledWhenPainted());
    core.undoable = true;
    // The look is not read live from the core: a changed history shows only after the next tick.
    EXPECT_FALSE(undo.getEnabledLook());
    frames.tick();
    EXPECT_TRUE(undo.getEnabledLook());
    EXPECT_FALSE(redoButton->getEnabledLook());
    const auto bright = paintOf(undo);
    // Reports the state used by the latest paint, so it turns true only through the paintOf() call
    // above.
    EXPECT_TRUE(undo.getEnabledWhenPainted());
    // Counts pixels that gained alpha, which proves a stronger icon without fixing its exact
    // colours.
    int brighter = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            brighter += bright.getPixelAt(x, y).getAlpha() > faint.getPixelAt(x, y).getAlpha() ? 1 : 0;
    EXPECT_GT(brighter, 10);

    core.undoable = false;
    core.redoable = true;
    frames.tick();
    EXPECT_FALSE(undo.getEnabledLook());
    EXPECT_TRUE(redoButton->getEnabledLook());

    // Clicks call the history whatever the look.
    undo.mouseDown(mouseAt(undo, {5, 5}, left));
    // The core says nothing can be undone at this point, yet the call still goes through.
    undo.mouseUp(mouseAt(undo, {5, 5}, left));
    redoButton->focusGained(juce::Component::focusChangedByTabKey);
    redoButton->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_EQ(joined(core.calls), "undo redo");

    undoButton.reset();
    redoButton.reset();
    // A button still registered after its destruction would be called here through a dangling
    // pointer.
    frames.tick(); // both left the frame tick
}

TEST(OnScreenCommandButtons, FocusByTabIsFilled) {
    juce::Component window;
    window.setSize(100, 40);
    SvgCommandButton first, second;
    for (auto* b : {&first, &second}) {
        b->setSize(30, 20);
        window.addAndMakeVisible(b);
    }
    second.setTopLeftPosition(40, 0);
    window.addToDesktop(0);
    window.setVisible(true);
    ASSERT_TRUE(toolkit_test::pumpMessagesUntil([&] { return window.isShowing(); }, 2000));
    window.toFront(true);

    first.grabKeyboardFocus();
    toolkit_test::pumpMessagesUntil([&] { return first.hasKeyboardFocus(true); }, 2000);
    ASSERT_TRUE(first.hasKeyboardFocus(true));
    // Focus grabbed directly is not drawn, and with no pictures set the button stays fully
    // transparent.
    EXPECT_FALSE(first.shouldDrawFocus());
    EXPECT_EQ(paintOf(first).getPixelAt(2, 2).getAlpha(), 0);

    // Moving to a sibling reports the Tab key as the cause, which is what turns the fill on. The
    // second button lies to the right of the first, so it is next in order.
    first.moveKeyboardFocusToSibling(true);
    ASSERT_TRUE(second.hasKeyboardFocus(true));
    EXPECT_TRUE(second.shouldDrawFocus());
    EXPECT_EQ(paintOf(second).getPixelAt(2, 2), ColourPalette(2));
    window.removeFromDesktop();
}
