// CompoundEvent: a fixed batch of engine events built on the posting thread's
// stack and posted as one unit (RenderEventQueue::postBatch), so the audio
// thread applies all of them in the same block, in appended order.
//
// No heap allocation: the events sit inline. append has no bound test beyond
// a debug assertion: a builder never appends more than its capacity.
#pragma once

#include "core/parameters/RenderEventQueue.h"
#include "engine/RenderEvent.h"

#include <array>
#include <cassert>
#include <cstdint>

namespace ensemble {

template <int Capacity>
class CompoundEvent final : public EventsCollection {
public:
    static_assert(Capacity > 0);

    CompoundEvent() { events.fill(engine::RenderEvent(0)); }

    int32_t size() const override { return count; }
    const engine::RenderEvent& event(int32_t index) const override {
        return events[static_cast<std::size_t>(index)];
    }

    void append(const engine::RenderEvent& e) {
        assert(count < Capacity);
        events[static_cast<std::size_t>(count)] = e;
        ++count;
    }

    static constexpr int capacity() { return Capacity; }

private:
    std::array<engine::RenderEvent, static_cast<std::size_t>(Capacity)> events;
    int32_t count = 0;
};

// Where the processor's events go: the core's queue in the plug-in, a
// recorder or a render harness in tests. Any thread.
class EventPoster {
public:
    virtual ~EventPoster() = default;
    virtual void post(const engine::RenderEvent& event) = 0;
    virtual void postBatch(const EventsCollection& batch) = 0;
};

}  // namespace ensemble
