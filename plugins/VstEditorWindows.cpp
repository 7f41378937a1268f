// The editors' X windows: see VstEditorWindows.h.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "plugins/VstEditorWindows.h"

#include <X11/Xlibint.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>

namespace juce {
// The context under which the framework links each of its windows to its
// peer (XWindowSystem); a peer whose window is not linked skips the window
// when it is destroyed.
extern XContext windowHandleXContext;
}  // namespace juce

namespace vstplugin {

namespace {

using WireToError = Bool (*)(Display*, XErrorEvent*, xError*);

// The window being asked about, while it is; its BadWindow is dropped.
std::atomic<::Window> windowAsked{0};
WireToError previousBadWindow = nullptr;

Bool dropBadWindowOfWindowAsked(Display* display, XErrorEvent* error, xError* wire) {
    if (error->resourceid == windowAsked.load())
        return False;
    return previousBadWindow != nullptr ? previousBadWindow(display, error, wire) : True;
}

// The framework's connection, null when it has none (no X).
::Display* frameworkDisplay() {
    auto* system = juce::XWindowSystem::getInstance();
    return system != nullptr ? system->getDisplay() : nullptr;
}

// The window's children, asked on the framework's connection; none when the
// window does not exist, whose BadWindow then reaches no handler. The hook
// is installed with the connection locked: no other thread reads its errors
// meanwhile.
std::optional<std::vector<::Window>> childrenOf(::Window window) {
    auto* display = frameworkDisplay();
    if (window == 0 || display == nullptr)
        return std::nullopt;
    auto* x = juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    windowAsked.store(window);
    previousBadWindow = XESetWireToError(display, BadWindow, dropBadWindowOfWindowAsked);
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    const Status found = x->xQueryTree(display, window, &root, &parent, &children, &count);
    XESetWireToError(display, BadWindow, previousBadWindow);
    previousBadWindow = nullptr;
    windowAsked.store(0);
    std::optional<std::vector<::Window>> result;
    if (found != 0)
        result.emplace(children, children + (children != nullptr ? count : 0));
    if (children != nullptr)
        x->xFree(children);
    return result;
}

// Each instance's open editor: the framework's window (inside the host's) and
// the wrapper's component that holds the editor on the desktop.
struct EditorWindow {
    ::Window window = 0;
    juce::Component::SafePointer<juce::Component> holder;
};

std::map<Vst2::AEffect*, EditorWindow>& editorWindows() {
    static std::map<Vst2::AEffect*, EditorWindow> windows;
    return windows;
}

bool isRemembered(::Window window) {
    const auto& windows = editorWindows();
    return std::any_of(windows.begin(), windows.end(), [&](const auto& e) { return e.second.window == window; });
}

// A window destroyed under the editor: unlinked from the framework's peer,
// the peer's teardown sends no request that names it; off the desktop, the
// editor's own teardown no longer asks the peer about it (X_GetProperty).
void detachFromDeadWindow(const EditorWindow& editor) {
    if (auto* display = frameworkDisplay()) {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        juce::X11Symbols::getInstance()->xDeleteContext(display, editor.window, juce::windowHandleXContext);
    }
    if (auto* holder = editor.holder.getComponent())
        holder->removeFromDesktop();
}

}  // namespace

bool hostWindowExists(void* window) {
    return childrenOf(static_cast<::Window>(reinterpret_cast<std::uintptr_t>(window))).has_value();
}

void rememberEditorWindow(Vst2::AEffect* effect, void* hostWindow) {
    const auto children = childrenOf(static_cast<::Window>(reinterpret_cast<std::uintptr_t>(hostWindow)));
    if (!children)
        return;
    // The framework's window in the host's that holds an editor and is not
    // another instance's.
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i) {
        auto* peer = juce::ComponentPeer::getPeer(i);
        const auto window = static_cast<::Window>(reinterpret_cast<std::uintptr_t>(peer->getNativeHandle()));
        auto& holder = peer->getComponent();
        if (window == 0 || std::find(children->begin(), children->end(), window) == children->end() ||
            isRemembered(window) || holder.getNumChildComponents() == 0 ||
            dynamic_cast<juce::AudioProcessorEditor*>(holder.getChildComponent(0)) == nullptr)
            continue;
        editorWindows()[effect] = {window, &holder};
        return;
    }
}

void releaseEditorWindow(Vst2::AEffect* effect) {
    auto& windows = editorWindows();
    const auto found = windows.find(effect);
    if (found == windows.end())
        return;
    const auto editor = found->second;
    windows.erase(found);
    // Destroyed with the host's window: the editor's deletion would name it.
    if (!childrenOf(editor.window))
        detachFromDeadWindow(editor);
}

void forgetEditorWindow(Vst2::AEffect* effect) {
    editorWindows().erase(effect);
}

std::vector<Vst2::AEffect*> editorsWhoseWindowIsGone() {
    std::vector<Vst2::AEffect*> gone;
    auto& windows = editorWindows();
    auto* display = windows.empty() ? nullptr : frameworkDisplay();
    if (display == nullptr)
        return gone;
    auto* x = juce::X11Symbols::getInstance();
    // The server orders only each connection's own messages: the host's
    // answer after its window went may come before the notice on this one.
    // A round trip brings every notice the server sent before it.
    x->xSync(display, False);
    for (auto it = windows.begin(); it != windows.end();) {
        XEvent event;
        if (x->xCheckTypedWindowEvent(display, it->second.window, DestroyNotify, &event) != False) {
            // An idle would paint into it, the editor's deletion name it.
            detachFromDeadWindow(it->second);
            gone.push_back(it->first);
            it = windows.erase(it);
        } else {
            ++it;
        }
    }
    return gone;
}

}  // namespace vstplugin
