// A stand-in for the standalone program's player: tempo commands are queued
// and applied when the test says (as the audio thread would at its next
// block). It makes itself the current player for its lifetime.
#pragma once

#include "toolkit/status/TempoPlayer.h"

#include <vector>

struct FakePlayer : TempoPlayer {
    FakePlayer() { TempoPlayer::setCurrent(this); }
    ~FakePlayer() override { TempoPlayer::setCurrent(nullptr); }
    double getTempo() const override { return tempo; }
    void setTempo(double bpm) override { sent.push_back(bpm); }
    // Applies the last queued command.
    void apply() {
        if (!sent.empty())
            tempo = sent.back();
    }

    double tempo = 120.0;
    std::vector<double> sent;
};
