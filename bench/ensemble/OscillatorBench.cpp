// The divide-down oscillator bank at full polyphony: 64 voices x 3 footages,
// the twelve shared ramps in the input chain, the voices summed in the output
// chain. Prints nanoseconds per voice-sample and the ratio to the target.
//
//   ensemble_bench [seconds of audio, default 20]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/Module.h"
#include "engine/Renderer.h"
#include "engine/RendererImpl.h"
#include "ensemble/dsp/DivideDownOsc.h"
#include "ensemble/dsp/EnsembleModules.h"
#include "ensemble/dsp/LyrantKeybVM.h"

namespace {

using engine::RenderEvent;

// At 44100 Hz, 64 voices make 2,822,400 voice-samples per second of audio, so 20 ns each allows
// about 56 ms, or 5.6 % of real time.
constexpr double kTargetNs = 20.0;
constexpr float kRate = 44100.0f;
constexpr int kBlock = 256;

// Twelve phase ramps at the frequencies of MIDI notes 0..11.
class Ramps : public engine::Module {
public:
    Ramps() { numOutputs = 12; }
    // The engine gets the address of each pointer, so it decides where out[k] points; process()
    // then moves the pointer on as it writes.
    void bindPorts() override {
        for (int k = 0; k < 12; ++k) outputs.bind(k, &out[k]);
    }
    bool prepare() override {
        for (int k = 0; k < 12; ++k) outputs.setChanging(k);
        return true;
    }
    void process(int n) override {
        for (int k = 0; k < 12; ++k) {
            // For k = 0 this is 8.176 Hz / 44100, about 0.000185 of a cycle per sample.
            const float inc = static_cast<float>(440.0 * std::pow(2.0, (k - 69) / 12.0) / kRate);
            for (int i = 0; i < n; ++i) {
                *out[k]++ = phase[k];
                phase[k] += inc;
                // One subtraction is enough to keep the phase below 1, because the increment is
                // far smaller than a whole cycle.
                if (phase[k] >= 1.0f) phase[k] -= 1.0f;
            }
        }
    }
    void handleMessage(const RenderEvent&) override {}

private:
    float* out[12] = {};
    float phase[12] = {};
};

// A constant level (type 12 sets it; 0 is flagged silent).
class Level : public engine::Module {
public:
    Level() { numOutputs = 1; }
    void bindPorts() override { outputs.bind(0, &out); }
    // Decides from the last value received how the output is flagged. At zero it returns false
    // without a sample having been written, which is what makes the silent run in main() cheaper.
    bool prepare() override {
        if (value == 0.0f) {
            outputs.setSilent(0);
            return false;
        }
        outputs.setConstant(0);
        return true;
    }
    // Writes one value whatever the block length, in keeping with the constant flag set in
    // prepare(); the changing outputs of Ramps get n samples instead.
    void process(int) override { *out++ = value; }
    void handleMessage(const RenderEvent& e) override {
        if (e.type == engine::kEvValue) value = e.getValue();
    }

private:
    float* out = nullptr;
    float value = 0.0f;
};

// Sums the 64 voice outputs.
class Sum64 : public engine::Module {
public:
    Sum64() { numInputs = 64; numOutputs = 1; }
    void bindPorts() override {
        for (int i = 0; i < 64; ++i) inputs.bind(i, &in[i]);
        outputs.bind(0, &out);
    }
    bool prepare() override {
        outputs.setChanging(0);
        return true;
    }
    void process(int n) override {
        // The buffer is cleared first because the voices are added on top of it one after the
        // other.
        for (int i = 0; i < n; ++i) out[i] = 0.0f;
        for (int v = 0; v < 64; ++v) {
            // The stride scales the read index: with 1 the input is read sample by sample, with 0
            // its single value is added n times.
            const int s = inputs.stride(v);
            for (int i = 0; i < n; ++i) out[i] += in[v][i * s];
        }
        out += n;
    }
    void handleMessage(const RenderEvent&) override {}

private:
    const float* in[64] = {};
    float* out = nullptr;
};

// Builds a wavetable file image in memory, a directory followed by 16-bit samples, and has
// fromBytes parse it. Only even keys from 20 to 126 get a table; the other directory entries stay
// zero. main() checks the result for null.
std::shared_ptr<const ensemble::DivideDownWavetable> sawTables() {
    using T = ensemble::DivideDownWavetable;
    std::vector<unsigned char> bytes(T::kFileBytes, 0);
    // Stores the lowest byte first, whatever the byte order of the machine.
    auto put32 = [&](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
    };
    // Counted in samples, not bytes. Starting at 2 leaves room for the sample that each table
    // stores just before its start, at cursor - 1.
    int cursor = 2;
    for (int k = 20; k <= 126; k += 2) {
        const double freq = 440.0 * std::pow(2.0, (k - 69) / 12.0);
        const auto period = static_cast<float>(44100.0 / freq);
        uint32_t bits;
        std::memcpy(&bits, &period, 4);
        // One cycle is stored at four times the sample rate, plus a few samples that repeat its
        // beginning. Key 126 has a period of about 3.72 samples, so 14 + 4 = 18.
        const int count = static_cast<int>(4.0 * period) + 4;
        put32(16 * static_cast<std::size_t>(k), static_cast<uint32_t>(cursor));
        put32(16 * static_cast<std::size_t>(k) + 4, bits);
        for (int i = -1; i < count; ++i) {
            double t = i / (4.0 * period);
            // Wraps the position into 0..1, so i = -1 takes the end of the cycle and the samples
            // past the period take its start.
            t -= std::floor(t);
            double y = 0.0;
            // Only harmonics below half the sample rate are added: 849 for key 20, just the
            // fundamental for key 126. The factor keeps the peak near 0.5, well inside the 16-bit
            // range.
            for (int n = 1; n * freq < 22050.0; ++n) y += 0.2693 / n * std::sin(2.0 * M_PI * n * t);
            const auto s = static_cast<int16_t>(std::lround(y * 32767.0));
            const std::size_t at = T::kDirectoryBytes + 2 * static_cast<std::size_t>(cursor + i);
            bytes[at] = static_cast<unsigned char>(static_cast<uint16_t>(s) & 0xFF);
            bytes[at + 1] = static_cast<unsigned char>(static_cast<uint16_t>(s) >> 8);
        }
        // Each table takes count + 1 samples, including the one before its start, so the next one
        // follows without overlap.
        cursor += count + 1;
    }
    return T::fromBytes(bytes.data(), bytes.size());
}

// Renders `seconds` of audio with 64 voices; levels 0 leave the footages out.
double run(const ensemble::DivideDownWavetable* table, float level, double seconds, float* sink) {
    // Every call builds a fresh renderer and patch, so no phase or voice carries over from one
    // measurement to the next.
    engine::Renderer r;
    ensemble::LyrantKeybVM vm;
    vm.setLayer1VoiceCount(32);
    vm.setLayer2VoiceCount(32);
    vm.setLayer1UpperKey(127);
    vm.setLayer2LowerKey(0);
    r.setSampleRate(kRate);
    r.setVoiceManager(&vm);
    ensemble::registerEnsembleModules(r);
    r.registerModuleType(9201, [] { return static_cast<engine::Module*>(new Ramps()); });
    r.registerModuleType(9202, [] { return static_cast<engine::Module*>(new Level()); });
    r.registerModuleType(9203, [] { return static_cast<engine::Module*>(new Sum64()); });
    r.addModule(9201, -2, 1);
    // Modules 2, 3 and 4 hold the three footage levels, which all 64 oscillators share.
    for (int f = 0; f < 3; ++f) r.addModule(9202, -2, 2 + f);
    r.addModule(9203, -1, 10);
    for (int v = 0; v < 64; ++v) {
        r.addModule(ensemble::kTypeDivideDownOsc, v, 86);
        // Oscillator inputs 3 to 14 take the twelve ramps; inputs 0 to 2 take the footage levels.
        for (int k = 0; k < 12; ++k) r.connect(-2, 1, k, v, 86, 3 + k);
        for (int f = 0; f < 3; ++f) r.connect(-2, 2 + f, 0, v, 86, f);
        // Passed as a raw pointer; the shared_ptr in main() keeps the table alive through all the
        // runs.
        static_cast<ensemble::CModule_DivideDownOsc*>(r.getModule(v, 86))->setWavetable(table);
        r.connect(v, 86, 0, -1, 10, v);
    }
    r.setNumInputs(0);
    r.setNumOutputs(1);
    r.mapOutput(0, 10, 0);
    r.setOutputEnabled(0, true);
    r.enableProcessing();

    std::vector<RenderEvent> events;
    events.push_back(RenderEvent::voicesPerNote(2));  // both layers take every key
    for (int f = 0; f < 3; ++f) events.push_back(RenderEvent::value(level).toInputChain(2 + f));
    for (int i = 0; i < 32; ++i) {
        const int key = 36 + i;  // one voice in each layer
        events.push_back(RenderEvent::noteOn(key, key));
        // Addressed to the voices of this key, so it follows the note-on that starts them.
        events.push_back(RenderEvent::value(static_cast<float>(key)).toVoicesOfKey(key, 86));
    }
    std::vector<float> outBuf(kBlock);
    float* outs[1] = {outBuf.data()};
    // The setup events and the note starts are handled in this untimed block. The list is then
    // cleared, or every timed block would play the notes again.
    r.process(nullptr, outs, kBlock, events, false);
    events.clear();
    // 20 s gives 882000 / 256, rounded to 3445 blocks.
    const long blocks = std::lround(seconds * kRate / kBlock);
    const auto t0 = std::chrono::steady_clock::now();
    for (long b = 0; b < blocks; ++b) {
        r.process(nullptr, outs, kBlock, events, false);
        *sink += outBuf[static_cast<std::size_t>(b % kBlock)];
    }
    const auto t1 = std::chrono::steady_clock::now();
    double energy = 0.0;
    for (float v : outBuf) energy += static_cast<double>(v) * v;
    // Checks the last block only, and the negated comparison also catches NaN. Both checks just
    // print a warning; the figure is still returned.
    if (level != 0.0f && !(energy > 0.0)) std::fprintf(stderr, "the oscillators made no sound\n");
    if (r.getNumActiveVoices() != 64) std::fprintf(stderr, "expected 64 voices, got %d\n", r.getNumActiveVoices());
    // vm is declared after r and so is destroyed first; detaching it keeps the renderer from
    // holding a dangling pointer.
    r.setVoiceManager(nullptr);
    const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
    return ns / (static_cast<double>(blocks) * kBlock * 64.0);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    const auto table = sawTables();
    if (!table) {
        std::fprintf(stderr, "could not build the wavetable\n");
        return 1;
    }
    float sink = 0.0f;
    run(table.get(), 0.3f, 1.0, &sink);  // warm-up
    const double total = run(table.get(), 0.3f, seconds, &sink);
    // Same patch and voices with the levels at zero, so subtracting this run leaves the cost of
    // the sounding footages.
    const double idle = run(table.get(), 0.0f, seconds, &sink);
    std::printf("divide-down oscillator, 64 voices x 3 footages, %.0f s of audio at 44100 Hz\n", seconds);
    std::printf("  whole patch:     %6.2f ns per voice-sample\n", total);
    std::printf("  footages silent: %6.2f ns per voice-sample (engine, ramps, sum)\n", idle);
    std::printf("  oscillator:      %6.2f ns per voice-sample (difference)\n", total - idle);
    // The ratio uses the whole patch, not the difference, so engine, ramps and sum count against
    // the target too.
    std::printf("  ratio target/whole patch: %.2f (>= 1 meets the %.0f ns target)\n", kTargetNs / total, kTargetNs);
    // Making the exit code depend on the rendered samples keeps the compiler from dropping them as
    // unused.
    return sink == 12345.678f ? 2 : 0;
}
