// LyrantKeybVM: the two-layer split-keyboard voice allocator.
//
// 64 voice slots: layer 1 owns slots 0..31, layer 2 slots 32..63. A key at or
// below layer 1's upper split key goes to layer 1, a key at or above layer 2's
// lower split key to layer 2; each layer that takes a key gives the note one
// voice. Each layer uses its first `voice count` slots (0 off, 1 mono, 32 poly).
//
// The split keys and voice counts are written by the parameter thread and read
// at every allocation on the audio thread (relaxed atomics: each field is read
// afresh; a note-on between two writes may see a mix of old and new values).
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/VoiceManager.h"

namespace ensemble {

class LyrantKeybVM : public engine::VoiceManager {
public:
    static constexpr int kNumSlots = 64;
    static constexpr int kLayerSize = 32;

    LyrantKeybVM();
    ~LyrantKeybVM() override;

    // Gives the note one voice in each layer that takes `key` (layer 1 first);
    // returns 0, 1 or 2, never more than maxVoices. The engine passes
    // min(voices per note, maximum voices per note): its voices per note
    // default to 1, so the processor must post RenderEvent::voicesPerNote(2)
    // for overlapping splits to sound in both layers.
    int allocateVoices(int key, int noteKey, int maxVoices, engine::VoiceAssignment* out) override;
    // Slots whose note key equals key, ascending, at most 5.
    int findVoices(int key, int* chains) override;

    // ---- configuration (any thread)
    void setLayer1UpperKey(int key) { layer1UpperKey.store(key, std::memory_order_relaxed); }
    void setLayer2LowerKey(int key) { layer2LowerKey.store(key, std::memory_order_relaxed); }
    // Counts outside 0..32 are taken as the nearest of the two.
    void setLayer1VoiceCount(int n) { layer1Voices.store(n, std::memory_order_relaxed); }
    void setLayer2VoiceCount(int n) { layer2Voices.store(n, std::memory_order_relaxed); }
    int getLayer1UpperKey() const { return layer1UpperKey.load(std::memory_order_relaxed); }
    int getLayer2LowerKey() const { return layer2LowerKey.load(std::memory_order_relaxed); }
    int getLayer1VoiceCount() const { return layer1Voices.load(std::memory_order_relaxed); }
    int getLayer2VoiceCount() const { return layer2Voices.load(std::memory_order_relaxed); }

private:
    // Chooses and writes one slot among first..first+count-1; returns it.
    int allocateInLayer(int first, int count, int key, int noteKey);

    std::atomic<int32_t> layer1UpperKey{59};
    std::atomic<int32_t> layer2LowerKey{60};
    std::atomic<int32_t> layer1Voices{1};
    std::atomic<int32_t> layer2Voices{1};
};

}  // namespace ensemble
