/*
 * Drives sliders and rotaries with made-up mouse events and checks what reaches a fake core. An
 * edit shows up there as a begin, the sets and an end, followed by a recorded action that holds
 * the values before and after. The fixtures wire each control to the core in the same way, with
 * parameter 3 at 0.2, and compare the joined call list; core.clear() starts a new phase whose sets
 * and actions count from 0 again. Snapping, frame choice and image choice are checked without a
 * core, and the inline text field is tested in a visible window.
 */
#include "ControlTestSupport.h"
#include "ToolkitTestSupport.h"
#include "toolkit/controls/RotaryBase.h"
#include "toolkit/controls/SDFSlider.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace control_test;

namespace {

// Track from y 10 to 110: the top is 1, the bottom 0.
struct TestSlider : SDFSlider {
    TestSlider() {
        setSize(20, 120);
        setTrackBounds({0, 10, 20, 100});
    }
    // The top of the track is the high end, so y 40 gives 1 - 30 / 100 = 0.7. The limits matter
    // because a drag may leave the track: y 300 gives 0.
    float positionToValue(int y) override { return juce::jlimit(0.0f, 1.0f, 1.0f - static_cast<float>(y - 10) / 100.0f); }
};

// Shared setup for any control with this binding interface. The test bodies work with the same
// names, core and control, whichever type is bound.
template <typename Control>
struct Bound : ::testing::Test {
    Bound() {
        // The value has to be in the core before refresh(), which is how the control comes to
        // start at 0.2.
        core.values[3] = 0.2f;
        control.bind(&listeners, &core, &core);
        control.setActionHandler(&core);
        control.addParameter(3);
        control.refresh();
    }
    // The core and the registry are declared before the control, so they are destroyed after it
    // and the pointers it was given stay valid throughout its life.
    FakeCore core;
    ParameterListenerRegistry listeners;
    Control control;
};

using SliderTest = Bound<TestSlider>;

// The knob fills y 0 to 60 and the value text y 60 to 80. A press at y 30 therefore turns the
// knob, and one at y 70 lands on the text.
struct TestRotary : RotaryBase {
    TestRotary() {
        setSize(60, 80);
        setKnobBounds({0, 0, 60, 60});
        setValueTextBounds({0, 60, 60, 20});
    }
};
using RotaryTest = Bound<TestRotary>;

} // namespace

TEST_F(SliderTest, DragIsOneGestureAndOneMeldableStep) {
    control.mouseDown(mouseAt(control, {5, 60}, left));
    control.mouseDrag(mouseAt(control, {5, 40}, left, {5, 60}));
    control.mouseDrag(mouseAt(control, {5, 300}, left, {5, 60})); // clamped
    control.mouseUp(mouseAt(control, {5, 300}, left, {5, 60}));
    // One set for the press and one for each of the two moves, all in a single gesture. The action
    // is recorded once, after the gesture has ended.
    EXPECT_EQ(joined(core.calls), "begin set set set end record+meld");
    EXPECT_FLOAT_EQ(core.sets[0], 0.5f); // jumps to the pointer
    EXPECT_FLOAT_EQ(core.sets[1], 0.7f);
    EXPECT_FLOAT_EQ(core.sets[2], 0.0f);
    // The step starts at 0.2, the value before the press, and not at the 0.5 the press jumped to.
    // Undo would otherwise miss the jump.
    const auto span = core.span(core.actions.at(0).first);
    EXPECT_FLOAT_EQ(span.first, 0.2f);
    EXPECT_FLOAT_EQ(span.second, 0.0f);

    // Shift at the press: relative, 0.002 per pixel upwards, from the value
    // the press jumped to.
    core.clear();
    control.mouseDown(mouseAt(control, {5, 60}, leftShift));
    // Ten pixels up add 10 * 0.002 = 0.02 to the 0.5 that the press set, even though the previous
    // drag had left the value at 0.
    control.mouseDrag(mouseAt(control, {5, 50}, leftShift, {5, 60}));
    control.mouseUp(mouseAt(control, {5, 50}, leftShift, {5, 60}));
    EXPECT_EQ(joined(core.calls), "begin set set end record+meld");
    EXPECT_NEAR(core.sets[1], 0.52f, 1e-6);
}

TEST_F(SliderTest, CtrlResetIsRecordedAtMouseUp) {
    core.defaultValue = 0.9f;
    control.mouseDown(mouseAt(control, {5, 60}, leftCtrl));
    // The reset opens and closes its gesture within the press, so the control is no longer
    // dragging. Only the recording waits for the release.
    EXPECT_EQ(joined(core.calls), "begin set end");
    EXPECT_FALSE(control.isDragging());
    control.mouseDrag(mouseAt(control, {5, 20}, leftCtrl, {5, 60})); // no drag after a reset
    control.mouseUp(mouseAt(control, {5, 20}, leftCtrl, {5, 60}));
    EXPECT_EQ(joined(core.calls), "begin set end record+meld");
    // The start value has to survive from the press to the release, although the gesture is
    // already over by then.
    const auto span = core.span(core.actions.at(0).first);
    EXPECT_FLOAT_EQ(span.first, 0.2f);
    EXPECT_FLOAT_EQ(span.second, 0.9f);
}

TEST_F(SliderTest, PressOutsideTheTrackRecordsNothing) {
    // A complete edit comes first, so that the control has been through a press and has a start
    // value from it.
    control.mouseDown(mouseAt(control, {5, 60}, left));
    control.mouseUp(mouseAt(control, {5, 60}, left));
    core.clear();
    // The value now differs from the one at that earlier press. A release that still compared
    // against the old start would record a step the user never made.
    control.parameterChanged(3, 0.1f); // a preset load meanwhile
    control.mouseDown(mouseAt(control, {5, 115}, left));
    control.mouseUp(mouseAt(control, {5, 115}, left));
    EXPECT_TRUE(core.calls.empty());
}

// A second pointer pressing, dragging or releasing while the first drags
// changes nothing: the first drag stays one gesture and one undo step.
TEST_F(SliderTest, FollowsThePointerThatPressed) {
    // The second pointer presses once inside the track and once below it, since the two presses
    // could take different paths through the control.
    for (const juce::Point<int> second : {juce::Point<int>(5, 20), juce::Point<int>(5, 115)}) {
        SCOPED_TRACE(second.toString());
        core.clear();
        // Brings the control back to 0.2, because the round before left it at 0.7 and the step is
        // expected to start at 0.2 each time.
        control.parameterChanged(3, 0.2f);
        control.pointerDown(0, mouseAt(control, {5, 60}, left));
        control.pointerDown(1, mouseAt(control, second, left));
        // If this drag were followed it would add a set of 0.1, so the call list would no longer
        // match.
        control.pointerDrag(1, mouseAt(control, {5, 100}, left, second));
        control.pointerUp(1, mouseAt(control, second, left));
        control.pointerDrag(0, mouseAt(control, {5, 40}, left, {5, 60}));
        EXPECT_TRUE(control.isDragging());
        control.pointerUp(0, mouseAt(control, {5, 40}, left, {5, 60}));
        EXPECT_EQ(joined(core.calls), "begin set set end record+meld");
        ASSERT_EQ(core.actions.size(), 1u);
        const auto span = core.span(core.actions.at(0).first);
        EXPECT_FLOAT_EQ(span.first, 0.2f);
        EXPECT_FLOAT_EQ(span.second, 0.7f);
    }
    // Released, the slider takes the other pointer.
    core.clear();
    // Pointer 1 was ignored during the first drag but is accepted now, so letting go really frees
    // the control instead of tying it to pointer 0.
    control.pointerDown(1, mouseAt(control, {5, 60}, left));
    control.pointerUp(1, mouseAt(control, {5, 60}, left));
    EXPECT_EQ(joined(core.calls), "begin set end record+meld");
}

TEST_F(SliderTest, WheelStepsAreGesturesAndZeroDeltaIsIgnored) {
    // One wheel unit is worth 0.1, or 0.02 with shift: 0.2 goes to 0.3 and then to 0.28. Each turn
    // is an action of its own, so the second starts at 0.3.
    control.mouseWheelMove(mouseAt(control, {5, 60}), wheel(0, 1));
    control.mouseWheelMove(mouseAt(control, {5, 60}, juce::ModifierKeys::shiftModifier), wheel(0, -1));
    EXPECT_EQ(joined(core.calls), "begin set end record+meld begin set end record+meld");
    EXPECT_NEAR(core.sets[0], 0.3f, 1e-6);
    EXPECT_NEAR(core.sets[1], 0.28f, 1e-6);
    const auto second = core.span(core.actions.at(1).first);
    EXPECT_NEAR(second.first, 0.3f, 1e-6);

    core.clear();
    control.mouseWheelMove(mouseAt(control, {5, 60}), wheel(0, 0));
    control.mouseWheelMove(mouseAt(control, {5, 60}, juce::ModifierKeys::shiftModifier), wheel(0, 0));
    control.mouseWheelMove(mouseAt(control, {5, 115}), wheel(0, 1)); // outside the track
    EXPECT_TRUE(core.calls.empty());

    // Inside a drag the wheel is part of the drag's gesture and action.
    control.mouseDown(mouseAt(control, {5, 60}, left));
    // The press sets 0.5 and the wheel adds 0.1 to it. The wheel opens no second gesture and
    // records nothing itself; its change is part of the one step recorded at the release.
    control.mouseWheelMove(mouseAt(control, {5, 60}, left), wheel(0, 1));
    control.mouseUp(mouseAt(control, {5, 60}, left));
    EXPECT_EQ(joined(core.calls), "begin set set end record+meld");
    EXPECT_NEAR(core.span(core.actions.at(0).first).second, 0.6f, 1e-6);
}

TEST_F(SliderTest, FollowsItsOwnParameterOnly) {
    // Calls the control directly with a foreign index, so the control itself has to filter it out.
    // The next change goes through the registry and shows that binding subscribed it to parameter
    // 3.
    control.parameterChanged(4, 0.9f);
    EXPECT_FLOAT_EQ(control.getValue(), 0.2f);
    listeners.notify(3, 0.9f);
    EXPECT_FLOAT_EQ(control.getValue(), 0.9f);
}

TEST(RotaryQuantise, StepsAndSnapTables) {
    // One call of quantise(): the setup, the input and the expected output. An empty steps value
    // means a continuous rotary.
    struct Case {
        const char* what;
        std::optional<int> steps;
        int snapMode;
        std::vector<float> snaps;
        float in;
        bool fine;
        float out;
    };
    // With n steps the index is the whole part of value * n, at most n - 1, and the result is
    // index / (n - 1). For 5 steps, 0.49 gives 2.45, index 2 and 0.5, while 0.19 gives 0.95, index
    // 0 and 0. Mode 1 takes the nearest snap value at any distance. Mode 2 takes one only when it
    // is close: 0.77 attracts 0.79 but not 0.80.
    const Case cases[] = {
        {"5 steps", 5, 0, {}, 0.49f, false, 0.5f},
        {"5 steps top", 5, 0, {}, 1.0f, false, 1.0f},
        {"5 steps low", 5, 0, {}, 0.19f, false, 0.0f},
        {"steps ignore snapping", 5, 1, {0.3f}, 0.49f, false, 0.5f},
        {"nearest below", std::nullopt, 1, {0.0f, 0.5f, 1.0f}, 0.74f, false, 0.5f},
        {"nearest above", std::nullopt, 1, {0.0f, 0.5f, 1.0f}, 0.76f, false, 1.0f},
        {"tie goes low", std::nullopt, 1, {0.0f, 0.5f, 1.0f}, 0.75f, false, 0.5f},
        {"below all", std::nullopt, 1, {0.2f, 0.5f}, 0.1f, false, 0.2f},
        {"above all", std::nullopt, 1, {0.2f, 0.5f}, 0.9f, false, 0.5f},
        {"fine skips snapping", std::nullopt, 1, {0.0f, 0.5f, 1.0f}, 0.74f, true, 0.74f},
        {"mode 1 without values", std::nullopt, 1, {}, 0.74f, false, 0.74f},
        {"within tolerance", std::nullopt, 2, {0.77f}, 0.79f, false, 0.77f},
        {"outside tolerance", std::nullopt, 2, {0.77f}, 0.80f, false, 0.80f},
        {"mode 2 without values", std::nullopt, 2, {}, 0.3f, false, 0.3f},
    };
    for (const auto& c : cases) {
        // Snap values are added one by one, so each case needs a fresh rotary or it would inherit
        // those of the case before.
        TestRotary r;
        ASSERT_TRUE(r.setNumSteps(c.steps));
        r.setSnapMode(c.snapMode);
        for (float s : c.snaps)
            r.addSnapValue(s);
        EXPECT_FLOAT_EQ(r.quantise(c.in, c.fine), c.out) << c.what;
    }
}

TEST_F(RotaryTest, FewerThanTwoStepsAreRefused) {
    // A step's value is its index divided by the count less one, so a single step would divide by
    // zero. Refused counts leave the earlier setting as it was, whether that was none or 3.
    for (int n : {1, 0, -3}) {
        EXPECT_FALSE(control.setNumSteps(n)) << n;
        EXPECT_FALSE(control.getNumSteps().has_value());
    }
    ASSERT_TRUE(control.setNumSteps(3));
    EXPECT_FALSE(control.setNumSteps(1));
    EXPECT_EQ(control.getNumSteps(), 3); // the stepping stays
    // With 3 steps the starting 0.2 falls on step 0. Two wheel units add 0.6, and 0.6 * 3 = 1.8
    // gives index 1, which is 1 / 2 = 0.5.
    control.mouseWheelMove(mouseAt(control, {30, 30}), wheel(0, 2)); // 0 + 0.6: step 1 of 0..2
    for (float v : core.sets)
        EXPECT_FALSE(std::isnan(v));
    EXPECT_FLOAT_EQ(core.sets.at(0), 0.5f);
}

TEST_F(RotaryTest, DragIsOneGestureAndOneMeldableStep) {
    control.mouseDown(mouseAt(control, {30, 30}, left));
    // Goes one pixel at a time, 100 moves in all, to show that many small moves add up: 100 *
    // 0.0075 = 0.75 on top of 0.2.
    for (int y = 29; y >= -70; --y)
        control.mouseDrag(mouseAt(control, {30, y}, left, {30, 30}));
    control.mouseUp(mouseAt(control, {30, -70}, left, {30, 30}));
    EXPECT_NEAR(control.getValue(), 0.95f, 1e-4);
    // One begin, 100 sets, one end and one record make 103 calls, so the last set has index 100.
    ASSERT_EQ(core.calls.size(), 103u);
    EXPECT_EQ(core.calls.front(), "begin");
    EXPECT_EQ(core.calls[100], "set");
    EXPECT_EQ(core.calls[101], "end");
    EXPECT_EQ(core.calls[102], "record+meld");
    const auto span = core.span(core.actions.at(0).first);
    EXPECT_FLOAT_EQ(span.first, 0.2f);
    EXPECT_NEAR(span.second, 0.95f, 1e-4);

    // Shift: 1 x sensitivity per pixel for a continuous knob.
    core.values[3] = 0.2f;
    control.refresh();
    core.clear();
    control.mouseDown(mouseAt(control, {30, 30}, leftShift));
    // 100 px now change the value by only 0.01, a 75th of what the same distance gives without
    // shift.
    control.mouseDrag(mouseAt(control, {30, -70}, leftShift, {30, 30}));
    control.mouseUp(mouseAt(control, {30, -70}, leftShift, {30, 30}));
    EXPECT_NEAR(control.getValue(), 0.21f, 1e-5);
    EXPECT_EQ(joined(core.calls), "begin set end record+meld");
}

// A press and release that move nothing (a double-click landing on a knob),
// or a wheel turned at the end of the range, are no edit: the host hears the
// gesture, but no undo step is recorded (it would mark the document modified).
TEST_F(RotaryTest, APressOrATurnThatMovesNothingRecordsNoStep) {
    // Unlike the slider, the rotary does not jump to the pointer, so a press alone sends no set
    // between begin and end.
    control.mouseDown(mouseAt(control, {30, 30}, left));
    control.mouseUp(mouseAt(control, {30, 30}, left, {30, 30}));
    EXPECT_EQ(joined(core.calls), "begin end");
    // At the top of the range the wheel still sends a set, but the value stays 1.0. With the same
    // value before and after, nothing is recorded.
    core.values[3] = 1.0f;
    control.refresh();
    core.clear();
    control.mouseWheelMove(mouseAt(control, {30, 30}), wheel(0, 1));
    EXPECT_EQ(joined(core.calls), "begin set end");
}

TEST_F(RotaryTest, SteppedDragAccumulatesUnquantised) {
    ASSERT_TRUE(control.setNumSteps(5)); // 0.2 -> step 1 of 0..4 = 0.25
    EXPECT_FLOAT_EQ(control.getValue(), 0.25f);
    control.mouseDown(mouseAt(control, {30, 30}, left));
    control.mouseDrag(mouseAt(control, {30, 20}, left, {30, 30})); // +0.075 -> 0.325: step 1
    EXPECT_FLOAT_EQ(control.getValue(), 0.25f);
    // The 30 px from the press are worth 0.225, and 0.25 + 0.225 = 0.475 reaches step 2. Had the
    // first move been rounded back to 0.25 and continued from there, the last 20 px would only
    // reach 0.4, which is step 2 as well, so the unquantised value is checked too.
    control.mouseDrag(mouseAt(control, {30, 0}, left, {30, 30})); // 0.475: step 2
    EXPECT_FLOAT_EQ(control.getValue(), 0.5f);
    EXPECT_NEAR(control.getUnquantised(), 0.475f, 1e-5);
    control.mouseUp(mouseAt(control, {30, 0}, left, {30, 30}));
    // The first move sends a set although the stepped value stayed at 0.25.
    EXPECT_EQ(joined(core.calls), "begin set set end record+meld");
}

TEST_F(RotaryTest, CtrlResetIsAGestureWithoutUndoStep) {
    core.defaultValue = 0.7f;
    control.mouseDown(mouseAt(control, {30, 30}, leftCtrl));
    // A reset ends the gesture at the press, so the drag that follows is ignored. The slider
    // records its reset at the release; the rotary records none.
    control.mouseDrag(mouseAt(control, {30, 0}, leftCtrl, {30, 30}));
    control.mouseUp(mouseAt(control, {30, 0}, leftCtrl, {30, 30}));
    EXPECT_EQ(joined(core.calls), "begin set end");
    EXPECT_FLOAT_EQ(core.sets.at(0), 0.7f);
}

TEST_F(RotaryTest, WheelAndLock) {
    control.mouseWheelMove(mouseAt(control, {30, 30}), wheel(0, 1));
    EXPECT_EQ(joined(core.calls), "begin set end record+meld");
    EXPECT_FLOAT_EQ(core.sets.at(0), 0.5f); // 0.2 + 0.3
    // A plain wheel unit is 0.3 on the rotary and a shifted one 0.02, so 0.5 goes down to 0.48.
    control.mouseWheelMove(mouseAt(control, {30, 30}, juce::ModifierKeys::shiftModifier), wheel(0, -1));
    EXPECT_NEAR(core.sets.at(1), 0.48f, 1e-6);
    core.clear();
    control.mouseWheelMove(mouseAt(control, {30, 30}), wheel(0.5f, 0)); // X11 never sends this; no turn
    control.mouseWheelMove(mouseAt(control, {30, 30}), wheel(0, 0));
    EXPECT_TRUE(core.calls.empty());

    // While the core is locked neither a drag nor the wheel may even open a gesture, hence no
    // calls at all.
    core.locked = true;
    control.mouseDown(mouseAt(control, {30, 30}, left));
    control.mouseDrag(mouseAt(control, {30, 0}, left, {30, 30}));
    control.mouseUp(mouseAt(control, {30, 0}, left, {30, 30}));
    control.mouseWheelMove(mouseAt(control, {30, 30}), wheel(0, 1));
    EXPECT_TRUE(core.calls.empty());
}

TEST_F(RotaryTest, PressOnTheValueTextThatMovesDoesNothing) {
    control.mouseDown(mouseAt(control, {30, 70}, left));
    // A 3 px move is too far for a click, so the field stays closed. OnScreenRotary releases 1 px
    // away in each direction, and that still opens it.
    control.mouseDrag(mouseAt(control, {33, 70}, left, {30, 70}));
    control.mouseUp(mouseAt(control, {33, 70}, left, {30, 70}));
    EXPECT_TRUE(core.calls.empty());
    EXPECT_FALSE(control.getInlineEditor().isOpen());
}

TEST(RotaryFrames, FrameIndexStaysInTheStrip) {
    EXPECT_EQ(SDFRotary::frameForValue(-0.01f), 0);
    EXPECT_EQ(SDFRotary::frameForValue(0.0f), 0);
    // 0.5 * 255 = 127.5 is cut to 127 rather than rounded up.
    EXPECT_EQ(SDFRotary::frameForValue(0.5f), 127);
    EXPECT_EQ(SDFRotary::frameForValue(1.0f), 255);
    EXPECT_EQ(SDFRotary::frameForValue(1.01f), 255);
    // NaN needs handling of its own: comparisons with it are false, and converting it to an
    // integer is undefined in C++.
    EXPECT_EQ(SDFRotary::frameForValue(std::nanf("")), 0);

    juce::Image a(juce::Image::ARGB, 100, 100, true), b(juce::Image::ARGB, 200, 200, true),
        c(juce::Image::ARGB, 400, 400, true);
    const std::vector<juce::Image*> list{&a, &b, &c};
    // The smallest image that covers the wanted size is chosen, so 150 takes the 200 px one. Past
    // the largest, the largest is used, and an empty list gives null.
    EXPECT_EQ(SDFRotary::chooseResolution(list, 100), &a);
    EXPECT_EQ(SDFRotary::chooseResolution(list, 150), &b);
    EXPECT_EQ(SDFRotary::chooseResolution(list, 500), &c);
    EXPECT_EQ(SDFRotary::chooseResolution({}, 10), nullptr);
}

TEST(OnScreenRotary, ValueTextClickTypesAValue) {
    FakeCore core;
    ParameterListenerRegistry listeners;
    core.values[3] = 0.2f;
    TestRotary control;
    control.bind(&listeners, &core, &core);
    control.setActionHandler(&core);
    control.addParameter(3);
    control.refresh();
    bool customised = false;
    // The flag turns true only if the customiser is handed a real text editor, which is checked
    // once the field has opened.
    control.setEditorCustomiser([&](juce::TextEditor* field) { customised = field != nullptr; });
    control.addToDesktop(0);
    control.setVisible(true);
    // The window system may take a while to show the window, so this waits for it, for 2000 ms at
    // most, before the field is opened.
    toolkit_test::pumpMessagesUntil([&] { return control.isShowing(); }, 2000);

    // Press and release on the text: the field opens with all text selected.
    control.mouseDown(mouseAt(control, {30, 70}, left));
    control.mouseUp(mouseAt(control, {31, 71}, left, {30, 70}));
    ASSERT_TRUE(control.getInlineEditor().isOpen());
    EXPECT_TRUE(customised);
    auto* field = control.getInlineEditor().getTextEditor();
    EXPECT_EQ(field->getText(), "0.20");
    // The range 0 to 4 covers all of "0.20", so typing replaces the old text.
    EXPECT_EQ(field->getHighlightedRegion(), juce::Range<int>(0, 4));
    EXPECT_TRUE(core.calls.empty()); // a text click opens no gesture

    // Unchanged text: nothing applied.
    control.getInlineEditor().commit();
    EXPECT_TRUE(core.calls.empty());

    // A new text is performed as one action from the value at the press.
    control.showInlineEditor();
    control.getInlineEditor().getTextEditor()->setText("0.8", false);
    control.getInlineEditor().commit();
    EXPECT_EQ(core.lastTypedText, "0.8");
    // Here the action is performed, and the gesture runs after that call has begun. With a drag
    // the gesture comes first and the finished edit is only recorded.
    EXPECT_EQ(joined(core.calls), "perform+meld begin set end");
    const auto span = core.span(core.actions.at(0).first);
    EXPECT_FLOAT_EQ(span.first, 0.2f);
    EXPECT_FLOAT_EQ(span.second, 0.25f);

    // An outside change closes the field without applying it.
    core.clear();
    control.showInlineEditor();
    control.getInlineEditor().getTextEditor()->setText("0.9", false);
    // The change arrives while "0.9" is typed but not committed. Closing the field must drop that
    // text, or it would overwrite the 0.6 that came from outside.
    control.parameterChanged(3, 0.6f);
    EXPECT_FALSE(control.getInlineEditor().isOpen());
    EXPECT_TRUE(core.calls.empty());
    EXPECT_FLOAT_EQ(control.getValue(), 0.6f);
    // Takes the window off the desktop while the core and the registry it is bound to still exist.
    control.removeFromDesktop();
}
