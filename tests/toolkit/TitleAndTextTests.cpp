/*
 * Checks title, text display and inline editor widgets through the pixels they draw, the bounds
 * and parents of their children, and the calls their listeners get. Most steps call a widget's
 * methods directly and see the result at once; the reopening and click tests pump messages,
 * because there a notification or a focus change has to arrive first. The recorded lists grow over
 * a test, so a later comparison also proves that the steps in between added nothing. JUCE keeps
 * modal state globally, so a field that closes must also leave that list.
 */
#include "ToolkitTestSupport.h"

#include "toolkit/text/InlineEditor.h"
#include "toolkit/text/TextDisplay.h"
#include "toolkit/title/TitleComp.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Stops at the first pixel that differs at all, so faint antialiased edges count as drawn. An
// empty area gives false. JUCE reads a pixel outside the image as transparent, which counts as
// drawn against an opaque background, so the area has to lie within the image.
bool drawnIn(const juce::Image& image, juce::Rectangle<int> area, juce::Colour background) {
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt(x, y) != background)
                return true;
    return false;
}

// Keeps the reported texts in order, so one comparison checks which commits were reported, how
// often and in what sequence.
struct Edits : TextDisplay::Listener {
    std::vector<std::string> texts;
    void textDisplayEdited(TextDisplay*, const juce::String& t) override { texts.push_back(t.toStdString()); }
};

} // namespace

TEST(TitleStrip, TitleSubtitleControlsAndContainerCollapse) {
    const auto bg = juce::Colour(0xff222530);
    TitleComp title;
    title.setSize(300, 30);
    // A control added at index 0 comes before the label.
    juce::Component button;
    title.addComponent(&button, RowLayout::Item(24, 24), 0);
    title.resized();
    EXPECT_EQ(button.getParentComponent(), &title);
    EXPECT_LT(button.getRight(), title.getLabel().getX());

    auto image = title.createComponentSnapshot(title.getLocalBounds());
    EXPECT_FALSE(drawnIn(image, {40, 0, 260, 30}, bg)); // no title yet

    // The second text alone is never drawn; with a title both are.
    title.setSubtitle("Factory");
    image = title.createComponentSnapshot(title.getLocalBounds());
    EXPECT_FALSE(drawnIn(image, {40, 0, 260, 30}, bg));
    title.setTitle("Presets");
    const auto withTitle = title.createComponentSnapshot(title.getLocalBounds());
    toolkit_test::saveRender(withTitle, "title-strip");
    const int labelX = title.getLabel().getX();
    // The three bands are measured from the label: title text in the first 40 pixels, second text
    // somewhere in 70 to 130, nothing from 160 on. The last band ends at labelX + 260 and must
    // stay inside the 300-pixel image, so labelX may be at most 40.
    EXPECT_TRUE(drawnIn(withTitle, {labelX, 0, 40, 30}, bg));
    EXPECT_TRUE(drawnIn(withTitle, {labelX + 70, 0, 60, 30}, bg));
    EXPECT_FALSE(drawnIn(withTitle, {labelX + 160, 0, 100, 30}, bg));
    title.setTitle({});
    image = title.createComponentSnapshot(title.getLocalBounds());
    EXPECT_FALSE(drawnIn(image, {40, 0, 260, 30}, bg));

    // The container: the content under a 30-pixel title; lower than the
    // title, only the title at (0, 0) and the content out of the children.
    auto* content = new juce::Component;
    TitleContainerComp container(content);
    container.setSize(200, 100);
    EXPECT_EQ(container.getTitle()->getBounds(), juce::Rectangle<int>(0, 0, 200, 30));
    EXPECT_EQ(content->getBounds(), juce::Rectangle<int>(0, 30, 200, 70));
    // At 20 pixels the container is lower than its 30-pixel title. The content loses its parent,
    // yet getContent() still returns it, so it can be added again at 120.
    container.setSize(200, 20);
    EXPECT_EQ(container.getTitle()->getBounds(), juce::Rectangle<int>(0, 0, 200, 30));
    EXPECT_EQ(content->getParentComponent(), nullptr);
    EXPECT_EQ(container.getContent(), content);
    container.setSize(200, 120);
    EXPECT_EQ(content->getParentComponent(), &container);
    EXPECT_TRUE(content->isVisible());
    container.setTitleHeight(40);
    EXPECT_EQ(content->getBounds(), juce::Rectangle<int>(0, 40, 200, 80));
}

TEST(TextDisplay, EditCommitCancelAndPlaceholder) {
    TextDisplay display;
    Edits edits;
    display.addListener(&edits);
    display.setSize(200, 24);
    display.setPlaceholder("Type a name");
    EXPECT_EQ(display.getDisplayedText(), "Type a name");

    // Editing starts from the empty text, not the placeholder.
    display.showEditor();
    ASSERT_NE(display.getEditor(), nullptr);
    EXPECT_EQ(display.getEditor()->getText(), "");
    EXPECT_EQ(display.getEditor()->getBounds(), display.getLocalBounds());
    EXPECT_TRUE(display.getEditor()->getProperties()["has-no-highlight"]);
    display.getEditor()->setText("Pad");
    // Calls the JUCE listener method directly, so the commit is finished on return and no messages
    // need pumping. The editor is gone by the next line, so it must be fetched anew after each
    // showEditor().
    display.textEditorReturnKeyPressed(*display.getEditor());
    EXPECT_EQ(display.getEditor(), nullptr);
    EXPECT_EQ(display.getText(), "Pad");
    EXPECT_EQ(edits.texts, (std::vector<std::string>{"Pad"}));

    // Escape cancels; an unchanged commit calls nobody; a click outside commits.
    display.showEditor();
    display.getEditor()->setText("Lost");
    display.textEditorEscapeKeyPressed(*display.getEditor());
    EXPECT_EQ(display.getText(), "Pad");
    display.showEditor();
    display.textEditorReturnKeyPressed(*display.getEditor());
    display.showEditor();
    display.getEditor()->setText("Strings");
    // JUCE calls this on the modal component when input lands outside it. Of the three sessions
    // since "Pad" only this one may add to the list: "Lost" was cancelled, and the second left the
    // text as it was.
    display.inputAttemptWhenModal();
    EXPECT_EQ(edits.texts, (std::vector<std::string>{"Pad", "Strings"}));
    EXPECT_FALSE(display.isCurrentlyModal());

    // Destroyed while editing: closed without a commit.
    Edits none;
    {
        TextDisplay temporary;
        temporary.addListener(&none);
        temporary.setSize(100, 20);
        temporary.showEditor();
        temporary.getEditor()->setText("x");
        EXPECT_TRUE(temporary.isCurrentlyModal());
    }
    EXPECT_TRUE(none.texts.empty());

    // A listener may delete the display when it hears of the edit.
    struct Deleter : TextDisplay::Listener {
        std::unique_ptr<TextDisplay> owned;
        // Destroys the display from inside its own commit, so the code that calls the listeners
        // must not touch the display's members once this returns.
        void textDisplayEdited(TextDisplay*, const juce::String&) override { owned.reset(); }
    } deleter;
    deleter.owned = std::make_unique<TextDisplay>();
    deleter.owned->addListener(&deleter);
    deleter.owned->showEditor();
    deleter.owned->getEditor()->setText("Gone");
    deleter.owned->textEditorReturnKeyPressed(*deleter.owned->getEditor());
    EXPECT_EQ(deleter.owned, nullptr);
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

// The open editor shows the text; the display under it draws only its
// background, single line or multi-line, or the two texts garble each other.
TEST(TextDisplay, PaintsNoTextUnderItsOpenEditor) {
    for (const bool multi : {false, true}) {
        SCOPED_TRACE(multi ? "multi-line" : "single line");
        TextDisplay display;
        display.setMultiLine(multi);
        display.setSize(200, 40);
        display.setText("Strings and pads");
        // Paints the display alone onto a fresh transparent image. Calling paint() directly leaves
        // out child components, so the open editor's own text can't be taken for the display's.
        auto ownPaint = [&] {
            juce::Image image(juce::Image::ARGB, 200, 40, true);
            juce::Graphics g(image);
            display.paint(g);
            return image;
        };
        const auto transparent = juce::Colours::transparentBlack;
        EXPECT_TRUE(drawnIn(ownPaint(), display.getLocalBounds(), transparent));
        display.showEditor();
        EXPECT_FALSE(drawnIn(ownPaint(), display.getLocalBounds(), transparent));
        // An opaque colour shows that paint() still fills the background while the editor is open;
        // (100, 20) is the middle of the 200 by 40 area. It is made transparent again afterwards,
        // or the last check would pass on the background alone, without any text.
        display.setBackgroundColour(juce::Colours::darkblue);
        EXPECT_EQ(ownPaint().getPixelAt(100, 20), juce::Colours::darkblue);
        display.setBackgroundColour(transparent);
        display.textEditorEscapeKeyPressed(*display.getEditor());
        EXPECT_TRUE(drawnIn(ownPaint(), display.getLocalBounds(), transparent));
    }
}

TEST(TextDisplay, MultiLineScrollBarFollowsTheText) {
    TextDisplay display;
    display.setMultiLine(true);
    display.setSize(120, 60);
    display.setText("Short");
    EXPECT_EQ(display.getScrollBar(), nullptr);

    juce::String longText;
    for (int i = 0; i < 30; ++i)
        longText << "word" << i << " ";
    display.setText(longText);
    auto* bar = display.getScrollBar();
    ASSERT_NE(bar, nullptr);
    const int w = display.getLookAndFeel().getDefaultScrollbarWidth();
    // The bar sits at the right edge, 3 pixels down: 3 + 57 gives the full height of 60. The
    // visible range is those same 57 pixels.
    EXPECT_EQ(bar->getBounds(), juce::Rectangle<int>(120 - w, 3, w, 57));
    EXPECT_EQ(bar->getCurrentRangeSize(), 57.0);
    EXPECT_GT(bar->getMaximumRangeLimit(), 60.0);

    // The wheel moves by -8 d steps of 16 pixels, at least one.
    const auto e = juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                    0.0f, &display, &display, juce::Time(), {}, juce::Time(), 1, false);
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = -0.01f;
    display.mouseWheelMove(e, wheel);
    // 8 * 0.01 is 0.08 of a step, raised to one whole step: 16 pixels.
    EXPECT_EQ(bar->getCurrentRangeStart(), 16.0);
    wheel.deltaY = -0.25f;
    display.mouseWheelMove(e, wheel);
    // 8 * 0.25 is two steps, so 32 pixels on top of the 16.
    EXPECT_EQ(bar->getCurrentRangeStart(), 48.0);
    const auto image = display.createComponentSnapshot(display.getLocalBounds());
    toolkit_test::saveRender(image, "text-display");

    // Wider, the text fits again and the scroll bar goes; not allowed, it never comes.
    display.setSize(2000, 60);
    EXPECT_EQ(display.getScrollBar(), nullptr);
    display.setScrollBarAllowed(false);
    // The same width needed a bar before, so only the flag keeps it away here. Allowing it again
    // brings it back without a resize or a new text.
    display.setSize(120, 60);
    EXPECT_EQ(display.getScrollBar(), nullptr);
    display.setScrollBarAllowed(true);
    EXPECT_NE(display.getScrollBar(), nullptr);
}

// An owner that rejects a typed value and opens the field again from the
// close notification keeps the new field open, modal and with its text.
TEST(InlineEditor, AFieldReopenedFromTheCloseNotificationStaysOpen) {
    juce::Component parent;
    parent.setSize(200, 100);
    // Reopens the same editor from within its close callback, but only for "bad". Without that
    // condition the cancel at the end would open yet another field.
    struct Reopener : InlineEditor::Listener {
        juce::Component* parent = nullptr;
        std::vector<std::string> closes;
        void inlineEditorClosed(InlineEditor& e, bool accepted, const juce::String& text) override {
            // A "+" marks an accepted close and a "-" a cancelled one.
            closes.push_back((accepted ? "+" : "-") + text.toStdString());
            if (text == "bad")
                e.show("again", {10, 40, 100, 24}, false, parent, true);
        }
    } owner;
    owner.parent = &parent;
    InlineEditor editor(&owner);
    editor.show("120", {10, 10, 100, 24}, false, &parent, true);
    editor.getTextEditor()->setText("bad", false);
    // Return as the text editor reports it: from its own (posted) notification.
    editor.getTextEditor()->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    ASSERT_TRUE(toolkit_test::pumpMessagesUntil([&] { return !owner.closes.empty(); }, 2000));
    // The condition never holds, so this pumps for the full 50 ms. Messages still queued from the
    // first field's closing get their chance to close the second one by mistake.
    toolkit_test::pumpMessagesUntil([] { return false; }, 50);
    EXPECT_EQ(owner.closes, (std::vector<std::string>{"+bad"}));
    ASSERT_TRUE(editor.isOpen());
    EXPECT_EQ(editor.getTextEditor()->getText(), "again");
    // One child and one modal component: the first field is gone and the second was opened once.
    EXPECT_EQ(parent.getNumChildComponents(), 1);
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);

    editor.cancel();
    EXPECT_FALSE(editor.isOpen());
    EXPECT_EQ(parent.getNumChildComponents(), 0);
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_EQ(owner.closes, (std::vector<std::string>{"+bad", "-again"}));
}

// A real click outside the open editor commits it.
TEST(OnScreenTextDisplay, AClickOutsideCommits) {
    juce::Component window;
    TextDisplay display;
    Edits edits;
    display.addListener(&edits);
    window.addAndMakeVisible(display);
    // This covers x 10 to 160 and y 10 to 34, so the click at (250, 80) further down hits the
    // window but misses the display.
    display.setBounds(10, 10, 150, 24);
    window.setBounds(100, 100, 300, 100);
    window.addToDesktop(0);
    window.setVisible(true);
    toolkit_test::pumpMessagesUntil([] { return false; }, 50);
    display.setText("Old");
    display.showEditor();
    ASSERT_NE(display.getEditor(), nullptr);
    toolkit_test::pumpMessagesUntil([&] { return display.getEditor()->hasKeyboardFocus(false); }, 5000);
    EXPECT_TRUE(display.getEditor()->hasKeyboardFocus(false));
    display.getEditor()->setText("New");

    auto* peer = window.getPeer();
    ASSERT_NE(peer, nullptr);
    const auto left = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    auto t = juce::Time::currentTimeMillis();
    // currentModifiers is a JUCE global, kept in step with the events by hand: left button held
    // for the press, cleared for the release, so that no later test sees a button down.
    juce::ModifierKeys::currentModifiers = left;
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, {250.0f, 80.0f}, left, 0.0f, 0.0f, ++t);
    juce::ModifierKeys::currentModifiers = {};
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, {250.0f, 80.0f}, {}, 0.0f, 0.0f, ++t);
    toolkit_test::pumpMessagesUntil([&] { return display.getEditor() == nullptr; }, 5000);
    EXPECT_EQ(display.getEditor(), nullptr);
    EXPECT_EQ(edits.texts, (std::vector<std::string>{"New"}));
}
