/*
 * Keeps a divider position within limits and the available space, and lets the user drag it. A
 * drag on the bar calls setPosition, then tells the listeners, whose part is to call layout, since
 * moving the position places no component. The wanted position and the one in use are kept apart,
 * and updatePosition derives the second from the first whenever the wanted position or the area
 * changes.
 */
#include "toolkit/controls/SplitterBar.h"

SplitLayout::SplitLayout(bool v, int t, int p, bool far, int min)
    : vertical(v), thickness(t), wantedPosition(std::max(p, min)), fromFarSide(far), minimum(min) {}

void SplitLayout::updatePosition() {
    // The wanted position survives a small area. With 300 wanted and a thickness of 6, an extent
    // of 200 gives 194, and growing to 500 brings back 300.
    position = wantedPosition < 0 ? 0 : std::min(wantedPosition, std::max(0, extent() - thickness));
}

void SplitLayout::setBounds(juce::Rectangle<int> area) {
    x = area.getX();
    y = area.getY();
    width = area.getWidth();
    height = area.getHeight();
    updatePosition();
}

void SplitLayout::setPosition(int p) {
    const int wanted = p < minimum ? minimum : std::min(p, maximum);
    if (wanted == wantedPosition)
        return;
    wantedPosition = wanted;
    updatePosition();
}

void SplitLayout::setMinimum(int m) {
    minimum = m;
    if (position >= m)
        return;
    const int wanted = std::min(m, maximum);
    if (wanted != wantedPosition) {
        wantedPosition = wanted;
        updatePosition();
    }
}

void SplitLayout::setMaximum(int m) {
    maximum = m;
    if (m >= position)
        return;
    // A maximum below the minimum does not pull the divider past the minimum: with a minimum of
    // 100, a maximum of 80 asks for 100.
    const int wanted = std::max(m, minimum);
    if (wanted != wantedPosition) {
        wantedPosition = wanted;
        updatePosition();
    }
}

void SplitLayout::layout(juce::Component* first, SplitterBar* bar, juce::Component* second) const {
    const int e = extent();
    // Space goes to the first pane, then the gap, then the rest, so the parts add up to the
    // extent. An extent of 200, position 150 and thickness 6 leave r at 44.
    const int p = std::min(position, e);
    const int t = std::min(thickness, e - p);
    const int r = e - p - t;
    juce::Rectangle<int> a, b, c;
    if (vertical) {
        if (!fromFarSide) {
            a = {x, y, p, height};
            // The bar overlaps each pane by 2 pixels here, or 4 when the panes are stacked. In the
            // example above it covers 148 to 158 around the gap from 150 to 156.
            b = {x + p - 2, y, std::max(0, t + 4), height};
            c = {x + p + t, y, r, height};
        } else {
            a = {x + width - p, y, p, height};
            b = {x + width - p - t - 2, y, std::max(0, t + 4), height};
            c = {x, y, r, height};
        }
    } else {
        if (!fromFarSide) {
            a = {x, y, width, p};
            b = {x, y + p - 4, width, std::max(0, t + 8)};
            c = {x, y + p + t, width, r};
        } else {
            a = {x, y + height - p, width, p};
            b = {x, y + height - p - t - 4, width, std::max(0, t + 8)};
            c = {x, y, width, r};
        }
    }
    if (first != nullptr)
        first->setBounds(a);
    if (bar != nullptr)
        bar->setBounds(b);
    if (second != nullptr)
        second->setBounds(c);
}

SplitterBar::SplitterBar(SplitLayout& l) : layout(&l) {
    // The bar overlaps the panes' edges, so it has to stay above them to receive the mouse there.
    setAlwaysOnTop(true);
    setMouseCursor(l.isVertical() ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::UpDownResizeCursor);
}

void SplitterBar::mouseDown(const juce::MouseEvent& e) {
    if (!tracker.capture(e) || !e.mods.isLeftButtonDown())
        return;
    startPosition = layout->getPosition();
    listeners.call(*this, [this](Listener& l) { l.splitterDragStarted(this); });
}

void SplitterBar::mouseDrag(const juce::MouseEvent& e) {
    if (!tracker.isTracking(e) || !e.mods.isLeftButtonDown())
        return;
    const int delta = layout->isVertical() ? e.getDistanceFromDragStartX() : e.getDistanceFromDragStartY();
    // Counts from the position at the press, so limits met on the way do not add up as an offset.
    // From the far side the sign flips: 20 pixels right takes 150 to 130.
    const int p = layout->isFromFarSide() ? startPosition - delta : startPosition + delta;
    layout->setPosition(p);
    listeners.call(*this, [this, p](Listener& l) { l.splitterMoved(this, p); });
}

void SplitterBar::mouseUp(const juce::MouseEvent& e) {
    // The release comes first in the test, so the pointer is let go whichever button was used.
    // JUCE still reports the released button in the mouse-up modifiers.
    if (!tracker.release(e) || !e.mods.isLeftButtonDown())
        return;
    listeners.call(*this, [this](Listener& l) { l.splitterDragEnded(this); });
}
