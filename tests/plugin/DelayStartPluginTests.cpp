// A tempo-synced echo from the first frame: after a load, and again after a
// suspend and resume (which start the engine afresh), the echo's time glides
// up from 0 with the transport; the wet path stays silent until the first
// echo arrives at its set time (1/4 at 120 bpm: 500 ms), in both plug-ins.
#include "EnsemblePluginSupport.h"

#if defined(LYRANT_FX_VST) && defined(LYRANT_INSTRUMENT_VST)

using namespace ensemble_plugin;

namespace {

constexpr int kL1Effects = 27, kL2Effects = 54;

// Echo only (mix 100 %, no feedback), both sides at 1/4, ensemble and phaser
// off; both layers of the instrument through the effects.
std::map<int, float> syncedEchoAlone() {
    const float quarter = 12.5f / 19.0f;  // step 12 of the 19 divisions
    return {{kL1Effects, 1.0f},       {kL2Effects, 1.0f},       {kChorusOn, 0.0f},       {kPhaserOn, 0.0f},       {kDelayOn, 1.0f},   {kDelayTempoSync, 1.0f},
            {kDelayLSyncTime, quarter}, {kDelayRSyncTime, quarter}, {kDelayLFdbk, 0.0f}, {kDelayRFdbk, 0.0f},
            {kDelayMix, 1.0f},       {kInputGain, volume(0.0)}, {kOutputVolume, volume(0.0)}};
}

// The first frame of either channel above -100 dBFS; y[0].size() if none.
std::size_t firstSound(const AudioChannels& y) {
    for (std::size_t i = 0; i < y[0].size(); ++i)
        if (std::fabs(y[0][i]) > 1e-5f || std::fabs(y[1][i]) > 1e-5f)
            return i;
    return y[0].size();
}

}  // namespace

TEST_F(EnsemblePlugin, SyncedEchoStartsAtItsSetTimeAfterEachReset) {
    const auto echoAt = static_cast<std::size_t>(0.5 * kRate);
    const auto length = static_cast<int64_t>(0.7 * kRate);
    for (const bool instrument : {false, true}) {
        SCOPED_TRACE(instrument ? "instrument" : "effect");
        auto p = load(instrument ? LYRANT_INSTRUMENT_VST : LYRANT_FX_VST);
        p->setTempo(120.0);
        setAll(*p, syncedEchoAlone());
        for (const char* when : {"from the load", "after suspend and resume", "after a second resume"}) {
            SCOPED_TRACE(when);
            if (when[0] != 'f') {
                p->suspend();
                p->resume();
            }
            // Sound from frame 0 for 0.1 s: a chord at full velocity, or noise.
            if (instrument) {
                for (int key : {48, 55, 60, 64, 67})
                    p->noteOn(0, key, 127);
            } else {
                AudioChannels x = sine(length, 441.0, 0.5);
                for (auto& channel : x)
                    std::fill(channel.begin() + static_cast<std::ptrdiff_t>(0.1 * kRate), channel.end(), 0.0f);
                p->setInput(std::move(x));
            }
            const AudioChannels y = p->render(length);
            if (instrument)
                for (int key : {48, 55, 60, 64, 67})
                    p->noteOff(0, key);
            // Silent before the echo (within the 4 frames its interpolation reaches ahead), sounding after it.
            EXPECT_GE(firstSound(y), echoAt - 4);
            EXPECT_GT(peak(y[0], echoAt, echoAt + static_cast<std::size_t>(0.1 * kRate)), 0.05);
            p->render(static_cast<int64_t>(0.5 * kRate));  // the chord's release and the last echo end
        }
    }
}

#endif
