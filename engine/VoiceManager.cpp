/*
 * Keeps the per-voice slot records that an allocation subclass fills: a voice goes from playing to
 * releasing to free, and the release counter stamps the order of releases. Voice numbers outside
 * the range are ignored or reported inactive.
 */
#include "engine/VoiceManager.h"

#include <cstddef>

namespace engine {

VoiceManager::VoiceManager(int n)
    : numVoices(n > 0 ? n : 0), maxVoicesPerNote(n > 0 ? n : 0),
      slots(static_cast<std::size_t>(n > 0 ? n : 0)) {}

VoiceManager::~VoiceManager() = default;

bool VoiceManager::isVoiceActive(int voice) const {
    if (!validVoice(voice)) return false;
    const int s = slots[static_cast<std::size_t>(voice)].state;
    return s == kVoicePlaying || s == kVoiceReleasing;
}

void VoiceManager::voiceReleased(int voice) {
    if (!validVoice(voice)) return;
    auto& s = slots[static_cast<std::size_t>(voice)];
    s.state = kVoiceReleasing;
    s.releaseStamp = releaseCounter++;
}

void VoiceManager::freeVoice(int voice) {
    if (!validVoice(voice)) return;
    auto& s = slots[static_cast<std::size_t>(voice)];
    s.state = kVoiceFree;
    s.startStamp = s.releaseStamp = s.note = s.key = s.indexInNote = -1;
}

void VoiceManager::limitVoicesPerNote(int n) {
    for (auto& s : slots) {
        // Only the note identity goes: state and stamps stay, so a releasing voice still counts as
        // active. With n = 2, indices 0 and 1 keep theirs.
        if (s.indexInNote >= n && (s.state == kVoiceFree || s.state == kVoiceReleasing)) {
            s.note = s.key = s.indexInNote = -1;
        }
    }
}

int VoiceManager::getNumActiveVoices() const {
    int n = 0;
    for (const auto& s : slots) n += s.state != kVoiceFree ? 1 : 0;
    return n;
}

}  // namespace engine
