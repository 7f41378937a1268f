#include "ensemble/dsp/LyrantKeybVM.h"

#include <cstddef>

namespace ensemble {

using engine::VoiceAssignment;
using engine::VoiceSlot;

LyrantKeybVM::LyrantKeybVM() : VoiceManager(kNumSlots) {}

LyrantKeybVM::~LyrantKeybVM() = default;

namespace {
int clampCount(int n) { return n < 0 ? 0 : (n > LyrantKeybVM::kLayerSize ? LyrantKeybVM::kLayerSize : n); }
}  // namespace

int LyrantKeybVM::allocateInLayer(int first, int count, int key, int noteKey) {
    const int end = first + count;
    auto at = [this](int v) -> VoiceSlot& { return slots[static_cast<std::size_t>(v)]; };
    int pick = -1;
    // Same key: a repeated key keeps its voice, playing or releasing.
    for (int v = first; v < end && pick < 0; ++v) {
        if (at(v).note == noteKey && at(v).indexInNote == 0) pick = v;
    }
    // A free slot.
    for (int v = first; v < end && pick < 0; ++v) {
        if (at(v).state == engine::kVoiceFree) pick = v;
    }
    // The oldest release.
    if (pick < 0) {
        for (int v = first; v < end; ++v) {
            if (at(v).state == engine::kVoiceReleasing && (pick < 0 || at(v).releaseStamp < at(pick).releaseStamp)) {
                pick = v;
            }
        }
    }
    // The oldest note.
    if (pick < 0) {
        pick = first;
        for (int v = first + 1; v < end; ++v) {
            if (at(v).startStamp < at(pick).startStamp) pick = v;
        }
    }
    VoiceSlot& s = at(pick);
    s.startStamp = startCounter++;
    s.releaseStamp = 0;
    s.note = key;
    s.key = noteKey;
    s.indexInNote = 0;
    s.state = engine::kVoicePlaying;
    s.reserved = 0;
    return pick;
}

int LyrantKeybVM::allocateVoices(int key, int noteKey, int maxVoices, VoiceAssignment* out) {
    // The engine refuses (and drops the whole note) when more voices come back
    // than it asked for, which would leave slots marked playing whose chains
    // never started: never exceed maxVoices. The processor asks for two voices
    // per note so that both layers sound.
    int n = 0;
    const int c1 = clampCount(getLayer1VoiceCount());
    if (n < maxVoices && key <= getLayer1UpperKey() && c1 > 0) {
        out[n++] = {allocateInLayer(0, c1, key, noteKey), 0};
    }
    const int c2 = clampCount(getLayer2VoiceCount());
    if (n < maxVoices && key >= getLayer2LowerKey() && c2 > 0) {
        out[n++] = {allocateInLayer(kLayerSize, c2, key, noteKey), 0};
    }
    return n;
}

int LyrantKeybVM::findVoices(int key, int* chains) {
    int n = 0;
    for (int v = 0; v < numVoices && n < engine::kMaxVoicesPerNote; ++v) {
        if (slots[static_cast<std::size_t>(v)].key == key) chains[n++] = v;
    }
    return n;
}

}  // namespace ensemble
