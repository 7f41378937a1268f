// The translation of every parameter change into engine events.
//
// parameterChanged receives the engine-curve plain value of one of the 95
// parameters, on whichever thread changed it (message thread, host threads,
// the audio thread for MIDI-mapped controllers, the program-loader thread),
// and posts one event, a few single events or one batch through the host, or
// only updates the state below, re-routes the signal path or steers the
// voice allocator. Events never touch the engine directly.
//
// The state is read by the audio thread (note hooks, allocator settings), so
// every field is an atomic; it needs no lock.
#pragma once

#include "ensemble/CompoundEvent.h"
#include "ensemble/ParameterDefinitions.h"

#include <array>
#include <atomic>

namespace ensemble {

class LyrantKeybVM;

// What the dispatch needs of its processor.
class DispatchHost : public EventPoster {
public:
    virtual void enableLinkGroup(int group) = 0;
    virtual void disableLinkGroup(int group) = 0;
};

class ParameterDispatch {
public:
    // The allocator may be null (then the split and voice counts only update
    // the state). Both are borrowed and must outlive the dispatch.
    ParameterDispatch(Configuration configuration, DispatchHost& host, LyrantKeybVM* voiceManager);
    virtual ~ParameterDispatch() = default;

    void parameterChanged(int sampleOffset, int index, float plainValue);
    // The engine events of a parameter's stored value posted again, after
    // events on their way to the engine were lost; nothing else of a change
    // happens (the state below, the allocator, voices and link groups stay
    // as they are). Parameters whose events the state of others decides
    // (voicing, routing) come with one of them. Any thread (the audio thread
    // in the plug-in).
    void restateParameter(int sampleOffset, int index, float plainValue);

    // Audio thread, posting straight into the block's list: before each
    // note-on and note-off and before the MIDI of every sub-block that
    // renders. Where the voicing, retrigger or split values differ from those
    // of the last call, every voice stops at `time` and no key counts as held
    // any more (after a voicing or retrigger change the layers' shared
    // envelopes close too). So a change stops the notes that came before it
    // (also a note-on still waiting for its block, whose note-off then finds
    // nothing to end) and none that came after it, and values changed and
    // changed back in between stop nothing.
    void settleVoices(int time);

    // Voices a layer gets in a voicing mode: 1 for the mono modes, 32 for
    // Para and Poly, else 0.
    static int voicesForMode(int mode);

    // ---- state (written here, read by the audio thread and the processor)
    std::array<std::atomic<bool>, 128> heldKeys{};
    std::atomic<bool> l1Retrig{false};
    std::atomic<int> l1Voicing{2};
    std::atomic<bool> l2Retrig{false};
    std::atomic<int> l2Voicing{3};
    std::atomic<float> l1FilterVelTrack{0.0f};
    std::atomic<float> l2FilterVelTrack{0.0f};
    std::atomic<bool> l1Effects{false};
    std::atomic<bool> l2Effects{false};
    // The split keys start at their defaults: they are read before the first
    // change reaches them.
    std::atomic<int> l1SplitHigh{59};
    std::atomic<int> l2SplitLow{60};
    std::atomic<bool> l1EnvelopeGated{false};
    std::atomic<bool> l2EnvelopeGated{false};
    std::atomic<float> delayMix{0.0f};
    std::atomic<bool> delayOn{false};
    std::atomic<bool> delayRouted{false};
    std::atomic<float> phaserMix{0.0f};
    std::atomic<bool> phaserOn{false};
    std::atomic<float> chorusDepth{0.0f};
    std::atomic<bool> chorusOn{false};
    std::atomic<float> chorusWidth{0.0f};

    void clearHeldKeys();

protected:
    // Routing of both layers' voice envelopes and the allocator's settings
    // after a change of voicing or retrigger (the voices stop later, in
    // settleVoices). Here: the allocator only; the instrument's voicing
    // modes extend it.
    virtual void updateVoicing(int time);
    // The layers' shared envelopes closed by settleVoices after a change of
    // voicing or retrigger (nothing here).
    virtual void closeSharedEnvelopes(int time);
    // The instrument's layer routing into the effects (L1Effects, L2Effects).
    virtual void updateLayerRouting(int time);
    // The envelope routing of both layers' voicing, as the state holds it,
    // with no voice stopped (nothing here; the instrument's voicing modes).
    virtual void restateVoicing(int time);

    void sendParameterEvents(int time, int index, float v);
    void clearEchoes(int time);
    void updateDelayRouting(int time);
    // Whether the delay is on and mixed in (the echoes in the signal path).
    bool isDelayRouted() const;
    void postDelayRouting(int time, bool routed);
    void updatePhaserRouting(int time);
    void updateChorus(int time);
    void updateEffectsRouting(int time);
    // The allocator's split keys and voice counts as the state holds them.
    void steerAllocator();

    const Configuration configuration;
    DispatchHost& host;
    LyrantKeybVM* const voiceManager;

private:
    // The values that decide which voices play which keys.
    struct VoiceSettings {
        int l1Voicing, l2Voicing;
        bool l1Retrig, l2Retrig;
        int l1SplitHigh, l2SplitLow;
    };
    VoiceSettings currentVoiceSettings() const;
    VoiceSettings settled{};  // audio thread: those of the last settleVoices
};

}  // namespace ensemble
