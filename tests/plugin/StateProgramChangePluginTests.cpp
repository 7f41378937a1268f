// A host restores a state that holds a MIDI program list and starts its MIDI
// with a program change in the very next block (an offline render of a
// project, a client that restores and plays at once): the change loads the
// program the state's list names, exactly as it does once the state has been
// in force for a while, whatever list was in force before and whichever
// thread set the state. Many rounds, a fresh instance each, since a list
// that reaches the loader late loses the change only now and then.
#include "EnsemblePluginSupport.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#if defined(LYRANT_FX_VST) && defined(LYRANT_INSTRUMENT_VST)

using namespace ensemble_plugin;

namespace {

constexpr int kNumParameters = 95;
constexpr int kProgram = 5;
constexpr int kSegment = 2205;  // 50 ms
constexpr int kSegments = 12;

// The chunk with MIDI programs 0-7 linked to factory programs
// 1 + (program + shift) % 8.
std::vector<uint8_t> withProgramList(const std::vector<uint8_t>& chunk, int shift) {
    std::string xml(chunk.begin() + 8, chunk.end() - 1);
    std::string list = "<MIDIProgramChangeList Version=\"2\">";
    for (int i = 0; i < 8; ++i)
        list += "<Link Index=\"" + std::to_string(i) + "\" Name=\"P" + std::to_string(i) + "\" Url=\"[Fact]/" +
                std::to_string(1 + (i + shift) % 8) + "\"/>";
    list += "</MIDIProgramChangeList>";
    xml.insert(xml.rfind("</Program>"), list);
    return plugin_tests::stateChunk(xml);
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

class StateProgramChange : public EnsemblePlugin {};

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

#endif
