// Under a real X server: the inline editor driven through its window's peer,
// the look-and-feel's focus-dependent drawing (outlines, the caret), alert
// boxes, and pictures of the controls for review.
#include "PixelProbes.h"
#include "ToolkitTestSupport.h"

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

// A borderless desktop window.
class TestWindow : public juce::Component {
public:
    TestWindow(int w, int h) {
        setSize(w, h);
        setOpaque(true);
        addToDesktop(0);
        setVisible(true);
    }

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xff202020)); }

    // Waits until the window is mapped and c holds the keyboard focus.
    bool focus(juce::Component& c) {
        return pumpMessagesUntil(
            [&] {
                toFront(true);
                c.grabKeyboardFocus();
                return c.hasKeyboardFocus(true);
            },
            5000);
    }

    void click(juce::Point<int> pos) {
        auto* peer = getPeer();
        ASSERT_NE(peer, nullptr);
        const auto t = juce::Time::currentTimeMillis();
        for (auto mods : {juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), juce::ModifierKeys()})
            peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, pos.toFloat(), mods,
                                   juce::MouseInputSource::defaultPressure,
                                   juce::MouseInputSource::defaultOrientation, t);
        // Moves the mouse off again, so the next click is no double click.
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, {1.0f, 1.0f}, juce::ModifierKeys(),
                               juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, t + 1000);
    }

    void press(const juce::KeyPress& key) {
        auto* peer = getPeer();
        ASSERT_NE(peer, nullptr);
        peer->handleKeyPress(key);
    }

    void type(const juce::String& text) {
        for (auto c : text)
            press(juce::KeyPress(static_cast<int>(c), juce::ModifierKeys(), c));
    }
};

struct Recorder : InlineEditor::Listener {
    void inlineEditorClosed(InlineEditor& e, bool accepted, const juce::String& text) override {
        closes.push_back({accepted, text});
        wasOpenDuringCall = e.getTextEditor() != nullptr;
    }
    std::vector<std::pair<bool, juce::String>> closes;
    bool wasOpenDuringCall = false;
};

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

TEST(OnScreenInlineEditor, ClosesOnceByKeyClickOrFocus) {
    SDFLookAndFeel::makeDefault();
    TestWindow window(400, 160);
    juce::TextButton other("Other");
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
        bool accepted;
        juce::String text;
        int clicks;
        bool fieldFocused;
    };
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
        Recorder recorder;
        InlineEditor editor(&recorder);
        clicks = 0;
        editor.show("abc", {10, 10, 150, 24}, false, &window, true);
        ASSERT_TRUE(editor.isOpen());
        ASSERT_TRUE(editor.hasKeyboardFocus());
        EXPECT_TRUE(editor.getTextEditor()->getProperties().contains("has-no-highlight"));
        window.type(c.typed); // with everything selected, typing replaces it
        c.act();
        ASSERT_TRUE(pumpMessagesUntil([&] { return !recorder.closes.empty(); }, 3000));
        pumpMessagesUntil([] { return false; }, 100); // late notifications would arrive now
        ASSERT_EQ(recorder.closes.size(), 1u);
        EXPECT_EQ(recorder.closes[0].first, c.accepted);
        EXPECT_EQ(recorder.closes[0].second, c.text);
        EXPECT_TRUE(recorder.wasOpenDuringCall);
        EXPECT_FALSE(editor.isOpen());
        EXPECT_EQ(window.getNumChildComponents(), 2);
        EXPECT_EQ(clicks, c.clicks);
        if (c.fieldFocused) { // else the focus may return wherever it was
            EXPECT_TRUE(field.hasKeyboardFocus(false));
        }
        EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
        ASSERT_TRUE(window.focus(field));
    }

    // A second show replaces the field silently; destroying the owner
    // removes it silently.
    Recorder recorder;
    {
        InlineEditor editor(&recorder);
        editor.show("one", {10, 10, 150, 24}, false, &window, false);
        editor.show("two", {10, 40, 150, 24}, true, &window, false);
        pumpMessagesUntil([] { return false; }, 100);
        EXPECT_EQ(window.getNumChildComponents(), 3);
        EXPECT_EQ(editor.getTextEditor()->getText(), "two");
        EXPECT_TRUE(editor.getTextEditor()->isMultiLine());
        // Without selectAll, typing goes in at the caret.
        editor.getTextEditor()->moveCaretToEnd();
        window.type("!");
        EXPECT_EQ(editor.getTextEditor()->getText(), "two!");
    }
    pumpMessagesUntil([] { return false; }, 100);
    EXPECT_TRUE(recorder.closes.empty());
    EXPECT_EQ(window.getNumChildComponents(), 2);
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

    // close() on a closed editor does nothing.
    InlineEditor idle(&recorder);
    idle.close(true);
    EXPECT_TRUE(recorder.closes.empty());
}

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
    EXPECT_TRUE(near(paintOn(button).getPixelAt(0, 12), juce::Colour(0xff101010)));

    ASSERT_TRUE(window.focus(plain));
    EXPECT_TRUE(near(paintOn(plain).getPixelAt(0, 12), focus, 40));
    ASSERT_TRUE(window.focus(square));
    EXPECT_TRUE(near(paintOn(square).getPixelAt(0, 12), fill, 2));
    ASSERT_TRUE(window.focus(readOnly));
    EXPECT_TRUE(near(paintOn(readOnly).getPixelAt(0, 12), fill, 2));
    ASSERT_TRUE(window.focus(button));
    EXPECT_TRUE(near(paintOn(button).getPixelAt(0, 12), focus, 2));
    ASSERT_TRUE(window.focus(box));
    EXPECT_TRUE(near(paintOn(box).getPixelAt(0, 12), focus, 40));

    // The caret: one pixel wide, one pixel left of where the framework's
    // two-pixel caret would stand.
    juce::TextEditor reference;
    juce::LookAndFeel_V2 v2;
    reference.setLookAndFeel(&v2);
    for (auto* e : {&plain, &reference}) {
        if (e == &reference)
            window.addAndMakeVisible(reference);
        e->setBounds(150, 10, 120, 24);
        e->setFont(juce::Font(14.5f));
        e->setText("abc");
        ASSERT_TRUE(window.focus(*e));
        e->moveCaretToEnd();
    }
    ASSERT_TRUE(window.focus(plain));
    plain.moveCaretToEnd();
    auto* caret = findCaret(plain);
    auto* referenceCaret = findCaret(reference);
    ASSERT_NE(caret, nullptr);
    ASSERT_NE(referenceCaret, nullptr);
    EXPECT_EQ(caret->getWidth(), 1);
    EXPECT_EQ(referenceCaret->getWidth(), 2);
    EXPECT_EQ(caret->getX(), referenceCaret->getX() - 1);
    EXPECT_EQ(caret->getY(), referenceCaret->getY());
    EXPECT_EQ(caret->getHeight(), referenceCaret->getHeight());
    EXPECT_TRUE(caret->isVisible());
    reference.setLookAndFeel(nullptr);
}

TEST(OnScreenLookAndFeel, AlertBoxIsFlatWithoutIcon) {
    SDFLookAndFeel::makeDefault();
    auto* laf = SDFLookAndFeel::getInstance();
    std::unique_ptr<juce::AlertWindow> alert(laf->createAlertWindow(
        "Title", "A message", "OK", "Cancel", {}, juce::MessageBoxIconType::WarningIcon, 2, nullptr));
    ASSERT_NE(alert, nullptr);
    alert->setSize(360, 140);
    const auto image = paintOn(*alert);
    const auto background = ColourPalette(0);
    // Where the framework would draw its warning triangle.
    EXPECT_TRUE(near(image.getPixelAt(12, 12), background));
    EXPECT_TRUE(near(image.getPixelAt(40, 40), background));
    EXPECT_TRUE(near(image.getPixelAt(0, 70), alert->findColour(juce::AlertWindow::outlineColourId)));

    int buttons = 0;
    for (auto* child : alert->getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*>(child)) {
            ++buttons;
            EXPECT_EQ(b->getHeight(), 24);
        }
    EXPECT_EQ(buttons, 2);
    EXPECT_FLOAT_EQ(laf->getAlertWindowTitleFont().getHeight(), FontHolder::heightForStep(2));
    EXPECT_FLOAT_EQ(laf->getAlertWindowFont().getHeight(), 14.5f);
}
