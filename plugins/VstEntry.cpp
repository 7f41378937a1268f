// The VST 2 deliverables' client: the framework's VST 2 wrapper with its
// entry point renamed, and the deliverables' own entry point (VSTPluginMain,
// and "main" linked to it), which puts a guard in front of the wrapper's
// dispatcher and processing entries. Built in place of the framework's VST 2
// client file (see lyrant_add_vst2 CLIENT).
//
// The guard's concerns have files of their own: the host-driven event loop's
// repairs (VstEditorLoop.h), the answers to careless hosts (VstHostCalls.h),
// the plug-in's calls to the host (VstHostCallbacks.h), the state chunks
// handed to hosts (VstChunks.h) and processes forked from one that holds
// instances (VstFork.h). The entry point also
// creates the window-manager atoms before the framework connects to the
// display (editor::WindowManagerAtoms): without a window manager every editor
// window would raise BadAtom errors.
#define VSTPluginMain lyrantFrameworkVSTPluginMain
#include <juce_audio_plugin_client/juce_audio_plugin_client_VST2.cpp>
#undef VSTPluginMain

#include "editor/WindowManagerAtoms.h"
#include "plugins/VstChunks.h"
#include "plugins/VstEditorLoop.h"
#include "plugins/VstFork.h"
#include "plugins/VstHostCallbacks.h"
#include "plugins/VstHostCalls.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace vstplugin {

namespace {

using Dispatcher = Vst2::AEffectDispatcherProc;

// The framework's dispatcher: one function for every instance.
std::atomic<Dispatcher> frameworkDispatcher{nullptr};

// The wrapper's display and latency notice to the host (an AsyncUpdater,
// private to the wrapper), reached through explicit instantiation. Closed with
// its editor open, an instance is destroyed while the framework's message
// thread starts again (the editor's hold on the host-driven loop goes with the
// processor), and that thread delivered a notice still due to the wrapper
// being destroyed: the notice's virtual call raced its destructor, and the
// host got a display update after effClose returned. effClose withdraws it.
void (*withdrawHostChangeNotice)(Vst2::AEffect*) = nullptr;

template <auto Notice>
struct HostChangeNotice {
    static void withdraw(Vst2::AEffect* effect) {
        auto& notice = static_cast<JuceVSTWrapper*>(effect->object)->*Notice;
        // A C-style cast: the notice's AsyncUpdater base is private.
        ((juce::AsyncUpdater&)notice).cancelPendingUpdate();
    }
    static inline const bool reached = (withdrawHostChangeNotice = &withdraw, true);
};
template struct HostChangeNotice<&JuceVSTWrapper::hostChangeUpdater>;

Vst2::VstIntPtr guardedDispatcher(Vst2::AEffect* effect, int opcode, int index, Vst2::VstIntPtr value, void* ptr,
                                  float opt) {
    // A null pointer where the framework writes or reads the answer: 0.
    if (missesItsPointer(opcode, value, ptr))
        return 0;
    // An instance inherited by a forked child that cannot run the framework.
    if (inheritedInstancesInert())
        return answerInertly(effect, opcode);
    // An instance inherited by a forked child: the child's own message loop
    // and timers first.
    makeReadyAfterFork();
    const bool editorCall = drivesTheEventLoop(opcode, index, value);
    // A forked child's display connection is its parent's: no editor.
    if (editorCall && editorsCutOffByFork())
        return 0;
    // Re-entered on the framework's own message thread (from inside one of
    // the plug-in's host callbacks): the wrapper would stop that thread from
    // itself and wait for ever. It runs the messages already, so an idle has
    // nothing to do; no editor can be opened, sized or closed there. The same
    // inside the calls that thread held back (MusE answers a display update
    // with effEditIdle on the thread that sent it).
    if (editorCall && (onFrameworkMessageThread() || onNoticeThread()))
        return 0;
    takeBackMessageThreadIfLent();
    if (editorCall)
        return vstplugin::editorCall(effect, opcode, index, value, ptr, opt);
    // Never beside the stand-in idler's round on the thread that runs the
    // messages (effClose takes the same gate itself).
    std::unique_lock<std::recursive_mutex> asMessageThread;
    if (opcode != Vst2::effClose && opcode != Vst2::effProcessEvents)
        asMessageThread = holdWhileOnTheDrivenMessageThread();
    switch (opcode) {
    case Vst2::effClose: {
        forgetChunks(effect);
        // From here the instance's calls held back go from this thread.
        hostCallsGoWithTheClose(effect);
        // The open editor takes the input that reached it and ends its
        // gestures; then what the instance made is sent, and nothing after.
        editorGesturesEnd(effect);
        hostCallsEnd(effect);
        withdrawHostChangeNotice(effect);
        Instance* self = beginClose(effect);
        const auto result = closeThroughFramework(effect, index, value, ptr, opt);
        endClose(self);
        hostForgets(effect);
        instanceClosed();
        return result;
    }
    case Vst2::effProcessEvents:
        return processEvents(effect, index, value, ptr, opt);
    case Vst2::effSetBlockSize:
        return setBlockSize(effect, index, value, ptr, opt);
    case Vst2::effMainsChanged:
        return mainsChanged(effect, index, value, ptr, opt);
    case Vst2::effGetChunk:
        return getChunk(effect, index, value, ptr, opt);
    case Vst2::effSetChunk:
        hostSetsAState(effect, value > 0 && ptr != nullptr);
        return setChunk(effect, index, value, ptr, opt);
    default:
        return callFramework(effect, opcode, index, value, ptr, opt);
    }
}

}  // namespace

Vst2::VstIntPtr callFramework(Vst2::AEffect* effect, int opcode, int index, Vst2::VstIntPtr value, void* ptr,
                              float opt) {
    return frameworkDispatcher.load()(effect, opcode, index, value, ptr, opt);
}

}  // namespace vstplugin

// The deliverables' entry point (the legacy "main" is linked to it too).
extern "C" __attribute__((visibility("default"))) Vst2::AEffect* VSTPluginMain(Vst2::audioMasterCallback audioMaster) {
    vstplugin::watchForks();
    // A forked child that cannot run the framework: no instance, and why.
    if (const char* why = vstplugin::makeReadyAfterFork()) {
        std::fprintf(stderr, "lyrant: no instance in this process: %s; make instances before forking or in a "
                             "process that was not forked from one holding an instance\n", why);
        return nullptr;
    }
    const std::lock_guard<std::recursive_mutex> gate(vstplugin::messageWork());
    // The framework connects to the display here (for the first instance) and
    // looks its window-manager atoms up then: they exist by that time.
    const auto atoms = editor::WindowManagerAtoms::create();
    auto* effect = lyrantFrameworkVSTPluginMain(vstplugin::hostCallbackFor(audioMaster));
    if (effect != nullptr) {
        vstplugin::instanceServedBy(effect, audioMaster);
        vstplugin::instanceMade();
        vstplugin::frameworkDispatcher.store(effect->dispatcher);
        vstplugin::guardHostCalls(effect);
        effect->dispatcher = &vstplugin::guardedDispatcher;
    }
    return effect;
}
