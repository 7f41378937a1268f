// Xlib's macros clash with the rest of the project's headers: nothing else
// is included into this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "standalone/X11Session.h"

#include <cstdlib>

namespace x11session {

namespace {
// Every atom the framework looks up only if it exists, when it connects or
// when it makes a window.
constexpr const char* windowManagerAtoms[] = {
    "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
    "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_FULLSCREEN", "_NET_FRAME_EXTENTS", "_MOTIF_WM_HINTS", "_NET_WM_ALLOWED_ACTIONS",
    "_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_RESIZE",
    "_NET_WM_ACTION_FULLSCREEN"};

class QueuedEventPump : public juce::Timer {
public:
    void timerCallback() override {
        auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
        if (system == nullptr)
            return;
        auto* display = system->getDisplay();
        if (display == nullptr)
            return;
        int queued = 0;
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            queued = XEventsQueued(display, QueuedAlready);
        }
        if (queued > 0)
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(ConnectionNumber(display));
    }
};

std::unique_ptr<QueuedEventPump> pump;
} // namespace

juce::String displayName() {
    const char* env = std::getenv("DISPLAY");
    return env != nullptr && env[0] != '\0' ? juce::String::fromUTF8(env) : juce::String(":0.0");
}

std::unique_ptr<Connection> Connection::open(const juce::String& name) {
    auto* display = XOpenDisplay(name.toRawUTF8());
    if (display == nullptr)
        return nullptr;
    for (const char* atom : windowManagerAtoms)
        XInternAtom(display, atom, False);
    XSync(display, False);
    return std::unique_ptr<Connection>(new Connection(display));
}

Connection::~Connection() {
    XCloseDisplay(static_cast<Display*>(display));
}

void startQueuedEventPump() {
    if (pump == nullptr) {
        pump = std::make_unique<QueuedEventPump>();
        pump->startTimer(40);
    }
}

void stopQueuedEventPump() {
    pump.reset();
}

} // namespace x11session
