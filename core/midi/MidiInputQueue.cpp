#include "core/midi/MidiInputQueue.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

static_assert(std::atomic<int64_t>::is_always_lock_free, "the queue positions must be lock-free");
static_assert(std::atomic<uint64_t>::is_always_lock_free, "the release marks must be lock-free");

// Named, not anonymous: the core compiles in batches of sources.
namespace midiqueue {

constexpr int kKeys = 128;
constexpr int kChannels = 16;
constexpr int kSustainOffBit = 0;
constexpr int kAllNotesOffBit = 16;
constexpr int kAllSoundOffBit = 32;
constexpr int kResetBit = 48;

MidiInputEvent shortMessage(int32_t time, uint8_t status, uint8_t data1, uint8_t data2) {
    MidiInputEvent e;
    e.time = time;
    e.size = 3;
    e.bytes[0] = status;
    e.bytes[1] = data1;
    e.bytes[2] = data2;
    return e;
}

} // namespace midiqueue

// ---- MidiInputEvent

bool MidiInputEvent::fromBytes(int32_t time, const uint8_t* raw, MidiInputEvent& out) {
    const uint8_t status = raw[0];
    int length = 0;
    if (status < 0x80)
        return false;  // running status or garbage: no message of its own
    if (status < 0xF0) {
        length = (status & 0xE0) == 0xC0 ? 2 : 3;  // program change and channel pressure carry one byte
    } else {
        switch (status) {
        case 0xF0:
        case 0xF7:
            return false;  // SysEx travels as its own event type
        case 0xF1:
        case 0xF3:
            length = 2;
            break;
        case 0xF2:
            length = 3;
            break;
        default:
            length = 1;
            break;
        }
    }
    for (int i = 1; i < length; ++i)
        if ((raw[i] & 0x80) != 0)
            return false;  // a data byte with its top bit set: malformed
    out.time = time;
    out.size = static_cast<uint8_t>(length);
    for (int i = 0; i < 3; ++i)
        out.bytes[i] = i < length ? raw[i] : 0;
    return true;
}

bool MidiInputEvent::isPedal() const {
    return size == 3 && (bytes[0] & 0xF0) == 0xB0 && (bytes[1] == 64 || bytes[1] == 121);
}

bool MidiInputEvent::isRelease() const {
    if (bytes[0] >= 0xF0)
        return false;
    switch (bytes[0] & 0xF0) {
    case 0x80:
        return true;
    case 0x90:
        return bytes[2] == 0;
    case 0xB0:
        return bytes[1] == 120 || bytes[1] == 121 || bytes[1] == 123 || (bytes[1] == 64 && bytes[2] < 64);
    default:
        return false;
    }
}

// ---- MidiInputQueue

int32_t MidiInputQueue::ReleaseMarks::count() const {
    int32_t n = std::popcount(channel);
    for (uint64_t word : noteOffs)
        n += std::popcount(word);
    return n;
}

void MidiInputQueue::ReleaseMarks::clear() {
    std::fill(std::begin(noteOffs), std::end(noteOffs), uint64_t{0});
    channel = 0;
}

MidiInputQueue::MidiInputQueue(int32_t capacity_, int32_t releaseReserve_)
    : capacity(std::max(capacity_, 1)), releaseReserve(std::clamp(releaseReserve_, 0, capacity - 1)),
      slots(std::make_unique<Slot[]>(static_cast<std::size_t>(capacity))),
      taken(std::make_unique<MidiInputEvent[]>(static_cast<std::size_t>(capacity + kMaxMarkedReleases))),
      scratch(std::make_unique<MidiInputEvent[]>(static_cast<std::size_t>(capacity))) {
    for (auto& word : markedNoteOffs)
        word.store(0, std::memory_order_relaxed);
}

MidiInputQueue::~MidiInputQueue() = default;

int64_t MidiInputQueue::reserve(int32_t n, int32_t keepFree) {
    int64_t w = reserved.load(std::memory_order_relaxed);
    for (;;) {
        // The acquire hands over the slots the consumer has finished reading.
        const int64_t r = readPosition.load(std::memory_order_acquire);
        if (w + n + keepFree > r + capacity)
            return -1;
        if (reserved.compare_exchange_weak(w, w + n, std::memory_order_acq_rel, std::memory_order_relaxed))
            return w;
    }
}

void MidiInputQueue::write(int64_t position, const MidiInputEvent& event) {
    Slot& slot = slots[static_cast<std::size_t>(position % capacity)];
    slot.event = event;
    slot.published.store(position + 1, std::memory_order_release);
}

void MidiInputQueue::mark(const MidiInputEvent& release) {
    // The release comes out only after every message reserved before it: the
    // note-on it ends is among them.
    const int64_t after = reserved.load();
    int64_t current = marksAfter.load();
    while (current < after && !marksAfter.compare_exchange_weak(current, after)) {
    }
    const int channel = release.bytes[0] & 0x0F;
    if ((release.bytes[0] & 0xF0) != 0xB0) {
        const int bit = channel * midiqueue::kKeys + release.bytes[1];
        markedNoteOffs[bit / 64].fetch_or(uint64_t{1} << (bit % 64));
    } else {
        const int base = release.bytes[1] == 64    ? midiqueue::kSustainOffBit
                         : release.bytes[1] == 121 ? midiqueue::kResetBit
                         : release.bytes[1] == 123 ? midiqueue::kAllNotesOffBit
                                                   : midiqueue::kAllSoundOffBit;
        markedChannel.fetch_or(uint64_t{1} << (base + channel));
    }
    anyMarks.store(true);
}

void MidiInputQueue::push(const MidiInputEvent* events, int32_t count) {
    if (events == nullptr || count <= 0)
        return;
    // The whole run in one reservation when it fits (the usual case).
    bool ordinary = false;
    for (int32_t i = 0; i < count && !ordinary; ++i)
        ordinary = !events[i].isRelease();
    if (count <= capacity) {
        const int64_t first = reserve(count, ordinary ? releaseReserve : 0);
        if (first >= 0) {
            for (int32_t i = 0; i < count; ++i)
                write(first + i, events[i]);
            return;
        }
    }
    // A full ring: message by message, releases into the reserve and beyond
    // it into the marks, other messages only while the reserve stays free.
    int64_t droppedHere = 0, markedHere = 0;
    for (int32_t i = 0; i < count; ++i) {
        const bool release = events[i].isRelease();
        const int64_t position = reserve(1, release ? 0 : releaseReserve);
        if (position >= 0) {
            write(position, events[i]);
        } else if (release) {
            mark(events[i]);
            ++markedHere;
        } else {
            ++droppedHere;
        }
    }
    if (droppedHere != 0)
        dropped.fetch_add(droppedHere, std::memory_order_relaxed);
    if (markedHere != 0)
        marked.fetch_add(markedHere, std::memory_order_relaxed);
}

void MidiInputQueue::collectMarks() {
    if (!anyMarks.exchange(false))
        return;
    for (int w = 0; w < 32; ++w)
        due.noteOffs[w] |= markedNoteOffs[w].exchange(0);
    due.channel |= markedChannel.exchange(0);
    dueCount = due.count();
    // Read after the marks: at least the position of every mark taken.
    dueAfter = std::max(dueAfter, marksAfter.load());
}

int32_t MidiInputQueue::emitMarks(int32_t lastFrame, int32_t at) {
    int32_t n = at;
    for (int w = 0; w < 32; ++w)
        for (uint64_t bits = due.noteOffs[w]; bits != 0; bits &= bits - 1) {
            const int bit = w * 64 + std::countr_zero(bits);
            taken[static_cast<std::size_t>(n++)] = midiqueue::shortMessage(
                lastFrame, static_cast<uint8_t>(0x80 | (bit / midiqueue::kKeys)), static_cast<uint8_t>(bit % midiqueue::kKeys), 0);
        }
    // The pedal before all-notes-off and all-sound-off, as releases go.
    using namespace midiqueue;
    for (const auto& [base, controller] : {std::pair{kSustainOffBit, 64}, std::pair{kResetBit, 121},
                                           std::pair{kAllNotesOffBit, 123}, std::pair{kAllSoundOffBit, 120}})
        for (int channel = 0; channel < kChannels; ++channel)
            if ((due.channel >> (base + channel)) & 1)
                taken[static_cast<std::size_t>(n++)] =
                    shortMessage(lastFrame, static_cast<uint8_t>(0xB0 | channel), static_cast<uint8_t>(controller), 0);
    due.clear();
    dueCount = 0;
    return n - at;
}

MidiInputQueue::Taken MidiInputQueue::take(int32_t lastFrame, int32_t room) {
    lastFrame = std::max(lastFrame, 0);
    room = std::clamp(room, 0, getMaxTaken());
    collectMarks();
    if (++takeStamp == 0) {
        std::fill(std::begin(keyStamp), std::end(keyStamp), 0u);
        takeStamp = 1;
    }
    // Ordered by the times the host gave (clamped into the block after: an
    // event past the end still comes after one at the last frame).
    constexpr int32_t kEarliest = std::numeric_limits<int32_t>::min();
    int32_t n = 0;
    bool inOrder = true;
    int32_t previous = kEarliest;
    int32_t latest = kEarliest;     // the latest time so far
    int32_t floor = kEarliest;      // of the last all-notes-off or all-sound-off
    int32_t pedalTime = kEarliest;  // of the last pedal message
    int32_t pitchTime = kEarliest;     // of the last pitch wheel or reset of controllers
    int32_t modTime = kEarliest;       // of the last mod wheel or reset of controllers
    int32_t pressureTime = kEarliest;  // of the last channel pressure or reset of controllers
    int64_t r = readPosition.load(std::memory_order_relaxed);
    for (const int32_t ringRoom = std::min(room, capacity); n < ringRoom; ++r) {
        const Slot& slot = slots[static_cast<std::size_t>(r % capacity)];
        // A slot reserved but not yet written ends the take: what follows it waits.
        if (slot.published.load(std::memory_order_acquire) != r + 1)
            break;
        MidiInputEvent e = slot.event;
        int32_t t = std::max(e.time, floor);
        const int kind = e.bytes[0] < 0xF0 ? e.bytes[0] & 0xF0 : 0;
        if (kind == 0x80 || kind == 0x90) {
            const int key = (e.bytes[0] & 0x0F) * midiqueue::kKeys + e.bytes[1];
            if (keyStamp[key] == takeStamp)
                t = std::max(t, keyTime[key]);
            keyStamp[key] = takeStamp;
            keyTime[key] = t;
        } else if (kind == 0xB0 && e.bytes[1] == 64) {
            t = pedalTime = std::max(t, pedalTime);
        } else if (kind == 0xB0 && e.bytes[1] == 121) {
            t = pedalTime = pitchTime = modTime = pressureTime =
                std::max({t, pedalTime, pitchTime, modTime, pressureTime});
        } else if (kind == 0xE0) {
            t = pitchTime = std::max(t, pitchTime);
        } else if (kind == 0xB0 && e.bytes[1] == 1) {
            t = modTime = std::max(t, modTime);
        } else if (kind == 0xD0) {
            t = pressureTime = std::max(t, pressureTime);
        } else if (kind == 0xB0 && (e.bytes[1] == 120 || e.bytes[1] == 123)) {
            t = floor = std::max(t, latest);
        }
        latest = std::max(latest, t);
        e.time = t;
        inOrder = inOrder && t >= previous;
        previous = t;
        taken[static_cast<std::size_t>(n++)] = e;
    }
    // The release hands the slots read back to the pushers.
    readPosition.store(r, std::memory_order_release);
    if (!inOrder)
        sortByTime(taken.get(), n, scratch.get());
    for (int32_t i = 0; i < n; ++i)
        taken[static_cast<std::size_t>(i)].time = std::clamp(taken[static_cast<std::size_t>(i)].time, 0, lastFrame);
    if (dueCount != 0 && r >= dueAfter && dueCount <= room - n)
        n += emitMarks(lastFrame, n);
    return {taken.get(), n};
}

int MidiInputQueue::discard() {
    collectMarks();
    int pedal = -1;
    int64_t r = readPosition.load(std::memory_order_relaxed);
    for (;; ++r) {
        const Slot& slot = slots[static_cast<std::size_t>(r % capacity)];
        if (slot.published.load(std::memory_order_acquire) != r + 1)
            break;
        const MidiInputEvent& e = slot.event;
        if (e.isPedal())
            pedal = e.bytes[1] == 121 ? 0 : e.bytes[2];
    }
    readPosition.store(r, std::memory_order_release);
    constexpr uint64_t kLifts = uint64_t{0xFFFF} << midiqueue::kSustainOffBit | uint64_t{0xFFFF} << midiqueue::kResetBit;
    if ((due.channel & kLifts) != 0)
        pedal = 0;
    due.clear();
    dueCount = 0;
    return pedal;
}

// Stable, in linear time: a least-significant-digit radix sort on the times,
// one pass per byte of them that is not the same in all.
void MidiInputQueue::sortByTime(MidiInputEvent* events, int32_t count, MidiInputEvent* spare) {
    // Signed times as unsigned keys in the same order.
    const auto key = [](const MidiInputEvent& e) { return static_cast<uint32_t>(e.time) ^ 0x80000000u; };
    int32_t counts[4][256] = {};
    for (int32_t i = 0; i < count; ++i)
        for (int b = 0; b < 4; ++b)
            ++counts[b][(key(events[i]) >> (8 * b)) & 0xFF];
    MidiInputEvent* from = events;
    MidiInputEvent* to = spare;
    for (int b = 0; b < 4; ++b) {
        const int shift = 8 * b;
        if (counts[b][(key(events[0]) >> shift) & 0xFF] == count)
            continue;  // one value for all: nothing to order by
        int32_t start[256];
        for (int d = 0, sum = 0; d < 256; ++d) {
            start[d] = sum;
            sum += counts[b][d];
        }
        for (int32_t i = 0; i < count; ++i)
            to[start[(key(from[i]) >> shift) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != events)
        std::copy(from, from + count, events);
}
