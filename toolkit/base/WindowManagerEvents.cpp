// Xlib's macros clash with the rest of the project's headers: nothing else
// is included into this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "toolkit/base/WindowManagerEvents.h"

#include <X11/Xlibint.h>

#include <functional>
#include <map>
#include <set>
#include <utility>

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

// ---- places held until a window is mapped

bool holding = false;
Atom frameExtentsAtom = None;
WireToEvent previousFor[LASTEvent] = {};

// The process's own top-level windows made or unmapped since the filter was
// installed and not mapped since. Touched only inside the converter.
std::set<Window>& heldWindows() {
    static std::set<Window> windows;
    return windows;
}

bool madeHere(Display* display, Window window) {
    return (window & ~display->resource_mask) == display->resource_base;
}

std::function<void(void*, bool)>& mapListener() {
    static std::function<void(void*, bool)> listener;
    return listener;
}

void tellMapChange(Window window, bool mapped) {
    if (auto& listener = mapListener())
        listener(reinterpret_cast<void*>(window), mapped);
}

// Has the framework read the window's bounds: a GravityNotify, which it
// handles as a ConfigureNotify and no window manager sends on its own.
void readBoundsAgain(Window window) {
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display == nullptr)
        return;
    bool known = false;
    for (int i = 0; i < juce::ComponentPeer::getNumPeers() && !known; ++i)
        known = reinterpret_cast<Window>(juce::ComponentPeer::getPeer(i)->getNativeHandle()) == window;
    if (!known)
        return;  // closed meanwhile
    XEvent event{};
    event.xgravity.type = GravityNotify;
    event.xgravity.display = display;
    event.xgravity.event = window;
    event.xgravity.window = window;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    XSendEvent(display, window, False, StructureNotifyMask, &event);
    XFlush(display);
}

Bool convertHeld(Display* display, XEvent* event, xEvent* wire) {
    const int type = wire->u.u.type & 0x7f;
    const auto previous = previousFor[type];
    const Bool keep = previous != nullptr ? previous(display, event, wire) : True;
    if (!keep)
        return keep;
    auto& held = heldWindows();
    switch (type) {
        case CreateNotify: {
            const auto& e = event->xcreatewindow;
            if (e.parent == DefaultRootWindow(display) && !e.override_redirect && madeHere(display, e.window))
                held.insert(e.window);
            return keep;
        }
        case UnmapNotify: {
            const auto& e = event->xunmap;
            if (e.event == e.window && madeHere(display, e.window)) {
                held.insert(e.window);
                // The synthetic ConfigureNotify a window manager sends once
                // it has put the window back (openbox, after its restore
                // animation) repeats the one from before: it must pass, or
                // the framework keeps a place read half-way.
                lastSynthetic().erase(e.window);
                const auto window = e.window;
                juce::MessageManager::callAsync([window] { tellMapChange(window, false); });
            }
            return keep;
        }
        case MapNotify: {
            const auto& e = event->xmap;
            if (e.event == e.window && held.erase(e.window) > 0 && !e.override_redirect) {
                const auto window = e.window;
                juce::MessageManager::callAsync([window] {
                    tellMapChange(window, true);
                    readBoundsAgain(window);
                });
            }
            return keep;
        }
        case DestroyNotify:
            held.erase(event->xdestroywindow.window);
            return keep;
        case ConfigureNotify:
            return event->xconfigure.event == event->xconfigure.window && held.count(event->xconfigure.window) > 0
                       ? False
                       : keep;
        case ReparentNotify:
            return event->xreparent.event == event->xreparent.window && held.count(event->xreparent.window) > 0
                       ? False
                       : keep;
        case PropertyNotify:
            return event->xproperty.atom == frameExtentsAtom && held.count(event->xproperty.window) > 0 ? False : keep;
        default:
            return keep;
    }
}

// The framework's connection to the X server, made if need be; null without one.
Display* frameworkDisplay() {
    auto* system = juce::XWindowSystem::getInstance();
    return system != nullptr ? system->getDisplay() : nullptr;
}

} // namespace

void holdPlacesUntilMapped() {
    if (holding)
        return;
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    frameExtentsAtom = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    for (const int type : {CreateNotify, UnmapNotify, MapNotify, DestroyNotify, ConfigureNotify, ReparentNotify,
                           PropertyNotify})
        previousFor[type] = XESetWireToEvent(display, type, convertHeld);
    holding = true;
}

void onMapChange(std::function<void(void* nativeHandle, bool mapped)> listener) {
    mapListener() = std::move(listener);
}

void dropRepeatedConfigureEvents() {
    if (installed)
        return;
    auto* display = frameworkDisplay();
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
