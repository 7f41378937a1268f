// Host state waiting for the message thread. A state the host hands over on
// another thread is copied here and applied on the message thread soon
// after, while the host's thread waits for it (bounded); a newer state
// replaces an older pending one, which is then never applied. While a copy
// waits, the core's state capture returns it, so a host that sets a state and
// reads it back at once gets what it set.
#pragma once

#include "core/plugin/PluginCore.h"

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>

class PluginCore::StateChangeQueue : public juce::AsyncUpdater {
public:
    explicit StateChangeQueue(PluginCore& owner) : owner(owner) {}
    ~StateChangeQueue() override;

    // Any thread: replaces the pending copy and asks for an update. A copy
    // that cannot be allocated drops the state. Returns the copy's number.
    uint64_t queue(const void* data, int size);
    // Any thread but the message thread: waits until copy `number` (or a
    // newer one, or a state applied directly) has been applied, at most
    // `timeoutMs`. False when the time ran out (the copy stays queued).
    bool waitUntilApplied(uint64_t number, int timeoutMs);
    // A copy of the pending state; false when none waits.
    bool copyPending(juce::MemoryBlock& dest) const;
    // Message thread: a state applied directly makes an older pending copy
    // obsolete.
    void discard();
    bool hasPending() const;

    void handleAsyncUpdate() override;

private:
    PluginCore& owner;
    // Recursive: a host may ask for the state from inside an apply.
    mutable std::recursive_mutex mutex;
    void* data = nullptr;
    int size = 0;
    // Copies handed over, and the newest one settled (applied, replaced by a
    // direct apply, or dropped).
    uint64_t queued = 0;
    uint64_t settled = 0;
    std::condition_variable_any settledChanged;
};
