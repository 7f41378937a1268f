// CModule_9EQ: the nine-band graphic equaliser (50 Hz to 12800 Hz, an octave
// apart, -18..18 dB), one mono signal.
//
// Band 0 is a low shelf, bands 1..7 peaking sections, band 8 the low shelf
// evaluated at -z (a high shelf whose corner lies at half the sample rate
// minus 12800 Hz). Neighbouring bands overlap, so each band gets its own gain
// minus 0.3 times its neighbours' gains; a band whose effective gain is within
// 0.01 dB of flat is skipped, as is a band whose angle reaches pi (low sample
// rates).
//
// Ports: input 0, output 0. Messages 10005 + i: gain of band i in dB (float).
#pragma once

#include <cstdint>

#include "engine/Module.h"

namespace ensemble {

class CModule_9EQ : public engine::Module {
public:
    static engine::Module* create();
    static constexpr int kBands = 9;

    struct Coefficients {
        float a1, a2, b0, b1, b2;  // normalised by a0
    };

    CModule_9EQ();

    void bindPorts() override;
    void setSampleRate(float rate) override;
    bool prepare() override;
    void process(int n) override;
    void handleMessage(const engine::RenderEvent& e) override;
    void reset() override;

    // The band's gain after subtracting 0.3 x each neighbour's gain.
    float effectiveGain(int band) const;
    bool isBandActive(int band) const { return active[band]; }
    const Coefficients& getCoefficients(int band) const { return coeff[band]; }
    // Times band's coefficients were computed (for checking which bands a
    // gain change touches).
    int getRecomputeCount(int band) const { return recomputed[band]; }

    // Coefficients of one band from its effective gain and the sample rate;
    // false when the band cannot be realised (angle at or past pi, or a
    // result that is not finite).
    static bool computeBand(int band, float gainDb, float sampleRate, Coefficients& c);

private:
    // Coefficients of `band` at gain g; false when the band cannot sound.
    bool coefficientsAt(int band, float g, Coefficients& c);
    // The last two samples that reached `band` (it passed them unchanged).
    void passedSamples(int band, float& x1, float& x2) const;

    float sampleRate = 44100.0f;
    const float* in = nullptr;
    float* out = nullptr;
    int stride = 1;
    float gain[kBands] = {};
    bool active[kBands] = {};
    bool dirty[kBands] = {true, true, true, true, true, true, true, true, true};
    Coefficients coeff[kBands] = {};  // at the end of the sub-block
    Coefficients start[kBands] = {};  // at its start, for a band whose gain glides
    bool ramping[kBands] = {};
    float glided[kBands] = {};        // band gains (dB) on their way to `gain`
    float current[kBands] = {};       // effective gains of `glided`: what the coefficients are made for
    float glidePerSample = 1.8f / 44.1f;  // dB
    bool heard = false;               // sound passed since the start, a reset or a silence
    float lastInput[2] = {};          // the module's last two input samples
    float state[kBands][4] = {};  // x1, x2, y1, y2
    int32_t silenceCounter = 0;
    int32_t activeList[kBands] = {};
    int32_t numActive = 0;
    int32_t recomputed[kBands] = {};
};

}  // namespace ensemble
