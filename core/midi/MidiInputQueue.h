// The host's MIDI on its way to the audio thread (plain C++, no JUCE).
//
// Any number of threads push short MIDI messages at once (a host's audio
// thread and, carelessly, any other thread); the audio thread, the only
// consumer, takes everything pushed before the start of a block. Nothing
// here waits for another thread or allocates after construction: a push
// costs constant time per message and a take is linear in what it takes.
//
// The ring holds `capacity` messages. Messages other than releases fill it
// only up to `capacity - releaseReserve`; beyond that they are dropped and
// counted (getDroppedCount). Releases (note-off, note-on of velocity 0,
// all-notes-off, all-sound-off, sustain below 64, reset all controllers,
// which lifts the pedal) may use the whole ring, and when even that is full
// they are never lost: they are marked per channel and key and come out
// after every message pushed before them.
//
// take() returns the messages in the order of the times the host gave
// (equal times in the order pushed), then clamped into the block. Messages of one producer
// keep their order; those of several interleave. A message never plays
// before one pushed earlier that it must follow, whatever their times say
// (lists of several calls, or of several threads, meeting in one block): a
// note message before an earlier one of its key and channel, the pedal
// (controller 64, or 121) before an earlier pedal message, the pitch wheel,
// mod wheel or channel pressure before an earlier one of its kind or 121
// (which resets them), 121 before an earlier one of these, anything before an
// earlier all-notes-off or all-sound-off, or these before anything earlier:
// it is moved to that message's time. A note-off so never comes before its
// note-on.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

// One short MIDI message at a frame offset of the block it was sent for.
struct MidiInputEvent {
    int32_t time = 0;
    uint8_t size = 0;  // 1..3 bytes of `bytes`
    uint8_t bytes[3] = {0, 0, 0};

    // A message from up to three raw bytes: false for what is no short
    // message (a data byte first, SysEx, a data byte with its top bit set).
    static bool fromBytes(int32_t time, const uint8_t* raw, MidiInputEvent& out);
    // Whether the message ends sound or lifts the pedal (see the header).
    bool isRelease() const;
    // Whether it sets the sustain pedal: controller 64, or 121 (reset all
    // controllers, which lifts it), any channel.
    bool isPedal() const;
};

class MidiInputQueue {
public:
    // What one block may be sent (10,000 messages and more), with room for a panic besides.
    static constexpr int32_t kDefaultCapacity = 16384;
    // A MIDI panic (a note-off for every key of every channel) with
    // all-notes-off, all-sound-off, sustain off and reset all controllers on
    // every channel.
    static constexpr int32_t kDefaultReleaseReserve = 16 * 128 + 4 * 16;
    // The most messages one take() returns beyond the ring: every marked release.
    static constexpr int32_t kMaxMarkedReleases = 16 * 128 + 4 * 16;

    explicit MidiInputQueue(int32_t capacity = kDefaultCapacity, int32_t releaseReserve = kDefaultReleaseReserve);
    ~MidiInputQueue();
    MidiInputQueue(const MidiInputQueue&) = delete;
    MidiInputQueue& operator=(const MidiInputQueue&) = delete;

    // Any thread, several at once; never waits, never allocates. The
    // messages keep their order.
    void push(const MidiInputEvent* events, int32_t count);

    // The consumer only (the audio thread, or whoever holds its lock).
    // Whether a take() could return something. Asked at every block: three
    // loads, with no scan of the marks (an idle instance pays no more).
    bool mayHaveEvents() const {
        return readPosition.load(std::memory_order_relaxed) != reserved.load(std::memory_order_acquire) ||
               anyMarks.load(std::memory_order_acquire) || dueCount != 0;
    }
    // Takes what was pushed so far, at most `room` messages (the rest stays
    // for the next take), in time order, times clamped into 0..lastFrame;
    // then the marked releases, at lastFrame, once every message pushed
    // before them has been taken (and room is left for all of them). The
    // result stays valid until the next take() or discard().
    struct Taken {
        const MidiInputEvent* events;
        int32_t count;
    };
    Taken take(int32_t lastFrame, int32_t room);
    // Drops everything pushed so far, marked releases included (a restart).
    // Returns the value of the last sustain pedal message dropped (any
    // channel; a reset of all controllers is 0, and a marked sustain off or
    // reset counts as the last), or -1 for none.
    int discard();

    int32_t getCapacity() const { return capacity; }
    // The most messages one take() returns.
    int32_t getMaxTaken() const { return capacity + kMaxMarkedReleases; }
    // Messages other than releases dropped so far because the ring was full (any thread).
    int64_t getDroppedCount() const { return dropped.load(std::memory_order_relaxed); }
    // Releases that found the ring full and were marked instead (any thread).
    int64_t getMarkedCount() const { return marked.load(std::memory_order_relaxed); }

private:
    struct Slot {
        // position + 1 once the message of that position is written.
        std::atomic<int64_t> published{0};
        MidiInputEvent event;
    };
    // Releases that found the ring full, one bit per key of each channel,
    // and one per channel for sustain off, all-notes-off, all-sound-off and
    // reset all controllers.
    struct ReleaseMarks {
        uint64_t noteOffs[32] = {};
        // bits 0..15 sustain off, 16..31 all-notes-off, 32..47 all-sound-off, 48..63 reset all controllers
        uint64_t channel = 0;
        int32_t count() const;
        void clear();
    };

    // First of n consecutive positions that leave `keepFree` slots free, or -1.
    int64_t reserve(int32_t n, int32_t keepFree);
    void write(int64_t position, const MidiInputEvent& event);
    void mark(const MidiInputEvent& release);
    void collectMarks();
    int32_t emitMarks(int32_t lastFrame, int32_t at);
    static void sortByTime(MidiInputEvent* events, int32_t count, MidiInputEvent* scratch);

    const int32_t capacity;
    const int32_t releaseReserve;
    std::unique_ptr<Slot[]> slots;
    std::atomic<int64_t> reserved{0};
    std::atomic<int64_t> readPosition{0};
    std::atomic<int64_t> dropped{0};
    std::atomic<int64_t> marked{0};

    // Pushers' marks, with the reserved position at the latest mark: the
    // releases come out once the reads have passed it.
    std::atomic<uint64_t> markedNoteOffs[32];
    std::atomic<uint64_t> markedChannel{0};
    std::atomic<int64_t> marksAfter{0};
    std::atomic<bool> anyMarks{false};

    // Consumer only: marks collected, how many (read at every block instead
    // of the marks' 33 words) and the position they wait for.
    ReleaseMarks due;
    int32_t dueCount = 0;
    int64_t dueAfter = 0;
    // Consumer only: the latest time of each key's note messages in the
    // current take (valid where its stamp is the take's).
    uint32_t takeStamp = 0;
    int32_t keyTime[16 * 128] = {};
    uint32_t keyStamp[16 * 128] = {};
    std::unique_ptr<MidiInputEvent[]> taken;
    std::unique_ptr<MidiInputEvent[]> scratch;
};
