// Removes from a block's backlog of engine events those a later event of the
// same backlog makes void, so that a backlog of any length takes effect in
// one block, as its last values, with no intermediate setting heard.
//
// Two events are of one kind when they are timed alike and address the same
// place: time, type, target chain(s), slot, voice range and key (and, for a
// connection, the input it re-routes). Of the settings (values, times,
// modes, connections: every type but those below) the last of a kind holds,
// whatever the earlier ones carried, and the earlier ones are removed. A
// command (gate, stop voices, clear outputs, rebuild order, jump, chain
// active) is removed only where a later one of its kind carries the same
// payload: all of them act at the same instant, before anything is rendered,
// and the later one does again what the earlier one did. A note-on is never
// removed. What remains keeps its order.
//
// A setting removed from before a command is not seen by that command, so
// the backlog must hold no command that reads, as it runs, a setting a later
// event replaces. The queue posts none: its only gates are gate-offs of the
// layers' shared envelopes, which read neither legato nor retrigger (a
// voicing change's voice stop comes later, from the audio thread); note-ons,
// gate-ons and oscillator values come with the block's MIDI, after the
// backlog.
//
// The audio thread owns an instance; remove() allocates nothing: the table
// and the marks are sized at construction for the longest list it is given.
#pragma once

#include "engine/RenderEvent.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class SupersededEvents {
public:
    // For lists of up to `maxEvents` events.
    explicit SupersededEvents(std::size_t maxEvents);
    SupersededEvents(const SupersededEvents&) = delete;
    SupersededEvents& operator=(const SupersededEvents&) = delete;

    // Removes from events[from, events.size()) every event a later one in
    // that range makes void; events before `from` are left alone. Returns how
    // many were removed. A range longer than `maxEvents` is left as it is.
    std::size_t remove(std::vector<engine::RenderEvent>& events, std::size_t from);

    // Whether the last event of a kind holds whatever the earlier ones carried.
    static bool isSetting(int32_t type);

private:
    struct Slot {
        uint32_t round = 0;  // the remove() call that filled it
        uint32_t index = 0;  // the event it holds
    };
    std::vector<Slot> table;  // open addressing, a power of two at least twice maxEvents
    std::vector<uint8_t> removed;
    std::size_t maxEvents;
    uint32_t round = 0;
};
