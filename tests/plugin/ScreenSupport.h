// Shared by the tests that look at what an editor draws: the pixels of an
// area of the screen, and the host's idle timer while a test waits for them.
// Include it after the other headers: Xlib's macros would clash with them.
#pragma once

#include "PluginTestSupport.h"
#include "VstHost.h"

#include <chrono>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace plugin_tests {

struct Area {
    int x, y, width, height;
};

// The pixels of an area of the screen, row by row; empty if it cannot be read.
inline std::vector<unsigned long> screenPixels(Display* screen, Area a) {
    std::vector<unsigned long> pixels;
    XImage* image = XGetImage(screen, DefaultRootWindow(screen), a.x, a.y, static_cast<unsigned>(a.width),
                              static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return pixels;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            pixels.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return pixels;
}

// The host's idle timer (every 10 ms) for `ms` milliseconds.
inline void idleFor(lyrant::vsthost::VstPlugin& p, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        p.idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Idles until done() holds, for at most 30 s; whether it held.
template <typename Condition>
bool idleUntil(lyrant::vsthost::VstPlugin& p, Condition done) {
    return waitFor([&] {
        p.idle();
        return done();
    }, std::chrono::seconds(30));
}

// The area once it has stopped changing: two looks `pauseMs` apart that agree.
inline std::vector<unsigned long> settledPixels(Display* screen, lyrant::vsthost::VstPlugin& p, Area a,
                                                int pauseMs) {
    auto last = screenPixels(screen, a);
    idleUntil(p, [&] {
        idleFor(p, pauseMs);
        auto now = screenPixels(screen, a);
        const bool same = now == last;
        last = std::move(now);
        return same;
    });
    return last;
}

}  // namespace plugin_tests
