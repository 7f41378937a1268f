// Keeps a window's memory of its focused component from taking the focus
// back from where a click put it.
//
// When its window loses the X focus, the framework's peer remembers the
// component that had the keyboard focus, and when the window gains the X
// focus again it hands the focus back to that component, even when another
// component of the window has been focused since. A window embedded in a
// host's window (a plug-in editor) gains the X focus back only through the
// click that focuses one of its text fields, and the X FocusIn arrives after
// that click (after its release, too, and after what the click opened): the
// focus went back to the component of before and the typed keys never
// reached the field.
//
// focusCameIn() is called when the keyboard focus has come into a window:
// from focusOfChildComponentChanged of the window's top component, or of the
// one component that holds all its focusable ones. Every move into the
// window from outside passes there, and after the window has lost the X
// focus every move is one from outside (the framework takes the focus off
// the window's components then). It leaves the peer nothing to hand back, so
// the next FocusIn leaves the focus where it is at that moment, wherever
// later clicks, keys or the program moved it inside the window: the
// framework then only asks the top component to take the focus (one that
// takes none leaves it where it is) or, while a modal component blocks the
// window, brings that component to the front. A top component that takes
// the focus itself (a framework window) would take it from its content: its
// peer remembers the focused component instead.
//
// Message thread only.
#pragma once

namespace peerfocus {

void focusCameIn();

} // namespace peerfocus
