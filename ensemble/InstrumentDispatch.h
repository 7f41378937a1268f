// The parameter dispatch with the voicing modes, the instrument's note hooks
// and its layer routing.
//
// Voicing (Voicing.cpp): each layer plays Off, Mono, MonoLow, MonoHigh, Para
// or Poly, optionally retriggering its amplitude envelope. A change of either
// layer's voicing or retrigger re-routes the envelopes of both layers in one
// batch and steers the allocator; the voices stop and the layers' shared
// envelopes close in settleVoices. The same in both configurations.
//
// Notes (NoteHandling.cpp): layer 1 plays keys up to L1SplitHigh, layer 2 keys
// from L2SplitLow. The single-voice modes pick the key they play from the held
// keys; a paraphonic layer's shared envelope is released at the start of the
// sub-block after its last key went up. The effect configuration ignores
// notes. Note hooks and subBlockStarting run on the audio thread; they only
// post events and touch the atomic state of the dispatch.
#pragma once

#include "ensemble/ParameterDispatch.h"

namespace ensemble {

class InstrumentDispatch : public ParameterDispatch {
public:
    using ParameterDispatch::ParameterDispatch;

    // Both settle the voices first (settleVoices). A note-off releases the
    // key if it is held; a key that is not held posts nothing more.
    void handleNoteOn(int time, int key, int velocity, int channel);
    void handleNoteOff(int time, int key, int channel);
    void releaseHeldKey(int time, int key);
    // All-notes-off: every voice releases, its key held or not (a voice whose
    // note-off never came too), and no key counts as held any more.
    void releaseEveryVoice(int time);
    // All-sound-off: every voice stops at once; no key counts as held.
    void silenceEveryVoice(int time);
    // Before the modules of each sub-block run (engine block callback).
    void subBlockStarting(int offset, int numSamples);

protected:
    void updateVoicing(int time) override;
    void closeSharedEnvelopes(int time) override;
    void updateLayerRouting(int time) override;
    void restateVoicing(int time) override;

private:
    bool isInstrument() const { return configuration == Configuration::Instrument; }
    // Whether a note started since the last releaseEveryVoice and since the
    // last silenceEveryVoice: a repeated one (16 channels, a flood) posts
    // nothing more.
    std::atomic<bool> startedSinceRelease{false};
    std::atomic<bool> startedSinceSilence{false};
    // Held keys in lo..hi (bounds clamped to 0..127).
    bool anyHeld(int lo, int hi) const;
    int lowestHeld(int lo, int hi) const;   // -1 if none
    int highestHeld(int lo, int hi) const;  // -1 if none
};

}  // namespace ensemble
