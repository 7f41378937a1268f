// Pixel probes for the toolkit's drawing tests: components painted into
// images over a backdrop, compared pixel by pixel with a tolerance.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace toolkit_test {

inline const juce::Colour backdrop(0xff00ff00); // a colour the look never uses

inline juce::Image paintOn(juce::Component& c, juce::Colour bg = backdrop) {
    juce::Image image(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g(image);
    g.fillAll(bg);
    c.paintEntireComponent(g, true);
    return image;
}

inline juce::Image blank(int w, int h, juce::Colour bg = backdrop) {
    juce::Image image(juce::Image::ARGB, w, h, true);
    juce::Graphics(image).fillAll(bg);
    return image;
}

inline ::testing::AssertionResult near(juce::Colour actual, juce::Colour expected, int tolerance = 2) {
    const int d[] = {actual.getAlpha() - expected.getAlpha(), actual.getRed() - expected.getRed(),
                     actual.getGreen() - expected.getGreen(), actual.getBlue() - expected.getBlue()};
    for (int v : d)
        if (std::abs(v) > tolerance)
            return ::testing::AssertionFailure()
                   << actual.toDisplayString(true) << " is not " << expected.toDisplayString(true);
    return ::testing::AssertionSuccess();
}

// The brightest red channel inside the area.
inline int brightestRed(const juce::Image& image, juce::Rectangle<int> area) {
    int best = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            best = std::max(best, static_cast<int>(image.getPixelAt(x, y).getRed()));
    return best;
}

// The bounds of every pixel that differs from bg.
inline juce::Rectangle<int> paintedArea(const juce::Image& image, juce::Colour bg) {
    juce::Rectangle<int> found;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (!near(image.getPixelAt(x, y), bg, 0))
                found = found.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1)
                                        : found.getUnion(juce::Rectangle<int>(x, y, 1, 1));
    return found;
}

} // namespace toolkit_test
