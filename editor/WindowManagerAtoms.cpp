// Xlib's macros clash with the rest of the project's headers: nothing else
// is included into this file. Xlib is reached through the framework's loader
// (X11Symbols), as the framework does: the plug-ins do not link it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/WindowManagerAtoms.h"

namespace editor {

namespace {
// Every atom the framework looks up only if it exists, when it connects or
// when it makes a window.
constexpr const char* windowManagerAtoms[] = {
    "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
    "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_FULLSCREEN", "_NET_FRAME_EXTENTS", "_MOTIF_WM_HINTS", "_NET_WM_ALLOWED_ACTIONS",
    "_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_RESIZE",
    "_NET_WM_ACTION_FULLSCREEN"};
} // namespace

std::unique_ptr<WindowManagerAtoms> WindowManagerAtoms::create(const char* displayName) {
    // Once connected the framework uses the loader from its own thread.
    if (juce::XWindowSystem::getInstanceWithoutCreating() != nullptr)
        return nullptr;
    auto* x = juce::X11Symbols::getInstance();
    if (!x->loadAllSymbols())
        return nullptr;
    // A server resetting because its last client just left drops a client
    // that connects in that moment; the framework, which tries twice, would
    // then reach the fresh server without these atoms. Tried as often.
    ::Display* display = nullptr;
    for (int attempt = 0; attempt < 2 && display == nullptr; ++attempt)
        display = x->xOpenDisplay(displayName);
    if (display == nullptr)
        return nullptr;
    for (const char* atom : windowManagerAtoms)
        x->xInternAtom(display, atom, False);
    x->xSync(display, False);
    return std::unique_ptr<WindowManagerAtoms>(new WindowManagerAtoms(display));
}

WindowManagerAtoms::~WindowManagerAtoms() {
    // After the framework's shutdown (the standalone program's exit) the
    // loader is gone: the connection then ends with the process.
    if (auto* x = juce::X11Symbols::getInstanceWithoutCreating())
        x->xCloseDisplay(static_cast<::Display*>(display));
}

} // namespace editor
