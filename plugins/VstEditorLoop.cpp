// The host-driven event loop's repairs: see VstEditorLoop.h.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "core/plugin/EditorServices.h"
#include "plugins/VstEditorLoop.h"
#include "plugins/VstEditorWindows.h"
#include "plugins/VstHostCallbacks.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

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

// How deep this thread is in running the messages (an idle, a stand-in
// round, a close's last turn): a host call made from inside them may come
// back with an editor call, and the framework's loop is not entered again
// from there.
thread_local int runningMessages = 0;

struct RunningMessages {
    RunningMessages() { ++runningMessages; }
    ~RunningMessages() { --runningMessages; }
    RunningMessages(const RunningMessages&) = delete;
    RunningMessages& operator=(const RunningMessages&) = delete;
};

void dispatchEventsXlibHolds();

// Before the instance's editor goes, on the message thread: the input that
// reached the framework's connection is taken (the mouse's moves and release
// are handled as they are read), and the messages it posted run (a typed
// value's Return and a menu's choice are carried out from a message), as at
// an idle; then what the editor still holds pressed is let go. From inside a
// call made while the messages run on this thread only the input is read.
void editorInputEnds(Vst2::AEffect* effect) {
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    if (auto* display = system != nullptr ? system->getDisplay() : nullptr) {
        const bool nested = runningMessages > 0;
        const RunningMessages here;
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(ConnectionNumber(display));
        if (!nested) {
            juce::SharedResourcePointer<juce::HostDrivenEventLoop>()->processPendingEvents();
            dispatchEventsXlibHolds();
        }
    }
    letGoOfTheMouseIn(effect);
}

// The framework's effEditClose, its modal states ended first. A resize held
// back for the editor is not made once it is gone.
void closeEditorThroughFramework(Vst2::AEffect* effect) {
    editorSizingEnds(effect);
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

// Events that Xlib read from the framework's connection while the messages
// ran (a window's destruction waits for the server, and the exposures of what
// it uncovered arrive before the answer) wait in Xlib's queue, where the
// framework's loop, woken only when the connection's socket is readable,
// never looks: the area under a closed dialog stayed unpainted until the
// next event reached the socket (the pointer moving over the editor). They
// are handed to the framework's reader of that connection, and the messages
// they cause run, until none waits.
void dispatchEventsXlibHolds() {
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display == nullptr)
        return;
    for (int round = 0; round < 16; ++round) {
        int queued = 0;
        {
            const juce::XWindowSystemUtilities::ScopedXLock lock;
            queued = XEventsQueued(display, QueuedAlready);
        }
        if (queued == 0)
            return;
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(ConnectionNumber(display));
        juce::SharedResourcePointer<juce::HostDrivenEventLoop>()->processPendingEvents();
    }
}

using Clock = std::chrono::steady_clock;

// When a host last ran the messages (effEditIdle) or opened an editor.
std::atomic<Clock::rep> lastHostIdle{0};

void noteHostIdle() { lastHostIdle.store(Clock::now().time_since_epoch().count()); }

Clock::duration hostSilentFor() { return Clock::now().time_since_epoch() - Clock::duration(lastHostIdle.load()); }

// The editors open (under messageWork()).
std::set<Vst2::AEffect*>& openEditors() {
    static std::set<Vst2::AEffect*> editors;
    return editors;
}

void editorClosed(Vst2::AEffect* effect);
void closeEditorsWhoseWindowIsGone();

// The stand-in idler's thread (below). In a child forked on it, the thread
// runs the host's code, no rounds.
thread_local bool onStandInThread = false;
const bool standInForgottenInChildren = [] {
    return pthread_atfork(nullptr, nullptr, [] { onStandInThread = false; }) == 0;
}();

// Under messageWork(), on a thread that runs the messages for a while (the
// stand-in idler, or a host call from inside one of its host calls): the
// thread that had the role takes it back at its next call.
void takeMessageThreadRole(juce::MessageManager& messages) {
    const auto previous = messages.getCurrentMessageThread();
    if (previous != nullptr && previous != juce::Thread::getCurrentThreadId())
        handBackTo.store(previous);
    messages.setCurrentThreadAsMessageThread();
}

// A host that never idles its editors (a JUCE host that runs its own loop and
// sends no effEditIdle, seen with DawDreamer) would leave them unpainted and
// deaf to clicks: with an editor open the framework's own message thread is
// stopped and only idle calls run the messages. While an editor is open this
// thread runs them instead whenever the host has not done so for a while,
// taking the message thread's role for the time (no host call runs on that
// thread meanwhile: see holdWhileOnTheDrivenMessageThread); the host's thread
// takes the role back at its next call. A host that idles is left alone.
// It makes no host call while it holds anything (they are held back,
// VstHostCallbacks.h): it makes them after the round, holding nothing.
class StandInIdler {
public:
    static constexpr auto kPatience = std::chrono::milliseconds(200);  // host silence before it runs
    static constexpr auto kTick = std::chrono::milliseconds(20);       // then as often as a host idles

    // At the library's teardown (process exit): a thread still inside a host
    // call is waited for, so that none of its code runs once the statics go.
    ~StandInIdler() {
        stop(false);
        for (auto& old : leaving)
            if (old->thread.get_id() != std::this_thread::get_id())
                old->thread.join();
            else
                old->thread.detach();
        leaving.clear();
    }

    // Under messageWork().
    void start() {
        if (current != nullptr && owner == getpid())
            return;
        // A forked child's copy names the parent's threads, which it never had.
        if ((current != nullptr || !leaving.empty()) && owner != getpid())
            forgetTheParentsThreads();
        joinThoseLeft();
        owner = getpid();
        current = std::make_unique<Worker>();
        current->thread = std::thread([this, self = current.get()] { run(*self); });
        running.store(true);
    }

    // Under messageWork() (a round never waits for it: it only tries it).
    // Never waits for a host call under way on the thread. What its last
    // round held back is sent from here (not at the process's exit, when the
    // host may be gone).
    void stop(bool sendWhatWasHeldBack = true) {
        running.store(false);
        if (current == nullptr && leaving.empty())
            return;
        if (owner != getpid()) {
            // A forked child: the threads are the parent's.
            forgetTheParentsThreads();
            return;
        }
        if (auto worker = std::move(current)) {
            {
                const std::lock_guard lock(mutex);
                worker->stopping.store(true);
            }
            wake.notify_all();
            const auto id = worker->thread.get_id();
            const bool self = id == std::this_thread::get_id();
            // It takes no more held-back calls (the flag is read as it takes
            // one); those still waiting go from here, but those behind a
            // call in the host's hands on another thread: that thread makes
            // them after it (the notice thread, after the idler's own).
            if (!self && sendWhatWasHeldBack)
                sendHostCallsHeldBack();
            if (self || hostCallUnderWayOn(id))
                leaving.push_back(std::move(worker));
            else
                worker->thread.join();
        }
        joinThoseLeft();
    }

    bool isRunning() const { return running.load(); }

private:
    struct Worker {
        std::atomic<bool> stopping{false};  // written under the mutex
        std::thread thread;
    };

    // In a forked child. The parent's thread may have held the lock or
    // waited on the wake-up at the fork: both are made anew (destroyed, the
    // wake-up would wait for ever for that waiter, at the child's exit).
    void forgetTheParentsThreads() {
        (void)current.release();
        for (auto& old : leaving)
            (void)old.release();
        leaving.clear();
        new (&mutex) std::mutex();
        new (&wake) std::condition_variable();
    }

    // Threads stopped while inside a host call (from inside it, or from
    // another thread, which never waits for one), joined by any other thread
    // once out of it: a stopped thread takes no other.
    void joinThoseLeft() {
        std::vector<std::unique_ptr<Worker>> still;
        for (auto& old : leaving) {
            const auto id = old->thread.get_id();
            if (id != std::this_thread::get_id() && !hostCallUnderWayOn(id))
                old->thread.join();
            else
                still.push_back(std::move(old));
        }
        leaving = std::move(still);
    }

    void run(Worker& self) {
        holdBackThisThreadsHostCalls();
        onStandInThread = true;
        std::unique_lock lock(mutex);
        while (!wake.wait_for(lock, kTick, [&] { return self.stopping.load(); })) {
            lock.unlock();
            round();
            sendHostCallsHeldBack(&self.stopping);
            lock.lock();
        }
    }

    static void round() {
        if (hostSilentFor() < kPatience)
            return;
        std::unique_lock<std::recursive_mutex> gate(messageWork(), std::try_to_lock);
        if (!gate.owns_lock() || openEditors().empty() || frameworkMessageThreadRuns())
            return;
        auto* messages = juce::MessageManager::getInstanceWithoutCreating();
        if (messages == nullptr)
            return;
        // The host's thread takes the role back at its next call, after this
        // round (it waits for the gate).
        takeMessageThreadRole(*messages);
        closeEditorsWhoseWindowIsGone();
        if (openEditors().empty())
            return;
        const RunningMessages here;
        juce::SharedResourcePointer<juce::HostDrivenEventLoop>()->processPendingEvents();
        dispatchEventsXlibHolds();
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::unique_ptr<Worker> current;
    std::vector<std::unique_ptr<Worker>> leaving;  // stopped inside a host call, not yet joined
    pid_t owner = 0;
    std::atomic<bool> running{false};
};

StandInIdler& standInIdler() {
    static StandInIdler idler;
    return idler;
}

// After a call that may have opened or closed an editor.
void editorOpened(Vst2::AEffect* effect) {
    openEditors().insert(effect);
    noteHostIdle();
    standInIdler().start();
}

void editorClosed(Vst2::AEffect* effect) {
    openEditors().erase(effect);
    if (openEditors().empty()) {
        standInIdler().stop();
        // The framework's own thread runs the messages again: a host thread
        // that lent the role (to the stand-in idler) has nothing to take back.
        handBackTo.store(nullptr);
    }
}

// Editors whose window died with the host's before anything paints into
// them (see VstEditorWindows.h).
void closeEditorsWhoseWindowIsGone() {
    for (auto* orphan : editorsWhoseWindowIsGone()) {
        closeEditorThroughFramework(orphan);
        editorClosed(orphan);
    }
}

}  // namespace

std::unique_lock<std::recursive_mutex> holdWhileOnTheDrivenMessageThread() {
    if (!standInIdler().isRunning() || onFrameworkMessageThread())
        return {};
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    const auto self = juce::Thread::getCurrentThreadId();
    if (messages == nullptr || (!messages->isThisTheMessageThread() && handBackTo.load() != self))
        return {};
    std::unique_lock<std::recursive_mutex> gate(messageWork());
    takeBackMessageThreadIfLent();
    return gate;
}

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
    if (!onStandInThread) {
        // Calls the stand-in idler held back go first, in order, before this
        // call's own, but those behind a call another thread has in the
        // host's hands (never waiting for it: that call may wait for this
        // thread), which that thread makes after it.
        sendHostCallsHeldBack();
    } else if (auto* messages = juce::MessageManager::getInstanceWithoutCreating()) {
        // From inside a host call the stand-in idler makes after its round:
        // the host's thread may have taken the role back meanwhile, and the
        // framework's editor calls wait for the message thread.
        takeMessageThreadRole(*messages);
    }
    // Editors whose window died with the host's close before anything paints
    // into them (see VstEditorWindows.h).
    closeEditorsWhoseWindowIsGone();
    switch (opcode) {
    case Vst2::effEditOpen: {
        // The framework deletes the instance's editor first.
        releaseEditorWindow(effect);
        // No such window: the framework would create or reparent its window
        // into it. Nothing opens, and the editor goes as the framework's
        // effEditOpen would have deleted it.
        if (!hostWindowExists(ptr)) {
            closeEditorThroughFramework(effect);
            editorClosed(effect);
            return 0;
        }
        const auto result = callFramework(effect, opcode, index, value, ptr, opt);
        if (result != 0) {
            rememberEditorWindow(effect, ptr);
            editorOpened(effect);
        } else {
            editorClosed(effect);
        }
        return result;
    }
    case Vst2::effEditClose:
        editorInputEnds(effect);
        releaseEditorWindow(effect);
        closeEditorThroughFramework(effect);
        editorClosed(effect);
        return 0;
    case Vst2::effEditIdle: {
        // No editor holds the host-driven loop: the framework's own thread
        // runs the messages, and driving them here would stop it and start it
        // again, waiting for whatever it runs (perhaps a call to this host).
        if (frameworkMessageThreadRuns())
            return 0;
        noteHostIdle();
        // From inside a call made while this thread runs the messages (a
        // host that answers a display update with an idle): they run already.
        if (runningMessages > 0)
            return 0;
        const RunningMessages here;
        const auto result = callFramework(effect, opcode, index, value, ptr, opt);
        dispatchEventsXlibHolds();
        return result;
    }
    default:
        break;
    }
    return callFramework(effect, opcode, index, value, ptr, opt);
}

void editorGesturesEnd(Vst2::AEffect* effect) {
    const std::lock_guard<std::recursive_mutex> gate(messageWork());
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    // No editor of the instance holds the host-driven loop: none is open.
    if (messages == nullptr || openEditors().count(effect) == 0 || frameworkMessageThreadRuns())
        return;
    // As the close takes it after this (closeThroughFramework); a host thread
    // that had it takes it back at its next call.
    if (!messages->isThisTheMessageThread())
        takeMessageThreadRole(*messages);
    // Editors whose window died with the host's, before the messages run
    // (see VstEditorWindows.h).
    closeEditorsWhoseWindowIsGone();
    if (openEditors().count(effect) == 0)
        return;
    editorInputEnds(effect);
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
        const auto result = callFramework(effect, Vst2::effClose, index, value, ptr, opt);
        editorClosed(effect);
        return result;
    }
    if (frameworkMessageThreadRuns()) {
        forgetEditorWindow(effect);
        editorClosed(effect);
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
    editorClosed(effect);
    // The role stays here only while another editor still holds the loop;
    // otherwise the framework's own thread has taken it.
    if (auto* after = juce::MessageManager::getInstanceWithoutCreating();
        after != nullptr && after->isThisTheMessageThread())
        handBackTo.store(previous);
    return result;
}

}  // namespace vstplugin
