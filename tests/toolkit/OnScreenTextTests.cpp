// Under a real X server: the inline editor driven through its window's peer,
// the look-and-feel's focus-dependent drawing (outlines, the caret), alert
// boxes, and pictures of the controls for review.
#include "PixelProbes.h"
#include "ToolkitTestSupport.h"
#include "WidgetTestKit.h"

#include "core/resources/SharedResources.h"
#include "toolkit/lookandfeel/SDFLookAndFeel.h"
#include "toolkit/text/InlineEditor.h"
#include "toolkit/text/Paragraph.h"
#include "toolkit/text/StyledTextEditor.h"
#include "toolkit/theme/ColourSchemes.h"
#include "toolkit/theme/Palette.h"

#include <gtest/gtest.h>

using namespace toolkit_test;

namespace {

// The window's background for the pictures.
class TestWindow : public widget_test::TestWindow {
public:
    TestWindow(int w, int h) : widget_test::TestWindow(w, h, juce::Colour(0xff202020)) {}
};

// Keeps every notice in order instead of only the last, so a test can tell one close from two, or
// from none.
struct EditorRecorder : InlineEditor::Listener {
    void inlineEditorClosed(InlineEditor& e, bool accepted, const juce::String& text) override {
        closes.push_back({accepted, text});
        // Asks the editor during the call itself: a listener must still find the text field there,
        // although isOpen() is false once the close is over.
        wasOpenDuringCall = e.getTextEditor() != nullptr;
    }
    std::vector<std::pair<bool, juce::String>> closes;
    bool wasOpenDuringCall = false;
};

// Searches depth first, because a text editor keeps its caret some levels down and not among its
// direct children. Gives nullptr when there is none, so callers check before they use the result.
juce::CaretComponent* findCaret(juce::Component& c) {
    for (auto* child : c.getChildren()) {
        if (auto* caret = dynamic_cast<juce::CaretComponent*>(child))
            return caret;
        if (auto* found = findCaret(*child))
            return found;
    }
    return nullptr;
}

} // namespace

// Each case opens a fresh editor over the same window, types, does one act and expects exactly one
// notice. The part after the loop covers the ways an editor goes away without any notice.
TEST(OnScreenInlineEditor, ClosesOnceByKeyClickOrFocus) {
    SDFLookAndFeel::makeDefault();
    TestWindow window(400, 160);
    juce::TextButton other("Other");
    // The button can't become the focused component, so the "click elsewhere" case shows that a
    // press outside closes the editor even when its target takes no focus.
    other.setWantsKeyboardFocus(false);
    int clicks = 0;
    other.onClick = [&] { ++clicks; };
    juce::TextEditor field;
    window.addAndMakeVisible(other);
    window.addAndMakeVisible(field);
    other.setBounds(250, 10, 100, 30);
    field.setBounds(10, 100, 150, 24);
    ASSERT_TRUE(window.focus(field));

    const auto ret = juce::KeyPress(juce::KeyPress::returnKey);
    const auto esc = juce::KeyPress(juce::KeyPress::escapeKey);
    const auto tab = juce::KeyPress(juce::KeyPress::tabKey);
    struct Case {
        const char* name;
        juce::String typed;
        std::function<void()> act;
        // False for Return on unchanged text as well as for Escape: "abc" was shown and "abc" came
        // back, so there is nothing to apply.
        bool accepted;
        // What the field held at the close, passed on even when it isn't accepted: Escape after
        // typing "x" still reports "x".
        juce::String text;
        int clicks;
        // True where the act itself moves the focus to the other field. The remaining cases make
        // no claim about where the focus ends up.
        bool fieldFocused;
    };
    // Traced for "Return edited": the field opens with "abc" selected, "x" replaces it, Return
    // closes, and the recorder gets {true, "x"}. With nothing typed the same key gives {false,
    // "abc"}.
    const Case cases[] = {
        {"Return unchanged", "", [&] { window.press(ret); }, false, "abc", 0, false},
        {"Return edited", "x", [&] { window.press(ret); }, true, "x", 0, false},
        {"Escape edited", "x", [&] { window.press(esc); }, false, "x", 0, false},
        {"click elsewhere", "y", [&] { window.click({300, 25}); }, true, "y", 1, false},
        {"Tab away", "z", [&] { window.press(tab); }, true, "z", 0, true},
        {"click into a field", "w", [&] { window.click({50, 110}); }, true, "w", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditorRecorder recorder;
        // Declared after the recorder, so it is destroyed first at the end of each pass and its
        // listener outlives it.
        InlineEditor editor(&recorder);
        // The button and its count live through all the cases, so each one starts again from zero.
        clicks = 0;
        // The third argument asks for a multi-line field and the last one selects the whole text;
        // the checks after the loop pass both the other way round.
        editor.show("abc", {10, 10, 150, 24}, false, &window, true);
        ASSERT_TRUE(editor.isOpen());
        ASSERT_TRUE(editor.hasKeyboardFocus());
        // The property that turns off the focus outline; the look-and-feel test below sets it by
        // hand on its "square" editor.
        EXPECT_TRUE(editor.getTextEditor()->getProperties().contains("has-no-highlight"));
        window.type(c.typed); // with everything selected, typing replaces it
        c.act();
        ASSERT_TRUE(pumpMessagesUntil([&] { return !recorder.closes.empty(); }, 5000));
        pumpMessagesUntil([] { return false; }, 100); // late notifications would arrive now
        // Taking a focused field out of the window moves the focus too, so one act could easily be
        // reported twice, once for the key or click and once for the lost focus.
        ASSERT_EQ(recorder.closes.size(), 1u);
        EXPECT_EQ(recorder.closes[0].first, c.accepted);
        EXPECT_EQ(recorder.closes[0].second, c.text);
        EXPECT_TRUE(recorder.wasOpenDuringCall);
        EXPECT_FALSE(editor.isOpen());
        // The button and the other field: the editor's own text field has left the window.
        EXPECT_EQ(window.getNumChildComponents(), 2);
        // The press that closes the editor must still reach its target, so "click elsewhere"
        // counts one click here and the others none.
        EXPECT_EQ(clicks, c.clicks);
        if (c.fieldFocused) { // else the focus may return wherever it was
            EXPECT_TRUE(field.hasKeyboardFocus(false));
        }
        EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
        // Puts the focus back where it was before the loop, so no case depends on how the one
        // before it ended.
        ASSERT_TRUE(window.focus(field));
    }

    // A second show replaces the field silently; destroying the owner
    // removes it silently.
    EditorRecorder recorder;
    {
        // Lives in a block of its own so that it is destroyed while its field is still open.
        InlineEditor editor(&recorder);
        editor.show("one", {10, 10, 150, 24}, false, &window, false);
        editor.show("two", {10, 40, 150, 24}, true, &window, false);
        pumpMessagesUntil([] { return false; }, 100);
        // The button, the other field and one editor field. Four would mean that the field of the
        // first show had stayed behind.
        EXPECT_EQ(window.getNumChildComponents(), 3);
        EXPECT_EQ(editor.getTextEditor()->getText(), "two");
        EXPECT_TRUE(editor.getTextEditor()->isMultiLine());
        // Without selectAll, typing goes in at the caret.
        editor.getTextEditor()->moveCaretToEnd();
        window.type("!");
        EXPECT_EQ(editor.getTextEditor()->getText(), "two!");
    }
    pumpMessagesUntil([] { return false; }, 100);
    // Neither the replaced "one" nor the destroyed "two!" was reported, although the text of the
    // second had been edited.
    EXPECT_TRUE(recorder.closes.empty());
    EXPECT_EQ(window.getNumChildComponents(), 2);
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

    // close() on a closed editor does nothing.
    InlineEditor idle(&recorder);
    // The recorder is still empty from the checks above, so a single entry after this call would
    // come from here.
    idle.close(true);
    EXPECT_TRUE(recorder.closes.empty());
}

// Reads one pixel at the left edge, halfway down a control 24 pixels high, where an outline would
// cover the fill. Only one component has the focus at a time, so each focus() call also takes it
// from the control checked before.
TEST(OnScreenLookAndFeel, FocusOutlinesAndTheOnePixelCaret) {
    SDFLookAndFeel::makeDefault();
    TestWindow window(300, 200);
    juce::TextEditor plain, square, readOnly;
    juce::TextButton button("B");
    juce::ComboBox box;
    box.addItem("Item", 1);
    square.getProperties().set("has-no-highlight", true);
    readOnly.setReadOnly(true);
    int y = 10;
    // The list needs its type spelled out because the five controls are of different classes. The
    // step of 30 leaves 6 pixels between controls, so no outline touches its neighbour.
    for (juce::Component* c : std::initializer_list<juce::Component*>{&plain, &square, &readOnly, &button, &box}) {
        window.addAndMakeVisible(c);
        c->setBounds(10, y, 120, 24);
        y += 30;
    }
    const juce::Colour focus = ColourPalette(4);
    const juce::Colour fill(0xff4a4a4a);

    // Unfocused, nobody has an outline.
    for (auto* e : {&plain, &square, &readOnly})
        EXPECT_TRUE(near(paintOn(*e).getPixelAt(0, 12), fill, 2));
    EXPECT_TRUE(near(paintOn(box).getPixelAt(0, 12), fill, 2));
    // An unfocused button has a dark edge of its own, unlike the editors and the combo box, whose
    // fill runs up to the border.
    EXPECT_TRUE(near(paintOn(button).getPixelAt(0, 12), juce::Colour(0xff101010)));

    ASSERT_TRUE(window.focus(plain));
    EXPECT_TRUE(near(paintOn(plain).getPixelAt(0, 12), focus, 40));
    // The property wins over the focus: this editor is focused and its edge still has the colour
    // of the fill.
    ASSERT_TRUE(window.focus(square));
    EXPECT_TRUE(near(paintOn(square).getPixelAt(0, 12), fill, 2));
    // A read-only editor can take the focus but shows no outline for it.
    ASSERT_TRUE(window.focus(readOnly));
    EXPECT_TRUE(near(paintOn(readOnly).getPixelAt(0, 12), fill, 2));
    ASSERT_TRUE(window.focus(button));
    EXPECT_TRUE(near(paintOn(button).getPixelAt(0, 12), focus, 2));
    ASSERT_TRUE(window.focus(box));
    EXPECT_TRUE(near(paintOn(box).getPixelAt(0, 12), focus, 40));

    // The caret: one pixel wide, one pixel left of where the framework's
    // two-pixel caret would stand.
    juce::TextEditor reference;
    // Gives the reference editor the framework's own caret, so the expected place is measured and
    // not written down as numbers that depend on the font.
    juce::LookAndFeel_V2 v2;
    reference.setLookAndFeel(&v2);
    for (auto* e : {&plain, &reference}) {
        if (e == &reference)
            window.addAndMakeVisible(reference);
        // Both editors get the same bounds, font and text, so the positions of their carets can be
        // compared directly.
        e->setBounds(150, 10, 120, 24);
        e->setFont(juce::Font(14.5f));
        e->setText("abc");
        ASSERT_TRUE(window.focus(*e));
        e->moveCaretToEnd();
    }
    // The loop left the focus on the reference editor. A caret hides while its editor lacks the
    // focus, and the last check wants this one visible.
    ASSERT_TRUE(window.focus(plain));
    // Placing the caret also shows it and restarts its blinking, so the visibility check doesn't
    // fall into the dark half of a blink.
    plain.moveCaretToEnd();
    auto* caret = findCaret(plain);
    auto* referenceCaret = findCaret(reference);
    ASSERT_NE(caret, nullptr);
    ASSERT_NE(referenceCaret, nullptr);
    EXPECT_EQ(caret->getWidth(), 1);
    EXPECT_EQ(referenceCaret->getWidth(), 2);
    // If the reference caret stands at x = 30 and covers 30 and 31, this one covers only 29.
    EXPECT_EQ(caret->getX(), referenceCaret->getX() - 1);
    EXPECT_EQ(caret->getY(), referenceCaret->getY());
    EXPECT_EQ(caret->getHeight(), referenceCaret->getHeight());
    EXPECT_TRUE(caret->isVisible());
    // v2 is declared after the editor and so is destroyed before it. The editor must let go of it
    // here, as JUCE asserts when a look-and-feel dies while a component still uses it.
    reference.setLookAndFeel(nullptr);
}

TEST(OnScreenLookAndFeel, AlertBoxIsFlatWithoutIcon) {
    SDFLookAndFeel::makeDefault();
    auto* laf = SDFLookAndFeel::getInstance();
    // The caller owns the window that createAlertWindow returns. The 2 is the number of buttons,
    // which is why the third label is empty.
    std::unique_ptr<juce::AlertWindow> alert(laf->createAlertWindow(
        "Title", "A message", "OK", "Cancel", {}, juce::MessageBoxIconType::WarningIcon, 2, nullptr));
    ASSERT_NE(alert, nullptr);
    // A fixed size gives the probes below known places: (0, 70) is the middle of the left edge, on
    // the outline.
    alert->setSize(360, 140);
    const auto image = paintOn(*alert);
    const auto background = ColourPalette(0);
    // Where the framework would draw its warning triangle.
    EXPECT_TRUE(near(image.getPixelAt(12, 12), background));
    EXPECT_TRUE(near(image.getPixelAt(40, 40), background));
    EXPECT_TRUE(near(image.getPixelAt(0, 70), alert->findColour(juce::AlertWindow::outlineColourId)));

    int buttons = 0;
    // The window may have other children besides its buttons, so the cast picks out the buttons
    // and the count is checked after the loop.
    for (auto* child : alert->getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*>(child)) {
            ++buttons;
            EXPECT_EQ(b->getHeight(), 24);
        }
    EXPECT_EQ(buttons, 2);
    EXPECT_FLOAT_EQ(laf->getAlertWindowTitleFont().getHeight(), FontHolder::heightForStep(2));
    EXPECT_FLOAT_EQ(laf->getAlertWindowFont().getHeight(), 14.5f);
}

namespace {

struct TreeItem : juce::TreeViewItem {
    explicit TreeItem(juce::String n) : name(std::move(n)) {}
    // The tree asks this to decide whether an item gets an open/close button, so leaves are drawn
    // without one.
    bool mightContainSubItems() override { return getNumSubItems() > 0; }
    void paintItem(juce::Graphics& g, int width, int height) override {
        g.setColour(juce::Colours::white);
        g.setFont(14.5f);
        // The text starts 4 pixels in and its width shrinks by the same 4, so it ends at the
        // item's right edge and not beyond it.
        g.drawText(name, 4, 0, width - 4, height, juce::Justification::centredLeft);
    }
    juce::String name;
};

// The framework controls the look-and-feel draws, in their usual states, on
// a scheme's background.
class Gallery : public juce::Component {
public:
    // Sets up every state here, so a caller only has to construct the gallery, let messages run
    // for the tree and paint it. The rows are placed by hand: the lowest ends at 150 + 170 = 320,
    // inside the height of 330.
    explicit Gallery(juce::Colour background) : bg(background) {
        setSize(560, 330);
        auto place = [this](juce::Component& c, int x, int y, int w, int h) {
            addAndMakeVisible(c);
            c.setBounds(x, y, w, h);
        };
        plain.setButtonText("Text button");
        left.setButtonText("Left");
        middle.setButtonText("Middle");
        right.setButtonText("Right");
        // The connected edges tell the look-and-feel which sides join a neighbour. The three
        // buttons therefore have to touch: they start at 120, 180 and 240 and are each 60 wide.
        left.setConnectedEdges(juce::Button::ConnectedOnRight);
        middle.setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
        right.setConnectedEdges(juce::Button::ConnectedOnLeft);
        disabled.setButtonText("Disabled");
        disabled.setEnabled(false);
        on.setButtonText("On");
        on.setClickingTogglesState(true);
        on.setToggleState(true, juce::dontSendNotification);
        place(plain, 10, 10, 100, 26);
        place(left, 120, 10, 60, 26);
        place(middle, 180, 10, 60, 26);
        place(right, 240, 10, 60, 26);
        place(disabled, 310, 10, 80, 26);
        place(on, 400, 10, 60, 26);

        ticked.setButtonText("Ticked");
        ticked.setToggleState(true, juce::dontSendNotification);
        unticked.setButtonText("Not ticked");
        tickedDisabled.setButtonText("Disabled");
        tickedDisabled.setToggleState(true, juce::dontSendNotification);
        tickedDisabled.setEnabled(false);
        place(ticked, 10, 46, 100, 24);
        place(unticked, 120, 46, 110, 24);
        place(tickedDisabled, 240, 46, 110, 24);

        editor.setText("Some text");
        square.setText("No highlight");
        square.getProperties().set("has-no-highlight", true);
        greyed.setText("Disabled text");
        setTextEditorEnabled(greyed, false);
        place(editor, 10, 80, 160, 24);
        place(square, 180, 80, 160, 24);
        place(greyed, 350, 80, 160, 24);

        for (auto* c : {&combo, &comboDisabled, &comboEditable}) {
            c->addItem("First item", 1);
            c->addItem("Second item", 2);
            c->setSelectedId(2, juce::dontSendNotification);
        }
        comboDisabled.setEnabled(false);
        comboEditable.setEditableText(true);
        place(combo, 10, 114, 160, 24);
        place(comboDisabled, 180, 114, 160, 24);
        place(comboEditable, 350, 114, 160, 24);

        vertical.setRangeLimits(0.0, 100.0);
        // A start and a size, not a start and an end: the thumb covers 20 to 50 of 100. The
        // horizontal bar below covers 50 to 90.
        vertical.setCurrentRange(20.0, 30.0);
        horizontal.setRangeLimits(0.0, 100.0);
        horizontal.setCurrentRange(50.0, 40.0);
        place(vertical, 10, 150, 12, 170);
        place(horizontal, 30, 308, 200, 12);

        // Each item belongs to the parent it is added to, but the root belongs to nobody: the tree
        // view doesn't delete it, so the destructor does.
        auto* root = new TreeItem("Root");
        auto* open = new TreeItem("Open folder");
        auto* closed = new TreeItem("Closed folder");
        open->addSubItem(new TreeItem("Leaf one"));
        open->addSubItem(new TreeItem("Leaf two"));
        closed->addSubItem(new TreeItem("Hidden"));
        root->addSubItem(open);
        root->addSubItem(closed);
        root->addSubItem(new TreeItem("Leaf"));
        tree.setRootItem(root);
        // Only the root and one folder are opened. The other stays shut, so the picture shows both
        // states of the open/close button and "Hidden" isn't drawn.
        root->setOpen(true);
        open->setOpen(true);
        place(tree, 30, 150, 200, 150);

        paragraph.setText("A paragraph wraps its text at word boundaries to the width it is given and takes "
                          "the height of the wrapped lines.");
        paragraph.setTopLeftPosition(250, 150);
        // Sets the height from the wrapped text, which is why the paragraph doesn't go through
        // place(): that would need a height in advance.
        paragraph.fitToWidth(280);
        addAndMakeVisible(paragraph);
    }

    ~Gallery() override {
        // Takes hold of the root before the tree forgets it. The tree is detached first and the
        // items are deleted at the end of the block, so the view never points at deleted items.
        std::unique_ptr<juce::TreeViewItem> root(tree.getRootItem());
        tree.setRootItem(nullptr);
    }

    void paint(juce::Graphics& g) override { g.fillAll(bg); }

private:
    juce::Colour bg;
    juce::TextButton plain, left, middle, right, disabled, on;
    juce::ToggleButton ticked, unticked, tickedDisabled;
    juce::TextEditor editor, square;
    cdsp::StyledTextEditor greyed;
    juce::ComboBox combo, comboDisabled, comboEditable;
    juce::ScrollBar vertical{true}, horizontal{false};
    juce::TreeView tree;
    Paragraph paragraph;
};

// Compares with a count the caller took before opening something. Gives nullptr until the list has
// grown, so it can be asked again and again while messages run.
juce::Component* newestDesktopComponent(int countBefore) {
    auto& desktop = juce::Desktop::getInstance();
    if (desktop.getNumComponents() <= countBefore)
        return nullptr;
    return desktop.getComponent(desktop.getNumComponents() - 1);
}

} // namespace

// Pictures for review (build/.../renders): the controls on both schemes'
// backgrounds, a real popup menu, a tooltip and an alert box.
TEST(OnScreenLookAndFeel, RendersControlsForReview) {
    SDFLookAndFeel::makeDefault();
    auto* laf = SDFLookAndFeel::getInstance();
    theme::LightScheme light("Light");
    theme::DarkScheme dark("Dark");
    // The casts give both pointers one type, without which the list could not be formed.
    for (auto* scheme : {static_cast<theme::UiColourScheme*>(&light), static_cast<theme::UiColourScheme*>(&dark)}) {
        Gallery gallery(scheme->getColour("background"));
        pumpMessagesUntil([] { return false; }, 50); // the tree view lays its items out asynchronously
        // The scheme's name is part of the file name, so the second picture doesn't overwrite the
        // first.
        EXPECT_TRUE(saveRender(paintOn(gallery), "lookandfeel-controls-" + scheme->getName().toLowerCase()).exists());
    }

    // A popup menu as the framework shows it.
    juce::PopupMenu sub;
    sub.addItem(11, "Inside");
    juce::PopupMenu menu;
    menu.addSectionHeader("Section");
    menu.addItem(1, "Plain item");
    // An item object is needed here because the short forms of addItem take no text for a
    // shortcut.
    juce::PopupMenu::Item copy("With shortcut");
    copy.itemID = 2;
    copy.shortcutKeyDescription = "Ctrl+C";
    menu.addItem(copy);
    // The two flags are "active" and "ticked", in that order; the next item passes false for the
    // first.
    menu.addItem(3, "Ticked item", true, true);
    menu.addItem(4, "Inactive item", false);
    menu.addSeparator();
    menu.addSubMenu("Sub-menu", sub);
    // A menu closes itself while no window of the program has the focus.
    TestWindow owner(200, 100);
    juce::TextEditor focusHolder;
    owner.addAndMakeVisible(focusHolder);
    focusHolder.setBounds(10, 10, 100, 24);
    ASSERT_TRUE(owner.focus(focusHolder));
    // Counted after the owner window is up and before the menu opens, so the owner can't be taken
    // for the menu.
    const int before = juce::Desktop::getInstance().getNumComponents();
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetScreenArea({100, 100, 1, 1}));
    // Becomes null by itself if the menu closes while messages run, so the check after the wait is
    // reliable where a plain pointer would dangle.
    juce::Component::SafePointer<juce::Component> window;
    ASSERT_TRUE(pumpMessagesUntil(
        [&] {
            window = newestDesktopComponent(before);
            return window != nullptr && window->isShowing();
        },
        5000));
    pumpMessagesUntil([] { return false; }, 200);
    ASSERT_NE(window, nullptr);
    auto menuImage = window->createComponentSnapshot(window->getLocalBounds());
    // Five items of 28 pixels each make 140; the section header and the separator only add to
    // that.
    EXPECT_GE(menuImage.getHeight(), 5 * 28);
    // Highlighted items, active and inactive, drawn below it.
    juce::Image strip(juce::Image::ARGB, menuImage.getWidth(), menuImage.getHeight() + 60, true);
    {
        juce::Graphics g(strip);
        g.fillAll(juce::Colours::white);
        g.drawImageAt(menuImage, 0, 0);
        g.setOrigin(0, menuImage.getHeight() + 2);
        g.reduceClipRegion(0, 0, menuImage.getWidth(), 58); // the background fills its whole clip
        laf->drawPopupMenuBackground(g, menuImage.getWidth(), 58);
        // The flags are separator, active, highlighted, ticked and sub-menu. This row is active
        // and highlighted; the next is inactive, highlighted and ticked.
        laf->drawPopupMenuItem(g, {1, 1, menuImage.getWidth() - 2, 28}, false, true, true, false, false,
                               "Highlighted", "Ctrl+H", nullptr, nullptr);
        laf->drawPopupMenuItem(g, {1, 29, menuImage.getWidth() - 2, 28}, false, false, true, true, false,
                               "Highlighted inactive", {}, nullptr, nullptr);
    }
    saveRender(strip, "lookandfeel-menu");
    juce::PopupMenu::dismissAllActiveMenus();
    // Closing is asynchronous, so this waits until the menu's window has left the desktop before
    // the tooltip opens one of its own.
    pumpMessagesUntil([&] { return juce::Desktop::getInstance().getNumComponents() <= before; }, 2000);

    // A tooltip with its markup.
    {
        // Without a parent the tooltip is a window of its own. It is shown by a direct call, so no
        // mouse has to rest on anything.
        juce::TooltipWindow tip(nullptr, 0);
        tip.displayTip({200, 200}, "Undo the last change\n\n%SMALL%Ctrl+Z");
        ASSERT_TRUE(pumpMessagesUntil([&] { return tip.isShowing(); }, 3000));
        pumpMessagesUntil([] { return false; }, 50);
        saveRender(tip.createComponentSnapshot(tip.getLocalBounds()), "lookandfeel-tooltip");
        tip.hideTip();
    }

    // An alert box (warning type: no icon is drawn).
    std::unique_ptr<juce::AlertWindow> alert(
        laf->createAlertWindow("Title", "Do you want to keep the changes you made to this document?", "Keep",
                               "Discard", "Cancel", juce::MessageBoxIconType::WarningIcon, 3, nullptr));
    // No size is set here, unlike in the alert test above, so the picture shows the size the box
    // was created with.
    saveRender(paintOn(*alert), "lookandfeel-alert");
}
