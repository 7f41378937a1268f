// Xlib's macros clash with the rest of the project's headers: nothing else
// is included into this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "toolkit/base/WindowManagerEvents.h"

#include <X11/Xlibint.h>

#include <map>

namespace wmevents {

namespace {

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);

WireToEvent previousConverter = nullptr;
bool installed = false;

struct Geometry {
    int x, y, width, height;
    bool operator==(const Geometry& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};

// The last synthetic ConfigureNotify of each window. Touched only inside the
// converter, which Xlib calls with the display locked.
std::map<Window, Geometry>& lastSynthetic() {
    static std::map<Window, Geometry> geometries;
    return geometries;
}

Bool convertConfigureNotify(Display* display, XEvent* event, xEvent* wire) {
    const Bool keep = previousConverter != nullptr ? previousConverter(display, event, wire) : True;
    if (!keep || event->type != ConfigureNotify || !event->xconfigure.send_event)
        return keep;
    const auto& e = event->xconfigure;
    const Geometry geometry{e.x, e.y, e.width, e.height};
    auto& last = lastSynthetic();
    const auto found = last.find(e.window);
    if (found != last.end() && found->second == geometry)
        return False; // a focus or raise: nothing moved, the open menu stays
    last[e.window] = geometry;
    return keep;
}

} // namespace

void dropRepeatedConfigureEvents() {
    if (installed)
        return;
    auto* system = juce::XWindowSystem::getInstance();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display == nullptr)
        return;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    previousConverter = XESetWireToEvent(display, ConfigureNotify, convertConfigureNotify);
    installed = true;
}

bool isFilterInstalled() {
    return installed;
}

} // namespace wmevents
