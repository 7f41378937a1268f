// A small modal pop-over inside a window: a dark, opaque frame with a drop
// shadow around one content component, kept in front of its siblings over
// a component of the editor. While it is open nothing else in the window
// gets mouse input. Escape closes it; so does a click outside when it is
// transient (a box that is not transient ignores such clicks and swallows
// the keys its content leaves). Closing deletes the box and its content
// (through the modal-component manager) and gives the keyboard focus back
// to the component that had it, if that still exists.
//
// Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class HoverBox : public juce::Component {
public:
    // Takes the content over. Only the position of area counts: the box is
    // the content's size plus a 1-pixel frame.
    HoverBox(juce::Component* content, juce::Component* parent, juce::Rectangle<int> area, bool transient);
    ~HoverBox() override;

    // Makes and opens a box; the pointer becomes null when it is deleted.
    static juce::Component::SafePointer<HoverBox> show(juce::Component* content, juce::Component* parent,
                                                       juce::Rectangle<int> area, bool transient);

    juce::Component* getContent() const { return content.get(); }

    // An area for a box of that content size beside the anchor inside the
    // container: above it when that fits, else below, else at the top;
    // centred on the anchor and kept 2 pixels from the container's sides.
    static juce::Rectangle<int> placeNear(juce::Component* container, juce::Rectangle<int> anchor, int contentWidth,
                                          int contentHeight);

    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void childBoundsChanged(juce::Component* child) override;
    void inputAttemptWhenModal() override;

private:
    void close();

    bool transient;
    std::unique_ptr<juce::Component> content;
    std::unique_ptr<juce::DropShadower> shadower;
    juce::WeakReference<juce::Component> previousFocus;

    JUCE_DECLARE_NON_COPYABLE(HoverBox)
};

// Leaves the modal state with result 0 and hides the box, which then
// deletes itself; for closing a box from inside (a choice was made).
void dismissModal(juce::Component* box);

// The area that puts the content's top-left corner at r's position once the
// 1-pixel frame is added.
juce::Rectangle<int> expandByOne(juce::Rectangle<int> r);
