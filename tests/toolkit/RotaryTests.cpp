// The free-standing rotary and the flat slider built on it.
#include "WidgetTestKit.h"

#include "toolkit/controls/AbstractRotary.h"
#include "toolkit/controls/FlatControls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// The text side of the rotary and slider under test. Two decimals are fewer than the values carry,
// so a box reading "0.30" proves formatting, while the numeric checks look at the value itself.
struct TwoDecimals : LexicalConverter<double> {
    juce::String toText(double v) override { return juce::String(v, 2); }
    std::optional<double> fromText(const juce::String& t) override {
        // The filter looks at characters only, so "loud" is refused before parsing. Blank text
        // needs its own check, because containsOnly() is true for an empty string and
        // getDoubleValue() would then turn it into 0.
        if (!t.trim().containsOnly("0123456789.-") || t.trim().isEmpty())
            return std::nullopt;
        return t.getDoubleValue();
    }
};

// Writes each callback as a short token in order of arrival, so one string comparison checks the
// order, the number and the values of the notifications. Values are rounded to three decimals
// here; finer checks go through getValue().
struct Log : AbstractRotary::Listener {
    std::string text;
    void rotaryDragStarted(AbstractRotary*) override { text += "S "; }
    void rotaryValueChanged(AbstractRotary*, double v) override { text += juce::String(v, 3).toStdString() + " "; }
    void rotaryDragEnded(AbstractRotary*) override { text += "E "; }
};

// The converter comes before the rotary because the rotary's initialiser takes its address, and
// members are built in the order they are declared.
struct Fixture {
    TwoDecimals converter;
    AbstractRotary rotary{&converter};
    Log log;
    Fixture() {
        rotary.setBounds(0, 0, 100, 200);
        // The area is 150 px high, and that height is the drag distance for the whole range: 75 px
        // is half of it. The 10 px left free between the area and the text box give the grab
        // margin test room to press.
        rotary.setControlArea({0, 0, 100, 150});
        rotary.setTextBoxBounds({0, 160, 100, 20});
        rotary.addListener(&log);
    }
    // Wheel tests pass 0 for the modifiers, since no button is held while the wheel turns.
    juce::MouseEvent at(int x, int y, int mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1) {
        return widget_test::mouse(rotary, juce::Point<float>(static_cast<float>(x), static_cast<float>(y)),
                                  juce::ModifierKeys(mods), {}, clicks);
    }
    // One press, one move and one release. The release repeats the position of the move, so the
    // distance dragged is that between the two points.
    void drag(juce::Point<int> from, juce::Point<int> to, int extraMods = 0) {
        const int mods = juce::ModifierKeys::leftButtonModifier | extraMods;
        rotary.mouseDown(at(from.x, from.y, mods));
        rotary.mouseDrag(at(to.x, to.y, mods));
        rotary.mouseUp(at(to.x, to.y, mods));
    }
};

} // namespace

TEST(Rotary, ValueSnappingKeysAndWheel) {
    Fixture f;
    auto& r = f.rotary;
    r.setInterval(0.1, false);
    // 0.26 lies nearer to 0.3 than to 0.2 on the 0.1 grid. The tolerance is needed because a
    // multiple of 0.1 has no exact double.
    r.setValue(0.26, true);
    EXPECT_NEAR(r.getValue(), 0.3, 1e-12);
    EXPECT_EQ(r.getTextEditor()->getText(), "0.30");
    r.setValue(r.getValue(), true); // unchanged: silent
    EXPECT_EQ(f.log.text, "0.300 ");
    r.setValue(0.71, false); // silent, the box still follows
    EXPECT_EQ(r.getTextEditor()->getText(), "0.70");
    r.setValue(0.3, false);

    f.log.text.clear();
    // Each key press is a complete gesture with its own start and end: up adds one interval, left
    // takes one away. An unhandled key returns false and leaves no trace in the log.
    EXPECT_TRUE(r.keyPressed(juce::KeyPress(juce::KeyPress::upKey)));
    EXPECT_NEAR(r.getValue(), 0.4, 1e-12);
    EXPECT_TRUE(r.keyPressed(juce::KeyPress(juce::KeyPress::leftKey)));
    EXPECT_FALSE(r.keyPressed(juce::KeyPress('a')));
    EXPECT_EQ(f.log.text, "S 0.400 E S 0.300 E ");
    // With an interval set, the size of the wheel movement does not matter, only its direction.
    // Both 0.01 and 5.0 move a single step, from 0.3 to 0.4 and then to 0.5.
    for (float delta : {0.01f, 5.0f}) {
        r.mouseWheelMove(f.at(5, 5, 0), widget_test::wheel(0.0f, delta));
        EXPECT_NEAR(r.getValue(), delta < 1.0f ? 0.4 : 0.5, 1e-12);
    }
    r.mouseWheelMove(f.at(5, 5, 0), widget_test::wheel(0.0f, 0.0f)); // a gesture that changes nothing
    EXPECT_NEAR(r.getValue(), 0.5, 1e-12);

    // No interval: a key step is 4 % of the range, a wheel unit 40 ranges per
    // drag distance.
    r.setInterval(0.0, false);
    r.setValue(0.5, false);
    r.stepUp(1);
    EXPECT_NEAR(r.getValue(), 0.54, 1e-12);
    // The change is -0.75 * 40 / 150 = -0.2, where 150 is the height of the control area, so 0.54
    // becomes 0.34.
    r.mouseWheelMove(f.at(5, 5, 0), widget_test::wheel(0.0f, -0.75f));
    EXPECT_NEAR(r.getValue(), 0.34, 1e-12);
    r.setMaximum(0.2, true); // clamps, notifying
    EXPECT_NEAR(r.getValue(), 0.2, 1e-12);
    // A negative interval leaves the 0.0 set earlier in place, so the rotary stays continuous.
    r.setInterval(-1.0, true); // ignored
    EXPECT_EQ(r.getInterval(), 0.0);
}

TEST(Rotary, DragsResetsAndThePressArea) {
    Fixture f;
    auto& r = f.rotary;
    r.setValue(0.2, false);
    f.drag({50, 100}, {50, 25}); // 75 px up: half the range
    EXPECT_NEAR(r.getValue(), 0.7, 1e-12);
    EXPECT_EQ(f.log.text, "S 0.700 E ");
    // The same 75 px now give 0.5 / 50 = 0.01, which takes 0.7 to 0.71.
    f.drag({50, 100}, {50, 25}, juce::ModifierKeys::shiftModifier); // 50 times finer
    EXPECT_NEAR(r.getValue(), 0.71, 1e-12);

    // Reset gestures: the default, and an end without a start.
    f.log.text.clear();
    // No default has been set yet, and the reset goes to 0. It reports the value and an end but no
    // start, so a listener cannot count on the two coming in pairs.
    r.mouseDown(f.at(50, 50, juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier));
    r.mouseUp(f.at(50, 50));
    EXPECT_EQ(r.getValue(), 0.0);
    r.setDefaultValue(0.25);
    r.mouseDoubleClick(f.at(50, 50, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_EQ(r.getValue(), 0.25);
    // Without a default, a double click leaves the value at 0.25 and sends the end alone, which is
    // the last lone E in the expected log.
    r.setDefaultValue(std::nullopt);
    r.mouseDoubleClick(f.at(50, 50, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_EQ(f.log.text, "0.000 E 0.250 E E ");

    // Outside the area (and its margin), or with the area disabled: no drag.
    f.log.text.clear();
    // The area ends at y 150, so a margin of 4 still takes a press at 153 but not one at 155.
    r.setGrabMargin(4);
    f.drag({50, 155}, {50, 100});
    r.setControlAreaEnabled(false);
    f.drag({50, 100}, {50, 20});
    EXPECT_EQ(f.log.text, "");
    r.setControlAreaEnabled(true);
    // Three pixels up are 3 / 150 = 0.02. Arriving at 0.27 also shows that the value was still
    // 0.25 after the double click without a default and the two refused drags.
    f.drag({50, 153}, {50, 150}); // inside the margin
    EXPECT_EQ(f.log.text, "S 0.270 E ");
}

TEST(Rotary, TextBoxCommitsParsedValuesAndRevertsOthers) {
    Fixture f;
    auto& r = f.rotary;
    auto* box = r.getTextEditor();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getText(), "0.00");
    // Passing false keeps the editor from notifying, so the test makes the listener calls itself,
    // in the order that typing and then pressing Return would bring them.
    box->setText("0.5", false);
    r.textEditorTextChanged(*box);
    r.textEditorReturnKeyPressed(*box);
    EXPECT_EQ(r.getValue(), 0.5);
    // After a commit the box is written again from the value, so "0.5" becomes "0.50".
    EXPECT_EQ(box->getText(), "0.50");
    EXPECT_EQ(f.log.text, "S 0.500 E ");

    // The converter returns nullopt for this text. The box goes back to the current value and no
    // gesture is reported, as the unchanged log at the end of the block confirms.
    box->setText("loud", false);
    r.textEditorTextChanged(*box);
    r.commitPendingText();
    EXPECT_EQ(r.getValue(), 0.5);
    EXPECT_EQ(box->getText(), "0.50");

    r.setTextEntryEnabled(false);
    EXPECT_TRUE(box->isReadOnly());
    box->setText("0.9", false);
    r.textEditorFocusLost(*box);
    EXPECT_EQ(r.getValue(), 0.5);
    EXPECT_EQ(f.log.text, "S 0.500 E ");

    // From here getTextEditor() returns null, so the pointer taken at the top of the test is not
    // used again.
    r.setTextBoxShown(false);
    EXPECT_EQ(r.getTextEditor(), nullptr);
    // A null converter is allowed: the text box still exists, but both it and getText() stay
    // empty.
    AbstractRotary bare(nullptr);
    bare.setBounds(0, 0, 50, 50);
    EXPECT_EQ(bare.getTextEditor()->getText(), "");
    EXPECT_EQ(bare.getText(), "");
}

TEST(FlatSlider, LayoutFollowsThePointerAndIgnoresAnEmptyTrack) {
    TwoDecimals converter;
    theme::FlatSlider slider(&converter, -1);
    Log log;
    slider.addListener(&log);
    // The text box takes the right 58 px and starts at 82 - 58 = 24. The track starts at 6 and
    // stops 12 px before the box, which leaves 24 - 12 - 6 = 6 px.
    slider.setBounds(0, 0, 82, 20);
    EXPECT_EQ(slider.getControlArea(), juce::Rectangle<int>(6, 0, 6, 20));
    EXPECT_EQ(slider.getTextBoxBounds(), juce::Rectangle<int>(24, 0, 58, 20));

    // Narrower than the text box and its gap: an empty track takes no press,
    // even inside the grab margin, and nothing becomes NaN.
    slider.setBounds(0, 0, 70, 20);
    EXPECT_EQ(slider.getControlArea(), juce::Rectangle<int>(0, 0, 0, 20));
    const auto down = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    slider.mouseDown(widget_test::mouse(slider, {2, 10}, down));
    slider.mouseDrag(widget_test::mouse(slider, {4, 10}, down));
    slider.mouseUp(widget_test::mouse(slider, {4, 10}, down));
    EXPECT_FALSE(std::isnan(slider.getValue()));
    EXPECT_EQ(slider.getValue(), 0.0);
    EXPECT_EQ(log.text, "");
    widget_test::render(slider); // paints without a usable track

    // A real track: the press jumps to the position, shift continues finely.
    slider.setBounds(0, 0, 176, 20); // track (6, 0, 100, 20)
    slider.mouseDown(widget_test::mouse(slider, {56, 10}, down));
    EXPECT_NEAR(slider.getValue(), 0.5, 1e-12);
    const auto fine = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    // Fine movement adds to the 0.5 the press set. Its scale is 50 times a fixed distance of 150,
    // not the 100 px width of the track.
    slider.mouseDrag(widget_test::mouse(slider, {106, 10}, fine));
    EXPECT_NEAR(slider.getValue(), 0.5 + 50.0 / (50.0 * 150.0), 1e-12);
    // Without shift the position counts directly again: (86 - 6) / 100 = 0.8, whatever the fine
    // part had added.
    slider.mouseDrag(widget_test::mouse(slider, {86, 10}, down));
    EXPECT_NEAR(slider.getValue(), 0.8, 1e-12);
    slider.mouseUp(widget_test::mouse(slider, {86, 10}, down));
    // The start comes before the value the press jumps to, so that jump already belongs to the
    // gesture.
    EXPECT_EQ(log.text.substr(0, 8), "S 0.500 ");
    EXPECT_EQ(log.text.substr(log.text.size() - 2), "E ");
}
