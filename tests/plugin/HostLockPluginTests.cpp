// A host that takes a lock of its own around every call it makes into a
// plug-in, effClose included, and whose callback takes that lock when the
// plug-in calls from a thread not the host's, closes an instance with its
// editor open while a call from the plug-in's editor thread (the display
// update of a state set, sent while the host has not idled for a while)
// waits for that lock. effClose must return at once, never waiting for such
// a call, and the host unloads the library right after it, as Ardour does:
// the call later returns into the plug-in, which must survive that, and the
// next instance must work.
//
// Needs a display: its own ctest entry under xvfb-run.
#include "EnsemblePluginSupport.h"

#include <pluginterfaces/fst/fst.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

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

}  // namespace

TEST_F(HostLockedClose, EffCloseReturnsAtOnceWhileTheEditorThreadsCallWaitsForTheHostsLock) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (xvfb-run)";
    const auto closeBound = std::chrono::milliseconds(1000 * LYRANT_TIMEOUT_SCALE);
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

#endif
