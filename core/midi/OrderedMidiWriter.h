// Writes a juce::MidiBuffer in time order, in linear time and without
// allocating: each message is appended behind the last one, where
// MidiBuffer::addEvent would search the buffer from its start (quadratic
// for a block of many messages) and grow it on the audio thread.
//
// The buffer must hold room for the capacity given (ensureSize beforehand);
// a message that would pass it is refused and the buffer stays as it was.
// Times must not decrease from one message to the next (the caller's order).
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

class OrderedMidiWriter {
public:
    // What one message of `size` bytes takes in a MidiBuffer (its time and
    // size go before it).
    static constexpr int recordBytes(int size) { return size + static_cast<int>(sizeof(juce::int32) + sizeof(juce::uint16)); }

    // Empties `buffer`.
    OrderedMidiWriter(juce::MidiBuffer& buffer, int capacityBytes);

    // False, and nothing written, when the message would pass the capacity
    // or has no bytes.
    bool append(int time, const juce::uint8* data, int size);

private:
    juce::MidiBuffer& buffer;
    const int capacity;
    int used = 0;
};
