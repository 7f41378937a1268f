// A state the host sets applies before the next block it processes: set while
// the instrument is suspended (as offline renderers do) or while it plays,
// the notes the host sends afterwards all sound from their onset. Several
// instances render at once, many times, since a late apply loses notes only
// now and then.
#include "PluginTestSupport.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <string>
#include <thread>

#if defined(LYRANT_INSTRUMENT_VST)

using lyrant::vsthost::AudioChannels;
using lyrant::vsthost::VstPlugin;

namespace {

constexpr double kRate = 44100.0;
constexpr int64_t kOnset = 4410;  // 0.1 s
constexpr int kOutputVolume = 86;

double rmsDb(const std::vector<float>& y, int64_t from, int64_t to) {
    double sum = 0.0;
    for (int64_t i = from; i < to; ++i)
        sum += static_cast<double>(y[static_cast<std::size_t>(i)]) * static_cast<double>(y[static_cast<std::size_t>(i)]);
    return 10.0 * std::log10(sum / static_cast<double>(to - from) + 1e-30);
}

struct Onset {
    double first10ms;  // level of the first 10 ms after the onset
    double settled;    // level 0.2 to 0.3 s after it
};

// A chord at 0.1 s after the state was set, then its release.
Onset playChord(VstPlugin& p) {
    for (int k : {48, 55, 60, 64})
        p.noteOn(kOnset, k, 110);
    const AudioChannels y = p.render(kOnset + 13230);
    for (int k : {48, 55, 60, 64})
        p.noteOff(0, k);
    p.render(static_cast<int64_t>(kRate * 2));  // the release runs out before the next round
    return {rmsDb(y[0], kOnset, kOnset + 441), rmsDb(y[0], kOnset + 8820, kOnset + 13230)};
}

class HostStatePlugin : public plugin_tests::FreshHomeTest {};

}  // namespace

TEST_F(HostStatePlugin, NotesAfterASetStateSoundFromTheirOnset) {
    // A factory program's state: the default a fresh instance loads.
    std::vector<uint8_t> chunk;
    Onset reference;
    {
        auto p = VstPlugin::load(LYRANT_INSTRUMENT_VST, kRate, 256);
        chunk = p->getChunk();
        reference = playChord(*p);
    }
    ASSERT_FALSE(chunk.empty());
    ASSERT_GT(reference.settled, -40.0);

    constexpr int kInstances = 4, kRounds = 6;
    std::vector<std::unique_ptr<VstPlugin>> plugins;
    for (int i = 0; i < kInstances; ++i)
        plugins.push_back(VstPlugin::load(LYRANT_INSTRUMENT_VST, kRate, 256));

    struct Result {
        bool suspended;
        int round;
        Onset level;
    };
    std::vector<std::vector<Result>> results(kInstances);
    std::vector<std::thread> threads;
    for (int i = 0; i < kInstances; ++i) {
        threads.emplace_back([&, i] {
            VstPlugin& p = *plugins[static_cast<std::size_t>(i)];
            for (int round = 0; round < kRounds; ++round) {
                for (bool suspended : {true, false}) {
                    // Something else first, so that the state changes what plays.
                    p.setParameter(kOutputVolume, 0.0f);
                    p.render(512);
                    if (suspended)
                        p.suspend();
                    p.setChunk(chunk);
                    if (suspended)
                        p.resume();
                    results[static_cast<std::size_t>(i)].push_back({suspended, round, playChord(p)});
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    plugins.clear();

    for (int i = 0; i < kInstances; ++i) {
        ASSERT_EQ(results[static_cast<std::size_t>(i)].size(), static_cast<std::size_t>(2 * kRounds));
        for (const Result& r : results[static_cast<std::size_t>(i)]) {
            SCOPED_TRACE("instance " + std::to_string(i) + " round " + std::to_string(r.round) +
                         (r.suspended ? ", set while suspended" : ", set while playing"));
            // The oscillators and the ensemble run freely, so levels vary by a
            // few dB from round to round; a lost note or the volume set
            // before the state would be 60 dB or more down.
            EXPECT_GT(r.level.first10ms, reference.first10ms - 12.0);
            EXPECT_NEAR(r.level.settled, reference.settled, 6.0);
        }
    }
}

// States set on one thread while another renders without pause: neither
// waits for the other for good, and the last state set is what plays next.
TEST_F(HostStatePlugin, StatesSetWhileAnotherThreadRendersEndWithTheLastOne) {
    auto p = VstPlugin::load(LYRANT_INSTRUMENT_VST, kRate, 256);
    const std::vector<uint8_t> program = p->getChunk();
    const Onset reference = playChord(*p);
    p->setParameter(kOutputVolume, 0.0f);
    const std::vector<uint8_t> muted = p->getChunk();

    std::atomic<bool> setting{true};
    std::thread audio([&] {
        while (setting.load())
            p->render(256);
    });
    for (int round = 0; round < 20; ++round)
        p->setChunk(round % 2 == 0 ? muted : program);
    setting.store(false);
    audio.join();

    const Onset after = playChord(*p);
    EXPECT_NEAR(after.settled, reference.settled, 6.0);
}

#endif

#if defined(LYRANT_INSTRUMENT_VST)

namespace {

// The editor opens here.
class HostStateWithEditor : public plugin_tests::WithDisplay<plugin_tests::FreshHomeTest> {};

}  // namespace

// While an editor is open the host's thread that opened it runs the plug-in's
// messages. A state set on that thread, or on another one while it idles,
// has been applied completely when the host's call returns, suspended or not.
TEST_F(HostStateWithEditor, StateSetWhileTheEditorIsOpenAppliesBeforeTheCallReturns) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (xvfb-run)";
    auto p = VstPlugin::load(LYRANT_INSTRUMENT_VST, kRate, 256);
    const std::vector<uint8_t> program = p->getChunk();
    const float programVolume = p->getParameter(kOutputVolume);
    p->setParameter(kOutputVolume, 0.0f);
    const std::vector<uint8_t> muted = p->getChunk();
    ASSERT_NE(programVolume, 0.0f);
    ASSERT_TRUE(p->openEditor());

    for (bool suspended : {true, false}) {
        SCOPED_TRACE(suspended ? "suspended" : "processing");
        if (suspended)
            p->suspend();
        // On the editor's thread.
        p->setChunk(program);
        EXPECT_NEAR(p->getParameter(kOutputVolume), programVolume, 1e-6);
        p->setChunk(muted);
        EXPECT_EQ(p->getParameter(kOutputVolume), 0.0f);

        // On another thread while the editor's thread idles.
        std::atomic<bool> done{false};
        float volumeAtReturn = -1.0f;
        std::thread host([&] {
            p->setChunk(program);
            volumeAtReturn = p->getParameter(kOutputVolume);
            done.store(true);
        });
        while (!done.load()) {
            p->idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        host.join();
        EXPECT_NEAR(volumeAtReturn, programVolume, 1e-6);
        if (suspended)
            p->resume();
        const Onset level = playChord(*p);
        EXPECT_GT(level.settled, -40.0);
    }
    p->closeEditor();
}

// A host's main thread (the one that opened the editor, which runs the
// plug-in's messages) is busy elsewhere while a worker sets states. Each call
// returns without waiting for it: the parameters, the chunk the host reads
// back and the sound are already those of the last state, and a state that
// cannot be loaded changes nothing. When the main thread runs the plug-in's
// messages again the document follows, and the host hears that the program
// changed, never that the inputs and outputs did.
TEST_F(HostStateWithEditor, WorkerSetsStatesWhileTheMainThreadIsBusy) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (xvfb-run)";
    auto p = VstPlugin::load(LYRANT_INSTRUMENT_VST, kRate, 256);
    const Onset reference = playChord(*p);
    // With a program list: the chunk read back at once must carry it too. As
    // the plug-in writes it back (its own line breaks).
    p->setChunk(plugin_tests::withMidiPrograms(p->getChunk()));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<uint8_t> program = p->getChunk();
    ASSERT_NE(plugin_tests::asText(program).find("MIDIProgramChangeList"), std::string::npos);
    const float programVolume = p->getParameter(kOutputVolume);
    p->setParameter(kOutputVolume, 0.5f);
    const std::vector<uint8_t> quiet = p->getChunk();
    p->setParameter(kOutputVolume, 0.0f);
    const std::vector<uint8_t> muted = p->getChunk();
    const std::vector<uint8_t> corrupt = plugin_tests::stateChunk("<Program");
    const std::vector<uint8_t> noParameters =
        plugin_tests::stateChunk("<Program Version=\"6\" Application=\"Lyrant\" Name=\"Empty\"/>");
    ASSERT_NE(programVolume, 0.0f);
    ASSERT_TRUE(p->openEditor());

    const auto runMessages = [&] {
        for (int i = 0; i < 20; ++i) {
            p->idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    const struct {
        const char* name;
        std::vector<const std::vector<uint8_t>*> states;
    } cases[] = {
        {"one state", {&program}},
        {"the last of two", {&quiet, &program}},
        {"a corrupt one after it", {&program, &corrupt}},
        {"one without parameters after it", {&program, &noParameters}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p->setChunk(muted);  // on the main thread: at once
        runMessages();
        const int ioChanges = p->ioChangedCount();

        float volumeAtReturn = -1.0f;
        std::vector<uint8_t> chunkAtReturn;
        Onset level{};
        std::thread worker([&] {
            for (const auto* state : c.states)
                p->setChunk(*state);
            volumeAtReturn = p->getParameter(kOutputVolume);
            chunkAtReturn = p->getChunk();
            level = playChord(*p);
        });
        worker.join();  // the main thread runs no messages meanwhile
        EXPECT_NEAR(volumeAtReturn, programVolume, 1e-6);
        EXPECT_TRUE(chunkAtReturn == program) << plugin_tests::asText(chunkAtReturn);
        EXPECT_NEAR(level.settled, reference.settled, 6.0);

        runMessages();
        EXPECT_TRUE(p->getChunk() == program) << plugin_tests::asText(p->getChunk());
        EXPECT_EQ(p->ioChangedCount(), ioChanges);
    }
    p->setChunk(muted);  // takes down the alert of the last failed state
    runMessages();
    p->closeEditor();
}

#endif
