// A host restores a state that holds a MIDI program list and starts its MIDI
// with a program change in the very next block (an offline render of a
// project, a client that restores and plays at once): the change loads the
// program the state's list names, exactly as it does once the state has been
// in force for a while, whatever list was in force before and whichever
// thread set the state. Many rounds, a fresh instance each, since a list
// that reaches the loader late loses the change only now and then.
//
// Also: an offline render loads each program change at its frame, the same
// every run; a state restored right after the block of a program change
// is the sound, while a change after it loads from its list; and a malformed
// list is named in the log while what reads of it plays at once.
#include "EnsemblePluginSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(LYRANT_FX_VST) && defined(LYRANT_INSTRUMENT_VST)

using namespace ensemble_plugin;

namespace {

constexpr int kNumParameters = 95;
constexpr int kProgram = 5;
constexpr int kSegment = 2205;  // 50 ms
constexpr int kSegments = 12;
constexpr int kBlock = 512;

// The chunk with `list` (a MIDIProgramChangeList element's text) in place of
// any list its Program holds.
std::vector<uint8_t> withListText(const std::vector<uint8_t>& chunk, const std::string& list) {
    std::string xml(chunk.begin() + 8, chunk.end() - 1);
    if (const auto from = xml.find("<MIDIProgramChangeList"); from != std::string::npos) {
        const std::string end = "</MIDIProgramChangeList>";
        xml.erase(from, xml.find(end, from) + end.size() - from);
    }
    xml.insert(xml.rfind("</Program>"), list);
    return plugin_tests::stateChunk(xml);
}

// The chunk with MIDI programs first..first+7 linked to factory programs
// 1 + (program - first + shift) % 8, set as docs/hosts.md tells a host to:
// the list replaces the one in the chunk's Program.
std::vector<uint8_t> withProgramList(const std::vector<uint8_t>& chunk, int shift, int first = 0) {
    std::string list = "<MIDIProgramChangeList Version=\"2\">";
    for (int i = 0; i < 8; ++i)
        list += "<Link Index=\"" + std::to_string(first + i) + "\" Name=\"P" + std::to_string(i) +
                "\" Url=\"[Fact]/" + std::to_string(1 + (i + shift) % 8) + "\"/>";
    list += "</MIDIProgramChangeList>";
    return withListText(chunk, list);
}

// The text written over the file's first bytes, the file cut to its length:
// in place, as an editor saving over the file does.
void writeInPlace(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::in | std::ios::out) << text;
    std::filesystem::resize_file(file, text.size());
}

std::vector<float> valuesOf(VstPlugin& p) {
    std::vector<float> v;
    for (int i = 0; i < kNumParameters; ++i)
        v.push_back(p.getParameter(i));
    return v;
}

double rmsDb(const std::vector<float>& y, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(y[i]) * static_cast<double>(y[i]);
    // Quieter than -60 dB counts as -60 dB: the tail's noise floor varies.
    return std::max(10.0 * std::log10(sum / static_cast<double>(to - from) + 1e-30), -60.0);
}

// What the loaded sound plays, level by 50 ms segment (left channel): the
// instrument a chord, the effect a sine burst. Idle time first, so that
// ramps of the load have run out, then a restart of processing, so that the
// modulation starts from where it starts in every instance.
std::vector<double> soundOf(VstPlugin& p, bool instrument) {
    p.render(static_cast<int64_t>(kRate / 2));
    p.suspend();
    p.resume();
    const int64_t n = int64_t{kSegment} * kSegments;
    if (instrument)
        for (int k : {48, 55, 60, 64})
            p.noteOn(0, k, 110);
    else
        p.setInput(sine(n / 2, 441.0, 0.25));
    const AudioChannels y = p.render(n);
    if (instrument)
        for (int k : {48, 55, 60, 64})
            p.noteOff(0, k);
    p.render(static_cast<int64_t>(kRate * 2));  // releases and echoes run out
    std::vector<double> levels;
    for (int s = 0; s < kSegments; ++s)
        levels.push_back(rmsDb(y[0], static_cast<std::size_t>(s * kSegment), static_cast<std::size_t>((s + 1) * kSegment)));
    return levels;
}

double largestDifference(const std::vector<double>& a, const std::vector<double>& b) {
    double d = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

class StateProgramChange : public EnsemblePlugin {
protected:
    // A fresh instance's state, its MIDI programs 0..7 linked to factory
    // programs 1..8.
    std::vector<uint8_t> linkedFreshState(const char* path) { return withProgramList(load(path)->getChunk(), 0); }

    // An instance whose host answers `level` when asked for the process
    // level (0: it does not say), resumed again so the framework asks.
    std::unique_ptr<VstPlugin> loadAtLevel(const char* path, int level) {
        auto p = load(path);
        p->setProcessLevel(level);
        p->suspend();
        p->resume();
        return p;
    }

    // A program change to `program` at the next block, then blocks until
    // the values are `values` (at most 3 s); whether they came.
    static bool changeTo(VstPlugin& p, int program, const std::vector<float>& values) {
        p.programChange(0, program);
        return plugin_tests::waitFor(
            [&] {
                p.render(kBlock);
                return valuesOf(p) == values;
            },
            std::chrono::seconds(3));
    }

    // A fresh instance's state, and in `pad` the text of a preset file of
    // another sound (more echo, 12 dB quieter).
    std::vector<uint8_t> freshStateAndPad(const char* path, std::string& pad) {
        auto s = load(path);
        auto base = s->getChunk();
        s->setParameter(kDelayMix, 0.9f);
        s->setParameter(kOutputVolume, volume(-12.0));
        pad = plugin_tests::textOf(s->getChunk());
        return base;
    }

    // The chunk with program 5 linked to factory preset 3 and program 6 to
    // the user preset [User]/Pads/Pad.xml.
    static std::vector<uint8_t> withFiveAndPad(const std::vector<uint8_t>& chunk) {
        return withListText(chunk, "<MIDIProgramChangeList Version=\"2\">"
                                   R"(<Link Index="5" Name="Five" Url="[Fact]/3"/>)"
                                   R"(<Link Index="6" Name="Pad" Url="[User]/Pads/Pad.xml"/>)"
                                   "</MIDIProgramChangeList>");
    }

    // The values the program change to `program` loads with `state` in force
    // (real time, the state in force for a while), and that sound's state.
    std::vector<float> programValues(const char* path, const std::vector<uint8_t>& state, int program,
                                     std::vector<uint8_t>* chunk = nullptr) {
        auto r = load(path);
        r->setChunk(state);
        const auto before = valuesOf(*r);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        r->render(512);
        r->programChange(0, program);
        EXPECT_TRUE(plugin_tests::waitFor([&] {
            r->render(512);
            return valuesOf(*r) != before;
        })) << "the program change loaded nothing";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        r->render(512);
        if (chunk != nullptr)
            *chunk = r->getChunk();
        return valuesOf(*r);
    }
};

}  // namespace

TEST_F(StateProgramChange, AProgramChangeInTheFirstBlockAfterAStateLoadsFromTheStatesList) {
    // The oscillators and the ensemble run freely: levels of one sound vary
    // by a few dB; another program's differ by far more in some segment.
    constexpr double kSameSound = 6.0;
    constexpr int kRounds = 20;
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        const bool instrument = path == std::string(LYRANT_INSTRUMENT_VST);
        SCOPED_TRACE(path);
        std::vector<uint8_t> state, before;
        std::vector<float> programValues;
        std::vector<double> programSound, stateSound;
        {
            // What the state plays without the program change.
            auto s = load(path);
            state = withProgramList(s->getChunk(), 0);
            before = withProgramList(s->getChunk(), 3);
            s->setChunk(state);
            stateSound = soundOf(*s, instrument);
        }
        {
            // The reference: the program change comes once the state has been
            // in force for a while.
            auto r = load(path);
            r->setChunk(state);
            const auto stateValues = valuesOf(*r);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            r->programChange(0, kProgram);
            ASSERT_TRUE(plugin_tests::waitFor([&] {
                r->render(512);
                return valuesOf(*r) != stateValues;
            })) << "the program change loaded nothing";
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            programValues = valuesOf(*r);
            programSound = soundOf(*r, instrument);
        }
        ASSERT_GT(largestDifference(programSound, stateSound), 3.0 * kSameSound)
            << "the program sounds like the state: the test could not tell them apart";

        for (int round = 0; round < kRounds; ++round) {
            // Half the rounds with another list in force before, half with the
            // state set on a thread of its own.
            const bool listBefore = round % 2 == 1;
            const bool otherThread = round % 4 >= 2;
            SCOPED_TRACE("round " + std::to_string(round) + (listBefore ? ", another list before" : "") +
                         (otherThread ? ", state set on another thread" : ""));
            auto p = load(path);
            if (listBefore) {
                p->setChunk(before);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                p->render(512);
            }
            if (otherThread)
                std::thread([&] { p->setChunk(state); }).join();
            else
                p->setChunk(state);
            p->programChange(0, kProgram);
            p->render(512);
            EXPECT_TRUE(plugin_tests::waitFor(
                [&] {
                    p->render(512);
                    return valuesOf(*p) == programValues;
                },
                std::chrono::seconds(3)))
                << "the program the state's list names was not loaded";
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const auto sound = soundOf(*p, instrument);
            EXPECT_LT(largestDifference(sound, programSound), kSameSound);
        }
    }
}

// ---- an offline render

namespace {

constexpr int kBlocks = 24;

// A host's blocks of kBlock frames, back to back or paced at the sample rate
// (each no sooner than its time; restart makes now the next one's time).
class HostBlocks {
public:
    HostBlocks(VstPlugin& p, bool paced) : p(p), paced(paced) {}
    void restart() { next = std::chrono::steady_clock::now(); }
    void operator()() {
        if (paced) {
            std::this_thread::sleep_until(next);
            next += std::chrono::microseconds(int64_t{kBlock} * 1000000 / static_cast<int64_t>(kRate));
        }
        p.render(kBlock);
    }

private:
    VstPlugin& p;
    const bool paced;
    std::chrono::steady_clock::time_point next = std::chrono::steady_clock::now();
};

// The script's program changes: a note before the change and one at its
// frame (after the change), at the start of a later block two changes, the
// last of which holds, and a change with a note handed over in a call of no
// frames before a block (frame -1).
struct Change {
    int block;
    int frame;
    std::vector<uint8_t> programs;
};
const Change kChanges[] = {{6, 300, {3}}, {14, 0, {1, 5}}, {18, -1, {6}}};

struct Message {
    int frame;
    uint8_t status, data1, data2;
};

// A short note in every block (its note-off at the next block's start).
std::vector<Message> blockMidi(int b) {
    const auto key = [](int i) { return static_cast<uint8_t>(48 + (i * 5) % 24); };
    std::vector<Message> m;
    if (b > 0)
        m.push_back({0, 0x80, key(b - 1), 0});
    for (const auto& c : kChanges) {
        if (b == c.block + 1)
            for (uint8_t k : {72, 76})
                m.push_back({0, 0x80, k, 0});
    }
    m.push_back({0, 0x90, key(b), 100});
    for (const auto& c : kChanges) {
        if (b != c.block || c.frame < 0)
            continue;
        if (c.frame > 0)
            m.push_back({c.frame / 3, 0x90, 72, 100});
        for (uint8_t program : c.programs)
            m.push_back({c.frame, 0xC0, program, 0});
        m.push_back({c.frame, 0x90, 76, 100});
    }
    std::stable_sort(m.begin(), m.end(), [](const Message& x, const Message& y) { return x.frame < y.frame; });
    return m;
}

// The render of the script, both channels one after the other. With
// `programStates` (one for each change), no program change is sent: the
// block of a change is two host blocks with the program's state set between
// them, the program in force from the change's frame.
std::vector<float> renderScript(VstPlugin& p, const std::vector<std::vector<uint8_t>>* programStates = nullptr) {
    std::vector<float> out[2];
    const auto play = [&](const std::vector<Message>& midi, int from, int to) {
        for (const auto& m : midi)
            if (m.frame >= from && m.frame < to && !(programStates != nullptr && m.status == 0xC0))
                p.sendMidi(m.frame - from, m.status, m.data1, m.data2);
        if (to == from)
            return;
        const auto y = p.render(to - from, to - from);
        for (int c = 0; c < 2; ++c)
            out[c].insert(out[c].end(), y[c].begin(), y[c].end());
    };
    for (int b = 0; b < kBlocks; ++b) {
        const auto midi = blockMidi(b);
        int from = 0;
        for (std::size_t c = 0; c < std::size(kChanges); ++c) {
            const Change& change = kChanges[c];
            if (change.block != b)
                continue;
            if (change.frame < 0 && programStates == nullptr) {
                // The change and its note in a call of no frames.
                std::vector<lyrant::vsthost::MidiMessage> call;
                for (uint8_t program : change.programs)
                    call.push_back({0, {0xC0, program, 0}});
                call.push_back({0, {0x90, 76, 100}});
                lyrant::vsthost::MidiEventList list(call);
                p.sendEventsNow(list);
                float none[4] = {};
                float* channels[2] = {none, none + 2};
                p.processBlock(channels, channels, 0);
            } else if (change.frame < 0) {
                // Its note comes first in the block.
                p.setChunk((*programStates)[c]);
                p.sendMidi(0, 0x90, 76, 100);
            } else if (programStates != nullptr) {
                play(midi, from, change.frame);
                p.setChunk((*programStates)[c]);
                from = change.frame;
            }
        }
        play(midi, from, kBlock);
    }
    out[0].insert(out[0].end(), out[1].begin(), out[1].end());
    return out[0];
}

double largestSampleDifference(const std::vector<float>& a, const std::vector<float>& b) {
    double d = 0.0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        d = std::max(d, std::fabs(static_cast<double>(a[i]) - static_cast<double>(b[i])));
    return d;
}

}  // namespace

// A host that renders offline (it reports the offline process level) sends
// its blocks back to back: each program change loads before its block
// renders, at its frame (one handed over in a call of no frames before the
// messages of that call), the same every run; in real time the block of a
// change stays silent (the instrument) or dry (the effect) while the loader
// thread loads it.
TEST_F(StateProgramChange, AnOfflineRenderLoadsAProgramChangeAtItsFrame) {
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        const bool instrument = path == std::string(LYRANT_INSTRUMENT_VST);
        SCOPED_TRACE(path);
        const auto state = linkedFreshState(path);
        // Each change's program set as a state: A's values with the program's.
        std::vector<std::vector<uint8_t>> programStates(std::size(kChanges));
        for (std::size_t c = 0; c < std::size(kChanges); ++c)
            programValues(path, state, kChanges[c].programs.back(), &programStates[c]);
        const auto input = sine(int64_t{kBlock} * kBlocks, 441.0, 0.25);
        // The host renders from the state on, with no time between its calls.
        const auto render = [&](int level, const std::vector<std::vector<uint8_t>>* reference = nullptr) {
            auto p = loadAtLevel(path, level);
            p->setChunk(state);
            if (!instrument)
                p->setInput(input);
            return renderScript(*p, reference);
        };
        const auto first = render(4);
        const auto second = render(4);
        const auto reference = render(4, &programStates);
        EXPECT_EQ(largestSampleDifference(first, second), 0.0) << "two renders differ";
        EXPECT_EQ(largestSampleDifference(first, reference), 0.0)
            << "the render differs from one with each program in force from its change's frame";
        const std::size_t change = std::size_t{kBlock} * kChanges[0].block;
        // The program sounds from the change on (its voices and echoes take a
        // few milliseconds to come in).
        EXPECT_GT(peak(first, change + kChanges[0].frame, change + 3 * kBlock), 1e-3);

        // Real time: the block of the change is silent (dry) as the program loads.
        const auto realTime = render(2);
        for (std::size_t i = change; i < change + kBlock; ++i)
            ASSERT_EQ(realTime[i], instrument ? 0.0f : input[0][i]) << "frame " << i - change << " of the change's block";
    }
}

// ---- a state restored right after a program change

TEST_F(StateProgramChange, AStateRestoredRightAfterAProgramChangeHolds) {
    constexpr double kSameSound = 6.0;
    constexpr int kChange = 2;
    constexpr int kRounds = 8;
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        const bool instrument = path == std::string(LYRANT_INSTRUMENT_VST);
        SCOPED_TRACE(path);
        // A: the default sound with list A; B: another sound with list B, in
        // which program 2 names another preset than in A.
        std::vector<uint8_t> a, b, programB;
        a = linkedFreshState(path);
        programValues(path, a, 7, &programB);
        b = withProgramList(programB, 3);
        std::vector<float> bValues;
        std::vector<double> bSound;
        {
            auto r = load(path);
            r->setChunk(b);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            r->render(512);
            bValues = valuesOf(*r);
            bSound = soundOf(*r, instrument);
        }
        const auto changeA = programValues(path, a, kChange);
        const auto changeB = programValues(path, b, kChange);
        ASSERT_NE(bValues, changeA);
        ASSERT_NE(bValues, changeB);
        ASSERT_NE(changeA, changeB);

        for (int round = 0; round < kRounds; ++round) {
            // Half the rounds meet the loader inside its load: the framework
            // asks for the time under its callback lock at the start of each
            // block, and the loader (past its look at the states, holding the
            // message-manager lock) waits for that lock to stop processing.
            // The block after the change's is held there until the state is
            // set, so the state comes between the two. An attempt in which
            // the loader got there before the block is made again.
            const bool held = round % 2 == 1;
            SCOPED_TRACE("round " + std::to_string(round) + (held ? ", block held" : ""));
            std::unique_ptr<VstPlugin> p;
            bool forced = false;
            for (int attempt = 0; attempt < 10 && !forced; ++attempt) {
                p = load(path);
                p->setChunk(a);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                p->render(512);
                p->programChange(0, kChange);
                if (!held) {
                    p->render(512);
                    p->setChunk(b);
                    forced = true;
                    break;
                }
                const auto aValues = valuesOf(*p);
                // Shared with the hold, which may outlive a failed attempt.
                const auto inside = std::make_shared<std::atomic<bool>>(false);
                const auto release = std::make_shared<std::atomic<bool>>(false);
                VstPlugin* const host = p.get();
                p->callInsideNextTimeRequest([host, inside, release] {  // the change's block
                    host->callInsideNextTimeRequest([inside, release] {
                        *inside = true;
                        plugin_tests::waitFor([&] { return release->load(); });
                    });
                });
                std::atomic<bool> rendered{false};
                std::thread audio([&] {
                    p->render(1024, 512);
                    rendered = true;
                });
                plugin_tests::waitFor([&] { return inside->load() || rendered.load(); });
                if (inside->load()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the loader waits for the lock
                    // Nothing loaded yet: the loader did not stop processing before the block began.
                    forced = valuesOf(*p) == aValues;
                    if (forced)
                        p->setChunk(b);
                }
                *release = true;
                audio.join();
                p->callInsideNextTimeRequest({});
            }
            ASSERT_TRUE(forced) << "the loader stopped processing before the next block in every attempt";
            for (int i = 0; i < 40; ++i) {
                p->render(512);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            const auto values = valuesOf(*p);
            EXPECT_TRUE(values == bValues) << (values == changeA ? "program 2 of list A was loaded"
                                           : values == changeB ? "program 2 of list B was loaded"
                                                               : "neither state B nor a program");
            EXPECT_LT(largestDifference(soundOf(*p, instrument), bSound), kSameSound);
            // A change after the state loads from its list.
            p->programChange(0, kChange);
            EXPECT_TRUE(plugin_tests::waitFor([&] {
                p->render(512);
                return valuesOf(*p) == changeB;
            }, std::chrono::seconds(3))) << "a program change after the state did not load list B's program";
        }
    }
}

// ---- a host's set and a learned controller's message around a change

// What the host did last holds. A host's setParameter after the block of a
// program change, and a learned controller's message after the change (later
// in its block, or in the next block), are the values once the program has
// loaded, and the host is never told another value for its own set; a set
// before the change's block, or a message before the change's frame, gives
// way to the program. Every other value is the program's. In real time (no
// level, and level 2, back to back and paced) the set lands while the loader
// is on its way; offline the change loads in place (the control).
TEST_F(StateProgramChange, WhatTheHostOrALearnedControllerSetsAfterAProgramChangeHolds) {
    constexpr int kSet = 29;
    constexpr float kHostValue = 0.37f;
    constexpr int kRounds = 3;
    // Controller 20 learned to DelayMix (the settings file, read as the plug-in loads).
    plugin_tests::writeLearnedController(home, "DelayMix", 20);
    enum class Step { hostAfter, hostBefore, midiLaterInBlock, midiNextBlock, midiBeforeFrame };
    struct Case {
        const char* name;
        Step step;
        bool holds;
    };
    const Case cases[] = {{"host set after the change's block", Step::hostAfter, true},
                          {"host set before the change's block", Step::hostBefore, false},
                          {"controller at frame 100 of the change's block", Step::midiLaterInBlock, true},
                          {"controller at frame 10 of the next block", Step::midiNextBlock, true},
                          {"controller before the change's frame in its block", Step::midiBeforeFrame, false}};
    struct Pace {
        const char* name;
        int level;
        bool paced;
    };
    const Pace paces[] = {{"no level, back to back", 0, false},
                          {"real time, back to back", 2, false},
                          {"real time, paced", 2, true},
                          {"offline", 4, false}};
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        const auto state = linkedFreshState(path);
        const auto program = programValues(path, state, kProgram);
        ASSERT_NE(program[kSet], kHostValue);
        // A controller value neither the program nor the state has.
        int controllerValue = 47;
        while (std::fabs(controllerValue / 127.0f - program[kDelayMix]) < 0.05f)
            controllerValue += 20;
        const float midiValue = static_cast<float>(controllerValue) / 127.0f;
        for (const auto& pace : paces) {
            SCOPED_TRACE(pace.name);
            auto p = loadAtLevel(path, pace.level);
            HostBlocks block(*p, pace.paced);
            for (const auto& c : cases) {
                for (int round = 0; round < kRounds; ++round) {
                    SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
                    p->setChunk(state);
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // reports of the last round
                    block.restart();
                    block();
                    const auto before = valuesOf(*p);
                    p->clearAutomation();
                    auto setAt = std::chrono::steady_clock::now();
                    switch (c.step) {
                    case Step::hostAfter:
                        p->programChange(0, kProgram);
                        block();
                        setAt = std::chrono::steady_clock::now();
                        p->setParameter(kSet, kHostValue);
                        break;
                    case Step::hostBefore:
                        p->setParameter(kSet, kHostValue);
                        p->programChange(0, kProgram);
                        block();
                        break;
                    case Step::midiLaterInBlock:
                        p->programChange(0, kProgram);
                        p->controller(100, 20, controllerValue);
                        block();
                        break;
                    case Step::midiNextBlock:
                        p->programChange(0, kProgram);
                        block();
                        p->controller(10, 20, controllerValue);
                        block();
                        break;
                    case Step::midiBeforeFrame:
                        p->controller(0, 20, controllerValue);
                        p->programChange(100, kProgram);
                        block();
                        break;
                    }
                    // Loaded: the host reads the program's values (those
                    // from before until the blocks play it).
                    const int target = c.step == Step::hostAfter || c.step == Step::hostBefore ? kSet : kDelayMix;
                    auto expected = program;
                    if (c.holds)
                        expected[static_cast<std::size_t>(target)] = target == kSet ? kHostValue : midiValue;
                    const auto loaded = [&] {
                        auto values = valuesOf(*p);
                        values[static_cast<std::size_t>(target)] = expected[static_cast<std::size_t>(target)];
                        return values == expected;
                    };
                    const auto start = std::chrono::steady_clock::now();
                    while (!loaded() && std::chrono::steady_clock::now() - start < std::chrono::seconds(3))
                        block();
                    ASSERT_TRUE(loaded()) << "the program was not loaded";
                    for (int i = 0; i < 4; ++i)
                        block();
                    const float value = p->getParameter(target);
                    EXPECT_EQ(value, expected[static_cast<std::size_t>(target)])
                        << (value == program[static_cast<std::size_t>(target)] ? "the program's value"
                            : value == before[static_cast<std::size_t>(target)] ? "the value from before"
                                                                                 : "another value");
                    if (c.step == Step::hostAfter) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // reports on their way
                        // A report of the load that reached the host before its
                        // set is no fault (offline the load is done in the block).
                        for (const auto& r : p->automation()) {
                            if (r.kind == lyrant::vsthost::AutomationRecord::Kind::value && r.index == kSet &&
                                r.entered >= setAt) {
                                EXPECT_EQ(r.value, kHostValue) << "the host was told another value than its own";
                            }
                        }
                    }
                }
            }
        }
    }
}

// ---- a host's set after the change's block, whatever its value

// A host that sets values again right after the block of a program change
// (it puts its automation or a snapshot back, or an automation lane stays
// flat) sets some to the value they held before the change. Such a set holds
// as any other does: once the program has loaded the parameter reads it, the
// blocks play it and the host is told no other value; every other parameter
// reads the program's. The host sends no block until the display update
// that ends the change, as docs/hosts.md says. A set of another value is the
// control.
TEST_F(StateProgramChange, WhatTheHostSetsAfterTheChangesBlockHoldsWhateverItsValue) {
    constexpr int kCutoff = 9;  // L1FltrCutoff
    constexpr float kHeld = 0.37f;
    constexpr float kOther = 0.63f;
    constexpr int kRounds = 3;
    struct Case {
        const char* name;
        int index;
        float setAgain;
    };
    const Case cases[] = {{"DelayMix set again to the value before", kDelayMix, kHeld},
                          {"L1FltrCutoff set again to the value before", kCutoff, kHeld},
                          {"DelayMix set to another value", kDelayMix, kOther}};
    struct Pace {
        const char* name;
        int level;
        bool paced;
    };
    const Pace paces[] = {{"no level, back to back", 0, false},
                          {"real time, back to back", 2, false},
                          {"real time, paced", 2, true}};
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        const bool instrument = path == std::string(LYRANT_INSTRUMENT_VST);
        SCOPED_TRACE(path);
        std::vector<uint8_t> state;
        {
            auto s = load(path);
            state = withProgramList(s->getChunk(), 0);
            ASSERT_EQ(s->parameterName(kCutoff), "L1FltrCutoff");
        }
        const auto program = programValues(path, state, kProgram);
        for (const auto& c : cases)
            ASSERT_NE(program[static_cast<std::size_t>(c.index)], c.setAgain);
        for (const auto& pace : paces) {
            SCOPED_TRACE(pace.name);
            auto p = loadAtLevel(path, pace.level);
            HostBlocks block(*p, pace.paced);
            for (const auto& c : cases) {
                for (int round = 0; round < kRounds; ++round) {
                    SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
                    p->setChunk(state);
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // reports of the last round
                    block.restart();
                    p->setParameter(c.index, kHeld);
                    for (int i = 0; i < 5; ++i)
                        block();
                    p->clearAutomation();
                    p->logHostCalls(true);
                    p->programChange(0, kProgram);
                    block();
                    const auto setAt = std::chrono::steady_clock::now();
                    p->setParameter(c.index, c.setAgain);
                    EXPECT_TRUE(plugin_tests::waitFor(
                        [&] {
                            for (const auto& call : p->hostCalls())
                                if (plugin_tests::isDisplayUpdate(call.opcode) && call.time >= setAt)
                                    return true;
                            return false;
                        },
                        std::chrono::seconds(5)))
                        << "no display update after the change";
                    p->logHostCalls(false);
                    auto expected = program;
                    expected[static_cast<std::size_t>(c.index)] = c.setAgain;
                    const auto values = valuesOf(*p);
                    const float value = values[static_cast<std::size_t>(c.index)];
                    EXPECT_EQ(value, c.setAgain)
                        << (value == program[static_cast<std::size_t>(c.index)] ? "the program's value" : "another value");
                    EXPECT_TRUE(values == expected) << "the other values are not the program's";
                    // The next block plays: the instrument its note, the effect
                    // its program (not its input dry).
                    const auto input = sine(kBlock, 441.0, 0.25);
                    if (instrument)
                        p->noteOn(0, 60, 110);
                    else
                        p->setInput(input);
                    const auto y = p->render(kBlock);
                    EXPECT_TRUE(instrument ? peak(y[0], 0, y[0].size()) > 0.0 : y[0] != input[0])
                        << "the block after the display update did not play";
                    if (instrument)
                        p->noteOff(0, 60);
                    for (int i = 0; i < 4; ++i)
                        block();
                    EXPECT_EQ(p->getParameter(c.index), c.setAgain) << "not what the blocks play";
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // reports on their way
                    for (const auto& r : p->automation())
                        if (r.kind == lyrant::vsthost::AutomationRecord::Kind::value && r.index == c.index &&
                            r.entered >= setAt) {
                            EXPECT_EQ(r.value, c.setAgain) << "the host was told another value than its own";
                        }
                }
            }
        }
    }
}

// ---- a number without a link

// A program change to a number the list in force does not link changes
// nothing at any process level: the render is the render without it, sample
// for sample (no silent or dry block, nothing later), and the host gets no
// display update (a linked one gets one). The list in force is
// the one the host set last, also while its state still waits for the
// message thread; a number that list links loads.
TEST_F(StateProgramChange, ANumberWithoutALinkChangesNothing) {
    constexpr int kBlocks = 30;
    constexpr int kChangeBlock = 6;
    struct Pace {
        const char* name;
        int level;  // what the host answers for the process level (0: none)
        bool paced;  // blocks in real time rather than back to back
    };
    const Pace paces[] = {{"no level, back to back", 0, false},
                          {"real time, back to back", 2, false},
                          {"real time, paced", 2, true},
                          {"offline", 4, false}};
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        const bool instrument = path == std::string(LYRANT_INSTRUMENT_VST);
        SCOPED_TRACE(path);
        // A links 0-7; B links 100-107 and no other number.
        std::vector<uint8_t> a, b;
        {
            auto s = load(path);
            a = withProgramList(s->getChunk(), 0);
            b = withProgramList(s->getChunk(), 3, 100);
        }
        const auto input = sine(int64_t{kBlock} * kBlocks, 441.0, 0.25);
        // A chord from block 2 on, struck again in the block after the change
        // (when >= 0), which comes at frame 100 of its block. `justSet`: B is
        // set right before that block, its list still waiting for the message
        // thread as a rule.
        // `updates`: the display updates the host got from the change's block on.
        const auto render = [&](const Pace& pace, int program, bool justSet, std::vector<float>* valuesAfter,
                                int* updates = nullptr) {
            auto p = loadAtLevel(path, pace.level);
            p->setChunk(a);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // A's list in force and cached
            if (!instrument)
                p->setInput(input);
            std::vector<float> out;
            const auto start = std::chrono::steady_clock::now();
            for (int block = 0; block < kBlocks; ++block) {
                if (pace.paced)
                    std::this_thread::sleep_until(start + std::chrono::microseconds(
                                                              int64_t{block} * kBlock * 1000000 / static_cast<int64_t>(kRate)));
                // Struck again after the change (a state's load ends the voices).
                if (instrument && (block == 2 || block == kChangeBlock + 1))
                    for (int k : {48, 55, 60, 64})
                        p->noteOn(0, k, 110);
                if (block == kChangeBlock) {
                    if (justSet)
                        p->setChunk(b);
                    if (updates != nullptr)
                        p->logHostCalls(true);
                    if (program >= 0)
                        p->programChange(100, program);
                }
                const auto y = p->render(kBlock);
                out.insert(out.end(), y[0].begin(), y[0].end());
            }
            if (valuesAfter != nullptr) {
                // Given time, a change that loads has loaded.
                for (int i = 0; i < 40; ++i) {
                    p->render(kBlock);
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                *valuesAfter = valuesOf(*p);
            }
            if (updates != nullptr) {
                const auto count = [&] {
                    const auto calls = p->hostCalls();
                    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [](const auto& call) {
                        return plugin_tests::isDisplayUpdate(call.opcode);
                    }));
                };
                // A slow machine's update given time; then a second one late.
                plugin_tests::waitFor([&] { return count() > 0; }, std::chrono::seconds(1));
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                *updates = count();
            }
            return out;
        };
        for (const auto& pace : paces) {
            SCOPED_TRACE(pace.name);
            std::vector<float> aValues, bValues, loaded;
            const auto withA = render(pace, -1, false, &aValues);
            const auto withB = render(pace, -1, true, &bValues);
            ASSERT_GT(peak(withA, 0, withA.size()), 1e-3) << "nothing sounds";
            int updates = -1;
            const auto unlinked = render(pace, 100, false, nullptr, &updates);
            EXPECT_EQ(largestSampleDifference(unlinked, withA), 0.0)
                << "program 100, which A does not link, changed the render";
            EXPECT_EQ(updates, 0) << "display updates for program 100, which A does not link";
            // The waiting state's list decides: 3 is A's only.
            const auto onlyOld = render(pace, 3, true, nullptr);
            EXPECT_EQ(largestSampleDifference(onlyOld, withB), 0.0)
                << "program 3, which only the list before the state links, changed the render";
            // Numbers that are linked load (the control).
            render(pace, 3, false, &loaded, &updates);
            EXPECT_NE(loaded, aValues) << "program 3 of A was not loaded";
            EXPECT_EQ(updates, 1) << "display updates for program 3 of A";
            render(pace, 100, true, &loaded);
            EXPECT_NE(loaded, bValues) << "program 100 of the waiting state's list was not loaded";
        }
    }
}

// ---- a scripted host that reports no process level

// A host renders the same every time in real time when it follows
// docs/hosts.md: after the block of a program change it reads the values
// until they are the program's (between blocks it sends on, or sending none),
// or sends no block until the plug-in has reported them (audioMasterAutomate)
// or has sent the display update that ends every change
// (audioMasterUpdateDisplay), and then sends what should sound with the
// program. Every render is then the same, and the same as one in which the
// program's sound was restored as a state at that point. A change to the
// program whose values are those in force shows in no value: the display
// update is the sign then.
namespace {

enum class Sign { values, reports, display };
struct WaitingHost {
    const char* name;
    Sign waitsFor;
    bool sendsBlocks;  // while it waits
};
struct WaitCase {
    const char* name;
    bool sameProgram;       // the program's own state in force before the change
    bool stateRightBefore;  // that state set again right before the change
};

}  // namespace

class WaitingForAProgram : public StateProgramChange {
protected:
    void expectTheSameEveryTime(const std::vector<WaitCase>& cases, const std::vector<WaitingHost>& hosts) {
        constexpr int kBefore = 4;
        constexpr int kAfter = 40;
        constexpr int kRenders = 10;
        for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
            const bool instrument = path == std::string(LYRANT_INSTRUMENT_VST);
            SCOPED_TRACE(path);
            std::vector<uint8_t> state, programState;
            state = linkedFreshState(path);
            const auto program = programValues(path, state, kProgram, &programState);
            const auto input = sine(int64_t{kBlock} * kAfter, 441.0, 0.25);
            // The blocks from the one the host sends its notes with, `from` in
            // force before the change (the reference sets the program's state
            // instead of the change).
            const auto render = [&](const std::vector<uint8_t>& from, const WaitingHost* host,
                                    bool stateRightBefore) {
                auto p = loadAtLevel(path, 0);
                p->setChunk(from);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                p->render(int64_t{kBlock} * kBefore);
                const auto before = valuesOf(*p);
                if (host == nullptr) {
                    p->setChunk(programState);
                } else {
                    p->clearAutomation();
                    // A state set right before the change is finished by the
                    // loader first: the host hears of it with the change.
                    if (stateRightBefore)
                        p->setChunk(from);
                    p->logHostCalls(true);
                    p->programChange(0, kProgram);
                    p->render(kBlock);
                    // The sign is an update that comes after the block of the
                    // change (one that came before may still be answered).
                    const auto afterTheChange = std::chrono::steady_clock::now();
                    const auto updateCame = [&] {
                        for (const auto& call : p->hostCalls())
                            if (plugin_tests::isDisplayUpdate(call.opcode) && call.time >= afterTheChange)
                                return true;
                        return false;
                    };
                    // Reported: every value that differs from the one before.
                    const auto reported = [&] {
                        auto values = before;
                        for (const auto& r : p->automation())
                            if (r.kind == lyrant::vsthost::AutomationRecord::Kind::value && r.index < kNumParameters)
                                values[static_cast<std::size_t>(r.index)] = r.value;
                        return values == program;
                    };
                    const auto seen = [&] {
                        switch (host->waitsFor) {
                        case Sign::values: return valuesOf(*p) == program;
                        case Sign::reports: return reported();
                        case Sign::display: return updateCame();
                        }
                        return true;
                    };
                    const auto start = std::chrono::steady_clock::now();
                    while (!seen() && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
                        if (host->sendsBlocks)
                            p->render(kBlock);
                        else
                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                    EXPECT_TRUE(seen()) << "no sign in 5 s";
                }
                if (instrument)
                    for (int k : {48, 55, 60, 64})
                        p->noteOn(0, k, 110);
                else
                    p->setInput(input);
                return p->render(int64_t{kBlock} * kAfter)[0];
            };
            for (const WaitCase& c : cases) {
                SCOPED_TRACE(c.name);
                const auto& from = c.sameProgram ? programState : state;
                const auto reference = render(from, nullptr, false);
                ASSERT_GT(peak(reference, 0, reference.size()), 1e-3);
                for (const auto& host : hosts) {
                    SCOPED_TRACE(host.name);
                    int same = 0;
                    double largest = 0.0;
                    for (int r = 0; r < kRenders; ++r) {
                        const double d = largestSampleDifference(render(from, &host, c.stateRightBefore), reference);
                        largest = std::max(largest, d);
                        same += d == 0.0 ? 1 : 0;
                    }
                    EXPECT_EQ(same, kRenders)
                        << "renders that differ from the program restored as a state: largest difference " << largest;
                }
            }
        }
    }
};

TEST_F(WaitingForAProgram, AHostThatWaitsForTheProgramsValuesRendersTheSameEveryTime) {
    expectTheSameEveryTime({{"another program", false, false}},
                           {{"reads the values between blocks", Sign::values, true},
                            {"reads the values, sending no block", Sign::values, false},
                            {"waits for the reports, sending no block", Sign::reports, false},
                            {"waits for the display update, sending no block", Sign::display, false}});
}

// The display update comes for every change: also one to the values in
// force, which no value shows, and one right after a state the host set.
TEST_F(WaitingForAProgram, AHostThatWaitsForTheDisplayUpdateRendersTheSameForEveryChange) {
    expectTheSameEveryTime({{"the program in force again", true, false},
                            {"the state set again right before the change", false, true}},
                           {{"waits for the display update, sending no block", Sign::display, false}});
}

// ---- the sign that ends the changes

// A host that waits for the display update that ends a change (sending no
// block meanwhile), in every way changes come: one change, two in one block,
// in consecutive blocks, one while another loads (the block of the second
// held until the first is under way), a change followed at once by a state
// restore and one followed by a restore once it has loaded (no block played
// it), a change on a block's last frame and one to the program in force. In
// each: no display update comes while one of the host's calls of the case
// (its blocks, its effSetChunk) is under way, exactly one comes after the
// last of them has returned, at which the host's own copy of the values (the
// values before, the reports that came before the update, the state it set)
// is every final value; and from the host's next block on the render is that
// of a fresh instance given the same blocks before and the final program's
// state, sample for sample (a change made void leaves no trace). An update
// before the last call began is the host's to take or leave (the one of a
// change it left time to end). The test host times its calls and the
// plug-in's.
namespace {

enum class Steps { one, twoInOneBlock, consecutive, whileOneLoads, thenRestore, loadedThenRestore, lastFrame,
                   programInForce };
struct SignCase {
    const char* name;
    Steps steps;
};
const SignCase kSignCases[] = {{"one change", Steps::one},
                               {"two changes in one block", Steps::twoInOneBlock},
                               {"changes in consecutive blocks", Steps::consecutive},
                               {"a change while one loads", Steps::whileOneLoads},
                               {"a change then at once a state restore", Steps::thenRestore},
                               {"a change loaded, then a state restore", Steps::loadedThenRestore},
                               {"a change on the block's last frame", Steps::lastFrame},
                               {"a change to the program in force", Steps::programInForce}};

}  // namespace

class ProgramChangeSign : public StateProgramChange {
protected:
    void expectOneSignAndTheFinalSound(int level, bool paced) {
        using Clock = std::chrono::steady_clock;
        using lyrant::vsthost::TimedCall;
        // The first program's ensemble has the other character than the final one's.
        constexpr int kFirst = 2;
        constexpr int kBefore = 4;
        constexpr int kAfter = 8;
        constexpr int kRenders = 2;
        for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
            const bool instrument = path == std::string(LYRANT_INSTRUMENT_VST);
            SCOPED_TRACE(path);
            std::vector<uint8_t> state, finalState;
            state = linkedFreshState(path);
            const auto finalValues = programValues(path, state, kProgram, &finalState);
            const auto firstValues = programValues(path, state, kFirst);
            ASSERT_NE(firstValues[kChorusType], finalValues[kChorusType]);
            const auto input = sine(int64_t{kBlock} * kAfter, 441.0, 0.25);
            // The blocks from the one after the sign on; with no case, the
            // final state set in place of the case's calls.
            const auto render = [&](const std::vector<uint8_t>& from, const SignCase* c) {
                auto p = loadAtLevel(path, level);
                p->setChunk(from);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the list in force and cached
                HostBlocks block(*p, paced);
                for (int b = 0; b < kBefore; ++b)
                    block();
                std::vector<TimedCall> calls;  // the case's
                if (c == nullptr) {
                    p->setChunk(finalState);
                } else {
                    const auto before = valuesOf(*p);
                    p->clearAutomation();
                    p->logHostCalls(true);
                    switch (c->steps) {
                    case Steps::one:
                    case Steps::programInForce:
                        p->programChange(0, kProgram);
                        block();
                        break;
                    case Steps::twoInOneBlock:
                        p->programChange(0, kFirst);
                        p->programChange(100, kProgram);
                        block();
                        break;
                    case Steps::consecutive:
                    case Steps::whileOneLoads:
                        p->programChange(0, kFirst);
                        block();
                        // Held where the framework asks for the time, before
                        // the block's MIDI is read: the first change loads
                        // meanwhile (up to where it waits for the block).
                        if (c->steps == Steps::whileOneLoads)
                            p->callInsideNextTimeRequest(
                                [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
                        p->programChange(0, kProgram);
                        block();
                        break;
                    case Steps::thenRestore:
                    case Steps::loadedThenRestore:
                        p->programChange(0, kFirst);
                        block();
                        if (c->steps == Steps::loadedThenRestore)
                            std::this_thread::sleep_for(std::chrono::milliseconds(100));
                        p->setChunk(finalState);
                        break;
                    case Steps::lastFrame:
                        p->programChange(kBlock - 1, kProgram);
                        block();
                        break;
                    }
                    calls = p->timedCalls();
                    EXPECT_FALSE(calls.empty());
                    const bool restored = !calls.empty() && calls.back().kind == TimedCall::Kind::setChunk;
                    const auto lastBegan = calls.empty() ? Clock::now() : calls.back().began;
                    const auto lastReturned = calls.empty() ? Clock::now() : calls.back().returned;
                    const auto firstUpdateAfter = [&](Clock::time_point t) -> std::optional<Clock::time_point> {
                        for (const auto& call : p->hostCalls())
                            if (plugin_tests::isDisplayUpdate(call.opcode) && call.time >= t)
                                return call.time;
                        return std::nullopt;
                    };
                    std::optional<Clock::time_point> sign;
                    plugin_tests::waitFor([&] { return (sign = firstUpdateAfter(lastReturned)).has_value(); },
                                          std::chrono::seconds(5));
                    EXPECT_TRUE(sign.has_value()) << "no display update after the last call in 5 s";
                    if (sign) {
                        // The host's copy: the reports before the update, the
                        // state it set in its place.
                        auto copy = before;
                        const auto automation = p->automation();
                        const auto apply = [&](Clock::time_point from, Clock::time_point to) {
                            for (const auto& r : automation)
                                if (r.kind == lyrant::vsthost::AutomationRecord::Kind::value &&
                                    r.index < kNumParameters && r.entered >= from && r.entered < to)
                                    copy[static_cast<std::size_t>(r.index)] = r.value;
                        };
                        if (restored) {
                            apply(Clock::time_point{}, lastBegan);
                            copy = finalValues;
                            apply(lastBegan, *sign);
                        } else {
                            apply(Clock::time_point{}, *sign);
                        }
                        EXPECT_TRUE(copy == finalValues)
                            << "at the display update the host's copy lacks reports of the values";
                    }
                }
                if (instrument)
                    for (int k : {48, 55, 60, 64})
                        p->noteOn(0, k, 110);
                else
                    p->setInput(input);
                auto y = p->render(int64_t{kBlock} * kAfter)[0];
                if (c != nullptr && !calls.empty()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // an update late
                    const auto log = p->hostCalls();
                    int during = 0, after = 0, beforeLast = 0;
                    for (const auto& call : log) {
                        if (!plugin_tests::isDisplayUpdate(call.opcode))
                            continue;
                        for (const auto& t : calls)
                            during += call.time >= t.began && call.time <= t.returned ? 1 : 0;
                        after += call.time > calls.back().returned ? 1 : 0;
                        beforeLast += call.time < calls.back().began ? 1 : 0;
                    }
                    EXPECT_EQ(during, 0) << "display updates while one of the host's calls was under way";
                    EXPECT_EQ(after, 1) << "display updates after the last call (" << beforeLast
                                        << " before it began)";
                }
                return y;
            };
            for (const auto& c : kSignCases) {
                SCOPED_TRACE(c.name);
                const auto& from = c.steps == Steps::programInForce ? finalState : state;
                const auto reference = render(from, nullptr);
                ASSERT_GT(peak(reference, 0, reference.size()), 1e-3);
                int same = 0;
                double largest = 0.0;
                for (int r = 0; r < kRenders; ++r) {
                    const double d = largestSampleDifference(render(from, &c), reference);
                    largest = std::max(largest, d);
                    same += d == 0.0 ? 1 : 0;
                }
                EXPECT_EQ(same, kRenders) << "renders that differ from the final state's: largest difference "
                                          << largest;
            }
        }
    }
};

TEST_F(ProgramChangeSign, AHostReportingNoLevelBackToBackGetsOneSignAfterItsCallsAndTheFinalSound) {
    expectOneSignAndTheFinalSound(0, false);
}

TEST_F(ProgramChangeSign, ARealTimeHostBackToBackGetsOneSignAfterItsCallsAndTheFinalSound) {
    expectOneSignAndTheFinalSound(2, false);
}

TEST_F(ProgramChangeSign, ARealTimeHostPacedGetsOneSignAfterItsCallsAndTheFinalSound) {
    expectOneSignAndTheFinalSound(2, true);
}

// ---- a display update held in the host's hands as a change comes

// A display update the plug-in made before a program change that reaches
// the host after the change's block would tell a host waiting for the
// change's update that the blocks play the program. The host holds one
// display update in its hands on the plug-in's thread (a state's), sets a
// state again so that a second waits behind it, sends the block of a change
// and then lets the held call go: exactly one update reaches it from then
// on, the one that ends the change, and the blocks it then sends play the
// program from the first (the same as a fresh instance given the same
// before and the program's state). Without the change, the second update is
// the one that comes (the control: it was waiting).
TEST_F(StateProgramChange, AnUpdateMadeBeforeAChangeAndHeldBehindOneInTheHostsHandsDoesNotReachIt) {
    using Clock = std::chrono::steady_clock;
    constexpr int kAfter = 8;
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        const bool instrument = path == std::string(LYRANT_INSTRUMENT_VST);
        SCOPED_TRACE(path);
        std::vector<uint8_t> state, programState;
        state = linkedFreshState(path);
        programValues(path, state, kProgram, &programState);
        const auto input = sine(int64_t{kBlock} * kAfter, 441.0, 0.25);
        // The blocks after the sign (with no change, after the program's
        // state set in its place); how many display updates came after the
        // held one was let go.
        const auto render = [&](bool change, bool reference, int* updatesAfter) {
            auto p = loadAtLevel(path, 0);
            p->setChunk(state);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            p->render(int64_t{kBlock} * 4);
            const auto inside = std::make_shared<std::atomic<bool>>(false);
            const auto release = std::make_shared<std::atomic<bool>>(false);
            if (!reference)
                p->callInsideNextDisplayUpdate([inside, release] {
                    *inside = true;
                    plugin_tests::waitFor([&] { return release->load(); }, std::chrono::seconds(20));
                });
            p->setChunk(state);
            if (!reference) {
                EXPECT_TRUE(plugin_tests::waitFor([&] { return inside->load(); }, std::chrono::seconds(5)))
                    << "no display update for the state";
            }
            p->setChunk(state);
            // The second state's update is made and waits behind the one held.
            std::this_thread::sleep_for(std::chrono::milliseconds(300 * LYRANT_TIMEOUT_SCALE));
            p->logHostCalls(true);
            if (reference) {
                p->setChunk(programState);
            } else if (change) {
                p->programChange(0, kProgram);
                p->render(kBlock);
            }
            const auto released = Clock::now();
            *release = true;
            if (!reference) {
                const auto updates = [&] {
                    int n = 0;
                    for (const auto& call : p->hostCalls())
                        n += plugin_tests::isDisplayUpdate(call.opcode) && call.time >= released ? 1 : 0;
                    return n;
                };
                EXPECT_TRUE(plugin_tests::waitFor([&] { return updates() > 0; }, std::chrono::seconds(5)))
                    << "no display update after the held one";
                if (instrument)
                    for (int k : {48, 55, 60, 64})
                        p->noteOn(0, k, 110);
                else
                    p->setInput(input);
                auto y = p->render(int64_t{kBlock} * kAfter)[0];
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                *updatesAfter = updates();
                return y;
            }
            if (instrument)
                for (int k : {48, 55, 60, 64})
                    p->noteOn(0, k, 110);
            else
                p->setInput(input);
            return p->render(int64_t{kBlock} * kAfter)[0];
        };
        const auto reference = render(true, true, nullptr);
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            int updates = 0;
            render(false, false, &updates);
            EXPECT_EQ(updates, 1) << "without a change, the update waiting behind the held one";
            const auto y = render(true, false, &updates);
            EXPECT_EQ(updates, 1) << "display updates after the held one was let go";
            EXPECT_EQ(largestSampleDifference(y, reference), 0.0)
                << "the blocks after the first update do not play the program from the first";
        }
    }
}

// ---- a malformed list

namespace {

using plugin_tests::occurrences;
using plugin_tests::readText;
using plugin_tests::textOf;

// The links of the chunk's list, "Index=Url" each, in order.
std::vector<std::string> linksOf(const std::vector<uint8_t>& chunk) {
    const auto xml = plugin_tests::textOf(chunk);
    const std::regex link(R"re(<Link\s+Index="([^"]*)"\s+Name="[^"]*"\s+Url="([^"]*)")re");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), link); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1].str() + "=" + (*it)[2].str());
    return out;
}

}  // namespace

// A host sets a list that is partly or wholly unreadable: each link that
// cannot be read, each link kept while its preset cannot be loaded, and a
// list that cannot be read are named once in the log with why; the links
// that read play at once (a program change in the next block loads one, also
// when bad links came before or after it); the state read back holds exactly
// the links read, kept ones included, and set on a fresh instance it plays
// the same and names only the kept links again.
TEST_F(StateProgramChange, AMalformedListIsNamedOnceAndWhatReadsPlaysAtOnce) {
    const auto log = home / ".config" / ".logs" / "Orvane" / "Lyrant.log";
    const auto presets = home / ".local" / "share" / "Orvane" / "Lyrant" / "Presets";
    std::filesystem::create_directories(presets);
    std::ofstream(presets / "Bad.xml") << "<Program>not a preset";
    const std::string five = R"(<Link Index="5" Name="Five" Url="[Fact]/3"/>)";
    const std::string seven = R"(<Link Index="7" Name="Mine" Url="[User]/Good.xml"/>)";
    const std::vector<std::string> good = {"5=[Fact]/3", "7=[User]/Good.xml"};
    const auto v2 = [](const std::string& links) {
        return "<MIDIProgramChangeList Version=\"2\">" + links + "</MIDIProgramChangeList>";
    };
    const auto bad = [](const std::string& url) { return R"(<Link Index="2" Name="Bad" Url=")" + url + "\"/>"; };
    const auto withBad = [&](const std::string& url) {
        return std::vector<std::string>{"2=" + url, good[0], good[1]};
    };
    // 200 links numbered 0-199: 5 and 7 as above, the rest factory preset 1.
    std::string many;
    std::vector<std::string> manyKept;
    for (int i = 0; i < 200; ++i) {
        const std::string url = i == 5 ? "[Fact]/3" : i == 7 ? "[User]/Good.xml" : "[Fact]/1";
        many += "<Link Index=\"" + std::to_string(i) + "\" Name=\"P\" Url=\"" + url + "\"/>";
        if (i < 128)
            manyKept.push_back(std::to_string(i) + "=" + url);
    }
    struct Case {
        const char* name;
        std::string list;
        std::string logged;  // the line's text after "State: MIDI program list: "
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {"Version 3", "<MIDIProgramChangeList Version=\"3\">" + five + seven + "</MIDIProgramChangeList>",
         "Version \"3\" is not known; each Link is read by its Index", good},
        {"no Version", "<MIDIProgramChangeList>" + five + seven + "</MIDIProgramChangeList>",
         "it has no Version; each Link is read by its Index", good},
        {"Version 1 holding version-2 links",
         "<MIDIProgramChangeList Version=\"1\">" + five + seven + "</MIDIProgramChangeList>",
         "Version 1 has no Links; each Link is read by its Index", good},
        {"a Link without Index first", v2(R"(<Link Name="X" Url="[Fact]/2"/>)" + five + seven),
         "Link 1 is skipped: it has no Index", good},
        {"Index 128 before good links", v2(R"(<Link Index="128" Name="X" Url="[Fact]/2"/>)" + five + seven),
         "Link 1 is skipped: its Index 128 lies outside 0..127", good},
        {"Index 128 after good links", v2(five + seven + R"(<Link Index="128" Name="X" Url="[Fact]/2"/>)"),
         "Link 3 is skipped: its Index 128 lies outside 0..127", good},
        {"200 links numbered 0-199", v2(many), "Link 129 is skipped: its Index 128 lies outside 0..127", manyKept},
        {"Index abc", v2(R"(<Link Index="abc" Name="X" Url="[Fact]/2"/>)" + five + seven),
         "Link 1 is skipped: its Index \"abc\" is not a whole number", good},
        // Links whose preset does not load now are kept, named again at each set.
        {"a missing user file", v2(bad("[User]/Missing.xml") + five + seven),
         "Link 1 (program 2, [User]/Missing.xml) is kept but plays nothing: there is no such file in the presets folder",
         withBad("[User]/Missing.xml")},
        {"a user file that is no preset", v2(five + bad("[User]/Bad.xml") + seven),
         "Link 2 (program 2, [User]/Bad.xml) is kept but plays nothing: its file does not read as a preset",
         withBad("[User]/Bad.xml")},
        {"[Fact]/999", v2(five + seven + bad("[Fact]/999")),
         "Link 3 (program 2, [Fact]/999) is kept but plays nothing: the factory bank has no preset 999 (it holds 1 to "
         "109)",
         withBad("[Fact]/999")},
        {"[Fact]/0", v2(bad("[Fact]/0") + five + seven),
         "Link 1 (program 2, [Fact]/0) is kept but plays nothing: the factory bank has no preset 0 (it holds 1 to 109)",
         withBad("[Fact]/0")},
        {"a Link without Url", v2(R"(<Link Index="2" Name="Bad"/>)" + five + seven),
         "Link 1 (program 2) is skipped: it has no Url", good},
        {"nothing readable", "<MIDIProgramChangeList Version=\"1\">" + std::string(R"(<Link Url="[Fact]/3"/>)") +
                                 "</MIDIProgramChangeList>",
         "it cannot be read: Version 1 has no Links, and it holds neither Links nor a Link with an Index", {}},
    };
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        std::vector<uint8_t> base;
        {
            auto s = load(path);
            base = s->getChunk();
        }
        std::ofstream(presets / "Good.xml") << plugin_tests::textOf(base);
        // The values program 5 loads with a well-formed list.
        const auto fiveValues = programValues(path, withListText(base, v2(five + seven)), 5);
        const auto loadsFive = [&](VstPlugin& p) {
            p.programChange(0, 5);
            return plugin_tests::waitFor(
                [&] {
                    p.render(512);
                    return valuesOf(p) == fiveValues;
                },
                std::chrono::seconds(3));
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string line = "State: MIDI program list: " + c.logged;
            const auto logged = occurrences(readText(log), line);
            const auto lines = occurrences(readText(log), "MIDI program list");
            // A link kept without its preset: read back, its Link's number is its place in the list.
            const bool keptBad = c.logged.find(" is kept ") != std::string::npos;
            const auto link = keptBad ? line.substr(line.find(" (program")) : line;
            const auto linkNamed = occurrences(readText(log), link);
            auto p = load(path);
            p->setChunk(withListText(base, c.list));
            if (!c.kept.empty()) {
                EXPECT_TRUE(loadsFive(*p)) << "program 5 of the list was not loaded";
            }
            const auto chunk = p->getChunk();
            EXPECT_EQ(linksOf(chunk), c.kept);
            for (int i = 0; i < 5; ++i) {
                p->render(512);
                p->idle();
            }
            EXPECT_EQ(occurrences(readText(log), line), logged + 1) << "not named once:\n" << line;

            // Reopened: the same list, playing the same, naming only a link
            // kept without its preset again.
            const auto afterSet = occurrences(readText(log), "MIDI program list");
            EXPECT_GT(afterSet, lines);
            auto q = load(path);
            q->setChunk(chunk);
            EXPECT_EQ(linksOf(q->getChunk()), c.kept);
            if (!c.kept.empty()) {
                EXPECT_TRUE(loadsFive(*q)) << "program 5 was not loaded after the reopen";
            }
            EXPECT_EQ(occurrences(readText(log), "MIDI program list"), afterSet + (keptBad ? 1 : 0));
            if (keptBad) {
                EXPECT_EQ(occurrences(readText(log), link), linkNamed + 2) << "not named again:\n" << link;
            }
        }
    }
}

// ---- links whose preset cannot be loaded now

// A link whose preset cannot be loaded when the state is set (its file
// missing, in a presets folder moved away, in a folder or a file the user
// may not read, not a preset now; a factory number beyond this bank) is
// kept: the state read back holds it, so a save keeps it; the log names it
// with why (permission named as such), once for each state set; a program
// change to it changes nothing, in real time and offline (the render is the
// render without it, sample for sample: no block goes silent). Once the
// preset is back, the next change plays it (in real time once the loader has
// seen it back, which the log says), with no state set again.
TEST_F(StateProgramChange, ALinkWhosePresetCannotLoadIsKeptPlaysNothingAndPlaysOnceItIsBack) {
    namespace fs = std::filesystem;
    constexpr int kBlocks = 16;
    constexpr int kChangeBlock = 6;
    const auto log = home / ".config" / ".logs" / "Orvane" / "Lyrant.log";
    const auto presets = home / ".local" / "share" / "Orvane" / "Lyrant" / "Presets";
    const auto pads = presets / "Pads";
    const auto pad = pads / "Pad.xml";
    std::string padText;
    const auto writePad = [&] { std::ofstream(pad) << padText; };
    struct Case {
        const char* name;
        std::string url;
        std::function<void()> breakIt, mendIt;  // mendIt empty: it stays as it is
        std::string why;
        bool asOrdinaryUser;  // root's rights to read any file set aside
    };
    const std::string padUrl = "[User]/Pads/Pad.xml";
    const Case cases[] = {
        {"its file is missing", padUrl, [&] { fs::remove(pad); }, writePad,
         "there is no such file in the presets folder", false},
        {"the presets folder moved away", padUrl, [&] { fs::rename(presets, presets.string() + ".away"); },
         [&] {
             fs::remove_all(presets);  // made anew, empty, by the plug-in
             fs::rename(presets.string() + ".away", presets);
         },
         "there is no such file in the presets folder", false},
        {"its folder may not be opened", padUrl, [&] { fs::permissions(pads, fs::perms::none); },
         [&] { fs::permissions(pads, fs::perms::owner_all); },
         "a folder on its way may not be opened (permission denied)", true},
        {"its file may not be read", padUrl, [&] { fs::permissions(pad, fs::perms::none); },
         [&] { fs::permissions(pad, fs::perms::owner_read | fs::perms::owner_write); },
         "it may not be read (permission denied)", true},
        {"its file holds no preset now", padUrl, [&] { std::ofstream(pad) << "<Program>cut"; }, writePad,
         "its file does not read as a preset", false},
        {"a factory number beyond this bank", "[Fact]/999", [] {}, {},
         "the factory bank has no preset 999 (it holds 1 to 109)", false},
    };
    struct Pace {
        const char* name;
        int level;
        bool justSet;  // the state set right before the change's block (its list still waiting as a rule)
    };
    const Pace paces[] = {{"real time", 2, false},
                          {"real time, the state set right before the change", 2, true},
                          {"offline", 4, false},
                          {"offline, the state set right before the change", 4, true}};
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        const bool instrument = path == std::string(LYRANT_INSTRUMENT_VST);
        SCOPED_TRACE(path);
        const auto base = freshStateAndPad(path, padText);
        fs::create_directories(pads);
        writePad();
        const std::string five = R"(<Link Index="5" Name="Five" Url="[Fact]/3"/>)";
        const auto fiveValues =
            programValues(path, withListText(base, "<MIDIProgramChangeList Version=\"2\">" + five + "</MIDIProgramChangeList>"), 5);
        const auto input = sine(int64_t{kBlock} * kBlocks, 441.0, 0.25);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const auto state = withListText(base, "<MIDIProgramChangeList Version=\"2\">" + five +
                                                      R"(<Link Index="6" Name="Pad" Url=")" + c.url +
                                                      "\"/></MIDIProgramChangeList>");
            const std::string line = "State: MIDI program list: Link 2 (program 6, " + c.url +
                                     ") is kept but plays nothing: " + c.why;
            // What program 6 loads once the preset is there.
            std::vector<float> sixValues;
            if (c.mendIt)
                sixValues = programValues(path, state, 6);
            for (const auto& pace : paces) {
                SCOPED_TRACE(pace.name);
                // The state set on a fresh instance, a chord (the effect: a
                // sine), program change 6 in block kChangeBlock or none.
                const auto render = [&](bool change, std::unique_ptr<VstPlugin>* keep) {
                    auto p = loadAtLevel(path, pace.level);
                    if (!pace.justSet) {
                        p->setChunk(state);
                        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the list in force
                    }
                    if (!instrument)
                        p->setInput(input);
                    std::vector<float> out;
                    for (int block = 0; block < kBlocks; ++block) {
                        // Struck again after the change (a state's load ends the voices).
                        if (instrument && (block == 2 || block == kChangeBlock + 1))
                            for (int k : {48, 55, 60, 64})
                                p->noteOn(0, k, 110);
                        if (pace.justSet && block == kChangeBlock)
                            p->setChunk(state);
                        if (change && block == kChangeBlock)
                            p->programChange(100, 6);
                        const auto y = p->render(kBlock);
                        out.insert(out.end(), y[0].begin(), y[0].end());
                    }
                    if (keep != nullptr)
                        *keep = std::move(p);
                    return out;
                };
                c.breakIt();
                const auto named = occurrences(readText(log), line);
                std::unique_ptr<VstPlugin> p;
                std::vector<float> without, with;
                {
                    std::optional<plugin_tests::AsOrdinaryUser> ordinary;
                    if (c.asOrdinaryUser)
                        ordinary.emplace();
                    without = render(false, nullptr);
                    with = render(true, &p);
                    ASSERT_GT(peak(without, 0, without.size()), 1e-3) << "nothing sounds";
                    EXPECT_EQ(largestSampleDifference(with, without), 0.0) << "program 6 changed the render";
                    // Kept: the state read back holds it.
                    EXPECT_EQ(linksOf(p->getChunk()), (std::vector<std::string>{"5=[Fact]/3", "6=" + c.url}));
                    EXPECT_EQ(occurrences(readText(log), line), named + 2) << "not named once for each set:\n"
                                                                           << line;
                }
                // The list is in force: its other link loads.
                p->programChange(0, 5);
                EXPECT_TRUE(plugin_tests::waitFor(
                    [&] {
                        p->render(kBlock);
                        return valuesOf(*p) == fiveValues;
                    },
                    std::chrono::seconds(3)))
                    << "program 5 was not loaded";
                if (!c.mendIt)
                    continue;
                // The preset back: the next change plays it.
                const std::string back = "MIDI program list: program 6 (" + c.url + ") plays again";
                const auto backBefore = occurrences(readText(log), back);
                const auto kept = occurrences(readText(log), "is kept but plays nothing");
                c.mendIt();
                if (pace.level != 4) {
                    EXPECT_TRUE(plugin_tests::waitFor([&] { return occurrences(readText(log), back) > backBefore; },
                                                      std::chrono::seconds(3)))
                        << "the loader did not notice the preset back";
                }
                p->programChange(0, 6);
                EXPECT_TRUE(plugin_tests::waitFor(
                    [&] {
                        p->render(kBlock);
                        return valuesOf(*p) == sixValues;
                    },
                    std::chrono::seconds(3)))
                    << "program 6 did not load once its preset was back";
                EXPECT_EQ(occurrences(readText(log), back), backBefore + 1);
                EXPECT_EQ(occurrences(readText(log), "is kept but plays nothing"), kept) << "named though it loads";
            }
        }
        fs::remove_all(presets);
    }
}

// ---- a linked preset saved again

// A program change plays what its preset file holds at the time of the
// change, whichever program wrote it and however (in place, or a new file
// renamed over it), also after the host set the same state again: in real
// time and offline, the values program 6 loads after the write are those a
// fresh instance given the state loads.
TEST_F(StateProgramChange, ALinkedPresetWrittenAgainPlaysAsWritten) {
    namespace fs = std::filesystem;
    const auto pads = home / ".local" / "share" / "Orvane" / "Lyrant" / "Presets" / "Pads";
    const auto pad = pads / "Pad.xml";
    struct Case {
        const char* name;
        bool inPlace;        // else a new file renamed over it
        bool stateSetAgain;  // the host sets the same state after the write
    };
    const Case cases[] = {
        {"written in place", true, false},
        {"a new file renamed over it", false, false},
        {"written in place, the state set again", true, true},
    };
    struct Pace {
        const char* name;
        int level;
    };
    const Pace paces[] = {{"real time", 2}, {"offline", 4}};
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        std::string first, second;  // the pad as written first and again
        std::vector<uint8_t> base;
        {
            auto s = load(path);
            base = s->getChunk();
            s->setParameter(kDelayMix, 0.9f);
            first = textOf(s->getChunk());
            s->setParameter(kDelayMix, 0.2f);
            s->setParameter(kOutputVolume, volume(-9.0));
            second = textOf(s->getChunk());
        }
        const auto write = [&](const std::string& text, bool inPlace) {
            if (inPlace) {
                writeInPlace(pad, text);
            } else {
                std::ofstream(pad.string() + ".new") << text;
                fs::rename(pad.string() + ".new", pad);
            }
        };
        const auto state = withFiveAndPad(base);
        fs::create_directories(pads);
        std::ofstream(pad) << second;
        const auto secondValues = programValues(path, state, 6);
        std::ofstream(pad) << first;
        const auto firstValues = programValues(path, state, 6);
        const auto fiveValues = programValues(path, state, 5);
        ASSERT_NE(firstValues, secondValues);
        for (const auto& pace : paces) {
            SCOPED_TRACE(pace.name);
            for (const auto& c : cases) {
                SCOPED_TRACE(c.name);
                std::ofstream(pad) << first;
                auto p = loadAtLevel(path, pace.level);
                p->setChunk(state);
                ASSERT_TRUE(changeTo(*p, 6, firstValues)) << "program 6 did not load the pad";
                ASSERT_TRUE(changeTo(*p, 5, fiveValues)) << "program 5 was not loaded";
                write(second, c.inPlace);
                if (c.stateSetAgain)
                    p->setChunk(state);
                EXPECT_TRUE(changeTo(*p, 6, secondValues)) << "program 6 did not load the pad as written again";
            }
        }
    }
}

// ---- a linked preset's file that goes

// A linked preset's file deleted, damaged, emptied or replaced by a folder
// after the list was set: a program change to it changes nothing, at every
// level and every run: the render is sample for sample the one without the
// change (in real time once the loader has looked at the files, which it
// does between changes and names in the log: no block goes silent or dry
// for it). The log names it once with why, the link stays in the state read
// back, and once the file is back the next change plays it. Offline, with no
// time between the host's calls, the same every run.
TEST_F(StateProgramChange, AChangeWhosePresetFileNoLongerLoadsChangesNothingUntilItIsBack) {
    namespace fs = std::filesystem;
    constexpr int kBlocks = 16;
    constexpr int kChangeBlock = 6;
    constexpr int kRounds = 10;
    const auto log = home / ".config" / ".logs" / "Orvane" / "Lyrant.log";
    const auto presets = home / ".local" / "share" / "Orvane" / "Lyrant" / "Presets";
    const auto pads = presets / "Pads";
    const auto pad = pads / "Pad.xml";
    const std::string named = "MIDI program list: program 6 ([User]/Pads/Pad.xml) ";
    std::string padText;
    // Whole at once (a new file renamed over it), as the editor saves.
    const auto writePad = [&] {
        std::ofstream(pad.string() + ".new") << padText;
        fs::remove_all(pad);
        fs::rename(pad.string() + ".new", pad);
    };
    const auto away = presets.string() + ".away";
    struct Way {
        const char* name;
        std::function<void()> breakIt;
        const char* why;
        std::function<void()> mendIt;  // empty: the pad written anew
    };
    const Way ways[] = {
        {"deleted", [&] { fs::remove(pad); }, "there is no such file in the presets folder", {}},
        {"damaged in place", [&] { std::ofstream(pad, std::ios::in | std::ios::out) << "#!garbage"; },
         "its file does not read as a preset", {}},
        {"emptied", [&] { fs::resize_file(pad, 0); }, "its file does not read as a preset", {}},
        {"a folder in its place", [&] { fs::remove(pad), fs::create_directory(pad); }, "it is not a regular file",
         {}},
        // Not made anew by the plug-in meanwhile: the user's move back works.
        {"the presets folder moved away", [&] { fs::rename(presets, away); },
         "there is no such file in the presets folder", [&] { fs::rename(away, presets); }},
    };
    struct Pace {
        const char* name;
        int level;
    };
    const Pace paces[] = {{"real time", 2}, {"offline", 4}};
    const auto count = [&](const std::string& line) { return occurrences(readText(log), line); };
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        const bool instrument = path == std::string(LYRANT_INSTRUMENT_VST);
        SCOPED_TRACE(path);
        const auto base = freshStateAndPad(path, padText);
        fs::create_directories(pads);
        writePad();
        const auto state = withFiveAndPad(base);
        const auto fiveValues = programValues(path, state, 5);
        const auto sixValues = programValues(path, state, 6);
        ASSERT_NE(fiveValues, sixValues);
        const auto input = sine(int64_t{kBlock} * kBlocks, 441.0, 0.25);
        for (std::size_t pi = 0; pi < std::size(paces); ++pi) {
            const auto& pace = paces[pi];
            SCOPED_TRACE(pace.name);
            const bool realTime = pace.level != 4;
            for (std::size_t wi = 0; wi < std::size(ways); ++wi) {
                const auto& way = ways[wi];
                // Program 6 played before 5, or not, by turns.
                const bool sixBefore = (pi + wi) % 2 == 0;
                SCOPED_TRACE(std::string(way.name) + (sixBefore ? ", program 6 played before" : ""));
                const std::string gone = named + "plays nothing now: " + way.why;
                // Program 5 in force, the file gone; then a chord (the effect:
                // a sine), program change 6 in block kChangeBlock or none.
                std::size_t namedBefore = 0;
                const auto render = [&](bool change, std::unique_ptr<VstPlugin>* keep) {
                    writePad();
                    auto p = loadAtLevel(path, pace.level);
                    p->setChunk(state);
                    if (sixBefore) {
                        EXPECT_TRUE(changeTo(*p, 6, sixValues)) << "program 6 was not loaded";
                    }
                    EXPECT_TRUE(changeTo(*p, 5, fiveValues)) << "program 5 was not loaded";
                    namedBefore = count(gone);
                    way.breakIt();
                    // In real time, the loader's look between changes is what
                    // keeps the change from the blocks.
                    if (realTime) {
                        EXPECT_TRUE(plugin_tests::waitFor([&] { return count(gone) > namedBefore; },
                                                          std::chrono::seconds(3)))
                            << "the loader did not notice:\n" << gone;
                    }
                    p->suspend();
                    p->resume();
                    if (!instrument)
                        p->setInput(input);
                    std::vector<float> out;
                    for (int block = 0; block < kBlocks; ++block) {
                        if (instrument && (block == 2 || block == kChangeBlock + 1))
                            for (int k : {48, 55, 60, 64})
                                p->noteOn(0, k, 110);
                        if (change && block == kChangeBlock)
                            p->programChange(100, 6);
                        const auto y = p->render(kBlock);
                        out.insert(out.end(), y[0].begin(), y[0].end());
                    }
                    if (keep != nullptr)
                        *keep = std::move(p);
                    return out;
                };
                const auto without = render(false, nullptr);
                if (way.mendIt)
                    way.mendIt();
                std::unique_ptr<VstPlugin> p;
                const auto with = render(true, &p);
                ASSERT_GT(peak(without, 0, without.size()), 1e-3) << "nothing sounds";
                EXPECT_EQ(largestSampleDifference(with, without), 0.0) << "program change 6 changed the render";
                EXPECT_EQ(valuesOf(*p), fiveValues) << "program change 6 changed the values";
                EXPECT_EQ(linksOf(p->getChunk()), (std::vector<std::string>{"5=[Fact]/3", "6=[User]/Pads/Pad.xml"}))
                    << "the link was dropped";
                // Named once, however many changes come meanwhile.
                p->programChange(0, 6);
                p->render(kBlock);
                std::this_thread::sleep_for(std::chrono::milliseconds(600));  // the loader looks again
                p->programChange(0, 6);
                p->render(kBlock);
                EXPECT_EQ(valuesOf(*p), fiveValues);
                EXPECT_EQ(count(gone), namedBefore + 1) << "not named once:\n" << gone;
                if (way.mendIt) {
                    EXPECT_FALSE(fs::exists(presets)) << "the presets folder was made anew";
                }

                // The file back: the next change plays it (in real time once
                // the loader has seen it back, which the log says).
                const auto back = count(named + "plays again");
                if (way.mendIt)
                    way.mendIt();
                else
                    writePad();
                if (realTime) {
                    EXPECT_TRUE(plugin_tests::waitFor([&] { return count(named + "plays again") > back; },
                                                      std::chrono::seconds(3)))
                        << "the loader did not notice the file back";
                }
                EXPECT_TRUE(changeTo(*p, 6, sixValues)) << "program 6 did not load once its file was back";
                EXPECT_EQ(count(named + "plays again"), back + 1);
            }
        }
        // Offline with no time between the host's calls: the list's preset
        // cached or not yet when the file goes, the change to it changes
        // nothing, every run.
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE("offline, no time between calls, round " + std::to_string(round));
            writePad();
            auto p = loadAtLevel(path, 4);
            p->setChunk(state);
            p->programChange(0, 5);
            p->render(kBlock);
            ASSERT_EQ(valuesOf(*p), fiveValues) << "program 5 was not loaded";
            fs::remove(pad);
            p->programChange(0, 6);
            p->render(kBlock);
            EXPECT_EQ(valuesOf(*p), fiveValues) << "program change 6 changed the values";
        }
        fs::remove_all(pads);
    }
}

// ---- a preset rewritten within the second of its read

namespace {

// A file system of whole-second times (ext4 with 128-byte inodes, as ext3,
// FAT and many network shares keep them) mounted at `at` while it lives;
// mounted() is false where this user may not mount one (not root).
class WholeSecondFileSystem {
public:
    WholeSecondFileSystem(const std::filesystem::path& image, const std::filesystem::path& at) : at(at) {
        std::filesystem::create_directories(at);
        std::ofstream(image).close();
        std::filesystem::resize_file(image, 8 * 1024 * 1024);
        const auto run = [](const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; };
        ok = run("PATH=$PATH:/sbin:/usr/sbin mkfs.ext4 -q -F -I 128 '" + image.string() + "'") &&
             run("mount -o loop '" + image.string() + "' '" + at.string() + "'");
    }
    ~WholeSecondFileSystem() {
        if (ok)
            (void)std::system(("umount -l '" + at.string() + "' >/dev/null 2>&1").c_str());
    }
    bool mounted() const { return ok; }

private:
    std::filesystem::path at;
    bool ok = false;
};

// The file's modification and change times.
std::pair<int64_t, int64_t> timesOf(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return {-1, -1};
    const auto ns = [](const struct timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
    return {ns(st.st_mtim), ns(st.st_ctim)};
}

}  // namespace

// On a file system of whole-second times a preset rewritten in place with the
// same size in the second it was read leaves its stamp as it was: a change
// (or a state set again, then a change) compares its content and plays it as
// rewritten, in real time and offline.
TEST_F(StateProgramChange, APresetRewrittenInTheSecondOfItsReadPlaysAsRewritten) {
    namespace fs = std::filesystem;
    constexpr int kAttempts = 8;
    const auto pads = home / ".local" / "share" / "Orvane" / "Lyrant" / "Presets" / "Pads";
    const auto pad = pads / "Pad.xml";
    WholeSecondFileSystem wholeSeconds(root / "whole-seconds.img", pads);
    if (!wholeSeconds.mounted())
        GTEST_SKIP() << "a file system of whole-second times could not be mounted (it takes root)";
    struct Case {
        const char* name;
        bool stateSetAgain;
    };
    const Case cases[] = {{"a change", false}, {"the state set again, then a change", true}};
    struct Pace {
        const char* name;
        int level;
    };
    const Pace paces[] = {{"real time", 2}, {"offline", 4}};
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        std::vector<uint8_t> base;
        {
            auto s = load(path);
            base = s->getChunk();
        }
        // Two versions of one size.
        const auto first = plugin_tests::withValue(textOf(base), "DelayMix", "0.91");
        const auto second = plugin_tests::withValue(textOf(base), "DelayMix", "0.82");
        ASSERT_EQ(first.size(), second.size());
        ASSERT_NE(first, second);
        const auto state = withFiveAndPad(base);
        std::ofstream(pad) << second;
        const auto secondValues = programValues(path, state, 6);
        std::ofstream(pad) << first;
        const auto firstValues = programValues(path, state, 6);
        const auto fiveValues = programValues(path, state, 5);
        ASSERT_NE(firstValues, secondValues);
        for (const auto& pace : paces) {
            SCOPED_TRACE(pace.name);
            for (const auto& c : cases) {
                SCOPED_TRACE(c.name);
                int tried = 0;
                for (int attempt = 0; attempt < kAttempts; ++attempt) {
                    writeInPlace(pad, second);
                    auto p = loadAtLevel(path, pace.level);
                    p->setChunk(state);
                    ASSERT_TRUE(changeTo(*p, 5, fiveValues)) << "program 5 was not loaded";
                    // From the start of a second: the write, program 6 read
                    // and loaded, 5, then the rewrite, all in that second.
                    std::this_thread::sleep_until(
                        std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()) +
                        std::chrono::milliseconds(1010));
                    writeInPlace(pad, first);
                    const auto written = timesOf(pad);
                    ASSERT_TRUE(changeTo(*p, 6, firstValues)) << "program 6 did not load the pad as written";
                    ASSERT_TRUE(changeTo(*p, 5, fiveValues)) << "program 5 was not loaded";
                    writeInPlace(pad, second);
                    if (timesOf(pad) != written)
                        continue;  // a second went by: the stamp tells, try again
                    ++tried;
                    if (c.stateSetAgain)
                        p->setChunk(state);
                    EXPECT_TRUE(changeTo(*p, 6, secondValues)) << "program 6 did not load the pad as rewritten";
                    break;
                }
                EXPECT_EQ(tried, 1) << "no attempt rewrote the file in the second of its read";
            }
        }
    }
}

// A linked preset whose file's times are well clear of when it was read is
// not read again at a change, nor between changes: its stamp tells.
TEST_F(StateProgramChange, AnUnchangedPresetIsNotReadAgainAtAChange) {
    namespace fs = std::filesystem;
    const auto pads = home / ".local" / "share" / "Orvane" / "Lyrant" / "Presets" / "Pads";
    const auto pad = pads / "Pad.xml";
    fs::create_directories(pads);
    std::vector<std::vector<uint8_t>> states;
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        auto s = load(path);
        const auto base = s->getChunk();
        if (states.empty())
            std::ofstream(pad) << plugin_tests::withValue(textOf(base), "DelayMix", "0.91");
        states.push_back(withFiveAndPad(base));
    }
    // Written well before it is read (by the instances below).
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    const auto opens = [&] {
        int n = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < got;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                n += (e->mask & IN_OPEN) != 0 ? 1 : 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        return n;
    };
    int i = 0;
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        const auto& state = states[static_cast<std::size_t>(i++)];
        const auto fiveValues = programValues(path, state, 5);
        const auto sixValues = programValues(path, state, 6);
        for (int level : {2, 4}) {
            SCOPED_TRACE(level == 4 ? "offline" : "real time");
            auto p = loadAtLevel(path, level);
            p->setChunk(state);
            // The state finished (its list read into the cache) before the look.
            for (int i = 0; i < 3; ++i) {
                p->idle();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            ASSERT_TRUE(changeTo(*p, 6, sixValues));
            ASSERT_TRUE(changeTo(*p, 5, fiveValues));
            const int wd = inotify_add_watch(watch, pad.c_str(), IN_OPEN);
            ASSERT_GE(wd, 0);
            opens();
            for (int round = 0; round < 3; ++round) {
                EXPECT_TRUE(changeTo(*p, 6, sixValues));
                EXPECT_TRUE(changeTo(*p, 5, fiveValues));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(600));  // the loader looks between changes
            EXPECT_EQ(opens(), 0) << "the unchanged file was read again";
            inotify_rm_watch(watch, wd);
        }
    }
    ::close(watch);
}

// ---- a state larger than a preset may be

// A state whose text is larger than 64 MB (a 70 MB link name), set as the
// whole state or as the program's, is refused and named in the log; the
// state in force stays, byte for byte. 64 MB is taken (read by the
// instrument only: both share the reading, and it takes minutes under an
// emulator).
TEST_F(StateProgramChange, AStateLargerThan64MBIsRefusedAndNamed) {
    constexpr std::size_t kMB = 1024 * 1024;
    const auto log = home / ".config" / ".logs" / "Orvane" / "Lyrant.log";
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        std::vector<uint8_t> base;
        {
            auto s = load(path);
            base = s->getChunk();
        }
        const std::string five = R"(<Link Index="5" Name="Five" Url="[Fact]/3"/>)";
        const auto inForce = withListText(base, "<MIDIProgramChangeList Version=\"2\">" + five + "</MIDIProgramChangeList>");
        // The state with program 6 linked under a name that makes its text `bytes` long.
        const auto ofSize = [&](std::size_t bytes) {
            const auto empty = withListText(
                base, "<MIDIProgramChangeList Version=\"2\">" + five +
                          R"(<Link Index="6" Name="" Url="[Fact]/4"/></MIDIProgramChangeList>)");
            const auto text = textOf(empty);
            const auto at = text.find(R"(Name="")") + 6;
            return plugin_tests::stateChunk(text.substr(0, at) + std::string(bytes - text.size(), 'n') + text.substr(at));
        };
        struct Case {
            const char* name;
            std::size_t bytes;
            bool asProgram;  // effSetChunk for the program (index 1)
            int level;
            bool taken;
            const char* figure;  // the size against the limit, as named
        };
        const char* const wellOver = "70.0 MB; at most 64.0 MB";
        const Case cases[] = {
            {"70 MB, the whole state, real time", 70 * kMB, false, 2, false, wellOver},
            {"70 MB, the whole state, offline", 70 * kMB, false, 4, false, wellOver},
            {"70 MB, the program's state", 70 * kMB, true, 2, false, wellOver},
            {"one byte over 64 MB", 64 * kMB + 1, false, 2, false, "67108865 bytes; at most 67108864 bytes"},
            {"64 MB", 64 * kMB, false, 2, true, ""},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            if (c.taken && path != std::string(LYRANT_INSTRUMENT_VST))
                continue;
            const auto big = ofSize(c.bytes);
            ASSERT_EQ(textOf(big).size(), c.bytes);
            const std::string refusal = "Host state: Lyrant state could not be restored because it is too large (";
            const auto refused = occurrences(readText(log), refusal);
            auto p = loadAtLevel(path, c.level);
            p->setChunk(inForce);
            const auto before = p->getChunk();
            p->setChunk(big, c.asProgram);
            for (int i = 0; i < 5; ++i) {
                p->render(kBlock);
                p->idle();
            }
            if (c.taken) {
                EXPECT_EQ(occurrences(readText(log), refusal), refused);
                EXPECT_NE(textOf(p->getChunk()).find(R"(<Link Index="6" Name="nnnn)"), std::string::npos)
                    << "the state was not taken";
                continue;
            }
            // Named by the message thread, which a busy machine may hold up.
            EXPECT_TRUE(plugin_tests::waitFor([&] { return occurrences(readText(log), refusal) > refused; }))
                << "not named";
            p->idle();
            EXPECT_EQ(occurrences(readText(log), refusal), refused + 1) << "not named once";
            EXPECT_NE(readText(log).find(refusal + c.figure + ")."), std::string::npos) << c.figure;
            EXPECT_EQ(p->getChunk(), before) << "the state in force changed";
        }
    }
}

#endif
