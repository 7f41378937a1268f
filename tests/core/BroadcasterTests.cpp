/*
 * Tests two ways of telling listeners about a change: one calls them directly within broadcast,
 * the other only notes a raise and calls them at the next timer tick. Counting listeners run an
 * optional hook inside the callback, which lets a test change the listener list or raise again in
 * the middle of a delivery. Most asynchronous cases call timerCallback themselves, so the number
 * of ticks is exact; one lets the real timer run on the message loop. The modified flag is tested
 * through the raises it causes.
 */
#include "core/parameters/Broadcaster.h"

#include "MessagePump.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

// The call is counted before the hook runs, so a hook that removes its own listener still leaves
// that call counted.
struct Recorder : Broadcaster::Listener {
    int calls = 0;
    std::function<void()> onChanged;
    void changed(Broadcaster&) override {
        ++calls;
        if (onChanged)
            onChanged();
    }
};

struct AsyncRecorder : AsyncBroadcaster::Listener {
    int calls = 0;
    std::function<void()> onChanged;
    void asyncChanged(AsyncBroadcaster&) override {
        ++calls;
        if (onChanged)
            onChanged();
    }
};

// Long period: the tests tick by hand unless they pump the message loop.
constexpr int kHandTicked = 1000000;

} // namespace

TEST(Broadcaster, ListenersChangedDuringABroadcast) {
    Broadcaster b;
    Recorder self, first, second, late;
    b.addListener(&self);
    b.addListener(&first);
    b.addListener(&second);
    // Removing the listener being called must not make the broadcast skip the next one, which is
    // why first is expected to be called once.
    self.onChanged = [&] { b.removeListener(&self); };
    first.onChanged = [&] {
        b.removeListener(&second);
        b.addListener(&late);
    };
    b.broadcast();
    EXPECT_EQ(self.calls, 1);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 0); // removed by the listener before it
    EXPECT_EQ(late.calls, 0);   // added during the broadcast: from the next one on
    EXPECT_FALSE(b.isListening(&self));

    // With the hook still set, this broadcast would register late a second time.
    first.onChanged = nullptr;
    b.broadcast();
    EXPECT_EQ(self.calls, 1);
    EXPECT_EQ(first.calls, 2);
    EXPECT_EQ(late.calls, 1);
}

// Each registration is an entry of its own: two give two calls, and a removal takes away just one,
// so the next broadcast brings the count from 2 to 3.
TEST(Broadcaster, DuplicateRegistrations) {
    Broadcaster b;
    Recorder r;
    EXPECT_FALSE(b.hasListeners());
    b.broadcast(); // nobody listens: nothing happens
    b.addListener(&r);
    b.addListener(&r);
    b.broadcast();
    EXPECT_EQ(r.calls, 2);
    b.removeListener(&r);
    EXPECT_TRUE(b.isListening(&r));
    b.broadcast();
    EXPECT_EQ(r.calls, 3);
    b.removeListener(&r);
    b.removeListener(&r); // absent: nothing
    EXPECT_FALSE(b.hasListeners());
}

TEST(AsyncBroadcaster, RaisesCoalesceIntoOneNotificationPerTick) {
    AsyncBroadcaster b(kHandTicked);
    AsyncRecorder r1, r2, removedDuring;
    b.addListener(&r1);
    b.addListener(&r2);
    b.addListener(&removedDuring);
    r1.onChanged = [&] { b.removeListener(&removedDuring); };

    for (int i = 0; i < 100; ++i)
        b.trigger();
    b.timerCallback();
    EXPECT_EQ(r1.calls, 1);
    EXPECT_EQ(r2.calls, 1);
    EXPECT_EQ(removedDuring.calls, 0);

    b.timerCallback(); // nothing raised since
    EXPECT_EQ(r1.calls, 1);

    // A raise that lands while a tick is delivering gives one more at the next tick.
    r2.onChanged = [&] {
        // Joining inside the callback makes sure the raise lands before the delivery ends. The
        // pending mark must therefore be cleared before the listeners are called, or this raise
        // would be lost, and trigger must not wait for the delivery, or the join would hang.
        std::thread other([&] { b.trigger(); });
        other.join();
    };
    b.trigger();
    b.timerCallback();
    EXPECT_EQ(r2.calls, 2);
    // Without this, each tick would raise the next one and the count would never settle at 3.
    r2.onChanged = nullptr;
    b.timerCallback();
    EXPECT_EQ(r2.calls, 3);
    b.timerCallback();
    EXPECT_EQ(r2.calls, 3);
}

TEST(AsyncBroadcaster, RaiseWithoutListenersIsConsumed) {
    AsyncBroadcaster b(kHandTicked);
    AsyncRecorder r;
    b.trigger();
    // This tick uses up the raise with nobody registered, so a listener added afterwards hears
    // nothing of it.
    b.timerCallback();
    b.addListener(&r);
    b.timerCallback();
    EXPECT_EQ(r.calls, 0);
}

TEST(AsyncBroadcaster, TimerDeliversOnTheMessageThread) {
    AsyncBroadcaster b(30);
    AsyncRecorder r;
    bool onMessageThread = false;
    r.onChanged = [&] { onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread(); };
    b.addListener(&r);
    std::thread raiser([&] {
        for (int i = 0; i < 50; ++i)
            b.trigger();
    });
    // The message thread is blocked here until all 50 raises are made, so no tick can deliver
    // between them and exactly one notification is due.
    raiser.join();
    ASSERT_TRUE(testing_support::pumpMessagesUntil([&] { return r.calls > 0; }, 5000));
    testing_support::pumpMessagesFor(100); // several more periods: nothing new was raised
    EXPECT_EQ(r.calls, 1);
    EXPECT_TRUE(onMessageThread);
}

TEST(DocumentModifiedFlag, RaisesItsOwnerOnEveryChange) {
    AsyncBroadcaster activity(kHandTicked);
    AsyncRecorder editor;
    activity.addListener(&editor);
    // Declared after the broadcaster it points to, so the flag is destroyed first.
    DocumentModifiedFlag flag(&activity);

    EXPECT_FALSE(flag.isModified());
    flag.setModified(false); // no change: nothing raised
    activity.timerCallback();
    EXPECT_EQ(editor.calls, 0);

    flag.setModified(true);
    flag.setModified(true);
    EXPECT_TRUE(flag.isModified());
    activity.timerCallback();
    EXPECT_EQ(editor.calls, 1);

    flag.setModified(true);
    activity.timerCallback();
    EXPECT_EQ(editor.calls, 1); // the second true changed nothing

    // The flag ends up true, as it was at the last tick, yet one notification is still due: the
    // raises count, not the net difference.
    flag.setModified(false);
    flag.setModified(true); // two raises before one tick: one notification
    activity.timerCallback();
    EXPECT_EQ(editor.calls, 2);
}
