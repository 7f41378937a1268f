// Helpers shared by the ensemble tests: a bank of twelve phase ramps (what the
// input chain's tuned phase generators feed the oscillators), oscillator
// wavetables built in memory, and small signal measurements.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "RenderHarness.h"
#include "engine/Module.h"
#include "ensemble/dsp/DivideDownOsc.h"

namespace ensembletest {

constexpr int kRampBank = 9101;

// Twelve outputs: the phase of pitch class k in [0, 1), at the frequency of
// MIDI note k (standard tuning), accumulated in double precision.
class RampBank : public engine::Module {
public:
    RampBank() { numOutputs = 12; }
    void bindPorts() override {
        for (int k = 0; k < 12; ++k) outputs.bind(k, &out[k]);
    }
    bool prepare() override {
        for (int k = 0; k < 12; ++k) outputs.setChanging(k);
        return true;
    }
    void process(int n) override;
    void handleMessage(const engine::RenderEvent&) override {}
    static double frequency(int k) { return 440.0 * std::pow(2.0, (k - 69) / 12.0); }

private:
    float* out[12] = {};
    double phase[12] = {};
};

void registerTestModules(engine::Renderer& r);

// A wavetable file image in the product's format: even notes 20..126 hold one
// cycle of wave(t), t in [0, 1), at four times 44100 Hz, stored one after
// another with guard samples. wave gets (note, t).
std::vector<unsigned char> buildWavetableBytes(const std::function<double(int, double)>& wave);
std::shared_ptr<const ensemble::DivideDownWavetable> buildWavetable(const std::function<double(int, double)>& wave);

// The band-limited sawtooth series of a table note: (0.2693 / n) sin(2 pi n t)
// for every harmonic below 22050 Hz at that note.
double sawSeries(int tableNote, double t);
double noteFrequency(double note);

// Frequency from upward zero crossings (linearly interpolated), skipping `skip` samples.
double measureFrequency(const std::vector<float>& y, double sampleRate, std::size_t skip = 0);
double rms(const std::vector<float>& y, std::size_t from, std::size_t to);

}  // namespace ensembletest
