// Change notification.
//
// Broadcaster: synchronous, on the caller's thread (in practice the message
// thread). AsyncCallback / AsyncBroadcaster: any thread, the audio thread
// included, raises a flag without locking or allocating; the message-thread
// timer delivers one notification per tick however often the flag was raised.
// DocumentModifiedFlag: whether the document differs from its last loaded or
// saved state; every change raises its owner, the activity broadcaster.
#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <vector>

class Broadcaster {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void changed(Broadcaster& source) = 0;
    };

    Broadcaster() = default;
    virtual ~Broadcaster() = default;
    Broadcaster(const Broadcaster&) = delete;
    Broadcaster& operator=(const Broadcaster&) = delete;

    // Appends; a listener added twice is called twice per broadcast.
    void addListener(Listener* listener);
    // Erases the first equal entry; nothing when absent.
    void removeListener(Listener* listener);
    bool isListening(Listener* listener) const;
    bool hasListeners() const { return !listeners.empty(); }

    // Calls every listener once, in the order they were added. A listener
    // removed during the broadcast is not called afterwards; one added during
    // it is called from the next broadcast on.
    void broadcast();

private:
    std::vector<Listener*> listeners;
};

class AsyncCallback : public juce::Timer {
public:
    AsyncCallback() = default;
    ~AsyncCallback() override;

    // Any thread: raises the pending flag. No lock, no allocation.
    void trigger() noexcept {
        pending.store(true, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_seq_cst);
    }

    // Message thread, every timer period: runs handleAsyncCallback once when
    // the flag was raised since the previous tick.
    void timerCallback() override;

protected:
    virtual void handleAsyncCallback() = 0;

private:
    std::atomic<bool> pending{false};
};

class AsyncBroadcaster : public AsyncCallback {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void asyncChanged(AsyncBroadcaster& source) = 0;
    };

    // Starts the timer with the given period (the core uses 30 ms).
    explicit AsyncBroadcaster(int intervalMs);

    // Message thread only.
    void addListener(Listener* listener);
    void removeListener(Listener* listener);
    bool isListening(Listener* listener) const;

protected:
    void handleAsyncCallback() override;

private:
    std::vector<Listener*> listeners;
};

class DocumentModifiedFlag {
public:
    // owner: the broadcaster raised on every change (may be null).
    explicit DocumentModifiedFlag(AsyncCallback* owner) : owner(owner) {}
    DocumentModifiedFlag(const DocumentModifiedFlag&) = delete;
    DocumentModifiedFlag& operator=(const DocumentModifiedFlag&) = delete;

    // Any thread.
    bool isModified() const noexcept { return modified.load(); }
    // Any thread. A change stores the flag, then raises the owner.
    void setModified(bool b) noexcept;

private:
    AsyncCallback* const owner;
    std::atomic<bool> modified{false};
};
