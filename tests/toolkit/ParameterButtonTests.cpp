/*
 * Sends synthetic mouse events and parameter changes to toggle, radio and SVG buttons, then checks
 * what they show and what they ask of a recording core. BoundButton serves the toggle and radio
 * tests: it ties one button to parameter 2 and makes the same core the source of values and the
 * receiver of edits. A test sets core.values or calls parameterChanged, clicks, and compares the
 * order in core.calls, the numbers in core.sets and the spans of core.actions. The log grows until
 * core.clear(), so a test that checks several steps clears it between them.
 */
#include "ControlTestSupport.h"
#include "toolkit/controls/ParameterButtons.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace control_test;

namespace {

template <typename Button>
struct BoundButton : ::testing::Test {
    BoundButton() {
        // The size matters to click(): {5, 5} lies inside 20 x 20 and {50, 5} outside.
        button.setSize(20, 20);
        button.bind(&listeners, &core, &core);
        button.setActionHandler(&core);
        button.addParameter(2);
    }
    // A click: enter, press, release (over the button unless moved off).
    void click(juce::ModifierKeys mods = left, bool leaveBeforeRelease = false) {
        button.mouseEnter(mouseAt(button, {5, 5}));
        button.mouseDown(mouseAt(button, {5, 5}, mods));
        // The release below is still reported at {5, 5}, so the exit event alone tells the button
        // that the pointer has left.
        if (leaveBeforeRelease)
            button.mouseExit(mouseAt(button, {50, 5}, mods));
        button.mouseUp(mouseAt(button, {5, 5}, mods));
    }
    // Declared before the button so that they are destroyed after it; the button is handed
    // pointers to both.
    FakeCore core;
    ParameterListenerRegistry listeners;
    Button button;
};

using ToggleTest = BoundButton<SDFButton>;
using RadioTest = BoundButton<RadioButtonBase>;

} // namespace

TEST_F(ToggleTest, StateIsOnFromOneHalf) {
    // Each pass tests both ways in: refresh() pulls v from the core, parameterChanged() pushes 1 -
    // v. For 0.49 that gives off, then on at 0.51. The last pass ends by pushing 1.0, and the
    // check after the loop needs the button left on.
    for (auto [v, on] : {std::pair{0.49f, false}, {0.5f, true}, {1.0f, true}, {0.0f, false}}) {
        core.values[2] = v;
        button.refresh();
        EXPECT_EQ(button.getState(), on) << v;
        button.parameterChanged(2, 1.0f - v);
        EXPECT_EQ(button.getState(), 1.0f - v >= 0.5f) << v;
    }
    button.parameterChanged(3, 1.0f);
    button.parameterChanged(3, 0.0f);
    EXPECT_TRUE(button.getState()); // other parameters are ignored
}

TEST_F(ToggleTest, ClickPerformsOneActionAtTheRelease) {
    button.mouseEnter(mouseAt(button, {5, 5}));
    button.mouseDown(mouseAt(button, {5, 5}, left));
    EXPECT_TRUE(core.calls.empty());
    EXPECT_TRUE(button.isDown());
    button.mouseUp(mouseAt(button, {5, 5}, left));
    EXPECT_TRUE(button.getState());
    EXPECT_EQ(joined(core.calls), "perform+meld begin set end");
    EXPECT_EQ(core.sets, std::vector<float>{1.0f});

    // Moved off before the release: no flip, yet an action (on -> on) is
    // performed.
    core.clear();
    click(left, true);
    EXPECT_TRUE(button.getState());
    EXPECT_EQ(joined(core.calls), "perform+meld begin set end");
    EXPECT_EQ(core.span(core.actions.at(0).first), std::make_pair(1.0f, 1.0f));

    // Right button, disabled: nothing.
    core.clear();
    button.mouseDown(mouseAt(button, {5, 5}, juce::ModifierKeys::rightButtonModifier));
    button.mouseUp(mouseAt(button, {5, 5}, juce::ModifierKeys::rightButtonModifier));
    button.setEnabled(false);
    click();
    EXPECT_TRUE(core.calls.empty());
}

TEST_F(ToggleTest, CtrlAndTriggerOnPressActAtThePress) {
    // The button starts off, so a default of 1 makes the Ctrl press visible. A plain flip would
    // give 1 too; the radio test separates them, with a default of 0 where a click writes 2/3.
    core.defaultValue = 1.0f;
    button.mouseEnter(mouseAt(button, {5, 5}));
    button.mouseDown(mouseAt(button, {5, 5}, leftCtrl));
    EXPECT_TRUE(button.getState());
    EXPECT_EQ(joined(core.calls), "perform+meld begin set end");
    button.mouseUp(mouseAt(button, {5, 5}, leftCtrl));
    EXPECT_EQ(core.calls.size(), 4u); // the release only repaints

    core.clear();
    button.setTriggerOnPress(true);
    button.mouseDown(mouseAt(button, {5, 5}, left));
    EXPECT_FALSE(button.getState());
    EXPECT_EQ(core.span(core.actions.at(0).first), std::make_pair(1.0f, 0.0f));
    button.mouseUp(mouseAt(button, {5, 5}, left));
    EXPECT_EQ(core.actions.size(), 1u);
}

// The hook deletes the button inside mouseUp, so the handler must notice this and skip
// buttonReleased. The counter lives on the test's stack because the object is gone when it is
// read, and b must not be used after the release.
TEST_F(ToggleTest, DeletedInTheClickHookIsNotReleased) {
    struct SelfDeleting : ToggleButtonBase {
        void buttonClicked(const juce::MouseEvent&) override { delete this; }
        void buttonReleased(const juce::MouseEvent&) override { ++*released; }
        int* released = nullptr;
    };
    int released = 0;
    auto* b = new SelfDeleting();
    b->released = &released;
    b->setSize(10, 10);
    b->mouseDown(mouseAt(*b, {1, 1}, left));
    b->mouseUp(mouseAt(*b, {1, 1}, left));
    EXPECT_EQ(released, 0);
}

TEST_F(ToggleTest, ContentBoundsNeverGoNegative) {
    button.setSize(10, 10);
    button.setPadding(8, 8, 8, 8);
    EXPECT_EQ(button.getContentBounds(), juce::Rectangle<int>(8, 8, 0, 0));
    // The arguments run top, right, bottom, left: x = 4, y = 1, width 10 - 4 - 2 = 4, height 10 -
    // 1 - 3 = 6. When the padding exceeds the size, the extent stops at 0 and the origin at the
    // button's edge, as with 20 below.
    button.setPadding(1, 2, 3, 4);
    EXPECT_EQ(button.getContentBounds(), juce::Rectangle<int>(4, 1, 4, 6));
    button.setPadding(20, 0, 0, 20);
    EXPECT_EQ(button.getContentBounds(), juce::Rectangle<int>(10, 10, 0, 0));
}

TEST_F(ToggleTest, StartsWithoutImagesAndPaintsThoseGiven) {
    // Constructing takes nothing from the packages; painting draws nothing.
    juce::Image canvas(juce::Image::ARGB, 20, 20, true);
    {
        juce::Graphics g(canvas);
        button.paint(g);
    }
    EXPECT_EQ(canvas.getPixelAt(10, 10).getAlpha(), 0);

    auto solid = [](juce::Colour c) {
        juce::Image image(juce::Image::ARGB, 4, 4, false);
        image.clear(image.getBounds(), c);
        return image;
    };
    // The order is off, on, down, over. With the over image left empty, hovering falls back to the
    // image of the current state, which is why the last check sees green while the pointer is
    // still inside.
    button.setImages(solid(juce::Colours::red), solid(juce::Colours::green), solid(juce::Colours::blue), {});
    auto colourNow = [&] {
        juce::Graphics g(canvas);
        button.paint(g);
        return canvas.getPixelAt(10, 10);
    };
    EXPECT_EQ(colourNow(), juce::Colours::red);
    button.mouseEnter(mouseAt(button, {5, 5}));
    EXPECT_EQ(colourNow(), juce::Colours::red); // no over image: off
    button.mouseDown(mouseAt(button, {5, 5}, left));
    EXPECT_EQ(colourNow(), juce::Colours::blue);
    button.mouseUp(mouseAt(button, {5, 5}, left));
    EXPECT_EQ(colourNow(), juce::Colours::green);
}

TEST_F(RadioTest, SelectionFollowsTheRadioRule) {
    core.values[2] = 0.3f;
    // Position 2 of 0..3, so four positions. Position k writes k / 3 and a value reads back as
    // trunc(4 x value): 2 writes 0.667, which gives trunc(2.67) = 2. The selection is taken from
    // the core here, without a refresh().
    ASSERT_TRUE(button.setPosition(2, 3));
    EXPECT_EQ(button.getSelection(), 1); // trunc(4 x 0.3)
    button.parameterChanged(2, 1.0f);
    EXPECT_EQ(button.getSelection(), 3); // trunc(4), limited to 3
    button.parameterChanged(2, 0.74f);
    EXPECT_EQ(button.getSelection(), 2);

    click();
    click();
    // Every edit is its own undo step; position 2 writes 2/3.
    EXPECT_EQ(joined(core.calls), "perform begin set end perform begin set end");
    EXPECT_FLOAT_EQ(core.sets.at(0), 2.0f / 3.0f);
    EXPECT_FALSE(core.actions.at(0).second);

    core.clear();
    core.defaultValue = 0.0f;
    button.mouseEnter(mouseAt(button, {5, 5}));
    button.mouseDown(mouseAt(button, {5, 5}, leftCtrl));
    EXPECT_EQ(button.getSelection(), 0);
    button.mouseUp(mouseAt(button, {5, 5}, leftCtrl));
    EXPECT_EQ(core.sets, std::vector<float>{0.0f});
}

TEST_F(RadioTest, FewerThanTwoPositionsAreRefused) {
    EXPECT_FALSE(button.setPosition(0, 0));
    click();
    button.parameterChanged(2, 0.7f);
    EXPECT_TRUE(core.calls.empty()); // never p / 0
    EXPECT_EQ(button.getSelection(), 0);

    ASSERT_TRUE(button.setPosition(1, 1));
    // A refused call leaves the earlier position and maximum in force, so the next click writes 1
    // / 1.
    EXPECT_FALSE(button.setPosition(0, -1));
    EXPECT_EQ(button.getPosition(), 1);
    click();
    ASSERT_EQ(core.sets.size(), 1u);
    EXPECT_FALSE(std::isnan(core.sets[0]));
    EXPECT_FLOAT_EQ(core.sets[0], 1.0f);
}

TEST(SvgToggle, PicksTheDrawableOfTheState) {
    SVGToggleButton b;
    b.setSize(20, 20);
    b.setDrawables("framework/unchecked.svg", {}, {}, "framework/checked.svg", {}, {});
    auto* offPicture = b.getDrawableToPaint();
    ASSERT_NE(offPicture, nullptr);
    b.mouseEnter(mouseAt(b, {5, 5}));
    EXPECT_EQ(b.getDrawableToPaint(), offPicture); // no hover drawable: off
    b.mouseDown(mouseAt(b, {5, 5}, left));
    EXPECT_EQ(b.getDrawableToPaint(), nullptr); // no down drawable: nothing
    b.mouseUp(mouseAt(b, {5, 5}, left)); // unbound: the state flips, no action
    EXPECT_TRUE(b.getState());
    EXPECT_NE(b.getDrawableToPaint(), nullptr);
    EXPECT_NE(b.getDrawableToPaint(), offPicture);
}
