/*
 * Tests the image-drawing widgets by painting them into an off-screen image and reading single
 * pixels back. An image panel keeps its own picture and draws it at natural size, a scaled panel
 * picks one of several resolutions and stretches it, and a container fills itself only once it has
 * a colour. The last test checks where a shadow component is placed in its target's parent.
 */
#include "toolkit/controls/ImagePanels.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Calls paint() directly, so no parent or window is needed and child components are not drawn. The
// image starts transparent: alpha 0 afterwards means nothing was painted there.
juce::Image panelPaintOf(juce::Component& c) {
    juce::Image image(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g(image);
    c.paint(g);
    return image;
}

juce::Image solid(int w, int h, juce::Colour c) {
    juce::Image image(juce::Image::ARGB, w, h, false);
    image.clear(image.getBounds(), c);
    return image;
}

} // namespace

TEST(ImagePanels, ImagePanelShowsACopyAndLetsClicksThrough) {
    ImagePanel panel;
    panel.setSize(20, 20);
    bool self = true, children = false;
    panel.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self);
    EXPECT_TRUE(children);

    auto picture = solid(10, 10, juce::Colours::red);
    panel.setImage(picture);
    // Copies of a juce::Image share their pixels, so a panel holding only the handle would now
    // show blue.
    picture.clear(picture.getBounds(), juce::Colours::blue); // drawn into afterwards
    const auto painted = panelPaintOf(panel);
    EXPECT_EQ(painted.getPixelAt(5, 5), juce::Colours::red);
    EXPECT_EQ(painted.getPixelAt(15, 15).getAlpha(), 0); // natural size, from the top left

    panel.fillWithColour(juce::Colours::green);
    EXPECT_EQ(panelPaintOf(panel).getPixelAt(15, 15), juce::Colours::green);
    panel.resetImage();
    EXPECT_EQ(panelPaintOf(panel).getPixelAt(15, 15).getAlpha(), 0);
    panel.fillWithColour(juce::Colours::transparentBlack);
    EXPECT_EQ(panelPaintOf(panel).getPixelAt(5, 5).getAlpha(), 0);
}

TEST(ImagePanels, ScaledPanelPicksTheResolutionForTheScale) {
    auto small = solid(100, 100, juce::Colours::red), middle = solid(200, 200, juce::Colours::green),
         large = solid(400, 400, juce::Colours::blue);
    ScaledImagePanel panel;
    panel.setSize(100, 100);
    EXPECT_EQ(panel.imageForScale(1.0f), nullptr); // nothing at all: draws nothing
    EXPECT_EQ(panelPaintOf(panel).getPixelAt(50, 50).getAlpha(), 0);
    // With an empty list its own image, stretched to the bounds as well.
    panel.setImage(solid(10, 10, juce::Colours::yellow));
    EXPECT_EQ(panel.imageForScale(1.0f), &panel.getImage());
    EXPECT_EQ(panelPaintOf(panel).getPixelAt(95, 95), juce::Colours::yellow);
    panel.setImage({});

    panel.setImages({&small, &middle, &large});
    EXPECT_EQ(panel.imageForScale(1.0f), &small);
    // At 1.5 the panel covers 150 pixels and the 200 wide image is the smallest that is enough;
    // 3.0 needs 300 and takes 400. At 5.0 none reaches 500, so the largest is used.
    EXPECT_EQ(panel.imageForScale(1.5f), &middle);
    EXPECT_EQ(panel.imageForScale(3.0f), &large);
    EXPECT_EQ(panel.imageForScale(5.0f), &large);
    EXPECT_EQ(panelPaintOf(panel).getPixelAt(99, 99), juce::Colours::red); // stretched to the bounds
}

TEST(ImagePanels, ContainerFillsOnlyWithAColour) {
    ContainerWidget container;
    container.setSize(10, 10);
    EXPECT_EQ(panelPaintOf(container).getPixelAt(5, 5).getAlpha(), 0);
    container.setBackgroundColour(juce::Colours::red);
    EXPECT_EQ(panelPaintOf(container).getPixelAt(9, 9), juce::Colours::red);
}

TEST(ImagePanels, ShadowGoesBehindTheTarget) {
    juce::Component parent, target, other;
    parent.addAndMakeVisible(other);
    parent.addAndMakeVisible(target);
    target.setBounds(40, 60, 80, 80);
    ShadowMaker maker;
    maker.addShadow(1, "plugin/first.png", 0, 0, 10, 10, 0.5f);
    maker.addShadow(1, "plugin/second.png", -5, 3, 90, 90, 0.8f);
    EXPECT_EQ(maker.addShadowTo(&target, 7), nullptr); // unknown id: nothing
    juce::Component orphan;
    EXPECT_EQ(maker.addShadowTo(&orphan, 1), nullptr);
    EXPECT_EQ(parent.getNumChildComponents(), 2);

    auto* shadow = maker.addShadowTo(&target, 1);
    ASSERT_NE(shadow, nullptr);
    // The second addShadow() for id 1 wins: 40 - 5 = 35 and 60 + 3 = 63, with its size of 90 by
    // 90.
    EXPECT_EQ(shadow->getBounds(), juce::Rectangle<int>(35, 63, 90, 90));
    // Index 0 is the very back, so the shadow lies behind the unrelated sibling too.
    EXPECT_EQ(parent.getChildComponent(0), shadow);
    EXPECT_TRUE(shadow->isVisible());
    bool self = true, children = true;
    shadow->getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self || children);
    panelPaintOf(*shadow); // an image no package holds draws nothing, and does not throw
    // The caller owns the shadow; declared after the parent, this pointer destroys it first, and
    // the component detaches itself.
    std::unique_ptr<juce::Component> owned(shadow);
}
