// Xlib's macros clash with the rest of the project's headers: nothing else
// is included into this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "standalone/X11Session.h"

#include <X11/Xatom.h>

#include <atomic>
#include <cstdlib>
#include <unistd.h>

namespace x11session {

namespace {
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

void (*displayLostHandler)() = nullptr;

int displayLost(::Display*) {
    // Once, also when several threads meet the broken connection.
    static std::atomic<bool> handled{false};
    if (!handled.exchange(true) && displayLostHandler != nullptr)
        displayLostHandler();
    ::_exit(1);
}
} // namespace

juce::String displayName() {
    const char* env = std::getenv("DISPLAY");
    return env != nullptr && env[0] != '\0' ? juce::String::fromUTF8(env) : juce::String(":0.0");
}

std::unique_ptr<Connection> Connection::open(const juce::String& name) {
    auto atoms = editor::WindowManagerAtoms::create(name.toRawUTF8());
    if (atoms == nullptr)
        return nullptr;
    return std::unique_ptr<Connection>(new Connection(std::move(atoms)));
}

bool windowManagerRuns() {
    auto* system = juce::XWindowSystem::getInstance();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display == nullptr)
        return false;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None)
        return false;
    // The window it names names itself: a window manager that ended leaves
    // the root's property naming a window that is gone.
    const auto named = [&](Window window) -> Window {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        Window found = None;
        if (XGetWindowProperty(display, window, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                               &data) == Success &&
            type == XA_WINDOW && format == 32 && count == 1 && data != nullptr)
            found = *reinterpret_cast<Window*>(data);
        if (data != nullptr)
            XFree(data);
        return found;
    };
    const auto window = named(DefaultRootWindow(display));
    return window != None && named(window) == window;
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

void onDisplayLost(void (*handler)()) {
    displayLostHandler = handler;
    // The framework installs its own handler (which lets Xlib end the
    // process at once) when it opens its display: this one replaces it.
    if (auto* system = juce::XWindowSystem::getInstance(); system != nullptr && system->getDisplay() != nullptr)
        juce::X11Symbols::getInstance()->xSetIOErrorHandler(displayLost);
}

} // namespace x11session
