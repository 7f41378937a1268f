// engine_bench: renders a synthetic patch shaped like the product's on the
// engine alone and prints what it costs, as ratios against their targets.
//
//   engine_bench            default run (a few seconds)
//   engine_bench 4          four times as much audio per measurement
//   engine_bench --smoke    a fraction of a second: checks only that every
//                           scenario runs and that rendering allocates nothing
//
// Figures are CPU time of the rendering thread over audio time, medians of
// several measurements. Other work on the machine still moves them (caches,
// clock frequency): run it a few times and compare medians. It never fails on
// a figure; only --smoke fails, and only on an allocation or a broken run.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define LYRANT_BENCH_HAS_MXCSR 1
#else
#define LYRANT_BENCH_HAS_MXCSR 0
#endif

#include "AllocationCounter.h"
#include "engine/Module.h"
#include "engine/RenderEvent.h"
#include "engine/Renderer.h"
#include "engine/VoiceManager.h"
#include "engine/ug/LevelMeter.h"

// Every global operator new of this program is counted while the engine
// renders (tests/support/AllocationCounter).

namespace {

using engine::RenderEvent;

constexpr float kRate = 48000.0f;
constexpr int kVoices = 64;
constexpr int kLayerVoices = 32;
constexpr int kIn = engine::kTargetInputChain;
constexpr int kOut = engine::kTargetOutputChain;
constexpr int kNone = engine::kUnconnected;

// Unit generator type ids.
enum : int {
    kADSR = 2, kCopy = 5, kMul = 7, kAdd = 11, kAdd4 = 12, kSub = 13, kInertia = 1, kSmoother = 8,
    kStatic = 10, kXfade = 15, kPhasorHz = 16, kPhasorTuned = 17, kPhasorTempo = 18, kEcho = 20,
    kMixer = 21, kSVF = 24, kBounds = 26, kLFO = 27, kWiden = 28, kState = 29, kMeter = 33,
    kGenFilter = 34,
};

// ------------------------------------------------------------------ clocks

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

void flushToZeroOff() {
#if LYRANT_BENCH_HAS_MXCSR
    _mm_setcsr(_mm_getcsr() & ~0x8040u);  // FTZ (bit 15) and DAZ (bit 6) off
#endif
}

bool flushToZeroIsOff() {
#if LYRANT_BENCH_HAS_MXCSR
    return (_mm_getcsr() & 0x8040u) == 0;
#else
    return true;
#endif
}

// ----------------------------------------------------------- voice manager

// Two layers of 32 voices, both playing every key: a note gets one voice in
// each layer, the lowest free one, else the layer's oldest.
class BenchVoiceManager : public engine::VoiceManager {
public:
    BenchVoiceManager() : VoiceManager(kVoices) {}

    int allocateVoices(int note, int key, int maxVoices, engine::VoiceAssignment* out) override {
        int n = 0;
        for (int layer = 0; layer < 2 && n < maxVoices; ++layer) {
            const int first = layer * kLayerVoices;
            int pick = -1;
            for (int v = first; v < first + kLayerVoices && pick < 0; ++v) {
                if (slots[static_cast<std::size_t>(v)].state == engine::kVoiceFree) pick = v;
            }
            if (pick < 0) {
                int32_t oldest = INT32_MAX;
                for (int v = first; v < first + kLayerVoices; ++v) {
                    const auto& s = slots[static_cast<std::size_t>(v)];
                    if (s.startStamp < oldest) {
                        oldest = s.startStamp;
                        pick = v;
                    }
                }
            }
            auto& s = slots[static_cast<std::size_t>(pick)];
            s.state = engine::kVoicePlaying;
            s.note = note;
            s.key = key;
            s.indexInNote = 0;
            s.startStamp = startCounter++;
            s.releaseStamp = 0;
            out[n++] = {pick, 0};
        }
        return n;
    }

    int findVoices(int key, int* chains) override {
        int n = 0;
        for (int v = 0; v < numVoices && n < engine::kMaxVoicesPerNote; ++v) {
            if (slots[static_cast<std::size_t>(v)].key == key) chains[n++] = v;
        }
        return n;
    }
};

// ------------------------------------------------------------------- patch

// The synthetic patch: the product's layout (slot numbers included) built from
// unit generators only. The product's own modules are left out or stood in for:
// each voice's oscillator bank (slot 86) is a four-input sum of three of the
// twelve tuned phases, the ensemble's stereo pair is the two layer outputs,
// the phasers' outputs are the layer sum, and the equalisers are absent. Both
// general-filter pairs run in series in front of their layer's resonant filter
// so that all six filters work. Layer 1 plays Poly without retrigger (voice
// envelope 87), layer 2 Poly with retrigger (voice envelope 88 under the
// layer's re-attack envelope 120).
class Patch {
public:
    Patch() {
        left.assign(engine::kSubBlockMax * 32, 0.0f);
        right.assign(engine::kSubBlockMax * 32, 0.0f);
        events.reserve(8192);
        build();
    }

    engine::Renderer& renderer() { return r; }
    int activeVoices() const { return r.getNumActiveVoices(); }
    // Peak of the left output meter (decaying).
    float outputPeak() const {
        const engine::LevelRecord* rec = engine::levelRecordFromMonitor(r.getModuleMonitor(kOut, 152));
        return rec ? rec->readPeak() : 0.0f;
    }

    // Queues an event for the next rendered block (time relative to it).
    void post(RenderEvent e, int time = 0) {
        e.time = time;
        events.push_back(e);
    }

    // The events of a key going down and up, as the instrument sends them.
    void noteOn(int key, int velocity, int time) {
        const float v = static_cast<float>(velocity);
        post(RenderEvent::gate(true).toOutputChain(25), time);
        post(RenderEvent::noteOn(key, key), time);
        post(RenderEvent::value(static_cast<float>(key)).toVoicesOfKeyInRange(key, 0, kVoices, 86), time);
        post(RenderEvent::value(1.0f - v / 128.0f).toVoicesOfKeyInRange(key, 0, kVoices, 90), time);
        post(RenderEvent::gate(true).toVoicesOfKeyInRange(key, 0, kVoices, 87), time);
        post(RenderEvent::gate(true).toVoicesOfKeyInRange(key, 0, kVoices, 88), time);
        post(RenderEvent::value((v / 64.0f - 0.5f) * 0.2f).toInputChain(14), time);
        post(RenderEvent::gate(true).toOutputChain(118), time);
        post(RenderEvent::gate(true).toOutputChain(119), time);
        post(RenderEvent::value((v / 64.0f - 0.5f) * 0.2f).toInputChain(15), time);
        post(RenderEvent::gate(true).toOutputChain(120), time);
        post(RenderEvent::gate(true).toOutputChain(121), time);
    }
    void noteOff(int key, int time, bool lastKey) {
        if (lastKey) post(RenderEvent::gate(false).toOutputChain(25), time);
        post(RenderEvent::gate(false).toVoicesOfKeyInRange(key, 0, kVoices, 87), time);
        post(RenderEvent::gate(false).toVoicesOfKeyInRange(key, 0, kVoices, 88), time);
    }

    // Renders one host block with the queued events; the engine call is the
    // only code that runs while allocations are counted.
    void block(int n) {
        float* outs[2] = {left.data(), right.data()};
        const float* ins[2] = {left.data(), right.data()};
        alloccount::resume();
        r.process(ins, outs, n, events, false);
        alloccount::pause();
        events.clear();
    }

    void render(double seconds, int hostBlock) {
        long samples = std::lround(seconds * kRate);
        while (samples > 0) {
            const int n = static_cast<int>(std::min<long>(hostBlock, samples));
            block(n);
            samples -= n;
        }
    }

    // CPU seconds spent rendering `seconds` of audio.
    double timedRender(double seconds, int hostBlock) {
        const double t0 = threadSeconds();
        render(seconds, hostBlock);
        return threadSeconds() - t0;
    }

    int moduleCount(int chain) const {
        int n = 0;
        for (int s = 0; s < engine::kNumSlots; ++s) n += r.getModule(chain, s) != nullptr;
        return n;
    }

private:
    int add(int type, int chain, int slot) {
        const int got = r.addModule(type, chain, slot);
        if (got < 0) {
            std::fprintf(stderr, "engine_bench: the engine refused module %d at (%d, %d)\n", type, chain, slot);
            std::exit(2);
        }
        return got;
    }
    void addRange(int type, int chain, int first, int last) {
        for (int s = first; s <= last; ++s) add(type, chain, s);
    }
    void connect(int srcChain, int srcSlot, int srcPort, int dstChain, int dstSlot, int dstInput) {
        r.connect(srcChain, srcSlot, srcPort, dstChain, dstSlot, dstInput);
    }
    void glide(int slot, float ms) {
        post(RenderEvent::riseTime(ms).toInputChain(slot));
        post(RenderEvent::fallTime(ms).toInputChain(slot));
    }
    void set(int chain, int slot, float v) {
        RenderEvent e = RenderEvent::value(v);
        e.target = chain;
        e.slot = slot;
        post(e);
    }

    void build();

    BenchVoiceManager vm;
    engine::Renderer r;
    std::vector<RenderEvent> events;
    std::vector<float> left, right;
};

void Patch::build() {
    r.setVoiceManager(&vm);
    r.setSampleRate(kRate);
    r.addUnsharedBuffer(92, 0);
    for (int layer = 0; layer < 2; ++layer) {
        const int first = layer * kLayerVoices;
        for (int i = first; i < first + kLayerVoices; ++i) {
            for (int j = first; j < first + kLayerVoices; ++j) {
                if (i != j) r.linkChains(i, j);
            }
        }
    }

    // ---- input chain: transport, controls, the LFO and the pitch reference
    add(kState, kIn, 2);
    add(kSmoother, kIn, 3);
    connect(kIn, 2, 1, kIn, 3, 0);
    add(kInertia, kIn, 11);  // pitch bend
    add(kAdd4, kIn, 12);     // pitch offset
    addRange(kInertia, kIn, 13, 16);
    add(kPhasorTempo, kIn, 17);
    add(kStatic, kIn, 18);
    add(kPhasorHz, kIn, 19);
    connect(kIn, 18, 0, kIn, 19, 0);
    add(kLFO, kIn, 20);
    connect(kIn, 19, 0, kIn, 20, 0);
    add(kInertia, kIn, 21);
    add(kMul, kIn, 22);  // vibrato
    connect(kIn, 20, 0, kIn, 22, 0);
    connect(kIn, 21, 0, kIn, 22, 1);
    add(kMul, kIn, 23);
    connect(kIn, 21, 0, kIn, 23, 0);
    connect(kIn, 16, 0, kIn, 23, 1);
    add(kInertia, kIn, 24);  // tuning
    connect(kIn, 11, 0, kIn, 12, 0);
    connect(kIn, 22, 0, kIn, 12, 1);
    connect(kIn, 24, 0, kIn, 12, 2);
    addRange(kInertia, kIn, 26, 28);
    add(kStatic, kIn, 29);
    addRange(kInertia, kIn, 30, 41);
    add(kStatic, kIn, 42);
    addRange(kInertia, kIn, 43, 61);
    for (int i = 0; i < 12; ++i) {
        add(kAdd, kIn, 62 + i);
        connect(kIn, 12, 0, kIn, 62 + i, 0);
        add(kPhasorTuned, kIn, 74 + i);
        connect(kIn, 62 + i, 0, kIn, 74 + i, 0);
    }
    add(kMul, kIn, 134);
    connect(kIn, 3, 0, kIn, 134, 0);
    connect(kIn, 54, 0, kIn, 134, 1);
    add(kMul, kIn, 138);
    connect(kIn, 3, 0, kIn, 138, 0);
    connect(kIn, 57, 0, kIn, 138, 1);

    // ---- voices (added to chains 0 and 32; the links copy them)
    for (int layer = 0; layer < 2; ++layer) {
        const int c = layer * kLayerVoices;
        add(kAdd4, c, 86);  // stands in for the oscillator bank
        connect(kIn, 74 + layer, 0, c, 86, 0);
        connect(kIn, 78 + layer, 0, c, 86, 1);
        connect(kIn, 82 + layer, 0, c, 86, 2);
        add(kADSR, c, 87);
        add(kADSR, c, 88);
        add(kMul, c, 89);
        connect(c, 86, 0, c, 89, 0);
        connect(c, layer == 0 ? 87 : 88, 0, c, 89, 1);
        add(kMul, c, 90);
        connect(kIn, layer == 0 ? 29 : 42, 0, c, 90, 0);
        add(kSub, c, 91);
        connect(c, 90, 0, c, 91, 1);
        add(kMul, c, 92);
        connect(c, 89, 0, c, 92, 0);
        connect(c, 91, 0, c, 92, 1);
    }

    // ---- output chain
    add(kADSR, kOut, 25);  // modulation envelope
    for (int layer = 0; layer < 2; ++layer) {
        const int o = layer * 11;  // 93..98 and 104..109
        const int inBase = layer * 11;  // in 34..38 and in 45..49
        add(kAdd4, kOut, 93 + o);
        add(kAdd, kOut, 94 + o);
        addRange(kMul, kOut, 95 + o, 97 + o);
        connect(kIn, 34 + inBase, 0, kOut, 93 + o, 0);
        connect(kOut, 95 + o, 0, kOut, 93 + o, 1);
        connect(kOut, 96 + o, 0, kOut, 93 + o, 2);
        connect(kOut, 97 + o, 0, kOut, 93 + o, 3);
        connect(kOut, 93 + o, 0, kOut, 94 + o, 0);
        connect(kIn, 14 + layer, 0, kOut, 94 + o, 1);
        connect(kIn, 20, 0, kOut, 95 + o, 0);
        connect(kIn, 37 + inBase, 0, kOut, 95 + o, 1);
        connect(kIn, 13, 0, kOut, 96 + o, 0);
        connect(kIn, 38 + inBase, 0, kOut, 96 + o, 1);
        connect(kOut, 25, 0, kOut, 97 + o, 0);
        connect(kIn, 36 + inBase, 0, kOut, 97 + o, 1);
    }
    add(kSVF, kOut, 98);
    add(kCopy, kOut, 99);
    add(kCopy, kOut, 100);
    add(kGenFilter, kOut, 102);
    add(kGenFilter, kOut, 103);
    add(kSVF, kOut, 109);
    add(kCopy, kOut, 110);
    add(kGenFilter, kOut, 112);
    add(kGenFilter, kOut, 113);
    add(kMixer, kOut, 114);
    add(kMixer, kOut, 115);
    for (int i = 0; i < kLayerVoices; ++i) {
        connect(i, 92, 0, kOut, 114, i);
        connect(kLayerVoices + i, 92, 0, kOut, 115, i);
    }
    add(kMul, kOut, 116);
    connect(kOut, 114, 0, kOut, 116, 0);
    connect(kIn, 30, 0, kOut, 116, 1);
    add(kMul, kOut, 117);
    connect(kOut, 115, 0, kOut, 117, 0);
    connect(kIn, 31, 0, kOut, 117, 1);
    addRange(kADSR, kOut, 118, 121);
    add(kMul, kOut, 122);
    connect(kOut, 116, 0, kOut, 122, 0);
    add(kMul, kOut, 123);
    connect(kOut, 117, 0, kOut, 123, 0);
    connect(kOut, 120, 0, kOut, 123, 1);  // layer 2 retriggers: re-attack envelope
    add(kAdd, kOut, 124);
    connect(kOut, 123, 0, kOut, 124, 1);
    // Layer 1: high-pass, low-pass, resonant filter; layer 2 the same.
    connect(kOut, 122, 0, kOut, 103, 0);
    connect(kIn, 32, 0, kOut, 103, 1);
    connect(kOut, 103, 0, kOut, 102, 0);
    connect(kIn, 33, 0, kOut, 102, 1);
    connect(kOut, 102, 0, kOut, 98, 0);
    connect(kOut, 94, 0, kOut, 98, 1);
    connect(kIn, 35, 0, kOut, 98, 2);
    connect(kOut, 98, 0, kOut, 100, 0);
    connect(kOut, 124, 0, kOut, 113, 0);
    connect(kIn, 43, 0, kOut, 113, 1);
    connect(kOut, 113, 0, kOut, 112, 0);
    connect(kIn, 44, 0, kOut, 112, 1);
    connect(kOut, 112, 0, kOut, 109, 0);
    connect(kOut, 105, 0, kOut, 109, 1);
    connect(kIn, 46, 0, kOut, 109, 2);
    connect(kOut, 109, 0, kOut, 110, 0);
    add(kAdd, kOut, 125);  // layer sum
    connect(kOut, 100, 0, kOut, 125, 0);
    connect(kOut, 110, 0, kOut, 125, 1);
    add(kWiden, kOut, 127);
    connect(kOut, 100, 0, kOut, 127, 0);
    connect(kOut, 110, 0, kOut, 127, 1);
    connect(kIn, 52, 0, kOut, 127, 2);
    for (int side = 0; side < 2; ++side) {
        const int x = 130 + side, copy = 132 + side, bound = 135 + 4 * side, echo = 136 + 4 * side,
                  mix = 137 + 4 * side, wet = 142 + side;
        add(kXfade, kOut, x);
        connect(kOut, 127, side, kOut, x, 0);
        connect(kOut, 125, 0, kOut, x, 1);
        connect(kIn, 60, 0, kOut, x, 2);
        add(kCopy, kOut, copy);
        connect(kOut, x, 0, kOut, copy, 0);
        add(kBounds, kOut, bound);
        connect(kIn, 53 + 3 * side, 0, kOut, bound, 0);
        add(kEcho, kOut, echo);
        connect(kOut, copy, 0, kOut, echo, 0);
        connect(kOut, bound, 0, kOut, echo, 1);
        connect(kIn, 55 + 3 * side, 0, kOut, echo, 2);
        add(kXfade, kOut, mix);
        connect(kOut, copy, 0, kOut, mix, 0);
        connect(kOut, echo, 0, kOut, mix, 1);
        connect(kIn, 59, 0, kOut, mix, 2);
        add(kCopy, kOut, wet);
        connect(kOut, mix, 0, kOut, wet, 0);
    }
    add(kMul, kOut, 146);
    connect(kIn, 61, 0, kOut, 146, 0);
    add(kXfade, kOut, 155);
    connect(kOut, 146, 0, kOut, 155, 0);
    for (int side = 0; side < 2; ++side) {
        add(kMul, kOut, 147 + side);
        connect(kOut, 142 + side, 0, kOut, 147 + side, 0);
        connect(kOut, 155, 0, kOut, 147 + side, 1);
    }
    add(kXfade, kOut, 149);
    connect(kOut, 147, 0, kOut, 149, 0);
    connect(kOut, 148, 0, kOut, 149, 1);
    for (int side = 0; side < 2; ++side) {
        add(kCopy, kOut, 150 + side);
        connect(kOut, 147 + side, 0, kOut, 150 + side, 0);
        add(kMeter, kOut, 152 + side);
        connect(kOut, 150 + side, 0, kOut, 152 + side, 0);
    }

    r.setNumOutputs(2);
    r.mapOutput(0, 150, 0);
    r.mapOutput(1, 151, 0);
    r.setOutputEnabled(0, true);
    r.setOutputEnabled(1, true);
    const engine::ModuleSetting echoMemory{0, 18000};
    r.configure(kOut, 136, &echoMemory);
    r.configure(kOut, 140, &echoMemory);

    // ---- first events (applied at the start of the first block)
    // A note takes one voice in each layer: two per note. The engine drops
    // an allocation of more voices than voicesPerNote (1 by default).
    post(RenderEvent::voicesPerNote(2));
    for (int bound : {135, 139}) {
        post(RenderEvent::lowerBound(0.0f).toOutputChain(bound));
        post(RenderEvent::upperBound(17999.0f).toOutputChain(bound));
    }
    set(kOut, 155, 0.0f);
    set(kOut, 149, 0.0f);
    for (int s : {26, 27, 28, 39, 40, 41, 30, 31, 50}) glide(s, 20.0f);
    glide(51, 250.0f);
    glide(52, 35.0f);
    for (int s : {32, 33, 34, 35, 37, 36, 47, 38, 43, 44, 45, 46, 48, 49}) glide(s, 75.0f);
    for (int s : {53, 54, 56, 57}) glide(s, 450.0f);
    for (int s : {55, 58, 59, 60}) glide(s, 20.0f);
    for (int s : {61, 11, 13, 21, 16}) glide(s, 50.0f);
    for (int s : {14, 15}) glide(s, 5.0f);
    for (int c : {0, kLayerVoices}) {
        const int end = c + kLayerVoices;
        post(RenderEvent::endsChain(true).toVoices(c, end, 87));
        post(RenderEvent::attackTime(5.0f).toVoices(c, end, 87));
        post(RenderEvent::decayTime(1.0f).toVoices(c, end, 87));
        post(RenderEvent::sustainLevel(1.0f).toVoices(c, end, 87));
        post(RenderEvent::releaseTime(300.0f).toVoices(c, end, 87));
        post(RenderEvent::endsChain(true).toVoices(c, end, 88));
        post(RenderEvent::attackTime(0.0f).toVoices(c, end, 88));
        post(RenderEvent::decayTime(0.0f).toVoices(c, end, 88));
        post(RenderEvent::sustainLevel(1.0f).toVoices(c, end, 88));
        post(RenderEvent::releaseTime(300.0f).toVoices(c, end, 88));
        post(RenderEvent::value(1.0f).toVoices(c, end, 91));
    }
    post(RenderEvent::retrigger(true).toOutputChain(120));
    for (int s : {118, 120}) {
        post(RenderEvent::attackTime(5.0f).toOutputChain(s));
        post(RenderEvent::decayTime(1.0f).toOutputChain(s));
        post(RenderEvent::sustainLevel(1.0f).toOutputChain(s));
        post(RenderEvent::releaseTime(1.0f).toOutputChain(s));
    }
    for (int s : {119, 121}) {
        post(RenderEvent::decayTime(1.0f).toOutputChain(s));
        post(RenderEvent::sustainLevel(1.0f).toOutputChain(s));
    }
    post(RenderEvent::attackTime(20.0f).toOutputChain(25));
    post(RenderEvent::decayTime(400.0f).toOutputChain(25));
    post(RenderEvent::sustainLevel(0.3f).toOutputChain(25));
    post(RenderEvent::releaseTime(300.0f).toOutputChain(25));
    set(kOut, 122, 1.0f);
    set(kOut, 123, 1.0f);
    post(RenderEvent::smoothing(0.0025f).toInputChain(3));
    set(kOut, 146, 0.25f);
    // The pitch reference, an octave set high in the audio range.
    for (int i = 0; i < 12; ++i) set(kIn, 62 + i, static_cast<float>(96 + i) / 64.0f - 1.0f);
    post(RenderEvent::filterType(1).toOutputChain(103));
    post(RenderEvent::filterType(0).toOutputChain(102));
    post(RenderEvent::filterType(1).toOutputChain(113));
    post(RenderEvent::filterType(0).toOutputChain(112));
    post(RenderEvent::waveform(1).toInputChain(20));  // sine LFO

    // Parameter values (glide targets), roughly an instrument preset.
    set(kIn, 18, 5.0f);       // LFO rate, Hz
    set(kIn, 21, 0.002f);     // vibrato depth
    set(kIn, 29, 0.5f);       // velocity amounts
    set(kIn, 42, 0.5f);
    set(kIn, 30, 0.5f);       // layer volumes
    set(kIn, 31, 0.5f);
    set(kIn, 32, -0.6f);      // high-pass cutoffs (pitch units)
    set(kIn, 43, -0.6f);
    set(kIn, 33, 0.6f);       // low-pass cutoffs
    set(kIn, 44, 0.6f);
    set(kIn, 34, 0.3f);       // resonant cutoff, resonance, envelope, LFO, pressure amounts
    set(kIn, 35, 0.4f);
    set(kIn, 36, 0.2f);
    set(kIn, 37, 0.05f);
    set(kIn, 38, 0.1f);
    set(kIn, 45, 0.35f);
    set(kIn, 46, 0.3f);
    set(kIn, 47, 0.15f);
    set(kIn, 48, 0.05f);
    set(kIn, 49, 0.1f);
    set(kIn, 52, 0.0f);       // width 0 + the widener's offset
    post(RenderEvent::value(1.0f).toOutputChain(127));
    set(kIn, 53, 300.0f);     // echo times, ms
    set(kIn, 56, 450.0f);
    set(kIn, 55, 0.5f);       // echo feedback
    set(kIn, 58, 0.5f);
    set(kIn, 59, 0.0f);       // dry/wet mixes at the crossfades' middle
    set(kIn, 60, 0.0f);
    set(kIn, 61, 1.0f);       // output volume

    r.enableProcessing();
}

// --------------------------------------------------------------- scenarios

struct Settings {
    double chunk = 0.5;  // audio seconds per measurement
    int repeats = 7;     // measurements per figure (the median is reported)
    double tail = 24.0;  // audio seconds of silent tail watched
    int bursts = 9;
    bool smoke = false;
};

struct Figures {
    double idle = 0, voices8 = 0, voices64 = 0, voices64small = 0;
    double burstBlock = 0, burstPerEvent = 0, burstRtf = 0;
    double tail = 0, tailWorst = 0, active = 0;
    float peak8 = 0, peak64 = 0;
    int voicesSeen8 = 0, voicesSeen64 = 0, burstEvents = 0;
    bool tailFtzOff = true;
};

// Keys 36.. held: `keys` notes, two voices each.
void holdKeys(Patch& p, int keys) {
    for (int k = 0; k < keys; ++k) p.noteOn(36 + k, 100, 0);
}

// Real-time factor of a steady state: median over the measurements.
double steady(Patch& p, const Settings& s, int hostBlock) {
    p.render(0.25, hostBlock);  // settle (glides, attacks) and warm the caches
    std::vector<double> rtf;
    for (int i = 0; i < s.repeats; ++i) rtf.push_back(p.timedRender(s.chunk, hostBlock) / s.chunk);
    return median(rtf);
}

// 2000 events in one 256-sample block, spread over its samples: note-ons,
// note-offs and parameter changes, on top of 64 sounding voices.
int fillBurst(Patch& p, int round) {
    constexpr int kBurst = 2000;
    constexpr int kBlock = 256;
    int count = 0, step = 0;
    auto time = [&]() { return std::min(kBlock - 1, count * kBlock / kBurst); };
    static const int kParams[] = {34, 35, 36, 45, 46, 52, 53, 56, 59, 60, 61, 11, 13, 16, 21};
    while (count < kBurst) {
        const int key = 20 + (round * 7 + step) % 88;
        const int phase = step % 4;
        if (phase == 0 && count + 12 <= kBurst) {
            p.noteOn(key, 40 + step % 80, time());
            count += 12;
        } else if (phase == 2 && count + 3 <= kBurst) {
            p.noteOff(20 + (round * 7 + step - 2) % 88, time(), false);
            count += 3;
        } else {
            const int slot = kParams[static_cast<std::size_t>(step) % (sizeof kParams / sizeof kParams[0])];
            float v = 0.1f * static_cast<float>(step % 10);
            if (slot == 53 || slot == 56) v = 200.0f + 10.0f * static_cast<float>(step % 20);
            p.post(RenderEvent::value(v).toInputChain(slot), time());
            ++count;
        }
        ++step;
    }
    return count;
}

Figures runScenarios(const Settings& s) {
    Figures f;
    {  // idle: nothing played
        Patch p;
        f.idle = steady(p, s, 256);
    }
    {  // 8 sustained voices
        Patch p;
        p.block(256);
        holdKeys(p, 4);
        f.voices8 = steady(p, s, 256);
        f.voicesSeen8 = p.activeVoices();
        f.peak8 = p.outputPeak();
    }
    {  // 64 sustained voices, blocks of 256 and of 32
        Patch p;
        p.block(256);
        holdKeys(p, 32);
        f.voices64 = steady(p, s, 256);
        f.voicesSeen64 = p.activeVoices();
        f.peak64 = p.outputPeak();
        f.voices64small = steady(p, s, 32);
    }
    {  // bursts on top of 64 voices
        Patch p;
        p.block(256);
        holdKeys(p, 32);
        p.render(0.25, 256);
        std::vector<double> cost;
        for (int b = 0; b < s.bursts; ++b) {
            f.burstEvents = fillBurst(p, b);
            const double t0 = threadSeconds();
            p.block(256);
            cost.push_back(threadSeconds() - t0);
            p.render(s.smoke ? 0.02 : 0.1, 256);
        }
        f.burstBlock = median(cost);
        f.burstPerEvent = f.burstBlock / f.burstEvents;
        f.burstRtf = f.burstBlock / (256.0 / kRate);
    }
    {  // silent tail against active cost, flush-to-zero off
        constexpr double kWindow = 0.5;
        const int windows = std::max(1, static_cast<int>(s.tail / kWindow));
        std::vector<std::vector<double>> tailRuns(static_cast<std::size_t>(windows));
        std::vector<double> activeRuns;
        const int runs = s.smoke ? 1 : std::max(3, s.repeats / 2);
        for (int run = 0; run < runs; ++run) {
            flushToZeroOff();
            f.tailFtzOff = f.tailFtzOff && flushToZeroIsOff();
            Patch p;
            p.block(256);
            holdKeys(p, 4);
            p.render(0.25, 256);
            std::vector<double> active;
            for (int w = 0; w < 3; ++w) active.push_back(p.timedRender(kWindow, 256) / kWindow);
            activeRuns.push_back(median(active));
            for (int k = 0; k < 4; ++k) p.noteOff(36 + k, 0, k == 3);
            p.render(1.0, 256);  // the release ends the voices
            for (int w = 0; w < windows; ++w) {
                tailRuns[static_cast<std::size_t>(w)].push_back(p.timedRender(kWindow, 256) / kWindow);
            }
        }
        f.active = median(activeRuns);
        std::vector<double> perWindow;
        for (auto& w : tailRuns) perWindow.push_back(median(w));
        f.tail = median(perWindow);
        f.tailWorst = *std::max_element(perWindow.begin(), perWindow.end());
    }
    return f;
}

const char* verdict(bool pass) { return pass ? "PASS" : "MISS"; }

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--smoke") {
            s.smoke = true;
        } else if (a == "-h" || a == "--help") {
            std::printf("usage: engine_bench [--smoke] [scale]\n"
                        "  scale  multiplies the audio rendered per measurement (default 1)\n");
            return 0;
        } else {
            char* end = nullptr;
            const double scale = std::strtod(a.c_str(), &end);
            if (end == a.c_str() || *end != '\0' || !(scale > 0.0) || scale > 1000.0) {
                std::fprintf(stderr, "engine_bench: bad argument '%s' (a scale such as 4, or --smoke)\n", a.c_str());
                return 2;
            }
            s.chunk *= scale;
            s.tail *= std::min(scale, 4.0);
            s.bursts = static_cast<int>(std::lround(s.bursts * scale)) | 1;
        }
    }
    if (s.smoke) {
        s.chunk = 0.02;
        s.repeats = 1;
        s.tail = 0.5;
        s.bursts = 1;
    }
    flushToZeroOff();

    const long allocationsBefore = alloccount::count();
    const Figures f = runScenarios(s);
    const long allocations = alloccount::count() - allocationsBefore;
    const bool counted = alloccount::available();

    if (s.smoke) {
        const bool voicesOk = f.voicesSeen8 == 8 && f.voicesSeen64 == 64;
        std::printf("engine_bench --smoke: scenarios ran (%d and %d voices), allocations while rendering: %s\n",
                    f.voicesSeen8, f.voicesSeen64, counted ? std::to_string(allocations).c_str() : "not counted");
        return (voicesOk && (!counted || allocations == 0)) ? 0 : 1;
    }

    Patch shape;
    std::printf("Lyrant engine benchmark: %g Hz; synthetic patch of %d input-chain, %d x %d voice-chain and %d "
                "output-chain modules\n",
                static_cast<double>(kRate), shape.moduleCount(kIn), kVoices, shape.moduleCount(0),
                shape.moduleCount(kOut));
    std::printf("CPU time of the rendering thread / audio time; medians of %d measurements of %.2f s of audio\n\n",
                s.repeats, s.chunk);
    std::printf("  %-40s %6s %7s %12s\n", "scenario", "block", "voices", "real-time");
    auto row = [](const char* name, int block, int voices, double rtf) {
        std::printf("  %-40s %6d %7d %10.3f %%\n", name, block, voices, 100.0 * rtf);
    };
    row("idle", 256, 0, f.idle);
    row("8 sustained voices", 256, f.voicesSeen8, f.voices8);
    std::printf("  %-40s output peak %.3f\n", "", static_cast<double>(f.peak8));
    row("64 sustained voices", 256, f.voicesSeen64, f.voices64);
    std::printf("  %-40s output peak %.3f\n", "", static_cast<double>(f.peak64));
    row("64 sustained voices", 32, f.voicesSeen64, f.voices64small);
    std::printf("  %-40s %6d %7d %10.3f %%   (%.3f ms, %.2f us per event)\n", "burst: 2000 events in one block",
                256, 64, 100.0 * f.burstRtf, 1e3 * f.burstBlock, 1e6 * f.burstPerEvent);
    std::printf("  %-40s %6d %7d %10.3f %%\n", "8 voices before the tail (active)", 256, 8, 100.0 * f.active);
    std::printf("  %-40s %6d %7d %10.3f %%   (worst 0.5 s window %.3f %%)\n", "silent tail, flush-to-zero off", 256,
                0, 100.0 * f.tail, 100.0 * f.tailWorst);

    const double blockRatio = f.voices64 > 0 ? f.voices64small / f.voices64 : 0.0;
    const double tailRatio = f.active > 0 ? f.tailWorst / f.active : 0.0;
    std::printf("\n  %-52s %10s %10s\n", "figure", "value", "target");
    std::printf("  %-52s %8.3f %% %10s   %s\n", "real-time factor, 64 voices, blocks of 256", 100.0 * f.voices64,
                "< 2 %", verdict(f.voices64 < 0.02));
    std::printf("  %-52s %10.2f %10s   %s\n", "cost of 32-sample blocks / 256-sample blocks", blockRatio, "< 3",
                verdict(blockRatio < 3.0));
    std::printf("  %-52s %10.2f %10s   %s\n", "worst silent-tail window / active cost (FTZ off)", tailRatio, "< 1.5",
                verdict(tailRatio < 1.5 && f.tailFtzOff));
    if (counted) {
        std::printf("  %-52s %10ld %10s   %s\n", "allocations while rendering", allocations, "0",
                    verdict(allocations == 0));
    } else {
        std::printf("  %-52s %10s %10s\n", "allocations while rendering", "not counted", "0");
    }
    std::printf("\nFigures vary with the machine's load: compare medians of a few runs.\n");
    return 0;
}
