// instrument_bench: the instrument's processor, driven in process the way the
// VST 2 host drives it (prepareToPlay, then processBlock with the block's
// MIDI), and what it costs, as ratios against their targets.
//
//   instrument_bench                  every scenario at 44.1 and 96 kHz in
//                                     blocks of 32, 128 and 512 (a minute)
//   instrument_bench 4                four times as much audio per figure
//   instrument_bench --smoke          a fraction of a second: checks only
//                                     that every scenario runs with its voice
//                                     count and that rendering allocates nothing
//   instrument_bench --callgrind [scenario]
//                                     the repeatable figure: runs itself under
//                                     valgrind's callgrind on a fixed 10 s
//                                     render (44.1 kHz, blocks of 128; the
//                                     full load by default) and prints the
//                                     instructions of the render alone
//   instrument_bench --render scenario seconds
//                                     renders only (what --callgrind measures)
//
// Real-time factor: CPU time of the rendering thread / audio time. Block
// times are wall-clock times of single processBlock calls; their 99th
// percentile is set against the block's deadline (its length in time).
// Figures are medians of several measurements; other work on the machine
// still moves them: run it a few times and compare medians. It never fails
// on a figure.
#include "AllocationCounter.h"
#include "bench/BenchCommon.h"

#include "core/resources/ProductInfo.h"
#include "ensemble/ParameterDefinitions.h"
#include "ensemble/PluginProcess.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define LYRANT_BENCH_HAS_MXCSR 1
#else
#define LYRANT_BENCH_HAS_MXCSR 0
#endif

using namespace ensemble;

namespace {

// ------------------------------------------------------------------ clocks

using bench::threadSeconds;

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}

// Flush-to-zero and denormals-are-zero off: the worst case for a silent tail.
void flushToZeroOff() {
#if LYRANT_BENCH_HAS_MXCSR
    _mm_setcsr(_mm_getcsr() & ~0x8040u);
#endif
}

// ---------------------------------------------------------------- scenarios

enum class Load { Idle, OneVoice, Voices64, Effects64 };

struct Scenario {
    Load load;
    const char* name;
    const char* key;  // for --render and --callgrind
    int keys;         // keys held
    int voices;       // voices they take
};

const Scenario kScenarios[] = {
    {Load::Idle, "idle (default program, no note)", "idle", 0, 0},
    {Load::OneVoice, "1 voice (default program)", "one", 1, 1},
    {Load::Voices64, "64 voices, six footages, effects off", "poly", 32, 64},
    {Load::Effects64, "64 voices, every effect on", "full", 32, 64},
};

const Scenario* findScenario(const std::string& key) {
    for (const Scenario& s : kScenarios)
        if (key == s.key) return &s;
    return nullptr;
}

using bench::step;

// ------------------------------------------------------------- the processor

// One instrument processor as the plug-in's entry point creates it, prepared
// like a host prepares it. A fresh instance first loads the default program
// ([Fact]/46); the scenario's values go on top of it.
class Rig {
public:
    Rig(const Scenario& scenario, double rate, int block) : rate(rate), blockSize(block) {
        product::setInstrumentBuild(true);
        process = std::make_unique<PluginProcess>(Configuration::Instrument);
        process->prepareToPlay(rate, block);
        buffer.setSize(std::max(2, process->getTotalNumOutputChannels()), block);
        midi.ensureSize(4096);
        configure(scenario.load);
        render(0.5);  // glides settle, caches warm
    }
    ~Rig() { process->releaseResources(); }

    // The keys of the scenario, from C2 up in fifths and thirds, held hard.
    void hold(int keys) {
        for (int k = 0; k < keys; ++k) midi.addEvent(juce::MidiMessage::noteOn(1, firstKey + k, juce::uint8(120)), 0);
        block();
    }
    void release(int keys) {
        for (int k = 0; k < keys; ++k) midi.addEvent(juce::MidiMessage::noteOff(1, firstKey + k), 0);
        block();
    }

    // One host block: the processor's call is all that is timed and counted.
    double block() {
        buffer.clear();
        const double t0 = wallSeconds();
        alloccount::resume();
        process->processBlock(buffer, midi);
        alloccount::pause();
        const double t = wallSeconds() - t0;
        midi.clear();
        return t;
    }

    void render(double seconds) {
        for (long n = blocksFor(seconds); n > 0; --n) block();
    }

    // CPU seconds for `seconds` of audio; each block's wall time is added to
    // `blockTimes` when given.
    double timedRender(double seconds, std::vector<double>* blockTimes = nullptr) {
        const double t0 = threadSeconds();
        for (long n = blocksFor(seconds); n > 0; --n) {
            const double t = block();
            if (blockTimes) blockTimes->push_back(t);
        }
        return threadSeconds() - t0;
    }

    double audioSeconds(double seconds) const {
        return static_cast<double>(blocksFor(seconds) * blockSize) / rate;
    }
    int activeVoices() const { return process->getNumActiveVoices(); }
    float peak() const {
        return std::max(buffer.getMagnitude(0, 0, blockSize), buffer.getMagnitude(1, 0, blockSize));
    }

private:
    long blocksFor(double seconds) const {
        return std::max(1L, std::lround(seconds * rate / static_cast<double>(blockSize)));
    }
    void set(int index, float normalised) { process->setValueNotifyingHost(index, normalised); }

    void configure(Load load) {
        if (load == Load::Idle) return;
        if (load == Load::OneVoice) {
            // Split C4 / C#4; the key plays in layer 2 only.
            set(kL1SplitHigh, step(60, 128));
            set(kL2SplitLow, step(61, 128));
            firstKey = 72;
            return;
        }
        firstKey = 36;
        const auto setter = [this](int index, float normalised) { set(index, normalised); };
        bench::setPolyWholeKeyboard(setter);
        if (load == Load::Voices64) {
            set(kL1FltrType, 0.0f);
            set(kL2FltrType, 0.0f);
            for (int i : {kChorusOn, kPhaserOn, kDelayOn, kL1Effects, kL2Effects}) set(i, 0.0f);
            return;
        }
        bench::setEveryEffect(setter);
    }

    const double rate;
    const int blockSize;
    int firstKey = 60;
    std::unique_ptr<PluginProcess> process;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

// ----------------------------------------------------------- measurements

struct Settings {
    double chunk = 1.0;  // audio seconds per measurement
    int repeats = 5;     // measurements per figure (the median is reported)
    double tail = 20.0;  // audio seconds of tail watched after the release
    bool smoke = false;
};

struct Row {
    const Scenario* scenario;
    double rate;
    int block;
    double rtf = 0;       // CPU / audio
    double p99 = 0;       // seconds
    double deadline = 0;  // seconds
    int voices = 0;
    float peak = 0;
};

Row measure(const Scenario& sc, double rate, int block, const Settings& s) {
    Row row{&sc, rate, block};
    Rig rig(sc, rate, block);
    rig.hold(sc.keys);
    rig.render(s.smoke ? 0.05 : 0.5);  // attacks end
    row.voices = rig.activeVoices();
    std::vector<double> rtf, times;
    for (int i = 0; i < s.repeats; ++i) rtf.push_back(rig.timedRender(s.chunk, &times) / rig.audioSeconds(s.chunk));
    row.rtf = median(rtf);
    row.p99 = percentile(times, 0.99);
    row.deadline = block / rate;
    row.peak = rig.peak();
    return row;
}

// The cost of the full load's patch before any note, while 32 keys sound,
// and in half-second windows of the tail after they are released (the
// release and the echoes die away into silence), flush-to-zero off.
struct Tail {
    double before = 0, active = 0, tailMedian = 0, tailWorst = 0;
    int voicesLeft = 0;
};

Tail measureTail(const Settings& s) {
    constexpr double kWindow = 0.5;
    const Scenario& sc = *findScenario("full");
    const int windows = std::max(1, static_cast<int>(s.tail / kWindow));
    const int runs = s.smoke ? 1 : 3;
    std::vector<double> before, active;
    std::vector<std::vector<double>> perWindow(static_cast<std::size_t>(windows));
    Tail t;
    for (int run = 0; run < runs; ++run) {
        flushToZeroOff();
        Rig rig(sc, 44100.0, 128);
        before.push_back(rig.timedRender(kWindow) / rig.audioSeconds(kWindow));
        rig.hold(sc.keys);
        rig.render(0.5);
        active.push_back(rig.timedRender(kWindow) / rig.audioSeconds(kWindow));
        rig.release(sc.keys);
        for (int w = 0; w < windows; ++w)
            perWindow[static_cast<std::size_t>(w)].push_back(rig.timedRender(kWindow) / rig.audioSeconds(kWindow));
        t.voicesLeft = rig.activeVoices();
    }
    t.before = median(before);
    t.active = median(active);
    std::vector<double> medians;
    // The first seconds hold the release and the echoes: the windows from
    // the fourth second on are the silent tail.
    for (std::size_t w = std::min<std::size_t>(8, perWindow.size() - 1); w < perWindow.size(); ++w)
        medians.push_back(median(perWindow[w]));
    t.tailMedian = median(medians);
    t.tailWorst = *std::max_element(medians.begin(), medians.end());
    return t;
}

const char* verdict(bool pass) { return pass ? "PASS" : "MISS"; }

// ----------------------------------------------------------------- callgrind

constexpr double kCallgrindSeconds = 10.0;

// Renders `seconds` of a scenario at 44.1 kHz in blocks of 128; under
// callgrind only the render is instrumented.
int renderOnly(const Scenario& sc, double seconds) {
    Rig rig(sc, 44100.0, 128);
    rig.hold(sc.keys);
    CALLGRIND_ZERO_STATS;
    CALLGRIND_START_INSTRUMENTATION;
    rig.render(seconds);
    CALLGRIND_STOP_INSTRUMENTATION;
    std::printf("  (rendered %.1f s of '%s' with %d voices)\n", seconds, sc.key, rig.activeVoices());
    return 0;
}

int runCallgrind(const char* self, const std::vector<const Scenario*>& scenarios) {
    char folder[] = "/tmp/lyrant-callgrind-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        std::perror("instrument_bench: mkdtemp");
        return 2;
    }
    std::printf("Lyrant instrument, callgrind: instructions (Ir) of a fixed %.0f s render at 44.1 kHz, blocks of "
                "128\n\n",
                kCallgrindSeconds);
    int status = 0;
    for (const Scenario* sc : scenarios) {
        const std::string out = std::string(folder) + "/callgrind." + sc->key;
        const std::string seconds = std::to_string(kCallgrindSeconds);
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            const std::string outArg = "--callgrind-out-file=" + out;
            execlp("valgrind", "valgrind", "--tool=callgrind", "--instr-atstart=no", "--quiet", outArg.c_str(), self,
                   "--render", sc->key, seconds.c_str(), static_cast<char*>(nullptr));
            std::perror("instrument_bench: valgrind");
            _exit(127);
        }
        int ws = 0;
        waitpid(pid, &ws, 0);
        const long long ir = bench::callgrindTotal(out);
        if (!WIFEXITED(ws) || WEXITSTATUS(ws) != 0 || ir < 0) {
            std::printf("  %-40s failed (is valgrind installed?)\n", sc->name);
            status = 1;
            continue;
        }
        std::printf("  %-40s %16lld Ir  (%.1f M per audio second)\n", sc->name, ir,
                    static_cast<double>(ir) / kCallgrindSeconds / 1e6);
    }
    std::filesystem::remove_all(folder);
    return status;
}

int usage(int code) {
    std::printf("usage: instrument_bench [scale] | --smoke | --callgrind [idle|one|poly|full|all] |\n"
                "       --render idle|one|poly|full seconds\n");
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--callgrind") {
        std::vector<const Scenario*> list;
        const std::string which = args.size() > 1 ? args[1] : "full";
        for (const Scenario& sc : kScenarios)
            if (which == "all" || which == sc.key) list.push_back(&sc);
        if (list.empty()) return usage(2);
        return runCallgrind(argv[0], list);
    }

    bench::FreshHome home("instrument_bench", "lyrant-bench");
    juce::ScopedJuceInitialiser_GUI juce;
    flushToZeroOff();

    if (!args.empty() && args[0] == "--render") {
        const Scenario* sc = args.size() == 3 ? findScenario(args[1]) : nullptr;
        const double seconds = sc ? std::atof(args[2].c_str()) : 0.0;
        if (!(seconds > 0.0 && seconds <= 600.0)) return usage(2);
        return renderOnly(*sc, seconds);
    }
    for (const std::string& a : args) {
        if (a == "--smoke") {
            s.smoke = true;
        } else if (a == "-h" || a == "--help") {
            return usage(0);
        } else {
            char* end = nullptr;
            const double scale = std::strtod(a.c_str(), &end);
            if (end == a.c_str() || *end != '\0' || !(scale > 0.0) || scale > 1000.0) {
                std::fprintf(stderr, "instrument_bench: bad argument '%s'\n", a.c_str());
                return usage(2);
            }
            s.chunk *= scale;
            s.tail *= std::min(scale, 4.0);
        }
    }
    if (s.smoke) {
        s.chunk = 0.02;
        s.repeats = 1;
        s.tail = 5.0;
    }

    const double rates[] = {44100.0, 96000.0};
    const int blocks[] = {32, 128, 512};
    alloccount::reset();
    std::vector<Row> rows;
    for (const Scenario& sc : kScenarios)
        for (double rate : rates)
            for (int block : blocks) rows.push_back(measure(sc, rate, block, s));
    const Tail tail = measureTail(s);
    const long allocations = alloccount::count();
    const bool counted = alloccount::available();

    if (s.smoke) {
        bool ok = tail.voicesLeft == 0;
        for (const Row& r : rows) ok = ok && r.voices == r.scenario->voices && std::isfinite(r.peak);
        std::printf("instrument_bench --smoke: %zu runs, voice counts %s, voices left after the tail %d, "
                    "allocations while rendering: %s\n",
                    rows.size(), ok ? "as expected" : "WRONG", tail.voicesLeft,
                    counted ? std::to_string(allocations).c_str() : "not counted");
        if (!ok)
            for (const Row& r : rows)
                std::printf("  %s at %g Hz / %d: %d voices (expected %d), peak %g\n", r.scenario->name, r.rate,
                            r.block, r.voices, r.scenario->voices, static_cast<double>(r.peak));
        return (ok && (!counted || allocations == 0)) ? 0 : 1;
    }

    std::printf("Lyrant instrument benchmark: the processor in process, driven like the VST 2 host drives it\n");
    std::printf("real-time factor = CPU time / audio time (medians of %d x %.1f s); p99 = 99th percentile of the "
                "block times\n\n",
                s.repeats, s.chunk);
    std::printf("  %-40s %6s %6s %7s %10s %10s %10s %8s\n", "scenario", "kHz", "block", "voices", "real-time",
                "p99 block", "deadline", "p99/dl");
    for (const Row& r : rows)
        std::printf("  %-40s %6.1f %6d %7d %10.4f %8.1f us %7.1f us %8.3f\n", r.scenario->name, r.rate / 1000.0,
                    r.block, r.voices, r.rtf, 1e6 * r.p99, 1e6 * r.deadline, r.p99 / r.deadline);
    std::printf("\n  tail of the full load, 44.1 kHz / 128, flush-to-zero off: before the notes %.4f, 32 keys held "
                "%.4f,\n  after the release (from 4 s on, 0.5 s windows) median %.4f, worst %.4f; %d voices left\n",
                tail.before, tail.active, tail.tailMedian, tail.tailWorst, tail.voicesLeft);

    auto worst = [&](Load load) {
        double w = 0;
        for (const Row& r : rows)
            if (r.scenario->load == load) w = std::max(w, r.rtf);
        return w;
    };
    auto at = [&](Load load, double rate, int block) {
        for (const Row& r : rows)
            if (r.scenario->load == load && r.rate == rate && r.block == block) return r.rtf;
        return 0.0;
    };
    // Each target against the reference setting (44.1 kHz, blocks of 128)
    // and against the dearest of the six rates and block sizes.
    const double tailRatio = tail.before > 0 ? tail.tailWorst / tail.before : 0.0;
    std::printf("\n  %-60s %10s %10s\n", "figure", "value", "target");
    auto target = [](const char* name, double value, double limit, double excellent) {
        std::printf("  %-60s %10.4f %7s%-5g %s%s\n", name, value, "<= ", limit, verdict(value <= limit),
                    excellent > 0 && value <= excellent ? " (excellent)" : "");
    };
    target("64 voices, every effect, 44.1 kHz / 128 (of one core)", at(Load::Effects64, 44100.0, 128), 0.10, 0.04);
    target("64 voices, every effect, dearest rate and block", worst(Load::Effects64), 0.10, 0.04);
    target("idle, 44.1 kHz / 128", at(Load::Idle, 44100.0, 128), 0.002, 0);
    target("idle, dearest rate and block", worst(Load::Idle), 0.002, 0);
    // Silence after the notes costs no more than the same patch before them
    // (an allowance of half as much again for the machine's noise).
    std::printf("  %-60s %10.2f %10s   %s\n", "worst tail window / cost before the notes (FTZ off)", tailRatio,
                "< 1.5", verdict(tailRatio < 1.5 && tail.voicesLeft == 0));
    if (counted)
        std::printf("  %-60s %10ld %10s   %s\n", "allocations while rendering", allocations, "0",
                    verdict(allocations == 0));
    std::printf("\nRepeatable figure: instrument_bench --callgrind [all]. Figures vary with the machine's load: "
                "compare medians of a few runs.\n");
    return 0;
}
