// Helpers for driving and observing widgets without a window: synthetic
// mouse events from the main mouse source, and a repaint counter.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace widget_test {

// Counts repaint requests: a component's repaint invalidates its cached
// image before anything else, also when it has no window. Install with
// countRepaints; the component must be visible.
struct RepaintCounter : juce::CachedComponentImage {
    int count = 0;
    void paint(juce::Graphics&) override {}
    bool invalidateAll() override {
        ++count;
        return true;
    }
    bool invalidate(const juce::Rectangle<int>&) override {
        ++count;
        return true;
    }
    void releaseResources() override {}
};

// The component owns the counter; the returned pointer stays valid as long
// as the component keeps it.
inline RepaintCounter* countRepaints(juce::Component& c) {
    c.setVisible(true);
    auto* counter = new RepaintCounter;
    c.setCachedComponentImage(counter); // installing repaints once
    counter->count = 0;
    return counter;
}

inline juce::MouseEvent mouse(juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods = {},
                              juce::Point<float> downPos = {}, int clicks = 1) {
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 0.0f, 0.0f, 0.0f, 0.0f,
                            0.0f, &c, &c, now, downPos, now, clicks, pos != downPos);
}

inline juce::ModifierKeys left(int extra = 0) {
    return juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | extra);
}

inline juce::MouseWheelDetails wheel(float dx, float dy) {
    juce::MouseWheelDetails w;
    w.deltaX = dx;
    w.deltaY = dy;
    w.isReversed = false;
    w.isSmooth = false;
    w.isInertial = false;
    return w;
}

// Paints the component into an image of its size (what it would show).
inline juce::Image render(juce::Component& c) {
    juce::Image image(juce::Image::ARGB, std::max(1, c.getWidth()), std::max(1, c.getHeight()), true);
    juce::Graphics g(image);
    c.paintEntireComponent(g, true);
    return image;
}

} // namespace widget_test
