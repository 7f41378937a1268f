// The test host against hosttest-vst, a small JUCE plug-in built like the
// deliverables: out = in * Gain + Offset, 1.0 added on each note-on sample, the
// chunk an XML element with both parameters, the note count and the tempo and
// transport seen last.
#include "PluginTestSupport.h"

#include <pluginterfaces/fst/fst.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <random>
#include <regex>
#include <thread>

using lyrant::vsthost::AudioChannels;
using lyrant::vsthost::AutomationRecord;
using lyrant::vsthost::VstLoadError;
using lyrant::vsthost::VstPlugin;
using plugin_tests::asText;

namespace {

const char* const pluginPath = LYRANT_HOSTTEST_VST;

std::string attribute(const std::vector<uint8_t>& chunk, const std::string& name) {
    const std::string text = asText(chunk);
    std::smatch m;
    if (std::regex_search(text, m, std::regex(name + "=\"([^\"]*)\"")))
        return m[1];
    return {};
}

AudioChannels constantInput(float value, size_t numSamples) {
    return AudioChannels(2, std::vector<float>(numSamples, value));
}

// Threads of this process (JUCE does not name its threads on Linux).
int threadCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

bool libraryMapped(const std::string& fileName) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(fileName) != std::string::npos)
            return true;
    return false;
}

using plugin_tests::waitFor;

class HostTestPlugin : public plugin_tests::FreshHomeTest {};

}  // namespace

TEST_F(HostTestPlugin, IdentityFlagsAndExports) {
    EXPECT_TRUE(VstPlugin::exportsSymbol(pluginPath, "VSTPluginMain"));
    EXPECT_TRUE(VstPlugin::exportsSymbol(pluginPath, "main"));
    EXPECT_FALSE(VstPlugin::exportsSymbol(pluginPath, "createPluginFilter"));

    auto plugin = VstPlugin::load(pluginPath, 48000.0, 256);
    EXPECT_EQ(plugin->effectName(), "Lyrant Host Test");
    EXPECT_EQ(plugin->productString(), "Lyrant Host Test");
    EXPECT_EQ(plugin->vendorString(), "Lyrant");
    EXPECT_EQ(plugin->vendorVersion(), 0x10203);
    EXPECT_EQ(plugin->uniqueId(), CCONST('H', 's', 't', 'T'));
    EXPECT_EQ(plugin->numInputs(), 2);
    EXPECT_EQ(plugin->numOutputs(), 2);
    EXPECT_EQ(plugin->numParameters(), 2);
    EXPECT_TRUE(plugin->hasProgramChunks());
    EXPECT_TRUE(plugin->isSynth());
    EXPECT_TRUE(plugin->canReplacing());
    EXPECT_EQ(plugin->flags() & effFlagsHasEditor, 0);
    EXPECT_EQ(plugin->category(), kPlugCategSynth);
    EXPECT_EQ(plugin->vstVersion(), kVstVersion);
    EXPECT_EQ(plugin->canDo("receiveVstMidiEvent"), 1);
    EXPECT_TRUE(plugin->wantsMidi());
    EXPECT_TRUE(plugin->isResumed());
}

TEST_F(HostTestPlugin, LoadFailuresAreClearErrors) {
    const auto notALibrary = home / "text.so";
    std::ofstream(notALibrary) << "not a shared library\n";
    struct Case {
        std::string path;
        std::string expected;
    } cases[] = {
        {(home / "missing.so").string(), "cannot load"},
        {notALibrary.string(), "cannot load"},
        {"libz.so.1", "no VSTPluginMain or main"},
    };
    for (const auto& c : cases) {
        try {
            VstPlugin::load(c.path);
            ADD_FAILURE() << c.path << " loaded";
        } catch (const VstLoadError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(VstPlugin::exportsSymbol((home / "missing.so").string(), "main"), VstLoadError);
}

TEST_F(HostTestPlugin, ParametersAndTheirTexts) {
    auto plugin = VstPlugin::load(pluginPath);
    EXPECT_EQ(plugin->parameterName(0), "Gain");
    EXPECT_EQ(plugin->parameterName(1), "Offset");
    EXPECT_EQ(plugin->parameterLabel(0), "x");
    EXPECT_EQ(plugin->findParameter("Offset"), 1);
    EXPECT_EQ(plugin->findParameter("Nothing"), -1);
    EXPECT_FLOAT_EQ(plugin->getParameter(0), 0.5f);

    plugin->setParameter(0, 0.25f);
    EXPECT_FLOAT_EQ(plugin->getParameter(0), 0.25f);
    EXPECT_EQ(plugin->parameterDisplay(0).substr(0, 4), "0.25");
    // A host's own change is not echoed back as automation.
    for (const auto& a : plugin->automation())
        EXPECT_NE(a.kind, AutomationRecord::Kind::value) << "index " << a.index;
}

TEST_F(HostTestPlugin, RendersInputParametersAndNotesAtTheirOffsets) {
    auto plugin = VstPlugin::load(pluginPath, 44100.0, 256);
    plugin->setParameter(0, 0.25f);
    plugin->setParameter(1, 0.125f);
    plugin->setInput(constantInput(1.0f, 1000));
    plugin->noteOn(10, 60, 100);
    plugin->noteOn(700, 64, 100);  // in the third block
    plugin->noteOff(900, 60);
    const AudioChannels out = plugin->render(1024);

    ASSERT_EQ(out.size(), 2u);
    for (const auto& channel : out) {
        ASSERT_EQ(channel.size(), 1024u);
        for (size_t i = 0; i < channel.size(); ++i) {
            float expected = i < 1000 ? 0.375f : 0.125f;
            if (i == 10 || i == 700)
                expected += 1.0f;
            ASSERT_FLOAT_EQ(channel[i], expected) << "sample " << i;
        }
    }
    EXPECT_EQ(plugin->pendingMidiCount(), 0u);
    EXPECT_EQ(attribute(plugin->getChunk(), "notes"), "2");
}

TEST_F(HostTestPlugin, BlockSizesGiveTheSameOutput) {
    // Also block size 0 announced to the plug-in, and 0-sample calls.
    auto renderWith = [](int32_t announced, int32_t block) {
        auto plugin = VstPlugin::load(pluginPath, 44100.0, announced);
        AudioChannels input(2, std::vector<float>(777));
        for (size_t i = 0; i < input[0].size(); ++i)
            input[0][i] = input[1][i] = std::sin(0.01f * static_cast<float>(i));
        plugin->setInput(input);
        plugin->noteOn(0, 60, 100);
        plugin->noteOn(333, 61, 100);
        plugin->noteOn(776, 62, 100);
        // A 0-sample call with real buffers (JUCE's wrapper swaps null
        // outputs for buffers of the announced size, kept from then on).
        float inL[1] = {}, inR[1] = {}, outL[1] = {}, outR[1] = {};
        float* ins[2] = {inL, inR};
        float* outs[2] = {outL, outR};
        plugin->processBlock(ins, outs, 0);
        return plugin->render(777, block);
    };
    const AudioChannels reference = renderWith(512, 512);
    EXPECT_FLOAT_EQ(reference[0][333], std::sin(3.33f) * 0.5f + 1.0f);
    const std::pair<int32_t, int32_t> sizes[] = {{512, 1}, {512, 7}, {512, 100}, {512, 511}, {0, 64}, {-5, 128}, {1, 1}};
    for (const auto& [announced, block] : sizes)
        EXPECT_EQ(renderWith(announced, block), reference) << "announced " << announced << ", blocks of " << block;
}

TEST_F(HostTestPlugin, TimeInfoReachesThePlugin) {
    auto plugin = VstPlugin::load(pluginPath, 48000.0, 480);
    plugin->render(480);
    EXPECT_EQ(std::stod(attribute(plugin->getChunk(), "tempo")), 120.0);
    EXPECT_EQ(attribute(plugin->getChunk(), "playing"), "0");
    EXPECT_EQ(plugin->timeInfo().samplePosition, 0.0);

    plugin->setTempo(140.0);
    plugin->setPlaying(true);
    plugin->render(4800);
    EXPECT_EQ(std::stod(attribute(plugin->getChunk(), "tempo")), 140.0);
    EXPECT_EQ(attribute(plugin->getChunk(), "playing"), "1");
    EXPECT_EQ(plugin->timeInfo().samplePosition, 4800.0);
    EXPECT_NEAR(plugin->timeInfo().ppqPosition, 0.1 * 140.0 / 60.0, 1e-9);
}

TEST_F(HostTestPlugin, ChunkRoundTripsIntoAFreshInstance) {
    std::vector<uint8_t> chunk;
    {
        auto plugin = VstPlugin::load(pluginPath);
        plugin->setParameter(0, 0.75f);
        plugin->setParameter(1, 0.25f);
        plugin->noteOn(5, 60, 90);
        plugin->noteOn(6, 62, 90);
        plugin->noteOn(7, 64, 90);
        plugin->setTempo(97.5);
        plugin->render(512);
        chunk = plugin->getChunk();
        EXPECT_EQ(plugin->getChunk(true), chunk);  // the one program is the whole state
    }
    const std::string text = asText(chunk);
    EXPECT_EQ(text.rfind("<?xml", 0), 0u) << text;
    EXPECT_EQ(attribute(chunk, "notes"), "3");
    EXPECT_EQ(attribute(chunk, "tempo"), "97.5");

    auto fresh = VstPlugin::load(pluginPath);
    EXPECT_NE(fresh->getChunk(), chunk);
    fresh->setChunk(chunk);
    EXPECT_EQ(fresh->getChunk(), chunk);
    EXPECT_FLOAT_EQ(fresh->getParameter(0), 0.75f);
    EXPECT_FLOAT_EQ(fresh->getParameter(1), 0.25f);

    // The plug-in's own changes come back as automation, and its display
    // update later from its message thread, without the host idling it.
    bool sawGain = false;
    for (const auto& a : fresh->automation())
        sawGain = sawGain || (a.kind == AutomationRecord::Kind::value && a.index == 0 && a.value == 0.75f);
    EXPECT_TRUE(sawGain);
    EXPECT_TRUE(waitFor([&] { return fresh->updateDisplayCount() > 0; }));
    EXPECT_TRUE(fresh->unknownOpcodes().empty());

    // Program chunks go the same way.
    auto third = VstPlugin::load(pluginPath);
    third->setChunk(chunk, true);
    EXPECT_EQ(third->getChunk(), chunk);
}

TEST_F(HostTestPlugin, HostileChunksLeaveAWorkingInstance) {
    auto plugin = VstPlugin::load(pluginPath);
    plugin->setParameter(0, 0.3f);
    plugin->render(64);  // the state records the tempo it saw
    const auto before = plugin->getChunk();

    auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    std::mt19937 random(1234);
    std::vector<uint8_t> noise(4096);
    for (auto& b : noise)
        b = static_cast<uint8_t>(random());
    std::vector<uint8_t> truncated(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(before.size() / 2));
    std::vector<uint8_t> zeros(100, 0);
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"empty", {}},
        {"random bytes", noise},
        {"truncated", truncated},
        {"zero bytes", zeros},
        {"wrong element", bytes("<?xml version=\"1.0\"?><Other gain=\"1\"/>")},
        {"entity bomb", bytes("<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e \"&e;&e;\">]><HostTest gain=\"&e;\"/>")},
        {"not xml", bytes("HostTest gain=1")},
    };
    for (const auto& [name, data] : cases) {
        plugin->setChunk(data);
        plugin->setChunk(data, true);
        EXPECT_EQ(plugin->getChunk(), before) << name;
        EXPECT_EQ(plugin->render(64).size(), 2u) << name;
    }
    // Out-of-range values are clamped, not taken.
    plugin->setChunk(bytes("<HostTest gain=\"7\" offset=\"-3\" notes=\"-9\"/>"));
    EXPECT_FLOAT_EQ(plugin->getParameter(0), 1.0f);
    EXPECT_FLOAT_EQ(plugin->getParameter(1), 0.0f);
    EXPECT_EQ(attribute(plugin->getChunk(), "notes"), "0");
}

TEST_F(HostTestPlugin, LoadUnloadAndLoadAgain) {
    const std::string fileName = std::filesystem::path(pluginPath).filename();
    const int threadsBefore = threadCount();
    for (int round = 0; round < 3; ++round) {
        auto a = VstPlugin::load(pluginPath);
        auto b = VstPlugin::load(pluginPath);
        // One message thread. JUCE stops and restarts it around the host's
        // calls; a stopped one may take a moment to leave the process.
        const auto oneMessageThread = [&] { return threadCount() == threadsBefore + 1; };
        EXPECT_TRUE(waitFor(oneMessageThread)) << "round " << round;
        a->noteOn(0, 60, 100);
        EXPECT_FLOAT_EQ(a->render(64)[0][0], 1.0f);
        // The host's idle borrows the message thread role and gives it back.
        a->setChunk(a->getChunk());
        a->idle();
        EXPECT_GT(a->updateDisplayCount(), 0);
        EXPECT_TRUE(waitFor(oneMessageThread)) << "round " << round;
        // One closes while the other keeps working; the order alternates.
        auto& first = round % 2 == 0 ? a : b;
        auto& second = round % 2 == 0 ? b : a;
        first.reset();
        second->setChunk(second->getChunk());
        EXPECT_EQ(second->render(64).size(), 2u);
        second.reset();
        // The host closed the library at once. It stays mapped (linked not to
        // be unmapped), and the wrapper's message thread, stopped by the last
        // close, is gone.
        EXPECT_TRUE(libraryMapped(fileName)) << "round " << round;
        EXPECT_TRUE(waitFor([&] { return threadCount() == threadsBefore; })) << "round " << round;
    }
}

// The opcodes fst leaves unnumbered travel under the numbers hosts know:
// audioMasterUpdateDisplay 42, audioMasterIOChanged 13, effSetBypass 44,
// effGetTailSize 52. The host answers only those numbers.
TEST_F(HostTestPlugin, UnnumberedOpcodesTravelUnderTheirRealNumbers) {
    auto plugin = VstPlugin::load(pluginPath, 48000.0, 64);
    plugin->setParameter(0, 0.5f);
    plugin->setParameter(1, 0.25f);

    // A state load updates the host's display; a new latency is an I/O
    // change with the new initial delay.
    const auto withoutLatency = plugin->getChunk();
    const auto chunk = std::regex_replace(asText(withoutLatency), std::regex("<HostTest "), "<HostTest latency=\"77\" ");
    plugin->setChunk(std::vector<uint8_t>(chunk.begin(), chunk.end()));
    EXPECT_TRUE(waitFor([&] { return plugin->updateDisplayCount() > 0 && plugin->ioChangedCount() > 0; }));
    EXPECT_EQ(plugin->effect()->initialDelay, 77);
    EXPECT_TRUE(plugin->unknownOpcodes().empty());

    // Tail: a quarter second in samples at the current rate.
    EXPECT_EQ(plugin->tailSize(), 12000);
    plugin->setSampleRate(44100.0);
    EXPECT_EQ(plugin->tailSize(), 11025);

    // Bypass: the answer is JUCE's, and the audio passes unchanged.
    EXPECT_EQ(plugin->canDo("bypass"), 1);
    plugin->setChunk(withoutLatency);  // bypassing with a latency would need a delay line
    const auto processed = [&] {
        plugin->setInput(constantInput(0.5f, 64));
        return plugin->render(64)[0][10];
    };
    EXPECT_FLOAT_EQ(processed(), 0.5f * 0.5f + 0.25f);
    EXPECT_EQ(plugin->setBypass(true), 1);
    EXPECT_FLOAT_EQ(processed(), 0.5f);
    EXPECT_EQ(plugin->setBypass(false), 1);
    EXPECT_FLOAT_EQ(processed(), 0.5f * 0.5f + 0.25f);
}
