// MIDI activity lights: raised from any thread (the audio thread included),
// taken by the editor on the activity broadcast.
#pragma once

class MidiIndicators {
public:
    virtual ~MidiIndicators() = default;

    virtual void signalMidiIn() = 0;
    virtual void signalMidiOut() = 0;
};
