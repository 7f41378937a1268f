/*
 * Thins a list of events in place: one pass from the newest event back to the oldest, then one
 * that closes the gaps. Each event other than a note-on is looked up in an open-addressing hash
 * table. The first of its kind to arrive, being the newest, claims a slot, and older ones that
 * match it are marked. Slots carry the number of the call that filled them, so the table needs no
 * clearing between calls.
 */
#include "core/parameters/SupersededEvents.h"

#include <cstring>

using engine::RenderEvent;

namespace {

bool isConnection(const RenderEvent& e) { return e.type == engine::kEvConnect; }

// Comparing bits keeps equality in step with the hash: 0.0 and -0.0 differ, while a NaN matches an
// identical NaN.
uint32_t floatBits(float v) {
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

bool sameKind(const RenderEvent& a, const RenderEvent& b) {
    if (a.time != b.time || a.type != b.type || a.target != b.target || a.slot != b.slot || a.first != b.first ||
        a.end != b.end || a.key != b.key)
        return false;
    if (isConnection(a) && a.dstInput != b.dstInput)
        return false;
    // A command's payload is part of its kind.
    return SupersededEvents::isSetting(a.type) ||
           (a.intValue == b.intValue && floatBits(a.floatValue) == floatBits(b.floatValue));
}

uint32_t mix(uint32_t h, int32_t v) {
    h ^= static_cast<uint32_t>(v);
    h *= 0x01000193u;
    return h ^ (h >> 15);
}

// Must take in nothing that sameKind ignores: if a setting's payload were hashed, two settings of
// one kind could probe from different slots and never meet.
uint32_t hashOf(const RenderEvent& e) {
    uint32_t h = 0x811C9DC5u;
    for (int32_t v : {e.time, e.type, e.target, e.slot, e.first, e.end, e.key})
        h = mix(h, v);
    if (isConnection(e))
        h = mix(h, e.dstInput);
    if (!SupersededEvents::isSetting(e.type)) {
        h = mix(h, e.intValue);
        h = mix(h, static_cast<int32_t>(floatBits(e.floatValue)));
    }
    return h;
}

// For 100 events the size doubles from 16 to 256, the first that is not below 200. One call fills
// at most half the slots, so a probe always reaches a free one.
std::size_t tableSizeFor(std::size_t maxEvents) {
    std::size_t size = 16;
    while (size < 2 * maxEvents)
        size *= 2;
    return size;
}

} // namespace

SupersededEvents::SupersededEvents(std::size_t maxEvents_)
    : table(tableSizeFor(maxEvents_)), removed(maxEvents_, 0), maxEvents(maxEvents_) {}

bool SupersededEvents::isSetting(int32_t type) {
    switch (type) {
    case engine::kEvNoteOn:
    case engine::kEvGate:
    case engine::kEvStopVoices:
    case engine::kEvClearOutputs:
    case engine::kEvRebuildOrder:
    case engine::kEvJump:
    case engine::kEvChainActive:
        return false;
    default:
        return true;
    }
}

std::size_t SupersededEvents::remove(std::vector<RenderEvent>& events, std::size_t from) {
    // The first test keeps the unsigned subtractions after it from wrapping.
    if (from >= events.size() || events.size() - from > maxEvents || events.size() - from < 2)
        return 0;
    const std::size_t count = events.size() - from;
    if (++round == 0) {
        // The stamps wrapped: every slot is emptied once.
        for (Slot& s : table)
            s = Slot{};
        round = 1;
    }
    const std::size_t mask = table.size() - 1;
    std::size_t dropped = 0;
    // From the newest back: an event whose kind a later one has already
    // claimed is void.
    for (std::size_t n = count; n-- > 0;) {
        const RenderEvent& e = events[from + n];
        removed[n] = 0;
        if (e.type == engine::kEvNoteOn)
            continue;
        for (std::size_t at = hashOf(e) & mask;; at = (at + 1) & mask) {
            Slot& s = table[at];
            // A stamp from an earlier call means the slot is free.
            if (s.round != round) {
                s.round = round;
                s.index = static_cast<uint32_t>(n);
                break;
            }
            if (sameKind(events[from + s.index], e)) {
                removed[n] = 1;
                ++dropped;
                break;
            }
        }
    }
    if (dropped == 0)
        return 0;
    // The write index never passes the read index, so no event is overwritten before it is read.
    std::size_t to = from;
    for (std::size_t n = 0; n < count; ++n)
        if (removed[n] == 0)
            events[to++] = events[from + n];
    events.resize(to);
    return dropped;
}
