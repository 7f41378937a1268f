// Xlib's macros clash with the rest of the project's headers: nothing else
// is included into this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "standalone/X11Session.h"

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
