// A window manager (openbox, for one) sends a window a synthetic
// ConfigureNotify when it focuses or raises it, its geometry unchanged. The
// framework takes every ConfigureNotify of a window with a title bar for a
// title-bar drag and dismisses the pop-up menu that blocks it: a menu opened
// by the click that focused its window vanished at once (the gear's menu at
// the first click, the Theme list "ignoring" clicks in Preferences).
//
// dropRepeatedConfigureEvents() installs, once per process, a filter on the
// framework's X connection that drops a synthetic ConfigureNotify repeating
// the window's previous synthetic one (nothing moved). Real ones, and
// synthetic ones that tell of a move, pass. Message thread; on a system
// without X it does nothing.
#pragma once

#include <functional>

namespace wmevents {

void dropRepeatedConfigureEvents();

// Whether the filter is installed (for tests).
bool isFilterInstalled();

// A window manager takes a new window in over several steps: it reparents it
// into a frame made at the screen's corner, places the frame, and applies
// the moves and sizes asked for before the window was mapped one by one.
// The framework reads a window's bounds from the server at each
// ConfigureNotify and ReparentNotify it handles, so a read between two steps
// gives the screen's corner, or a size asked for before the last; and it
// sends the bounds it holds back to the server at its first paint of a
// window (the program's own moves likewise), which puts the window there:
// on a busy machine an alert at 0,0 or without its buttons, the main window
// at 0,0.
//
// holdPlacesUntilMapped() installs, once per process, a filter on the
// framework's X connection that keeps these events (and the frame's
// extents) of the process's own top-level windows from the framework from
// the window's creation, or its unmapping, until the window is mapped (a
// window manager maps it once it has framed and placed it); the framework
// then reads its bounds once. Until then it keeps the bounds the program
// gave, and sends only those. Windows that a window manager does not take
// (pop-up menus) and windows made before the call are left alone. Message
// thread; on a system without X it does nothing.
void holdPlacesUntilMapped();

// Tells `listener` (one at a time; an empty one stops it), on the message
// thread, when one of those windows is unmapped (a window manager minimised
// it) or mapped again (restored, while the window manager may still be
// animating it: a place read then is none the window keeps). The native
// handle names the window. Once the window is mapped again, the next
// synthetic ConfigureNotify passes dropRepeatedConfigureEvents() even when it
// repeats the one from before the unmap.
void onMapChange(std::function<void(void* nativeHandle, bool mapped)> listener);

} // namespace wmevents
