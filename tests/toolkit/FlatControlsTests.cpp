// The flat look's small pieces: drop-down arrows, badge, block, header bar.
#include "WidgetTestKit.h"

#include "core/resources/SharedResources.h"
#include "toolkit/controls/FlatControls.h"
#include "toolkit/views/HeaderComponent.h"

#include <gtest/gtest.h>

TEST(FlatControls, DropDownArrowsAndTextArea) {
    theme::FlatDropDown drop;
    drop.setBounds(0, 0, 16, 20);
    // The 14 pixel square sits 2 from the right edge and is centred vertically: x = 16 - 14 - 2 =
    // 0, y = (20 - 14) / 2 = 3.
    EXPECT_EQ(drop.getArrowArea(), juce::Rectangle<int>(0, 3, 14, 14));
    drop.setBounds(0, 0, 100, 9);
    EXPECT_EQ(drop.getArrowArea(), juce::Rectangle<int>(84, -2, 14, 14)); // (9 - 14) / 2 truncates
    EXPECT_EQ(drop.getLeftTextInset(), 5);
    EXPECT_EQ(drop.getColour(0), juce::Colour(0xffffffff));

    // The outline is stored without a repaint.
    drop.setBounds(0, 0, 100, 20);
    // Attached after setBounds(), so that repaints from resizing are not counted.
    auto* counter = widget_test::countRepaints(drop);
    drop.setOutlineColour(juce::Colours::red);
    EXPECT_EQ(counter->count, 0);
    drop.setEnabled(false);
    // A change that does repaint, which shows that the counter works and that the zero above means
    // something.
    EXPECT_EQ(counter->count, 1);
}

TEST(FlatControls, BadgeImageBlockAndHeaderLine) {
    const auto font = FontHolder::getInstance()->getBold().withHeight(FontHolder::heightForStep(2));
    const int h = static_cast<int>(std::ceil(font.getHeight()) + 4.0f);
    const auto badge = theme::createBadgeImage("abc", 1.0f);
    EXPECT_EQ(badge.getWidth(), static_cast<int>(font.getStringWidthFloat("abc") + h + 12.0f));
    EXPECT_EQ(badge.getHeight(), h + 8);
    // The badge body is offset by 12 to the right and 8 down; everything in that margin must stay
    // fully transparent.
    for (int y = 0; y < badge.getHeight(); ++y)
        for (int x = 0; x < badge.getWidth(); ++x)
            if (y < 8 || x < 12) {
                ASSERT_EQ(badge.getPixelAt(x, y).getAlpha(), 0) << x << "," << y;
            }
    EXPECT_EQ(badge.getPixelAt(12 + h / 2, 8 + h / 2 - 1).getAlpha(), 255);

    components::Block half(juce::Colour(0x80ff0000)), full(juce::Colour(0xffff0000));
    EXPECT_FALSE(half.isOpaque());
    EXPECT_TRUE(full.isOpaque());
    // Both flags start as the opposite of what is expected, so the call must have written them.
    bool self = true, children = false;
    half.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self);
    EXPECT_TRUE(children);

    HeaderComponent header(false, juce::Colour(0xff303030), true);
    header.setBounds(0, 0, 50, 1);
    // At a height of 1 the line takes the only row; at 10 it covers the bottom two rows, 8 and 9,
    // and row 7 keeps the fill.
    EXPECT_EQ(widget_test::render(header).getPixelAt(10, 0), juce::Colour(0xff1a9dc8));
    header.setBounds(0, 0, 50, 10);
    const auto image = widget_test::render(header);
    EXPECT_EQ(image.getPixelAt(10, 7), juce::Colour(0xff303030));
    EXPECT_EQ(image.getPixelAt(10, 8), juce::Colour(0xff1a9dc8));
    EXPECT_EQ(image.getPixelAt(10, 9), juce::Colour(0xff1a9dc8));
}
