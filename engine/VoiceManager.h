// VoiceManager: the voice allocator's base: one voice slot per voice chain,
// with the bookkeeping the engine needs. The allocation policy (which slot a
// note gets, stealing) belongs to a subclass implementing allocateVoices and
// findVoices. The engine holds it by plain pointer and never owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

constexpr int kMaxVoicesPerNote = 5;

struct VoiceSlot {
    int32_t startStamp = -1;    // start counter when last started; -1 free
    int32_t releaseStamp = -1;  // release counter when released; 0 playing; -1 free
    int32_t note = -1;          // first argument of allocateVoices; -1 free
    int32_t key = -1;           // second argument; findVoices matches it; -1 free
    int32_t indexInNote = -1;   // position among the voices of its note; -1 free
    int32_t state = 0;          // 0 free, 1 playing, 2 releasing
    int32_t reserved = 0;
};
static_assert(sizeof(VoiceSlot) == 28);

struct VoiceAssignment {
    int32_t chain;        // voice index
    int32_t indexInNote;
};

enum VoiceState : int32_t { kVoiceFree = 0, kVoicePlaying = 1, kVoiceReleasing = 2 };

class VoiceManager {
public:
    explicit VoiceManager(int numVoices);
    virtual ~VoiceManager();

    // Chooses voice slots for a note, marks each playing (state 1, note, key,
    // indexInNote, startStamp from startCounter which it advances, releaseStamp
    // 0), writes one assignment per chosen voice and returns how many
    // (0..maxVoices, never more than 5).
    virtual int allocateVoices(int note, int key, int maxVoices, VoiceAssignment* out) = 0;
    // Writes the indices of the slots whose key equals `key` (at most 5) and
    // returns how many.
    virtual int findVoices(int key, int* chains) = 0;

    bool isVoiceActive(int voice) const;
    void voiceReleased(int voice);
    void freeVoice(int voice);
    void setMaxVoicesPerNote(int n) { maxVoicesPerNote = n; }
    int getMaxVoicesPerNote() const { return maxVoicesPerNote; }
    int getNumVoices() const { return numVoices; }
    void limitVoicesPerNote(int n);
    int getNumActiveVoices() const;
    const VoiceSlot& getSlot(int voice) const { return slots[static_cast<std::size_t>(voice)]; }

protected:
    int32_t numVoices;
    int32_t maxVoicesPerNote;
    std::vector<VoiceSlot> slots;
    int32_t startCounter = 1;
    int32_t releaseCounter = 1;

    bool validVoice(int voice) const { return voice >= 0 && voice < numVoices; }
};

}  // namespace engine
