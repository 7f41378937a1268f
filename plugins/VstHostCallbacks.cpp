// The plug-in's calls to the host: see VstHostCallbacks.h.
#include <juce_core/juce_core.h>

#include "plugins/VstHostCallbacks.h"

#include "plugins/VstEditorLoop.h"

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

extern "C" std::intptr_t lyrant_call_surviving_thread_end(std::intptr_t (*call)(void*), void* context, int* ended);

namespace vstplugin {

namespace {

using Callback = Vst2::audioMasterCallback;

// Which host made each instance (hosts are free to hand each instance a
// callback of its own), and how often the host set each of its values and
// its state: found without locks, entries never freed while the library is
// loaded (a closed instance's entry goes to the next one).
struct Served {
    std::atomic<Vst2::AEffect*> effect{nullptr};
    std::atomic<Callback> host{nullptr};
    std::atomic<std::uint32_t> statesSet{0};
    std::atomic<std::atomic<std::uint32_t>*> valuesSet{nullptr};  // one per parameter
    std::atomic<int> parameters{0};
    // See displayUpdatesWithheld().
    std::atomic<bool> displayUpdatesWithheld{false};
    // Set at effClose once the calls the instance made before it are sent:
    // what its teardown tells the host from then on is not made.
    std::atomic<bool> callsEnded{false};
    Served* next = nullptr;
};

std::atomic<Served*> served{nullptr};
std::mutex* servedChange = new std::mutex;  // made anew in a forked child

// The host of the instance being made (its calls name an AEffect not yet
// known, or none).
std::atomic<Callback> latestHost{nullptr};

Served* servedEntry(const Vst2::AEffect* effect) {
    if (effect != nullptr)
        for (auto* s = served.load(std::memory_order_acquire); s != nullptr; s = s->next)
            if (s->effect.load(std::memory_order_acquire) == effect)
                return s;
    return nullptr;
}

Callback hostOf(const Vst2::AEffect* effect) {
    if (auto* s = servedEntry(effect))
        return s->host.load(std::memory_order_relaxed);
    return latestHost.load();
}

// How often the host set the value, and the state, so far (a report made
// before either changes would put an older value back).
std::uint64_t hostSets(const Vst2::AEffect* effect, int index) {
    auto* s = servedEntry(effect);
    if (s == nullptr)
        return 0;
    std::uint64_t sets = std::uint64_t{s->statesSet.load()} << 32;
    if (index >= 0 && index < s->parameters.load())
        sets |= s->valuesSet.load()[index].load();
    return sets;
}

// The host ended one of the plug-in's threads inside a call, or its
// interpreter ended, or the process is exiting: the plug-in's own threads
// make no more calls.
std::atomic<bool> hostEndsCallingThreads{false};
std::atomic<bool> processExiting{false};

// Python's interpreter, in a process that runs one (a client that loaded the
// plug-in through ctypes or a host library): its Py_IsInitialized, found by
// name when an instance is made (the plug-in does not link Python). Python
// ends the threads that call into it while it shuts down, but a call that
// starts once the shutdown has freed the interpreter finds nothing there
// (ctypes' callback faults), and the process's exit, where the plug-in's
// threads stop, comes only after that.
using InterpreterRuns = int (*)();
std::atomic<InterpreterRuns> interpreterRuns{nullptr};
std::atomic<bool> interpreterRan{false};  // when an instance was made

void watchTheInterpreter() {
    if (interpreterRuns.load() == nullptr)
        interpreterRuns.store(reinterpret_cast<InterpreterRuns>(dlsym(RTLD_DEFAULT, "Py_IsInitialized")));
    if (const auto runs = interpreterRuns.load(); runs != nullptr && runs() != 0)
        interpreterRan.store(true);
}

// Whether the plug-in's own threads may still call the host: not once the
// interpreter that ran has begun to end (for good: the host's callbacks were
// its).
bool ownThreadsMayCall() {
    if (hostEndsCallingThreads.load() || processExiting.load())
        return false;
    if (interpreterRan.load())
        if (const auto runs = interpreterRuns.load(); runs != nullptr && runs() == 0) {
            hostEndsCallingThreads.store(true);
            return false;
        }
    return true;
}

thread_local bool standInIdler = false;  // its calls are held back
thread_local bool noticeThread = false;  // makes the message thread's calls
// Whether this thread is one of the plug-in's own (the framework's threads,
// the stand-in idler, the notice thread), once looked up.
enum class Side : unsigned char { unknown, host, plugin };
thread_local Side side = Side::unknown;
// The framework asked canDo "sizeWindow" on this thread, its calls held back,
// and was told yes: the question goes to the host with the SizeWindow that
// follows it.
thread_local bool sizeWindowAsked = false;

// The parameter a call is about (a value report, BeginEdit, EndEdit), else
// -1: the host gets these in the order they were made, per instance and
// parameter.
int parameterOf(int opcode, int index) {
    switch (opcode) {
    case Vst2::audioMasterAutomate:
    case Vst2::audioMasterBeginEdit:
    case Vst2::audioMasterEndEdit:
        return std::max(index, -1);
    default:
        return -1;
    }
}

// Calls held back and those under way, never destroyed: a stand-in idler's
// thread may still use them while the library's statics go at exit.
struct HeldCall {
    Callback host = nullptr;  // the instance's, taken when the call was made
    Vst2::AEffect* effect = nullptr;
    int opcode = 0;
    int index = 0;
    Vst2::VstIntPtr value = 0;
    float opt = 0.0f;
    std::uint64_t hostSets = 0;  // of a value report, when it was made
    bool asksFirst = false;      // a SizeWindow: canDo "sizeWindow" first, made on a yes

    int parameter() const { return parameterOf(opcode, index); }
};

// The calls the host gets one at a time, in the order they were made: those
// about one parameter of an instance (a gesture's EndEdit must not land
// before its value or while it is in the host's hands, a value not before
// an older one), else those of one kind of an instance (its SizeWindows: the
// last size holds; its display updates; its IOChanged). Calls of different
// keys may pass each other: a host answers a display update or an IOChanged
// by reading again what the plug-in holds then, whatever came between.
struct Key {
    const Vst2::AEffect* effect = nullptr;
    int opcode = 0;  // kAboutAParameter for the calls about a parameter
    int index = 0;   // the parameter

    static constexpr int kAboutAParameter = -1;

    bool operator==(const Key& other) const {
        return effect == other.effect && opcode == other.opcode && index == other.index;
    }
};

Key keyOf(const Vst2::AEffect* effect, int opcode, int index) {
    if (const int parameter = parameterOf(opcode, index); parameter >= 0)
        return {effect, Key::kAboutAParameter, parameter};
    return {effect, opcode, 0};
}

Key keyOf(const HeldCall& call) { return keyOf(call.effect, call.opcode, call.index); }

// A keyed call in the host's hands, on the thread that makes it (one held
// back, or one of another kind made at once: a thread may have several,
// each made from inside the one before, when the host answers with an
// editor call).
struct InHands {
    HeldCall call;
    std::thread::id thread;
    std::uint64_t serial = 0;  // which call of the thread
    bool dropped = false;      // its instance closed meanwhile, or (a SizeWindow) its editor
};

// The calls waiting and those in the host's hands. Any thread may send the
// calls waiting, several at once, but never two calls of one key: a thread
// takes the first waiting call whose key has none in the host's hands and
// leaves the others in line for the thread that has their key's call in
// the host's hands, which sends them after it.
struct Held {
    std::mutex mutex;
    std::deque<HeldCall> waiting;
    std::vector<InHands> inHands;
    std::vector<Vst2::AEffect*> closing;       // their calls are dropped
    std::vector<Vst2::AEffect*> closerSends;   // their waiting calls are the closing thread's to make

    bool isClosing(Vst2::AEffect* effect) const {
        return std::find(closing.begin(), closing.end(), effect) != closing.end();
    }
    bool isTheClosersToSend(const Vst2::AEffect* effect) const {
        return std::find(closerSends.begin(), closerSends.end(), effect) != closerSends.end();
    }
    // Whether a call of the key is in the host's hands.
    bool busy(const Key& key) const {
        return std::any_of(inHands.begin(), inHands.end(), [&](const InHands& c) { return keyOf(c.call) == key; });
    }
    // Whether a call of the key waits or is in the host's hands.
    bool holds(const Key& key) const {
        return busy(key) ||
               std::any_of(waiting.begin(), waiting.end(), [&](const HeldCall& c) { return keyOf(c) == key; });
    }
    // Whether `call` is a display update with a value report of its instance
    // waiting before it (`call` itself in line, or else at the end of it): a
    // host that keeps its own copy of the values holds them all when it hears
    // of the program.
    bool reportWaitsBefore(const HeldCall& call) const {
        if (call.opcode != Vst2::audioMasterUpdateDisplay)
            return false;
        for (const auto& c : waiting) {
            if (&c == &call)
                return false;
            if (c.effect == call.effect && c.opcode == Vst2::audioMasterAutomate)
                return true;
        }
        return false;
    }
    std::vector<InHands>::iterator inHandsOf(std::thread::id thread) {
        return std::find_if(inHands.begin(), inHands.end(), [&](const InHands& c) { return c.thread == thread; });
    }
    std::vector<InHands>::iterator withSerial(std::uint64_t serial) {
        return std::find_if(inHands.begin(), inHands.end(), [&](const InHands& c) { return c.serial == serial; });
    }
    // The call now goes to the host: the serial it is known by.
    std::uint64_t handOver(const HeldCall& call) {
        inHands.push_back({call, std::this_thread::get_id(), ++serials});
        return serials;
    }

    std::uint64_t serials = 0;
};

Held* held = new Held;
// Calls about a parameter waiting or in the host's hands (the callback takes
// no lock while there are none).
std::atomic<int> parameterCallsHeld{0};

// Under held->mutex: a call joins those waiting. One about a parameter goes
// right after the last one about it still waiting (a value right after a
// value takes its place: the host needs only the newer), or, when none
// waits, at the end (`last`) or first (a call from another thread that waits
// only for the one in the host's hands). An IOChanged or a SizeWindow takes
// the place of the one of its kind still waiting (the host reads again what
// the plug-in holds; the last size holds), else goes at the end. A display
// update replaces the one still waiting at the end: it comes after the
// value reports made before it.
void putInLine(const HeldCall& call, bool last) {
    auto& waiting = held->waiting;
    if (call.parameter() < 0) {
        const auto key = keyOf(call);
        if (const auto before = std::find_if(waiting.begin(), waiting.end(),
                                             [&](const HeldCall& c) { return keyOf(c) == key; });
            before != waiting.end()) {
            if (call.opcode != Vst2::audioMasterUpdateDisplay) {
                *before = call;
                return;
            }
            waiting.erase(before);
        }
    } else {
        const auto key = keyOf(call);
        const auto before =
            std::find_if(waiting.rbegin(), waiting.rend(), [&](const HeldCall& c) { return keyOf(c) == key; });
        if (before != waiting.rend() && before->opcode == Vst2::audioMasterAutomate &&
            call.opcode == Vst2::audioMasterAutomate) {
            *before = call;
            return;
        }
        parameterCallsHeld.fetch_add(1);
        if (before != waiting.rend()) {
            waiting.insert(before.base(), call);
            return;
        }
    }
    if (last)
        waiting.push_back(call);
    else
        waiting.push_front(call);
}

// Under held->mutex: a call taken out of line (sent or dropped).
void leftTheLine(const HeldCall& call) {
    if (call.parameter() >= 0)
        parameterCallsHeld.fetch_sub(1);
}

// Under own.mutex: a call in the host's hands returned (or the host ended
// the thread inside it).
void backFromTheHost(Held& own, std::uint64_t serial) {
    auto& list = own.inHands;
    if (const auto it = own.withSerial(serial); it != list.end()) {
        leftTheLine(it->call);
        list.erase(it);
    }
}

// This thread sends held calls (further up its stack, when a host answers
// one with an editor call: it sends no other from inside it).
thread_local bool sendingHere = false;

// The thread that makes the calls the framework's own message thread holds
// back (one at a time, started when one is held back, stopped at the last
// instance's close). A worker stopped inside a host call is joined once out
// of it; nothing here is freed while a worker may use it.
struct NoticeWorker {
    std::atomic<bool> stopping{false};
    std::thread thread;
};

struct Notices {
    std::mutex mutex;
    std::condition_variable wake;
    bool due = false;
    int instances = 0;  // served and not yet forgotten
    NoticeWorker* current = nullptr;
    std::vector<NoticeWorker*> leaving;
};

Notices* notices = new Notices;

// A forked child has only the forking thread: the parent's calls, whatever
// they were doing with the lock, are not its own. A fork made inside a call
// the stand-in idler delivers leaves that thread a host's thread in the
// child: its calls (the next instance's version request) go to the host.
// The notice thread is the parent's (the child starts its own).
void forgetTheParentsCalls() {
    held = new Held;
    parameterCallsHeld.store(0);
    servedChange = new std::mutex;
    standInIdler = false;
    noticeThread = false;
    side = Side::unknown;
    sendingHere = false;
    auto* fresh = new Notices;
    fresh->instances = notices->instances;
    notices = fresh;
}

const bool forksWatched = [] { return pthread_atfork(nullptr, nullptr, &forgetTheParentsCalls) == 0; }();

struct Call {
    Callback host;
    Vst2::AEffect* effect;
    int opcode;
    int index;
    Vst2::VstIntPtr value;
    void* ptr;
    float opt;
};

std::intptr_t callThrough(void* context) {
    const auto& c = *static_cast<const Call*>(context);
    return c.host(c.effect, c.opcode, c.index, c.value, c.ptr, c.opt);
}

bool onPluginsOwnThread() {
    if (standInIdler || noticeThread)
        return true;
    if (side == Side::unknown)
        side = juce::Thread::getCurrentThread() != nullptr ? Side::plugin : Side::host;
    return side == Side::plugin;
}

// The same without a look-up (on the audio thread): a thread of the
// framework's is known from its first call other than a block's on.
bool knownAsPluginsOwnThread() { return standInIdler || noticeThread || side == Side::plugin; }

bool asksCanSizeWindow(int opcode, const void* ptr) {
    return opcode == Vst2::audioMasterCanDo && ptr != nullptr &&
           std::strcmp(static_cast<const char*>(ptr), "sizeWindow") == 0;
}

// A call made now, from this thread: every call of the plug-in's own threads
// to the host goes through here.
Vst2::VstIntPtr callHost(Callback host, Vst2::AEffect* effect, int opcode, int index, Vst2::VstIntPtr value,
                         void* ptr, float opt) {
    if (host == nullptr)
        return 0;
    // The update that ends the program change on its way (or tells of the
    // state the host set since) follows: one made before would tell a host
    // waiting for that one that the blocks play the program.
    if (opcode == Vst2::audioMasterUpdateDisplay)
        if (const auto* s = servedEntry(effect); s != nullptr && s->displayUpdatesWithheld.load())
            return 0;
    Vst2::VstIntPtr answer = 0;
    if (!onPluginsOwnThread()) {
        answer = host(effect, opcode, index, value, ptr, opt);
    } else {
        if (!ownThreadsMayCall())
            return 0;
        Call call{host, effect, opcode, index, value, ptr, opt};
        int ended = 0;
        answer = lyrant_call_surviving_thread_end(&callThrough, &call, &ended);
        if (ended != 0) {
            hostEndsCallingThreads.store(true);
            return 0;
        }
    }
    return answer;
}

// Whether the call in the host's hands under `serial` was dropped meanwhile
// (its instance closed, or the editor a SizeWindow sizes; or the process
// forked: the call is the parent's).
bool droppedWhileInHands(std::uint64_t serial) {
    const std::lock_guard<std::mutex> lock(held->mutex);
    const auto it = held->withSerial(serial);
    return it == held->inHands.end() || it->dropped;
}

// A keyed call made now, from this thread, in the host's hands under
// `serial`: the host's answer. A SizeWindow the framework asked canDo
// "sizeWindow" for goes after the host is asked the same, right before it
// (as the framework asks on a host's thread), and only when it says yes and
// has not closed the instance or its editor while it answered (else 0: the
// framework sizes its own window).
Vst2::VstIntPtr makeHeldCall(const HeldCall& call, std::uint64_t serial) {
    if (call.asksFirst &&
        (callHost(call.host, call.effect, Vst2::audioMasterCanDo, 0, 0, const_cast<char*>("sizeWindow"), 0.0f) != 1 ||
         droppedWhileInHands(serial)))
        return 0;
    return callHost(call.host, call.effect, call.opcode, call.index, call.value, nullptr, call.opt);
}

// Worker: sends what is held back whenever woken, until stopped.
void sendNotices(Notices& own, NoticeWorker& self) {
    noticeThread = true;
    pthread_setname_np(pthread_self(), "Lyrant notices");
    std::unique_lock<std::mutex> lock(own.mutex);
    for (;;) {
        own.wake.wait(lock, [&] { return own.due || self.stopping.load(); });
        if (self.stopping.load())
            return;
        own.due = false;
        lock.unlock();
        sendHostCallsHeldBack(&self.stopping);
        // A child forked inside one of its calls: the thread is the host's there.
        if (!noticeThread)
            return;
        lock.lock();
    }
}

// Under own.mutex: the workers stopped, those out of their host call (never
// this thread) taken out to be joined.
std::vector<NoticeWorker*> workersToJoin(Notices& own) {
    std::vector<NoticeWorker*> out, still;
    for (auto* worker : own.leaving) {
        const auto id = worker->thread.get_id();
        if (id != std::this_thread::get_id() && !hostCallUnderWayOn(id))
            out.push_back(worker);
        else
            still.push_back(worker);
    }
    own.leaving = std::move(still);
    return out;
}

void join(const std::vector<NoticeWorker*>& workers) {
    for (auto* worker : workers) {
        worker->thread.join();
        delete worker;
    }
}

// A call the framework's message thread held back is due: the notice thread
// sends it (started now if it is not running).
void wakeNoticeThread() {
    // The library's statics are going (the process's exit): no new worker.
    if (processExiting.load())
        return;
    auto& own = *notices;
    std::vector<NoticeWorker*> done;
    {
        const std::lock_guard<std::mutex> lock(own.mutex);
        own.due = true;
        if (own.current == nullptr) {
            done = workersToJoin(own);
            auto* worker = new NoticeWorker;
            try {
                worker->thread = std::thread([&own, worker] { sendNotices(own, *worker); });
                own.current = worker;
            } catch (const std::system_error&) {
                delete worker;  // the calls wait for the next host editor call or notice
            }
        }
        own.wake.notify_all();
    }
    join(done);
}

// The notice thread stops; one inside a host call is not waited for (it
// makes no other call and is joined later).
void stopNoticeThread(Notices& own) {
    own.wake.notify_all();
    if (auto* worker = std::exchange(own.current, nullptr)) {
        worker->stopping.store(true);
        own.leaving.push_back(worker);
    }
}

// At the library's static teardown (the process's exit): the notice thread
// stops; one inside a host call is left to the process's end (it makes no
// other call).
void endNoticeThreadAtExit() {
    auto& own = *notices;
    std::vector<NoticeWorker*> done;
    {
        const std::lock_guard<std::mutex> lock(own.mutex);
        stopNoticeThread(own);
        done = workersToJoin(own);
        for (auto* worker : own.leaving)
            if (worker->thread.get_id() != std::this_thread::get_id())
                worker->thread.detach();
    }
    join(done);
}

// Set at the library's static teardown (the process's exit: the library is
// never unmapped before).
struct ExitWatch {
    ~ExitWatch() {
        processExiting.store(true);
        endNoticeThreadAtExit();
    }
} exitWatch;

// This thread makes keyed calls until this goes (also when the host ends the
// thread inside a call): its call in the host's hands, if any, is back. Ended
// by the host, it leaves the calls behind that one to the notice thread.
class Sending {
public:
    explicit Sending(Held& own) : own(own) {}
    ~Sending() {
        // A forked child: the parent's calls are not its own (their lock
        // may be held for ever).
        if (held != &own)
            return;
        bool left = false;
        {
            const std::lock_guard<std::mutex> lock(own.mutex);
            backFromTheHost(own, serial);
            left = !finished && !own.waiting.empty();
        }
        if (left)
            wakeNoticeThread();
    }
    Sending(const Sending&) = delete;
    Sending& operator=(const Sending&) = delete;

    bool finished = false;     // it ran to its end
    std::uint64_t serial = 0;  // its call in the host's hands, 0 when none

private:
    Held& own;
};

// Makes the waiting calls this thread may take, one after another, each once
// the one before is back: those of `only` (the kind of the call it made
// last), else the first whose key has no call in the host's hands; until none
// is left for it, or until `unless` is set (read together with taking each
// call). Whether it left calls waiting for `unless`.
bool makeCallsInLine(Held& own, Sending& role, const Key* only, const std::atomic<bool>* unless) {
    for (;;) {
        HeldCall call;
        bool send = false;
        {
            // A forked child's calls are not the parent's.
            if (held != &own)
                return false;
            const std::lock_guard<std::mutex> lock(own.mutex);
            // The call made last is back: the next of its key may go.
            backFromTheHost(own, std::exchange(role.serial, 0));
            auto& waiting = own.waiting;
            if (unless != nullptr && unless->load())
                return !waiting.empty();
            // The others go from the threads that have their keys' calls in
            // the host's hands, after them. Given up under the lock a call is
            // put in line under: one put in line later behind a call no
            // thread has in the host's hands is made by the thread that puts
            // it there, or wakes the notice thread.
            // An instance being closed: its closing thread makes them.
            const auto next = std::find_if(waiting.begin(), waiting.end(), [&](const HeldCall& c) {
                const auto key = keyOf(c);
                return (only == nullptr || key == *only) && !own.busy(key) && !own.reportWaitsBefore(c) &&
                       !own.isTheClosersToSend(c.effect);
            });
            if (next == waiting.end())
                return false;
            call = *next;
            waiting.erase(next);
            if (own.isClosing(call.effect)) {
                leftTheLine(call);
                continue;
            }
            // In the host's hands from here, with the host it was made for:
            // a close from now on leaves it there, one before dropped it.
            role.serial = own.handOver(call);
            // The host set this value, or a whole state, since the report
            // was made: it holds its own (the report would put an older
            // value back).
            send = call.opcode != Vst2::audioMasterAutomate || hostSets(call.effect, call.index) == call.hostSets;
        }
        if (send)
            makeHeldCall(call, role.serial);
    }
}

// A display update, an IOChanged or a SizeWindow (with its question) made on
// a thread whose calls are not held back (a host's thread; the notice thread
// from inside a call it makes). Behind a call of its kind in the host's
// hands, it is made after that one by the thread that has it there; behind
// one only waiting, it is made here after it; a display update behind a
// value report of its instance waiting goes after it, from the thread that
// makes that report; else it is made now, and those of its kind put behind
// it meanwhile after it, from here. None waits for another thread.
Vst2::VstIntPtr makeInTurn(const HeldCall& call) {
    Held& own = *held;
    const auto key = keyOf(call);
    enum class Turn { now, behindOneInHands, behindOneWaiting, closing } turn = Turn::now;
    Sending role(own);
    {
        const std::lock_guard<std::mutex> lock(own.mutex);
        if (own.isClosing(call.effect)) {
            turn = Turn::closing;
        } else if (own.holds(key) || own.reportWaitsBefore(call)) {
            turn = own.busy(key) ? Turn::behindOneInHands : Turn::behindOneWaiting;
            putInLine(call, true);
        } else {
            role.serial = own.handOver(call);
        }
    }
    // The framework sizes its own window only after a no.
    const Vst2::VstIntPtr inLine = call.opcode == Vst2::audioMasterSizeWindow ? 1 : 0;
    Vst2::VstIntPtr answer = inLine;
    switch (turn) {
    case Turn::closing:
        // The instance's close has sent what it made before: its teardown
        // tells the host nothing more.
        role.finished = true;
        return 0;
    case Turn::behindOneInHands:
        role.finished = true;
        return inLine;
    case Turn::behindOneWaiting:
        break;
    case Turn::now:
        answer = makeHeldCall(call, role.serial);
        break;
    }
    makeCallsInLine(own, role, &key, nullptr);
    role.finished = true;
    return answer;
}

// effClose, on the closing thread: the instance's calls still waiting (those
// the stand-in idler or the notice thread had not made yet, those the
// editor's last input made behind them) are made from here, one after
// another, in order per key, but those behind a call of their key in the
// host's hands on another thread (effClose never waits for one; they are
// dropped after this). No other thread takes them meanwhile.
void makeTheClosingInstancesCalls(Held& own, Vst2::AEffect* effect) {
    // A host that answers one of them with an editor call: nothing else is
    // sent from inside it.
    const bool sendingFurtherUp = std::exchange(sendingHere, true);
    Sending role(own);
    for (;;) {
        HeldCall call;
        bool send = false;
        {
            // A forked child's calls are not the parent's.
            if (held != &own)
                break;
            const std::lock_guard<std::mutex> lock(own.mutex);
            backFromTheHost(own, std::exchange(role.serial, 0));
            auto& waiting = own.waiting;
            const auto next = std::find_if(waiting.begin(), waiting.end(), [&](const HeldCall& c) {
                return c.effect == effect && !own.busy(keyOf(c)) && !own.reportWaitsBefore(c);
            });
            if (next == waiting.end())
                break;
            call = *next;
            waiting.erase(next);
            role.serial = own.handOver(call);
            send = call.opcode != Vst2::audioMasterAutomate || hostSets(call.effect, call.index) == call.hostSets;
        }
        if (send)
            makeHeldCall(call, role.serial);
    }
    role.finished = true;
    sendingHere = sendingFurtherUp;
}

// The calls that go in line, one at a time per instance and key.
bool isKeyed(int opcode) {
    switch (opcode) {
    case Vst2::audioMasterAutomate:
    case Vst2::audioMasterBeginEdit:
    case Vst2::audioMasterEndEdit:
    case Vst2::audioMasterUpdateDisplay:
    case Vst2::audioMasterIOChanged:
    case Vst2::audioMasterSizeWindow:
        return true;
    default:
        return false;
    }
}

// A call from the stand-in idler or the framework's own message thread: a
// notice waits until it is sent from a thread that holds nothing; canDo
// "sizeWindow" is answered yes and asked with the SizeWindow that follows it
// (the framework asks right before each one), other questions get 0.
Vst2::VstIntPtr holdBack(Callback host, Vst2::AEffect* effect, int opcode, int index, Vst2::VstIntPtr value,
                         void* ptr, float opt) {
    const bool asked = std::exchange(sizeWindowAsked, false);
    if (isKeyed(opcode)) {
        const auto sets = opcode == Vst2::audioMasterAutomate ? hostSets(effect, index) : 0;
        bool kept = false;
        {
            const std::lock_guard<std::mutex> lock(held->mutex);
            kept = !held->isClosing(effect);
            if (kept)
                putInLine({host, effect, opcode, index, value, opt, sets, asked && opcode == Vst2::audioMasterSizeWindow},
                          true);
        }
        // The stand-in idler sends its own after its round.
        if (kept && !standInIdler)
            wakeNoticeThread();
        return opcode == Vst2::audioMasterSizeWindow ? 1 : 0;
    }
    if (opcode == Vst2::audioMasterCanDo) {
        sizeWindowAsked = asksCanSizeWindow(opcode, ptr);
        return sizeWindowAsked ? 1 : 0;
    }
    return 0;
}

// Whether the instance's close has sent the calls it made before (its
// teardown's are not made).
bool callsEndedFor(const Vst2::AEffect* effect) {
    const auto* s = servedEntry(effect);
    return s != nullptr && s->callsEnded.load();
}

Vst2::VstIntPtr toHost(Vst2::AEffect* effect, int opcode, int index, Vst2::VstIntPtr value, void* ptr, float opt) {
    const Callback host = hostOf(effect);
    if (host == nullptr)
        return 0;
    // What the framework's close tells the host (a preset tried out in the
    // browser put back, the editor's teardown) is not made: the instance is
    // going, and a report of a parameter could pass one the host still
    // holds on a thread of the plug-in's own.
    if (isKeyed(opcode) && callsEndedFor(effect))
        return 0;
    // The calls the framework makes from the audio thread (the first block
    // asks for the process level and may resume); made on a thread of the
    // plug-in's own, through the guard.
    switch (opcode) {
    case Vst2::audioMasterGetTime:
    case Vst2::audioMasterProcessEvents:
    case Vst2::audioMasterGetCurrentProcessLevel:
    case Vst2::audioMasterWantMidi:
        if (knownAsPluginsOwnThread())
            return callHost(host, effect, opcode, index, value, ptr, opt);
        return host(effect, opcode, index, value, ptr, opt);
    default:
        break;
    }
    // The framework's own message thread never waits inside a host call: a
    // close waits for that thread (the framework's message-manager lock), and
    // the host's callback may wait for the closing thread (a lock of the
    // host's own held around effClose).
    if (standInIdler || onFrameworkMessageThread()) {
        side = Side::plugin;
        return holdBack(host, effect, opcode, index, value, ptr, opt);
    }
    // The framework asks canDo "sizeWindow" right before each SizeWindow: the
    // host is asked with it, in its turn.
    if (asksCanSizeWindow(opcode, ptr)) {
        sizeWindowAsked = true;
        return 1;
    }
    const bool asked = std::exchange(sizeWindowAsked, false);
    switch (opcode) {
    case Vst2::audioMasterUpdateDisplay:
    case Vst2::audioMasterIOChanged:
    case Vst2::audioMasterSizeWindow:
        return makeInTurn({host, effect, opcode, index, value, opt, 0, asked && opcode == Vst2::audioMasterSizeWindow});
    default:
        break;
    }
    // A call about a parameter that has an earlier one waiting or in the
    // host's hands goes after it, from the thread that sends that one: made
    // at once, it could land before it (a gesture's EndEdit before its
    // value, a value before the older one) or while it is in the host's
    // hands.
    if (parameterOf(opcode, index) >= 0 && parameterCallsHeld.load() > 0) {
        const auto sets = opcode == Vst2::audioMasterAutomate ? hostSets(effect, index) : 0;
        const auto key = keyOf(effect, opcode, index);
        bool behind = false, nobodySends = false;
        {
            const std::lock_guard<std::mutex> lock(held->mutex);
            if (!held->isClosing(effect) && held->holds(key)) {
                putInLine({host, effect, opcode, index, value, opt, sets}, false);
                behind = true;
                nobodySends = !held->busy(key);
            }
        }
        if (behind) {
            // Nothing of the parameter is in the host's hands, so no thread
            // is bound to send it next (the stand-in idler may not have
            // begun, the notice thread may sleep): the notice thread sends
            // it, whatever this thread holds.
            if (nobodySends)
                wakeNoticeThread();
            return 0;
        }
    }
    return callHost(host, effect, opcode, index, value, ptr, opt);
}

}  // namespace

Vst2::audioMasterCallback hostCallbackFor(Vst2::audioMasterCallback host) {
    watchTheInterpreter();
    latestHost.store(host);
    return &toHost;
}

void instanceServedBy(Vst2::AEffect* effect, Vst2::audioMasterCallback host) {
    {
        const std::lock_guard<std::mutex> lock(notices->mutex);
        ++notices->instances;
    }
    const std::lock_guard<std::mutex> lock(*servedChange);
    Served* entry = served.load(std::memory_order_relaxed);
    while (entry != nullptr && entry->effect.load(std::memory_order_relaxed) != nullptr)
        entry = entry->next;
    if (entry == nullptr) {
        entry = new Served;
        entry->next = served.load(std::memory_order_relaxed);
        served.store(entry, std::memory_order_release);
    }
    const int parameters = std::max(effect->numParams, 0);
    if (entry->parameters.load() < parameters) {
        // The old counters stay allocated: a late call may still read them.
        entry->valuesSet.store(new std::atomic<std::uint32_t>[static_cast<std::size_t>(parameters)]());
        entry->parameters.store(parameters);
    }
    entry->host.store(host, std::memory_order_relaxed);
    entry->displayUpdatesWithheld.store(false);
    entry->callsEnded.store(false);
    entry->effect.store(effect, std::memory_order_release);
}

void hostSetsAValue(Vst2::AEffect* effect, int index) {
    if (auto* s = servedEntry(effect); s != nullptr && index >= 0 && index < s->parameters.load())
        s->valuesSet.load()[index].fetch_add(1);
}

std::atomic<bool>* displayUpdatesWithheld(Vst2::AEffect* effect) {
    auto* s = servedEntry(effect);
    return s != nullptr ? &s->displayUpdatesWithheld : nullptr;
}

void hostSetsAState(Vst2::AEffect* effect, bool data) {
    if (auto* s = servedEntry(effect)) {
        s->statesSet.fetch_add(1);
        if (data)
            s->displayUpdatesWithheld.store(true);
    }
}

void hostCallsGoWithTheClose(Vst2::AEffect* effect) {
    const std::lock_guard<std::mutex> lock(held->mutex);
    held->closerSends.push_back(effect);
}

void hostCallsEnd(Vst2::AEffect* effect) {
    makeTheClosingInstancesCalls(*held, effect);
    const std::lock_guard<std::mutex> lock(held->mutex);
    if (const auto it = std::find(held->closerSends.begin(), held->closerSends.end(), effect);
        it != held->closerSends.end())
        held->closerSends.erase(it);
    if (auto* s = servedEntry(effect))
        s->callsEnded.store(true);
    held->closing.push_back(effect);
    for (auto& call : held->inHands)
        if (call.call.effect == effect)
            call.dropped = true;
    auto& waiting = held->waiting;
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                 [&](const HeldCall& c) {
                                     if (c.effect == effect)
                                         leftTheLine(c);
                                     return c.effect == effect;
                                 }),
                  waiting.end());
    // A call already in the host's hands is not waited for: the host's
    // callback may wait for the closing thread (a lock of the host's own held
    // around effClose). It returns into code that stays (the library is never
    // unmapped) and uses nothing of the instance.
}

void editorSizingEnds(Vst2::AEffect* effect) {
    const std::lock_guard<std::mutex> lock(held->mutex);
    const auto sizes = [&](const HeldCall& c) { return c.effect == effect && c.opcode == Vst2::audioMasterSizeWindow; };
    for (auto& call : held->inHands)
        if (sizes(call.call))
            call.dropped = true;
    auto& waiting = held->waiting;
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(), sizes), waiting.end());
}

void hostForgets(Vst2::AEffect* effect) {
    {
        const std::lock_guard<std::mutex> lock(held->mutex);
        auto& closing = held->closing;
        if (const auto it = std::find(closing.begin(), closing.end(), effect); it != closing.end())
            closing.erase(it);
    }
    {
        const std::lock_guard<std::mutex> lock(*servedChange);
        for (auto* s = served.load(std::memory_order_relaxed); s != nullptr; s = s->next)
            if (s->effect.load(std::memory_order_relaxed) == effect)
                s->effect.store(nullptr, std::memory_order_release);
    }
    // The last instance: the notice thread stops, as the framework's threads do.
    auto& own = *notices;
    std::vector<NoticeWorker*> done;
    {
        const std::lock_guard<std::mutex> lock(own.mutex);
        if (own.instances > 0 && --own.instances == 0)
            stopNoticeThread(own);
        done = workersToJoin(own);
    }
    join(done);
}

void sendHostCallsHeldBack(const std::atomic<bool>* unless) {
    // A host answered a call this thread sends with an editor call.
    if (sendingHere)
        return;
    Held* const own = held;
    {
        const std::lock_guard<std::mutex> lock(own->mutex);
        if (own->waiting.empty())
            return;
    }
    struct SendingHere {
        SendingHere() { sendingHere = true; }
        ~SendingHere() { sendingHere = false; }
    } const here;
    Sending role(*own);
    const bool leftSome = makeCallsInLine(*own, role, nullptr, unless);
    role.finished = true;
    // Stopped with calls still waiting (the stand-in idler at the last
    // editor's close, a notice thread stopped at the last instance's close
    // when a new instance's calls came meanwhile): the notice thread sends
    // them (a new one, in the second case).
    if (leftSome)
        wakeNoticeThread();
}

bool hostCallUnderWayOn(std::thread::id thread) {
    const std::lock_guard<std::mutex> lock(held->mutex);
    return held->inHandsOf(thread) != held->inHands.end();
}

void holdBackThisThreadsHostCalls() { standInIdler = true; }

bool onNoticeThread() { return noticeThread; }

}  // namespace vstplugin
