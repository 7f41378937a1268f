// What the tempo display needs of the standalone program's player: its
// tempo, and a way to queue a new one for the audio thread. The standalone
// program's player implements this and makes itself the current one when
// its main window creates it; in the plug-ins there is none.
#pragma once

class TempoPlayer {
public:
    virtual ~TempoPlayer() = default;

    // Beats per minute as the audio thread last applied it (120 at start);
    // read without a lock, a late value shows for one frame.
    virtual double getTempo() const = 0;
    // Queues the change for the audio thread and returns at once (a full
    // queue drops it). Safe from the message thread.
    virtual void setTempo(double bpm) = 0;

    // The process-wide current player; null when there is none.
    static TempoPlayer* getCurrent();
    // Set by the owner when it creates the player and cleared (null) before
    // it destroys it.
    static void setCurrent(TempoPlayer* player);
};
