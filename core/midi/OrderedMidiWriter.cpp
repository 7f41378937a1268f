/*
 * Packs each message as header and payload straight into the buffer's byte array, while a running
 * byte count decides beforehand whether it still fits.
 */
#include "core/midi/OrderedMidiWriter.h"

#include <cstring>

OrderedMidiWriter::OrderedMidiWriter(juce::MidiBuffer& b, int capacityBytes) : buffer(b), capacity(capacityBytes) {
    buffer.clear();
}

bool OrderedMidiWriter::append(int time, const juce::uint8* data, int size) {
    // The record holds the size in 16 bits, so 65535 bytes is the longest message it can describe.
    if (size <= 0 || size > 0xFFFF || used + recordBytes(size) > capacity)
        return false;
    // The buffer's own layout: the time, the size, then the bytes.
    constexpr int kHeader = static_cast<int>(sizeof(juce::int32) + sizeof(juce::uint16));
    juce::uint8 record[kHeader + 8];
    const auto at = static_cast<juce::int32>(time);
    const auto length = static_cast<juce::uint16>(size);
    std::memcpy(record, &at, sizeof at);
    std::memcpy(record + sizeof at, &length, sizeof length);
    // Short messages go out in a single append: a 3-byte note takes 4 + 2 + 3 = 9 bytes.
    if (size <= 8) {
        std::memcpy(record + kHeader, data, static_cast<std::size_t>(size));
        buffer.data.addArray(static_cast<const juce::uint8*>(record), kHeader + size);
    } else {
        buffer.data.addArray(static_cast<const juce::uint8*>(record), kHeader);
        buffer.data.addArray(data, size);
    }
    used += recordBytes(size);
    return true;
}
