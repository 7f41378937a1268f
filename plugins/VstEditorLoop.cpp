// The host-driven event loop's repairs: see VstEditorLoop.h.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include "core/plugin/EditorServices.h"
#include "plugins/VstEditorLoop.h"
#include "plugins/VstEditorWindows.h"

#include <atomic>

namespace vstplugin {

std::shared_ptr<void> holdEventLoopIfOnlyTheEditorHoldsIt() {
    using Loop = juce::SharedResourcePointer<juce::HostDrivenEventLoop>;
    // The wrapper deletes an editor only while its component holds the
    // loop, so this never makes a new one.
    auto hold = std::make_shared<Loop>();
    // Ours plus the editor component's: nobody else keeps the loop across
    // the component's deletion (effEditClose and effEditOpen hold one more).
    if (hold->getReferenceCount() == 2)
        return hold;
    return nullptr;
}

std::recursive_mutex& messageWork() {
    static std::recursive_mutex gate;
    return gate;
}

namespace {

// The host thread that was the message thread before a close from another
// thread took the role while another editor still holds the host-driven
// loop; it takes the role back at its next call.
std::atomic<juce::Thread::ThreadID> handBackTo{nullptr};

// The project's alerts, dialogs and menus leave their modal state unanswered,
// as when the editor is deleted: with a modal component up the wrapper would
// only end that state and postpone the editor's deletion to a message loop
// the host no longer drives, which then never runs again.
void endModalStates() {
    juce::PopupMenu::dismissAllActiveMenus();
    EditorServices::cancelModalComponents();
}

// The same where an editor is being closed on the message thread (the host's
// while an editor holds the loop); elsewhere the components are not this
// thread's to touch.
void endModalStatesOnMessageThread() {
    if (auto* messages = juce::MessageManager::getInstanceWithoutCreating();
        messages != nullptr && messages->isThisTheMessageThread())
        endModalStates();
}

// The framework's effEditClose, its modal states ended first.
void closeEditorThroughFramework(Vst2::AEffect* effect) {
    endModalStatesOnMessageThread();
    callFramework(effect, Vst2::effEditClose, 0, 0, nullptr, 0.0f);
}

// False while an editor holds the host-driven loop: the framework's own
// message thread is stopped and the host's thread runs the messages.
bool frameworkMessageThreadRuns() {
    // The wrapper being closed holds the thread object, so this makes none.
    const juce::SharedResourcePointer<juce::MessageThread> thread;
    return thread->isRunning();
}

}  // namespace

bool onFrameworkMessageThread() {
    return dynamic_cast<juce::MessageThread*>(juce::Thread::getCurrentThread()) != nullptr;
}

bool drivesTheEventLoop(int opcode, int index, Vst2::VstIntPtr value) {
    switch (opcode) {
    case Vst2::effEditGetRect:
    case Vst2::effEditOpen:
    case Vst2::effEditClose:
    case Vst2::effEditIdle:
        return true;
    case Vst2::effVendorSpecific:  // the editor's content scale
        return index == static_cast<int>(juce::ByteOrder::bigEndianInt("PreS")) &&
               value == static_cast<Vst2::VstIntPtr>(juce::ByteOrder::bigEndianInt("AeCs"));
    default:
        return false;
    }
}

void takeBackMessageThreadIfLent() {
    if (handBackTo.load(std::memory_order_relaxed) == nullptr)
        return;
    const auto self = juce::Thread::getCurrentThreadId();
    if (handBackTo.load() != self)
        return;
    const std::lock_guard<std::recursive_mutex> gate(messageWork());
    auto expected = self;
    if (handBackTo.compare_exchange_strong(expected, nullptr))
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
}

Vst2::VstIntPtr editorCall(Vst2::AEffect* effect, int opcode, int index, Vst2::VstIntPtr value, void* ptr,
                           float opt) {
    const std::lock_guard<std::recursive_mutex> gate(messageWork());
    // Editors whose window died with the host's close before anything paints
    // into them (see VstEditorWindows.h).
    for (auto* orphan : editorsWhoseWindowIsGone())
        closeEditorThroughFramework(orphan);
    switch (opcode) {
    case Vst2::effEditOpen: {
        // The framework deletes the instance's editor first.
        releaseEditorWindow(effect);
        // No such window: the framework would create or reparent its window
        // into it. Nothing opens, and the editor goes as the framework's
        // effEditOpen would have deleted it.
        if (!hostWindowExists(ptr)) {
            closeEditorThroughFramework(effect);
            return 0;
        }
        const auto result = callFramework(effect, opcode, index, value, ptr, opt);
        if (result != 0)
            rememberEditorWindow(effect, ptr);
        return result;
    }
    case Vst2::effEditClose:
        releaseEditorWindow(effect);
        closeEditorThroughFramework(effect);
        return 0;
    case Vst2::effEditIdle:
        // No editor holds the host-driven loop: the framework's own thread
        // runs the messages, and driving them here would stop it and start it
        // again, waiting for whatever it runs (perhaps a call to this host).
        if (frameworkMessageThreadRuns())
            return 0;
        break;
    default:
        break;
    }
    return callFramework(effect, opcode, index, value, ptr, opt);
}

Vst2::VstIntPtr closeThroughFramework(Vst2::AEffect* effect, int index, Vst2::VstIntPtr value, void* ptr,
                                      float opt) {
    std::unique_lock<std::recursive_mutex> gate(messageWork());
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || messages->isThisTheMessageThread()) {
        if (messages != nullptr) {
            releaseEditorWindow(effect);
            endModalStates();
        } else {
            forgetEditorWindow(effect);
        }
        return callFramework(effect, Vst2::effClose, index, value, ptr, opt);
    }
    if (frameworkMessageThreadRuns()) {
        forgetEditorWindow(effect);
        // That thread serves the wrapper's message-manager lock.
        gate.unlock();
        return callFramework(effect, Vst2::effClose, index, value, ptr, opt);
    }
    // An editor is open and the host drives the messages, from a thread that
    // may be waiting for this one: the wrapper's lock would wait for it
    // forever. No host call runs on it now (the gate), so this thread takes
    // the message thread's role for the close instead.
    const auto previous = messages->getCurrentMessageThread();
    messages->setCurrentThreadAsMessageThread();
    releaseEditorWindow(effect);
    endModalStates();
    const auto result = callFramework(effect, Vst2::effClose, index, value, ptr, opt);
    // The role stays here only while another editor still holds the loop;
    // otherwise the framework's own thread has taken it.
    if (auto* after = juce::MessageManager::getInstanceWithoutCreating();
        after != nullptr && after->isThisTheMessageThread())
        handBackTo.store(previous);
    return result;
}

}  // namespace vstplugin
