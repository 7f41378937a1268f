#include "core/parameters/SupersededEvents.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using engine::RenderEvent;

namespace {

// The indices in `before` of the events `after` kept (of equal events, the
// last ones: those are the ones that stay).
std::vector<int> kept(const std::vector<RenderEvent>& before, const std::vector<RenderEvent>& after) {
    std::vector<int> indices(after.size());
    std::size_t at = before.size();
    for (std::size_t i = after.size(); i-- > 0;) {
        while (at > 0 && std::memcmp(&before[at - 1], &after[i], sizeof(RenderEvent)) != 0)
            --at;
        indices[i] = static_cast<int>(at) - 1;
        if (at > 0)
            --at;
    }
    return indices;
}

RenderEvent cutoff(float v) { return RenderEvent::value(v).toInputChain(9); }

} // namespace

// Which events of a backlog a later one makes void: the last setting of a
// kind holds; a command goes only where a later one does the same again; a
// note-on, an event timed otherwise or addressed elsewhere always stays.
TEST(SupersededEvents, TheLastOfAKindHoldsAndTheRestKeepsItsOrder) {
    struct Case {
        const char* name;
        std::vector<RenderEvent> events;
        std::vector<int> kept;
    };
    const std::vector<Case> cases = {
        {"a value, set three times", {cutoff(0.1f), cutoff(0.2f), cutoff(0.3f)}, {2}},
        {"other places and times stay",
         {cutoff(0.1f), RenderEvent::value(0.5f).toInputChain(10), cutoff(0.2f).atTime(7),
          RenderEvent::value(0.1f).toVoices(0, 32, 9), RenderEvent::value(0.1f).toVoices(32, 64, 9), cutoff(0.3f)},
         {1, 2, 3, 4, 5}},
        {"types apart", {RenderEvent::attackTime(5.0f).toOutputChain(3), RenderEvent::releaseTime(5.0f).toOutputChain(3),
                         RenderEvent::attackTime(9.0f).toOutputChain(3)}, {1, 2}},
        {"connections per input",
         {RenderEvent::connect(-1, 4, 0, 0).toOutputChain(20), RenderEvent::connect(-1, 5, 0, 1).toOutputChain(20),
          RenderEvent::connect(-1, 6, 0, 0).toOutputChain(20)},
         {1, 2}},
        {"commands: the same again goes, another payload stays",
         {RenderEvent::gate(false).toOutputChain(119), RenderEvent::gate(true).toOutputChain(119),
          RenderEvent::gate(false).toOutputChain(119), RenderEvent::clearOutputs().toOutputChain(40),
          RenderEvent::clearOutputs().toOutputChain(40)},
         {1, 2, 4}},
        {"note-ons always stay",
         {RenderEvent::noteOn(60, 60).setTarget(engine::kTargetVoicesOfKey), RenderEvent::noteOn(60, 60).setTarget(engine::kTargetVoicesOfKey)},
         {0, 1}},
    };
    SupersededEvents superseded(64);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RenderEvent> events = c.events;
        events.reserve(64);
        EXPECT_EQ(superseded.remove(events, 0), c.events.size() - c.kept.size());
        EXPECT_EQ(kept(c.events, events), c.kept);
    }
}

// Only the backlog is thinned (what the block's list held before it stays),
// without allocating, round after round, and a range longer than the table
// was made for is left whole.
TEST(SupersededEvents, OnlyTheRangeGivenWithoutAllocating) {
    SupersededEvents superseded(4096);
    std::vector<RenderEvent> events;
    events.reserve(5000);
    for (int round = 0; round < 3; ++round) {
        events.assign({cutoff(0.0f), cutoff(0.0f)});
        for (int i = 0; i < 4000; ++i)
            events.push_back(RenderEvent::value(static_cast<float>(i)).toInputChain(i % 40));
        alloccount::reset();
        alloccount::resume();
        const std::size_t removed = superseded.remove(events, 2);
        alloccount::pause();
        if (alloccount::available())
            EXPECT_EQ(alloccount::count(), 0);
        EXPECT_EQ(removed, 4000u - 40u);
        ASSERT_EQ(events.size(), 42u);
        EXPECT_EQ(events[0].floatValue, 0.0f);
        EXPECT_EQ(events[2].floatValue, 3960.0f);
        EXPECT_EQ(events[41].floatValue, 3999.0f);
    }
    events.assign(4097, cutoff(1.0f));
    EXPECT_EQ(superseded.remove(events, 0), 0u);
    EXPECT_EQ(events.size(), 4097u);
}
