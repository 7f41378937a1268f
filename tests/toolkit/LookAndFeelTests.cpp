// The look-and-feel's drawing, probed pixel by pixel on components painted
// into images (font rasterising varies, so no whole-image comparisons), the
// tooltip markup, the styled text editor and the paragraph.
#include "PixelProbes.h"
#include "ToolkitTestSupport.h"

#include "core/resources/SharedResources.h"
#include "toolkit/lookandfeel/SDFLookAndFeel.h"
#include "toolkit/lookandfeel/TooltipMarkup.h"
#include "toolkit/text/Paragraph.h"
#include "toolkit/text/StyledTextEditor.h"
#include "toolkit/theme/ColourSchemes.h"
#include "toolkit/theme/Palette.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

using namespace toolkit_test;

namespace {

class LookAndFeelTest : public ::testing::Test {
protected:
    void SetUp() override {
        SDFLookAndFeel::makeDefault();
        laf = SDFLookAndFeel::getInstance();
    }
    SDFLookAndFeel* laf = nullptr;
};

} // namespace

TEST_F(LookAndFeelTest, ButtonCornersFollowTheConnectedEdges) {
    using CE = juce::Button::ConnectedEdgeFlags;
    struct Case {
        int flags;
        bool squareTopLeft, squareTopRight, squareBottomLeft, squareBottomRight;
    };
    const Case cases[] = {
        {0, false, false, false, false},
        {CE::ConnectedOnLeft, true, false, true, false},
        {CE::ConnectedOnLeft | CE::ConnectedOnRight, true, true, true, true},
        {CE::ConnectedOnTop, true, true, false, false},
        {CE::ConnectedOnBottom | CE::ConnectedOnRight, false, true, true, true},
    };
    const juce::Colour outline(0xff101010);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        juce::TextButton button("B");
        button.setSize(60, 24);
        button.setConnectedEdges(c.flags);
        const auto image = paintOn(button);
        // A square corner is the outline itself; a rounded one leaves the
        // backdrop in the corner pixel.
        EXPECT_TRUE(near(image.getPixelAt(0, 0), c.squareTopLeft ? outline : backdrop));
        EXPECT_TRUE(near(image.getPixelAt(59, 0), c.squareTopRight ? outline : backdrop));
        EXPECT_TRUE(near(image.getPixelAt(0, 23), c.squareBottomLeft ? outline : backdrop));
        EXPECT_TRUE(near(image.getPixelAt(59, 23), c.squareBottomRight ? outline : backdrop));
        EXPECT_FALSE(near(image.getPixelAt(30, 12), outline));
    }

    // Nothing at all for a button without width.
    juce::TextButton empty("B");
    empty.setSize(0, 24);
    juce::Image image = blank(4, 24);
    juce::Graphics g(image);
    laf->drawButtonBackground(g, empty, juce::Colour(0xff383838), false, false);
    EXPECT_TRUE(near(image.getPixelAt(0, 10), backdrop));
}

TEST_F(LookAndFeelTest, ButtonBodyRimAndDisabledHalfAlpha) {
    const juce::Colour body(0xff383838);
    const juce::Colour rim = body.brighter(0.1f);
    juce::TextButton button;
    button.setSize(60, 24);

    auto image = paintOn(button);
    EXPECT_TRUE(near(image.getPixelAt(30, 12), body));
    // The rim runs from 0.5 to 1.5 along the left and the top: half of it
    // shows in pixel 1, the outline covers the rest.
    const auto halfRim = rim.interpolatedWith(body, 0.5f);
    EXPECT_TRUE(near(image.getPixelAt(1, 12), halfRim, 3));
    EXPECT_TRUE(near(image.getPixelAt(30, 1), halfRim, 3));
    EXPECT_TRUE(near(image.getPixelAt(30, 22), body));
    EXPECT_TRUE(near(image.getPixelAt(58, 12), body));
    EXPECT_TRUE(near(image.getPixelAt(0, 12), juce::Colour(0xff101010)));

    button.setEnabled(false);
    image = paintOn(button);
    // The half-alpha body over the rim colour.
    EXPECT_TRUE(near(image.getPixelAt(30, 12), rim.interpolatedWith(body, 0.5f), 3));
    EXPECT_TRUE(near(image.getPixelAt(0, 12), juce::Colour(0xff101010)));

    juce::TextButton unnamed;
    EXPECT_EQ(laf->getTextButtonWidthToFitText(unnamed, 20), 64);
    juce::TextButton named("A much longer caption than that");
    EXPECT_EQ(laf->getTextButtonWidthToFitText(named, 20),
              laf->getTextButtonFont(named, 20).getStringWidth(named.getButtonText()) + 20 + 16);
}

TEST_F(LookAndFeelTest, TextEditorBackgroundAndHasNoHighlight) {
    juce::TextEditor rounded, square;
    square.getProperties().set("has-no-highlight", true);
    for (auto* e : {&rounded, &square})
        e->setSize(80, 24);
    const juce::Colour fill(0xff4a4a4a);

    const auto r = paintOn(rounded);
    const auto s = paintOn(square);
    EXPECT_TRUE(near(r.getPixelAt(40, 12), fill));
    EXPECT_FALSE(near(r.getPixelAt(0, 0), fill)); // corner 2
    EXPECT_TRUE(near(s.getPixelAt(0, 0), fill));
    EXPECT_TRUE(near(s.getPixelAt(79, 23), fill));

    // A transparent background draws nothing.
    rounded.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    EXPECT_TRUE(near(paintOn(rounded).getPixelAt(40, 12), backdrop));

    // An opaque colour leaves the styled editor transparent to its parent.
    cdsp::StyledTextEditor styled;
    styled.setColour(juce::TextEditor::backgroundColourId, juce::Colours::red);
    EXPECT_FALSE(styled.isOpaque());
    EXPECT_FLOAT_EQ(styled.getFont().getHeight(), 14.5f);

    // Disabling recolours the text already there.
    styled.setText("abc");
    setTextEditorEnabled(styled, false);
    EXPECT_FALSE(styled.isEnabled());
    EXPECT_EQ(styled.findColour(juce::TextEditor::textColourId), ColourPalette(5).withAlpha(0.5f));
    setTextEditorEnabled(styled, true);
    EXPECT_EQ(styled.findColour(juce::TextEditor::textColourId), ColourPalette(5));
}

TEST_F(LookAndFeelTest, ScrollBarThumbRectangle) {
    juce::ScrollBar bar(true);
    const juce::Colour thumb(0xffa0a0a0);
    auto image = blank(12, 200);
    {
        juce::Graphics g(image);
        laf->drawScrollbar(g, bar, 0, 0, 12, 200, true, 20, 100, false, false);
    }
    // (3, 23, 6, 94) with radius 3.
    EXPECT_TRUE(near(image.getPixelAt(3, 60), thumb));
    EXPECT_TRUE(near(image.getPixelAt(8, 60), thumb));
    EXPECT_TRUE(near(image.getPixelAt(2, 60), backdrop));
    EXPECT_TRUE(near(image.getPixelAt(9, 60), backdrop));
    EXPECT_TRUE(near(image.getPixelAt(6, 22), backdrop));
    EXPECT_TRUE(near(image.getPixelAt(6, 24), thumb));
    EXPECT_TRUE(near(image.getPixelAt(6, 115), thumb));
    EXPECT_TRUE(near(image.getPixelAt(6, 117), backdrop));
    EXPECT_FALSE(near(image.getPixelAt(3, 23), thumb)); // rounded corner

    // Horizontal, and the mouse doubling the thumb's alpha.
    bar.setColour(juce::ScrollBar::thumbColourId, juce::Colour(0x40ffffff));
    for (bool over : {false, true}) {
        juce::Image clear(juce::Image::ARGB, 200, 12, true);
        {
            juce::Graphics g(clear);
            laf->drawScrollbar(g, bar, 0, 0, 200, 12, false, 20, 100, over, false);
        }
        EXPECT_EQ(clear.getPixelAt(60, 6).getAlpha(), over ? 0x80 : 0x40);
        EXPECT_EQ(clear.getPixelAt(60, 2).getAlpha(), 0);
        EXPECT_EQ(clear.getPixelAt(22, 6).getAlpha(), 0);
    }
    EXPECT_FALSE(laf->areScrollbarButtonsVisible());
    EXPECT_EQ(laf->getDefaultScrollbarWidth(), 12);
}

TEST_F(LookAndFeelTest, TreeTrianglesPointByStateAndIgnoreTheBackground) {
    const juce::Colour white(0xffffffff);
    for (bool open : {true, false}) {
        SCOPED_TRACE(open);
        juce::Image image(juce::Image::ARGB, 20, 20, true);
        {
            juce::Graphics g(image);
            laf->drawTreeviewPlusMinusBox(g, {0.0f, 0.0f, 20.0f, 20.0f}, juce::Colours::red, open, true);
        }
        // Open: corners (7.5, 6.5), (14.5, 6.5), (11, 13.5); closed: (7.5,
        // 6.5), (14.5, 10), (7.5, 13.5).
        EXPECT_TRUE(near(image.getPixelAt(11, 9), white));
        EXPECT_EQ(image.getPixelAt(13, 7).getAlpha() == 255, open);
        EXPECT_EQ(image.getPixelAt(8, 11).getAlpha() == 255, !open);
        EXPECT_EQ(image.getPixelAt(1, 1).getAlpha(), 0);
        EXPECT_EQ(image.getPixelAt(18, 18).getAlpha(), 0);
    }
}

TEST_F(LookAndFeelTest, ComboBoxBodyArrowsAndEditableLabel) {
    juce::ComboBox box;
    box.addItem("First", 1);
    box.setSize(120, 24);

    // The label leaves a square of the box's height for the arrows.
    auto* label = dynamic_cast<juce::Label*>(box.getChildComponent(0));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getBounds(), juce::Rectangle<int>(0, 0, 96, 24));

    auto image = paintOn(box);
    EXPECT_TRUE(near(image.getPixelAt(60, 2), juce::Colour(0xff4a4a4a)));
    EXPECT_FALSE(near(image.getPixelAt(0, 0), juce::Colour(0xff4a4a4a)));
    // Arrows in (100, 4, 16, 16): the up one's apex at x 108, base at y 11.
    EXPECT_TRUE(near(image.getPixelAt(108, 9), juce::Colours::white, 40));
    EXPECT_TRUE(near(image.getPixelAt(108, 16), juce::Colours::white, 40));
    EXPECT_TRUE(near(image.getPixelAt(99, 12), juce::Colour(0xff4a4a4a)));
    // The box's own background colour is not used.
    box.setColour(juce::ComboBox::backgroundColourId, juce::Colours::red);
    EXPECT_TRUE(near(paintOn(box).getPixelAt(60, 2), juce::Colour(0xff4a4a4a)));

    box.setEnabled(false);
    image = paintOn(box);
    EXPECT_TRUE(near(image.getPixelAt(108, 9), juce::Colour(0xff4a4a4a).interpolatedWith(juce::Colours::white, 0.5f),
                     40));

    // An editable box edits in a square, unoutlined styled editor.
    box.setEnabled(true);
    box.setEditableText(true);
    label = dynamic_cast<juce::Label*>(box.getChildComponent(0)); // a colour change makes a new one
    ASSERT_NE(label, nullptr);
    label->showEditor();
    auto* editor = label->getCurrentTextEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_NE(dynamic_cast<cdsp::StyledTextEditor*>(editor), nullptr);
    EXPECT_TRUE(editor->getProperties().contains("has-no-highlight"));
    label->hideEditor(true);
}

namespace {

juce::Image menuItem(SDFLookAndFeel& laf, juce::Rectangle<int> area, bool separator, bool active, bool highlighted,
                     bool ticked, bool subMenu, const juce::String& text, juce::Colour bg = juce::Colours::black,
                     const juce::String& shortcut = {}) {
    auto image = blank(200, area.getBottom() + 2, bg);
    juce::Graphics g(image);
    laf.drawPopupMenuItem(g, area, separator, active, highlighted, ticked, subMenu, text, shortcut, nullptr, nullptr);
    return image;
}

} // namespace

TEST_F(LookAndFeelTest, MenuItemsSeparatorsAndHeaders) {
    // A separator in a 10-pixel area: one line at y + 5.
    auto image = menuItem(*laf, {0, 0, 200, 10}, true, true, false, false, false, {});
    EXPECT_TRUE(near(image.getPixelAt(50, 5), juce::Colour(0xff262b33), 0));
    EXPECT_EQ(paintedArea(image, juce::Colours::black), juce::Rectangle<int>(0, 5, 200, 1));

    // Highlighted: the full highlight, text at full or 0.4 opacity.
    const auto highlight = juce::Colours::black.overlaidWith(juce::Colour(0x44727985));
    const auto active = menuItem(*laf, {0, 0, 200, 28}, false, true, true, false, false, "Item");
    const auto inactive = menuItem(*laf, {0, 0, 200, 28}, false, false, true, false, false, "Item");
    for (const auto* i : {&active, &inactive}) {
        EXPECT_TRUE(near(i->getPixelAt(1, 1), highlight));
        EXPECT_TRUE(near(i->getPixelAt(198, 26), highlight));
        EXPECT_TRUE(near(i->getPixelAt(0, 0), juce::Colours::black));
    }
    EXPECT_GT(brightestRed(active, {30, 0, 100, 28}), 200);
    EXPECT_LT(brightestRed(inactive, {30, 0, 100, 28}), 130);

    // A ticked item without an icon: the tick inside (9, 9, 16, 10).
    const auto ticked = menuItem(*laf, {0, 0, 200, 28}, false, true, false, true, false, {});
    const auto tick = paintedArea(ticked, juce::Colours::black);
    EXPECT_FALSE(tick.isEmpty());
    EXPECT_TRUE(juce::Rectangle<int>(9, 9, 16, 10).contains(tick)) << tick.toString();

    // A sub-menu arrow sits at the right end.
    const auto sub = paintedArea(menuItem(*laf, {0, 0, 200, 28}, false, true, false, false, true, {}),
                                 juce::Colours::black);
    EXPECT_GT(sub.getX(), 180);
    EXPECT_LT(sub.getRight(), 199);

    // A shortcut ("CTRL + ," of Preferences) ends well clear of the item's
    // right edge, highlighted or not.
    for (const bool highlighted : {false, true}) {
        const auto item = menuItem(*laf, {0, 0, 200, 28}, false, true, highlighted, false, false, "Preferences",
                                   juce::Colours::black, "CTRL + ,");
        const auto background = item.getPixelAt(150, 2);
        const auto shortcut = paintedArea(item.getClippedImage({125, 3, 74, 22}), background);
        EXPECT_FALSE(shortcut.isEmpty());
        EXPECT_LE(125 + shortcut.getRight(), 200 - 12) << shortcut.toString();
    }

    // A header is the name in upper case, from x 12.
    auto header = [&](const juce::String& name) {
        auto img = blank(200, 24, juce::Colours::black);
        juce::Graphics g(img);
        laf->drawPopupMenuSectionHeader(g, {0, 0, 200, 24}, name);
        return img;
    };
    const auto lower = header("tools");
    const auto upper = header("TOOLS");
    EXPECT_EQ(paintedArea(lower, juce::Colours::black), paintedArea(upper, juce::Colours::black));
    EXPECT_GE(paintedArea(lower, juce::Colours::black).getX(), 12);
    EXPECT_GT(brightestRed(lower, {0, 0, 200, 24}), 240);

    int w = 0, h = 0;
    laf->getIdealPopupMenuItemSize({}, true, 40, w, h);
    EXPECT_EQ(juce::Point<int>(w, h), juce::Point<int>(50, 10));
    laf->getIdealPopupMenuItemSize("Item", false, 20, w, h);
    EXPECT_EQ(h, 28);
    EXPECT_EQ(w, laf->getPopupMenuFont().getStringWidth("Item") + 56);
    laf->getIdealPopupMenuItemSize("Item", false, 34, w, h);
    EXPECT_EQ(h, 34);
}

// A click on a window that a modal one blocks sounds the alert: nothing may
// go to standard output, which a plug-in shares with its host (Audacity
// crashed on the framework's bell character).
TEST_F(LookAndFeelTest, AClickOnABlockedWindowWritesNothingToStandardOutput) {
    std::ostringstream captured;
    auto* previous = std::cout.rdbuf(captured.rdbuf());
    juce::Component blocked;
    blocked.inputAttemptWhenModal();
    std::cout.rdbuf(previous);
    EXPECT_EQ(captured.str(), "");
}

TEST(TooltipMarkup, SplitsLinesAndChoosesFonts) {
    using tooltip::LineStyle;
    struct Case {
        const char* text;
        std::vector<std::pair<juce::String, LineStyle>> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"Undo", {{"Undo", LineStyle::normal}}},
        {"Undo\n\n%SMALL%Ctrl+Z", {{"Undo", LineStyle::normal}, {"", LineStyle::normal}, {"Ctrl+Z", LineStyle::small}}},
        {"%BOLD%%SMALL%x", {{"%SMALL%x", LineStyle::bold}}},
        {"a\r\nb", {{"a", LineStyle::normal}, {"", LineStyle::normal}, {"b", LineStyle::normal}}},
        {"%NORMAL%n\r%BOLD%b", {{"n", LineStyle::normal}, {"b", LineStyle::bold}}},
        {"x %BOLD%", {{"x %BOLD%", LineStyle::normal}}},
        {"say \"two\nlines\"\nend", {{"say \"two\nlines\"", LineStyle::normal}, {"end", LineStyle::normal}}},
        {"a\n", {{"a", LineStyle::normal}, {"", LineStyle::normal}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto lines = tooltip::splitMarkup(c.text);
        ASSERT_EQ(lines.size(), c.lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].text, c.lines[i].first) << i;
            EXPECT_EQ(lines[i].style, c.lines[i].second) << i;
        }
    }
    EXPECT_FLOAT_EQ(tooltip::fontFor(LineStyle::normal).getHeight(), 14.5f);
    EXPECT_NEAR(tooltip::fontFor(LineStyle::small).getHeight(), 12.36f, 0.01f);
    EXPECT_NEAR(tooltip::fontFor(LineStyle::bold).getHeight(), 15.29f, 0.01f);
    EXPECT_TRUE(tooltip::fontFor(LineStyle::small).getTypefacePtr() == tooltip::fontFor(LineStyle::bold).getTypefacePtr());
}

TEST_F(LookAndFeelTest, TooltipBounds) {
    const juce::Rectangle<int> parent(0, 0, 1000, 800);
    // Empty: 8 x 8, below right of the mouse in the top-left half.
    EXPECT_EQ(laf->getTooltipBounds({}, {100, 100}, parent), juce::Rectangle<int>(124, 106, 8, 8));
    // Bottom right: above and to the left.
    const auto r = laf->getTooltipBounds("Undo\n\n%SMALL%Ctrl+Z", {900, 700}, parent);
    EXPECT_EQ(r.getRight(), 900 - 12);
    EXPECT_EQ(r.getBottom(), 700 - 6);
    EXPECT_GT(r.getHeight(), 8 + 14 * 2);
    // Long text wraps at 400 and the box stays inside the parent.
    const auto wide = laf->getTooltipBounds(juce::String::repeatedString("word ", 200), {990, 10}, parent);
    EXPECT_LE(wide.getWidth(), 408);
    EXPECT_TRUE(parent.contains(wide));
}

// The last line's descenders lie inside the fitted size: nothing painted in
// the bottom rows is cut away.
TEST(Paragraph, LastLineDescendersFit) {
    Paragraph p;
    p.setText("gjpqy gjpqy gjpqy gjpqy gjpqy gjpqy");
    p.fitToWidth(100);
    p.setTextColour(juce::Colours::red);
    juce::Image tall(juce::Image::ARGB, p.getWidth(), p.getHeight() + 10, true);
    {
        juce::Graphics g(tall);
        p.paint(g);
    }
    for (int y = p.getHeight(); y < tall.getHeight(); ++y)
        for (int x = 0; x < tall.getWidth(); ++x)
            ASSERT_LT(tall.getPixelAt(x, y).getAlpha(), 10) << "ink below the paragraph at " << x << "," << y;
}

TEST(Paragraph, FitsItsTextToTheWidth) {
    Paragraph p;
    p.fitToWidth(200);
    EXPECT_EQ(p.getBounds(), juce::Rectangle<int>(0, 0, 0, 0));

    p.setTopLeftPosition(10, 20);
    p.setText(juce::String::repeatedString("wrapped words ", 20));
    EXPECT_EQ(p.getWidth(), 0); // not laid out yet
    const int predicted = p.getHeightForWidth(150);
    p.fitToWidth(150);
    EXPECT_LE(p.getWidth(), 150);
    EXPECT_GT(p.getHeight(), 3 * 14);
    EXPECT_EQ(p.getHeight(), predicted);
    EXPECT_EQ(p.getPosition(), juce::Point<int>(10, 20));
    const int tall = p.getHeight();
    p.fitToWidth(400);
    EXPECT_LT(p.getHeight(), tall);

    // Painted in its colour.
    p.setTextColour(juce::Colours::red);
    const auto image = paintOn(p, juce::Colours::black);
    EXPECT_EQ(paintedArea(image, juce::Colours::black).isEmpty(), false);
    EXPECT_GT(brightestRed(image, image.getBounds()), 200);
}
