// The VST 2 deliverables' client: the framework's VST 2 wrapper with its
// entry point renamed, and the deliverables' own entry point, which puts the
// close guard in front of the wrapper's dispatcher. Built in place of the
// framework's VST 2 client file (see lyrant_add_vst2 CLIENT).
#define VSTPluginMain lyrantFrameworkVSTPluginMain
#include <juce_audio_plugin_client/juce_audio_plugin_client_VST2.cpp>
#undef VSTPluginMain

#include "core/plugin/EditorServices.h"
#include "editor/WindowManagerAtoms.h"
#include "plugins/VstCloseGuard.h"

#include <atomic>
#include <mutex>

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

namespace {

using Dispatcher = Vst2::AEffectDispatcherProc;

// The framework's dispatcher: one function for every instance.
std::atomic<Dispatcher> frameworkDispatcher{nullptr};

// The work of the message thread the host drives: the entry point, the
// editor calls and closing. A close from another thread takes that thread's
// role only between two such calls. Recursive: a host may answer a plug-in's
// request during idle with an editor call.
std::recursive_mutex& messageWork() {
    static std::recursive_mutex gate;
    return gate;
}

// The host thread that was the message thread before a close from another
// thread took the role while another editor still holds the host-driven
// loop; it takes the role back at its next call.
std::atomic<juce::Thread::ThreadID> handBackTo{nullptr};

void takeBackMessageThread() {
    const auto self = juce::Thread::getCurrentThreadId();
    if (handBackTo.load() != self)
        return;
    const std::lock_guard<std::recursive_mutex> gate(messageWork());
    auto expected = self;
    if (handBackTo.compare_exchange_strong(expected, nullptr))
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
}

// The project's alerts, dialogs and menus leave their modal state unanswered,
// as when the editor is deleted: with a modal component up the wrapper would
// only end that state and postpone the editor's deletion to a message loop
// the host no longer drives, which then never runs again.
void endModalStates() {
    juce::PopupMenu::dismissAllActiveMenus();
    EditorServices::cancelModalComponents();
}

// False while an editor holds the host-driven loop: the framework's own
// message thread is stopped and the host's thread runs the messages.
bool frameworkMessageThreadRuns() {
    // The wrapper being closed holds the thread object, so this makes none.
    const juce::SharedResourcePointer<juce::MessageThread> thread;
    return thread->isRunning();
}

// Whether this is the framework's own message thread. A host may call the
// plug-in on it from inside one of its callbacks (MusE answers a display
// update with effEditIdle there).
bool onFrameworkMessageThread() {
    return dynamic_cast<juce::MessageThread*>(juce::Thread::getCurrentThread()) != nullptr;
}

// The calls for which the wrapper builds the host-driven loop, which stops
// the framework's message thread and waits for it.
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

Vst2::VstIntPtr close(Vst2::AEffect* effect, int index, Vst2::VstIntPtr value, void* ptr, float opt) {
    const Dispatcher forward = frameworkDispatcher.load();
    std::unique_lock<std::recursive_mutex> gate(messageWork());
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || messages->isThisTheMessageThread()) {
        if (messages != nullptr)
            endModalStates();
        return forward(effect, Vst2::effClose, index, value, ptr, opt);
    }
    if (frameworkMessageThreadRuns()) {
        // That thread serves the wrapper's message-manager lock.
        gate.unlock();
        return forward(effect, Vst2::effClose, index, value, ptr, opt);
    }
    // An editor is open and the host drives the messages, from a thread that
    // may be waiting for this one: the wrapper's lock would wait for it
    // forever. No host call runs on it now (the gate), so this thread takes
    // the message thread's role for the close instead.
    const auto previous = messages->getCurrentMessageThread();
    messages->setCurrentThreadAsMessageThread();
    endModalStates();
    const auto result = forward(effect, Vst2::effClose, index, value, ptr, opt);
    // The role stays here only while another editor still holds the loop;
    // otherwise the framework's own thread has taken it.
    if (auto* after = juce::MessageManager::getInstanceWithoutCreating(); after != nullptr && after->isThisTheMessageThread())
        handBackTo.store(previous);
    return result;
}

Vst2::VstIntPtr guardedDispatcher(Vst2::AEffect* effect, int opcode, int index, Vst2::VstIntPtr value, void* ptr,
                                  float opt) {
    const Dispatcher forward = frameworkDispatcher.load();
    // Re-entered on the framework's own message thread (from inside one of
    // the plug-in's host callbacks): the wrapper would stop that thread from
    // itself and wait for ever. It runs the messages already, so an idle has
    // nothing to do; no editor can be opened, sized or closed there.
    if (drivesTheEventLoop(opcode, index, value) && onFrameworkMessageThread())
        return 0;
    if (handBackTo.load(std::memory_order_relaxed) != nullptr)
        takeBackMessageThread();
    switch (opcode) {
    case Vst2::effClose:
        return close(effect, index, value, ptr, opt);
    case Vst2::effEditClose: {
        const std::lock_guard<std::recursive_mutex> gate(messageWork());
        if (auto* messages = juce::MessageManager::getInstanceWithoutCreating();
            messages != nullptr && messages->isThisTheMessageThread())
            endModalStates();
        return forward(effect, opcode, index, value, ptr, opt);
    }
    case Vst2::effEditIdle: {
        const std::lock_guard<std::recursive_mutex> gate(messageWork());
        // No editor holds the host-driven loop: the framework's own thread
        // runs the messages, and driving them here would stop it and start it
        // again, waiting for whatever it runs (perhaps a call to this host).
        if (frameworkMessageThreadRuns())
            return 0;
        return forward(effect, opcode, index, value, ptr, opt);
    }
    case Vst2::effVendorSpecific:
        if (!drivesTheEventLoop(opcode, index, value))
            return forward(effect, opcode, index, value, ptr, opt);
        [[fallthrough]];
    case Vst2::effEditGetRect:
    case Vst2::effEditOpen: {
        const std::lock_guard<std::recursive_mutex> gate(messageWork());
        return forward(effect, opcode, index, value, ptr, opt);
    }
    default:
        return forward(effect, opcode, index, value, ptr, opt);
    }
}

} // namespace

} // namespace vstplugin

// The deliverables' entry point (the legacy "main" is linked to it too).
extern "C" __attribute__((visibility("default"))) Vst2::AEffect* VSTPluginMain(Vst2::audioMasterCallback audioMaster) {
    const std::lock_guard<std::recursive_mutex> gate(vstplugin::messageWork());
    // The framework connects to the display here (for the first instance) and
    // looks its window-manager atoms up then: they exist by that time.
    const auto atoms = editor::WindowManagerAtoms::create();
    auto* effect = lyrantFrameworkVSTPluginMain(audioMaster);
    if (effect != nullptr) {
        vstplugin::frameworkDispatcher.store(effect->dispatcher);
        effect->dispatcher = &vstplugin::guardedDispatcher;
    }
    return effect;
}
