// The listener list of a component whose listeners may delete the component
// from inside a callback. It keeps ReentrantListenerList's rules (non-owned
// pointers in the order of adding, duplicates called twice, removal during a
// notification leaves a skipped empty slot, additions are first called by
// the next notification) and in addition stops at once, touching nothing,
// when a callback deleted the owner.
//
// Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstddef>
#include <vector>

template <typename Listener>
class GuardedListenerList {
public:
    GuardedListenerList() = default;
    GuardedListenerList(const GuardedListenerList&) = delete;
    GuardedListenerList& operator=(const GuardedListenerList&) = delete;

    void add(Listener* listener) { slots.push_back(listener); }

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

    std::size_t size() const { return slots.size(); }

    // Calls fn(listener) for the listeners present at the start, in order.
    // Returns false when a callback deleted the owner (the list is gone
    // with it, so nothing more is read).
    template <typename Fn>
    bool call(juce::Component& owner, Fn&& fn) {
        juce::Component::SafePointer<juce::Component> alive(&owner);
        ++depth;
        const std::size_t n = slots.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (Listener* listener = slots[i]) {
                fn(*listener);
                if (alive == nullptr)
                    return false;
            }
        }
        if (--depth == 0 && needsCompaction) {
            needsCompaction = false;
            slots.erase(std::remove(slots.begin(), slots.end(), nullptr), slots.end());
        }
        return true;
    }

private:
    std::vector<Listener*> slots;
    int depth = 0;
    bool needsCompaction = false;
};
