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

namespace wmevents {

void dropRepeatedConfigureEvents();

// Whether the filter is installed (for tests).
bool isFilterInstalled();

} // namespace wmevents
