// Keeps a window's memory of its focused component in step with the focus.
//
// When its window loses the X focus, the framework's peer remembers the
// component that had the keyboard focus, and when the window gains the X
// focus again it hands the focus back to that component, even when another
// component of the window has been focused since. A window embedded in a
// host's window (a plug-in editor) gains the X focus back only through the
// click that focuses one of its text fields, and the X FocusIn arrives after
// that click: the focus went back to the component of before and the typed
// keys never reached the field.
//
// rememberFocusedComponent() makes the peer of the component that has the
// keyboard focus remember that component (nothing when none has it); the
// next FocusIn then leaves the focus where it is. Two kinds of call keep the
// memory in step:
// - a window's top component (or the one component holding all its
//   focusable ones) calls it from focusOfChildComponentChanged: every move
//   of the focus into the window from outside passes there, and after the
//   window has lost the X focus every move is one from outside (the
//   framework takes the focus off the window's components then);
// - a ClickFollower calls it after every mouse button press and release in
//   any window of the process: the handlers of a click may move the focus
//   again inside the window (a click on a value opens a text field) before
//   the FocusIn arrives.
// Moves while the window keeps the X focus need nothing: the peer reads the
// focused component itself when the window loses the focus.
//
// Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace peerfocus {

void rememberFocusedComponent();

// Follows the clicks of every window while it exists (a global mouse
// listener of the framework's desktop).
class ClickFollower : private juce::MouseListener {
public:
    ClickFollower();
    ~ClickFollower() override;
    ClickFollower(const ClickFollower&) = delete;
    ClickFollower& operator=(const ClickFollower&) = delete;

private:
    void mouseDown(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
};

} // namespace peerfocus
