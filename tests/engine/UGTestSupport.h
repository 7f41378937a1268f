// Small helpers for the unit-generator tests: test signals, tone measurement
// and a pitch function that reads pitch values as hertz.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace enginetest {

// Pitch function for filter tests: the cutoff input is given in Hz.
inline float pitchAsHz(float p) { return p; }

// Sum of equal-amplitude sines (integer Hz, so that a one-second window holds
// whole periods of every tone).
inline std::vector<float> toneMix(const std::vector<int>& hz, double amplitude, std::size_t n, double rate) {
    std::vector<float> x(n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        double v = 0.0;
        for (int f : hz) v += amplitude * std::sin(2.0 * M_PI * f * static_cast<double>(i) / rate);
        x[i] = static_cast<float>(v);
    }
    return x;
}

// Amplitude of the tone at `hz` in y[start, start + n).
inline double toneAmplitude(const std::vector<float>& y, std::size_t start, std::size_t n, double hz, double rate) {
    double s = 0.0, c = 0.0;
    for (std::size_t i = start; i < start + n; ++i) {
        const double ph = 2.0 * M_PI * hz * static_cast<double>(i) / rate;
        s += y[i] * std::sin(ph);
        c += y[i] * std::cos(ph);
    }
    return 2.0 * std::sqrt(s * s + c * c) / static_cast<double>(n);
}

inline std::complex<double> zInverse(double hz, double rate) { return std::polar(1.0, -2.0 * M_PI * hz / rate); }

inline double toDb(double gain) { return 20.0 * std::log10(gain); }

}  // namespace enginetest
