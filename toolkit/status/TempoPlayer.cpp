/*
 * Keeps the current player in one atomic pointer, which it neither owns nor deletes.
 */
#include "toolkit/status/TempoPlayer.h"

#include <atomic>

namespace {
std::atomic<TempoPlayer*> currentPlayer{nullptr};
} // namespace

TempoPlayer* TempoPlayer::getCurrent() {
    return currentPlayer.load();
}

void TempoPlayer::setCurrent(TempoPlayer* player) {
    currentPlayer.store(player);
}
