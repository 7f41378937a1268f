// CModule_DivideDownOsc: one voice of the divide-down oscillator bank.
//
// Twelve master phase ramps (one per pitch class, shared by every voice) are
// folded into the note's octave; the voice reads three footages of its note
// (the octave below, the note, the octave above) from a shared band-limited
// wavetable with a 4-point Hermite read. No oscillator state lives in the
// voice beyond its note, so equal pitch classes are phase-locked across voices.
//
// Ports: inputs 0..2 the levels of the low, middle and high footage, inputs
// 3..14 the phase ramps of pitch classes 0..11 (values in [0, 1)); output 0.
// Messages: 12 note (float), 10015 note crossfade on/off, 10016 note offset.
//
// The wavetable ("plugin/wt.raw") is validated and decoded once into a
// DivideDownWavetable that the processor owns and lends to every instance.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Module.h"

namespace ensemble {

// The oscillator's wavetable, decoded from its file format:
//   bytes 0..2047    128 directory records of 16 bytes, little-endian:
//                    int32 first sample, float32 period at 44100 Hz,
//                    int32 sample count, float32 frequency
//   bytes 2048..     63,360 signed 16-bit samples (full scale 32768)
// Only the even records 20..126 are read. A record whose period is 0 holds no
// table: footages that choose it are silent.
class DivideDownWavetable {
public:
    static constexpr std::size_t kFileBytes = 128768;
    static constexpr int kRecords = 128;
    static constexpr int kDirectoryBytes = 2048;
    static constexpr int kSamples = 63360;
    static constexpr float kOversampling = 4.0f;

    struct Record {
        int32_t first = 0;   // first sample of the table in the sample area
        float period = 0.0f; // one cycle spans kOversampling * period samples
        bool usable = false; // false: a footage reading it is silent
    };

    // Null (and *error set) when the data is not a valid table: wrong size, a
    // period that is negative or not finite, or a read of a used record that
    // would leave the sample area.
    static std::shared_ptr<const DivideDownWavetable> fromBytes(const void* data, std::size_t size,
                                                                std::string* error = nullptr);

    const Record& record(int index) const { return records[static_cast<std::size_t>(index)]; }
    // Samples scaled to full scale 1.
    const float* samples() const { return sampleData.data(); }

    // The directory record a footage of note m reads: 20 below 20, 127 above
    // 127, else m rounded down to even.
    static int tableForNote(int m) { return m < 20 ? 20 : (m > 127 ? 127 : (m & ~1)); }

private:
    DivideDownWavetable() = default;
    std::array<Record, kRecords> records{};
    std::vector<float> sampleData;
};

class CModule_DivideDownOsc : public engine::Module {
public:
    static engine::Module* create();

    CModule_DivideDownOsc();

    // Lends the shared table (null: no table, the output is silent). Set-up
    // time only; the table must outlive the module's use of it.
    void setWavetable(const DivideDownWavetable* table) { wavetable = table; }
    const DivideDownWavetable* getWavetable() const { return wavetable; }

    void bindPorts() override;
    void setSampleRate(float rate) override;
    bool prepare() override;
    void process(int n) override;
    void handleMessage(const engine::RenderEvent& e) override;

    int getNote() const { return note; }
    // kNoPrevious when no crossfade source is set.
    int getPreviousNote() const { return previousNote; }
    float getCrossfadePosition() const { return crossfadePosition; }

    // Octave multiplier 2^floor((n - 12) / 12) and pitch class n mod 12 (0..11).
    static float octaveMultiplier(int n);
    static int pitchClass(int n);

    static constexpr int kNumInputs = 15;
    static constexpr int32_t kNoPrevious = INT32_MIN;

private:
    struct Footage {
        int32_t first = 0;
        float span = 0.0f;  // oversampling x period
        bool on = false;    // has a table and a level that is not silent
    };
    struct NoteSetup {
        const float* ramp = nullptr;
        float multiplier = 1.0f;
        Footage footage[3];
        bool any = false;
        // The footages side by side, as the kernels take them; bit f of mask: footage f on.
        int32_t firsts[3] = {0, 0, 0};
        float spans[3] = {0.0f, 0.0f, 0.0f};
        int mask = 0;
    };
    // What a set-up was made for: it is made again only when one of them changes.
    struct SetUpKey {
        int32_t note = kNoPrevious;
        int silentLevels = -1;  // bit f: level input f is silent
        int pitchClass = 0;
        const DivideDownWavetable* table = nullptr;
    };
    // The set-up of note n into s (kept from the last call while its key
    // holds); fetches the note's phase ramp.
    void setUp(int n, NoteSetup& s, SetUpKey& key);
    void makeSetUp(int n, int silentLevels, NoteSetup& s, SetUpKey& key);
    void renderPlain(int n);
    void renderCrossfade(int n);

    const float* level[3] = {nullptr, nullptr, nullptr};
    int levelStride[3] = {0, 0, 0};
    const float* ramps[12] = {};
    float* out = nullptr;
    const DivideDownWavetable* wavetable = nullptr;
    int32_t note = 0;
    int32_t noteOffset = 0;
    bool crossfadeOn = false;
    int32_t previousNote = kNoPrevious;
    float crossfadePosition = 1.0f;
    float crossfadeStep = 0.0f;
    // Per sub-block, from prepare.
    NoteSetup current, previous;
    SetUpKey currentKey, previousKey;
    bool crossfading = false;
};

}  // namespace ensemble
