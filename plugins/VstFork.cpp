// Processes forked from one that holds instances: see VstFork.h.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include "plugins/VstChunks.h"
#include "plugins/VstEditorLoop.h"
#include "plugins/VstEditorWindows.h"
#include "plugins/VstFork.h"
#include "plugins/VstHostCallbacks.h"
#include "plugins/VstHostCalls.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <X11/Xlibint.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace vstplugin {

namespace {

// What this file reaches of the framework's private parts (by mangled
// symbol, by a mirror of a class's layout, through explicit instantiation)
// is JUCE 7.0.5's, as Debian's juce-modules-source ships it:
// - juce::InternalMessageQueue (juce_events/native/juce_linux_Messaging.cpp):
//   no bases, no virtual functions, `CriticalSection lock` its first member;
//   its JUCE_DECLARE_SINGLETON holder `singletonHolder`;
// - juce::Timer::TimerThread (juce_events/timers/juce_Timer.cpp): its bases
//   Thread, DeletedAtShutdown, AsyncUpdater in that order, then
//   `std::vector<TimerCountdown> timers` ({Timer*, int}) and
//   `WaitableEvent callbackArrived`; its statics `lock` and `instance`;
// - juce::Thread's threadHandle, threadId, startStopLock,
//   startSuspensionEvent, defaultEvent and shouldExit, juce::Timer's
//   positionInQueue and timerPeriodMs, juce::MessageThread's
//   threadInitialised (their names and types are checked by the compiler).
// A missing symbol fails the link, a renamed member the build, but a moved
// member would fail silently at the first fork: any other version of the
// framework fails the build here until these are checked against its
// sources (and the fork tests' own mirror of the queue, in
// tests/plugin/ForkedHostPluginTests.cpp).
static_assert(JUCE_MAJOR_VERSION == 7 && JUCE_MINOR_VERSION == 0 && JUCE_BUILDNUMBER == 5,
              "plugins/VstFork.cpp mirrors JUCE 7.0.5's private layouts: check juce::InternalMessageQueue (its "
              "lock the first member, no bases or virtuals), juce::Timer::TimerThread (bases, then timers, then "
              "callbackArrived; statics lock and instance) and the private members named there against this "
              "version's sources, update the mirrors and the symbols, then the version checked here");

using MessageThreadHold = juce::SharedResourcePointer<juce::MessageThread>;

// How long a fork waits for the entry point's lock and for the framework's
// message thread to stop (it may be running a long message).
constexpr auto kForkWait = std::chrono::seconds(5);

std::atomic<int> liveInstances{0};

// The framework's timer list lock, which its timer thread takes many times
// a second: held by that thread at the fork, it would stay held in the child
// by a thread that is not there (the child's first timer aborts in the
// priority-inheritance futex). A fork takes it first; the child makes it anew.
extern juce::CriticalSection frameworkTimerLock asm("_ZN4juce5Timer11TimerThread4lockE");

// The framework's message queue (juce::InternalMessageQueue, private to its
// Linux messaging file), whose lock is its first member, through its
// singleton holder (a lock of the holder's own, then the instance). A thread
// posting a message at the fork (the framework's timer thread, any thread
// that triggers an update) holds that lock while it adds to the queue: the
// child found the queue half changed, and deleting the parent's message
// manager there crashed on it. A fork takes the lock last; the child makes it
// anew. The holder is the framework's own template (its layout follows the
// framework's header); the queue is mirrored up to its lock.
struct InternalMessageQueueLayout {
    juce::CriticalSection lock;
};
using MessageQueueHolder = juce::SingletonHolder<InternalMessageQueueLayout, juce::CriticalSection, false>;
extern MessageQueueHolder frameworkMessageQueue asm("_ZN4juce20InternalMessageQueue15singletonHolderE");

bool enterWithin(juce::CriticalSection& lock, std::chrono::steady_clock::duration wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (!lock.tryEnter()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// What the child finds after the atFork.
enum class Child { nothingInherited, toAdopt, refused, ready };

// Written by the forking thread between the prepare handler and the parent's
// or child's; read in the child afterwards. One per thread: two threads may
// fork at once (a host's two threads, the framework's own child processes),
// and each fork's handlers run on its own thread; a shared one was cleared
// by the other fork's handlers halfway (the parent's message thread was
// never started again, its entry lock never let go).
struct Fork {
    bool holdsGate = false;
    MessageThreadHold* thread = nullptr;  // held across the fork while instances live
    ::Display* display = nullptr;         // the framework's display connection
    ::Display* guard = nullptr;           // the editor windows' guard's
    bool signalled = false;               // this fork asked the thread to stop
    bool holdsTimerLock = false;
    bool holdsChunkCalls = false;
    bool holdsBlocks = false;
    juce::CriticalSection* heldQueueLock = nullptr;
    Child child = Child::nothingInherited;
    const char* refusal = nullptr;
};
thread_local Fork atFork;

std::atomic<bool> forkedChild{false};
std::atomic<bool> inert{false};        // in a refused child that inherited instances
std::atomic<bool> inertSaid{false};
std::atomic<bool> editorsCutOff{false};
std::atomic<bool> frameworkKeptUp{false};  // in a child that adopted the parent's instances
std::mutex adoption;  // made anew in the child before use
// In the child: set by the fork handler; changed later only under `adoption`
// (a refused child's never).
Child childState = Child::nothingInherited;
const char* childRefusal = nullptr;
MessageThreadHold* childThread = nullptr;
bool childThreadStoppedByFork = false;

// The message thread's "started" event (the framework keeps it private).
template <juce::WaitableEvent juce::MessageThread::*Event>
struct StartedEvent {
    friend juce::WaitableEvent& initialisedEvent(juce::MessageThread& thread) { return thread.*Event; }
};
template struct StartedEvent<&juce::MessageThread::threadInitialised>;
juce::WaitableEvent& initialisedEvent(juce::MessageThread& thread);

// A thread's request to stop (the framework has no call that withdraws it).
template <std::atomic<bool> juce::Thread::*Flag>
struct StopRequest {
    friend std::atomic<bool>& stopRequest(juce::Thread& thread) { return thread.*Flag; }
};
template struct StopRequest<&juce::Thread::shouldExit>;
std::atomic<bool>& stopRequest(juce::Thread& thread);

// The framework's timer thread (juce::Timer::TimerThread, private to the
// framework's timer file): its bases and members in their order, so that a
// child can reach the thread and its wake-up of the object it inherits.
struct TimerThreadLayout : juce::Thread, juce::DeletedAtShutdown, juce::AsyncUpdater {
    struct Countdown {
        juce::Timer* timer;
        int countdownMs;
    };
    std::vector<Countdown> timers;
    juce::WaitableEvent callbackArrived;
};
extern TimerThreadLayout* frameworkTimerThread asm("_ZN4juce5Timer11TimerThread8instanceE");

// Private members the framework has no call for, reached through explicit
// instantiation.
template <typename Tag, typename Tag::Type Member>
struct Reach {
    friend typename Tag::Type member(Tag) { return Member; }
};
#define LYRANT_REACH(Name, Class, MemberType, Member)          \
    struct Name {                                              \
        using Type = MemberType Class::*;                      \
        friend Type member(Name);                              \
    };                                                         \
    template struct Reach<Name, &Class::Member>
LYRANT_REACH(ThreadHandle, juce::Thread, std::atomic<void*>, threadHandle);
LYRANT_REACH(ThreadNumber, juce::Thread, std::atomic<juce::Thread::ThreadID>, threadId);
LYRANT_REACH(StartStopLock, juce::Thread, juce::CriticalSection, startStopLock);
LYRANT_REACH(StartEvent, juce::Thread, juce::WaitableEvent, startSuspensionEvent);
LYRANT_REACH(WakeEvent, juce::Thread, juce::WaitableEvent, defaultEvent);
LYRANT_REACH(PlaceInQueue, juce::Timer, std::size_t, positionInQueue);
LYRANT_REACH(TimerPeriod, juce::Timer, int, timerPeriodMs);
#undef LYRANT_REACH

// In a child that adopted the parent's instances: the timer thread's object
// came with their timers, its thread did not, so no timer ran there (no
// value report reached the host). The thread is started anew on the same
// object, its lock and events made anew (the parent's thread may have held
// or waited on them; the timer list lock is made anew before). Nothing is
// started when the list does not read as the framework keeps it.
void reviveTimerThread() {
    TimerThreadLayout* const timers = frameworkTimerThread;
    if (timers == nullptr)
        return;
    const auto& list = timers->timers;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].timer == nullptr || list[i].timer->*member(PlaceInQueue{}) != i ||
            list[i].timer->*member(TimerPeriod{}) <= 0)
            return;
    juce::Thread& thread = *timers;
    new (&(thread.*member(StartStopLock{}))) juce::CriticalSection();
    new (&(thread.*member(StartEvent{}))) juce::WaitableEvent();
    new (&(thread.*member(WakeEvent{}))) juce::WaitableEvent();
    new (&timers->callbackArrived) juce::WaitableEvent();
    (thread.*member(ThreadHandle{})).store(nullptr);
    (thread.*member(ThreadNumber{})).store(nullptr);
    thread.startThread(juce::Thread::Priority::high);
}

// A child's own timer thread, stopped with its last instance (as the
// framework's shutdown stops it in any process) and started with the next.
void stopTimerThread() {
    if (TimerThreadLayout* const timers = frameworkTimerThread; timers != nullptr && timers->isThreadRunning()) {
        timers->signalThreadShouldExit();
        timers->callbackArrived.signal();
        timers->stopThread(4000);
    }
}

void startTimerThread() {
    if (TimerThreadLayout* const timers = frameworkTimerThread; timers != nullptr)
        timers->startThread(juce::Thread::Priority::high);
}

// The framework counts a thread ended before the C library has finished
// ending it, under locks of the library's own (its resolver state is let go
// under one): forked then, the child kept that lock held, every thread that
// ended there waited for ever and name lookups hung. A fork waits for the
// message thread it stopped to be gone. Linux names a thread's CPU clock
// after the thread's kernel number.
pid_t kernelThreadOf(juce::Thread& thread) {
    clockid_t clock = 0;
    const auto handle = static_cast<pthread_t>(reinterpret_cast<std::uintptr_t>(thread.getThreadId()));
    if (pthread_getcpuclockid(handle, &clock) != 0)
        return 0;
    return static_cast<pid_t>(~(clock >> 3));
}

bool goneWithin(pid_t task, std::chrono::steady_clock::duration wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (task > 0 && ::syscall(SYS_tgkill, ::getpid(), task, 0) == 0) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

bool lockWithin(std::recursive_mutex& gate, std::chrono::steady_clock::duration wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (!gate.try_lock()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void beforeFork() {
    atFork = {};
    if (onFrameworkMessageThread() || onNoticeThread()) {
        // It cannot wait for itself to stop (JUCE's child processes, which
        // run another program at once); the calls that thread held back are
        // its own, made for it.
        atFork.child = Child::refused;
        atFork.refusal = "it was forked from the plug-in's message thread";
        return;
    }
    // Taken before the count is read: an instance being made (the first
    // one too) is whole before the fork.
    atFork.holdsGate = lockWithin(messageWork(), kForkWait);
    if (!atFork.holdsGate) {
        atFork.child = Child::refused;
        atFork.refusal = "another thread was making, opening or closing an instance when it was forked";
        return;
    }
    if (liveInstances.load() == 0)
        return;
    try {
        atFork.thread = new MessageThreadHold();
    } catch (const std::bad_alloc&) {
        atFork.child = Child::refused;
        atFork.refusal = "there was no memory to prepare the fork";
        return;
    }
    auto& thread = **atFork.thread;
    if (thread.isRunning()) {
        const pid_t task = kernelThreadOf(thread);
        thread.signalThreadShouldExit();
        atFork.signalled = true;
        if (!thread.waitForThreadToExit(static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(kForkWait).count())) ||
            !goneWithin(task, kForkWait)) {
            atFork.child = Child::refused;
            atFork.refusal = "the plug-in's message thread was busy when it was forked";
            return;
        }
    }
    // Before the timer lock, which a state being set may take (a timer started).
    atFork.holdsChunkCalls = holdChunkCallsForFork(kForkWait);
    if (!atFork.holdsChunkCalls) {
        atFork.child = Child::refused;
        atFork.refusal = "another thread's state call was busy when it was forked";
        return;
    }
    // After the message thread has stopped: it takes the lock to run the timers.
    atFork.holdsTimerLock = enterWithin(frameworkTimerLock, kForkWait);
    if (!atFork.holdsTimerLock) {
        atFork.child = Child::refused;
        atFork.refusal = "the plug-in's timers were busy when it was forked";
        return;
    }
    // Last, so that the parent's blocks are held off (silent) across the fork
    // only: one under way holds the processor's callback lock.
    atFork.holdsBlocks = true;
    if (!holdBlocksForFork(kForkWait)) {
        atFork.child = Child::refused;
        atFork.refusal = "a block was being processed when it was forked";
        return;
    }
    // After the blocks: a thread that posts holds no other lock meanwhile.
    if (auto* queue = frameworkMessageQueue.instance.load()) {
        juce::CriticalSection* const queueLock = &queue->lock;
        if (!enterWithin(*queueLock, kForkWait)) {
            atFork.child = Child::refused;
            atFork.refusal = "the plug-in's message queue was busy when it was forked";
            return;
        }
        atFork.heldQueueLock = queueLock;
    }
    if (auto* windowing = juce::XWindowSystem::getInstanceWithoutCreating())
        atFork.display = windowing->getDisplay();
    atFork.guard = guardConnection();
    atFork.child = Child::toAdopt;
}

void afterForkInParent() {
    if (atFork.heldQueueLock != nullptr)
        atFork.heldQueueLock->exit();
    if (atFork.holdsBlocks)
        releaseBlocksAfterFork();
    if (atFork.holdsChunkCalls)
        releaseChunkCallsAfterFork();
    if (atFork.holdsTimerLock)
        frameworkTimerLock.exit();
    if (atFork.thread != nullptr) {
        auto& thread = **atFork.thread;
        // One still busy (a host callback that waits for the host's thread,
        // which forked) keeps running: asked to stop, it ended after that
        // message and the parent's instances ran no messages any more (no
        // display update, no state finished) until an editor was opened and
        // closed. One stopped here is started again.
        if (atFork.signalled) {
            stopRequest(thread).store(false);
            if (!thread.isRunning())
                thread.start();
        }
        delete atFork.thread;
    }
    if (atFork.holdsGate)
        messageWork().unlock();
    atFork = {};
}

// A display connection of the parent's, in the child: its stream is the
// parent's. Writes here go nowhere (a shutdown of the socket, as a close of
// the connection makes, would end the parent's), and marked broken, it does
// no I/O at all: the X calls of an editor inherited open (a state set, its
// close) return at once instead of reading the end of the stream, which Xlib
// answers by ending the process.
void cutOff(::Display* display) {
    display->flags |= XlibDisplayIOError;
    const int nowhere = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nowhere >= 0) {
        ::dup3(nowhere, display->fd, O_CLOEXEC);
        ::close(nowhere);
    }
}

void afterForkInChild() {
    // Owned by threads that are gone (or by this one under the parent's
    // thread number, which a recursive mutex checks): unlocked anew.
    new (&messageWork()) std::recursive_mutex();
    new (&adoption) std::mutex();
    if (atFork.holdsTimerLock)
        new (&frameworkTimerLock) juce::CriticalSection();
    if (atFork.heldQueueLock != nullptr)
        new (atFork.heldQueueLock) juce::CriticalSection();
    if (atFork.holdsChunkCalls)
        resetChunkCallsInChild();
    // A child refused for a block under way keeps the hold: its inherited
    // instances output silence.
    if (atFork.holdsBlocks && atFork.child != Child::refused)
        releaseBlocksAfterFork();
    if (atFork.display != nullptr) {
        cutOff(atFork.display);
        editorsCutOff.store(true);
    }
    if (atFork.guard != nullptr)
        cutOff(atFork.guard);
    childState = atFork.child;
    childRefusal = atFork.refusal;
    childThread = atFork.thread;
    childThreadStoppedByFork = atFork.signalled;
    forkedChild.store(atFork.child != Child::nothingInherited);
    // The framework cannot run here: what was inherited of it stays as the
    // parent's threads left it (locks held, a message half dispatched), and
    // the instances do nothing.
    if (atFork.child == Child::refused && liveInstances.load() > 0) {
        makeInheritedInstancesInert();
        inert.store(true);
    }
}

}  // namespace

void watchForks() {
    static std::once_flag once;
    std::call_once(once, [] { pthread_atfork(&beforeFork, &afterForkInParent, &afterForkInChild); });
}

void instanceMade() {
    liveInstances.fetch_add(1);
    // In a child that keeps the framework up, after its last close (under
    // the entry point's lock).
    if (frameworkKeptUp.load()) {
        if (childThread != nullptr && !(*childThread)->isRunning())
            (*childThread)->start();
        startTimerThread();
    }
}

void instanceClosed() {
    if (liveInstances.fetch_sub(1) != 1 || !frameworkKeptUp.load())
        return;
    // The last instance of a child that keeps the framework up: its threads
    // stop, as the framework's shutdown stops them in any process; the
    // message thread that went with it stopped the message manager's loop
    // for good (later messages would be dropped): the next instance gets a
    // new one.
    const std::lock_guard<std::recursive_mutex> gate(messageWork());
    if (liveInstances.load() != 0)
        return;
    if (childThread != nullptr && !onFrameworkMessageThread())
        (*childThread)->stop();
    stopTimerThread();
    juce::MessageManager::deleteInstance();
}

const char* makeReadyAfterFork() {
    if (!forkedChild.load(std::memory_order_relaxed))
        return nullptr;
    // Set by the fork handler, before any other thread of the child ran.
    if (childState == Child::refused)
        return childRefusal;
    const std::lock_guard<std::mutex> lock(adoption);
    if (childState == Child::toAdopt) {
        const std::lock_guard<std::recursive_mutex> gate(messageWork());
        // The parent's queue and its socket, and the display's events, are
        // the parent's: a new message manager has a queue and socket of its own.
        juce::MessageManager::deleteInstance();
        juce::MessageManager::getInstance();
        // The framework's shutdown (at the last instance's close) would stop
        // and delete the parent's timer thread, which is not here: its
        // events may count waiters that are not here either, and the close
        // waited for ever for them, or for the thread and then cancelled a
        // thread of the child in its place. The framework stays up for the
        // child's life (its exit runs no shutdown either).
        new juce::ScopedJuceInitialiser_GUI();
        frameworkKeptUp.store(true);
        // Kept for the child's life: the fork may also have left a hold on
        // the forking thread's stack (an idle under way), so the thread's
        // end does not follow the last close; it is stopped there and
        // started with the next instance (instanceClosed, instanceMade).
        if (childThread != nullptr && !(*childThread)->isRunning()) {
            (*childThread)->start();
            // Stopped in the parent by an editor's host-driven loop (not by
            // the fork): that loop starts the thread again when it ends (the
            // editor's close), and would wait 10 s for a start already made.
            // The start is reported done for it.
            if (!childThreadStoppedByFork)
                initialisedEvent(**childThread).signal();
        }
        reviveTimerThread();
        childState = Child::ready;
        forkedChild.store(false);
    }
    return nullptr;
}

bool inheritedInstancesInert() { return inert.load(std::memory_order_relaxed); }

Vst2::VstIntPtr answerInertly(Vst2::AEffect* effect, int opcode) {
    // Not on the audio thread's event calls (nor from the processing
    // entries, which output silence without a word).
    if (opcode != Vst2::effProcessEvents && !inertSaid.exchange(true))
        std::fprintf(stderr, "lyrant: the instances this process inherited do nothing here: %s; they output "
                             "silence and can only be closed\n", childRefusal);
    if (opcode == Vst2::effClose) {
        letGoOfInertInstance(effect);
        liveInstances.fetch_sub(1);
    }
    return 0;
}

bool editorsCutOffByFork() { return editorsCutOff.load(std::memory_order_relaxed); }

}  // namespace vstplugin
