// A draggable divider between two panes. SplitLayout is the geometry the
// owner of the panes keeps: the direction, the gap, the divider's position
// (from the near or the far edge) and its limits; the owner calls setBounds
// and layout from its own resize handling. SplitterBar is an invisible
// component over the gap: dragging it with the left button moves the
// position and tells its listeners, which lay the panes out again.
// Message thread only.
#pragma once

#include "toolkit/base/ListenerList.h"
#include "toolkit/widgets/Widget.h"

#include <juce_gui_basics/juce_gui_basics.h>

class SplitterBar;

class SplitLayout {
public:
    // vertical: the panes lie side by side and positions run along x. The
    // wanted position starts at max(position, minimum); the position in use
    // stays 0 until setBounds.
    SplitLayout(bool vertical, int thickness, int position, bool fromFarSide, int minimum);

    void setBounds(juce::Rectangle<int> area);
    // Limited to minimum .. maximum.
    void setPosition(int p);
    void setMinimum(int m);
    void setMaximum(int m);
    void updatePosition();

    int getPosition() const { return position; }
    int getWantedPosition() const { return wantedPosition; }
    bool isVertical() const { return vertical; }
    bool isFromFarSide() const { return fromFarSide; }
    int getThickness() const { return thickness; }

    // Places the first pane (whose size is the position), the bar (widened
    // beyond the gap to be easier to grab) and the second pane; null ones
    // are skipped.
    void layout(juce::Component* first, SplitterBar* bar, juce::Component* second) const;

private:
    int extent() const { return vertical ? width : height; }

    bool vertical;
    int thickness;
    int wantedPosition;
    int position = 0;
    bool fromFarSide;
    int x = 0, y = 0, width = 0, height = 0;
    int minimum;
    int maximum = 99999999;
};

class SplitterBar : public juce::Component {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void splitterDragStarted(SplitterBar*) = 0;
        // The position asked for, before any limiting; the one in use is
        // the layout's getPosition.
        virtual void splitterMoved(SplitterBar*, int position) = 0;
        virtual void splitterDragEnded(SplitterBar*) = 0;
    };

    // The layout must outlive the bar.
    explicit SplitterBar(SplitLayout& layout);

    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }
    SplitLayout* getLayout() const { return layout; }

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

private:
    MouseSourceTracker tracker;
    SplitLayout* layout;
    int startPosition = 0;
    ReentrantListenerList<Listener> listeners;
};
