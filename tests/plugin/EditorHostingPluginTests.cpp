// The product's editors in hosts that are strict about threads and X:
//
// - MusE answers audioMasterUpdateDisplay with effEditIdle on the thread that
//   sent it. After a state load with no editor open that is the plug-in's own
//   message thread; the host then opens the editor from its main thread. No
//   call may block whichever thread makes it.
// - On an X server without a window manager, opening an editor raises no X
//   errors (a host that keeps Xlib's default handler would exit on one).
// - Nor do careless hosts' windows: effEditOpen on window 0, an id no window
//   has or a window already destroyed (answered 0, no editor), and an editor
//   whose host window was destroyed before effEditClose or effClose.
//
// - Nor does an instance that connected while the server reset (the server
//   drops a client connecting as its last one leaves, and forgets every
//   atom made before).
//
// - A host that never idles its editors (JUCE's VST 2 host as DawDreamer
//   runs it: its own event loop only, no effEditIdle) still sees them
//   painted, following the parameters and taking clicks.
//
// - A host may idle its plug-ins while it holds a lock of its own that its
//   display-update handler takes: with no editor open an idle call returns
//   at once, never waiting for the plug-in's message thread.
//
// - When such a host stops idling an open editor for a while, the plug-in's
//   own thread runs the editor: its calls to the host (the values a program
//   change reports) never hold up the host's next editor call, whether the
//   host is slow to answer on threads not its own or takes its own lock
//   around effEditIdle and in its callback; the values all arrive, also in a
//   host that never idles, and a host that holds one of them in its hands
//   gets the others at its next idle, those of the same parameter after it.
//   A host may close the instance from inside such a call and end the
//   process at once.
//
// - A zoom step of the editor's menu resizes the host's window to the
//   editor's new size, whether the host idles, never idles, or stops idling
//   after a first zoom; a host that cannot size its window is asked and gets
//   no resize. The resizes come one at a time, and none once the host has
//   closed the editor.
//
// The tests that open editors need a display: each has its own ctest entry
// under xvfb-run, which starts no window manager (the one whose server
// resets starts an Xvfb of its own).
#include "EnsemblePluginSupport.h"
#include "RelayedXServer.h"
#include "../support/PngFile.h"

#include <pluginterfaces/fst/fst.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#ifndef LYRANT_TIMEOUT_SCALE
#define LYRANT_TIMEOUT_SCALE 1
#endif

#if defined(LYRANT_FX_VST) && defined(LYRANT_INSTRUMENT_VST)

using namespace ensemble_plugin;

namespace {

using plugin_tests::waitFor;

// Ends the process with a message when the guarded steps have not finished in
// time: a deadlocked plug-in would otherwise hold every later call, the
// instance's teardown too, until ctest's timeout.
class Watchdog {
public:
    Watchdog(std::string what, std::chrono::seconds limit)
        : thread([this, what = std::move(what), limit] {
              std::unique_lock lock(mutex);
              if (!finished.wait_for(lock, limit, [this] { return done; })) {
                  std::fprintf(stderr, "FAILED: %s did not finish within %lld s: a call blocks for good\n",
                               what.c_str(), static_cast<long long>(limit.count()));
                  std::fflush(stderr);
                  std::_Exit(1);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        finished.notify_all();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread thread;
};

// The pixels of a window's area (the editor's within the host's), read over
// a connection of the test's own.
std::vector<unsigned long> windowPixels(Display* screen, unsigned long window, int width, int height) {
    std::vector<unsigned long> pixels;
    XImage* image = XGetImage(screen, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr)
        return pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return pixels;
}

// How many colours a picture has: an unpainted window has one.
std::size_t colourCount(std::vector<unsigned long> pixels) {
    std::sort(pixels.begin(), pixels.end());
    return static_cast<std::size_t>(std::unique(pixels.begin(), pixels.end()) - pixels.begin());
}

// A window's size, {0, 0} when it is gone.
std::pair<int, int> windowSize(Display* screen, unsigned long window) {
    XWindowAttributes attributes{};
    if (window == 0 || XGetWindowAttributes(screen, window, &attributes) == 0)
        return {0, 0};
    return {attributes.width, attributes.height};
}

// The plug-in's window inside the host's (the editor), 0 when none.
unsigned long editorWindowIn(Display* screen, unsigned long host) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(screen, host, &root, &parent, &children, &count) == 0)
        return 0;
    const unsigned long child = count > 0 ? children[0] : 0;
    if (children != nullptr)
        XFree(children);
    return child;
}

// Whether a menu is up: a top-level window that is not the host's, mapped
// and left alone by window managers (JUCE's popup menus).
bool menuShown(Display* screen, unsigned long host) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(screen, DefaultRootWindow(screen), &root, &parent, &children, &count) == 0)
        return false;
    bool shown = false;
    for (unsigned int i = 0; i < count && !shown; ++i) {
        XWindowAttributes attributes{};
        shown = children[i] != host && XGetWindowAttributes(screen, children[i], &attributes) != 0 &&
                attributes.map_state == IsViewable && attributes.override_redirect;
    }
    if (children != nullptr)
        XFree(children);
    return shown;
}

// The host's idle timer (every 20 ms) for `span`.
void idleFor(VstPlugin& p, std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        p.idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The user's clicks and keys (xdotool), while the host's loop runs on.
template <typename HostLoopUntil>
void userActs(const std::string& command, HostLoopUntil hostLoopUntil) {
    std::atomic<bool> done{false};
    std::thread xdotool([&] {
        plugin_tests::commandOutput("xdotool " + command);
        done = true;
    });
    hostLoopUntil([&] { return done.load(); });
    xdotool.join();
}

// A host that never idles and is slow to answer on threads not its own: it
// holds the first canDo "sizeWindow" it is asked there once armed, until
// told to go on. Made once and never freed: the question may still be in the
// host's hands when a case ends.
struct HeldSizeQuestion {
    std::atomic<bool> armed{false}, entered{false}, go{false};
    std::atomic<int> underWay{0};

    static HeldSizeQuestion& on(VstPlugin& p) {
        static auto& side = *new HeldSizeQuestion;
        side.armed = side.entered = side.go = false;
        p.setCallbackHook([host = std::this_thread::get_id()](int32_t opcode) {
            if (std::this_thread::get_id() == host || opcode != audioMasterCanDo || !side.armed.exchange(false))
                return;
            ++side.underWay;
            side.entered = true;
            waitFor([] { return side.go.load(); }, std::chrono::seconds(20));
            --side.underWay;
        });
        return side;
    }
};

// The user picks Zoom, 120 % in the gear's menu of an editor `width` wide at
// 100 %, while the host runs only its own X events, and the host holds the
// question the step asks on the plug-in's thread.
::testing::AssertionResult zoomUpWithTheQuestionHeld(VstPlugin& p, Display* screen, unsigned long host, int width,
                                                     HeldSizeQuestion& side) {
    const auto hostLoopUntil = [&](auto done) {
        return waitFor([&] {
            p.hostEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return done();
        }, std::chrono::seconds(10));
    };
    userActs("mousemove --sync " + std::to_string(width - 13) + " 15 click 1", hostLoopUntil);
    if (!hostLoopUntil([&] { return menuShown(screen, host); }))
        return ::testing::AssertionFailure() << "the gear's menu did not open";
    side.armed = true;
    userActs("key --delay 40 Up Up Up Right Down Down Down Down Down Down Down Down Return", hostLoopUntil);
    if (!hostLoopUntil([&] { return side.entered.load(); }))
        return ::testing::AssertionFailure() << "the host was not asked canDo \"sizeWindow\" on a plug-in thread";
    return ::testing::AssertionSuccess();
}

using plugin_tests::isDisplayUpdate;

// A host slow on threads not its own once armed: it holds the first call
// there of a kind (canDo "sizeWindow", a SizeWindow, a display update) until
// told to go on, or answers every call there `slow` late. Shared with the
// callback: a call may still be under way when a case ends.
struct SlowElsewhere {
    enum class Holds { question, resize, displayUpdate, nothing };
    Holds holds = Holds::nothing;
    std::chrono::milliseconds slow{0};
    std::thread::id hostThread = std::this_thread::get_id();
    std::atomic<bool> armed{false}, entered{false}, go{false};
    std::atomic<int> underWay{0};

    static std::shared_ptr<SlowElsewhere> on(VstPlugin& p, Holds holds, std::chrono::milliseconds slow = {}) {
        auto side = std::make_shared<SlowElsewhere>();
        side->holds = holds;
        side->slow = slow;
        p.setCallbackHook([side](int32_t opcode) {
            if (std::this_thread::get_id() == side->hostThread || !side->armed.load())
                return;
            // Held, or (every call slow) the one that marks the case's start.
            bool kind = opcode == audioMasterCanDo;
            if (side->holds == Holds::resize)
                kind = opcode == audioMasterSizeWindow;
            else if (side->holds == Holds::displayUpdate)
                kind = isDisplayUpdate(opcode);
            ++side->underWay;
            if (side->holds == Holds::nothing) {
                side->entered = side->entered || kind;
                std::this_thread::sleep_for(side->slow);
            } else if (kind && !side->entered.exchange(true)) {
                waitFor([&] { return side->go.load(); }, std::chrono::seconds(30));
            }
            --side->underWay;
        });
        return side;
    }

    // Lets the held call go at the end of a case and waits for every call
    // under way, before the plug-in goes.
    struct LetGo {
        VstPlugin& p;
        SlowElsewhere& side;
        ~LetGo() {
            p.setCallbackHook(nullptr);
            side.go = true;
            waitFor([&] { return side.underWay.load() == 0; }, std::chrono::seconds(30));
        }
    };
};

// Values both editors show: something to paint.
void changeWhatTheEditorShows(VstPlugin& p) {
    for (const int parameter : {kOutputVolume, kChorusRate})
        p.setParameter(parameter, p.getParameter(parameter) > 0.5f ? 0.2f : 0.8f);
}

// Editors open here.
class EditorHosting : public plugin_tests::WithDisplay<EnsemblePlugin> {
protected:
    // Loads the state and waits until the host has answered the display
    // update it sends (the host's idle call inside it has returned).
    static bool loadStateAndAnswer(VstPlugin& p, const std::vector<uint8_t>& state, bool hostIdles) {
        const int before = p.updateDisplayCount();
        p.setChunk(state);
        return waitFor([&] {
            if (hostIdles)
                p.idle();
            return p.updateDisplayCount() > before;
        });
    }
};

}  // namespace

// As MusE reloads a project: the state loads with every editor hidden, the
// display update comes from the plug-in's message thread and is answered
// there with effEditIdle; then "Show Native GUI" opens the editor from the
// host's main thread. Then the same with the editor open (the update comes
// inside the host's own idle call) and after it closed again. Other calls a
// host may make inside the update return as well.
TEST_F(EditorHosting, CallsInsideTheDisplayUpdateNeverBlock) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (xvfb-run)";
    const struct {
        const char* name;
        std::vector<int32_t> answer;
    } cases[] = {
        {"effEditIdle, as MusE", {effEditIdle}},
        {"the editor's size, the state and the program", {effEditGetRect, effGetChunk, effGetProgram}},
    };
    for (const auto& c : cases) {
        for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
            SCOPED_TRACE(std::string(c.name) + ": " + path);
            // Generous for emulated 32-bit runs on a loaded machine; natively this takes a second.
            const Watchdog watchdog(std::string(c.name) + ", " + path, std::chrono::seconds(240));
            auto p = load(path);
            p->setDisplayUpdateAnswer(c.answer);
            const auto state = p->getChunk();

            ASSERT_TRUE(loadStateAndAnswer(*p, state, false)) << "the host's calls inside the update never returned";
            ASSERT_TRUE(p->openEditor());
            for (int i = 0; i < 10; ++i)
                p->idle();
            EXPECT_TRUE(loadStateAndAnswer(*p, state, true));
            p->closeEditor();
            EXPECT_TRUE(loadStateAndAnswer(*p, state, false));
            ASSERT_TRUE(p->openEditor());
            p->idle();
            p->closeEditor();
            p.reset();
        }
    }
}

// A host idles every plug-in from its main thread while it holds the lock on
// its list of plug-ins, and its handler of audioMasterUpdateDisplay takes the
// same lock. With no editor open, the update after a state load comes from
// the plug-in's own message thread and waits there for the host's lock. The
// idle call returns at once all the same: driving the messages on the host's
// thread would stop the plug-in's message thread first, which waits for the
// lock this thread holds. Then the update gets through.
TEST_F(EditorHosting, IdleWithoutAnEditorNeverWaitsForThePluginsMessageThread) {
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        const Watchdog watchdog(std::string("idle without an editor, ") + path, std::chrono::seconds(240));
        auto p = load(path);
        const auto state = p->getChunk();
        const auto testThread = std::this_thread::get_id();

        // The host's lock. A second thread lets it go if the idle call has
        // not returned 20 s after it started, so that a plug-in that waits
        // fails the test instead of hanging it.
        std::mutex mutex;
        std::condition_variable changed;
        bool hostLockHeld = true, idleReturned = false, letGoByTimeout = false;
        std::atomic<bool> updateWaiting{false}, updateOnHostThread{false};
        p->callInsideNextDisplayUpdate([&] {
            if (std::this_thread::get_id() == testThread) {
                updateOnHostThread = true;  // the lock is this thread's own: no wait
                return;
            }
            updateWaiting = true;
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return !hostLockHeld; });
        });
        const int updates = p->updateDisplayCount();
        p->setChunk(state);
        if (!waitFor([&] { return updateWaiting.load() || updateOnHostThread.load(); })) {
            p->callInsideNextDisplayUpdate(nullptr);
            FAIL() << "the state load sent no display update";
        }
        ASSERT_FALSE(updateOnHostThread.load()) << "the display update came on the host's thread";

        std::thread rescuer([&] {
            std::unique_lock lock(mutex);
            if (!changed.wait_for(lock, std::chrono::seconds(20), [&] { return idleReturned; })) {
                letGoByTimeout = true;
                hostLockHeld = false;
                changed.notify_all();
            }
        });
        p->idle();
        {
            std::lock_guard lock(mutex);
            idleReturned = true;
            EXPECT_FALSE(letGoByTimeout)
                << "the idle call waited for the plug-in's message thread, which waited for the host's lock";
            hostLockHeld = false;
        }
        changed.notify_all();
        rescuer.join();
        EXPECT_TRUE(waitFor([&] { return p->updateDisplayCount() > updates; })) << "the display update never ended";
    }
}

// Every editor opening and closing on a bare X server, each plug-in loaded
// and closed around it so that the last X requests are flushed too.
TEST_F(EditorHosting, EditorsRaiseNoXErrorsWithoutAWindowManager) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (xvfb-run)";
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        const int before = VstPlugin::xErrorCount();
        {
            auto p = load(path);
            for (int round = 0; round < 2; ++round) {
                ASSERT_TRUE(p->openEditor());
                for (int i = 0; i < 20; ++i) {
                    p->idle();
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                p->closeEditor();
            }
        }
        EXPECT_EQ(VstPlugin::xErrorCount() - before, 0);
    }
}

// effEditOpen on a window that does not exist answers 0 and leaves no editor
// window; the plug-in then idles, and an editor opens on a good window.
// The framework would create or reparent its window into the bad one
// (BadWindow from X_CreateWindow or X_ReparentWindow).
TEST_F(EditorHosting, EditorsOpenedOnAWindowThatDoesNotExistAnswer0WithoutXErrors) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (xvfb-run)";
    const struct {
        const char* name;
        unsigned long window;
    } cases[] = {
        {"window 0", 0},
        {"an id no window has", 0x1ffffff0},
        {"a window already destroyed", VstPlugin::destroyedWindowId()},
    };
    for (const auto& c : cases) {
        for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
            SCOPED_TRACE(std::string(c.name) + ": " + path);
            const int before = VstPlugin::xErrorCount();
            {
                auto p = load(path);
                EXPECT_EQ(p->openEditorIn(c.window), 0);
                for (int i = 0; i < 5; ++i)
                    p->idle();
                EXPECT_TRUE(p->openEditor()) << "a good window after the bad one";
                p->idle();
                p->closeEditor();
            }
            EXPECT_EQ(VstPlugin::xErrorCount() - before, 0) << VstPlugin::lastXErrors();
        }
    }
}

// A host that tears its window down before it closes the editor, with
// effEditClose or straight to effClose (from its own thread or another),
// idling in between or not (the idle of another instance's editor drives the
// same messages); after effEditClose it
// idles, opens the editor on a new window and closes it. The framework's
// window went with the host's: deleting it as usual raises BadWindow
// (X_GetProperty, X_DestroyWindow), and an idle paints into it.
TEST_F(EditorHosting, EditorsWhoseHostWindowIsGoneCloseWithoutXErrors) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (xvfb-run)";
    const auto idles = [](VstPlugin& p) {
        for (int i = 0; i < 5; ++i) {
            p.idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    enum class Between { nothing, idles, anotherEditorIdles };
    enum class Close { editClose, effClose, effCloseFromAnotherThread };
    const struct {
        const char* name;
        Between between;
        Close close;
    } cases[] = {
        {"effEditClose", Between::nothing, Close::editClose},
        {"idles, then effEditClose", Between::idles, Close::editClose},
        {"effClose only", Between::nothing, Close::effClose},
        {"idles, then effClose only", Between::idles, Close::effClose},
        {"another editor idles, then effClose only", Between::anotherEditorIdles, Close::effClose},
        {"effClose only, from another thread", Between::nothing, Close::effCloseFromAnotherThread},
    };
    for (const auto& c : cases) {
        for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
            SCOPED_TRACE(std::string(c.name) + ": " + path);
            const int before = VstPlugin::xErrorCount();
            {
                auto other = c.between == Between::anotherEditorIdles ? load(path) : nullptr;
                auto p = load(path);
                ASSERT_TRUE(p->openEditor());
                if (other) {
                    ASSERT_TRUE(other->openEditor());
                }
                idles(*p);
                if (c.close == Close::editClose)
                    p->destroyEditorWindow();
                else
                    p->abandonEditor();
                if (c.between != Between::nothing)
                    idles(other ? *other : *p);
                if (c.close == Close::editClose) {
                    p->closeEditor();
                    idles(*p);
                    EXPECT_TRUE(p->openEditor()) << "a new window after the one destroyed";
                    idles(*p);
                    p->closeEditor();
                } else if (c.close == Close::effCloseFromAnotherThread) {
                    std::thread([&p] { p.reset(); }).join();
                }
            }
            EXPECT_EQ(VstPlugin::xErrorCount() - before, 0) << VstPlugin::lastXErrors();
        }
    }
}

// Closes the instance from a thread of its own, as a host's worker does; how
// many of the host's callbacks were still under way when effClose returned.
// `closed` is set once it has returned (the host's callbacks wait for it).
// That thread runs on one processor only, below every ordinary thread: a
// thread the close starts or wakes (the framework's message thread started
// again) runs whatever it has to do before the close goes on, as when a busy
// machine preempts the closing thread at that point.
static int closeFromAnotherThread(VstPlugin& p, const std::atomic<int>& underWay, std::atomic<bool>& closed) {
    int underWayAtReturn = -1;
    std::thread([&] {
        if (const int processor = sched_getcpu(); processor >= 0) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(processor, &one);
            pthread_setaffinity_np(pthread_self(), sizeof one, &one);
        }
        const sched_param none{};
        pthread_setschedparam(pthread_self(), SCHED_IDLE, &none);
        p.close();
        underWayAtReturn = underWay.load();
        closed.store(true);
    }).join();
    return underWayAtReturn;
}

// A host closes an instance from another thread with its editor open (a
// worker closing a track while the host's thread idles the editors now and
// then), another instance staying open. Once the last editor is gone the
// framework runs its own message thread again; the instance's timers must not
// run there while the instance is being destroyed: a report due then (the
// right delay time that followed the left one) would come from a
// half-destroyed instance, and its code would run on after effClose returned.
// The host here holds each report until the close has returned (30 s at most).
TEST_F(EditorHosting, NothingOfAnInstanceClosedFromAnotherThreadWithItsEditorOpenRunsAfterTheClose) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (xvfb-run)";
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(std::string(path) + ", round " + std::to_string(round));
            // Keeps the framework up: a last close waits for its message thread to end.
            auto other = load(path);
            auto p = load(path);
            setAll(*p, {{kDelayOn, 1.0f}, {kDelayLink, 1.0f}});
            ASSERT_TRUE(p->openEditor());
            for (int i = 0; i < 5; ++i) {
                p->idle();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            std::atomic<int> underWay{0};
            std::atomic<bool> closed{false};
            p->setAutomateAnswer([&](int32_t, float) {
                underWay.fetch_add(1);
                waitFor([&] { return closed.load(); }, std::chrono::seconds(30));
                underWay.fetch_sub(1);
            });
            const float right = p->getParameter(kDelayRTime);
            p->setParameter(kDelayLTime, 0.2f + 0.1f * static_cast<float>(round));
            ASSERT_NE(p->getParameter(kDelayRTime), right) << "the link did not act";
            // No idle: the report is due once the timer's 30 ms have passed,
            // well before the plug-in's stand-in idler would run the messages
            // itself (200 ms after the host's last idle).
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(closeFromAnotherThread(*p, underWay, closed), 0)
                << "a report of the instance was under way when effClose returned";
            // Its code must have left before the library goes.
            ASSERT_TRUE(waitFor([&] { return underWay.load() == 0; }));
            p.reset();
            other.reset();
        }
    }
}

// The same for the display update a state set leaves due (the framework's
// own notice, sent from its message thread): the host sets a state and, before
// its next idle, closes the instance from another thread with the editor open.
TEST_F(EditorHosting, ADisplayUpdateDueWhenAnInstanceIsClosedWithItsEditorOpenIsNotSentAfterTheClose) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (xvfb-run)";
    constexpr int32_t kUpdateDisplay = 42;
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(std::string(path) + ", round " + std::to_string(round));
            // Keeps the framework up: a last close waits for its message thread to end.
            auto other = load(path);
            auto p = load(path);
            ASSERT_TRUE(p->openEditor());
            for (int i = 0; i < 5; ++i) {
                p->idle();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            std::atomic<int> underWay{0};
            std::atomic<bool> closed{false};
            p->setCallbackHook([&](int32_t opcode) {
                if (opcode != kUpdateDisplay)
                    return;
                underWay.fetch_add(1);
                waitFor([&] { return closed.load(); }, std::chrono::seconds(30));
                underWay.fetch_sub(1);
            });
            p->idle();
            p->setChunk(p->getChunk());
            EXPECT_EQ(closeFromAnotherThread(*p, underWay, closed), 0)
                << "a display update of the instance was under way when effClose returned";
            ASSERT_TRUE(waitFor([&] { return underWay.load() == 0; }));
            p.reset();
            other.reset();
        }
    }
}

// The same once the host has been silent long enough for the plug-in's own
// thread to run the editor (it takes the message thread's role, to be handed
// back to the host's thread at its next call), then closes the last editor
// from another thread: the framework's own message thread runs again, and
// the next close (of another instance, from the host's thread) meets a
// report of that instance in the host's hands. The close returns at once,
// leaving the report to return into the plug-in later, and no call for the
// instance follows it.
TEST_F(EditorHosting, AHostThreadSilentWhileThePluginRanItsEditorDoesNotTakeTheMessageThreadBack) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (xvfb-run)";
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(std::string(path) + ", round " + std::to_string(round));
            // Keeps the framework up: a last close waits for its message thread to end.
            auto keeper = load(path);
            auto other = load(path);
            setAll(*other, {{kDelayOn, 1.0f}, {kDelayLink, 1.0f}});
            auto p = load(path);
            ASSERT_TRUE(p->openEditor());
            for (int i = 0; i < 5; ++i) {
                p->idle();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // The plug-in's own thread runs the editor meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            std::thread([&] { p->close(); }).join();
            p.reset();

            std::atomic<int> underWay{0};
            std::atomic<bool> closed{false};
            other->setAutomateAnswer([&](int32_t, float) {
                underWay.fetch_add(1);
                waitFor([&] { return closed.load(); }, std::chrono::seconds(2));
                underWay.fetch_sub(1);
            });
            const float right = other->getParameter(kDelayRTime);
            other->setParameter(kDelayLTime, 0.2f + 0.1f * static_cast<float>(round));
            ASSERT_NE(other->getParameter(kDelayRTime), right) << "the link did not act";
            // The report is due once the timer's 30 ms have passed.
            ASSERT_TRUE(waitFor([&] { return underWay.load() > 0; }, std::chrono::seconds(5)))
                << "no report of the linked side";
            const int lateBefore = VstPlugin::callsAfterClose();
            other->close();
            const int underWayAtReturn = underWay.load();
            closed.store(true);
            EXPECT_EQ(underWayAtReturn, 1) << "effClose waited for the report in the host's hands";
            ASSERT_TRUE(waitFor([&] { return underWay.load() == 0; }));
            EXPECT_EQ(VstPlugin::callsAfterClose(), lateBefore) << "a call for the instance came after its effClose";
            other.reset();
            keeper.reset();
        }
    }
}

// A host loads the plug-in the moment its own last X connection closed (or
// another program's did): the server, without a window manager, resets and
// drops the plug-in's first connection, and the next one reaches a server
// where no window-manager atom exists any more. The window-manager atoms made
// for the framework must be made on the fresh server all the same; without
// them the framework names atom 0 (BadAtom from X_ChangeProperty and
// X_GetProperty) with every editor window.
TEST_F(EditorHosting, EditorsOfAnInstanceLoadedAsTheServerResetsRaiseNoXErrors) {
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        plugin_tests::RelayedXServer server;
        std::string reason;
        ASSERT_TRUE(server.start(reason)) << reason;
        server.dropNextConnection();
        setenv("DISPLAY", server.relayDisplayName().c_str(), 1);
        const int before = VstPlugin::xErrorCount();
        {
            auto p = load(path);
            ASSERT_EQ(server.droppedConnections(), 1) << "the plug-in did not connect while the server reset";
            ASSERT_TRUE(p->openEditor());
            for (int i = 0; i < 10; ++i) {
                p->idle();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            p->closeEditor();
        }
        EXPECT_EQ(VstPlugin::xErrorCount() - before, 0) << VstPlugin::lastXErrors();
    }
}

// The host destroys its window and waits for the server, then idles: the
// server has destroyed the framework's window too, but its notice on the
// plug-in's own connection may come later than the host's answer (the
// server orders each connection's messages, not one connection's against
// another's; seen on a loaded machine). Here the server's output to the
// plug-in's watching connection is held meanwhile (the framework's own gets
// its answers, so it goes on painting). The idles and effEditClose (or
// effClose) after must not paint into the window gone (BadDrawable from
// X_CreateGC and the image's X_ShmPutImage, BadGC from X_FreeGC): not even
// errors the plug-in would drop reach its connection, the server never hears
// of that window from it again.
TEST_F(EditorHosting, EditorsWhoseHostWindowIsGoneCloseWithoutXErrorsWhenTheNoticeComesLate) {
    for (const bool editClose : {true, false}) {
        for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
            SCOPED_TRACE(std::string(editClose ? "effEditClose: " : "effClose only: ") + path);
            plugin_tests::RelayedXServer server;
            std::string reason;
            ASSERT_TRUE(server.start(reason)) << reason;
            // The framework's connection through the relay, the host's straight to the server.
            setenv("DISPLAY", server.relayDisplayName().c_str(), 1);
            const int before = VstPlugin::xErrorCount();
            {
                auto p = load(path);
                setenv("DISPLAY", server.serverDisplayName().c_str(), 1);
                ASSERT_TRUE(p->openEditor());
                for (int i = 0; i < 10; ++i) {
                    p->idle();
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                server.holdServerOutput(std::chrono::milliseconds(400));
                if (editClose)
                    p->destroyEditorWindow();
                else
                    p->abandonEditor();
                // Something to paint.
                for (int i = 0; i < 10; ++i) {
                    if (i % 3 == 0)
                        changeWhatTheEditorShows(*p);
                    p->idle();
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                if (editClose)
                    p->closeEditor();
            }
            EXPECT_EQ(VstPlugin::xErrorCount() - before, 0) << VstPlugin::lastXErrors();
            EXPECT_TRUE(server.waitUntilConnectionsEnd(std::chrono::seconds(60)));
            const auto sent = server.wireErrorsToWindowMakers();
            EXPECT_TRUE(sent.empty()) << "requests into the window gone: " << plugin_tests::RelayedXServer::describe(sent);
        }
    }
}

// The host's window thread destroys its window while the host's idle thread
// is in effEditIdle and a paint the editor sent is still on its way to the
// server (held in the relay here, as a busy machine may hold it): nothing
// could have told the plug-in, and the server answers the paint with errors
// naming the window gone (BadDrawable from X_ShmPutImage or X_PutImage).
// They reach only the framework's connection, never the host's error
// handler (a host that keeps Xlib's default one would exit).
TEST_F(EditorHosting, APaintOnItsWayAsTheHostWindowGoesRaisesNoXErrors) {
    for (const bool editClose : {true, false}) {
        for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
            SCOPED_TRACE(std::string(editClose ? "effEditClose: " : "effClose only: ") + path);
            plugin_tests::RelayedXServer server;
            std::string reason;
            ASSERT_TRUE(server.start(reason)) << reason;
            int shm = 0;
            {
                int event = 0, error = 0;
                Display* direct = XOpenDisplay(server.serverDisplayName().c_str());
                ASSERT_NE(direct, nullptr);
                if (!XQueryExtension(direct, "MIT-SHM", &shm, &event, &error))
                    shm = 0;  // the framework paints with X_PutImage then
                XCloseDisplay(direct);
            }
            setenv("DISPLAY", server.relayDisplayName().c_str(), 1);
            const int before = VstPlugin::xErrorCount();
            {
                auto p = load(path);
                setenv("DISPLAY", server.serverDisplayName().c_str(), 1);
                ASSERT_TRUE(p->openEditor());
                for (int i = 0; i < 10; ++i) {
                    p->idle();
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                server.holdRequestsFromNextPaint(shm);
                // The host's window thread destroys the window once the
                // paint is on its way; the relay then lets it go on.
                std::atomic<bool> gone{false}, testEnded{false};
                std::thread windowThread([&] {
                    if (waitFor([&] { return server.holdingRequests() || testEnded.load(); },
                                std::chrono::seconds(60)) &&
                        !testEnded.load()) {
                        if (editClose)
                            p->destroyEditorWindow();
                        else
                            p->abandonEditor();
                        gone = true;
                    }
                    server.releaseRequests();
                });
                // The host's idle thread, with something to paint, until the
                // window is gone (the idle may wait for the paint held).
                int idles = 0;
                const bool held = waitFor([&] {
                    if (idles++ % 25 == 0)
                        changeWhatTheEditorShows(*p);
                    p->dispatch(effEditIdle);
                    return gone.load();
                }, std::chrono::seconds(30));
                testEnded = true;
                windowThread.join();
                ASSERT_TRUE(held) << "the editor never painted";
                for (int i = 0; i < 10; ++i) {
                    p->idle();
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                if (editClose)
                    p->closeEditor();
            }
            EXPECT_EQ(VstPlugin::xErrorCount() - before, 0) << VstPlugin::lastXErrors();
            EXPECT_TRUE(server.waitUntilConnectionsEnd(std::chrono::seconds(60)));
            EXPECT_FALSE(server.wireErrorsToWindowMakers().empty()) << "the paint held never met the window gone";
        }
    }
}

// A host with an editor open stops idling it (busy, or one that never idles):
// after 200 ms the plug-in's own thread runs the editor, and a MIDI program
// change makes it report some 30 changed values (audioMasterAutomate). That
// thread ran the editor and made its calls while holding what the host's
// editor calls wait for: a host whose callback takes 500 ms on threads not its
// own (one that hands each change to its GUI thread) waited 13-14 s in its
// next effEditIdle, and one that takes its own lock around effEditIdle and in
// its callback deadlocked (each callback then gave up after 500 ms). The idle
// must return as a paint does, no callback may time out on the host's lock,
// and in the end the host's record of every value (the values before, then
// each report and its own set in order) is what the plug-in holds, also when
// the host never idles at all, and when it sets one of the values itself
// while their reports are on their way (none may put an older value back).
TEST_F(EditorHosting, ThePluginsOwnEditorThreadNeverHoldsTheHostsCallsBehindItsCalls) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (xvfb-run)";
    const auto idleBound = std::chrono::milliseconds(1000 * LYRANT_TIMEOUT_SCALE);
    const struct {
        const char* name;
        std::chrono::milliseconds foreignCall;  // how long a call from a thread not the host's takes
        bool hostLock;                          // around effEditIdle and in every callback
        bool hostIdles;
        bool hostSetsAReportedValue;  // as the reports come
    } cases[] = {
        {"a host slow to answer on threads not its own", std::chrono::milliseconds(500), false, true, false},
        {"the same host setting a reported value itself meanwhile", std::chrono::milliseconds(500), false, true,
         true},
        {"a host that takes its own lock around its idle and in its callback", {}, true, true, false},
        {"a host that never idles", {}, false, false, false},
    };
    const auto hostThread = std::this_thread::get_id();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Watchdog watchdog(c.name, std::chrono::seconds(240));
        // What the callback uses outlives the instance: a call the plug-in's
        // thread makes may still be under way when the case ends.
        std::recursive_timed_mutex hostLock;
        std::atomic<bool> lockedForIdle{false};
        std::atomic<bool> reportFromPlugin{false};
        std::atomic<int> lockTimeouts{0};
        std::atomic<int> inHands{0};  // calls from the plug-in's threads
        auto p = load(LYRANT_INSTRUMENT_VST);
        p->setChunk(plugin_tests::withMidiPrograms(p->getChunk()));
        ASSERT_TRUE(p->openEditor());
        const auto idle = [&] {
            std::unique_lock lock(hostLock, std::defer_lock);
            if (c.hostLock) {
                lock.lock();
                lockedForIdle = true;
            }
            p->idle();
        };
        for (int i = 0; i < 10; ++i)
            idle();
        lockedForIdle = false;
        std::map<int, float> record;
        for (int i = 0; i < p->numParameters(); ++i)
            record[i] = p->getParameter(i);
        p->clearAutomation();

        p->setCallbackHook([&](int32_t opcode) {
            if (std::this_thread::get_id() == hostThread)
                return;
            ++inHands;
            if (opcode == audioMasterAutomate)
                reportFromPlugin = true;
            std::this_thread::sleep_for(c.foreignCall);
            if (c.hostLock) {
                // The host's idle comes while this call wants its lock.
                waitFor([&] { return lockedForIdle.load(); }, std::chrono::seconds(5));
                if (hostLock.try_lock_for(std::chrono::milliseconds(500)))
                    hostLock.unlock();
                else
                    ++lockTimeouts;
            }
            --inHands;
        });
        // The host stops idling; then a program change.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        p->programChange(0, 3);
        p->render(512);
        ASSERT_TRUE(waitFor([&] { return reportFromPlugin.load(); }, std::chrono::seconds(20)))
            << "no report came from the plug-in's thread";
        // The host's own set of the last value the program moved (its report,
        // the last of the round's, is still on its way).
        std::size_t reportsBeforeSet = 0;
        int setIndex = -1;
        float setValue = 0.0f;
        if (c.hostSetsAReportedValue) {
            for (int i = p->numParameters() - 1; i >= 0 && setIndex < 0; --i)
                if (std::fabs(p->getParameter(i) - record[i]) > 1e-6f)
                    setIndex = i;
            ASSERT_GE(setIndex, 0);
            setValue = p->getParameter(setIndex) > 0.5f ? 0.125f : 0.875f;
            reportsBeforeSet = p->automation().size();
            p->setParameter(setIndex, setValue);
        }
        if (c.hostIdles) {
            const auto start = std::chrono::steady_clock::now();
            idle();
            const auto took = std::chrono::steady_clock::now() - start;
            EXPECT_LT(took, idleBound) << "the host's effEditIdle waited "
                                       << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                                       << " ms for the plug-in's calls";
        }
        // Every report arrives (a host that idles drives the rest of the
        // program's messages), and the host's record ends as the plug-in.
        const auto mismatches = [&] {
            auto values = record;
            const auto reports = p->automation();
            for (std::size_t i = 0; i <= reports.size(); ++i) {
                if (setIndex >= 0 && i == reportsBeforeSet)
                    values[setIndex] = setValue;
                if (i < reports.size() && reports[i].kind == lyrant::vsthost::AutomationRecord::Kind::value)
                    values[reports[i].index] = reports[i].value;
            }
            int wrong = 0;
            for (const auto& [index, value] : values)
                wrong += std::fabs(value - p->getParameter(index)) > 1e-6f ? 1 : 0;
            return wrong;
        };
        EXPECT_TRUE(waitFor([&] {
            if (c.hostIdles)
                idle();
            return mismatches() == 0;
        }, std::chrono::seconds(30))) << mismatches() << " values differ from the host's record";
        EXPECT_GT(p->automation().size(), 10u) << "the program change reported too little";
        EXPECT_EQ(lockTimeouts.load(), 0) << "callbacks gave up waiting for the host's lock";
        // A call the plug-in's thread still has in the host's hands (the
        // round's display update, after the reports) returns before the
        // host's side of it goes.
        p->setCallbackHook(nullptr);
        EXPECT_TRUE(waitFor([&] {
            if (c.hostIdles)
                idle();
            return inHands.load() == 0;
        }, std::chrono::seconds(30)));
        p->closeEditor();
    }
}

// A host slow to answer on threads not its own idles its editor now and then,
// with pauses longer than 200 ms (busy elsewhere): in a pause the plug-in's
// own thread runs the editor and reports the right delay time that followed
// the left one. While that report is in the host's hands the value follows
// the left one again and the host, idling once more, gets the newer report on
// its own thread. The older one must not land after it: the host would hold
// it while the plug-in plays the newer one, and no later report mends that.
TEST_F(EditorHosting, AReportFromThePluginsEditorThreadNeverLandsAfterANewerOneOfTheSameValue) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (xvfb-run)";
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        const Watchdog watchdog(path, std::chrono::seconds(120));
        // Outlive the instance, as the calls may.
        std::atomic<bool> reported{false};
        std::atomic<int> inHand{0};
        auto p = load(path);
        setAll(*p, {{kDelayOn, 1.0f}, {kDelayLink, 1.0f}});
        ASSERT_TRUE(p->openEditor());
        idleFor(*p, std::chrono::milliseconds(200));
        const auto hostThread = std::this_thread::get_id();
        p->setCallbackHook([&](int32_t opcode) {
            if (opcode != audioMasterAutomate || std::this_thread::get_id() == hostThread)
                return;
            reported = true;
            ++inHand;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            --inHand;
        });
        // A pause: the plug-in's thread runs the editor.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        p->setParameter(kDelayLTime, 0.2f);
        ASSERT_TRUE(waitFor([&] { return reported.load(); })) << "no report came from the plug-in's thread";
        p->setParameter(kDelayLTime, 0.6f);
        const float right = p->getParameter(kDelayRTime);
        const auto reportsOfRight = [&] {
            std::vector<float> values;
            for (const auto& r : p->automation())
                if (r.kind == lyrant::vsthost::AutomationRecord::Kind::value && r.index == kDelayRTime)
                    values.push_back(r.value);
            return values;
        };
        // The host idles on until the newer value has reached it and no call
        // is in its hands.
        EXPECT_TRUE(waitFor([&] {
            p->idle();
            const auto values = reportsOfRight();
            return inHand.load() == 0 && std::any_of(values.begin(), values.end(), [&](float v) {
                return std::fabs(v - right) < 1e-6f;
            });
        }, std::chrono::milliseconds(20000 * LYRANT_TIMEOUT_SCALE))) << "the newer value never reached the host";
        idleFor(*p, std::chrono::milliseconds(200));
        p->setCallbackHook(nullptr);
        const auto values = reportsOfRight();
        const float held = values.empty() ? -1.0f : values.back();  // the host's record
        EXPECT_NEAR(held, right, 1e-6f) << "the host holds an older right delay time than the plug-in plays";
        p->closeEditor();
    }
}

// A host slow to answer on threads not its own pauses its idles: the
// plug-in's own thread runs the editor and reports the three right-hand
// delay values that followed the left ones the host set, and is still in the
// host's hands with the first when the host moves the left delay time again
// (the right one follows: a change inside the plug-in). The other two
// reports follow the first, the right delay time's while its value has moved
// on. Answering the last, the host moves the left delay time back, so that
// the right one is again what its report says before the plug-in next
// compares its values. That report must reach the host: it tells of a change
// inside the plug-in that the host never set, and nothing reports it again (a
// report dropped because the value had moved on by the time it went left the
// host holding the value before).
TEST_F(EditorHosting, AReportOfAValueThatMovedAndCameBackBeforeItWentReachesTheHost) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (xvfb-run)";
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        const Watchdog watchdog(path, std::chrono::seconds(120));
        // Outlive the instance, as the calls may.
        std::atomic<bool> firstInHand{false}, released{false};
        auto p = load(path);
        setAll(*p, {{kDelayOn, 1.0f}, {kDelayLink, 1.0f}, {kDelayLSyncTime, 0.1f}, {kDelayLTime, 0.3f},
                    {kDelayLFdbk, 0.2f}, {kDelayRSyncTime, 0.1f}, {kDelayRTime, 0.3f}, {kDelayRFdbk, 0.2f}});
        ASSERT_TRUE(p->openEditor());
        for (int i = 0; i < 10; ++i) {
            p->idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const float before = p->getParameter(kDelayRTime);
        p->clearAutomation();
        const auto hostThread = std::this_thread::get_id();
        p->setAutomateAnswer([&](int32_t index, float) {
            if (index == kDelayRSyncTime && std::this_thread::get_id() != hostThread) {
                firstInHand = true;
                waitFor([&] { return released.load(); }, std::chrono::seconds(30));
            } else if (index == kDelayRFdbk) {
                p->setParameter(kDelayLTime, 0.6f);
            }
        });
        // Set right after the host's last idle: the plug-in's thread, once it
        // runs the editor, reports the three partners in one round.
        p->setParameter(kDelayLSyncTime, 0.4f);
        p->setParameter(kDelayLTime, 0.6f);
        p->setParameter(kDelayLFdbk, 0.5f);
        const float reported = p->getParameter(kDelayRTime);
        ASSERT_NE(reported, before) << "the link did not act";
        ASSERT_TRUE(waitFor([&] { return firstInHand.load(); })) << "no report came from the plug-in's thread";
        const auto reportsOf = [&](int index) {
            std::vector<float> values;
            for (const auto& r : p->automation())
                if (r.kind == lyrant::vsthost::AutomationRecord::Kind::value && r.index == index)
                    values.push_back(r.value);
            return values;
        };
        ASSERT_TRUE(reportsOf(kDelayRTime).empty()) << "the right delay time was not held back behind the first";
        p->setParameter(kDelayLTime, 0.8f);
        ASSERT_NE(p->getParameter(kDelayRTime), reported) << "the link did not act";
        released = true;
        // The other two go before the plug-in compares its values again.
        ASSERT_TRUE(waitFor([&] { return !reportsOf(kDelayRFdbk).empty(); })) << "the last report never came";
        for (int i = 0; i < 10; ++i) {
            p->idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        p->setAutomateAnswer(nullptr);
        ASSERT_EQ(p->getParameter(kDelayRTime), reported) << "the right delay time did not come back";
        const auto values = reportsOf(kDelayRTime);
        const float held = values.empty() ? before : values.back();  // the host's record
        EXPECT_EQ(held, reported) << "the host holds a right delay time the plug-in no longer plays";
        p->closeEditor();
    }
}

// A slow host pauses its idles with the editor open: the plug-in's own thread
// runs the editor, makes the reports of a MIDI program change and has the
// first in the host's hands, which holds it. The host idles again: the other
// reports wait behind nothing of their parameters and must reach it on its
// own thread within that effEditIdle (left to the plug-in's busy thread they
// came one at a time after it: 1.6 s for 16 values at 100 ms a callback).
// Program changes in a row, still with the first report in the host's hands,
// move that parameter again and again: only the newest value waits behind
// the one in the host's hands and comes after it, never beside it (one call
// more, not one for each value in between); the host ends holding every
// value the plug-in holds.
TEST_F(EditorHosting, AHostIdlingAgainGetsTheReportsHeldBackButThoseBehindOneInItsHandsAtOnce) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (xvfb-run)";
    using lyrant::vsthost::AutomationRecord;
    using std::chrono::milliseconds;
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        const Watchdog watchdog(path, std::chrono::seconds(120));
        // The host's side of its callback outlives the instance, as a call
        // may.
        struct Side {
            std::atomic<int> held{-1};  // the parameter whose report the host holds
            std::atomic<bool> released{false};
            std::atomic<int> inHands{0};
        };
        const auto side = std::make_shared<Side>();
        auto p = load(path);
        p->setChunk(plugin_tests::withMidiPrograms(p->getChunk()));
        ASSERT_TRUE(p->openEditor());
        idleFor(*p, milliseconds(300));
        const int count = p->numParameters();
        std::vector<float> before(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            before[i] = p->getParameter(i);
        p->clearAutomation();
        const auto hostThread = std::this_thread::get_id();
        p->setAutomateAnswer([side, hostThread](int32_t index, float) {
            int none = -1;
            if (std::this_thread::get_id() == hostThread || !side->held.compare_exchange_strong(none, index))
                return;
            ++side->inHands;
            waitFor([&] { return side->released.load(); }, std::chrono::seconds(60));
            --side->inHands;
        });
        struct LetGo {
            VstPlugin& p;
            Side& side;
            ~LetGo() {
                side.released = true;
                waitFor([&] { return side.inHands.load() == 0; }, std::chrono::seconds(60));
                p.setAutomateAnswer(nullptr);
            }
        } letGo{*p, *side};
        // A pause: the plug-in's thread runs the editor and reports.
        std::this_thread::sleep_for(milliseconds(400));
        p->programChange(0, 3);
        ASSERT_TRUE(waitFor([&] {
            p->render(512);
            return side->held.load() >= 0;
        })) << "no report came from the plug-in's thread";
        std::this_thread::sleep_for(milliseconds(100));
        const int held = side->held.load();
        std::vector<float> program(static_cast<std::size_t>(count));
        std::vector<int> waiting;
        for (int i = 0; i < count; ++i) {
            program[i] = p->getParameter(i);
            if (i != held && program[i] != before[i])
                waiting.push_back(i);
        }
        ASSERT_GE(waiting.size(), 5u) << "the program change moved too few values";

        // The host idles once.
        const auto idleStart = std::chrono::steady_clock::now();
        p->idle();
        const auto idleEnd = std::chrono::steady_clock::now();
        const auto log = p->automation();
        std::string missing;
        int late = 0;
        for (const int i : waiting) {
            const bool arrived = std::any_of(log.begin(), log.end(), [&](const AutomationRecord& r) {
                return r.kind == AutomationRecord::Kind::value && r.index == i && r.value == program[i] &&
                       r.thread == hostThread && r.entered >= idleStart && r.returned <= idleEnd;
            });
            if (!arrived && late++ < 4)
                missing.append(" ").append(std::to_string(i));
        }
        EXPECT_EQ(late, 0) << late << " of " << waiting.size()
                           << " reports waiting behind nothing of their parameter did not reach the host on its "
                              "own thread within its effEditIdle, the first of them:"
                           << missing;

        // Program changes in a row move the parameter held again and again;
        // the host, slow on the plug-in's threads, would pay its time for
        // each value it no longer needs.
        for (const int next : {1, 3, 1, 3, 1}) {
            const float shown = p->getParameter(held);
            p->programChange(0, next);
            ASSERT_TRUE(waitFor([&] {
                p->render(512);
                p->idle();
                std::this_thread::sleep_for(milliseconds(20));
                return p->getParameter(held) != shown;
            })) << "program " << next << " left parameter " << held << " as it was";
        }
        idleFor(*p, milliseconds(300));
        const auto reportsOfHeld = [&] {
            std::vector<AutomationRecord> reports;
            for (const auto& r : p->automation())
                if (r.kind == AutomationRecord::Kind::value && r.index == held)
                    reports.push_back(r);
            return reports;
        };
        EXPECT_EQ(reportsOfHeld().size(), 1u)
            << "parameter " << held << " was reported again while its older report was in the host's hands";

        // The host lets the first report go, idling on.
        side->released = true;
        const auto mismatches = [&] {
            auto values = before;
            for (const auto& r : p->automation())
                if (r.kind == AutomationRecord::Kind::value)
                    values[r.index] = r.value;
            int wrong = 0;
            for (int i = 0; i < count; ++i)
                wrong += values[i] != p->getParameter(i) ? 1 : 0;
            return wrong;
        };
        EXPECT_TRUE(waitFor([&] {
            p->idle();
            std::this_thread::sleep_for(milliseconds(20));
            return side->inHands.load() == 0 && mismatches() == 0;
        }, milliseconds(10000 * LYRANT_TIMEOUT_SCALE))) << mismatches() << " values differ from the host's record";
        const auto reports = reportsOfHeld();
        ASSERT_EQ(reports.size(), 2u) << "parameter " << held << ": the held report and the newest one";
        EXPECT_EQ(reports[0].value, program[held]);
        EXPECT_NE(reports[0].thread, hostThread);
        EXPECT_EQ(reports[1].value, p->getParameter(held));
        EXPECT_TRUE(reports[1].entered >= reports[0].returned)
            << "the newer report came "
            << std::chrono::duration_cast<milliseconds>(reports[0].returned - reports[1].entered).count()
            << " ms before the older left the host's hands";
        p->closeEditor();
    }
}

// A host closes the instance from inside a call that the plug-in's own editor
// thread makes (the display update of a state set while the host does not
// idle), and the process ends at once. That thread was stopped from inside
// the call and cannot wait for itself: it must be joined before the library
// is torn down (the libraries stay mapped until the process's exit, which
// tears them down), never left running the plug-in's code meanwhile. So the
// call comes back into the plug-in before the process has ended.
TEST_F(EditorHosting, AnInstanceClosedFromInsideItsOwnEditorThreadsCallEndsWithTheProcess) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (xvfb-run)";
    const auto host = [this] {
        auto p = load(LYRANT_INSTRUMENT_VST);
        p->setDisplayUpdateAnswer({});
        if (!p->openEditor())
            std::_Exit(3);
        for (int i = 0; i < 10; ++i)
            p->idle();
        const auto hostThread = std::this_thread::get_id();
        std::atomic<bool> closing{false}, closed{false};
        p->setCallbackHook([&](int32_t opcode) {
            if (std::this_thread::get_id() == hostThread || opcode != 42 || closing.exchange(true))
                return;
            p->close();
            closed = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::fprintf(stderr, "the call came back\n");
        });
        // The host stops idling, then sets a state.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        p->setChunk(p->getChunk());
        if (!waitFor([&] { return closed.load(); }, std::chrono::seconds(20)))
            std::_Exit(4);
        std::exit(0);
    };
    EXPECT_EXIT(host(), ::testing::ExitedWithCode(0), "the call came back");
}

// JUCE's VST 2 host on Linux, as DawDreamer's open_editor runs it: it opens
// the editor in its window, places, maps and clears the plug-in's window
// there, then runs its own event loop only and never sends effEditIdle.
// With an editor open the framework's own message thread is stopped and only
// idle calls ran the messages: the editor stayed as the host's window was
// (black), a parameter the host set never showed and clicks did nothing.
// Each must show within a bound while the host only reads its own events; a
// host that idles afterwards drives the editor again.
TEST_F(EditorHosting, EditorsPaintFollowChangesAndTakeClicksInAHostThatNeverIdles) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (xvfb-run)";
    const auto bound = std::chrono::seconds(5 * LYRANT_TIMEOUT_SCALE);
    Display* screen = XOpenDisplay(nullptr);
    ASSERT_NE(screen, nullptr);
    const bool canClick = !plugin_tests::commandOutput("command -v xdotool").empty();
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        const int errors = VstPlugin::xErrorCount();
        {
            auto p = load(path);
            ASSERT_TRUE(p->openEditor());
            ASSERT_TRUE(p->placeEditorWindowAsJuceHostsDo());
            const auto [width, height] = p->editorRect();
            const auto window = p->editorHostWindow();
            const auto picture = [&] { return windowPixels(screen, window, width, height); };
            const auto hostLoopUntil = [&](auto done) {
                return waitFor([&] {
                    p->hostEvents();
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    return done();
                }, bound);
            };
            ASSERT_TRUE(hostLoopUntil([&] { return colourCount(picture()) > 16; }))
                << "the editor was never painted (" << colourCount(picture()) << " colours)";
            // Settled: the same picture twice, a while apart.
            auto shown = picture();
            const auto settle = [&] {
                hostLoopUntil([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    auto now = picture();
                    const bool same = now == shown;
                    shown = std::move(now);
                    return same;
                });
            };
            settle();
            changeWhatTheEditorShows(*p);
            EXPECT_TRUE(hostLoopUntil([&] { return picture() != shown; })) << "the parameters set never showed";
            if (canClick && std::string(path) == LYRANT_FX_VST) {
                // The Chorus Rate value opens a field when clicked (the host's
                // window is at the screen's corner: no window manager).
                const int x = 206, y = 192, w = 50, h = 14;
                const auto valueArea = [&] {
                    const auto all = picture();
                    std::vector<unsigned long> area;
                    for (int row = y; row < y + h; ++row)
                        area.insert(area.end(), all.begin() + row * width + x, all.begin() + row * width + x + w);
                    return area;
                };
                settle();
                const auto value = valueArea();
                plugin_tests::commandOutput("xdotool mousemove --sync 231 199 click 1");
                EXPECT_TRUE(hostLoopUntil([&] { return valueArea() != value; })) << "the click never reached the editor";
                plugin_tests::commandOutput("xdotool key Escape");
            }
            // A host that idles after all.
            for (int i = 0; i < 20; ++i) {
                p->idle();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            p->closeEditor();
        }
        EXPECT_EQ(VstPlugin::xErrorCount() - errors, 0) << VstPlugin::lastXErrors();
    }
    XCloseDisplay(screen);
}

// The editor's zoom (the gear's menu, Zoom, a step) in a host that shows it
// in a window of its own and sizes that window when the plug-in asks
// (audioMasterSizeWindow), as JUCE's host does on the thread that asks. The
// framework asks canDo "sizeWindow" before each resize. A host that never
// idles had the zoom run on the plug-in's own editor thread, where that
// question got the plug-in's own answer (0, the host was never asked): the
// host got neither the question nor the resize, and its window stayed at
// 1014x796 while the instrument's editor grew to 1216x955 (cut off; at 80 %
// the same, the other way). Asked once while it idled, it got the resizes but
// not the questions. At every step, up and back, down and back, the host gets
// the question and then, when it says yes, the resize with the editor's new
// size, from its own thread when it idles, else from the plug-in's; its window
// ends at the editor's size, and effEditGetRect answers that size. A host that
// says no gets the questions and no resize. The first case of each plug-in
// runs before the host was asked anything in the process (an answer the
// plug-in learnt once served every instance after). LYRANT_TEST_SHOTS names a
// folder for a picture of each step (the screen's corner that holds the
// host's window).
TEST_F(EditorHosting, ZoomStepsResizeTheHostsWindowWhetherItIdlesOrNot) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (xvfb-run)";
    ASSERT_FALSE(plugin_tests::commandOutput("command -v xdotool").empty())
        << "xdotool is needed (scripts/deps.sh installs it)";
    const auto bound = std::chrono::seconds(10 * LYRANT_TIMEOUT_SCALE);
    Display* screen = XOpenDisplay(nullptr);
    ASSERT_NE(screen, nullptr);
    const char* shots = std::getenv("LYRANT_TEST_SHOTS");
    using Size = std::pair<int, int>;
    const struct {
        const char* name;
        const char* path;
        Size base, up, down;  // 100 %, 120 %, 80 %
    } plugins[] = {
        {"instrument", LYRANT_INSTRUMENT_VST, {1014, 796}, {1216, 955}, {811, 636}},
        {"effect", LYRANT_FX_VST, {818, 420}, {981, 504}, {654, 336}},
    };
    const struct {
        const char* name;
        bool sizes;       // answers canDo "sizeWindow" 1 and follows each SizeWindow
        int idlingSteps;  // the host idles for the first steps, then never again
    } cases[] = {
        {"never idles, asked nothing before", true, 0},
        {"never idles, cannot size its window", false, 0},
        {"idles", true, 4},
        {"idles, cannot size its window", false, 4},
        {"asked while it idled, then stops idling", true, 2},
    };
    const auto hostThread = std::this_thread::get_id();
    for (const auto& plugin : plugins) {
        const struct {
            const char* name;
            int downs;  // in the Zoom menu, from Restore Default Size (50 % is the first); -1: its key
            Size size;
        } steps[] = {
            // Back from 120 % by the key: the gear may be beyond the edge of
            // a host's window that did not grow.
            {"120", 8, plugin.up}, {"back-100", -1, plugin.base}, {"80", 4, plugin.down}, {"back-100", 0, plugin.base}};
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(plugin.name) + ", a host that " + c.name);
            const Watchdog watchdog(std::string(plugin.name) + ", " + c.name, std::chrono::seconds(240));
            auto p = load(plugin.path);
            p->setSizesWindow(c.sizes);
            p->logHostCalls(true);
            ASSERT_TRUE(p->openEditor());
            const auto host = p->editorHostWindow();
            const auto editor = editorWindowIn(screen, host);
            ASSERT_NE(editor, 0u);
            ASSERT_EQ(windowSize(screen, editor), plugin.base);
            int index = 0;
            for (const auto& step : steps) {
                ++index;
                SCOPED_TRACE(std::string("step ") + std::to_string(index) + ", " + step.name + " %");
                const bool idles = index <= c.idlingSteps;
                const auto hostTurn = [&] {
                    if (idles)
                        p->idle();
                    else
                        p->hostEvents();
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                };
                const auto hostLoopUntil = [&](auto done) {
                    return waitFor([&] {
                        hostTurn();
                        return done();
                    }, bound);
                };
                // The user's clicks and keys, while the host goes on as it does.
                const auto user = [&](const std::string& command) { userActs(command, hostLoopUntil); };
                const auto hostBefore = windowSize(screen, host);
                const auto editorBefore = windowSize(screen, editor);
                const auto logged = p->hostCalls().size();
                const auto start = std::chrono::steady_clock::now();
                const double scale = static_cast<double>(editorBefore.first) / plugin.base.first;
                if (step.downs >= 0) {
                    // The gear, at the header's right end (22 pixels high at 100 %).
                    user("mousemove --sync " + std::to_string(static_cast<int>(scale * (plugin.base.first - 13))) +
                         " " + std::to_string(static_cast<int>(scale * 15)) + " click 1");
                    ASSERT_TRUE(hostLoopUntil([&] { return menuShown(screen, host); }))
                        << "the gear's menu did not open";
                    // Up from none is the last item (About), the third is Zoom;
                    // its submenu opens on Restore Default Size.
                    std::string keys = "Up Up Up Right";
                    for (int i = 0; i < step.downs; ++i)
                        keys += " Down";
                    user("key --delay 40 " + keys + " Return");
                } else {
                    // Reset UI Size, typed into the editor after a click on
                    // the header's empty middle.
                    user("mousemove --sync " + std::to_string(static_cast<int>(scale * 600)) + " " +
                         std::to_string(static_cast<int>(scale * 15)) + " click 1");
                    user("key ctrl+shift+r");
                }
                // Off the editor, where no tooltip comes up.
                user("mousemove --sync 1270 1010");
                // The plug-in's editor thread asks the host once its round is
                // over, the editor's window sized by then: a host that cannot
                // size its own hears the question a while after the editor
                // grew (under emulation, on a busy machine, after more than
                // 30 of its turns).
                const auto hostAsked = [&] {
                    const auto made = p->hostCalls();
                    return std::any_of(made.begin() + static_cast<std::ptrdiff_t>(logged), made.end(),
                                       [](const auto& call) {
                                           return call.opcode == audioMasterCanDo && call.canDo == "sizeWindow";
                                       });
                };
                const bool zoomed = hostLoopUntil([&] {
                    return !menuShown(screen, host) && windowSize(screen, editor) == step.size &&
                           (!c.sizes || windowSize(screen, host) == step.size) && hostAsked();
                });
                // A resize that would still come.
                for (int i = 0; i < 30; ++i)
                    hostTurn();
                EXPECT_TRUE(zoomed) << "editor " << windowSize(screen, editor).first << "x"
                                    << windowSize(screen, editor).second << ", the host's window "
                                    << windowSize(screen, host).first << "x" << windowSize(screen, host).second;
                EXPECT_EQ(windowSize(screen, editor), step.size) << "the zoom step did not size the editor";
                // What the host heard, in order, and from which thread.
                const auto calls = p->hostCalls();
                std::ostringstream heard;
                int questions = 0, resizes = 0, unasked = 0, onHostsThread = 0, elsewhere = 0;
                bool asked = false;
                Size lastResize{0, 0};
                for (auto it = calls.begin() + static_cast<std::ptrdiff_t>(logged); it != calls.end(); ++it) {
                    const bool question = it->opcode == audioMasterCanDo && it->canDo == "sizeWindow";
                    const bool resize = it->opcode == audioMasterSizeWindow;
                    if (!question && !resize)
                        continue;
                    (it->thread == hostThread ? onHostsThread : elsewhere) += 1;
                    heard << (question ? " canDo sizeWindow" : " SizeWindow ")
                          << (resize ? std::to_string(it->index) + "x" + std::to_string(it->value) : "") << " at "
                          << std::chrono::duration_cast<std::chrono::milliseconds>(it->time - start).count()
                          << " ms on " << (it->thread == hostThread ? "the host's thread" : "a plug-in thread") << ";";
                    if (question) {
                        ++questions;
                        asked = true;
                    } else {
                        ++resizes;
                        unasked += asked ? 0 : 1;
                        asked = false;
                        lastResize = {it->index, static_cast<int>(it->value)};
                    }
                }
                std::printf("%s, a host that %s, %s %%:%s\n", plugin.name, c.name, step.name,
                            heard.str().empty() ? " nothing" : heard.str().c_str());
                EXPECT_GE(questions, 1) << "the host was not asked canDo \"sizeWindow\":" << heard.str();
                if (c.sizes) {
                    EXPECT_EQ(lastResize, step.size) << "no SizeWindow with the editor's new size:" << heard.str();
                    EXPECT_EQ(unasked, 0) << "a SizeWindow came without the question before it:" << heard.str();
                    EXPECT_EQ(windowSize(screen, host), step.size) << "the host's window is not the editor's size";
                } else {
                    EXPECT_EQ(resizes, 0) << "a host that cannot size its window got a SizeWindow:" << heard.str();
                    EXPECT_EQ(windowSize(screen, host), hostBefore);
                }
                if (idles)
                    EXPECT_EQ(elsewhere, 0) << "a host that idles was called from a plug-in thread:" << heard.str();
                else
                    EXPECT_EQ(onHostsThread, 0) << "a host that does not idle was called on its own thread:"
                                                << heard.str();
                if (shots != nullptr) {
                    // What the screen shows: the host's window, and the editor
                    // where it reaches beyond it.
                    const auto [hw, hh] = windowSize(screen, host);
                    const auto [ew, eh] = windowSize(screen, editor);
                    const int w = std::max(hw, ew) + 20, h = std::max(hh, eh) + 20;
                    const auto pixels = windowPixels(screen, DefaultRootWindow(screen), w, h);
                    test_support::writePng(std::string(shots) + "/zoom-" + plugin.name + "-" +
                                               std::to_string(&c - cases) + "-" + std::to_string(index) + "-" +
                                               step.name + ".png",
                                           std::vector<uint32_t>(pixels.begin(), pixels.end()), w, h);
                }
                // The wrapper's own record of the size (asked last: it is an
                // editor call).
                EXPECT_EQ(p->editorRect(), (std::pair<int32_t, int32_t>(step.size.first, step.size.second)));
            }
            p->closeEditor();
        }
    }
    XCloseDisplay(screen);
}


// A host that never idles is asked canDo "sizeWindow" for a zoom step on the
// plug-in's thread and, before it answers yes, closes the editor and the
// instance on its own thread: the SizeWindow that would follow the answer
// names an instance the host has freed, and must not come.
TEST_F(EditorHosting, AZoomStepsResizeIsNotSentForAnInstanceClosedWhileTheHostAnswersItsQuestion) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (xvfb-run)";
    ASSERT_FALSE(plugin_tests::commandOutput("command -v xdotool").empty())
        << "xdotool is needed (scripts/deps.sh installs it)";
    Display* screen = XOpenDisplay(nullptr);
    ASSERT_NE(screen, nullptr);
    const struct {
        const char* path;
        int width;  // at 100 %
    } plugins[] = {{LYRANT_INSTRUMENT_VST, 1014}, {LYRANT_FX_VST, 818}};
    for (const auto& plugin : plugins) {
        SCOPED_TRACE(plugin.path);
        auto p = load(plugin.path);
        ASSERT_TRUE(p->openEditor());
        auto& side = HeldSizeQuestion::on(*p);
        ASSERT_TRUE(zoomUpWithTheQuestionHeld(*p, screen, p->editorHostWindow(), plugin.width, side));
        const int late = VstPlugin::callsAfterClose();
        p->closeEditor();
        p->close();
        side.go = true;
        ASSERT_TRUE(waitFor([&] { return side.underWay.load() == 0; }, std::chrono::seconds(10)));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(VstPlugin::callsAfterClose(), late) << "the plug-in called the host for the closed instance";
        (void)p.release();
    }
    XCloseDisplay(screen);
}

// A host that never idles is asked canDo "sizeWindow" for a zoom step on the
// plug-in's thread and holds the question; the framework's second question
// and resize of the step wait behind it. The host then closes the editor:
// nothing of the zoom may reach it once effEditClose has returned (the
// window it would size is the editor's, gone). Or the host idles: its own
// thread must not ask or resize beside the question in its hands (a second
// resize passing the first would leave the host's window at the older size);
// once it answers, each resize comes after its question and the host's
// window ends at the editor's size. In both, no question or resize comes
// while the first question is in the host's hands.
TEST_F(EditorHosting, AZoomStepsHeldResizesComeOneAtATimeAndNoneAfterTheEditorCloses) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (xvfb-run)";
    ASSERT_FALSE(plugin_tests::commandOutput("command -v xdotool").empty())
        << "xdotool is needed (scripts/deps.sh installs it)";
    Display* screen = XOpenDisplay(nullptr);
    ASSERT_NE(screen, nullptr);
    const auto hostThread = std::this_thread::get_id();
    using Size = std::pair<int, int>;
    const struct {
        const char* path;
        int width;  // at 100 %
        Size up;    // at 120 %
    } plugins[] = {{LYRANT_INSTRUMENT_VST, 1014, {1216, 955}}, {LYRANT_FX_VST, 818, {981, 504}}};
    for (const auto& plugin : plugins)
        for (const bool closes : {true, false}) {
            SCOPED_TRACE(std::string(plugin.path) + (closes ? ", the host closes the editor" : ", the host idles"));
            const Watchdog watchdog(plugin.path, std::chrono::seconds(120));
            auto p = load(plugin.path);
            p->logHostCalls(true);
            ASSERT_TRUE(p->openEditor());
            const auto host = p->editorHostWindow();
            const auto editor = editorWindowIn(screen, host);
            // At 100 % (the zoom is kept for the next editor): Reset UI Size,
            // typed after a click on the header's empty middle, the host
            // idling.
            if (const int width = windowSize(screen, editor).first; width != plugin.width) {
                const auto idleUntil = [&](auto done) {
                    return waitFor([&] {
                        p->idle();
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        return done();
                    }, std::chrono::seconds(10));
                };
                userActs("mousemove --sync " + std::to_string(width * 600 / plugin.width) + " " +
                             std::to_string(width * 15 / plugin.width) +
                             " click 1",
                         idleUntil);
                userActs("key ctrl+shift+r", idleUntil);
                ASSERT_TRUE(idleUntil([&] { return windowSize(screen, editor).first == plugin.width; }))
                    << "the editor is not back at 100 %";
                userActs("mousemove --sync 1270 1010", idleUntil);
            }
            auto& side = HeldSizeQuestion::on(*p);
            const auto zoomStart = p->hostCalls().size();
            ASSERT_TRUE(zoomUpWithTheQuestionHeld(*p, screen, host, plugin.width, side));
            std::size_t closedAt = SIZE_MAX;  // the calls logged when effEditClose returned
            if (closes) {
                p->closeEditor();
                closedAt = p->hostCalls().size();
            } else {
                for (int i = 0; i < 10; ++i) {
                    p->idle();
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            }
            const auto releasedAt = p->hostCalls().size();
            side.go = true;
            ASSERT_TRUE(waitFor([&] { return side.underWay.load() == 0; }, std::chrono::seconds(10)));
            if (!closes) {
                EXPECT_TRUE(waitFor([&] {
                    p->idle();
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    return windowSize(screen, host) == plugin.up && windowSize(screen, editor) == plugin.up;
                }, std::chrono::seconds(10)))
                    << "the host's window " << windowSize(screen, host).first << "x" << windowSize(screen, host).second
                    << ", the editor " << windowSize(screen, editor).first << "x" << windowSize(screen, editor).second;
            }
            for (int i = 0; i < 30; ++i) {
                if (!closes)
                    p->idle();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // What the host heard of the zoom, from the held question on.
            const auto calls = p->hostCalls();
            std::ostringstream heard;
            int beside = 0, afterTheClose = 0, unasked = 0;
            bool first = true, asked = false;
            Size lastResize{0, 0};
            for (std::size_t i = zoomStart; i < calls.size(); ++i) {
                const auto& c = calls[i];
                const bool question = c.opcode == audioMasterCanDo && c.canDo == "sizeWindow";
                const bool resize = c.opcode == audioMasterSizeWindow;
                if (!question && !resize)
                    continue;
                heard << (question ? " canDo sizeWindow" : " SizeWindow ")
                      << (resize ? std::to_string(c.index) + "x" + std::to_string(c.value) : "") << " on "
                      << (c.thread == hostThread ? "the host's thread" : "a plug-in thread")
                      << (i >= closedAt ? " after effEditClose" : "") << ";";
                if (!first && i < releasedAt)
                    ++beside;
                if (i >= closedAt)
                    ++afterTheClose;
                if (question) {
                    asked = true;
                } else {
                    unasked += asked ? 0 : 1;
                    asked = false;
                    lastResize = {c.index, static_cast<int>(c.value)};
                }
                first = false;
            }
            std::printf("%s, %s:%s\n", plugin.path, closes ? "editor closed" : "host idled", heard.str().c_str());
            EXPECT_EQ(beside, 0) << "asked or resized while the first question was in the host's hands:"
                                 << heard.str();
            if (closes) {
                EXPECT_EQ(afterTheClose, 0) << "the zoom reached the host after effEditClose:" << heard.str();
            } else {
                EXPECT_EQ(unasked, 0) << "a SizeWindow came without the question before it:" << heard.str();
                EXPECT_EQ(lastResize, plugin.up) << "no SizeWindow with the editor's new size:" << heard.str();
                p->setCallbackHook(nullptr);
                p->closeEditor();
            }
        }
    XCloseDisplay(screen);
}

// A host pauses its idles (the plug-in's thread runs the editor) while the
// user zooms to 80 %, and holds that step's canDo "sizeWindow", or its
// SizeWindow, on the plug-in's thread, or answers every call there 1 s late;
// it idles again and the user zooms to 90 %, that step's question and resize
// made on the host's thread. They come after the older step's, never while a
// call of the older is in the host's hands (an 80 % SizeWindow landing last
// left the host's window at 811x636 around an editor of 912x716), and the
// host's window ends at the editor's size.
TEST_F(EditorHosting, AZoomStepMadeWhileTheHostHoldsAnOlderOnesResizeComesAfterIt) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (xvfb-run)";
    ASSERT_FALSE(plugin_tests::commandOutput("command -v xdotool").empty())
        << "xdotool is needed (scripts/deps.sh installs it)";
    Display* screen = XOpenDisplay(nullptr);
    ASSERT_NE(screen, nullptr);
    using Size = std::pair<int, int>;
    using Holds = SlowElsewhere::Holds;
    const struct {
        const char* name;
        const char* path;
        int width;  // at 100 %
        Size down, nearer;  // at 80 % and 90 %
    } plugins[] = {
        {"instrument", LYRANT_INSTRUMENT_VST, 1014, {811, 636}, {912, 716}},
        {"effect", LYRANT_FX_VST, 818, {654, 336}, {736, 378}},
    };
    const struct {
        const char* name;
        Holds holds;
        std::chrono::milliseconds slow;
    } cases[] = {
        {"holds the question", Holds::question, {}},
        {"holds the SizeWindow", Holds::resize, {}},
        {"answers every call 1 s late", Holds::nothing, std::chrono::milliseconds(1000)},
    };
    const auto hostThread = std::this_thread::get_id();
    for (const auto& plugin : plugins)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(plugin.name) + ", a host that " + c.name);
            const Watchdog watchdog(std::string(plugin.name) + ", " + c.name, std::chrono::seconds(120));
            auto p = load(plugin.path);
            p->logHostCalls(true);
            ASSERT_TRUE(p->openEditor());
            const auto host = p->editorHostWindow();
            const auto editor = editorWindowIn(screen, host);
            ASSERT_NE(editor, 0u);
            const auto side = SlowElsewhere::on(*p, c.holds, c.slow);
            const SlowElsewhere::LetGo letGo{*p, *side};
            bool idles = true;
            const auto hostLoopUntil = [&](auto done) {
                return waitFor([&] {
                    if (idles)
                        p->idle();
                    else
                        p->hostEvents();
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    return done();
                }, std::chrono::seconds(10 * LYRANT_TIMEOUT_SCALE));
            };
            // Zoom, the step `downs` items below Restore Default Size.
            const auto zoom = [&](int downs, bool arm) {
                const int width = windowSize(screen, editor).first;
                userActs("mousemove --sync " + std::to_string((plugin.width - 13) * width / plugin.width) + " " +
                             std::to_string(15 * width / plugin.width) + " click 1",
                         hostLoopUntil);
                if (!hostLoopUntil([&] { return menuShown(screen, host); }))
                    return false;
                side->armed = side->armed || arm;
                std::string keys = "Up Up Up Right";
                for (int i = 0; i < downs; ++i)
                    keys += " Down";
                userActs("key --delay 40 " + keys + " Return", hostLoopUntil);
                return true;
            };
            idleFor(*p, std::chrono::milliseconds(300));
            const auto start = std::chrono::steady_clock::now();
            const auto zoomStart = p->hostCalls().size();
            // The host pauses: the plug-in's thread runs the editor.
            idles = false;
            for (int i = 0; i < 15; ++i) {
                p->hostEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            ASSERT_TRUE(zoom(4, true)) << "the gear's menu did not open";
            ASSERT_TRUE(hostLoopUntil([&] { return side->entered.load(); }))
                << "the host was not asked canDo \"sizeWindow\" on a plug-in thread";
            // The host idles again.
            idles = true;
            ASSERT_TRUE(zoom(5, false)) << "the gear's menu did not open on the host's idles";
            ASSERT_TRUE(hostLoopUntil([&] { return windowSize(screen, editor) == plugin.nearer; }))
                << "the editor did not zoom to 90 %";
            const bool olderStillHeld = side->underWay.load() > 0;
            side->go = true;
            // The zoom is kept between instances: the host's window may have
            // opened at 90 % already, so the case ends with the host's last
            // SizeWindow, not with its window's size alone (a host answering
            // every call late has none in its hands between two calls).
            const bool ended = hostLoopUntil([&] {
                return side->underWay.load() == 0 && p->requestedWindowSize() == plugin.nearer &&
                       windowSize(screen, host) == plugin.nearer && windowSize(screen, editor) == plugin.nearer;
            });
            for (int i = 0; i < 30; ++i) {
                p->idle();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            hostLoopUntil([&] { return side->underWay.load() == 0; });
            const auto calls = p->hostCalls();
            std::ostringstream heard;
            for (std::size_t i = zoomStart; i < calls.size(); ++i) {
                const auto& call = calls[i];
                const bool question = call.opcode == audioMasterCanDo && call.canDo == "sizeWindow";
                if (question || call.opcode == audioMasterSizeWindow)
                    heard << (question ? " canDo sizeWindow" : " SizeWindow ")
                          << (question ? "" : std::to_string(call.index) + "x" + std::to_string(call.value)) << " at "
                          << std::chrono::duration_cast<std::chrono::milliseconds>(call.time - start).count()
                          << " ms on " << (call.thread == hostThread ? "the host's thread" : "a plug-in thread")
                          << ";";
            }
            std::printf("%s, a host that %s:%s\n", plugin.name, c.name, heard.str().c_str());
            EXPECT_TRUE(olderStillHeld) << "the 80 % step's call was no longer in the host's hands at 90 %";
            EXPECT_TRUE(ended) << "the host's window " << windowSize(screen, host).first << "x"
                               << windowSize(screen, host).second << ", the editor "
                               << windowSize(screen, editor).first << "x" << windowSize(screen, editor).second;
            EXPECT_EQ(windowSize(screen, host), plugin.nearer) << "the host's window is not the editor's size";
            EXPECT_EQ(p->requestedWindowSize(), plugin.nearer) << "the host's last SizeWindow:" << heard.str();
            EXPECT_EQ(p->overlappingCalls(audioMasterSizeWindow), 0)
                << "a question or SizeWindow came while another was in the host's hands:" << heard.str();
            p->setCallbackHook(nullptr);
            p->closeEditor();
        }
    XCloseDisplay(screen);
}

// The display updates of an instance reach the host one at a time, the
// newest last: the host holds one on the plug-in's thread (that of a state
// loaded with no editor open, or of one loaded while the host pauses its
// idles or never idles) while more states load in a row, the host idling
// (their updates made on its thread at its effEditIdle) or not. None comes
// while the held one is in the host's hands (up to 9 came so, each answered
// by the host reading every value again), and once it is back one more comes
// for the loads made meanwhile.
TEST_F(EditorHosting, DisplayUpdatesOfAnInstanceComeOneAtATime) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (xvfb-run)";
    using Holds = SlowElsewhere::Holds;
    using std::chrono::milliseconds;
    enum class Held { noEditor, pause, neverIdles };
    const struct {
        const char* name;
        Held held;
    } cases[] = {
        {"held with no editor open, the host idling after", Held::noEditor},
        {"held in a pause of the host's idles, the host idling after", Held::pause},
        {"held in a host that never idles", Held::neverIdles},
    };
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(path) + ", " + c.name);
            const Watchdog watchdog(std::string(path) + ", " + c.name, std::chrono::seconds(120));
            auto p = load(path);
            const auto state = p->getChunk();
            p->logHostCalls(true);
            const auto side = SlowElsewhere::on(*p, Holds::displayUpdate);
            const SlowElsewhere::LetGo letGo{*p, *side};
            const bool idles = c.held != Held::neverIdles;
            const auto hostTurns = [&](milliseconds span) {
                const auto end = std::chrono::steady_clock::now() + span;
                while (std::chrono::steady_clock::now() < end) {
                    if (idles)
                        p->idle();
                    else
                        p->hostEvents();
                    std::this_thread::sleep_for(milliseconds(20));
                }
            };
            if (c.held != Held::noEditor) {
                ASSERT_TRUE(p->openEditor());
                hostTurns(milliseconds(300));
                // A pause: the plug-in's thread runs the editor.
                for (int i = 0; i < 15; ++i) {
                    p->hostEvents();
                    std::this_thread::sleep_for(milliseconds(20));
                }
            }
            side->armed = true;
            p->setChunk(state);
            ASSERT_TRUE(waitFor([&] {
                p->hostEvents();
                return side->entered.load();
            })) << "no display update came from a plug-in thread";
            if (c.held == Held::noEditor) {
                ASSERT_TRUE(p->openEditor());
            }
            const auto heldFrom = p->hostCalls().size();
            for (int i = 0; i < 5; ++i) {
                p->setChunk(state);
                hostTurns(milliseconds(100));
            }
            const auto releasedAt = p->hostCalls().size();
            side->go = true;
            EXPECT_TRUE(waitFor([&] { return side->underWay.load() == 0; }, milliseconds(10000)));
            hostTurns(milliseconds(500));
            const auto calls = p->hostCalls();
            const auto updates = [&](std::size_t from, std::size_t to) {
                int n = 0;
                for (std::size_t i = from; i < to; ++i)
                    n += isDisplayUpdate(calls[i].opcode) ? 1 : 0;
                return n;
            };
            std::printf("%s, %s: %d display updates while one was held, %d after\n", path, c.name,
                        updates(heldFrom, releasedAt), updates(releasedAt, calls.size()));
            EXPECT_EQ(p->overlappingCalls(42), 0)
                << "display updates came while another was in the host's hands";
            EXPECT_EQ(updates(releasedAt, calls.size()), 1)
                << "the host did not get one display update for the loads made while it held one";
            p->setCallbackHook(nullptr);
            p->closeEditor();
        }
}

#endif
