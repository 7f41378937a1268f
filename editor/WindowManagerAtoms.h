// The window-manager atoms the framework names in its requests but only
// looks up (WM_PROTOCOLS, WM_STATE, _NET_WM_WINDOW_TYPE, ...), created before
// the framework connects to the display. On an X server without a window
// manager they do not exist, and every window the framework makes then
// raises BadAtom errors (X_ChangeProperty, X_GetProperty); a host that keeps
// Xlib's default error handler exits on the first, and a window manager that
// starts later cannot close the windows cleanly.
//
// An atom lasts until the server resets, which it may do when its last client
// disconnects: the connection that made the atoms is held until another one
// (the framework's) is open. A client that connects while such a reset is
// under way is dropped, and the next one reaches a server without the atoms:
// a dropped connection is tried again, as the framework tries its own. Used
// by the standalone program (for its whole run) and by the VST 2 entry point
// (around the framework's own).
#pragma once

#include <memory>

namespace editor {

class WindowManagerAtoms {
public:
    // Connects to `displayName` (null: the DISPLAY variable) and creates the
    // atoms. Null when the framework is connected already (its lookups are
    // made; the atoms made before it stay), or when there is no X library or
    // no display.
    static std::unique_ptr<WindowManagerAtoms> create(const char* displayName = nullptr);
    // Closes the connection.
    ~WindowManagerAtoms();
    WindowManagerAtoms(const WindowManagerAtoms&) = delete;
    WindowManagerAtoms& operator=(const WindowManagerAtoms&) = delete;

private:
    explicit WindowManagerAtoms(void* display) : display(display) {}
    void* display;
};

} // namespace editor
