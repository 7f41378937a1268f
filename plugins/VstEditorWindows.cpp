// The editors' X windows: see VstEditorWindows.h.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "plugins/VstEditorWindows.h"

#include <X11/Xlibint.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

namespace juce {
// The context under which the framework links each of its windows to its
// peer (XWindowSystem); a peer whose window is not linked skips the window
// when it is destroyed.
extern XContext windowHandleXContext;
}  // namespace juce

namespace vstplugin {

namespace {

// Each instance's open editor: the host's window, the framework's window
// inside it and the wrapper's component that holds the editor on the desktop.
struct EditorWindow {
    ::Window host = 0;
    ::Window window = 0;
    juce::Component::SafePointer<juce::Component> holder;
    bool gone = false;  // a DestroyNotify of either window has arrived
};

std::map<Vst2::AEffect*, EditorWindow>& editorWindows() {
    static std::map<Vst2::AEffect*, EditorWindow> windows;
    return windows;
}

// The framework's connection, null when it has none (no X).
::Display* frameworkDisplay() {
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    return system != nullptr ? system->getDisplay() : nullptr;
}

using WireToError = Bool (*)(Display*, XErrorEvent*, xError*);

// A paint can still reach an editor's window gone with the host's before the
// guard has learnt of it (the framework's own message thread runs whenever
// no editor holds the host-driven loop; seen about once in four runs of a
// host that destroys its window first, on a loaded machine). The errors that paint
// raises on the framework's connection say only that an editor's window went
// with the host's; a hook on that connection (never the process-wide
// handler, which the host's other threads share) drops them: BadWindow and
// BadDrawable naming an editor's window or its host's, and the BadGC of
// freeing a GC whose creation failed that way.
struct DeadPaintErrors {
    std::mutex mutex;                 // the hook runs on whichever thread reads the connection
    std::vector<::Window> watched;    // watched editors' windows and hosts'
    std::deque<::Window> gone;        // the last ones gone under their editor
    int failedGCs = 0;                // GCs made on such a window, not yet freed
    ::Display* hooked = nullptr;      // the framework's connection the hook is on
    WireToError previous[3] = {};     // BadWindow, BadDrawable, BadGC

    static constexpr std::size_t kKeptGone = 64;

    ~DeadPaintErrors() { unhook(); }

    static int slot(int code) { return code == BadWindow ? 0 : code == BadDrawable ? 1 : 2; }

    void hook(::Display* display);
    void unhook();
};

DeadPaintErrors& deadPaintErrors() {
    static DeadPaintErrors errors;
    return errors;
}

Bool dropDeadPaintError(Display* display, XErrorEvent* error, xError* wire) {
    auto& d = deadPaintErrors();
    WireToError previous = nullptr;
    {
        const std::lock_guard lock(d.mutex);
        const auto id = static_cast<::Window>(error->resourceid);
        const bool named = std::find(d.watched.begin(), d.watched.end(), id) != d.watched.end() ||
                           std::find(d.gone.begin(), d.gone.end(), id) != d.gone.end();
        if ((error->error_code == BadWindow || error->error_code == BadDrawable) && named) {
            if (error->request_code == X_CreateGC)
                ++d.failedGCs;
            return False;
        }
        if (error->error_code == BadGC && d.failedGCs > 0) {
            if (error->request_code == X_FreeGC)
                --d.failedGCs;
            return False;
        }
        previous = d.previous[DeadPaintErrors::slot(error->error_code)];
    }
    return previous != nullptr ? previous(display, error, wire) : True;
}

void DeadPaintErrors::hook(::Display* display) {
    if (display == nullptr)
        return;
    if (display != hooked)
        unhook();
    // Set at every watch: the framework closes its connection with its last
    // instance, and the next one's may get the same address without the hook.
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    WireToError before[3];
    int i = 0;
    for (int code : {BadWindow, BadDrawable, BadGC})
        before[i++] = XESetWireToError(display, code, dropDeadPaintError);
    const std::lock_guard guard(mutex);
    for (int j = 0; j < 3; ++j)
        if (before[j] != dropDeadPaintError)
            previous[j] = before[j];
    hooked = display;
}

// The hook leaves with the plug-in's code, while the framework's connection
// is still open (once the framework has closed it there is nothing to undo).
void DeadPaintErrors::unhook() {
    if (hooked == nullptr)
        return;
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    if (system != nullptr && system->getDisplay() == hooked) {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        int i = 0;
        for (int code : {BadWindow, BadDrawable, BadGC})
            XESetWireToError(hooked, code, previous[i++]);
    }
    hooked = nullptr;
}

void watchForDeadPaints(const std::initializer_list<::Window> windows) {
    auto& d = deadPaintErrors();
    d.hook(frameworkDisplay());
    const std::lock_guard lock(d.mutex);
    d.watched.insert(d.watched.end(), windows.begin(), windows.end());
}

// A window closed normally is the framework's own again; one gone under its
// editor is kept a while, for errors still on their way.
void endDeadPaintWatch(const std::initializer_list<::Window> windows, bool gone) {
    auto& d = deadPaintErrors();
    const std::lock_guard lock(d.mutex);
    for (const auto window : windows) {
        if (const auto it = std::find(d.watched.begin(), d.watched.end(), window); it != d.watched.end())
            d.watched.erase(it);
        if (gone)
            d.gone.push_back(window);
    }
    while (d.gone.size() > DeadPaintErrors::kKeptGone)
        d.gone.pop_front();
}

// Every error on the guard's connection answers one of its own questions (a
// window that is gone): dropped, never handed to the process-wide handler.
Bool dropError(Display*, XErrorEvent*, xError*) { return False; }

// The guard's own connection to the framework's display, open while an
// editor window is watched (and for the checks at effEditOpen). A round trip
// on the framework's connection, made outside the framework's event loop,
// would queue the events that arrive meanwhile inside Xlib, where that loop
// (woken only when the connection's socket is readable) never looks. Under
// messageWork(), so one thread at a time.
::Display* guard = nullptr;

::Display* guardDisplay() {
    if (guard != nullptr)
        return guard;
    auto* framework = frameworkDisplay();
    if (framework == nullptr)
        return nullptr;
    guard = XOpenDisplay(DisplayString(framework));
    if (guard != nullptr)
        for (int code = 1; code <= LastExtensionError; ++code)
            XESetWireToError(guard, code, dropError);
    return guard;
}

// Ends the connection once no editor window is watched: its event selections
// go with it.
void closeGuardDisplayIfUnused() {
    if (guard != nullptr && editorWindows().empty()) {
        XCloseDisplay(guard);
        guard = nullptr;
    }
}

// Whether the window exists, asked on the guard's connection (a round trip
// there: every event the server sent that connection before its answer has
// arrived).
bool exists(::Display* display, ::Window window) {
    if (window == 0)
        return false;
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    const Status found = XQueryTree(display, window, &root, &parent, &children, &count);
    if (children != nullptr)
        XFree(children);
    return found != 0;
}

// Whether the editor's peer still has the window: the framework destroys its
// own window only with (or in place of) the peer, which then names it no more.
bool peerStillHas(const EditorWindow& editor) {
    auto* holder = editor.holder.getComponent();
    auto* peer = holder != nullptr ? holder->getPeer() : nullptr;
    return peer != nullptr &&
           static_cast<::Window>(reinterpret_cast<std::uintptr_t>(peer->getNativeHandle())) == editor.window;
}

// Reads the DestroyNotify events that have reached the guard's connection,
// without waiting, and marks the editors whose host window, or whose
// framework window under the framework's peer, they name.
void readDestroyNotifies(::Display* display) {
    auto& windows = editorWindows();
    while (XEventsQueued(display, QueuedAfterReading) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != DestroyNotify)
            continue;
        const auto dead = event.xdestroywindow.window;
        for (auto& [effect, editor] : windows)
            if (editor.host == dead || (editor.window == dead && peerStillHas(editor)))
                editor.gone = true;
    }
}

bool isRemembered(::Window window) {
    const auto& windows = editorWindows();
    return std::any_of(windows.begin(), windows.end(), [&](const auto& e) { return e.second.window == window; });
}

// A press in the editor whose release the framework has not read (the host
// closes the editor with the button down, or right after the release, which
// its window then never gets) is let go where the pointer was last seen: the
// control pressed gets its mouseUp while the editor is whole (a drag's host
// gesture ends, its EndEdit after its values). Otherwise the framework would
// hold the button down for ever and take the next press, in a reopened
// editor, for the same drag, under no component: nothing would change. A
// drag in another instance's editor goes on.
void letGoOfTheMouse(const EditorWindow& editor) {
    auto* holder = editor.holder.getComponent();
    auto* peer = holder != nullptr ? holder->getPeer() : nullptr;
    if (peer == nullptr)
        return;
    // The mouse (X has one pointer; touches and pens come as it).
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    if (!source.isDragging())
        return;
    // Null when the pressed component went meanwhile: nothing to tell it.
    auto* pressed = source.getComponentUnderMouse();
    if (pressed != nullptr && pressed != holder && !holder->isParentOf(pressed))
        return;
    const auto released = juce::ModifierKeys::currentModifiers.withoutMouseButtons();
    juce::ModifierKeys::currentModifiers = released;
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse,
                           peer->globalToLocal(source.getScreenPosition()), released, source.getCurrentPressure(),
                           source.getCurrentOrientation(), juce::Time::currentTimeMillis());
}

// A window destroyed under the editor: unlinked from the framework's peer,
// the peer's teardown sends no request that names it; off the desktop, the
// editor's own teardown no longer asks the peer about it (X_GetProperty).
// What it holds pressed is let go first.
void detachFromDeadWindow(const EditorWindow& editor) {
    letGoOfTheMouse(editor);
    if (auto* display = frameworkDisplay()) {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        juce::X11Symbols::getInstance()->xDeleteContext(display, editor.window, juce::windowHandleXContext);
    }
    if (auto* holder = editor.holder.getComponent())
        holder->removeFromDesktop();
}

// The watch on a window no longer remembered ends (nothing is sent for a
// window already gone: its selections went with it).
void stopWatching(const EditorWindow& editor) {
    if (guard != nullptr && !editor.gone) {
        XSelectInput(guard, editor.host, NoEventMask);
        XFlush(guard);
    }
}

}  // namespace

bool hostWindowExists(void* window) {
    const auto id = static_cast<::Window>(reinterpret_cast<std::uintptr_t>(window));
    if (id == 0)
        return false;
    auto* display = guardDisplay();
    // No connection of its own (the server takes no more clients): the
    // host's window is trusted, as without the guard.
    // Kept open for the editor about to be watched.
    return display == nullptr || exists(display, id);
}

void rememberEditorWindow(Vst2::AEffect* effect, void* hostWindow) {
    const auto host = static_cast<::Window>(reinterpret_cast<std::uintptr_t>(hostWindow));
    // The framework's window that holds an editor and is not another
    // instance's: the one effEditOpen has just made inside the host's.
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i) {
        auto* peer = juce::ComponentPeer::getPeer(i);
        const auto window = static_cast<::Window>(reinterpret_cast<std::uintptr_t>(peer->getNativeHandle()));
        auto& holder = peer->getComponent();
        if (window == 0 || isRemembered(window) || holder.getNumChildComponents() == 0 ||
            dynamic_cast<juce::AudioProcessorEditor*>(holder.getChildComponent(0)) == nullptr)
            continue;
        auto* display = guardDisplay();
        if (display == nullptr)
            return;
        // The framework made its window a child of the host's: the host's
        // window tells of both (its own destruction and its children's),
        // whether or not the framework's requests have reached the server yet.
        XSelectInput(display, host, StructureNotifyMask | SubstructureNotifyMask);
        EditorWindow editor{host, window, &holder};
        // Gone before the watch began: no DestroyNotify will tell.
        editor.gone = !exists(display, host);
        editorWindows()[effect] = editor;
        watchForDeadPaints({host, window});
        return;
    }
}

void releaseEditorWindow(Vst2::AEffect* effect) {
    auto& windows = editorWindows();
    const auto found = windows.find(effect);
    if (found == windows.end())
        return;
    if (guard != nullptr) {
        // Asked after the host's requests so far: its destruction of either
        // window, if it came first, has been told by now.
        if (!exists(guard, found->second.host))
            found->second.gone = true;
        readDestroyNotifies(guard);
    }
    const auto editor = found->second;
    windows.erase(found);
    // While the errors of a window gone are still dropped.
    letGoOfTheMouse(editor);
    endDeadPaintWatch({editor.host, editor.window}, editor.gone);
    // Destroyed with the host's window: the editor's deletion would name it.
    if (editor.gone)
        detachFromDeadWindow(editor);
    else
        stopWatching(editor);
    closeGuardDisplayIfUnused();
}

void forgetEditorWindow(Vst2::AEffect* effect) {
    auto& windows = editorWindows();
    if (const auto found = windows.find(effect); found != windows.end()) {
        stopWatching(found->second);
        endDeadPaintWatch({found->second.host, found->second.window}, found->second.gone);
        windows.erase(found);
    }
    closeGuardDisplayIfUnused();
}

std::vector<Vst2::AEffect*> editorsWhoseWindowIsGone() {
    std::vector<Vst2::AEffect*> gone;
    auto& windows = editorWindows();
    if (windows.empty() || guard == nullptr) {
        closeGuardDisplayIfUnused();
        return gone;
    }
    // The server orders only each connection's own messages: the host's
    // answer after its window went may come before the notice on this
    // connection. A round trip here brings every notice sent before it.
    XSync(guard, False);
    readDestroyNotifies(guard);
    for (auto it = windows.begin(); it != windows.end();) {
        if (it->second.gone) {
            // An idle would paint into it, the editor's deletion name it.
            detachFromDeadWindow(it->second);
            endDeadPaintWatch({it->second.host, it->second.window}, true);
            gone.push_back(it->first);
            it = windows.erase(it);
        } else {
            ++it;
        }
    }
    closeGuardDisplayIfUnused();
    return gone;
}

void letGoOfTheMouseIn(Vst2::AEffect* effect) {
    const auto& windows = editorWindows();
    if (const auto found = windows.find(effect); found != windows.end())
        letGoOfTheMouse(found->second);
}

::Display* guardConnection() { return guard; }

}  // namespace vstplugin
