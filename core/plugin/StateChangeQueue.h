// Host state waiting for the message thread. A state the host hands over on
// another thread is copied here and applied on the message thread soon
// after; a newer state replaces an older pending one, which is then never
// applied. While a copy waits, the core's state capture returns it, so a
// host that sets a state and reads it back at once gets what it set.
#pragma once

#include "core/plugin/PluginCore.h"

#include <juce_events/juce_events.h>

#include <mutex>

class PluginCore::StateChangeQueue : public juce::AsyncUpdater {
public:
    explicit StateChangeQueue(PluginCore& owner) : owner(owner) {}
    ~StateChangeQueue() override;

    // Any thread: replaces the pending copy and asks for an update. A copy
    // that cannot be allocated drops the state.
    void queue(const void* data, int size);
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
};
