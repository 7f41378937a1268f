// A small X client for the program test (Xvfb has no window manager):
//   lyrant_xtool wait NAME SECONDS   waits until a top-level window NAME is mapped
//   lyrant_xtool geometry NAME       prints "x y width height" in root coordinates
//   lyrant_xtool move NAME X Y       moves the window
//   lyrant_xtool close NAME          sends WM_DELETE_WINDOW, as a window manager's close button does;
//                                    a window that does not take it (not in its WM_PROTOCOLS) has
//                                    its client killed (XKillClient), as a window manager does
//   lyrant_xtool nudge NAME          changes a property of the window: the everyday traffic of a
//                                    desktop. The framework reads X events only when its connection
//                                    becomes readable, so an event that Xlib already queued while
//                                    the framework waited for a reply sits there until the next one
//                                    arrives; on a bare Xvfb nothing else arrives.
//   lyrant_xtool pixels X Y W H      prints "W H" and then one line per row of the screen's pixels
//                                    in that rectangle, each pixel as six hex digits (RRGGBB)
//   lyrant_xtool stall-wm PID MS     a window manager slow to frame windows, as on a busy machine:
//                                    each time the window manager with process PID has taken a
//                                    window into its frame (ReparentNotify), stops it (SIGSTOP) for
//                                    MS milliseconds; prints "ready" once it watches, then
//                                    "stalled" and "resumed" around each stop, until it is ended
//   lyrant_xtool atoms               creates the window-manager atoms a desktop always has (run it
//                                    before the program: the framework looks them up only if they
//                                    exist, and a bare Xvfb has none; start the server with
//                                    -noreset, or they go when the last client disconnects)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>
#include <thread>

namespace {

Window findNamed(Display* d, Window w, const char* name) {
    // The framework writes WM_NAME as UTF8_STRING, which XFetchName ignores.
    XTextProperty text{};
    if (XGetWMName(d, w, &text) && text.value != nullptr) {
        const bool same = std::strcmp(reinterpret_cast<const char*>(text.value), name) == 0;
        XFree(text.value);
        XWindowAttributes a;
        if (same && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable)
            return w;
    }
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n && found == 0; ++i)
            found = findNamed(d, children[i], name);
        if (children != nullptr)
            XFree(children);
    }
    return found;
}

// The window manager stall-wm stops: let go when stall-wm is ended.
volatile pid_t stalledManager = 0;

void resumeAndExit(int) {
    if (stalledManager > 0)
        kill(stalledManager, SIGCONT);
    _exit(0);
}

// Windows come and go while the tree is walked: an error on one is ignored.
int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

int usage() {
    std::fprintf(stderr, "usage: lyrant_xtool atoms | stall-wm PID MS | pixels X Y W H | wait NAME SECONDS | geometry NAME | move NAME X Y | nudge NAME | close NAME\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        std::fprintf(stderr, "lyrant_xtool: no display\n");
        return 1;
    }
    XSetErrorHandler(ignoreErrors);
    if (std::string(argv[1]) == "atoms") {
        for (const char* atom : {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING",
                                 "_NET_WM_STATE", "_NET_WM_NAME", "_NET_WM_WINDOW_TYPE", "_NET_FRAME_EXTENTS"})
            XInternAtom(d, atom, False);
        XSync(d, False);
        XCloseDisplay(d);
        return 0;
    }
    if (std::string(argv[1]) == "stall-wm" && argc > 3) {
        const pid_t wm = static_cast<pid_t>(std::atoi(argv[2]));
        const auto stall = std::chrono::milliseconds(std::atoi(argv[3]));
        stalledManager = wm;
        signal(SIGTERM, resumeAndExit);
        signal(SIGINT, resumeAndExit);
        XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
        XSync(d, False);
        std::printf("ready\n");
        std::fflush(stdout);
        for (XEvent e;;) {
            XNextEvent(d, &e);
            if (e.type == ReparentNotify && e.xreparent.parent != DefaultRootWindow(d)) {
                kill(wm, SIGSTOP);
                std::printf("stalled\n");
                std::fflush(stdout);
                std::this_thread::sleep_for(stall);
                kill(wm, SIGCONT);
                std::printf("resumed\n");
                std::fflush(stdout);
            }
        }
    }
    if (std::string(argv[1]) == "pixels" && argc > 5) {
        const int x = std::atoi(argv[2]), y = std::atoi(argv[3]), w = std::atoi(argv[4]), h = std::atoi(argv[5]);
        XImage* image = w > 0 && h > 0 ? XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(w),
                                                   static_cast<unsigned>(h), AllPlanes, ZPixmap)
                                       : nullptr;
        if (image == nullptr) {
            std::fprintf(stderr, "lyrant_xtool: cannot read %dx%d+%d+%d\n", w, h, x, y);
            XCloseDisplay(d);
            return 1;
        }
        std::printf("%d %d\n", w, h);
        for (int row = 0; row < h; ++row) {
            for (int col = 0; col < w; ++col)
                std::printf("%06lx", XGetPixel(image, col, row) & 0xffffffUL);
            std::printf("\n");
        }
        XDestroyImage(image);
        XCloseDisplay(d);
        return 0;
    }
    if (argc < 3)
        return usage();
    const std::string cmd = argv[1];
    const char* name = argv[2];
    Window w = findNamed(d, DefaultRootWindow(d), name);

    if (cmd == "wait") {
        const double seconds = argc > 3 ? std::atof(argv[3]) : 30.0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        while (w == 0 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            w = findNamed(d, DefaultRootWindow(d), name);
        }
        XCloseDisplay(d);
        return w != 0 ? 0 : 1;
    }
    if (w == 0) {
        std::fprintf(stderr, "lyrant_xtool: no window named '%s'\n", name);
        XCloseDisplay(d);
        return 1;
    }
    int status = 0;
    if (cmd == "geometry") {
        XWindowAttributes a;
        XGetWindowAttributes(d, w, &a);
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
        std::printf("%d %d %d %d\n", x, y, a.width, a.height);
    } else if (cmd == "move" && argc > 4) {
        XMoveWindow(d, w, std::atoi(argv[3]), std::atoi(argv[4]));
    } else if (cmd == "nudge") {
        const Atom atom = XInternAtom(d, "_LYRANT_TEST_NUDGE", False);
        const long value = 1;
        XChangeProperty(d, w, atom, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
    } else if (cmd == "close") {
        const Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
        Atom* protocols = nullptr;
        int count = 0;
        bool takesDelete = false;
        if (XGetWMProtocols(d, w, &protocols, &count)) {
            for (int i = 0; i < count; ++i)
                takesDelete = takesDelete || protocols[i] == deleteWindow;
            XFree(protocols);
        }
        if (!takesDelete) {
            std::fprintf(stderr, "lyrant_xtool: '%s' does not take WM_DELETE_WINDOW: its client is killed\n", name);
            XKillClient(d, w);
            XSync(d, False);
            XCloseDisplay(d);
            return 3;
        }
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(deleteWindow);
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &e);
    } else {
        status = usage();
    }
    XSync(d, False);
    XCloseDisplay(d);
    return status;
}
