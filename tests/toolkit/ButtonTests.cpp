// Plain and painted buttons.
#include "ToolkitTestSupport.h"
#include "WidgetTestKit.h"

#include "toolkit/buttons/PaintedButtons.h"
#include "toolkit/buttons/PlainButtons.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// A push button whose upper-right quarter is outside its shape.
struct Shaped : cdsp::PushButton {
    bool hitTestButton(juce::Point<int> p) override { return !(p.x >= 50 && p.y < 10); }
};

struct Log : cdsp::PushButton::Listener {
    std::string text;
    std::function<void(cdsp::PushButton*)> onPressed, onClicked;
    void buttonPressed(cdsp::PushButton* b) override {
        text += "P";
        if (onPressed)
            onPressed(b);
    }
    void buttonClicked(cdsp::PushButton* b) override {
        text += "C";
        if (onClicked)
            onClicked(b);
    }
    void buttonReleased(cdsp::PushButton*) override { text += "R"; }
};

// The most frequent fully opaque colour of an image.
juce::Colour mainOpaqueColour(const juce::Image& image) {
    std::map<juce::uint32, int> counts;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() == 255)
                ++counts[image.getPixelAt(x, y).getARGB()];
    juce::uint32 best = 0;
    int most = 0;
    for (const auto& [argb, n] : counts)
        if (n > most) {
            most = n;
            best = argb;
        }
    return juce::Colour(best);
}

} // namespace

TEST(PlainButtons, LookStateMachine) {
    enum Op { Move, Exit, Down, Drag, Up, Disable, Enable };
    struct Step {
        Op op;
        int source;
        int x, y;
        bool left;
        int state;
        const char* events; // listener calls so far
    };
    // (10, 5) inside; (60, 5) inside the bounds but refused by the shape;
    // (150, 5) outside.
    const std::vector<std::vector<Step>> scripts = {
        // hover, click inside
        {{Move, 0, 10, 5, false, 1, ""}, {Down, 0, 10, 5, true, 2, "P"}, {Up, 0, 10, 5, true, 1, "PCR"},
         {Exit, 0, 0, 0, false, 0, "PCR"}},
        // a press the shape refuses: no press, state unchanged (its left
        // release still reports released, as every left release does)
        {{Move, 0, 60, 5, false, 0, ""}, {Down, 0, 60, 5, true, 0, ""}, {Up, 0, 60, 5, true, 0, "R"}},
        // press, drag outside (pressed look stays), release outside
        {{Down, 0, 10, 5, true, 2, "P"}, {Drag, 0, 150, 5, true, 2, "P"}, {Up, 0, 150, 5, true, 0, "PR"}},
        // a second pointer is ignored while the first holds the button
        {{Down, 0, 10, 5, true, 2, "P"},
         {Down, 1, 10, 5, true, 2, "P"},
         {Drag, 1, 150, 5, false, 2, "P"},
         {Up, 1, 10, 5, true, 2, "P"},
         {Up, 0, 10, 5, true, 1, "PCR"},
         {Down, 1, 10, 5, true, 2, "PCRP"}, // free again: the other pointer may press
         {Up, 1, 10, 5, true, 1, "PCRPCR"}},
        // right button: captures the pointer but presses nothing; its
        // release frees it without a call
        {{Down, 0, 10, 5, false, 0, ""}, {Down, 1, 10, 5, true, 0, ""}, {Up, 0, 10, 5, false, 0, ""},
         {Down, 1, 10, 5, true, 2, "P"}},
        // disabled: no hover, no press; a drag returns the state to 0
        {{Down, 0, 10, 5, true, 2, "P"}, {Disable, 0, 0, 0, false, 2, "P"}, {Drag, 0, 10, 5, true, 0, "P"},
         {Up, 0, 10, 5, true, 0, "P"}, {Move, 0, 10, 5, false, 0, "P"}, {Enable, 0, 0, 0, false, 0, "P"},
         {Move, 0, 10, 5, false, 1, "P"}},
    };
    for (size_t s = 0; s < scripts.size(); ++s) {
        Shaped button;
        button.setBounds(0, 0, 100, 20);
        Log log;
        button.addListener(&log);
        for (size_t i = 0; i < scripts[s].size(); ++i) {
            const auto& st = scripts[s][i];
            SCOPED_TRACE(testing::Message() << "script " << s << " step " << i);
            const juce::Point<int> p(st.x, st.y);
            switch (st.op) {
            case Move: button.mouseMove(widget_test::mouse(button, p.toFloat())); break;
            case Exit: button.mouseExit(widget_test::mouse(button, p.toFloat())); break;
            case Down: button.pointerDown(st.source, p, st.left); break;
            case Drag: button.pointerDrag(st.source, p, st.left); break;
            case Up: button.pointerUp(st.source, p, st.left); break;
            case Disable: button.setEnabled(false); break;
            case Enable: button.setEnabled(true); break;
            }
            EXPECT_EQ(button.getState(), st.state);
            EXPECT_EQ(log.text, st.events);
        }
    }
}

TEST(PlainButtons, KeysListenersAndDeletionInsideCallbacks) {
    cdsp::PushButton button;
    button.setBounds(0, 0, 40, 20);
    Log a, b, c;
    button.addListener(&a);
    button.addListener(&b);
    button.addListener(&c);
    // Return clicks only a button the Tab key focused.
    for (auto cause : {juce::Component::focusChangedByMouseClick, juce::Component::focusChangedDirectly})
        button.focusGained(cause);
    EXPECT_FALSE(button.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    EXPECT_EQ(a.text, "");
    button.focusGained(juce::Component::focusChangedByTabKey);
    EXPECT_TRUE(button.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    EXPECT_FALSE(button.keyPressed(juce::KeyPress(juce::KeyPress::spaceKey)));
    EXPECT_EQ(a.text, "C"); // Return: only clicked
    button.setEnabled(false);
    EXPECT_FALSE(button.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    button.setEnabled(true);

    // a removes itself and c inside a click: b still runs once, c not.
    a.onClicked = [&](cdsp::PushButton* p) {
        p->removeListener(&a);
        p->removeListener(&c);
    };
    button.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    button.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_EQ(a.text, "CC");
    EXPECT_EQ(b.text, "CCC");
    EXPECT_EQ(c.text, "C");

    // Deletion inside pressed and inside clicked: nothing after it runs.
    for (int where = 0; where < 2; ++where) {
        auto* doomed = new cdsp::PushButton;
        doomed->setBounds(0, 0, 40, 20);
        Log killer, after;
        auto kill = [](cdsp::PushButton* p) { delete p; };
        (where == 0 ? killer.onPressed : killer.onClicked) = kill;
        doomed->addListener(&killer);
        doomed->addListener(&after);
        juce::Component::SafePointer<cdsp::PushButton> watch(doomed);
        doomed->pointerDown(0, {5, 5}, true);
        if (where == 1)
            doomed->pointerUp(0, {5, 5}, true);
        EXPECT_EQ(watch.getComponent(), nullptr);
        EXPECT_EQ(after.text, where == 0 ? "" : "P");
    }
}

TEST(PlainButtons, ToggleAndRadioRules) {
    struct ToggleLog : cdsp::ToggleButton::Listener {
        std::string text;
        void toggleButtonClicked(cdsp::ToggleButton* b) override { text += b->getToggleState() ? "c1 " : "c0 "; }
        void toggleStateChanged(cdsp::ToggleButton*, bool s) override { text += s ? "s1 " : "s0 "; }
    } tl;
    cdsp::ToggleButton toggle;
    toggle.setBounds(0, 0, 20, 20);
    toggle.addListener(&tl);
    toggle.focusGained(juce::Component::focusChangedByTabKey);
    toggle.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    toggle.setToggleState(true, true); // unchanged: nothing
    toggle.setToggleState(false, false);
    toggle.setClickingTogglesState(false);
    toggle.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_EQ(tl.text, "c0 s1 c0 ");
    EXPECT_FALSE(toggle.getToggleState());

    struct RadioLog : cdsp::RadioButton::Listener {
        std::string text;
        void radioButtonSelected(cdsp::RadioButton*, int g, int i) override {
            text += std::to_string(g) + ":" + std::to_string(i) + " ";
        }
    } rl;
    juce::Component parent, other;
    cdsp::RadioButton a(1, 0), b(1, 1), c(1, 2), d(2, 0), e(1, 3);
    for (auto* r : {&a, &b, &c, &d}) {
        parent.addAndMakeVisible(r);
        r->setBounds(0, 0, 20, 20);
        r->addListener(&rl);
    }
    other.addAndMakeVisible(e); // same group, other parent
    e.select(false);
    d.select(true);
    a.select(true);
    b.pointerDown(0, {5, 5}, true);
    b.pointerUp(0, {5, 5}, true);
    EXPECT_EQ(rl.text, "2:0 1:0 1:1 ");
    EXPECT_FALSE(a.isSelected());
    EXPECT_TRUE(b.isSelected());
    EXPECT_TRUE(d.isSelected());
    EXPECT_TRUE(e.isSelected());

    // Already selected: click and Return notify nothing, Return is consumed.
    rl.text.clear();
    b.pointerDown(0, {5, 5}, true);
    b.pointerUp(0, {5, 5}, true);
    b.focusGained(juce::Component::focusChangedByMouseClick);
    EXPECT_FALSE(b.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    b.focusGained(juce::Component::focusChangedByTabKey);
    EXPECT_TRUE(b.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    b.setSelected(true);
    EXPECT_FALSE(b.keyPressed(juce::KeyPress('x')));
    EXPECT_EQ(rl.text, "");
    c.setSelected(false); // silent selection still clears the sibling
    EXPECT_FALSE(b.isSelected());
    c.deselect();
    EXPECT_FALSE(c.isSelected());
    EXPECT_EQ(rl.text, "");
}

TEST(PaintedButtons, ColoursDerivedFromTheGivenOnes) {
    struct Case {
        juce::uint32 in;
        int delta;
        juce::uint32 out;
    };
    for (const auto& c : std::vector<Case>{{0xffffffff, -32, 0xffdfdfdf},
                                           {0xff101010, -32, 0xff000000},
                                           {0xff808880, 8, 0xff889088},
                                           {0x80fafbfc, 8, 0x80ffffff},
                                           {0xffffffff, -8, 0xfff7f7f7}})
        EXPECT_EQ(cdsp::shiftRgb(juce::Colour(c.in), c.delta), juce::Colour(c.out));

    // What the buttons really draw: the icon's filled shapes in the colour of
    // the look state.
    cdsp::SvgPushButton push("framework/full-add.svg");
    push.setBounds(0, 0, 40, 40);
    EXPECT_EQ(mainOpaqueColour(widget_test::render(push)), juce::Colour(0xffffffff));
    push.setState(1);
    EXPECT_EQ(mainOpaqueColour(widget_test::render(push)), juce::Colour(0xffdfdfdf));
    push.setState(2);
    EXPECT_EQ(mainOpaqueColour(widget_test::render(push)), juce::Colour(0xffdfdfdf));

    cdsp::SvgToggleButton toggle("framework/full-add.svg");
    toggle.setBounds(0, 0, 40, 40);
    EXPECT_EQ(mainOpaqueColour(widget_test::render(toggle)), juce::Colour(0xff808880));
    toggle.setState(1);
    EXPECT_EQ(mainOpaqueColour(widget_test::render(toggle)), juce::Colour(0xff889088));
    toggle.setToggleState(true, false);
    EXPECT_EQ(mainOpaqueColour(widget_test::render(toggle)), juce::Colour(0xfff7f7f7));

    // A record with a background and no drawable paints only the background.
    cdsp::SvgRadioButton radio(1, 0);
    radio.setBounds(0, 0, 20, 20);
    radio.setDrawable(false, 0, nullptr, juce::Colour(0xff336699));
    EXPECT_EQ(widget_test::render(radio).getPixelAt(10, 10), juce::Colour(0xff336699));

    // Never-set colours of a text toggle: nothing visible.
    cdsp::TextToggleButton text("On", "Off");
    text.setBounds(0, 0, 60, 20);
    const auto blank = widget_test::render(text);
    for (int x = 0; x < 60; ++x)
        ASSERT_TRUE(blank.getPixelAt(x, 10).isTransparent());

    // The text radio button sizes itself to its text and keeps its ring.
    cdsp::TextRadioButton omni("Omni", 1, 0);
    omni.setBounds(0, 0, 10, 24);
    omni.setText("Per-channel");
    EXPECT_EQ(omni.getWidth(), omni.getIdealWidth());
    EXPECT_EQ(omni.getHeight(), 24);
    omni.setBounds(0, 0, 20, 24);
    omni.setRingColour(juce::Colour(0xff00ff00));
    EXPECT_EQ(widget_test::render(omni).getPixelAt(9, 12), juce::Colour(0xff00ff00));
}
