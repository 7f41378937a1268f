/*
 * Generates exact test signals and measures rendered ones. The wavetable path samples a caller's
 * waveform note by note into a byte image, which is then handed to the parser the oscillator's own
 * table type provides. The ramps keep their phase between calls, so a render split into blocks
 * continues without a jump.
 */
#include "EnsembleTestSupport.h"

#include <cstring>

#include "engine/Renderer.h"
#include "engine/RendererImpl.h"
#include "ensemble/dsp/EnsembleModules.h"

namespace ensembletest {

void RampBank::process(int n) {
    const double rate = renderer->getSampleRate();
    for (int k = 0; k < 12; ++k) {
        const double inc = frequency(k) / rate;
        double p = phase[k];
        for (int i = 0; i < n; ++i) {
            *out[k]++ = static_cast<float>(p);
            p += inc;
            // One subtraction is enough because the increment stays far below 1: the highest ramp,
            // k = 11, runs at about 15.4 Hz.
            if (p >= 1.0) p -= 1.0;
        }
        phase[k] = p;
    }
}

void registerTestModules(engine::Renderer& r) {
    ensemble::registerEnsembleModules(r);
    r.registerModuleType(kRampBank, [] { return static_cast<engine::Module*>(new RampBank()); });
}

double noteFrequency(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

double sawSeries(int tableNote, double t) {
    const double f = noteFrequency(tableNote);
    double y = 0.0;
    // Stopping below 22050 Hz keeps the sum free of aliasing at 44100 Hz; note 69 (440 Hz) gets 50
    // harmonics, the last at 22000 Hz.
    for (int n = 1; n * f < 22050.0; ++n) y += (0.2693 / n) * std::sin(2.0 * M_PI * n * t);
    return y;
}

namespace {
void put32(std::vector<unsigned char>& b, std::size_t at, uint32_t v) {
    // Lowest byte first whatever the host's byte order, so 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
}
uint32_t floatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
}  // namespace

std::vector<unsigned char> buildWavetableBytes(const std::function<double(int, double)>& wave) {
    using T = ensemble::DivideDownWavetable;
    // Zero fill matters: directory records of notes the loop skips stay all zero.
    std::vector<unsigned char> bytes(T::kFileBytes, 0);
    int cursor = 2;
    for (int k = 20; k <= 126; k += 2) {
        const double freq = noteFrequency(k);
        const auto period = static_cast<float>(44100.0 / freq);
        const double cycle = 4.0 * period;
        // The extra samples continue the wave past its end. Note 126 has a cycle of about 14.9
        // samples, so count is 18 and samples 15 to 17 repeat the start.
        const int count = static_cast<int>(cycle) + 4;
        const std::size_t rec = 16 * static_cast<std::size_t>(k);
        put32(bytes, rec, static_cast<uint32_t>(cursor));
        put32(bytes, rec + 4, floatBits(period));
        put32(bytes, rec + 8, static_cast<uint32_t>(count));
        put32(bytes, rec + 12, floatBits(static_cast<float>(freq)));
        // One guard sample before the table, the rest after it.
        for (int i = -1; i < count; ++i) {
            double t = i / cycle;
            t -= std::floor(t);
            const double v = std::round(wave(k, t) * 32768.0);
            // A wave value of +1.0 scales to 32768, one more than int16_t holds, so it is clamped.
            const auto s = static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
            const std::size_t at = T::kDirectoryBytes + 2 * static_cast<std::size_t>(cursor + i);
            bytes[at] = static_cast<unsigned char>(static_cast<uint16_t>(s) & 0xFF);
            bytes[at + 1] = static_cast<unsigned char>(static_cast<uint16_t>(s) >> 8);
        }
        // The added 1 leaves room for the next table's guard sample, written at cursor - 1.
        cursor += count + 1;
    }
    return bytes;
}

std::shared_ptr<const ensemble::DivideDownWavetable> buildWavetable(const std::function<double(int, double)>& wave) {
    const auto bytes = buildWavetableBytes(wave);
    return ensemble::DivideDownWavetable::fromBytes(bytes.data(), bytes.size());
}

double measureFrequency(const std::vector<float>& y, double sampleRate, std::size_t skip) {
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = skip + 1; i < y.size(); ++i) {
        if (y[i - 1] < 0.0f && y[i] >= 0.0f) {
            // With samples -0.25 and 0.75 the crossing lies 0.25 past i - 1. The divisor cannot be
            // zero, since the first is negative and the second is not.
            const double at = static_cast<double>(i - 1) + y[i - 1] / static_cast<double>(y[i - 1] - y[i]);
            if (first < 0.0) first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 2) return 0.0;
    // N crossings enclose N - 1 periods.
    return (crossings - 1) * sampleRate / (last - first);
}

// Covers from up to but excluding to; from must be below to, and to at most y.size().
double rms(const std::vector<float>& y, std::size_t from, std::size_t to) {
    double s = 0.0;
    for (std::size_t i = from; i < to; ++i) s += static_cast<double>(y[i]) * y[i];
    return std::sqrt(s / static_cast<double>(to - from));
}

}  // namespace ensembletest
