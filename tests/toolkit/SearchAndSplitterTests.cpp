// The search field's events and layout; the splitter's geometry and drags.
#include "ToolkitTestSupport.h"
#include "WidgetTestKit.h"

#include "toolkit/controls/SearchComponent.h"
#include "toolkit/controls/SplitterBar.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Records each event as a letter, with the text added for changes. The onChange hook runs inside
// the callback, which lets a test alter the listener list while the search field is still going
// through it.
struct SearchLog : SearchComponent::Listener {
    std::string text;
    std::function<void(SearchComponent*)> onChange;
    void searchTextChanged(SearchComponent* s, const juce::String& t) override {
        text += "T:" + t.toStdString() + " ";
        if (onChange)
            onChange(s);
    }
    void searchUpKeyPressed(SearchComponent*) override { text += "U "; }
    void searchDownKeyPressed(SearchComponent*) override { text += "D "; }
    void searchReturnKeyPressed(SearchComponent*) override { text += "R "; }
    void searchEscapeKeyPressed(SearchComponent*) override { text += "E "; }
    void searchCleared(SearchComponent*) override { text += "C "; }
};

// The condition is never true, so this runs the message loop for the full 50 ms. JUCE's text
// editor posts its text change and Return notifications as messages, and a log read without this
// wait could miss them.
void settle() {
    toolkit_test::pumpMessagesUntil([] { return false; }, 50);
}

} // namespace

TEST(Search, EventsGoToListenersInOrder) {
    SearchComponent search;
    search.setBounds(0, 0, 200, 24);
    SearchLog a, b;
    search.addListener(&a);
    search.addListener(&b);
    auto& editor = search.getEditor();

    // Up and Down, whatever the modifiers, never reach the text editor.
    editor.insertTextAtCaret("abc");
    // Delivers the text change before any key is pressed; otherwise "T:abc" could land after the U
    // and D tokens.
    settle();
    editor.moveCaretToEnd();
    EXPECT_TRUE(editor.keyPressed(juce::KeyPress(juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE(editor.keyPressed(juce::KeyPress(juce::KeyPress::downKey)));
    // In a plain text editor, Shift+Up would move the caret and select text. A caret still at 3
    // with nothing selected shows that the keys were taken before the editor acted on them.
    EXPECT_EQ(editor.getCaretPosition(), 3);
    EXPECT_EQ(editor.getHighlightedRegion().getLength(), 0);
    EXPECT_TRUE(editor.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    settle();
    EXPECT_EQ(a.text, "T:abc U D R ");
    EXPECT_EQ(b.text, a.text);

    // a leaves inside a text change: b still hears that one, a no more.
    a.text.clear();
    b.text.clear();
    // Removing itself during the call is the hard case for the listener loop: it must neither skip
    // b nor call a again. The second change, "xy", shows that the removal lasted.
    a.onChange = [&](SearchComponent* s) { s->removeListener(&a); };
    search.setText("x");
    settle();
    search.setText("xy");
    settle();
    EXPECT_EQ(a.text, "T:x ");
    EXPECT_EQ(b.text, "T:x T:xy ");

    // The magnifier reports and leaves the text alone.
    b.text.clear();
    // The press and the release both fall inside the button, which makes a click. Only the C event
    // follows, so emptying the field is left to the listener.
    search.getIconButton().pointerDown(0, {3, 3}, true);
    search.getIconButton().pointerUp(0, {3, 3}, true);
    EXPECT_EQ(b.text, "C ");
    EXPECT_EQ(search.getText(), "xy");

    // Escape not consumed: reported and passed on.
    b.text.clear();
    search.setEscapeAndReturnKeysConsumed(false);
    // A false return lets the key travel on to the parent components, while the listeners still
    // hear of it once the messages have run.
    EXPECT_FALSE(editor.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    settle();
    EXPECT_EQ(b.text, "E ");
}

TEST(Search, LayoutOfThePill) {
    SearchComponent search;
    search.setBounds(0, 0, 200, 24);
    // One pixel is kept free above and below and 12 px at each end. The editor runs from 12 to 175
    // and the icon from 175 to 188, so the two meet without a gap.
    EXPECT_EQ(search.getEditor().getBounds(), juce::Rectangle<int>(12, 1, 163, 22));
    EXPECT_EQ(search.getIconButton().getBounds(), juce::Rectangle<int>(175, 1, 13, 22));
    // A height of 2 less one pixel above and below leaves nothing. The sizes must stop at 0 rather
    // than turn negative, and the icon loses its width as well.
    search.setBounds(0, 0, 200, 2);
    EXPECT_EQ(search.getEditor().getHeight(), 0);
    EXPECT_EQ(search.getIconButton().getBounds().getWidth(), 0);
    EXPECT_EQ(search.getIconButton().getBounds().getHeight(), 0);
}

TEST(Splitter, LayoutLimitsAndPlacement) {
    // The starting position of 10 is below the minimum of 40, so the wanted position is raised at
    // once. The actual position is kept apart from it and stays 0 until there are bounds to fit
    // into.
    SplitLayout l(true, 1, 10, false, 40);
    EXPECT_EQ(l.getWantedPosition(), 40);
    EXPECT_EQ(l.getPosition(), 0);
    l.setBounds({0, 0, 300, 100});
    EXPECT_EQ(l.getPosition(), 40);
    l.setPosition(-20);
    EXPECT_EQ(l.getWantedPosition(), 40);
    l.setPosition(120);
    l.setMaximum(200); // above the position: only stored
    EXPECT_EQ(l.getWantedPosition(), 120);
    l.setMaximum(100); // below: moves at once
    EXPECT_EQ(l.getPosition(), 100);
    // When the limits contradict each other the maximum wins: a minimum of 150 against a maximum
    // of 100 leaves the position at 100.
    l.setMinimum(150); // above the position: follows, but not past the maximum
    EXPECT_EQ(l.getWantedPosition(), 100);

    // No room: clamped to the extent less the gap.
    SplitLayout narrow(true, 1, 60, false, 0);
    narrow.setBounds({10, 5, 50, 30});
    juce::Component first, second;
    SplitterBar bar(narrow);
    narrow.layout(&first, &bar, &second);
    EXPECT_EQ(narrow.getPosition(), 49);
    EXPECT_EQ(first.getBounds(), juce::Rectangle<int>(10, 5, 49, 30));
    EXPECT_EQ(bar.getBounds(), juce::Rectangle<int>(57, 5, 5, 30));
    EXPECT_EQ(second.getBounds(), juce::Rectangle<int>(60, 5, 0, 30));

    // Expected bounds for the first pane, the bar and the second pane. With far set, the first
    // pane is measured from the right or bottom edge, so 50 px of 300 start at x 250. The bar
    // reaches over the 2 px gap by 4 px each way when the panes are stacked and by 2 px when they
    // are side by side.
    struct Case {
        bool vertical, far;
        juce::Rectangle<int> a, b, c;
    };
    for (const auto& c : std::vector<Case>{
             {false, false, {0, 0, 300, 50}, {0, 46, 300, 10}, {0, 52, 300, 148}},
             {false, true, {0, 150, 300, 50}, {0, 144, 300, 10}, {0, 0, 300, 148}},
             {true, false, {0, 0, 50, 200}, {48, 0, 6, 200}, {52, 0, 248, 200}},
             {true, true, {250, 0, 50, 200}, {246, 0, 6, 200}, {0, 0, 248, 200}},
         }) {
        SplitLayout h(c.vertical, 2, 50, c.far, 0);
        h.setBounds({0, 0, 300, 200});
        // Each component may be null and is then left out. Placing the three in separate calls
        // shows that none depends on another being placed in the same call.
        h.layout(&first, nullptr, &second);
        EXPECT_EQ(first.getBounds(), c.a);
        h.layout(nullptr, &bar, nullptr);
        EXPECT_EQ(bar.getBounds(), c.b);
        h.layout(nullptr, nullptr, &second);
        EXPECT_EQ(second.getBounds(), c.c);
    }
}

TEST(Splitter, DragsReportTheAskedPositionWithinLimits) {
    // Logs the position asked for and, after the slash, the one the layout holds during the
    // callback. The layout has therefore already applied its limits when the listeners run.
    struct Log : SplitterBar::Listener {
        std::string text;
        void splitterDragStarted(SplitterBar*) override { text += "S "; }
        void splitterMoved(SplitterBar* b, int p) override {
            text += std::to_string(p) + "/" + std::to_string(b->getLayout()->getPosition()) + " ";
        }
        void splitterDragEnded(SplitterBar*) override { text += "E "; }
    };
    using widget_test::mouse;
    const auto left = widget_test::left();
    const auto right = juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier);

    SplitLayout near(true, 1, 100, false, 40);
    near.setBounds({0, 0, 300, 100});
    near.setMaximum(260);
    SplitterBar bar(near);
    Log log;
    bar.addListener(&log);
    const juce::Point<float> at(2, 50);
    bar.mouseDown(mouse(bar, at, left, at));
    // Distances count from the press, where the position was 100: 100 + 190 = 290 is asked and 260
    // granted. Repeating the event gives 290 again instead of adding up, and -120 asks for -20 but
    // stops at the minimum of 40.
    bar.mouseDrag(mouse(bar, at + juce::Point<float>(190, 0), left, at));
    bar.mouseDrag(mouse(bar, at + juce::Point<float>(190, 0), left, at)); // unchanged: still told
    bar.mouseDrag(mouse(bar, at + juce::Point<float>(-120, 0), left, at));
    bar.mouseUp(mouse(bar, at, left, at));
    EXPECT_EQ(log.text, "S 290/260 290/260 -20/40 E ");
    EXPECT_EQ(near.getWantedPosition(), 40);

    // Another button captures the pointer but drags nothing.
    log.text.clear();
    bar.mouseDown(mouse(bar, at, right, at));
    bar.mouseDrag(mouse(bar, at + juce::Point<float>(50, 0), right, at));
    bar.mouseUp(mouse(bar, at, right, at));
    EXPECT_EQ(log.text, "");

    // From the far side, dragging right shrinks the far pane.
    SplitLayout far(true, 1, 100, true, 0);
    far.setBounds({0, 0, 300, 100});
    SplitterBar farBar(far);
    farBar.addListener(&log);
    farBar.mouseDown(mouse(farBar, at, left, at));
    // The position is the size of the far pane, so the sign turns round: 10 px to the right give
    // 100 - 10 = 90.
    farBar.mouseDrag(mouse(farBar, at + juce::Point<float>(10, 0), left, at));
    farBar.mouseUp(mouse(farBar, at, left, at));
    EXPECT_EQ(log.text, "S 90/90 E ");
}
