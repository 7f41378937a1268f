// Hosts whose callbacks are in no hurry: one that takes a lock of its own
// around every call it makes into a plug-in, effClose included, and whose
// callback takes that lock when the plug-in calls from a thread not the
// host's, closes instances while a call from one of the plug-in's own
// threads (the framework's message thread's reports and display updates,
// the editor thread's) waits for that lock; one whose callback takes 2 s
// closes an instance with reports still queued. effClose must return at
// once, never waiting for such a call, and the host unloads the library
// right after it, as Ardour does: the call later returns into the plug-in,
// which must survive that, no call follows for the closed instance, and the
// next instance must work.
//
// Needs a display: its own ctest entry under xvfb-run.
#include "EnsemblePluginSupport.h"

#include <pluginterfaces/fst/fst.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef LYRANT_TIMEOUT_SCALE
#define LYRANT_TIMEOUT_SCALE 1
#endif

#if defined(LYRANT_FX_VST) && defined(LYRANT_INSTRUMENT_VST)

using namespace ensemble_plugin;

namespace {

using plugin_tests::waitFor;
using Clock = std::chrono::steady_clock;

// The host's side of its callback: its lock and what the test counts. Made
// once and never freed: a call the plug-in's thread makes may still be under
// way (waiting for the lock) when a round ends and the library is gone.
struct HostSide {
    std::recursive_timed_mutex lock;
    std::atomic<int> underWay{0};     // callbacks from the plug-in's threads inside the hook
    std::atomic<int> gaveUp{0};       // of them, those that waited for the lock in vain
};

class HostLockedClose : public plugin_tests::WithDisplay<EnsemblePlugin> {};

// The plug-in's notice threads in this process (by their name).
int noticeThreads() {
    int count = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        count += name == "Lyrant notices" ? 1 : 0;
    }
    return count;
}

// After the last instance's close (and the call it left in the host's
// hands): no notice thread is left.
bool noNoticeThreadLeft() { return waitFor([] { return noticeThreads() == 0; }, std::chrono::seconds(2)); }

}  // namespace

TEST_F(HostLockedClose, EffCloseReturnsAtOnceWhileTheEditorThreadsCallWaitsForTheHostsLock) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (xvfb-run)";
    const auto closeBound = std::chrono::milliseconds(300 * LYRANT_TIMEOUT_SCALE);
    // How long a callback waits for the host's lock before it gives up: a
    // close that waits for it takes that long instead of hanging the run.
    const auto lockPatience = std::chrono::seconds(5);
    static auto& host = *new HostSide;
    const auto hostThread = std::this_thread::get_id();
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(std::string(path) + ", round " + std::to_string(round));
            std::unique_lock hostLock(host.lock);
            auto p = VstPlugin::load(path, kRate, 512);
            p->setDisplayUpdateAnswer({});
            ASSERT_TRUE(p->openEditor());
            for (int i = 0; i < 5; ++i)
                p->idle();
            p->setCallbackHook([hostThread, lockPatience](int32_t) {
                if (std::this_thread::get_id() == hostThread)
                    return;
                ++host.underWay;
                if (host.lock.try_lock_for(lockPatience))
                    host.lock.unlock();
                else
                    ++host.gaveUp;
                --host.underWay;
            });
            // The host falls silent: the plug-in's editor thread runs the
            // editor and sends the state set's display update, which
            // waits for the host's lock.
            hostLock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            hostLock.lock();
            p->setChunk(p->getChunk());
            ASSERT_TRUE(waitFor([&] { return host.underWay.load() > 0; }))
                << "no call came from the plug-in's editor thread";
            const auto start = Clock::now();
            p->close();
            const auto took = Clock::now() - start;
            hostLock.unlock();
            // As Ardour: the library goes at once.
            p->unload();
            EXPECT_LT(took, closeBound) << "effClose took "
                                        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                                        << " ms, waiting for a call the plug-in's thread made to the host";
            // The late call returns into the plug-in (the host's side of
            // it, this object, stays: its callback may still use it).
            ASSERT_TRUE(waitFor([&] { return host.underWay.load() == 0; }, std::chrono::seconds(10)));
            (void)p.release();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The plug-in still serves the next instance, editor and all.
        auto next = VstPlugin::load(path, kRate, 512);
        ASSERT_TRUE(next->openEditor());
        next->idle();
        next->render(512);
        next->closeEditor();
    }
    EXPECT_EQ(host.gaveUp.load(), 0) << "callbacks waited in vain for the host's lock";
}

namespace {

// How a host ends an instance's editor: closed before effClose (as hosts
// do: the framework's own message thread runs the plug-in's messages
// again), never opened, or still open at effClose (the plug-in's editor
// thread runs them while the host is silent).
enum class Editor { closedFirst, neverOpened, openAtTheClose };
// What the plug-in's thread tells the host while the host closes: the
// display update of a state set, or the report of a linked value.
enum class Report { displayUpdate, linkedValue };

const char* nameOf(Editor e) {
    switch (e) {
    case Editor::closedFirst: return "editor closed first";
    case Editor::neverOpened: return "editor never opened";
    case Editor::openAtTheClose: return "editor open at the close";
    }
    return "";
}

// The host's side of its callback for the table below: its lock, and the
// first call after `armed` is set held in the host's hands (before it
// takes the lock) until the host holds the lock to close. Made once and
// never freed, as above.
struct LockingHost {
    std::recursive_timed_mutex lock;
    std::atomic<bool> armed{false};
    std::atomic<bool> entered{false};
    std::atomic<bool> closing{false};
    std::atomic<int> underWay{0};
    std::atomic<int> gaveUp{0};
};

}  // namespace

// The table: a host that holds its lock around every call, effClose
// included, whose callback takes that lock on threads not its own; one to
// four instances of each plug-in, the editor closed first, never opened or
// open; a call from the plug-in's own thread (the framework's message
// thread, or the editor thread while the host is silent) entered and waiting
// for the lock as the host closes every instance and unloads the library
// after each effClose. Every close returns within the bound: one that waits
// for the callback waits for the lock the closing thread holds (here until
// the callback gives up after 5 s; in a real host for ever). No call reaches
// the host for an instance after its effClose, and the callback returns
// into the unloaded plug-in's code.
TEST_F(HostLockedClose, EveryCloseReturnsAtOnceWhileAPluginThreadsCallWaitsForTheHostsLock) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (xvfb-run)";
    // Well under the half second a close that waited for the callback a
    // little would take.
    const auto closeBound = std::chrono::milliseconds(300 * LYRANT_TIMEOUT_SCALE);
    static auto& host = *new LockingHost;
    const auto hostThread = std::this_thread::get_id();
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST})
        for (const Editor editor : {Editor::closedFirst, Editor::neverOpened, Editor::openAtTheClose})
            for (int instances = 1; instances <= 4; ++instances) {
                const Report report = instances % 2 == 1 ? Report::displayUpdate : Report::linkedValue;
                SCOPED_TRACE(std::string(path) + ", " + nameOf(editor) + ", " + std::to_string(instances) +
                             " instance(s), " + (report == Report::displayUpdate ? "display update" : "linked value"));
                const int lateBefore = VstPlugin::callsAfterClose();
                std::unique_lock hostLock(host.lock);
                std::vector<std::unique_ptr<VstPlugin>> plugins;
                for (int i = 0; i < instances; ++i) {
                    auto p = VstPlugin::load(path, kRate, 512);
                    // The host calls no closed instance back.
                    p->setDisplayUpdateAnswer({});
                    setAll(*p, {{kDelayLink, 1.0f}, {kDelayOn, 1.0f}});
                    if (editor != Editor::neverOpened) {
                        ASSERT_TRUE(p->openEditor());
                        p->idle();
                    }
                    if (editor == Editor::closedFirst)
                        p->closeEditor();
                    p->setCallbackHook([hostThread](int32_t) {
                        if (std::this_thread::get_id() == hostThread)
                            return;
                        ++host.underWay;
                        if (host.armed.exchange(false)) {
                            host.entered = true;
                            waitFor([] { return host.closing.load(); }, std::chrono::seconds(20));
                        }
                        if (host.lock.try_lock_for(std::chrono::seconds(5)))
                            host.lock.unlock();
                        else
                            ++host.gaveUp;
                        --host.underWay;
                    });
                    plugins.push_back(std::move(p));
                }
                // Reports of the set-up (none is due: the host set every value).
                hostLock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(editor == Editor::openAtTheClose ? 400 : 100));
                ASSERT_TRUE(waitFor([] { return host.underWay.load() == 0; }));
                host.entered = false;
                host.closing = false;
                host.armed = true;
                // The host, silent meanwhile with its editors open, makes one
                // call; the plug-in's thread answers it with a call to the host.
                hostLock.lock();
                auto& first = *plugins.front();
                if (report == Report::displayUpdate)
                    first.setChunk(first.getChunk());
                else
                    first.setParameter(kDelayRTime, 0.37f);
                hostLock.unlock();
                ASSERT_TRUE(waitFor([] { return host.entered.load(); })) << "no call came from the plug-in's thread";
                hostLock.lock();
                host.closing = true;
                for (auto& p : plugins) {
                    const auto start = Clock::now();
                    p->close();
                    const auto took = Clock::now() - start;
                    // As Ardour: the library goes at once.
                    p->unload();
                    EXPECT_LT(took, closeBound)
                        << "effClose took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                        << " ms, waiting for a call the plug-in's thread made to the host";
                }
                hostLock.unlock();
                // The call returns into the plug-in's code (the host's side
                // of it, each VstPlugin, stays).
                ASSERT_TRUE(waitFor([] { return host.underWay.load() == 0; }, std::chrono::seconds(10)));
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                for (auto& p : plugins)
                    (void)p.release();
                EXPECT_EQ(VstPlugin::callsAfterClose(), lateBefore) << "the plug-in called the host for a closed instance";
                EXPECT_TRUE(noNoticeThreadLeft()) << noticeThreads() << " notice threads after the last close";
            }
    EXPECT_EQ(host.gaveUp.load(), 0) << "callbacks waited in vain for the host's lock";
}

// A host whose callback takes 2 s on threads not its own (no lock): the
// reports of three linked values, one tick of the plug-in's notice thread,
// wait behind the first, which the host holds, when it closes the instance
// (editor closed first, or never opened; another instance open or none).
// effClose makes the two others from the closing thread (each of its own
// parameter: none waits behind a call of its parameter) and returns at once,
// and no call comes for the instance after it; the library goes right after
// the close. The host has set none of the reported values (a report of one
// it set since would be dropped anyway). The other instance's three reports,
// queued behind them, are its own and reach its host; after the last close
// no notice thread is left.
TEST_F(HostLockedClose, ReportsWaitingAtTheCloseOfASlowHostGoFromTheClosingThread) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (xvfb-run)";
    const auto closeBound = std::chrono::milliseconds(300 * LYRANT_TIMEOUT_SCALE);
    struct SlowHost {
        std::atomic<int> entered{0};
        std::atomic<int> underWay{0};
        std::atomic<bool> closing{false};
        std::atomic<int> madeByTheClose{0};  // reports on the closing thread during effClose
    };
    static auto& host = *new SlowHost;
    const auto hostThread = std::this_thread::get_id();
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST})
        for (const bool editorFirst : {true, false})
            for (const bool another : {true, false}) {
                SCOPED_TRACE(std::string(path) + (editorFirst ? ", editor closed first" : ", editor never opened") +
                             (another ? ", another instance open" : ", the only instance"));
                const int lateBefore = VstPlugin::callsAfterClose();
                auto keeper = another ? VstPlugin::load(path, kRate, 512) : nullptr;
                // Outlives the instance, as its calls may.
                const auto keepersReports = std::make_shared<std::atomic<int>>(0);
                if (keeper != nullptr) {
                    keeper->setDisplayUpdateAnswer({});
                    keeper->setParameter(kDelayOn, 1.0f);
                    keeper->setParameter(kDelayLink, 1.0f);
                }
                auto p = VstPlugin::load(path, kRate, 512);
                p->setDisplayUpdateAnswer({});
                p->setParameter(kDelayOn, 1.0f);
                p->setParameter(kDelayLink, 1.0f);
                if (editorFirst) {
                    ASSERT_TRUE(p->openEditor());
                    p->idle();
                    p->closeEditor();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                host.entered = 0;
                host.madeByTheClose = 0;
                p->setCallbackHook([hostThread](int32_t opcode) {
                    if (opcode != audioMasterAutomate)
                        return;
                    if (std::this_thread::get_id() == hostThread) {
                        host.madeByTheClose += host.closing.load() ? 1 : 0;
                        return;
                    }
                    ++host.underWay;
                    ++host.entered;
                    std::this_thread::sleep_for(std::chrono::seconds(2));
                    --host.underWay;
                });
                // The three left-hand values follow: three reports in one tick.
                p->setParameter(kDelayRSyncTime, 0.61f);
                p->setParameter(kDelayRTime, 0.37f);
                p->setParameter(kDelayRFdbk, 0.43f);
                ASSERT_TRUE(waitFor([] { return host.entered.load() > 0; })) << "no report came";
                if (keeper != nullptr) {
                    // Queued behind the closing instance's: the first is in
                    // the host's hands for 2 s.
                    keeper->setCallbackHook([keepersReports, hostThread](int32_t opcode) {
                        if (std::this_thread::get_id() != hostThread && opcode == audioMasterAutomate)
                            ++*keepersReports;
                    });
                    keeper->setParameter(kDelayLSyncTime, 0.29f);
                    keeper->setParameter(kDelayLTime, 0.53f);
                    keeper->setParameter(kDelayLFdbk, 0.71f);
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    ASSERT_EQ(keepersReports->load(), 0) << "the other instance's reports went before the first";
                }
                const auto start = Clock::now();
                host.closing = true;
                p->close();
                host.closing = false;
                const auto took = Clock::now() - start;
                p->unload();
                EXPECT_LT(took, closeBound) << "effClose took "
                                            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                                            << " ms, sending the reports still queued";
                ASSERT_TRUE(waitFor([] { return host.underWay.load() == 0; }, std::chrono::seconds(30)));
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                EXPECT_EQ(host.entered.load(), 1) << "reports reached the host on the plug-in's thread after the close";
                EXPECT_EQ(host.madeByTheClose.load(), 2) << "the reports waiting were not made by the close";
                EXPECT_EQ(VstPlugin::callsAfterClose(), lateBefore) << "the plug-in called the host for a closed instance";
                if (keeper != nullptr) {
                    EXPECT_EQ(keepersReports->load(), 3) << "the other instance's reports never reached its host";
                }
                (void)p.release();
                keeper.reset();
                EXPECT_TRUE(noNoticeThreadLeft()) << noticeThreads() << " notice threads after the last close";
            }
}

// A host that answers a display update with effEditIdle on the thread that
// sent it (as MusE does), whose callback takes a lock of its own on threads
// not its own, and that holds that lock around effClose. The update of a
// state set while no editor was open comes from the plug-in's notice thread
// and is still in the host's hands when the host opens the editor (its own
// thread runs the editor's messages from then on), sets another state (a
// display update due) and, holding its lock, lets the first update's answer
// go and closes the instance. The idle answered on the notice thread must not
// run the editor's messages there: the update due would go from inside it,
// waiting for the host's lock while holding what effClose waits for.
TEST_F(HostLockedClose, AnIdleAnsweredOnTheNoticeThreadWithTheEditorOpenLeavesTheCloseFree) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (xvfb-run)";
    const auto closeBound = std::chrono::milliseconds(300 * LYRANT_TIMEOUT_SCALE);
    // Made once and never freed, as above.
    struct AnsweringHost {
        std::recursive_timed_mutex lock;
        std::atomic<bool> armed{false};
        std::atomic<bool> entered{false};
        std::atomic<bool> go{false};
        std::atomic<int> waiting{0};  // calls waiting for the lock
        std::atomic<int> underWay{0};
        std::atomic<int> gaveUp{0};
    };
    static auto& host = *new AnsweringHost;
    const auto hostThread = std::this_thread::get_id();
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        const int lateBefore = VstPlugin::callsAfterClose();
        auto p = VstPlugin::load(path, kRate, 512);
        p->setDisplayUpdateAnswer({effEditIdle});
        const auto state = p->getChunk();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        host.entered = false;
        host.go = false;
        host.armed = true;
        p->setCallbackHook([hostThread](int32_t opcode) {
            if (std::this_thread::get_id() == hostThread)
                return;
            ++host.underWay;
            if (opcode == 42 && host.armed.exchange(false)) {  // audioMasterUpdateDisplay
                host.entered = true;
                waitFor([] { return host.go.load(); }, std::chrono::seconds(20));
            } else {
                ++host.waiting;
                if (host.lock.try_lock_for(std::chrono::seconds(5)))
                    host.lock.unlock();
                else
                    ++host.gaveUp;
                --host.waiting;
            }
            --host.underWay;
        });
        p->setChunk(state);
        ASSERT_TRUE(waitFor([] { return host.entered.load(); })) << "no display update came from the plug-in's thread";
        ASSERT_TRUE(p->openEditor());
        for (int i = 0; i < 5; ++i)
            p->idle();
        const int updates = p->updateDisplayCount();
        p->setChunk(state);
        std::unique_lock hostLock(host.lock);
        host.go = true;
        // The host closes once its answer has returned, or once a call made
        // from inside it waits for the host's lock.
        ASSERT_TRUE(waitFor([&] { return p->updateDisplayCount() > updates || host.waiting.load() > 0; }));
        const auto start = Clock::now();
        p->close();
        const auto took = Clock::now() - start;
        hostLock.unlock();
        p->unload();
        EXPECT_LT(took, closeBound) << "effClose took "
                                    << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                                    << " ms, waiting for the editor's messages run on the plug-in's notice thread";
        ASSERT_TRUE(waitFor([] { return host.underWay.load() == 0; }, std::chrono::seconds(10)));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        (void)p.release();
        EXPECT_EQ(VstPlugin::callsAfterClose(), lateBefore) << "the plug-in called the host for a closed instance";
    }
    EXPECT_EQ(host.gaveUp.load(), 0) << "callbacks waited in vain for the host's lock";
}


// A host slow to answer on threads not its own closes its only instance
// while the first of its reports is in its hands (the plug-in's notice thread
// stops then, and sends nothing more) and at once makes a new instance whose
// linked values change. Once the host lets the old call return, the new
// instance's reports must reach its host (nothing else is reported after
// them to send them), and no notice thread is left after its close.
TEST_F(HostLockedClose, AnInstanceMadeWhileTheLastClosedOnesCallIsInTheHostsHandsGetsItsReports) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (xvfb-run)";
    // Made once and never freed, as above.
    struct SlowHost {
        std::atomic<bool> entered{false};
        std::atomic<bool> go{false};
        std::atomic<int> underWay{0};
    };
    static auto& host = *new SlowHost;
    const auto hostThread = std::this_thread::get_id();
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        const int lateBefore = VstPlugin::callsAfterClose();
        auto p = VstPlugin::load(path, kRate, 512);
        p->setDisplayUpdateAnswer({});
        p->setParameter(kDelayOn, 1.0f);
        p->setParameter(kDelayLink, 1.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        host.entered = false;
        host.go = false;
        p->setCallbackHook([hostThread](int32_t opcode) {
            if (std::this_thread::get_id() == hostThread || opcode != audioMasterAutomate)
                return;
            ++host.underWay;
            host.entered = true;
            waitFor([] { return host.go.load(); }, std::chrono::seconds(20));
            --host.underWay;
        });
        p->setParameter(kDelayRSyncTime, 0.61f);
        ASSERT_TRUE(waitFor([] { return host.entered.load(); })) << "no report came";
        p->close();
        p->unload();

        auto next = VstPlugin::load(path, kRate, 512);
        next->setDisplayUpdateAnswer({});
        next->setParameter(kDelayOn, 1.0f);
        next->setParameter(kDelayLink, 1.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        next->clearAutomation();
        // The right sync time follows the left one: a change the host never
        // set, queued behind the old instance's report.
        next->setParameter(kDelayLSyncTime, 0.29f);
        std::this_thread::sleep_for(std::chrono::milliseconds(300 * LYRANT_TIMEOUT_SCALE));
        host.go = true;
        ASSERT_TRUE(waitFor([] { return host.underWay.load() == 0; }, std::chrono::seconds(30)));
        const auto reached = [&] {
            for (const auto& r : next->automation())
                if (r.kind == lyrant::vsthost::AutomationRecord::Kind::value && r.index == kDelayRSyncTime &&
                    r.value == next->getParameter(kDelayRSyncTime))
                    return true;
            return false;
        };
        EXPECT_TRUE(waitFor(reached, std::chrono::seconds(3)))
            << "the new instance's host never got the right sync time's report ("
            << next->automation().size() << " calls)";
        next.reset();
        (void)p.release();
        EXPECT_EQ(VstPlugin::callsAfterClose(), lateBefore) << "the plug-in called the host for a closed instance";
        EXPECT_TRUE(noNoticeThreadLeft()) << noticeThreads() << " notice threads after the last close";
    }
}

#endif
