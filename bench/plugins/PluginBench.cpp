// plugin_bench: the two plug-ins as a host runs them (the project's VST 2
// test host), set against Debian plug-ins a user would pick instead, and a
// render of every factory program kept as a reference and compared later.
//
//   plugin_bench --peers [rounds] [seconds]
//       the cost table: our instrument (idle, 1 key, 32 keys = 64 voices with
//       every effect) and effect plug-in (every effect on, noise in), and the
//       peers (amsynth, ZynAddSubFX, ZynChorus, ZynPhaser, ZamDelay) at
//       48 kHz / 256, 44.1 kHz / 128 and 96 kHz / 32; each figure is the
//       minimum of `rounds` (3) renders of `seconds` (10) of audio; the goals
//       are printed as ratios (ours / goal, ours / peer)
//   plugin_bench --load N[,N...] rate block seconds [--plugins FOLDER]
//       one load alone, for a profiler (N counts the table's rows from 0;
//       "0,0,0,0,0 96000 32 10" gives five rounds of the idle instrument)
//   plugin_bench --callgrind [seconds] [--plugins FOLDER]
//       the repeatable figure: the instrument idle and its full row (64
//       voices, every effect), the effect plug-in's row and the three effect
//       peers at 48 kHz / 256 and 96 kHz / 32, each run under valgrind's
//       callgrind; instructions (Ir) of the timed render alone (5 s)
//   --plugins FOLDER: our loads with the lyrant-vst.so and lyrant-fx-vst.so of
//       that folder (another build's), to set two builds side by side
//   plugin_bench --events [rounds] [INSTRUMENT.so EFFECT.so]
//       the audio thread's cost of MIDI: CPU time of one effProcessEvents
//       call of 1,000 to 100,000 note messages (and of a MIDI panic), and
//       of the block after it, and of the block that takes a backlog of
//       parameter changes made while no block ran, at 48 kHz / 256; the
//       best of `rounds` (5);
//       other builds of the plug-ins may be named (to compare with another
//       version)
//   plugin_bench --render-save DIR [--dense] [--plugins FOLDER]
//       renders every factory program through both plug-ins into DIR
//   plugin_bench --render-compare DIR [--dense] [--plugins FOLDER]
//       renders again and compares with what DIR holds
//       instrument: a chord, held and released; effect: noise, then an
//       impulse and its tail; 44.1 kHz in blocks of 100 (sub-blocks of
//       every length). --dense: the instrument plays from frame 0 as many
//       keys at velocity 127 as give every voice (64 where both layers play
//       32; save lists keys, voices and peaks), the effect's input starts at
//       frame 0. --plugins: the lyrant-vst.so and lyrant-fx-vst.so of that
//       folder (another build's) instead of this build's, so that one
//       renderer drives both. Equal sample for sample, or the largest
//       difference in dB of full scale and below the reference's peak (at
//       most -120 dBFS passes).
//
// Real-time factor: CPU time of the host thread (which runs the plug-ins'
// processing) / audio time. It never fails on a figure.
#include "VstHost.h"

#include "bench/BenchCommon.h"
#include "ensemble/ParameterDefinitions.h"
#include "tests/ensemble/processor/DenseChord.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <valgrind/callgrind.h>
#include <vector>

using lyrant::vsthost::VstPlugin;
using namespace ensemble;

namespace {

using bench::step;
using bench::threadSeconds;

// Deterministic white noise in -1..1.
struct Noise {
    uint32_t state = 0x12345678u;
    float next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<int32_t>(state)) * (1.0f / 2147483648.0f);
    }
};

// Drives one plug-in block by block from fixed buffers (nothing allocated
// while timed): input is a looped noise table or silence.
class Driver {
public:
    Driver(VstPlugin& p, int block, float noiseLevel) : plugin(p), blockSize(block) {
        const int ins = std::max(0, p.numInputs()), outs = std::max(0, p.numOutputs());
        Noise noise;
        table.assign(static_cast<std::size_t>(ins), std::vector<float>(kTable + static_cast<std::size_t>(block)));
        for (auto& channel : table)
            for (float& v : channel) v = noiseLevel * noise.next();
        out.assign(static_cast<std::size_t>(outs), std::vector<float>(static_cast<std::size_t>(block)));
        inPtr.assign(static_cast<std::size_t>(ins) + 1, nullptr);
        outPtr.assign(static_cast<std::size_t>(outs) + 1, nullptr);
        for (int c = 0; c < outs; ++c) outPtr[static_cast<std::size_t>(c)] = out[static_cast<std::size_t>(c)].data();
    }
    void run(long blocks) {
        for (long b = 0; b < blocks; ++b) {
            for (std::size_t c = 0; c + 1 < inPtr.size(); ++c) inPtr[c] = table[c].data() + position;
            plugin.processBlock(inPtr.data(), outPtr.data(), blockSize);
            position = (position + static_cast<std::size_t>(blockSize)) % kTable;
        }
    }
    long blocksFor(double seconds) const {
        return std::max(1L, std::lround(seconds * plugin.sampleRate() / blockSize));
    }
    double audioSeconds(long blocks) const { return static_cast<double>(blocks) * blockSize / plugin.sampleRate(); }

private:
    static constexpr std::size_t kTable = 1 << 16;
    VstPlugin& plugin;
    int blockSize;
    std::size_t position = 0;
    std::vector<std::vector<float>> table, out;
    std::vector<float*> inPtr, outPtr;
};

// ------------------------------------------------------------------ peers

enum class Who { Instrument, Effect, Amsynth, Zyn, ZynChorus, ZynPhaser, ZamDelay };

struct Load {
    const char* name;
    Who who;
    int keys;            // keys held
    bool noise;          // noise at the input
    bool everyEffect;    // ours: the every-effect settings
    int settleMs;        // played before timing
    bool afterNotes;     // ours: 32 keys played and released before timing
};

void setOurs(VstPlugin& p, const Load& load) {
    auto set = [&](int i, float v) { p.setParameter(i, v); };
    if (load.who == Who::Effect) {
        set(kChorusOn, 1.0f);
        set(kChorusType, 1.0f);
        set(kPhaserOn, 1.0f);
        set(kPhaserMix, 0.6f);
        set(kDelayOn, 1.0f);
        set(kDelayLFdbk, 0.6f);
        set(kDelayRFdbk, 0.5f);
        set(kDelayMix, 0.6f);
        return;
    }
    if (load.keys == 1) {
        set(kL1SplitHigh, step(60, 128));
        set(kL2SplitLow, step(61, 128));
        return;
    }
    if (!load.everyEffect) return;
    // As the instrument benchmark's full load.
    bench::setPolyWholeKeyboard(set);
    bench::setEveryEffect(set);
}

// Another build's plug-ins for our loads (--plugins); empty: this build's.
std::string otherPlugins;

std::string pathOf(Who who) {
    switch (who) {
    case Who::Instrument: return otherPlugins.empty() ? LYRANT_INSTRUMENT_VST : otherPlugins + "/lyrant-vst.so";
    case Who::Effect: return otherPlugins.empty() ? LYRANT_FX_VST : otherPlugins + "/lyrant-fx-vst.so";
    case Who::Amsynth: return "/usr/lib/vst/amsynth_vst.so";
    case Who::Zyn: return "/usr/lib/vst/ZynAddSubFX.so";
    case Who::ZynChorus: return "/usr/lib/vst/ZynChorus.so";
    case Who::ZynPhaser: return "/usr/lib/vst/ZynPhaser.so";
    case Who::ZamDelay: return "/usr/lib/vst/ZamDelay-vst.so";
    }
    return {};
}

// Real-time factor of a load: the minimum over the rounds; -1 when the
// plug-in cannot be loaded. Under callgrind only the rounds are instrumented.
double measure(const Load& load, double rate, int block, int rounds, double seconds) {
    std::unique_ptr<VstPlugin> p;
    try {
        p = VstPlugin::load(pathOf(load.who), rate, block);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plugin_bench: %s: %s\n", pathOf(load.who).c_str(), e.what());
        return -1.0;
    }
    const bool ours = load.who == Who::Instrument || load.who == Who::Effect;
    if (ours) setOurs(*p, load);
    Driver d(*p, block, load.noise ? 0.25f : 0.0f);
    d.run(d.blocksFor(0.5));  // parameters applied, glides settle
    const int first = load.keys == 1 ? 72 : 36;
    if (load.afterNotes) {
        for (int k = 0; k < 32; ++k) p->noteOn(0, 36 + k, 120);
        d.run(d.blocksFor(1.0));
        for (int k = 0; k < 32; ++k) p->noteOff(0, 36 + k);
        d.run(d.blocksFor(8.0));  // releases and echoes die away
    }
    for (int k = 0; k < load.keys; ++k) p->noteOn(0, first + k, 120);
    d.run(d.blocksFor(load.settleMs / 1000.0));
    double best = 1e9;
    CALLGRIND_ZERO_STATS;
    CALLGRIND_START_INSTRUMENTATION;
    for (int r = 0; r < rounds; ++r) {
        const long blocks = d.blocksFor(seconds);
        const double t0 = threadSeconds();
        d.run(blocks);
        best = std::min(best, (threadSeconds() - t0) / d.audioSeconds(blocks));
    }
    CALLGRIND_STOP_INSTRUMENTATION;
    return best;
}

struct Setting {
    double rate;
    int block;
};
const Setting kSettings[] = {{48000.0, 256}, {44100.0, 128}, {96000.0, 32}};

const Load ours[] = {
    {"instrument idle (no notes)", Who::Instrument, 0, false, false, 0, false},
    {"instrument idle after 32 keys ended", Who::Instrument, 0, false, false, 0, true},
    {"instrument, 1 key (2 voices)", Who::Instrument, 1, false, false, 500, false},
    {"instrument, 32 keys = 64 voices, every effect", Who::Instrument, 32, false, true, 500, false},
    {"effect plug-in, every effect on, noise in", Who::Effect, 0, true, true, 0, false},
};
const Load peers[] = {
    {"amsynth, 1 voice", Who::Amsynth, 1, false, false, 500, false},
    {"amsynth, 16 voices", Who::Amsynth, 16, false, false, 500, false},
    {"ZynAddSubFX, 16 keys", Who::Zyn, 16, false, false, 500, false},
    {"ZynChorus, noise in", Who::ZynChorus, 0, true, false, 0, false},
    {"ZynPhaser, noise in", Who::ZynPhaser, 0, true, false, 0, false},
    {"ZamDelay, noise in", Who::ZamDelay, 0, true, false, 0, false},
};

int runPeers(int rounds, double seconds) {
    constexpr int kOurs = sizeof(ours) / sizeof(ours[0]);
    constexpr int kPeers = sizeof(peers) / sizeof(peers[0]);
    double a[kOurs][3], b[kPeers][3];
    for (int s = 0; s < 3; ++s) {
        for (int i = 0; i < kOurs; ++i) a[i][s] = measure(ours[i], kSettings[s].rate, kSettings[s].block, rounds, seconds);
        for (int i = 0; i < kPeers; ++i)
            b[i][s] = measure(peers[i], kSettings[s].rate, kSettings[s].block, rounds, seconds);
    }

    std::printf("Lyrant against its peers through the project's VST 2 test host\n");
    std::printf("real-time factor = host-thread CPU time / audio time, minimum of %d rounds of %.0f s\n\n", rounds,
                seconds);
    std::printf("  %-48s %12s %12s %12s\n", "load", "48k / 256", "44.1k / 128", "96k / 32");
    auto row = [](const char* name, const double* v) {
        std::printf("  %-48s", name);
        for (int s = 0; s < 3; ++s) {
            if (v[s] < 0)
                std::printf(" %12s", "n/a");
            else
                std::printf(" %12.4f", v[s]);
        }
        std::printf("\n");
    };
    for (int i = 0; i < kOurs; ++i) row(ours[i].name, a[i]);
    std::printf("\n");
    for (int i = 0; i < kPeers; ++i) row(peers[i].name, b[i]);
    double fxPeers[3];
    for (int s = 0; s < 3; ++s) fxPeers[s] = b[3][s] + b[4][s] + b[5][s];
    row("ZynChorus + ZynPhaser + ZamDelay", fxPeers);

    std::printf("\n  %-62s %10s %8s %8s\n", "goal", "ours", "goal", "ratio");
    auto goal = [](const char* name, double value, double limit) {
        std::printf("  %-62s %10.4f %8.4f %8.2f %s\n", name, value, limit, value / limit,
                    value <= limit ? "MET" : "MISSED");
    };
    goal("effect, every effect on, 48k / 256", a[4][0], 0.0045);
    // Against the peers' chain measured in the same run (the machine's load moves both alike).
    if (b[3][0] > 0 && b[4][0] > 0 && b[5][0] > 0)
        goal("effect over chorus + phaser + delay, 48k / 256 (x)", a[4][0] / fxPeers[0], 0.8);
    else
        std::printf("  %-62s %10s\n", "effect over chorus + phaser + delay, 48k / 256 (x)", "n/a");
    goal("effect, every effect on, 96k / 32", a[4][2], 0.010);
    goal("instrument idle, 48k / 256", a[0][0], 0.0005);
    goal("instrument idle, 96k / 32", a[0][2], 0.003);
    goal("64 voices every effect, 48k / 256", a[3][0], 0.025);
    goal("64 voices every effect, 96k / 32", a[3][2], 0.05);
    // Per sample: the 96 kHz figure covers twice the samples per second.
    goal("64 voices per sample, 96k / 32 over 48k / 256 (x)", a[3][2] / 2.0 / a[3][0], 2.0);
    // No rise after the notes end: 10 % allowed for the machine's noise.
    goal("idle after notes over idle before, 48k / 256 (x)", a[1][0] / a[0][0], 1.1);
    goal("idle after notes over idle before, 96k / 32 (x)", a[1][2] / a[0][2], 1.1);

    std::printf("\n  %-62s %12s %12s %12s\n", "ours / peer", "48k / 256", "44.1k / 128", "96k / 32");
    auto ratio = [](const char* name, const double* x, const double* y) {
        std::printf("  %-62s", name);
        for (int s = 0; s < 3; ++s) std::printf(" %12.2f", y[s] > 0 ? x[s] / y[s] : 0.0);
        std::printf("\n");
    };
    ratio("instrument idle / amsynth 1 voice", a[0], b[0]);
    ratio("instrument 1 key / amsynth 1 voice", a[2], b[0]);
    ratio("64 voices every effect / amsynth 16 voices", a[3], b[1]);
    ratio("64 voices every effect / ZynAddSubFX 16 keys", a[3], b[2]);
    ratio("effect every effect on / chorus + phaser + delay", a[4], fxPeers);
    ratio("effect every effect on / ZynChorus + ZynPhaser", a[4], [&] {
        static double v[3];
        for (int s = 0; s < 3; ++s) v[s] = b[3][s] + b[4][s];
        return v;
    }());
    return 0;
}

// ------------------------------------------------------------ render check

constexpr double kRenderRate = 44100.0;
constexpr int kRenderBlock = 100;

struct Program {
    std::string name;
    std::vector<float> values;  // normalised, in the order of the parameter indices
};

std::vector<Program> bankPrograms() {
    std::ifstream in(LYRANT_FACTORY_BANK, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    std::vector<Program> programs;
    for (std::size_t at = s.find("<Program "); at != std::string::npos; at = s.find("<Program ", at + 1)) {
        Program p;
        const std::size_t name = s.find(" Name=\"", at);
        const std::size_t values = s.find("<Parameters ", at);
        if (values == std::string::npos) break;
        if (name != std::string::npos && name < values) p.name = s.substr(name + 7, s.find('"', name + 7) - name - 7);
        const std::size_t end = s.find("/>", values);
        for (std::size_t q = s.find("=\"", values); q < end; q = s.find("=\"", q)) {
            q += 2;
            p.values.push_back(std::stof(s.substr(q, s.find('"', q) - q)));
        }
        programs.push_back(std::move(p));
        at = end;
    }
    return programs;
}

// What a render plays. Phrase: after 0.25 s of silence a chord of 8 keys at
// velocity 100 with the modulation wheel at half, held 1.5 s and released
// (instrument); noise, then an impulse and its tail (effect). Dense: from
// frame 0, as many keys at velocity 127 as give each layer all its voices (64
// voices where both layers play 32), held 2 s and released for 2 s
// (instrument); the same noise and impulse from frame 0 (effect).
enum class RenderKind { Phrase, Dense };

// Interleaved render of program `values` through the plug-in at `path`.
std::vector<float> renderProgram(const std::string& path, bool instrument, RenderKind kind,
                                 const std::vector<float>& values) {
    auto p = VstPlugin::load(path, kRenderRate, kRenderBlock);
    for (std::size_t i = 0; i < values.size(); ++i) p->setParameter(static_cast<int32_t>(i), values[i]);
    const auto n = [](double seconds) { return static_cast<int64_t>(seconds * kRenderRate); };
    std::vector<float> all;
    auto keep = [&](const lyrant::vsthost::AudioChannels& y) {
        for (std::size_t i = 0; i < y[0].size(); ++i)
            for (const auto& channel : y) all.push_back(channel[i]);
    };
    if (kind == RenderKind::Phrase) keep(p->render(n(0.25)));
    if (instrument) {
        if (kind == RenderKind::Dense) {
            int voices = 0;
            const auto keys = densechord::keys(values, voices);
            for (int k : keys) p->noteOn(0, k, 127);
            keep(p->render(n(2.0)));
            for (int k : keys) p->noteOff(0, k);
            keep(p->render(n(2.0)));
            return all;
        }
        const int chord[] = {36, 48, 55, 60, 64, 67, 71, 76};
        for (int k : chord) p->noteOn(37, k, 100);
        p->controller(5000, 1, 64);
        keep(p->render(n(1.5)));
        for (int k : chord) p->noteOff(11, k);
        keep(p->render(n(1.5)));
    } else {
        Noise noise;
        const auto length = static_cast<std::size_t>(n(3.0));
        lyrant::vsthost::AudioChannels x(2, std::vector<float>(length, 0.0f));
        for (std::size_t i = 0; i < static_cast<std::size_t>(n(0.75)); ++i) {
            x[0][i] = 0.25f * noise.next();
            x[1][i] = 0.25f * noise.next();
        }
        x[0][static_cast<std::size_t>(n(1.25)) + 3] = 0.9f;
        x[1][static_cast<std::size_t>(n(1.25)) + 3] = 0.7f;
        p->setInput(x);
        keep(p->render(static_cast<int64_t>(length)));
    }
    return all;
}

struct RenderRun {
    std::string dir;
    bool save = false;
    RenderKind kind = RenderKind::Phrase;
    std::string plugins;  // folder of another build's lyrant-vst.so and lyrant-fx-vst.so; empty: this build's
};

int runRenders(const RenderRun& run) {
    const auto programs = bankPrograms();
    if (programs.empty()) {
        std::fprintf(stderr, "plugin_bench: no programs in %s\n", LYRANT_FACTORY_BANK);
        return 2;
    }
    const std::string instrumentPath = run.plugins.empty() ? LYRANT_INSTRUMENT_VST : run.plugins + "/lyrant-vst.so";
    const std::string effectPath = run.plugins.empty() ? LYRANT_FX_VST : run.plugins + "/lyrant-fx-vst.so";
    std::printf("plugin_bench: %s renders through %s and %s\n", run.kind == RenderKind::Dense ? "dense" : "phrase",
                instrumentPath.c_str(), effectPath.c_str());
    std::filesystem::create_directories(run.dir);
    const std::string prefix = run.kind == RenderKind::Dense ? "dense-" : "";
    int exact = 0, close = 0, differ = 0, missing = 0;
    double worst = -1000.0;
    for (int build = 0; build < 2; ++build) {
        const bool instrument = build == 0;
        for (std::size_t n = 0; n < programs.size(); ++n) {
            const auto& program = programs[n];
            const auto y = renderProgram(instrument ? instrumentPath : effectPath, instrument, run.kind, program.values);
            const std::string file = run.dir + "/" + prefix + (instrument ? "instrument-" : "effect-") +
                                     std::to_string(n + 1) + ".f32";
            const char* what = instrument ? "instrument" : "effect";
            double peak = 0.0;
            for (float v : y) peak = std::max(peak, std::fabs(static_cast<double>(v)));
            if (run.save) {
                std::ofstream out(file, std::ios::binary);
                out.write(reinterpret_cast<const char*>(y.data()),
                          static_cast<std::streamsize>(y.size() * sizeof(float)));
                if (run.kind == RenderKind::Dense && instrument) {
                    int voices = 0;
                    const auto keys = densechord::keys(program.values, voices);
                    std::printf("  %s program %zu (%s): %zu keys, %d voices, peak %+.2f dBFS\n", what, n + 1,
                                program.name.c_str(), keys.size(), voices, 20.0 * std::log10(std::max(peak, 1e-30)));
                }
                continue;
            }
            std::ifstream in(file, std::ios::binary);
            std::vector<float> ref(y.size());
            if (!in.read(reinterpret_cast<char*>(ref.data()), static_cast<std::streamsize>(ref.size() * sizeof(float)))) {
                std::printf("  %s program %zu (%s): no reference\n", what, n + 1, program.name.c_str());
                ++missing;
                continue;
            }
            double maxDiff = 0.0, refPeak = 0.0;
            std::size_t first = y.size();
            for (std::size_t i = 0; i < y.size(); ++i) {
                const double d = std::fabs(static_cast<double>(y[i]) - ref[i]);
                refPeak = std::max(refPeak, std::fabs(static_cast<double>(ref[i])));
                if (!(d <= maxDiff)) {
                    if (first == y.size()) first = i;
                    maxDiff = std::isnan(d) ? 1e9 : d;
                }
            }
            if (maxDiff == 0.0) {
                ++exact;
                continue;
            }
            const double dB = 20.0 * std::log10(maxDiff);
            worst = std::max(worst, dB);
            if (dB <= -120.0)
                ++close;
            else
                ++differ;
            std::printf("  %s program %zu (%s): largest difference %.1f dBFS, %.1f dB below the peak of %+.2f dBFS "
                        "(now %+.2f); first at frame %zu\n",
                        what, n + 1, program.name.c_str(), dB, 20.0 * std::log10(refPeak) - dB,
                        20.0 * std::log10(refPeak), 20.0 * std::log10(std::max(peak, 1e-30)), first / 2);
        }
    }
    if (run.save) {
        std::printf("plugin_bench: %zu programs rendered through both plug-ins into %s\n", programs.size(),
                    run.dir.c_str());
        return 0;
    }
    std::printf("plugin_bench: %d renders equal, %d within -120 dB, %d differ, %d without reference", exact, close,
                differ, missing);
    if (close + differ > 0) std::printf(" (largest difference %.1f dBFS)", worst);
    std::printf("\n");
    return differ + missing > 0 ? 1 : 0;
}

// One load (for a profiler): --load N rate block seconds, N counting
// our loads first, then the peers'.
int runOne(int n, double rate, int block, double seconds) {
    constexpr int kOurs = sizeof(ours) / sizeof(ours[0]);
    constexpr int kPeers = sizeof(peers) / sizeof(peers[0]);
    if (n < 0 || n >= kOurs + kPeers || !(rate > 0) || block < 1 || block > 8192) return 2;
    const Load& load = n < kOurs ? ours[n] : peers[n - kOurs];
    const double v = measure(load, rate, block, 1, seconds);
    std::printf("%s at %g Hz / %d: %.5f\n", load.name, rate, block, v);
    return v < 0 ? 1 : 0;
}

// Instructions per audio second of one load, counted by callgrind on a run of
// this program with --load; -1 when the run failed.
double callgrindLoad(const char* self, const std::string& folder, int n, const Setting& s, double seconds) {
    const std::string out = folder + "/callgrind." + std::to_string(n) + "." + std::to_string(s.block);
    const std::string outArg = "--callgrind-out-file=" + out;
    const std::string number = std::to_string(n), rate = std::to_string(s.rate), block = std::to_string(s.block),
                      length = std::to_string(seconds);
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
        const char* folderArg = otherPlugins.empty() ? nullptr : "--plugins";
        execlp("valgrind", "valgrind", "--tool=callgrind", "--instr-atstart=no", "--quiet", outArg.c_str(), self,
               "--load", number.c_str(), rate.c_str(), block.c_str(), length.c_str(), folderArg, otherPlugins.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    const long long ir = bench::callgrindTotal(out);
    if (!WIFEXITED(ws) || WEXITSTATUS(ws) != 0 || ir < 0) return -1.0;
    return static_cast<double>(ir) / seconds;
}

int runCallgrind(const char* self, double seconds) {
    constexpr int kOurs = sizeof(ours) / sizeof(ours[0]);
    char folder[] = "/tmp/lyrant-plugin-callgrind-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        std::perror("plugin_bench: mkdtemp");
        return 2;
    }
    const Setting settings[] = {kSettings[0], kSettings[2]};
    const int idle = 0, instrument = 3, effect = 4, chorus = kOurs + 3, phaser = kOurs + 4, delay = kOurs + 5;
    std::printf("Both plug-ins and the effect's peers, callgrind: millions of instructions (Ir) per audio second,\n"
                "%.0f s rendered through the VST 2 test host%s%s\n\n", seconds,
                otherPlugins.empty() ? "" : "; our plug-ins from ", otherPlugins.c_str());
    std::printf("  %-48s %12s %12s\n", "load", "48k / 256", "96k / 32");
    double v[5][2];
    const int loads[5] = {instrument, effect, chorus, phaser, delay};
    int status = 0;
    const auto row = [&](int n, double* figures) {
        std::printf("  %-48s", n < kOurs ? ours[n].name : peers[n - kOurs].name);
        for (int s = 0; s < 2; ++s) {
            figures[s] = callgrindLoad(self, folder, n, settings[s], seconds);
            if (figures[s] < 0) status = 1;
            std::printf(" %12.1f", figures[s] / 1e6);
        }
        std::printf("\n");
    };
    // What an idle instance costs at every block, beside the loads.
    double idleFigures[2];
    row(idle, idleFigures);
    std::printf("  %-48s %12.0f %12.0f\n", "  the same in instructions per block", idleFigures[0] / (48000.0 / 256),
                idleFigures[1] / (96000.0 / 32));
    for (int i = 0; i < 5; ++i)
        row(loads[i], v[i]);
    std::printf("  %-48s", "ZynChorus + ZynPhaser + ZamDelay");
    for (int s = 0; s < 2; ++s) std::printf(" %12.1f", (v[2][s] + v[3][s] + v[4][s]) / 1e6);
    std::printf("\n  %-48s", "effect / peers' chain");
    for (int s = 0; s < 2; ++s) std::printf(" %12.2f", v[1][s] / (v[2][s] + v[3][s] + v[4][s]));
    std::printf("\n");
    std::filesystem::remove_all(folder);
    if (status) std::printf("plugin_bench: a callgrind run failed (is valgrind installed?)\n");
    return status;
}

// ------------------------------------------------------------- MIDI events

using lyrant::vsthost::MidiEventList;
using HostMidi = lyrant::vsthost::MidiMessage;

HostMidi hostMidi(int64_t at, int status, int data1, int data2) {
    HostMidi m;
    m.sampleOffset = at;
    m.bytes[0] = static_cast<uint8_t>(status);
    m.bytes[1] = static_cast<uint8_t>(data1);
    m.bytes[2] = static_cast<uint8_t>(data2);
    return m;
}

// n messages spread over `frames` in time order: note-ons, each followed by
// its note-off, over every key of every channel.
std::vector<HostMidi> noteMessages(int n, int frames) {
    std::vector<HostMidi> list;
    for (int i = 0; i < n; ++i) {
        const int pair = i / 2, channel = (pair / 128) % 16;
        list.push_back(hostMidi(static_cast<int64_t>(i) * frames / n, (i % 2 == 0 ? 0x90 : 0x80) | channel,
                                pair % 128, i % 2 == 0 ? 100 : 0));
    }
    return list;
}

// A host's MIDI panic: a note-off for every key of every channel.
std::vector<HostMidi> panicMessages() {
    std::vector<HostMidi> list;
    for (int channel = 0; channel < 16; ++channel)
        for (int key = 0; key < 128; ++key)
            list.push_back(hostMidi(0, 0x80 | channel, key, 0));
    return list;
}

struct EventCost {
    double call = 0.0, block = 0.0;  // CPU seconds
};

// Silent inputs and outputs for one block of `frames` of a plug-in.
struct SilentBlock {
    SilentBlock(VstPlugin& p, int frames)
        : frames(frames),
          in(static_cast<std::size_t>(std::max(0, p.numInputs())),
             std::vector<float>(static_cast<std::size_t>(frames), 0.0f)),
          out(static_cast<std::size_t>(std::max(0, p.numOutputs())),
              std::vector<float>(static_cast<std::size_t>(frames), 0.0f)),
          inPtr(in.size() + 1, nullptr),
          outPtr(out.size() + 1, nullptr) {
        for (std::size_t c = 0; c < in.size(); ++c) inPtr[c] = in[c].data();
        for (std::size_t c = 0; c < out.size(); ++c) outPtr[c] = out[c].data();
    }
    void process(VstPlugin& p) { p.processBlock(inPtr.data(), outPtr.data(), frames); }

    int frames;
    std::vector<std::vector<float>> in, out;
    std::vector<float*> inPtr, outPtr;
};

// The best of `rounds`: one effProcessEvents call with the list, then one
// block of `frames`; between rounds the notes ring out.
EventCost measureEvents(VstPlugin& p, MidiEventList& list, int frames, int rounds) {
    SilentBlock buffers(p, frames);
    EventCost best{1e9, 1e9};
    for (int r = 0; r < rounds; ++r) {
        p.render(static_cast<int64_t>(p.sampleRate() / 4));
        const double t0 = threadSeconds();
        p.sendEventsNow(list);
        const double t1 = threadSeconds();
        buffers.process(p);
        const double t2 = threadSeconds();
        if (t2 - t0 < best.call + best.block) best = {t1 - t0, t2 - t1};
        if (t2 - t0 > 2.0) break;  // the quadratic kind: one round says enough
    }
    p.render(static_cast<int64_t>(p.sampleRate()));
    return best;
}

// The best of `rounds`: `changes` setParameter calls on random parameters
// with no block between (a host suspended, an offline render preparing),
// optionally a state after them, then the CPU time of the one block that
// takes the whole backlog.
double measureBacklog(VstPlugin& p, int changes, const std::vector<uint8_t>* state, int frames, int rounds) {
    SilentBlock buffers(p, frames);
    uint32_t rng = 0x9E3779B9u;
    const auto next = [&rng] {
        rng ^= rng << 13;
        rng ^= rng >> 17;
        rng ^= rng << 5;
        return rng;
    };
    double best = 1e9;
    for (int r = 0; r < rounds; ++r) {
        p.render(static_cast<int64_t>(p.sampleRate() / 4));
        for (int i = 0; i < changes; ++i)
            p.setParameter(static_cast<int32_t>(next() % static_cast<uint32_t>(p.numParameters())),
                           static_cast<float>(next() >> 8) / 16777216.0f);
        if (state != nullptr)
            p.setChunk(*state);
        const double t0 = threadSeconds();
        buffers.process(p);
        best = std::min(best, threadSeconds() - t0);
    }
    return best;
}

int runEvents(int rounds, const std::string& instrumentPath, const std::string& effectPath) {
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 256;
    struct Row {
        const char* name;
        std::vector<HostMidi> messages;
        int frames;
    };
    const Row rows[] = {
        {"none (the block alone)", {}, kBlock},
        {"1,000 note messages", noteMessages(1000, kBlock), kBlock},
        {"2,000 note messages", noteMessages(2000, kBlock), kBlock},
        {"10,000 note messages", noteMessages(10000, kBlock), kBlock},
        {"100,000 note messages", noteMessages(100000, kBlock), kBlock},
        {"MIDI panic (2,048 note-offs)", panicMessages(), kBlock},
        {"10,000, a block of 4 x 256 (cut)", noteMessages(10000, 4 * kBlock), 4 * kBlock},
    };
    std::printf("One effProcessEvents call and the block after it, %g kHz / %d: CPU ms of the host's audio thread,\n"
                "best of %d (goal: 10,000 messages well under 1 ms in all)\n\n",
                kRate / 1000.0, kBlock, rounds);
    std::printf("  %-34s %28s %28s\n", "", "instrument", "effect");
    std::printf("  %-34s %9s %9s %9s %9s %9s %9s\n", "messages", "call", "block", "sum", "call", "block", "sum");
    std::unique_ptr<VstPlugin> plugins[2];
    try {
        plugins[0] = VstPlugin::load(instrumentPath, kRate, kBlock);
        plugins[1] = VstPlugin::load(effectPath, kRate, kBlock);
    } catch (const std::exception& e) {
        std::printf("plugin_bench: %s\n", e.what());
        return 1;
    }
    // Every page the plug-ins' MIDI path touches is in memory before timing.
    MidiEventList warmUp(noteMessages(20000, kBlock));
    for (auto& p : plugins)
        measureEvents(*p, warmUp, kBlock, 1);
    for (const Row& row : rows) {
        MidiEventList list(row.messages);
        std::printf("  %-34s", row.name);
        std::fflush(stdout);
        for (auto& p : plugins) {
            const EventCost c = measureEvents(*p, list, row.frames, rounds);
            std::printf(" %9.3f %9.3f %9.3f", c.call * 1e3, c.block * 1e3, (c.call + c.block) * 1e3);
            std::fflush(stdout);
        }
        std::printf("\n");
    }

    std::printf("\nThe block that takes a backlog of parameter changes made while no block ran, %g kHz / %d:\n"
                "CPU ms of the host's audio thread, best of %d (a block of 256 frames lasts %.2f ms)\n\n",
                kRate / 1000.0, kBlock, rounds, kBlock * 1e3 / kRate);
    std::printf("  %-34s %12s %12s\n", "backlog", "instrument", "effect");
    std::vector<uint8_t> states[2];
    for (int i = 0; i < 2; ++i)
        states[i] = plugins[i]->getChunk();
    const struct {
        const char* name;
        int changes;
        bool state;
    } backlogs[] = {
        {"none (the block alone)", 0, false},
        {"1,000 changes", 1000, false},
        {"5,000 changes", 5000, false},
        {"20,000 changes (beyond the queue)", 20000, false},
        {"5,000 changes, then a state", 5000, true},
    };
    for (const auto& row : backlogs) {
        std::printf("  %-34s", row.name);
        for (int i = 0; i < 2; ++i)
            std::printf(" %12.3f",
                        measureBacklog(*plugins[i], row.changes, row.state ? &states[i] : nullptr, kBlock, rounds) * 1e3);
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}

int usage(int code) {
    std::printf("usage: plugin_bench --peers [rounds] [seconds] | --callgrind [seconds] [--plugins FOLDER] |\n"
                "       --render-save DIR [--dense] [--plugins FOLDER] |\n"
                "       --render-compare DIR [--dense] [--plugins FOLDER] |\n"
                "       --load N[,N...] rate block seconds [--plugins FOLDER] |\n"
                "       --events [rounds] [INSTRUMENT.so EFFECT.so]\n");
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // --plugins FOLDER after --load's or --callgrind's arguments: our loads from another build.
    if (args.size() >= 3 && (args[0] == "--load" || args[0] == "--callgrind") && args[args.size() - 2] == "--plugins") {
        otherPlugins = args.back();
        args.resize(args.size() - 2);
    }
    if (args.empty()) return usage(2);
    bench::FreshHome home("plugin_bench", "lyrant-plugin-bench");
    if (args[0] == "--peers") {
        const int rounds = args.size() > 1 ? std::atoi(args[1].c_str()) : 3;
        const double seconds = args.size() > 2 ? std::atof(args[2].c_str()) : 10.0;
        if (rounds < 1 || rounds > 20 || !(seconds > 0.0) || seconds > 120.0) return usage(2);
        return runPeers(rounds, seconds);
    }
    if (args[0] == "--callgrind") {
        const double seconds = args.size() > 1 ? std::atof(args[1].c_str()) : 5.0;
        if (!(seconds > 0.0) || seconds > 120.0) return usage(2);
        return runCallgrind(argv[0], seconds);
    }
    if (args[0] == "--load" && args.size() == 5) {
        // N may list several loads ("3,7,3"): measured one after the other in this process.
        int status = 0;
        std::size_t from = 0;
        while (from <= args[1].size()) {
            const std::size_t comma = std::min(args[1].find(',', from), args[1].size());
            status |= runOne(std::atoi(args[1].substr(from, comma - from).c_str()), std::atof(args[2].c_str()),
                             std::atoi(args[3].c_str()), std::atof(args[4].c_str()));
            from = comma + 1;
        }
        return status;
    }
    if (args[0] == "--events" && (args.size() <= 2 || args.size() == 4)) {
        const int rounds = args.size() > 1 ? std::atoi(args[1].c_str()) : 5;
        if (rounds < 1 || rounds > 100) return usage(2);
        return runEvents(rounds, args.size() == 4 ? args[2] : LYRANT_INSTRUMENT_VST,
                         args.size() == 4 ? args[3] : LYRANT_FX_VST);
    }
    if ((args[0] == "--render-save" || args[0] == "--render-compare") && args.size() >= 2) {
        RenderRun run;
        run.dir = args[1];
        run.save = args[0] == "--render-save";
        for (std::size_t i = 2; i < args.size(); ++i) {
            if (args[i] == "--dense")
                run.kind = RenderKind::Dense;
            else if (args[i] == "--plugins" && i + 1 < args.size())
                run.plugins = args[++i];
            else
                return usage(2);
        }
        return runRenders(run);
    }
    return usage(args[0] == "-h" || args[0] == "--help" ? 0 : 2);
}
