// Helpers for driving and observing widgets: synthetic mouse events from the
// main mouse source and a repaint counter (no window needed), and a desktop
// window driven through its peer for the tests under a real X server.
#pragma once

#include "ToolkitTestSupport.h"

#include <gtest/gtest.h>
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

// A borderless desktop window filled with one colour; clicks and keys go
// through its peer as they would from the X server.
class TestWindow : public juce::Component {
public:
    TestWindow(int w, int h, juce::Colour background) : background(background) {
        setSize(w, h);
        setOpaque(true);
        addToDesktop(0);
        setVisible(true);
    }

    void paint(juce::Graphics& g) override { g.fillAll(background); }

    // Waits until the window is mapped and c holds the keyboard focus.
    bool focus(juce::Component& c) {
        return toolkit_test::pumpMessagesUntil(
            [&] {
                toFront(true);
                c.grabKeyboardFocus();
                return c.hasKeyboardFocus(true);
            },
            5000);
    }

    // A left click, then the mouse moved off again; every click lies a
    // second after the one before, so none is taken for a double click.
    void click(juce::Point<int> pos) {
        static juce::int64 t = juce::Time::currentTimeMillis();
        t += 1000;
        mouse(pos, true, t);
        mouse(pos, false, t + 1);
        mouse({1, 1}, false, t + 2);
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

private:
    void mouse(juce::Point<int> pos, bool down, juce::int64 t) {
        auto* peer = getPeer();
        ASSERT_NE(peer, nullptr);
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, pos.toFloat(),
                               down ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier)
                                    : juce::ModifierKeys(),
                               juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, t);
    }

    juce::Colour background;
};

} // namespace widget_test
