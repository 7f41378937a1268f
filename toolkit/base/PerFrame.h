// The editor's frame tick. The editor owns one PerFrame and ticks it once
// per display frame (every 33 ms from its timer, and at once when it wants
// the displays up to date). Displays that follow values nobody announces
// (processing load, voices, MIDI activity, meters, tempo, undo and redo
// availability) register a Listener, poll in onFrame and repaint only when
// what they show has changed.
//
// Listeners may add and remove themselves or others during a tick (see
// ReentrantListenerList). A listener is not removed automatically: every
// implementation removes itself in its own destructor.
//
// Message thread only.
#pragma once

#include "toolkit/base/ListenerList.h"

class PerFrame {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onFrame() = 0;
    };

    PerFrame() = default;
    PerFrame(const PerFrame&) = delete;
    PerFrame& operator=(const PerFrame&) = delete;

    // Appends; a listener added twice is called twice per tick.
    void addListener(Listener* listener) { listeners.add(listener); }
    // Removes every occurrence; absent: nothing.
    void removeListener(Listener* listener) { listeners.remove(listener); }
    bool isListening(const Listener* listener) const { return listeners.contains(listener); }

    // Calls onFrame on every listener present when the tick began.
    void tick() {
        listeners.call([](Listener& l) { l.onFrame(); });
    }

private:
    ReentrantListenerList<Listener> listeners;
};
