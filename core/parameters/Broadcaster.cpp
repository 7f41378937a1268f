/*
 * Delivers change notifications to borrowed listener pointers. The synchronous and the
 * timer-driven broadcasters share notifyEach; a raised flag travels from the timer tick through
 * handleAsyncCallback to the listeners, and DocumentModifiedFlag feeds that path through its
 * owner.
 */
#include "core/parameters/Broadcaster.h"

#include <algorithm>

namespace {

template <typename L>
void eraseFirst(std::vector<L*>& list, L* listener) {
    auto it = std::find(list.begin(), list.end(), listener);
    if (it != list.end())
        list.erase(it);
}

template <typename L>
bool contains(const std::vector<L*>& list, L* listener) {
    return std::find(list.begin(), list.end(), listener) != list.end();
}

// Calls `call` for each listener of a copy of the list that is still
// registered at the moment of its turn.
template <typename L, typename Call>
void notifyEach(const std::vector<L*>& list, Call call) {
    if (list.empty())
        return;
    // A callback may add or remove listeners, which would invalidate iterators into the live list.
    // The walk therefore uses the copy, and the lookup uses the live list.
    const std::vector<L*> copy = list;
    for (L* listener : copy)
        if (contains(list, listener))
            call(listener);
}

} // namespace

void Broadcaster::addListener(Listener* listener) { listeners.push_back(listener); }
void Broadcaster::removeListener(Listener* listener) { eraseFirst(listeners, listener); }
bool Broadcaster::isListening(Listener* listener) const { return contains(listeners, listener); }

void Broadcaster::broadcast() {
    notifyEach(listeners, [this](Listener* l) { l->changed(*this); });
}

AsyncCallback::~AsyncCallback() { stopTimer(); }

void AsyncCallback::timerCallback() {
    // The flag is cleared before the handler runs, so a trigger arriving during the handler is
    // kept for the next tick.
    if (pending.exchange(false))
        handleAsyncCallback();
}

AsyncBroadcaster::AsyncBroadcaster(int intervalMs) { startTimer(intervalMs); }

void AsyncBroadcaster::addListener(Listener* listener) { listeners.push_back(listener); }
void AsyncBroadcaster::removeListener(Listener* listener) { eraseFirst(listeners, listener); }
bool AsyncBroadcaster::isListening(Listener* listener) const { return contains(listeners, listener); }

void AsyncBroadcaster::handleAsyncCallback() {
    notifyEach(listeners, [this](Listener* l) { l->asyncChanged(*this); });
}

void DocumentModifiedFlag::setModified(bool b) noexcept {
    // exchange returns the previous state, so only the call that really flips the flag raises the
    // owner.
    if (modified.exchange(b) == b)
        return;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (owner != nullptr)
        owner->trigger();
    std::atomic_thread_fence(std::memory_order_seq_cst);
}
