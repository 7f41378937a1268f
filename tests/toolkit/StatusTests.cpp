// Footer displays, level meter and program name field.
#include "ToolkitTestSupport.h"
#include "WidgetTestKit.h"

#include "core/resources/SharedResources.h"
#include "toolkit/status/FooterStatus.h"
#include "toolkit/status/LevelMeter.h"
#include "toolkit/status/ProgramNameComponent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using widget_test::countRepaints;

namespace {

// Adding a scheme does not select it, so the constructor selects Dark itself. The order of adding
// fixes the indices: Dark is 0 and Light is 1, which PillFollowsTheScheme relies on when it
// changes getScheme(1).
struct StatusSchemes : theme::UiColourSchemes {
    StatusSchemes() {
        addScheme(std::make_unique<theme::DarkScheme>("Dark"));
        addScheme(std::make_unique<theme::LightScheme>("Light"));
        selectScheme("Dark");
    }
};

// Keeps the ids in the order they were sent, so a test can compare the whole sequence. The
// argument check runs on each command, so a test using this handler also fails if an argument
// other than 0 is passed.
struct Commands : UICommandHandler {
    std::vector<int> sent;
    bool handleCommand(int id, int argument) override {
        EXPECT_EQ(argument, 0);
        sent.push_back(id);
        return true;
    }
};

// The bar's top row for a level, read from a painted 10 x 100 meter: the
// first row from the top whose pixel is not the background.
int barTop(SDFVUMeter& meter) {
    juce::Image image(juce::Image::ARGB, 10, 100, true);
    {
        // The inner block ends the Graphics object before the pixels are read, so no drawing is
        // still pending on the image.
        juce::Graphics g(image);
        meter.paint(g);
    }
    // Column 5 is in the middle of the 10 pixel width. A full bar gives 0, and a lower level gives
    // a larger row number.
    for (int y = 0; y < 100; ++y)
        if (image.getPixelAt(5, y) != juce::Colour(0xff404040))
            return y;
    // 100 is one past the last row and means that no bar was drawn.
    return 100;
}

} // namespace

TEST(LevelMeter, ProportionsFollowTheCubed70DecibelRange) {
    struct Case {
        float level, proportion;
    };
    // A level of 0.5 is about -6.02 dB. (-6.02 + 70) / 70 is 0.914, and its cube is about 0.7635.
    const float half = std::pow((20.0f * std::log10(0.5f) + 70.0f) / 70.0f, 3.0f);
    // 2.0 lies above 0 dB and is held at 1. -35 dB is the middle of the range, so the cube gives
    // 0.5 x 0.5 x 0.5 = 0.125. 0.000316 is just below -70 dB and gives 0. Zero, negative and NaN
    // levels have no usable logarithm and must also give 0.
    for (const auto& c : std::vector<Case>{{1.0f, 1.0f},
                                           {2.0f, 1.0f},
                                           {0.5f, half},
                                           {std::pow(10.0f, -35.0f / 20.0f), 0.125f},
                                           {0.000316f, 0.0f},
                                           {0.0f, 0.0f},
                                           {-1.0f, 0.0f},
                                           {std::nanf(""), 0.0f}}) {
        SCOPED_TRACE(c.level);
        EXPECT_NEAR(SDFVUMeter::proportionForLevel(c.level), c.proportion, 1e-4f);
    }
    // Checks the expected value against a plain number, because half is computed here with the
    // same formula the test describes.
    EXPECT_NEAR(half, 0.764f, 0.001f);

    PerFrame tick;
    engine::LevelRecord record;
    SDFVUMeter meter(tick, record);
    meter.setSize(10, 100);
    // The peak is changed after the meter was built and no frame is run, so paint has to read the
    // record itself. For 0.5 the bar starts at (1 - 0.7635) x 100 = 23.65, cut to row 23.
    record.peak = 0.5f;
    EXPECT_EQ(barTop(meter), static_cast<int>((1.0f - half) * 100.0f));
    record.peak = 1.0f;
    EXPECT_EQ(barTop(meter), 0);
    record.peak = 0.0001f;
    EXPECT_EQ(barTop(meter), 100);
}

TEST(LevelMeter, RepaintsOnlyOnMovementOrClipAndClicksClearLinkedMeters) {
    PerFrame tick;
    engine::LevelRecord ra, rb;
    SDFVUMeter a(tick, ra), b(tick, rb);
    a.setSize(10, 100);
    b.setSize(10, 100);
    auto* ca = countRepaints(a);
    auto* cb = countRepaints(b);

    auto frameThenPaint = [&] {
        tick.tick();
        barTop(a); // a paint records what was shown
        barTop(b);
    };
    ra.peak = 0.5f;
    frameThenPaint();
    EXPECT_EQ(ca->count, 1);
    EXPECT_EQ(cb->count, 0);
    frameThenPaint(); // steady: nothing
    // The step from 0.5 to 0.50004 is too small to repaint. The next one, to 0.5001, is large
    // enough, whether it is measured from 0.5 or from the 0.50004 painted in between.
    ra.peak = 0.50004f;
    frameThenPaint();
    EXPECT_EQ(ca->count, 1);
    ra.peak = 0.5001f;
    frameThenPaint();
    EXPECT_EQ(ca->count, 2);

    // The clip latches: the whole bar in the clip colour until a click.
    ra.clip = true;
    // b has had no repaint so far, so its count of 1 comes from the clip alone, without a new
    // peak.
    rb.clip = true;
    frameThenPaint();
    EXPECT_EQ(ca->count, 3);
    EXPECT_EQ(cb->count, 1);
    {
        juce::Image image(juce::Image::ARGB, 10, 100, true);
        juce::Graphics g(image);
        a.paint(g);
        EXPECT_EQ(image.getPixelAt(5, 99), juce::Colour(0xffb83d3d));
    }
    // A clip that stays set is not a change, so another frame adds no repaint.
    frameThenPaint();
    EXPECT_EQ(ca->count, 3);

    // The link goes one way, from a to b. The null link is added on purpose: the click on a
    // further down has to work in spite of it.
    a.addLinkedMeter(&b);
    a.addLinkedMeter(nullptr);
    b.mouseDown(widget_test::mouse(b, {5, 5}, widget_test::left()));
    EXPECT_TRUE(ra.clip); // b has no link back
    EXPECT_FALSE(rb.clip);
    // Raises b's clip again so that the click on a has both meters to clear. That click uses the
    // right button, so clearing does not depend on the left one.
    rb.clip = true;
    a.mouseDown(widget_test::mouse(a, {5, 5}, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier)));
    EXPECT_FALSE(ra.clip);
    EXPECT_FALSE(rb.clip);
    EXPECT_EQ(ca->count, 4);

    // resetClip repaints only when there was a clip.
    a.resetClip();
    EXPECT_EQ(ca->count, 4);
    ra.clip = true;
    a.resetClip();
    EXPECT_FALSE(ra.clip);
    EXPECT_EQ(ca->count, 5);
}

TEST(FooterStatus, LoadAndVoiceTextsRepaintOnlyOnChange) {
    PerFrame tick;
    StatusSchemes schemes;
    // The CPU meter sees later changes to this object, and the voice count is read through a
    // lambda that captures by reference. The loop can therefore change both between frames without
    // calling the widgets.
    PluginCore::ProcessingLoad load;
    CPUMeterWidget cpu(tick, schemes, load);
    int voices = 0;
    PolyMeterWidget poly(tick, schemes, [&] { return voices; });
    auto* cc = countRepaints(cpu);
    auto* pc = countRepaints(poly);

    // The repaint numbers are running totals since the counters were attached, not counts for each
    // row.
    struct Case {
        float load;
        int voices;
        const char* cpuText;
        const char* polyText;
        int cpuRepaints, polyRepaints;
    };
    // Percentages are cut, not rounded: 99.9 shows as 99%. The move from 99.9 to 99.2 leaves the
    // text the same and so causes no repaint. The first row expects none either, so a first frame
    // showing zero does not count as a change.
    const std::vector<Case> cases = {
        {0.4f, 0, "0%", "0", 0, 0},     {99.9f, 3, "99%", "3", 1, 1}, {99.2f, 3, "99%", "3", 1, 1},
        {100.0f, 64, "100%", "64", 2, 2}, {100.0f, 64, "100%", "64", 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cpuText);
        load.loadPercent = c.load;
        voices = c.voices;
        tick.tick();
        EXPECT_EQ(cpu.getShownText(), c.cpuText);
        EXPECT_EQ(poly.getShownText(), c.polyText);
        EXPECT_EQ(cc->count, c.cpuRepaints);
        EXPECT_EQ(pc->count, c.polyRepaints);
    }

    PolyMeterWidget empty(tick, schemes, {});
    // Calling an empty std::function throws. onFrame is called directly here, so the exception
    // does not have to pass through tick.
    EXPECT_THROW(empty.onFrame(), std::bad_function_call);
    tick.removeListener(&empty);
}

TEST(FooterStatus, MidiLightHoldsSixFrames) {
    PerFrame tick;
    StatusSchemes schemes;
    MidiIndicator light(tick, schemes);
    auto* counter = countRepaints(light);

    light.showMidiIn();
    light.showMidiOut();
    std::vector<int> lit;
    for (int frame = 0; frame < 8; ++frame) {
        tick.tick();
        // Packs both lights into one number, 1 for input and 2 for output, so 3 means both are
        // lit.
        lit.push_back((light.isInputLit() ? 1 : 0) + (light.isOutputLit() ? 2 : 0));
    }
    EXPECT_EQ(lit, (std::vector<int>{3, 3, 3, 3, 3, 3, 0, 0}));
    // Both lights go on in the same frame and off in the same frame, and each pair shares one
    // repaint.
    EXPECT_EQ(counter->count, 2); // on, then off

    // Called every frame: stays lit; a later call restarts the hold.
    for (int frame = 0; frame < 20; ++frame) {
        light.showMidiIn();
        tick.tick();
        ASSERT_TRUE(light.isInputLit());
    }
    EXPECT_EQ(counter->count, 3);
    // The last call in the loop above already used one frame of its hold, so these five complete
    // the six. The next call comes before the light goes out, which is why the count rises only
    // once more, at the final switch to off.
    for (int frame = 0; frame < 5; ++frame)
        tick.tick();
    light.showMidiIn();
    for (int frame = 0; frame < 6; ++frame) {
        tick.tick();
        EXPECT_TRUE(light.isInputLit());
        EXPECT_FALSE(light.isOutputLit());
    }
    tick.tick();
    EXPECT_FALSE(light.isInputLit());
    EXPECT_EQ(counter->count, 4);
}

TEST(FooterStatus, TextLabelSizesItselfByItsFlags) {
    MetroTextLabel label(MetroTextLabel::widthFollowsText | MetroTextLabel::heightFollowsFont);
    label.setPadding(4, 2);
    label.setText("Status text");
    const int textWidth = label.getFont().getStringWidth("Status text");
    EXPECT_EQ(label.getWidth(), textWidth + 8);
    EXPECT_EQ(label.getHeight(), 15 + 4); // ceil(14.5) + 2 x 2
    // Setting the same text again must leave the bounds as they are, so the padding must not be
    // added a second time.
    label.setText("Status text");
    EXPECT_EQ(label.getBounds(), juce::Rectangle<int>(0, 0, textWidth + 8, 19));

    // With no flags set, neither a long text nor a taller font may change the size or the
    // position.
    MetroTextLabel fixed(0);
    fixed.setBounds(3, 4, 120, 30);
    fixed.setText("a much longer text than fits in here");
    fixed.setFont(fixed.getFont().withHeight(30.0f));
    EXPECT_EQ(fixed.getBounds(), juce::Rectangle<int>(3, 4, 120, 30));
}

TEST(ProgramName, ClickReturnAndWheelSendCommands) {
    Commands commands;
    StatusSchemes schemes;
    ProgramNameComponent field(commands, schemes);
    field.setBounds(0, 0, 200, 24);
    using widget_test::mouse;
    using widget_test::wheel;

    field.mouseUp(mouse(field, {50, 10}, widget_test::left()));
    field.mouseUp(mouse(field, {250, 10}, widget_test::left())); // released outside
    field.mouseUp(mouse(field, {50, 10}, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier)));
    // Return only while the Tab key brought the focus.
    EXPECT_FALSE(field.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    field.focusGained(juce::Component::focusChangedByTabKey);
    EXPECT_TRUE(field.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    EXPECT_FALSE(field.keyPressed(juce::KeyPress('a')));
    // One 1016 comes from the left release inside the field and the other from Return after the
    // Tab focus. The outside release, the right button, the early Return and the letter key add
    // nothing.
    EXPECT_EQ(commands.sent, (std::vector<int>{1016, 1016}));

    const auto shift = juce::ModifierKeys(juce::ModifierKeys::shiftModifier);
    // The sign of the delta picks the command, and its size does not change how many are sent:
    // 0.25 and 0.5 both send one. With shift, a horizontal -0.3 wins over a vertical 0.5, giving
    // 1002.
    const struct {
        const char* name;
        juce::ModifierKeys mods;
        float dx, dy;
        std::vector<int> sent;
    } wheels[] = {
        {"up", {}, 0.0f, 0.25f, {1001}},
        {"down", {}, 0.0f, -0.25f, {1002}},
        {"horizontal without shift: zero", {}, 0.3f, 0.0f, {}},
        {"shift: the horizontal delta counts", shift, -0.3f, 0.5f, {1002}},
        // X11 reports no horizontal delta: shift falls back to the vertical one.
        {"shift without a horizontal delta", shift, 0.0f, 0.5f, {1001}},
        {"shift, no delta at all", shift, 0.0f, 0.0f, {}},
    };
    for (const auto& w : wheels) {
        commands.sent.clear();
        field.mouseWheelMove(mouse(field, {5, 5}, w.mods), wheel(w.dx, w.dy));
        EXPECT_EQ(commands.sent, w.sent) << w.name;
    }

    auto* counter = countRepaints(field);
    field.setProgramName("Strings");
    field.setProgramName("Strings");
    EXPECT_EQ(counter->count, 1);
}

TEST(ProgramName, PillFollowsTheScheme) {
    Commands commands;
    StatusSchemes schemes;
    schemes.getScheme(1)->setColour("program-name-background", juce::Colours::transparentBlack);
    ProgramNameComponent field(commands, schemes);
    field.setBounds(0, 0, 160, 24);
    field.setProgramName("Init");
    // The pixel is halfway across and one row below the top edge, so the pill has to reach almost
    // to the top there. Each call renders the field again, which shows the scheme current at that
    // moment.
    auto corner = [&] { return widget_test::render(field).getPixelAt(80, 1); };
    const auto pill = corner();
    EXPECT_FALSE(pill.isTransparent());
    schemes.selectScheme("Light");
    EXPECT_TRUE(corner().isTransparent());
}
