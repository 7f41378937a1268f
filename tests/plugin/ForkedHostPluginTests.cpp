// Hosts that fork: a dataset builder reads the parameters in its process,
// then starts a pool of workers (Python's multiprocessing forks them on
// Linux), each of which makes and plays an instance of its own. A child runs
// under a time bound; one that has not ended by then hangs and is killed.
#include "EnsemblePluginSupport.h"

#include <pluginterfaces/fst/fst.h>

#include <dlfcn.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(LYRANT_FX_VST) && defined(LYRANT_INSTRUMENT_VST)

#ifndef LYRANT_TIMEOUT_SCALE
#define LYRANT_TIMEOUT_SCALE 1
#endif

using namespace ensemble_plugin;

namespace {

// Within the test's own limit, also for two children under an emulator.
constexpr auto kChildBound = std::chrono::seconds(40 * LYRANT_TIMEOUT_SCALE);

// A forked child: what it said (empty when all went well) and how it ended.
struct Child {
    pid_t pid = -1;
    int output = -1;  // read end of the child's pipe
};

Child startChild(const std::function<std::string()>& work) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeEnds[0]);
        std::string said;
        try {
            said = work();
        } catch (const std::exception& e) {
            said = std::string("an exception: ") + e.what();
        }
        if (!said.empty())
            [[maybe_unused]] const auto written = write(pipeEnds[1], said.data(), said.size());
        // No gtest or static teardown of the parent's state here.
        _exit(said.empty() ? 0 : 1);
    }
    close(pipeEnds[1]);
    if (pid < 0) {
        close(pipeEnds[0]);
        return {};
    }
    return {pid, pipeEnds[0]};
}

// Waits up to `bound` for the child; kills it when it has not ended. Empty
// when it ended well, else what went wrong.
std::string endOf(Child child, std::chrono::steady_clock::time_point bound) {
    if (child.pid < 0)
        return "the child could not be started";
    int status = 0;
    bool ended = false;
    while (!ended) {
        const pid_t done = waitpid(child.pid, &status, WNOHANG);
        ended = done == child.pid;
        if (!ended && std::chrono::steady_clock::now() > bound) {
            kill(child.pid, SIGKILL);
            waitpid(child.pid, &status, 0);
            close(child.output);
            return "the child hung (killed after the time bound)";
        }
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string said;
    char buffer[256];
    for (ssize_t n; (n = read(child.output, buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(n));
    close(child.output);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return {};
    if (WIFSIGNALED(status))
        return "the child died of signal " + std::to_string(WTERMSIG(status)) + " " + said;
    return "the child failed: " + said;
}

// A symbol of the framework inside the loaded library at `path`, found
// through the library's symbol table. Null when the library is not loaded or
// the symbol not found.
void* frameworkSymbolIn(const char* path, const std::string& symbol) {
    const auto symbols = plugin_tests::commandOutput("nm " + std::string(path));
    const auto valueOf = [&](const std::string& name) -> std::uintptr_t {
        std::istringstream lines(symbols);
        for (std::string line; std::getline(lines, line);)
            if (line.size() > name.size() + 1 && line.compare(line.size() - name.size(), name.size(), name) == 0 &&
                line[line.size() - name.size() - 1] == ' ')
                return std::stoull(line.substr(0, line.find(' ')), nullptr, 16);
        return 0;
    };
    const auto wanted = valueOf(symbol);
    const auto entry = valueOf("VSTPluginMain");
    void* library = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr)
        return nullptr;
    const auto loaded = reinterpret_cast<std::uintptr_t>(dlsym(library, "VSTPluginMain"));
    dlclose(library);
    if (wanted == 0 || entry == 0 || loaded == 0)
        return nullptr;
    return reinterpret_cast<void*>(loaded - entry + wanted);
}

// The framework's timer list lock: a host thread that takes it stands for the
// framework's timer thread holding it at a fork (as it does for a moment many
// times a second).
pthread_mutex_t* frameworkTimerLockIn(const char* path) {
    return static_cast<pthread_mutex_t*>(frameworkSymbolIn(path, "_ZN4juce5Timer11TimerThread4lockE"));
}

// The framework's message queue (JUCE 7.0's juce::InternalMessageQueue,
// reached through its singleton holder: a mutex, then the instance): its
// lock, then its array of messages (their pointers, the room, the count).
struct FrameworkMessageQueue {
    pthread_mutex_t lock;
    void** messages;
    int room;
    int count;
};

FrameworkMessageQueue* frameworkMessageQueueIn(const char* path) {
    struct Holder {
        pthread_mutex_t lock;
        FrameworkMessageQueue* instance;
    };
    auto* holder = static_cast<Holder*>(frameworkSymbolIn(path, "_ZN4juce20InternalMessageQueue15singletonHolderE"));
    return holder != nullptr ? holder->instance : nullptr;
}

// The threads of this process.
int threadsOfThisProcess() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<int>(std::distance(begin(tasks), end(tasks)));
}

// Empty when, within a few seconds, this process has no more threads than
// `before` (counted in the child before its first call into the plug-in).
std::string noThreadLeftOf(int before) {
    if (plugin_tests::waitFor([&] { return threadsOfThisProcess() <= before; }, std::chrono::seconds(5)))
        return "";
    return std::to_string(threadsOfThisProcess() - before) + " threads run on after the last close";
}

// What the process writes on stderr from here on, until take().
class CapturedStderr {
public:
    CapturedStderr() {
        if (pipe(ends) == 0) {
            dup2(ends[1], STDERR_FILENO);
            close(ends[1]);
        }
    }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;
    std::string take() {
        close(STDERR_FILENO);
        std::string said;
        char buffer[256];
        for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, static_cast<std::size_t>(n));
        close(ends[0]);
        return said;
    }

private:
    int ends[2] = {-1, -1};
};

class ForkedHost : public EnsemblePlugin {
protected:
    // Sets `state` and waits for the display update the plug-in's message
    // thread sends after it: that thread runs in this process.
    static bool messagesRun(VstPlugin& p, const std::vector<uint8_t>& state) {
        const int before = p.updateDisplayCount();
        p.setChunk(state);
        return plugin_tests::waitFor([&] { return p.updateDisplayCount() > before; }, std::chrono::seconds(20));
    }

    // Empty when it sounds: the instrument a note, the effect a tone.
    static std::string silence(VstPlugin& p) {
        if (p.isSynth()) {
            p.noteOn(0, 60, 110);
            const auto y = p.render(8192);
            p.noteOff(0, 60);
            return peak(y[0], 0, y[0].size()) > 0.01 ? "" : "the note is silent";
        }
        p.setInput(sine(8192, 441.0, 0.25));
        const auto y = p.render(8192);
        return peak(y[0], 4096, 8192) > 0.05 ? "" : "the tone is silent";
    }
    // A worker's end with the instance it inherited: it sets its patch there
    // (every parameter), plays it, closes it (no thread of the plug-in is
    // left then), then makes one of its own and plays it. A child that
    // cannot serve says so on stderr: an inherited instance silent only with
    // the line that says it does nothing, no instance of its own only with
    // the entry point's line; with `refusal` given it must refuse, and both
    // lines name it. Empty when it went so.
    std::string endsPlainly(std::unique_ptr<VstPlugin>& p, const char* path, const char* refusal = nullptr) {
        const int threads = threadsOfThisProcess();
        CapturedStderr captured;
        setAll(*p);
        const bool inheritedPlays = silence(*p).empty();
        // Suspended, closed and unloaded; an editor open in the parent is
        // left alone (the host's window is on the parent's connection).
        p->suspend();
        p->close();
        p.reset();
        // As in any process, nothing of the plug-in runs once its last
        // instance is closed (its message thread ran on, and the message
        // queue was deleted under it).
        if (auto left = noThreadLeftOf(threads); !left.empty())
            return left;
        bool ownMade = false;
        std::string ownQuiet;
        try {
            auto own = load(path);
            ownMade = true;
            setAll(*own);
            ownQuiet = silence(*own);
        } catch (const lyrant::vsthost::VstLoadError&) {
        }
        const auto said = captured.take();
        const auto saidLine = [&](const std::string& start) {
            return said.find(start + (refusal != nullptr ? refusal : "")) != std::string::npos;
        };
        if (!inheritedPlays && !saidLine("lyrant: the instances this process inherited do nothing here: "))
            return "the inherited instance is silent; stderr said: " + said;
        if (!ownMade && !saidLine("lyrant: no instance in this process: "))
            return "no instance of its own; stderr said: " + said;
        if (!ownQuiet.empty())
            return "its own instance: " + ownQuiet;
        if (refusal != nullptr && (inheritedPlays || ownMade))
            return "served where it had to refuse";
        if (std::count(said.begin(), said.end(), '\n') != (inheritedPlays ? 0 : 1) + (ownMade ? 0 : 1))
            return "stderr said: " + said;
        return "";
    }

    // A child's own instance: made, given `state` (its own when null), which
    // its message thread answers, played and closed. Empty when all went well.
    std::string ownInstancePlays(const char* path, const std::vector<uint8_t>* state = nullptr) {
        auto own = load(path);
        setAll(*own);
        if (!messagesRun(*own, state != nullptr ? *state : own->getChunk()))
            return "the child's message thread never answered a state";
        auto quiet = silence(*own);
        own.reset();
        return quiet;
    }
};

// The parent's display connection is open (an editor was shown).
class ForkedHostWithDisplay : public plugin_tests::WithDisplay<ForkedHost> {};

}  // namespace

// The parent holds an instance whose parameters it has read; two workers
// forked from it each play that instance, make one of their own, set a
// state (their message thread answers it), play it and close it. The
// parent's instance plays on and its message thread still runs.
TEST_F(ForkedHost, ChildrenOfAProcessWithAnInstanceMakeAndPlayTheirOwn) {
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        auto p = load(path);
        setAll(*p);
        for (int i = 0; i < p->numParameters(); ++i)
            p->parameterDisplay(i);
        const auto state = p->getChunk();
        ASSERT_EQ(silence(*p), "");

        const auto worker = [&]() -> std::string {
            // The instance it inherited answers and plays too.
            if (!messagesRun(*p, state))
                return "the inherited instance's state was never answered";
            if (auto quiet = silence(*p); !quiet.empty())
                return "the inherited instance: " + quiet;
            auto own = load(path);
            setAll(*own);
            if (!messagesRun(*own, state))
                return "the child's message thread never answered a state";
            auto quiet = silence(*own);
            own.reset();
            return quiet;
        };
        std::vector<Child> children;
        for (int n = 0; n < 2; ++n)
            children.push_back(startChild(worker));
        const auto bound = std::chrono::steady_clock::now() + kChildBound;
        for (auto& child : children)
            EXPECT_EQ(endOf(child, bound), "");

        // A child that read the parent's message socket leaves the parent's
        // message thread waiting for a byte that never comes: states are
        // then no longer answered, and the close would wait for ever (the
        // instance is left open then).
        bool answered = true;
        for (int round = 0; round < 5 && answered; ++round)
            answered = messagesRun(*p, state);
        EXPECT_TRUE(answered) << "the parent's message thread stopped";
        EXPECT_EQ(silence(*p), "");
        if (!answered)
            p.release();
    }
}

// A host thread takes the state (an autosave) while another forks the
// pool's workers: each child takes the inherited instance's state and plays
// it. A chunk call half done at the fork left its lock held in the child by
// a thread that is not there, and the child's call waited for ever.
TEST_F(ForkedHost, ChildrenForkedWhileAnotherThreadTakesTheStateTakeItToo) {
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        auto p = load(path);
        setAll(*p);
        std::atomic<bool> stop{false};
        std::thread saver([&] {
            while (!stop.load())
                p->getChunk();
        });
        std::vector<Child> children;
        for (int n = 0; n < 4; ++n) {
            children.push_back(startChild([&]() -> std::string {
                if (p->getChunk().empty())
                    return "the inherited instance gave no state";
                return silence(*p);
            }));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        stop = true;
        saver.join();
        const auto bound = std::chrono::steady_clock::now() + kChildBound;
        for (auto& child : children)
            EXPECT_EQ(endOf(child, bound), "");
        EXPECT_EQ(silence(*p), "");
    }
}

// A pool's workers forked while the parent's audio thread is inside a block
// (held here at the block's request for the time until the fork returned, or
// for 1 s): the fork waits for the block to end, and the child plays the
// inherited instance. A block under way at the fork left the processor's
// callback lock held in the child by a thread that is not there, and the
// child's first block aborted. The audio thread calls the entry straight and
// then waits for the fork, so that nothing of the test host's is half done
// in the child.
TEST_F(ForkedHost, AChildForkedWhileTheParentIsInsideABlockPlaysTheInheritedInstance) {
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        auto p = load(path);
        setAll(*p);
        ASSERT_EQ(silence(*p), "");
        constexpr int kFrames = 512;
        plugin_tests::Block block(*p, kFrames, 0.25f, 0.0f);
        AEffect* const fx = p->effect();
        std::atomic<bool> inBlock{false}, forked{false};
        p->callInsideNextTimeRequest([&] {
            inBlock = true;
            const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            while (!forked.load() && std::chrono::steady_clock::now() < bound)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        std::thread audio([&] {
            fx->processReplacing(fx, block.inPtr.data(), block.outPtr.data(), kFrames);
            while (!forked.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        const bool entered = plugin_tests::waitFor([&] { return inBlock.load(); }, std::chrono::seconds(10));
        Child child;
        if (entered)
            child = startChild([&] { return silence(*p); });
        forked = true;
        audio.join();
        ASSERT_TRUE(entered);
        EXPECT_EQ(endOf(child, std::chrono::steady_clock::now() + kChildBound), "");
        EXPECT_EQ(silence(*p), "");
    }
}

// A child of a process connected to the display: its instance plays, its
// editor does not open (the framework's connection there is the parent's),
// and the parent's editor opens again afterwards without an X error.
TEST_F(ForkedHostWithDisplay, AChildLeavesTheParentsDisplayConnectionAlone) {
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        auto p = load(path);
        setAll(*p);
        ASSERT_TRUE(p->openEditor());
        p->idle();
        p->closeEditor();
        const int errors = VstPlugin::xErrorCount();

        const auto child = startChild([&]() -> std::string {
            auto own = load(path);
            setAll(*own);
            if (own->openEditor())
                return "an editor opened on the parent's display connection";
            return silence(*own);
        });
        EXPECT_EQ(endOf(child, std::chrono::steady_clock::now() + kChildBound), "");

        ASSERT_TRUE(p->openEditor());
        for (int i = 0; i < 10; ++i) {
            p->idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        p->closeEditor();
        EXPECT_EQ(VstPlugin::xErrorCount(), errors) << VstPlugin::lastXErrors();
        EXPECT_EQ(silence(*p), "");
    }
}

// Hosts that fork from inside one of the plug-in's calls to the host on the
// plug-in's own message thread (which cannot stop itself for the fork): a
// display update after a state, and the report of a linked value
// (audioMasterAutomate). The child plays or refuses plainly, closes what it
// inherited and ends: closing the inherited instance waited for ever for
// the message thread (the child's only thread) to stop, and a block of it
// could abort in a lock the parent held. The parent plays on.
TEST_F(ForkedHost, ChildrenForkedInsideTheCallbacksOfThePluginsMessageThreadPlayOrRefusePlainly) {
    for (const bool report : {false, true})
        for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
            SCOPED_TRACE(std::string(path) + (report ? ", inside a value report" : ", inside a display update"));
            auto p = load(path);
            setAll(*p, {{kDelayLink, 1.0f}});
            const auto state = p->getChunk();
            Child child;
            std::atomic<bool> forked{false};
            const auto forkHere = [&] {
                child = startChild([&] { return endsPlainly(p, path, "it was forked from the plug-in's message thread"); });
                forked = true;
            };
            if (report) {
                p->callInsideNextAutomate(forkHere);
                p->setParameter(kDelayRTime, 0.31f);
            } else {
                p->callInsideNextDisplayUpdate(forkHere);
                p->setChunk(state);
            }
            ASSERT_TRUE(plugin_tests::waitFor([&] { return forked.load(); }, std::chrono::seconds(20)));
            EXPECT_EQ(endOf(child, std::chrono::steady_clock::now() + kChildBound), "");

            EXPECT_TRUE(messagesRun(*p, state)) << "the parent's message thread stopped";
            EXPECT_EQ(silence(*p), "");
        }
}

// The same with the editor open, where the host's thread idling it (inside
// effEditIdle) or, once the host stops idling, the plug-in's stand-in idler
// runs the plug-in's messages: the report of a linked value, and a display
// update. Children that closed the inherited instance and made one of their
// own died of SIGSEGV: the framework's message queue was deleted under the
// child's message thread, which a hold the fork left on the forking thread's
// stack (an idle under way) kept running. Each host runs as a child of the
// test, so that a host that hangs is killed.
TEST_F(ForkedHostWithDisplay, ChildrenForkedInsideTheCallbacksOfAnIdledEditorPlayOrRefusePlainly) {
    enum class Inside { reportInTheHostsIdle, reportOfTheStandIn, updateInTheHostsIdle, updateOfTheStandIn };
    const std::vector<std::pair<Inside, const char*>> cases{
        {Inside::reportInTheHostsIdle, "a report inside the host's idle"},
        {Inside::reportOfTheStandIn, "a report from the stand-in idler"},
        {Inside::updateInTheHostsIdle, "a display update inside the host's idle"},
        {Inside::updateOfTheStandIn, "a display update from the stand-in idler"}};
    for (const auto& [inside, name] : cases)
        for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST})
            for (int round = 0; round < 2; ++round) {
                SCOPED_TRACE(std::string(path) + ", " + name);
                const auto host = startChild([&, inside = inside]() -> std::string {
                    auto p = load(path);
                    setAll(*p, {{kDelayLink, 1.0f}});
                    const auto state = p->getChunk();
                    if (!p->openEditor())
                        return "the host's editor did not open";
                    const bool hostIdles = inside == Inside::reportInTheHostsIdle || inside == Inside::updateInTheHostsIdle;
                    const bool update = inside == Inside::updateInTheHostsIdle || inside == Inside::updateOfTheStandIn;
                    const auto idler = std::this_thread::get_id();
                    const auto armAgain = [&](std::function<void()> call) {
                        if (update)
                            p->callInsideNextDisplayUpdate(std::move(call));
                        else
                            p->callInsideNextAutomate(std::move(call));
                    };
                    Child worker;
                    std::atomic<bool> forked{false};
                    std::function<void()> forkHere = [&] {
                        if (hostIdles && std::this_thread::get_id() != idler) {
                            armAgain(forkHere);
                            return;
                        }
                        worker = startChild([&] { return endsPlainly(p, path); });
                        forked = true;
                    };
                    armAgain(forkHere);
                    for (int i = 0; i < 4000 && !forked.load(); ++i) {
                        if (i % 50 == 0) {
                            if (update)
                                p->setChunk(state);
                            else
                                p->setParameter(kDelayRTime, 0.2f + 0.0001f * static_cast<float>(i));
                        }
                        if (hostIdles)
                            p->idle();
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                    if (!forked.load())
                        return "no such callback came";
                    if (auto ended = endOf(worker, std::chrono::steady_clock::now() + kChildBound / 2); !ended.empty())
                        return "the worker: " + ended;
                    for (int i = 0; i < 20; ++i) {
                        p->idle();
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    }
                    p->closeEditor();
                    if (!messagesRun(*p, state))
                        return "the host's instance no longer answers a state";
                    return silence(*p);
                });
                EXPECT_EQ(endOf(host, std::chrono::steady_clock::now() + kChildBound), "");
            }
}

// A host stops idling its only editor; the plug-in's own thread runs it and
// reports a linked value, and inside that call the host closes the instance
// and forks a worker. The worker inherits no instance: its only thread, the
// one that was the plug-in's editor thread, is the host's own there. It
// makes an instance, opens its editor and pauses its idles; the plug-in's
// editor thread of the worker reports the three right-hand delay values that
// followed the left ones, and the host, slow to answer on threads not its
// own, keeps the first in hand while it sets the right sync time. The report
// of the left one that follows must come at the host's next idles on its own
// thread, as in any process: a thread still counted as the plug-in's editor
// thread held it back behind the one in the host's hands. Each host runs as
// a child of the test, so that a host that hangs is killed.
TEST_F(ForkedHostWithDisplay, AWorkerForkedInsideACallOfThePluginsEditorThreadIdlesItsOwnEditorAsAHost) {
    const auto idlesAsAHost = [this](const char* path) -> std::string {
        auto own = load(path);
        setAll(*own, {{kDelayOn, 1.0f}, {kDelayLink, 1.0f}, {kDelayLSyncTime, 0.1f}, {kDelayLTime, 0.3f},
                      {kDelayLFdbk, 0.2f}, {kDelayRSyncTime, 0.1f}, {kDelayRTime, 0.3f}, {kDelayRFdbk, 0.2f}});
        if (!own->openEditor())
            return "the worker's editor did not open";
        for (int i = 0; i < 10; ++i) {
            own->idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        own->clearAutomation();
        const auto hostThread = std::this_thread::get_id();
        std::atomic<bool> firstInHand{false}, released{false};
        own->setAutomateAnswer([&](int32_t index, float) {
            if (std::this_thread::get_id() != hostThread && index == kDelayRSyncTime) {
                firstInHand = true;
                plugin_tests::waitFor([&] { return released.load(); }, std::chrono::seconds(20));
            }
        });
        // Right after the host's last idle: one round of the plug-in's thread
        // reports the three partners.
        own->setParameter(kDelayLSyncTime, 0.4f);
        own->setParameter(kDelayLTime, 0.6f);
        own->setParameter(kDelayLFdbk, 0.5f);
        if (!plugin_tests::waitFor([&] { return firstInHand.load(); }))
            return "no report came from the plug-in's editor thread";
        own->setParameter(kDelayRSyncTime, 0.7f);
        const bool onItsThread = plugin_tests::waitFor([&] {
            own->idle();
            const auto log = own->automation();
            return std::any_of(log.begin(), log.end(), [&](const auto& r) {
                return r.kind == lyrant::vsthost::AutomationRecord::Kind::value && r.index == kDelayLSyncTime &&
                       r.thread == hostThread;
            });
        }, std::chrono::seconds(2));
        released = true;
        for (int i = 0; i < 10; ++i) {
            own->idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        own->setAutomateAnswer(nullptr);
        own->closeEditor();
        own.reset();
        if (!onItsThread)
            return "the host's idles left the report of the left sync time behind the one in their hands";
        return "";
    };
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        const auto host = startChild([&]() -> std::string {
            auto p = load(path);
            setAll(*p, {{kDelayLink, 1.0f}});
            if (!p->openEditor())
                return "the host's editor did not open";
            for (int i = 0; i < 10; ++i) {
                p->idle();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            const auto hostThread = std::this_thread::get_id();
            Child worker;
            std::atomic<bool> forked{false};
            std::function<void()> forkHere = [&] {
                if (std::this_thread::get_id() == hostThread) {
                    p->callInsideNextAutomate(forkHere);
                    return;
                }
                p->close();
                worker = startChild([&] { return idlesAsAHost(path); });
                forked = true;
            };
            p->callInsideNextAutomate(forkHere);
            p->setParameter(kDelayLTime, 0.31f);
            if (!plugin_tests::waitFor([&] { return forked.load(); }, std::chrono::seconds(20)))
                return "no report came from the plug-in's editor thread";
            if (auto ended = endOf(worker, std::chrono::steady_clock::now() + kChildBound / 2); !ended.empty())
                return "the worker: " + ended;
            return "";
        });
        EXPECT_EQ(endOf(host, std::chrono::steady_clock::now() + kChildBound), "");
    }
}

// Pool workers that drop the engine they inherited (an initializer that
// closes it, then makes one of its own) and workers that end with exit()
// (Python's sys.exit: static destructors, the library unloaded) with it
// open or closed. The framework's shutdown at the last close waited for the
// parent's timer thread, which is not in the child: effClose hung, or a
// thread of the child was cancelled by force after 4 s.
TEST_F(ForkedHost, ChildrenThatCloseOrKeepTheirInheritedInstancesEndCleanly) {
    enum class End { closeIt, closeItAndMakeOne, closeItAndExit, exitWithItOpen };
    const std::vector<std::pair<End, const char*>> ends{{End::closeIt, "closes it"},
                                                        {End::closeItAndMakeOne, "closes it, makes one"},
                                                        {End::closeItAndExit, "closes it, exit()"},
                                                        {End::exitWithItOpen, "exit() with it open"}};
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        auto p = load(path);
        setAll(*p);
        const auto state = p->getChunk();
        ASSERT_EQ(silence(*p), "");
        std::fflush(nullptr);  // a child's exit() flushes only what is its own

        std::vector<std::pair<Child, const char*>> children;
        for (int round = 0; round < 3; ++round)
            for (const auto& [end, name] : ends)
                children.emplace_back(startChild([&, end = end]() -> std::string {
                    const int threads = threadsOfThisProcess();
                    if (auto quiet = silence(*p); !quiet.empty())
                        return "the inherited instance: " + quiet;
                    if (end == End::exitWithItOpen)
                        std::exit(0);
                    p.reset();  // effClose, then the library is unloaded
                    if (end == End::closeItAndExit)
                        std::exit(0);
                    if (end == End::closeItAndMakeOne)
                        return ownInstancePlays(path, &state);
                    return noThreadLeftOf(threads);
                }),
                                      name);
        const auto bound = std::chrono::steady_clock::now() + kChildBound;
        for (auto& [child, name] : children)
            EXPECT_EQ(endOf(child, bound), "") << name;

        EXPECT_TRUE(messagesRun(*p, state)) << "the parent's message thread stopped";
        EXPECT_EQ(silence(*p), "");
    }
}

// Two host threads fork workers at the same time (so does the framework
// itself, starting a program from the thread that makes an instance): each
// fork is prepared on its own thread. One fork's handlers cleared the state
// of the other halfway, and the parent's message thread was never started
// again (no state answered) and its entry lock stayed taken. Each worker
// plays the inherited instance and closes it. The host runs as a child of
// the test, so that a host that hangs is killed.
TEST_F(ForkedHost, TwoThreadsForkingAtOnceLeaveTheParentWhole) {
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        const auto host = startChild([&]() -> std::string {
            auto p = load(path);
            setAll(*p);
            const auto state = p->getChunk();
            std::vector<Child> workers[2];
            std::atomic<int> ready{0};
            const auto forkWorkers = [&](int thread) {
                ++ready;
                while (ready.load() < 2)
                    std::this_thread::yield();
                for (int n = 0; n < 4; ++n)
                    workers[thread].push_back(startChild([&]() -> std::string {
                        auto quiet = silence(*p);
                        p->suspend();
                        p->close();
                        p.release();
                        return quiet;
                    }));
            };
            std::thread first(forkWorkers, 0), second(forkWorkers, 1);
            first.join();
            second.join();
            const auto bound = std::chrono::steady_clock::now() + kChildBound / 2;
            for (auto& thread : workers)
                for (auto& worker : thread)
                    if (auto ended = endOf(worker, bound); !ended.empty())
                        return "a worker: " + ended;
            if (!messagesRun(*p, state))
                return "the host's instance no longer answers a state";
            std::thread closer([&] { p.reset(); });
            closer.join();
            return "";
        });
        EXPECT_EQ(endOf(host, std::chrono::steady_clock::now() + kChildBound), "");
    }
}

// A pool's workers (DelayLink on) set one side's delay time on the instance
// they inherited and on one of their own: the host hears of the linked side
// as in any process. The report comes from the plug-in's timer, whose
// thread was the parent's: in a child none came, although the value changed.
TEST_F(ForkedHost, ChildrenHearOfTheValuesThatChangeInsideThePlugin) {
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        const std::map<int, float> linked{{kDelayLink, 1.0f}, {kDelayOn, 1.0f}};
        auto p = load(path);
        setAll(*p, linked);
        const auto hearsOfTheLinkedSide = [](VstPlugin& q) -> std::string {
            q.clearAutomation();
            q.setParameter(kDelayRTime, 0.31f);
            const bool reported = plugin_tests::waitFor(
                [&] {
                    const auto records = q.automation();
                    return std::any_of(records.begin(), records.end(), [](const lyrant::vsthost::AutomationRecord& r) {
                        return r.index == kDelayLTime && r.value == 0.31f;
                    });
                },
                std::chrono::seconds(10 * LYRANT_TIMEOUT_SCALE));
            if (!reported)
                return "no report of the left side, which reads " + std::to_string(q.getParameter(kDelayLTime));
            return "";
        };
        std::vector<std::pair<Child, const char*>> children;
        children.emplace_back(startChild([&] { return hearsOfTheLinkedSide(*p); }), "the inherited instance");
        children.emplace_back(startChild([&]() -> std::string {
                                  auto own = load(path);
                                  setAll(*own, linked);
                                  return hearsOfTheLinkedSide(*own);
                              }),
                              "its own instance");
        const auto bound = std::chrono::steady_clock::now() + kChildBound;
        for (auto& [child, name] : children)
            EXPECT_EQ(endOf(child, bound), "") << name;
        EXPECT_EQ(hearsOfTheLinkedSide(*p), "") << "the parent";
    }
}

// A host whose blocks call it back into code that needs a lock the forking
// thread holds across the fork (Python's interpreter lock: os.fork holds
// it, and audioMasterGetTime runs Python): the fork waits its 5 s for the
// block, and the child gets no instance of its own. Closing the inherited
// instance there, suspended first or not, returns and the child ends: the
// suspend aborted in the processor's callback lock the parent's audio thread
// held ("The futex facility returned an unexpected error code."), and the
// close waited for ever for that block to end.
TEST_F(ForkedHost, AChildForkedWhileABlockWaitsForTheForkingThreadClosesItsInheritedInstance) {
    for (const bool suspendFirst : {true, false})
        for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
            SCOPED_TRACE(std::string(path) + (suspendFirst ? ", suspended first" : ", closed at once"));
            auto p = load(path);
            setAll(*p);
            std::mutex interpreter;
            std::atomic<bool> inBlock{false}, stop{false};
            std::thread audio([&] {
                while (!stop.load()) {
                    p->callInsideNextTimeRequest([&] {
                        inBlock = true;
                        const std::lock_guard<std::mutex> running(interpreter);
                    });
                    p->render(512);
                }
            });
            Child child;
            {
                const std::lock_guard<std::mutex> running(interpreter);
                if (plugin_tests::waitFor([&] { return inBlock.load(); }, std::chrono::seconds(20)))
                    child = startChild([&]() -> std::string {
                        CapturedStderr captured;
                        if (suspendFirst)
                            p->suspend();
                        p->close();
                        p.release();
                        const auto said = captured.take();
                        if (said != "lyrant: the instances this process inherited do nothing here: a block was being "
                                    "processed when it was forked; they output silence and can only be closed\n")
                            return "stderr said: " + said;
                        return "";
                    });
            }
            stop = true;
            audio.join();
            EXPECT_EQ(endOf(child, std::chrono::steady_clock::now() + kChildBound), "");
            EXPECT_EQ(silence(*p), "");
        }
}

// A host that forks from inside the display update the plug-in sends while
// the host idles it (effEditIdle runs the plug-in's messages on the host's
// thread while its editor is open), and whose child makes an instance of
// its own: the child plays it and the host idles and plays on. The host runs
// as a child of the test, so that a host that hangs is killed.
TEST_F(ForkedHostWithDisplay, AChildForkedInsideADisplayUpdateOfTheHostsIdleMakesItsOwnInstance) {
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        const auto host = startChild([&]() -> std::string {
            auto p = load(path);
            setAll(*p);
            const auto state = p->getChunk();
            if (!p->openEditor())
                return "the host's editor did not open";
            const auto idler = std::this_thread::get_id();
            Child worker;
            std::atomic<bool> forked{false};
            // Only an update inside the host's idle (not one from the
            // plug-in's own message thread between idles).
            std::function<void()> forkHere = [&] {
                if (std::this_thread::get_id() != idler) {
                    p->callInsideNextDisplayUpdate(forkHere);
                    return;
                }
                worker = startChild([&] { return ownInstancePlays(path, &state); });
                forked = true;
            };
            p->callInsideNextDisplayUpdate(forkHere);
            for (int i = 0; i < 4000 && !forked.load(); ++i) {
                if (i % 50 == 0)
                    p->setChunk(state);
                p->idle();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (!forked.load())
                return "no display update came inside the host's idle";
            if (auto ended = endOf(worker, std::chrono::steady_clock::now() + kChildBound / 2); !ended.empty())
                return "the worker: " + ended;
            for (int i = 0; i < 20; ++i) {
                p->idle();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            p->closeEditor();
            if (!messagesRun(*p, state))
                return "the host's instance no longer answers a state";
            return silence(*p);
        });
        EXPECT_EQ(endOf(host, std::chrono::steady_clock::now() + kChildBound), "");
    }
}

// A child of a host whose editor was open on the instance it inherits sets
// a state on that instance and plays it, then closes it with the editor
// still open there, or ends with exit() with it open. The framework's X
// calls on its copy of the parent's connection read the end of the stream
// and Xlib ended the child (status 1). The parent's editor idles on
// without X errors.
TEST_F(ForkedHostWithDisplay, AChildSetsAStateOnAnInheritedInstanceWhoseEditorIsOpen) {
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        auto p = load(path);
        setAll(*p);
        const auto state = p->getChunk();
        ASSERT_TRUE(p->openEditor());
        for (int i = 0; i < 10; ++i) {
            p->idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const int errors = VstPlugin::xErrorCount();
        std::fflush(nullptr);

        std::vector<Child> children;
        for (const bool exitWithItOpen : {false, true})
            children.push_back(startChild([&]() -> std::string {
                p->setChunk(state);
                p->idle();
                if (p->getChunk().empty())
                    return "the inherited instance gave no state";
                if (auto quiet = silence(*p); !quiet.empty())
                    return "the inherited instance: " + quiet;
                if (exitWithItOpen)
                    std::exit(0);
                // The host's window is on the parent's connection too: the
                // host makes no X call of its own here.
                p->dispatch(effClose);
                p.release();
                return "";
            }));
        // Well within the 10 s the close waited for a message thread start.
        const auto bound = std::chrono::steady_clock::now() + kChildBound / 5;
        for (auto& child : children)
            EXPECT_EQ(endOf(child, bound), "");

        for (int i = 0; i < 10; ++i) {
            p->idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        p->closeEditor();
        EXPECT_EQ(VstPlugin::xErrorCount(), errors) << VstPlugin::lastXErrors();
        EXPECT_EQ(silence(*p), "");
    }
}

// A fork while the framework's timer lock is held (its timer thread takes
// it for a moment many times a second; here a host thread holds it for a
// while): the child's first timer aborted in the lock held by a thread it
// does not have. The child makes an instance of its own and plays it, and
// the parent plays on.
TEST_F(ForkedHost, AChildForkedWhileTheTimerLockIsHeldMakesItsOwnInstance) {
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        auto p = load(path);
        setAll(*p);
        const auto state = p->getChunk();
        auto* lock = frameworkTimerLockIn(path);
        ASSERT_NE(lock, nullptr) << "the framework's timer lock is not in the library's symbol table";
        std::atomic<bool> held{false};
        std::thread holder([&] {
            pthread_mutex_lock(lock);
            held = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            pthread_mutex_unlock(lock);
        });
        while (!held.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto child = startChild([&] { return ownInstancePlays(path, &state); });
        holder.join();
        EXPECT_EQ(endOf(child, std::chrono::steady_clock::now() + kChildBound), "");
        EXPECT_TRUE(messagesRun(*p, state)) << "the parent's message thread stopped";
        EXPECT_EQ(silence(*p), "");
    }
}

// A fork while a thread posts a message to the framework's queue (its timer
// thread does many times a second, any thread that triggers an update may):
// the poster holds the queue's lock while it adds the message. A child forked
// between its counting the new message and storing it found a slot that held
// no message, and readying itself (the parent's message manager deleted, the
// queue with it) crashed on it, about one fork in several thousand. Here a
// host thread stands for such a poster, halfway for a while, once the fork has
// stopped the parent's message thread and holds the timer lock (it is then
// waiting for a block, which the audio thread ends once the poster is
// halfway). The child plays the instance it inherited and closes it, and the
// parent plays on.
TEST_F(ForkedHost, AChildForkedWhileAMessageIsBeingPostedPlaysItsInheritedInstance) {
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        auto p = load(path);
        setAll(*p);
        const auto state = p->getChunk();
        ASSERT_TRUE(messagesRun(*p, state));  // the queue has room for messages now
        auto* queue = frameworkMessageQueueIn(path);
        auto* timerLock = frameworkTimerLockIn(path);
        ASSERT_NE(queue, nullptr) << "the framework's message queue is not in the library's symbol table";
        ASSERT_NE(timerLock, nullptr) << "the framework's timer lock is not in the library's symbol table";
        constexpr int kFrames = 512;
        plugin_tests::Block block(*p, kFrames, 0.25f, 0.0f);
        AEffect* const fx = p->effect();
        std::atomic<bool> inBlock{false}, halfway{false}, posterDone{false};
        const auto waitUntil = [](const std::atomic<bool>& flag) {
            return plugin_tests::waitFor([&] { return flag.load(); }, std::chrono::seconds(5));
        };
        p->callInsideNextTimeRequest([&] {
            inBlock = true;
            waitUntil(halfway);
        });
        std::thread audio([&] { fx->processReplacing(fx, block.inPtr.data(), block.outPtr.data(), kFrames); });
        ASSERT_TRUE(waitUntil(inBlock));
        std::thread poster([&] {
            // The fork holds the timer lock (its timer thread only for a moment).
            for (int busy = 0; busy < 20 && !posterDone.load();) {
                if (pthread_mutex_trylock(timerLock) == 0) {
                    pthread_mutex_unlock(timerLock);
                    busy = 0;
                } else {
                    ++busy;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            pthread_mutex_lock(&queue->lock);
            // Room made as the queue makes it (the framework's arrays grow
            // with realloc), the message counted, its slot not yet written.
            if (queue->count >= queue->room) {
                const int room = queue->count + 8;
                auto* grown = static_cast<void**>(std::realloc(queue->messages, sizeof(void*) * room));
                if (grown == nullptr)
                    std::abort();
                queue->messages = grown;
                queue->room = room;
            }
            void* const before = queue->messages[queue->count];
            queue->messages[queue->count++] = reinterpret_cast<void*>(std::uintptr_t{0x10});
            halfway = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            queue->messages[--queue->count] = before;
            pthread_mutex_unlock(&queue->lock);
        });
        const auto child = startChild([&]() -> std::string {
            auto quiet = silence(*p);
            p.reset();
            return quiet;
        });
        posterDone = true;
        halfway = true;  // should the poster never have seen the fork
        audio.join();
        poster.join();
        EXPECT_EQ(endOf(child, std::chrono::steady_clock::now() + kChildBound), "");
        EXPECT_TRUE(messagesRun(*p, state)) << "the parent's message thread stopped";
        EXPECT_EQ(silence(*p), "");
    }
}

// The framework counts a thread ended before the C library has finished
// ending it: what the thread's end does after that (its thread-local objects
// go, the C library lets go of its resolver state under a lock of its own)
// still runs as a fork stops the plug-in's message thread. A child forked then
// kept such a lock held by a thread it does not have: every thread that ended
// there waited for ever, and so did name lookups (about one fork in several
// thousand). Here an object of the host's on that thread (made by its
// callback there) holds a lock of the host's while the thread ends. The child
// finds the lock free, plays the instance it inherited and closes it.
TEST_F(ForkedHost, AChildForkedAsThePluginsMessageThreadEndsFindsNothingOfThatEndHeld) {
    static std::mutex endsLock;
    struct HeldAsTheThreadEnds {
        ~HeldAsTheThreadEnds() {
            const std::lock_guard<std::mutex> lock(endsLock);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    };
    constexpr int32_t kUpdateDisplay = 42;
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        auto p = load(path);
        setAll(*p);
        const auto state = p->getChunk();
        const auto hostThread = std::this_thread::get_id();
        std::atomic<bool> made{false};
        p->setCallbackHook([&](int32_t opcode) {
            if (opcode != kUpdateDisplay || std::this_thread::get_id() == hostThread)
                return;
            thread_local HeldAsTheThreadEnds object;  // goes as the plug-in's message thread ends
            (void)&object;
            made = true;
        });
        ASSERT_TRUE(messagesRun(*p, state));
        p->setCallbackHook(nullptr);
        ASSERT_TRUE(made.load()) << "no display update came from the plug-in's message thread";
        const auto child = startChild([&]() -> std::string {
            std::unique_lock<std::mutex> lock(endsLock, std::try_to_lock);
            if (!lock.owns_lock())
                return "a lock taken as the parent's message thread ended is held here";
            lock.unlock();
            auto quiet = silence(*p);
            p.reset();
            return quiet;
        });
        EXPECT_EQ(endOf(child, std::chrono::steady_clock::now() + kChildBound), "");
        EXPECT_TRUE(messagesRun(*p, state)) << "the parent's message thread stopped";
        EXPECT_EQ(silence(*p), "");
    }
}

// A fork while another thread makes the first instance of the process (the
// framework's entry point is under way; the host holds it inside its first
// callback for a while): the fork waits for that instance to be whole
// (when it read the instance count first, the child took the half-made
// framework for none and waited for the parent's message thread). The
// child makes an instance of its own and plays it. The host runs as a child
// of the test (it makes the first instance of its process).
TEST_F(ForkedHost, AChildForkedWhileTheFirstInstanceIsMadeMakesItsOwn) {
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        const auto host = startChild([&]() -> std::string {
            std::atomic<bool> inside{false};
            VstPlugin::callInsideNextVersionRequest([&] {
                inside = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            });
            Child worker;
            std::thread forker([&] {
                while (!inside.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                worker = startChild([&] { return ownInstancePlays(path); });
            });
            auto p = load(path);
            forker.join();
            if (auto ended = endOf(worker, std::chrono::steady_clock::now() + kChildBound / 2); !ended.empty())
                return "the worker: " + ended;
            if (!messagesRun(*p, p->getChunk()))
                return "the host's instance no longer answers a state";
            return silence(*p);
        });
        EXPECT_EQ(endOf(host, std::chrono::steady_clock::now() + kChildBound), "");
    }
}


// A host whose handler of the plug-in's display update waits for a lock its
// own thread holds while that thread forks (MusE's handler takes such a
// lock; a fork inside a display update of another instance's idle holds
// it). The update of a state set with no editor open comes from the
// plug-in's notice thread, which waits inside it for the forking thread all
// through the fork (the message thread stops for the fork meanwhile). The
// child plays (or is refused plainly); in the parent the update returns and
// the message thread runs again: a parent left with no messages running
// never answered a state, and a host waiting for its next display update
// waited for ever. The host runs as a child of the test, so that a host that
// hangs is killed.
TEST_F(ForkedHost, AForkWhileThePluginsHostCallWaitsForTheForkingThreadLeavesTheParentsMessagesRunning) {
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        const auto host = startChild([&]() -> std::string {
            auto p = load(path);
            setAll(*p);
            const auto state = p->getChunk();
            std::atomic<bool> inside{false};
            std::atomic<bool> forked{false};
            p->callInsideNextDisplayUpdate([&] {
                inside = true;
                while (!forked.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
            p->setChunk(state);
            if (!plugin_tests::waitFor([&] { return inside.load(); }, std::chrono::seconds(20)))
                return "no display update came from a thread of the plug-in's own";
            const auto worker = startChild([&]() -> std::string {
                try {
                    return silence(*load(path));
                } catch (const lyrant::vsthost::VstLoadError&) {
                    return "";  // refused, with its line on stderr
                }
            });
            forked = true;
            if (auto ended = endOf(worker, std::chrono::steady_clock::now() + kChildBound / 2); !ended.empty())
                return "the worker: " + ended;
            if (!messagesRun(*p, state))
                return "the host's instance no longer answers a state";
            if (auto quiet = silence(*p); !quiet.empty())
                return quiet;
            p.reset();
            return "";
        });
        EXPECT_EQ(endOf(host, std::chrono::steady_clock::now() + kChildBound), "");
    }
}

// The same inside the display update of the host's idle: a host with the
// instrument's editor open and the effect loaded, whose idling thread forks
// inside the instrument's display update (its child makes an instrument of
// its own) while the effect's display update, from the effect's notice
// thread, waits for that thread. The effect must run its messages in the
// parent after the fork.
TEST_F(ForkedHostWithDisplay, AForkInsideTheIdlesDisplayUpdateLeavesAnotherPluginsMessagesRunning) {
    const auto host = startChild([&]() -> std::string {
        auto instrument = load(LYRANT_INSTRUMENT_VST);
        auto effect = load(LYRANT_FX_VST);
        setAll(*instrument);
        setAll(*effect);
        const auto state = instrument->getChunk();
        const auto effectState = effect->getChunk();
        if (!instrument->openEditor())
            return "the host's editor did not open";
        std::atomic<bool> effectInside{false};
        std::atomic<bool> forked{false};
        effect->callInsideNextDisplayUpdate([&] {
            effectInside = true;
            while (!forked.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        effect->setChunk(effectState);
        if (!plugin_tests::waitFor([&] { return effectInside.load(); }, std::chrono::seconds(20)))
            return "no display update came from a thread of the effect's own";
        const auto idler = std::this_thread::get_id();
        Child worker;
        std::function<void()> forkHere = [&] {
            if (std::this_thread::get_id() != idler) {
                instrument->callInsideNextDisplayUpdate(forkHere);
                return;
            }
            worker = startChild([&]() -> std::string {
                auto own = load(LYRANT_INSTRUMENT_VST);
                setAll(*own);
                if (!messagesRun(*own, state))
                    return "the child's message thread never answered a state";
                return silence(*own);
            });
            forked = true;
        };
        instrument->callInsideNextDisplayUpdate(forkHere);
        for (int i = 0; i < 4000 && !forked.load(); ++i) {
            if (i % 50 == 0)
                instrument->setChunk(state);
            instrument->idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!forked.load())
            return "no display update came inside the host's idle";
        if (auto ended = endOf(worker, std::chrono::steady_clock::now() + kChildBound / 2); !ended.empty())
            return "the worker: " + ended;
        if (!messagesRun(*effect, effectState))
            return "the effect no longer answers a state";
        instrument->closeEditor();
        if (!messagesRun(*instrument, state))
            return "the instrument no longer answers a state";
        if (auto quiet = silence(*effect); !quiet.empty())
            return quiet;
        return silence(*instrument);
    });
    EXPECT_EQ(endOf(host, std::chrono::steady_clock::now() + kChildBound), "");
}
#endif
