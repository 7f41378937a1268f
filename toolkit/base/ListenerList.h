// A list of listeners that may change while it notifies them: the toolkit's
// displays, schemes and lists register and unregister from inside their own
// callbacks.
//
// Entries are plain, non-owned pointers in the order of adding; the same
// listener added twice is called twice. A listener removed during a
// notification leaves an empty slot that is skipped (it is not called if its
// turn has not come yet); the list is compacted when the outermost
// notification ends, so indices of a running loop stay valid. A listener
// added during a notification is first called by the next one. Notifications
// may nest (a callback may notify the same list again).
//
// A component whose listeners may delete it from inside a callback notifies
// through call(owner, fn): it stops at once, touching nothing, when a
// callback deleted the owner (the list went with it).
//
// Message thread only; nothing is locked.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstddef>
#include <vector>

template <typename Listener>
class ReentrantListenerList {
public:
    ReentrantListenerList() = default;
    ReentrantListenerList(const ReentrantListenerList&) = delete;
    ReentrantListenerList& operator=(const ReentrantListenerList&) = delete;

    void add(Listener* listener) { slots.push_back(listener); }

    // Removes every occurrence; a listener not in the list changes nothing.
    void remove(Listener* listener) {
        if (depth > 0) {
            for (auto& slot : slots)
                if (slot == listener) {
                    slot = nullptr;
                    needsCompaction = true;
                }
        } else {
            slots.erase(std::remove(slots.begin(), slots.end(), listener), slots.end());
        }
    }

    bool contains(const Listener* listener) const {
        return listener != nullptr && std::find(slots.begin(), slots.end(), listener) != slots.end();
    }

    // Slots, empty ones included while a notification runs.
    std::size_t numSlots() const { return slots.size(); }

    // Calls fn(listener) for every listener present when the call began, in
    // order, reading each slot afresh. An exception from fn leaves the call
    // with the nesting count restored.
    template <typename Fn>
    void call(Fn&& fn) {
        notify([] { return true; }, fn);
    }

    // The same for a list owned by a component that a callback may delete.
    // Returns false when a callback deleted the owner; nothing more is read.
    template <typename Fn>
    bool call(juce::Component& owner, Fn&& fn) {
        const juce::Component::SafePointer<juce::Component> alive(&owner);
        return notify([&alive] { return alive != nullptr; }, fn);
    }

private:
    // Leaves a notification: restores the nesting count and compacts after
    // the outermost one. Dismissed when the list is gone with its owner.
    struct Leave {
        ReentrantListenerList* list;
        ~Leave() {
            if (list != nullptr && --list->depth == 0 && list->needsCompaction) {
                list->needsCompaction = false;
                list->slots.erase(std::remove(list->slots.begin(), list->slots.end(), nullptr), list->slots.end());
            }
        }
    };

    template <typename StillThere, typename Fn>
    bool notify(const StillThere& stillThere, Fn& fn) {
        ++depth;
        Leave leave{this};
        const std::size_t n = slots.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (Listener* listener = slots[i]) {
                try {
                    fn(*listener);
                } catch (...) {
                    if (!stillThere())
                        leave.list = nullptr;
                    throw;
                }
                if (!stillThere()) {
                    leave.list = nullptr;
                    return false;
                }
            }
        }
        return true;
    }

    std::vector<Listener*> slots;
    int depth = 0;
    bool needsCompaction = false;
};
