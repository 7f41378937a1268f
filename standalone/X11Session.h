// The program's own dealings with the X server, beside the framework's:
// checking that a display can be opened before anything else starts,
// creating the window-manager atoms the framework only looks up, and handing
// X events that Xlib has already queued to the framework.
#pragma once

#include "editor/WindowManagerAtoms.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace x11session {

// The display the framework connects to: DISPLAY, or ":0.0" when unset.
juce::String displayName();

// A connection to the framework's display, opened before the framework's own
// and kept until the program ends. Opening it creates the atoms a window
// manager would have made (editor::WindowManagerAtoms); kept open, they stay
// even on a server that resets when its last client goes.
class Connection {
public:
    // Null when no display can be opened.
    static std::unique_ptr<Connection> open(const juce::String& name);

private:
    explicit Connection(std::unique_ptr<editor::WindowManagerAtoms> atoms) : atoms(std::move(atoms)) {}
    std::unique_ptr<editor::WindowManagerAtoms> atoms;
};

// Whether a window manager runs on the framework's display (one that says
// so, as the window managers of today do: _NET_SUPPORTING_WM_CHECK). Message
// thread.
bool windowManagerRuns();

// Starts (once) a timer that hands the framework any X events Xlib queued
// while the framework waited for a reply. The framework reads events only
// when its connection becomes readable; queued ones (an Expose after a
// resize, a close request) otherwise wait for the next unrelated event, such
// as the mouse moving over a window. Message thread only.
void startQueuedEventPump();
void stopQueuedEventPump();

// The connection to the X server broke (the server was killed or crashed, a
// desktop session ended): Xlib calls its I/O error handler and then ends the
// process, which used to lose the sound without a word. From the first call
// on (after the framework's display is open), the handler given here runs
// first, on whichever thread met the broken connection, while the framework
// may hold its display lock: it must not touch X. The process then ends
// with status 1, without running destructors (other threads still run).
void onDisplayLost(void (*handler)());

} // namespace x11session
