// The plug-in core in-process, through the test processor that records the
// hooks it is called with.
#include "CoreTestProcessor.h"

#include "LockCounter.h"
#include "MessagePump.h"
#include "tests/support/TempHome.h"

#include "core/presets/DocumentState.h"
#include "core/files/CheckedWrite.h"
#include "core/files/FileSystem.h"
#include "core/files/LogFile.h"
#include "core/files/Utf8Bytes.h"
#include "core/midi/MidiInputQueue.h"
#include "core/midi/MidiProgramLoader.h"
#include "core/midi/MidiPrograms.h"
#include "core/presets/PresetFileParser.h"
#include "core/presets/PresetListCache.h"
#include "core/presets/PresetXml.h"
#include "core/presets/RecentPresets.h"
#include "core/files/SettingsFile.h"
#include "core/parameters/Broadcaster.h"
#include "core/parameters/UndoHistory.h"
#include "engine/Renderer.h"
#include "engine/RendererImpl.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include <sys/stat.h>

using coretest::CoreTestProcessor;
using testing_support::pumpMessagesUntil;

namespace {

using Wrapper = juce::AudioProcessor::WrapperType;

// Sets the wrapper type the framework gives the next processor.
struct ScopedWrapperType {
    explicit ScopedWrapperType(Wrapper type) { juce::AudioProcessor::setTypeOfNextNewPlugin(type); }
    ~ScopedWrapperType() { juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined); }
};

class PluginCoreTest : public ::testing::Test {
protected:
    void SetUp() override { logging::LogFile::deleteInstance(); }
    void TearDown() override {
        processor.reset();
        logging::LogFile::deleteInstance();
    }

    CoreTestProcessor& make(coretest::Options options = {}) {
        processor = std::make_unique<CoreTestProcessor>(options);
        return *processor;
    }

    // A processor whose MIDI program 5 links the user preset "Quiet" (Gain
    // 0.25), its loader running, prepared at 48 kHz in blocks of 256.
    CoreTestProcessor& makeWithQuietOnProgram5() {
        auto& p = make();
        const auto file = filesystem::toFile(p.getFileSystem()->getFolder("Presets")).getChildFile("Quiet.xml");
        EXPECT_TRUE(file.replaceWithText(
            "<Program Version=\"6\" Application=\"Lyrant\" Name=\"Quiet\"><Parameters Gain=\"0.25\"/></Program>"));
        p.getMidiPrograms()->set(5, "Quiet", "[User]/Quiet.xml");
        p.getMidiPrograms()->broadcast();
        EXPECT_TRUE(pumpMessagesUntil([&] { return p.getMidiProgramLoader()->isThreadRunning(); }, 2000));
        EXPECT_FLOAT_EQ(p.getParameter(coretest::kGain), 1.0f);
        p.prepareToPlay(48000.0, 256);
        return p;
    }

    // The log's lines without their time stamps.
    std::vector<std::string> logLines() const {
        std::vector<std::string> out;
        juce::StringArray lines;
        lines.addLines(logging::LogFile::defaultLocation().loadFileAsString());
        for (const auto& line : lines) {
            const int dash = line.indexOf(" - ");
            if (dash < 0)
                continue;
            out.push_back(line.substring(dash + 3).trim().toStdString());
        }
        return out;
    }

    static bool inOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
        auto it = lines.begin();
        for (const auto& w : wanted) {
            it = std::find_if(it, lines.end(), [&](const std::string& l) { return l.find(w) != std::string::npos; });
            if (it == lines.end())
                return false;
            ++it;
        }
        return true;
    }

    static bool contains(const std::vector<std::string>& lines, const std::string& text) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }

    TempHome home;
    std::unique_ptr<CoreTestProcessor> processor;
};

juce::MidiBuffer midiOf(std::initializer_list<std::pair<int, juce::MidiMessage>> events) {
    juce::MidiBuffer midi;
    for (const auto& [pos, m] : events)
        midi.addEvent(m, pos);
    return midi;
}

// The XML text of a state chunk.
juce::String chunkText(const juce::MemoryBlock& block) {
    if (block.getSize() < 9)
        return {};
    return juce::String::fromUTF8(static_cast<const char*>(block.getData()) + 8,
                                  static_cast<int>(block.getSize() - 9));
}

std::vector<std::string> without(const std::vector<std::string>& calls, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& c : calls)
        if (c.rfind(prefix, 0) != 0)
            out.push_back(c);
    return out;
}

} // namespace

// ---- construction

TEST_F(PluginCoreTest, ConstructionLogsItsStepsInOrder) {
    struct Case {
        Wrapper wrapper;
        coretest::Options options;
        std::string running;
        bool crashHandler;
        bool programHandler;
    };
    const Case cases[] = {
        {juce::AudioProcessor::wrapperType_VST, {true, true}, "Running as vst", false, true},
        {juce::AudioProcessor::wrapperType_VST, {false, false}, "Running as vst", false, false},
        {juce::AudioProcessor::wrapperType_Standalone, {true, true}, "Running as standalone", true, true},
        {juce::AudioProcessor::wrapperType_VST3, {true, true}, "Running as vst3", false, false},
    };
    for (const auto& c : cases) {
        logging::LogFile::deleteInstance();
        logging::LogFile::defaultLocation().deleteFile();
        {
            ScopedWrapperType wrapper(c.wrapper);
            make(c.options);
        }
        std::vector<std::string> wanted = {c.running, "Opening preferences file", "Preferences opened OK"};
        if (c.crashHandler)
            wanted.push_back("Installing global crash handler");
        for (const char* s : {"Creating filesystem", "Opening factory presets", "Creating document for current state"})
            wanted.push_back(s);
        if (c.programHandler)
            wanted.push_back("Creating MIDI program change handler");
        wanted.push_back("Creating audio renderer");
        wanted.push_back("Setting preset state to default");
        const auto lines = logLines();
        EXPECT_TRUE(inOrder(lines, wanted)) << c.running;
        EXPECT_EQ(contains(lines, "Installing global crash handler"), c.crashHandler) << c.running;
        EXPECT_EQ(contains(lines, "Creating MIDI program change handler"), c.programHandler) << c.running;
        EXPECT_EQ(processor->getMidiPrograms() != nullptr, c.programHandler) << c.running;
        EXPECT_EQ(processor->isMidiMappingEnabled(), c.options.mapping && c.wrapper != Wrapper::wrapperType_VST3);
        // Under VST3 the mappings exist but are off.
        EXPECT_EQ(processor->getMidiMappings() != nullptr, c.options.mapping) << c.running;
        EXPECT_EQ(processor->getMaxBlockSize(), 128);
        EXPECT_EQ(processor->getAudioSampleRate(), 44100.0f);
        processor.reset();
    }
}

TEST_F(PluginCoreTest, FinishSetupLoadsMappingsDefaultRecentsAndDefaultPreset) {
    ScopedWrapperType wrapper(juce::AudioProcessor::wrapperType_VST);
    {
        auto settings = GlobalSettings::open();
        settings->setValue("DefaultPresetFX", "[Fact]/5");
        settings->saveIfNeeded();
    }
    {
        auto& p = make();
        p.getMidiMappings()->map(coretest::kLevel, MidiMapping{7, 0});
        p.addRecentPreset("[User]/older.xml");
    }
    processor.reset();

    auto& p = make();
    EXPECT_TRUE(p.getMidiMappings()->isMapped(coretest::kLevel));
    EXPECT_EQ(p.getDocumentState()->getAttributes().getUrl(), "[Fact]/5");
    ASSERT_GE(p.getRecentPresets()->size(), 2);
    EXPECT_EQ(p.getRecentPresets()->get(0), "[Fact]/5");
    EXPECT_EQ(p.getRecentPresets()->get(1), "[User]/older.xml");
    EXPECT_EQ(p.getDocumentState()->getBrowserFolderUrl(), "[Fact]");
    EXPECT_FALSE(p.getUndoHistory()->canUndo());
    const auto lines = logLines();
    EXPECT_TRUE(inOrder(lines, {"Setting preset state to default", "Loading preset from [Fact]/5", "Preset loaded OK"}));
}

// A preset load writes no settings file (each one was synced with its folder
// on the message thread): the recent presets go with the store's next save,
// and at the latest as the plug-in goes.
TEST_F(PluginCoreTest, RecentPresetsAreKeptWithoutAWriteAtEachLoad) {
    ScopedWrapperType wrapper(juce::AudioProcessor::wrapperType_VST);
    const auto file = GlobalSettings::defaultLocations().settingsFile;
    std::atomic<int> writes{0};
    filesystem::setWriteFaultForTesting([&writes, file](filesystem::WriteStep step, const juce::File& target) {
        if (step == filesystem::WriteStep::create && target == file)
            ++writes;
        return 0;
    });
    {
        auto& p = make();
        const int before = writes;
        p.addRecentPreset("[User]/a.xml");
        p.addRecentPreset("[User]/b.xml");
        EXPECT_EQ(writes, before) << "a preset load wrote the settings";
    }
    processor.reset();
    filesystem::setWriteFaultForTesting({});
    auto settings = GlobalSettings::open();
    RecentPresets recent(10);
    recent.load(settings.get());
    ASSERT_GE(recent.size(), 2);
    EXPECT_EQ(recent.get(0), "[User]/b.xml");
    EXPECT_EQ(recent.get(1), "[User]/a.xml");
}

TEST_F(PluginCoreTest, DeletedDefaultPresetIsNotLoadedButSetsTheBrowserFolder) {
    ScopedWrapperType wrapper(juce::AudioProcessor::wrapperType_VST);
    {
        auto settings = GlobalSettings::open();
        settings->setValue("DefaultPresetFX", "[Fact]/7");
        GlobalSettings::setDeletedFactoryPresets(settings.get(), URLs("[FACT]/7"));
        settings->saveIfNeeded();
    }
    auto& p = make();
    EXPECT_NE(p.getDocumentState()->getAttributes().getUrl(), "[Fact]/7");
    EXPECT_EQ(p.getRecentPresets()->size(), 0);
    EXPECT_EQ(p.getDocumentState()->getBrowserFolderUrl(), "[Fact]");
}

TEST_F(PluginCoreTest, DestructorSavesRecentPresetsAndMappings) {
    ScopedWrapperType wrapper(juce::AudioProcessor::wrapperType_VST);
    auto& p = make();
    p.getRecentPresets()->add("[User]/kept.xml");
    p.getMidiMappings()->map(coretest::kGain, MidiMapping{11, 2});
    processor.reset();
    auto settings = GlobalSettings::open();
    EXPECT_TRUE(settings->getValue("RecentFiles").contains("[User]/kept.xml"));
    EXPECT_TRUE(settings->getValue("Mappings").contains("Gain"));
}

// ---- audio path

TEST_F(PluginCoreTest, HostBlocksAreCutAtThePreparedSizeAndMidiReachesTheHooksAtSubBlockOffsets) {
    auto& p = make();
    p.prepareToPlay(48000.0, 256);
    p.clearCalls();
    juce::AudioBuffer<float> buffer(2, 1000);
    buffer.clear();
    auto midi = midiOf({{600, juce::MidiMessage::noteOn(3, 60, static_cast<juce::uint8>(100))},
                        {10, juce::MidiMessage::pitchWheel(1, 16383)},
                        {300, juce::MidiMessage::channelPressureChange(2, 127)},
                        {999, juce::MidiMessage::aftertouchChange(1, 61, 127)}});
    p.processBlock(buffer, midi);
    EXPECT_EQ(p.subBlocks(), (std::vector<int>{256, 256, 256, 232}));
    const std::vector<std::string> expected = {
        "block 256", "pitch 10 1 0.9999", "block 256", "pressure 44 2 1.0000",
        "block 256", "noteOn 88 60 100 3", "block 232", "aftertouch 231 61 1 1.0000"};
    EXPECT_EQ(p.takeCalls(), expected);
    EXPECT_TRUE(p.takeMidiInActivity());
    EXPECT_FALSE(p.takeMidiInActivity());
}

TEST_F(PluginCoreTest, SustainHoldsNoteOffsUntilThePedalFalls) {
    auto& p = make({false, false});
    p.prepareToPlay(48000.0, 512);
    p.clearCalls();
    juce::AudioBuffer<float> buffer(2, 512);
    auto midi = midiOf({{1, juce::MidiMessage::controllerEvent(1, 64, 64)},
                        {2, juce::MidiMessage::noteOff(1, 60)},
                        {3, juce::MidiMessage::noteOn(2, 62, static_cast<juce::uint8>(0))},
                        {4, juce::MidiMessage::controllerEvent(5, 123, 0)},
                        {9, juce::MidiMessage::controllerEvent(3, 64, 0)},
                        {10, juce::MidiMessage::noteOff(1, 64)}});
    p.processBlock(buffer, midi);
    const std::vector<std::string> expected = {"cc 1 64 1 0.5039", "allNotesOff 4 5",    "noteOff 9 60 1",
                                               "noteOff 9 62 2",   "cc 9 64 3 0.0000", "noteOff 10 64 1"};
    EXPECT_EQ(without(p.takeCalls(), "block"), expected);
}

TEST_F(PluginCoreTest, QueuedEventsReachTheEngineAndSuspensionOnlyCollectsThem) {
    auto& p = make();
    p.prepareToPlay(48000.0, 128);
    juce::AudioBuffer<float> buffer(2, 300);
    juce::MidiBuffer midi;
    const auto fill = [&] {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 1.0f, 300);
    };
    fill();
    p.processBlock(buffer, midi);
    EXPECT_FLOAT_EQ(buffer.getSample(0, 299), 1.0f);

    p.suspendProcessing(true);
    p.setValue(coretest::kGain, 0, 0.25f);
    fill();
    buffer.setSample(1, 7, 3.0f);
    p.processBlock(buffer, midi);
    // A block that is not rendered passes the input as it came.
    EXPECT_FLOAT_EQ(buffer.getSample(1, 7), 3.0f);
    EXPECT_FLOAT_EQ(buffer.getSample(0, 0), 1.0f);
    EXPECT_EQ(p.getProcessingLoad()->loadPercent.load(), 0.0f);

    p.suspendProcessing(false);
    fill();
    p.processBlock(buffer, midi);
    EXPECT_FLOAT_EQ(buffer.getSample(0, 0), 0.25f);
    EXPECT_FLOAT_EQ(buffer.getSample(1, 299), 0.25f);
    EXPECT_GT(p.getProcessingLoad()->loadPercent.load(), 0.0f);
    EXPECT_LE(p.getProcessingLoad()->loadPercent.load(), 100.0f);

    // Audio that stops (a JACK server that shut down): the load falls to 0
    // instead of staying at its last figure.
    p.releaseResources();
    EXPECT_EQ(p.getProcessingLoad()->loadPercent.load(), 0.0f);
}

TEST_F(PluginCoreTest, ImpossibleHostSettingsKeepThePreviousValues) {
    auto& p = make();
    p.prepareToPlay(0.0, 0);
    EXPECT_EQ(p.getMaxBlockSize(), 128);
    EXPECT_EQ(p.getAudioSampleRate(), 44100.0f);
    p.prepareToPlay(48000.0, 64);
    p.prepareToPlay(-1.0, -5);
    EXPECT_EQ(p.getMaxBlockSize(), 64);
    EXPECT_EQ(p.getAudioSampleRate(), 48000.0f);
    juce::AudioBuffer<float> empty(2, 0);
    juce::MidiBuffer midi;
    p.processBlock(empty, midi);
    EXPECT_EQ(p.getProcessingLoad()->loadPercent.load(), 0.0f);
}

// Rates outside 8 kHz .. 384 kHz run as the nearest supported rate, in the
// core and in the engine, and the log says so; rates that are no rate at all
// keep the previous one.
TEST_F(PluginCoreTest, UnsupportedSampleRatesRunAsTheNearestSupportedOne) {
    auto& p = make();
    struct Case {
        double announced;
        float runs;
        const char* logged;  // null: nothing logged
    };
    const Case cases[] = {{1.0, 8000.0f, "Sample rate 1 Hz is not supported: running at 8000 Hz"},
                          {7999.5, 8000.0f, "Sample rate 7999.5 Hz is not supported: running at 8000 Hz"},
                          {8000.0, 8000.0f, nullptr},
                          {384000.0, 384000.0f, nullptr},
                          {1e7, 384000.0f, "Sample rate 10000000 Hz is not supported: running at 384000 Hz"},
                          {std::numeric_limits<double>::infinity(), 384000.0f, nullptr},
                          {std::numeric_limits<double>::quiet_NaN(), 384000.0f, nullptr},
                          {96000.0, 96000.0f, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.announced);
        p.prepareToPlay(c.announced, 256);
        EXPECT_EQ(p.getAudioSampleRate(), c.runs);
        EXPECT_EQ(p.getRenderer()->impl().getSampleRate(), c.runs);
        if (c.logged != nullptr)
            EXPECT_TRUE(contains(logLines(), c.logged));
    }
}

TEST_F(PluginCoreTest, PrepareReportsChannelCountsOnceAndCallsTheEngineHooks) {
    auto& p = make();
    p.clearCalls();
    p.prepareToPlay(48000.0, 256);
    p.prepareToPlay(44100.0, 512);
    p.reset();
    p.releaseResources();
    // Every prepare ends with a reset: processing starts from a clean state.
    EXPECT_EQ(p.takeCalls(), (std::vector<std::string>{"channels 2 2", "prepare 48000 256", "reset",
                                                        "prepare 44100 512", "reset", "reset", "release"}));
    EXPECT_FALSE(p.getProcessingLoad()->prepared.load());
}

// A host block of 3,000 MIDI messages, each note posting eight engine
// events, far more than one event list holds. Spread over 400 frames, every
// message plays at its frame (the block is rendered in parts, within one
// sub-block for the hooks): the first note-off's gain of 0 starts at frame
// 400. Piled on one frame, the note-ons the list has no room for are dropped,
// counted and logged, but every note-off and all-notes-off still reaches the
// hooks and its events the engine (the last note-off's gain of 0 plays).
TEST_F(PluginCoreTest, AFloodOfMidiPlaysAtItsFramesAndAPileLeavesRoomForEveryRelease) {
    for (const bool piled : {false, true}) {
        SCOPED_TRACE(piled ? "piled on one frame" : "spread over 400 frames");
        auto& p = make({false, false});
        p.prepareToPlay(48000.0, 512);
        p.eventsPerNote = 8;
        p.clearCalls();
        juce::MidiBuffer midi;
        for (int i = 0; i < 2900; ++i)
            midi.addEvent(juce::MidiMessage::noteOn(1, i % 128, static_cast<juce::uint8>(100)),
                          piled ? 0 : i * 400 / 2900);
        for (int i = 0; i < 99; ++i)
            midi.addEvent(juce::MidiMessage::noteOff(1, i), piled ? 0 : 400 + i);
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 123, 0), piled ? 0 : 500);
        juce::AudioBuffer<float> buffer(2, 512);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 1.0f, 512);
        p.processBlock(buffer, midi);

        const auto calls = p.takeCalls();
        const auto count = [&](const std::string& prefix) {
            return std::count_if(calls.begin(), calls.end(),
                                 [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
        };
        EXPECT_EQ(count("noteOff "), 99);
        EXPECT_EQ(count("allNotesOff "), 1);
        const auto noteOns = count("noteOn ");
        EXPECT_EQ(p.getDroppedEventCount(), 0);
        EXPECT_EQ(count("block "), 1);
        EXPECT_EQ(calls.front(), "block 512");
        EXPECT_FLOAT_EQ(buffer.getSample(0, 511), 0.0f);
        EXPECT_FLOAT_EQ(buffer.getSample(1, 511), 0.0f);
        p.releaseResources();
        if (piled) {
            EXPECT_GT(noteOns, 100);
            EXPECT_LT(noteOns, 2900);
            EXPECT_EQ(p.getDroppedMidiCount(), 2900 - noteOns);
            EXPECT_TRUE(contains(logLines(), "MIDI messages dropped (too many in one block): " +
                                                 std::to_string(2900 - noteOns)));
        } else {
            EXPECT_EQ(noteOns, 2900);
            EXPECT_EQ(p.getDroppedMidiCount(), 0);
            EXPECT_FALSE(contains(logLines(), "MIDI messages dropped"));
            EXPECT_FLOAT_EQ(buffer.getSample(0, 399), 1.0f);
            EXPECT_FLOAT_EQ(buffer.getSample(0, 400), 0.0f);
        }
    }
}

// A crowded block is rendered in parts; each part's notes meet the transport
// position of the part's first frame (a tempo-synced patch follows it), not
// that of the block's start. The host plays at 120 beats per minute from
// quarter note 8.
TEST_F(PluginCoreTest, EachPartOfACrowdedBlockGetsThePositionOfItsFirstFrame) {
    struct Transport : juce::AudioPlayHead {
        juce::Optional<PositionInfo> getPosition() const override {
            PositionInfo info;
            info.setIsPlaying(true);
            info.setBpm(120.0);
            info.setPpqPosition(8.0);
            info.setTimeInSamples(int64_t{0});
            return info;
        }
    } transport;
    auto& p = make({false, false});
    p.setPlayHead(&transport);
    p.prepareToPlay(48000.0, 512);
    p.eventsPerNote = 8;
    p.clearCalls();
    juce::MidiBuffer midi;
    constexpr int kNotes = 2900;
    const auto frameOf = [](int i) { return i * 400 / kNotes; };
    for (int i = 0; i < kNotes; ++i)
        midi.addEvent(juce::MidiMessage::noteOn(1, i % 128, static_cast<juce::uint8>(100)), frameOf(i));
    juce::AudioBuffer<float> buffer(2, 512);
    buffer.clear();
    p.processBlock(buffer, midi);

    std::vector<int> offsets;  // each note-on's offset inside its part
    for (const auto& call : p.takeCalls())
        if (call.rfind("noteOn ", 0) == 0)
            offsets.push_back(std::stoi(call.substr(7)));
    const auto positions = p.noteOnPositions();
    ASSERT_EQ(offsets.size(), static_cast<std::size_t>(kNotes));
    ASSERT_EQ(positions.size(), offsets.size());
    std::set<int> partStarts;
    for (int i = 0; i < kNotes; ++i) {
        const int partStart = frameOf(i) - offsets[static_cast<std::size_t>(i)];
        partStarts.insert(partStart);
        // Two quarter notes a second.
        ASSERT_NEAR(positions[static_cast<std::size_t>(i)], 8.0 + partStart * 2.0 / 48000.0, 1e-9)
            << "note " << i << " at frame " << frameOf(i) << ", in the part from frame " << partStart;
    }
    EXPECT_GT(partStarts.size(), 4u) << "the block is rendered in parts";
}

// MIDI a host hands over with a block of no frames reaches the hooks at
// offset 0 and the engine at the start of the next block.
TEST_F(PluginCoreTest, MidiOfABlockWithoutFramesReachesTheNextBlock) {
    auto& p = make({false, false});
    p.prepareToPlay(48000.0, 256);
    p.eventsPerNote = 2;
    p.clearCalls();
    juce::AudioBuffer<float> none(2, 0);
    auto midi = midiOf({{0, juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100))},
                        {7, juce::MidiMessage::noteOff(1, 60)}});
    p.processBlock(none, midi);
    EXPECT_EQ(p.takeCalls(), (std::vector<std::string>{"noteOn 0 60 100 1", "noteOff 0 60 1"}));

    juce::AudioBuffer<float> buffer(2, 256);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 1.0f, 256);
    juce::MidiBuffer nothing;
    p.processBlock(buffer, nothing);
    EXPECT_FLOAT_EQ(buffer.getSample(0, 0), 0.0f);  // the note-off's gain of 0
    EXPECT_FLOAT_EQ(buffer.getSample(1, 255), 0.0f);
}

// MIDI a host places before its block or past its end reaches the hooks at
// the block's first or last frame, in a block cut into sub-blocks and in one
// that is not.
TEST_F(PluginCoreTest, MidiOutsideTheHostBlockPlaysAtItsFirstOrLastFrame) {
    auto& p = make({false, false});
    p.prepareToPlay(48000.0, 256);
    const struct {
        int frames;
        std::vector<std::string> calls;
    } cases[] = {
        {1000, {"block 256", "noteOn 0 60 100 1", "block 256", "block 256", "block 232", "noteOff 231 60 1"}},
        {200, {"block 200", "noteOn 0 60 100 1", "noteOff 199 60 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        p.clearCalls();
        juce::AudioBuffer<float> buffer(2, c.frames);
        buffer.clear();
        auto midi = midiOf({{-5, juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100))},
                            {c.frames + 40, juce::MidiMessage::noteOff(1, 60)}});
        p.processBlock(buffer, midi);
        EXPECT_EQ(p.takeCalls(), c.calls);
    }
}

// MIDI the host queued (what the VST 2 entry pushes from any thread) and the
// framework's meet in one time order, clamped into the host block and cut
// into sub-blocks, the same wherever each message came from; the sub-block
// hooks get each share.
TEST_F(PluginCoreTest, QueuedMidiAndTheFrameworksMeetInTimeOrderAcrossSubBlocks) {
    const std::vector<std::pair<int, juce::MidiMessage>> messages = {
        {10, juce::MidiMessage::pitchWheel(1, 16383)},
        {1200, juce::MidiMessage::noteOff(1, 61)},
        {600, juce::MidiMessage::noteOn(3, 60, static_cast<juce::uint8>(100))},
        {-3, juce::MidiMessage::noteOff(1, 62)},
        {300, juce::MidiMessage::channelPressureChange(2, 127)},
        {999, juce::MidiMessage::aftertouchChange(1, 61, 127)}};
    const std::vector<std::string> expectedCalls = {
        "block 256", "noteOff 0 62 1", "pitch 10 1 0.9999", "block 256", "pressure 44 2 1.0000", "block 256",
        "noteOn 88 60 100 3", "block 232", "aftertouch 231 61 1 1.0000", "noteOff 231 61 1"};
    const std::vector<std::string> expectedHookMidi = {"0:80-62 10:e0-127", "44:d1-127", "88:92-60",
                                                       "231:a0-61 231:80-61"};
    for (const char* queued : {"none", "some", "all"}) {
        SCOPED_TRACE(queued);
        auto& p = make({false, false});
        p.prepareToPlay(48000.0, 256);
        p.clearCalls();
        juce::MidiBuffer midi;
        std::vector<MidiInputEvent> pushed;
        for (std::size_t i = 0; i < messages.size(); ++i) {
            const auto& [at, m] = messages[i];
            MidiInputEvent e;
            if (std::string(queued) == "all" || (std::string(queued) == "some" && i % 2 == 1)) {
                ASSERT_TRUE(MidiInputEvent::fromBytes(at, m.getRawData(), e));
                pushed.push_back(e);
            } else {
                midi.addEvent(m, at);
            }
        }
        p.getMidiInputQueue()->push(pushed.data(), static_cast<int32_t>(pushed.size()));
        juce::AudioBuffer<float> buffer(2, 1000);
        buffer.clear();
        p.processBlock(buffer, midi);
        EXPECT_EQ(p.takeCalls(), expectedCalls);
        EXPECT_EQ(p.subBlockMidi(), expectedHookMidi);
        EXPECT_TRUE(p.takeMidiInActivity());
    }
}

// Queued MIDI of a block without frames reaches the hooks at offset 0 and
// the engine with the next block; what is queued when processing is
// prepared again belongs to the time before and never plays.
TEST_F(PluginCoreTest, QueuedMidiOfABlockWithoutFramesStaysAndAPrepareDropsTheQueue) {
    auto& p = make({false, false});
    p.prepareToPlay(48000.0, 256);
    p.eventsPerNote = 2;
    p.clearCalls();
    const auto push = [&](std::vector<std::array<juce::uint8, 3>> raw, int at) {
        std::vector<MidiInputEvent> events(raw.size());
        for (std::size_t i = 0; i < raw.size(); ++i)
            ASSERT_TRUE(MidiInputEvent::fromBytes(at, raw[i].data(), events[i]));
        p.getMidiInputQueue()->push(events.data(), static_cast<int32_t>(events.size()));
    };
    push({{0x90, 60, 100}, {0x80, 60, 0}}, 7);
    juce::AudioBuffer<float> none(2, 0);
    juce::MidiBuffer nothing;
    p.processBlock(none, nothing);
    EXPECT_EQ(p.takeCalls(), (std::vector<std::string>{"noteOn 0 60 100 1", "noteOff 0 60 1"}));
    juce::AudioBuffer<float> buffer(2, 256);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 1.0f, 256);
    p.processBlock(buffer, nothing);
    EXPECT_FLOAT_EQ(buffer.getSample(0, 0), 0.0f);  // the note-off's gain of 0

    push({{0x90, 61, 100}, {0xB0, 123, 0}}, 0);
    p.prepareToPlay(48000.0, 256);
    p.clearCalls();
    p.processBlock(buffer, nothing);
    EXPECT_EQ(p.takeCalls(), (std::vector<std::string>{"block 256"}));
}

// A note-on of a block without frames goes with a reset before the next
// block (the note belongs to the time before it); the other events queued
// meanwhile (a gain of 0.25) stay.
TEST_F(PluginCoreTest, ANoteOnOfABlockWithoutFramesGoesWithAResetAndOtherEventsStay) {
    auto& p = make({false, false});
    p.prepareToPlay(48000.0, 256);
    p.eventsPerNote = 2;  // the note-on sets the gain to 1
    p.setValue(coretest::kGain, 0, 0.25f);
    juce::AudioBuffer<float> none(2, 0);
    auto midi = midiOf({{0, juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100))}});
    p.processBlock(none, midi);
    p.reset();

    juce::AudioBuffer<float> buffer(2, 256);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 1.0f, 256);
    juce::MidiBuffer nothing;
    p.processBlock(buffer, nothing);
    EXPECT_FLOAT_EQ(buffer.getSample(0, 0), 0.25f);
    EXPECT_FLOAT_EQ(buffer.getSample(1, 255), 0.25f);
}

// A program change while the loader is busy skips the block, which passes
// the input (less what is not finite or is absurdly large: no output carries
// it), but releases still get through.
TEST_F(PluginCoreTest, SkippedBlockStillDeliversNoteOffsPedalAndAllNotesOff) {
    auto& p = make();
    p.getMidiPrograms()->set(5, "Five", "[Fact]/5");
    p.getMidiPrograms()->broadcast();
    ASSERT_TRUE(pumpMessagesUntil([&] { return p.getMidiProgramLoader()->isThreadRunning(); }, 2000));
    p.prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer held = midiOf({{0, juce::MidiMessage::controllerEvent(1, 64, 127)},
                                    {1, juce::MidiMessage::noteOff(1, 40)}});
    p.processBlock(buffer, held);
    p.clearCalls();
    auto midi = midiOf({{0, juce::MidiMessage::programChange(1, 5)},
                        {1, juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(90))},
                        {2, juce::MidiMessage::noteOff(1, 61)},
                        {3, juce::MidiMessage::controllerEvent(1, 7, 100)},
                        {4, juce::MidiMessage::controllerEvent(1, 64, 0)},
                        {5, juce::MidiMessage::controllerEvent(1, 123, 0)},
                        {6, juce::MidiMessage::controllerEvent(2, 120, 0)},
                        {7, juce::MidiMessage::controllerEvent(1, 64, 127)},
                        {8, juce::MidiMessage::noteOff(3, 41)},
                        {9, juce::MidiMessage::pitchWheel(4, 16383)},
                        {10, juce::MidiMessage::controllerEvent(4, 121, 0)}});
    const float damaged[] = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::max(), -2000.0f};
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample(c, i, i < 4 ? damaged[i] : 0.25f);
    p.processBlock(buffer, midi);
    // Reset All Controllers lifts the pedal, centres the pitch wheel and sets
    // the mod wheel and pressure to 0 here too (the wheel's own message is no
    // release and waits for no block).
    const std::vector<std::string> expected = {
        "noteOff 0 40 1", "noteOff 0 61 1", "cc 0 64 1 0.0000",   "allNotesOff 0 1",    "allSoundOff 0 2",
        "cc 0 64 1 1.0000", "noteOff 0 41 3", "pitch 0 4 0.0000", "cc 0 1 4 0.0000", "pressure 0 4 0.0000",
        "cc 0 121 4 0.0000"};
    EXPECT_EQ(p.takeCalls(), expected);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            EXPECT_EQ(buffer.getSample(c, i), i < 4 ? 0.0f : 0.25f) << c << " " << i;
}

// ---- interfaces

TEST_F(PluginCoreTest, ParameterTextsForTheHostAndTheEditor) {
    auto& p = make();
    p.setValue(coretest::kTune, 0, 1.0f);
    EXPECT_EQ(p.getValueText(coretest::kTune), "Tuned to 480.00 Hz");
    EXPECT_EQ(p.getParameterText(coretest::kTune), "Tuned to 480.00 ");
    EXPECT_EQ(p.getParameterName(coretest::kGain), "Gain");
    EXPECT_EQ(p.getParameterNumSteps(coretest::kGain), 2147483647);
    EXPECT_EQ(p.getParameterNumSteps(coretest::kMode), 3);
    EXPECT_TRUE(p.isMetaParameter(coretest::kLevel));
    EXPECT_FALSE(p.isMetaParameter(coretest::kGain));
    p.setValue(coretest::kGain, 0, 0.0f);
    EXPECT_EQ(p.getValueText(coretest::kGain), "Off");
    EXPECT_EQ(p.getParameterText(coretest::kGain), "0.0%");

    EXPECT_FLOAT_EQ(p.getValueForText(coretest::kGain, "  OFF"), 0.0f);
    EXPECT_EQ(p.lastTextAsked(), "off");
    EXPECT_FLOAT_EQ(p.getValueForText(coretest::kGain, "  50 %"), 0.5f);
    EXPECT_FLOAT_EQ(p.getValueForText(coretest::kMode, "hard"), 1.0f);
    EXPECT_EQ(p.getDisplayTextForStep(coretest::kMode, 1), "Medium");
}

TEST_F(PluginCoreTest, ActionsThatFailOrThrowAreNotRecorded) {
    struct Action : AbstractAction {
        int mode;
        explicit Action(int m) : mode(m) {}
        bool perform() override {
            if (mode == 2)
                throw std::runtime_error("no");
            return mode == 0;
        }
        bool undo() override { return true; }
    };
    auto& p = make();
    p.getDocumentModifiedFlag()->setModified(false);
    EXPECT_FALSE(p.perform(std::make_shared<Action>(1), false));
    EXPECT_FALSE(p.perform(std::make_shared<Action>(2), false));
    EXPECT_FALSE(p.canUndo());
    EXPECT_FALSE(p.getDocumentModifiedFlag()->isModified());
    EXPECT_TRUE(p.perform(std::make_shared<Action>(0), false));
    EXPECT_TRUE(p.canUndo());
    EXPECT_TRUE(p.getDocumentModifiedFlag()->isModified());
}

TEST_F(PluginCoreTest, CommandsGoToTheCoreOrTheOpenEditor) {
    auto& p = make();
    EXPECT_FALSE(p.handleCommand(1016, 0));  // no editor
    EXPECT_TRUE(p.handleCommand(1015, 0));
    EXPECT_TRUE(p.handleCommand(1005, 0));
    EXPECT_TRUE(p.getMidiMappings()->isLearning());
    EXPECT_TRUE(p.handleCommand(1006, 0));
    EXPECT_FALSE(p.getMidiMappings()->isLearning());

    p.setMakesEditor(true);
    auto* editor = dynamic_cast<coretest::FakeEditor*>(p.createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(p.handleCommand(1016, 0));
    EXPECT_FALSE(p.handleCommand(1018, 0));
    EXPECT_TRUE(p.handleCommand(1015, 0));
    EXPECT_EQ(editor->requests, (std::vector<std::string>{"command 1016", "command 1018", "restoreMainContent"}));
    p.editorBeingDeleted(editor);
    delete editor;

    auto& off = make({true, false});
    EXPECT_FALSE(off.handleCommand(1005, 0));
}

TEST_F(PluginCoreTest, MidiLearnThroughCommandMapsTheNextController) {
    auto& p = make();
    p.prepareToPlay(48000.0, 256);
    ASSERT_TRUE(p.handleCommand(1005, 0));
    p.getMidiMappings()->setLearnTarget(coretest::kLevel);
    juce::AudioBuffer<float> buffer(2, 64);
    auto midi = midiOf({{3, juce::MidiMessage::controllerEvent(1, 21, 10)}});
    p.processBlock(buffer, midi);
    ASSERT_TRUE(pumpMessagesUntil([&] { return p.getMidiMappings()->isMapped(coretest::kLevel); }, 2000));
    EXPECT_EQ(p.getMidiMappings()->getMapping(coretest::kLevel)->controller, 21);
    EXPECT_TRUE(p.canUndo());
    p.clearCalls();
    auto move = midiOf({{5, juce::MidiMessage::controllerEvent(1, 21, 127)}});
    p.processBlock(buffer, move);
    EXPECT_FLOAT_EQ(p.getValue(coretest::kLevel), 1.0f);
    const auto calls = p.takeCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "param 5 3 1.0000"), calls.end());
}

// ---- host state

TEST_F(PluginCoreTest, StateSetOffTheMessageThreadIsReturnedAtOnceAndTheLastOneWins) {
    auto& p = make();
    auto& params = *p.getParameterManager();
    const auto capture = [&](float gain) {
        params.setValue(0, coretest::kGain, gain);
        juce::MemoryBlock block;
        p.getStateInformation(block);
        return block;
    };
    // The preset the states name (start-up's factory preset).
    const auto url = p.getDocumentState()->getAttributes().getUrl();
    const auto first = capture(0.2f);
    const auto second = capture(0.4f);
    params.setValue(0, coretest::kGain, 0.9f);
    const int before = p.numStateRestored();

    // The message thread (this one) runs no messages meanwhile.
    std::thread host([&] {
        p.setStateInformation(first.getData(), static_cast<int>(first.getSize()));
        p.setStateInformation(second.getData(), static_cast<int>(second.getSize()));
    });
    host.join();
    juce::MemoryBlock now;
    p.getStateInformation(now);
    EXPECT_EQ(now, second);
    EXPECT_FLOAT_EQ(params.getValue(coretest::kGain), 0.4f);
    EXPECT_GT(p.numStateRestored(), before);

    testing_support::pumpMessagesFor(50);
    EXPECT_FLOAT_EQ(params.getValue(coretest::kGain), 0.4f);
    EXPECT_EQ(p.getDocumentState()->getAttributes().getUrl(), url);
    p.getStateInformation(now);
    EXPECT_EQ(now, second);
}

// Between a state set on another thread and the message thread finishing it,
// an undo or a browser's Cancel (which puts back the document it kept) must
// not bring back values from before the state; a state that cannot be loaded
// is reported once the message thread runs.
TEST_F(PluginCoreTest, StateSetOnAnotherThreadIsNotUndoneBeforeTheMessageThreadFinishesIt) {
    auto& p = make();
    auto& params = *p.getParameterManager();
    params.setValue(0, coretest::kGain, 0.3f);
    juce::MemoryBlock state;
    p.getStateInformation(state);
    const auto setOnAnotherThread = [&](const void* data, int size) {
        std::thread host([&] { p.setStateInformation(data, size); });
        host.join();
    };

    params.setValue(0, coretest::kGain, 1.0f);
    p.perform(std::shared_ptr<AbstractAction>(makeParamChangeAction(&p, coretest::kGain, 1.0f, 0.5f)), false);
    ASSERT_TRUE(p.canUndo());
    setOnAnotherThread(state.getData(), static_cast<int>(state.getSize()));
    p.undo();
    EXPECT_FLOAT_EQ(params.getValue(coretest::kGain), 0.3f);
    EXPECT_FALSE(p.canUndo());

    params.setValue(0, coretest::kGain, 0.5f);
    p.getDocumentState()->saveBackup();  // a browser page opens
    setOnAnotherThread(state.getData(), static_cast<int>(state.getSize()));
    p.getDocumentState()->restoreBackup();  // and is cancelled
    EXPECT_FLOAT_EQ(params.getValue(coretest::kGain), 0.3f);
    testing_support::pumpMessagesFor(50);
    EXPECT_FLOAT_EQ(params.getValue(coretest::kGain), 0.3f);

    p.setMakesEditor(true);
    auto* editor = p.createEditorIfNeeded();
    const char junk[] = "VC2!\x05\x00\x00\x00<xml";
    setOnAnotherThread(junk, sizeof junk);
    EXPECT_TRUE(p.alerts().empty());
    ASSERT_TRUE(pumpMessagesUntil([&] { return !p.alerts().empty(); }, 2000));
    EXPECT_EQ(p.alerts().size(), 1u);
    EXPECT_FLOAT_EQ(params.getValue(coretest::kGain), 0.3f);
    p.editorBeingDeleted(editor);
    delete editor;
}

// Every load tells the host that the program and the parameters changed, and
// never that the latency did (a VST 2 host hears "inputs and outputs changed"
// then and may rebuild its graph on every load).
TEST_F(PluginCoreTest, EveryLoadTellsTheHostOfTheProgramAndNeverOfALatencyChange) {
    struct Recorder : juce::AudioProcessorListener {
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override {
            const std::lock_guard<std::mutex> lock(mutex);
            recorded.push_back(details);
        }
        std::vector<ChangeDetails> take() {
            const std::lock_guard<std::mutex> lock(mutex);
            return std::exchange(recorded, {});
        }
        std::mutex mutex;
        std::vector<ChangeDetails> recorded;
    } recorder;

    auto& p = make();
    p.getParameterManager()->setValue(0, coretest::kGain, 0.3f);
    juce::MemoryBlock state;
    p.getStateInformation(state);
    p.getMidiPrograms()->set(9, "Nine", "[Fact]/9");
    p.getMidiPrograms()->broadcast();
    ASSERT_TRUE(pumpMessagesUntil([&] { return p.getMidiProgramLoader()->isThreadRunning(); }, 2000));
    p.prepareToPlay(48000.0, 256);
    p.addListener(&recorder);

    const std::pair<const char*, std::function<void()>> loads[] = {
        {"state on the message thread", [&] { p.setStateInformation(state.getData(), static_cast<int>(state.getSize())); }},
        {"state on another thread", [&] {
             std::thread host([&] { p.setStateInformation(state.getData(), static_cast<int>(state.getSize())); });
             host.join();
         }},
        {"preset", [&] { p.loadPreset("[Fact]/3"); }},
        {"default", [&] { p.setStateToDefault(); }},
        {"MIDI program change", [&] {
             p.getMidiPrograms()->set(9, "Nine", "[Fact]/9");
             p.getMidiPrograms()->broadcast();
             juce::AudioBuffer<float> buffer(2, 64);
             auto change = midiOf({{0, juce::MidiMessage::programChange(1, 9)}});
             p.processBlock(buffer, change);
         }},
    };
    for (const auto& [name, load] : loads) {
        SCOPED_TRACE(name);
        load();
        std::vector<juce::AudioProcessorListener::ChangeDetails> details;
        ASSERT_TRUE(pumpMessagesUntil(
            [&] {
                for (const auto& d : recorder.take())
                    details.push_back(d);
                return !details.empty();
            },
            3000));
        for (const auto& d : details) {
            EXPECT_TRUE(d.programChanged);
            EXPECT_FALSE(d.latencyChanged);
        }
    }
    p.removeListener(&recorder);
}

TEST_F(PluginCoreTest, StateOnTheMessageThreadAppliesAtOnceAndDropsAnOlderPendingOne) {
    auto& p = make();
    auto& params = *p.getParameterManager();
    params.setValue(0, coretest::kGain, 0.3f);
    juce::MemoryBlock old;
    p.getStateInformation(old);
    params.setValue(0, coretest::kGain, 0.6f);
    juce::MemoryBlock newer;
    p.getStateInformation(newer);

    std::thread host([&] { p.setStateInformation(old.getData(), static_cast<int>(old.getSize())); });
    host.join();
    p.setStateInformation(newer.getData(), static_cast<int>(newer.getSize()));
    EXPECT_FLOAT_EQ(params.getValue(coretest::kGain), 0.6f);
    testing_support::pumpMessagesFor(60);
    EXPECT_FLOAT_EQ(params.getValue(coretest::kGain), 0.6f);
    EXPECT_FALSE(p.canUndo());
}

// A state handed over while the audio thread is still taking the ones before
// it (many of them, so that taking them lasts) reaches the engine in the next
// block all the same. Each round hands the state over a little later.
TEST_F(PluginCoreTest, StateHandedOverWhileTheAudioThreadTakesTheLastOnesReachesTheNextBlock) {
    auto& p = make();
    p.prepareToPlay(48000.0, 64);
    auto& params = *p.getParameterManager();
    const auto capture = [&](float gain) {
        params.setValue(0, coretest::kGain, gain);
        juce::MemoryBlock block;
        p.getStateInformation(block);
        return block;
    };
    const juce::MemoryBlock quiet = capture(0.25f);
    const juce::MemoryBlock loud = capture(0.5f);
    const auto set = [&](const juce::MemoryBlock& state) {
        p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    };
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    const auto render = [&] {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 1.0f, 64);
        p.processBlock(buffer, midi);
        return buffer.getSample(0, 63);
    };
    render();

    for (int round = 0; round < 200; ++round) {
        for (int i = 0; i < 300; ++i)
            set(i % 2 == 0 ? loud : quiet);
        std::atomic<bool> taking{false};
        std::thread audio([&] {
            taking.store(true);
            render();
        });
        const int delay = round * 8;
        p.onStateRestored = [&] {
            while (!taking.load()) {
            }
            for (std::atomic<int> spin{0}; spin.fetch_add(1, std::memory_order_relaxed) < delay;) {
            }
        };
        set(loud);
        p.onStateRestored = nullptr;
        audio.join();
        p.clearCalls();
        const float gain = render();
        ASSERT_FLOAT_EQ(gain, 0.5f) << "round " << round;
    }
}

// A state whose hand-over holds more events than the audio thread reserves
// for one block: the ones beyond the reserve are counted as dropped.
TEST_F(PluginCoreTest, StateHandOverBeyondTheReserveCountsTheDroppedEvents) {
    auto& p = make();
    p.prepareToPlay(48000.0, 64);
    juce::MemoryBlock state;
    p.getStateInformation(state);
    constexpr int kExtra = 5000;
    p.onStateRestored = [&] {
        for (int i = 0; i < kExtra; ++i)
            p.postEvent(engine::RenderEvent::value(0.5f).toOutputChain(coretest::kGainSlot[0]));
    };
    p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    p.onStateRestored = nullptr;
    const int64_t before = p.getDroppedEventCount();
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    // The state's own events come on top of the extra ones.
    EXPECT_GE(p.getDroppedEventCount() - before, kExtra - 4096);
    EXPECT_LT(p.getDroppedEventCount() - before, kExtra);
}

// Far more changes than the queue to the engine holds while no block is
// processed (a suspended plug-in, a stopped host engine): the blocks that
// follow drain what was queued, then the engine plays the value the
// parameter keeps, and no older queued value comes after it. A change made
// while the queue is still draining is the one that stays. The log says
// that events were dropped and that the engine got every value again.
TEST_F(PluginCoreTest, ChangesBeyondTheQueueWhileNothingIsProcessedEndAtTheStoredValue) {
    auto& p = make();
    p.prepareToPlay(48000.0, 64);
    auto& params = *p.getParameterManager();
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    const auto render = [&] {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 1.0f, 64);
        p.processBlock(buffer, midi);
        return buffer.getSample(0, 63);
    };
    const auto flood = [&] {
        const int64_t before = p.getDroppedEventCount();
        for (int i = 0; i < 6000; ++i)  // two events each: beyond ring and overflow together
            params.setValue(0, coretest::kGain, static_cast<float>(i % 100) / 200.0f);
        EXPECT_GT(p.getDroppedEventCount(), before);
    };
    render();

    flood();
    params.setValue(0, coretest::kGain, 0.75f);
    std::vector<float> gains;
    for (int b = 0; b < 16; ++b)
        gains.push_back(render());
    const auto first = std::find(gains.begin(), gains.end(), 0.75f);
    ASSERT_NE(first, gains.end()) << "the stored value never reached the engine; last " << gains.back();
    EXPECT_TRUE(std::all_of(first, gains.end(), [](float g) { return g == 0.75f; }))
        << "an older value came after the stored one";

    flood();
    params.setValue(0, coretest::kGain, 0.25f);
    render();
    params.setValue(0, coretest::kGain, 0.875f);
    for (int b = 0; b < 16; ++b)
        render();
    EXPECT_FLOAT_EQ(render(), 0.875f);

    p.releaseResources();
    EXPECT_TRUE(contains(logLines(), "the engine was given every parameter's value again"));
}

// What changes the parameters after a host's thread stored a state's values
// (a whole-document load, a user's edit) reaches the engine after that state's
// hand-over: the engine keeps the values the parameters keep. Each change
// comes either while the host's thread is still applying the state (stopped
// after the values, before its hand-over) or after it returned, before the
// next block.
TEST_F(PluginCoreTest, ChangeAfterAHostThreadsStateIsWhatTheEngineKeeps) {
    auto& p = make();
    p.prepareToPlay(48000.0, 64);
    auto& params = *p.getParameterManager();
    params.setValue(0, coretest::kGain, 0.25f);
    juce::MemoryBlock state;
    p.getStateInformation(state);
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    const auto render = [&] {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 1.0f, 64);
        p.processBlock(buffer, midi);
        return buffer.getSample(0, 63);
    };

    struct Case {
        const char* name;
        std::function<void()> change;
        bool whileApplying;
    };
    const Case cases[] = {
        {"default document while applying", [&] { p.setStateToDefault(); }, true},
        {"preset while applying", [&] { p.loadPreset("[Fact]/3"); }, true},
        {"edit while applying", [&] { params.setValue(0, coretest::kGain, 0.5f); }, true},
        {"edit after the state", [&] { params.setValue(0, coretest::kGain, 0.625f); }, false},
        {"default document after the state", [&] { p.setStateToDefault(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        params.setValue(0, coretest::kGain, 0.75f);
        render();
        std::atomic<bool> armed{c.whileApplying}, applied{!c.whileApplying}, changed{false};
        p.onStateRestored = [&] {
            if (!armed.exchange(false))
                return;
            applied.store(true);
            const auto until = juce::Time::getMillisecondCounter() + 300;
            while (!changed.load() && juce::Time::getMillisecondCounter() < until)
                std::this_thread::yield();
        };
        std::thread host([&] { p.setStateInformation(state.getData(), static_cast<int>(state.getSize())); });
        if (!c.whileApplying)
            host.join();
        while (!applied.load())
            std::this_thread::yield();
        c.change();
        changed.store(true);
        if (c.whileApplying)
            host.join();
        p.onStateRestored = nullptr;
        ASSERT_NE(params.getValue(coretest::kGain), 0.25f);
        EXPECT_FLOAT_EQ(render(), params.getValue(coretest::kGain));
        testing_support::pumpMessagesFor(30);
    }
}

TEST_F(PluginCoreTest, UserPresetUrlTravelsWithTheStateAndMidiProgramsAreReplaced) {
    auto& p = make();
    p.getDocumentState()->getAttributes().setUrl("[User]/mine.xml");
    p.getMidiPrograms()->set(3, "Three", "[Fact]/3");
    juce::MemoryBlock withUser;
    p.getStateInformation(withUser);
    EXPECT_TRUE(chunkText(withUser).contains("FileUrl=\"[User]/mine.xml\""));
    EXPECT_TRUE(chunkText(withUser).contains("MIDIProgramChangeList"));

    p.getDocumentState()->getAttributes().setUrl("[Host]");
    p.getMidiPrograms()->clear();
    juce::MemoryBlock noFile;
    p.getStateInformation(noFile);
    EXPECT_FALSE(chunkText(noFile).contains("FileUrl"));

    p.setStateInformation(withUser.getData(), static_cast<int>(withUser.getSize()));
    EXPECT_EQ(p.getDocumentState()->getAttributes().getUrl(), "[User]/mine.xml");
    EXPECT_TRUE(p.getMidiPrograms()->has(3));
    p.setStateInformation(noFile.getData(), static_cast<int>(noFile.getSize()));
    EXPECT_EQ(p.getDocumentState()->getAttributes().getUrl(), "[Host]");
    EXPECT_TRUE(p.getMidiPrograms()->isEmpty());
}

// A factory preset's place comes back with its state in a new instance (a
// project reload): the document names the preset, the browser opens on
// Factory, and next and previous go on from it. The place is found by the
// preset's name when the bank's order changed; a state without a place (an
// older version's, or one naming a preset the bank no longer has) is
// restored as before, with no place and the browser where it was.
TEST_F(PluginCoreTest, AFactoryPresetsPlaceComesBackWithTheState) {
    juce::MemoryBlock saved;
    {
        auto& p = make();
        ASSERT_TRUE(p.loadPreset("[Fact]/5"));
        p.getStateInformation(saved);
    }
    const auto text = chunkText(saved);
    ASSERT_TRUE(text.contains("FactoryUrl=\"[Fact]/5\"")) << text;
    EXPECT_FALSE(text.contains("FileUrl"));
    const auto name = presetxml::parseUntrusted(text)->getStringAttribute("FactoryName");
    ASSERT_TRUE(name.isNotEmpty());

    // The stored text with its place attributes replaced.
    const auto edited = [&](const juce::String& url, const juce::String& presetName) {
        auto program = presetxml::parseUntrusted(text);
        program->removeAttribute("FactoryUrl");
        program->removeAttribute("FactoryName");
        if (url.isNotEmpty())
            program->setAttribute("FactoryUrl", url);
        if (presetName.isNotEmpty())
            program->setAttribute("FactoryName", presetName);
        juce::MemoryBlock block;
        writeStateChunk(*program, block);
        return block;
    };
    struct Case {
        const char* what;
        juce::MemoryBlock state;
        juce::String url, folder, next, previous;
    };
    const Case cases[] = {
        {"as saved", saved, "[Fact]/5", "[Fact]", "[Fact]/6", "[Fact]/4"},
        {"the bank's order changed", edited("[Fact]/9", name), "[Fact]/5", "[Fact]", "[Fact]/6", "[Fact]/4"},
        {"the name is gone from the bank", edited("[Fact]/5", "No Such Preset"), "[Host]", "[User]/Pads", "", ""},
        {"an older state", edited({}, {}), "[Host]", "[User]/Pads", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& p = make();
        auto* document = p.getDocumentState();
        document->setBrowserFolderUrl("[User]/Pads");
        p.setStateInformation(c.state.getData(), static_cast<int>(c.state.getSize()));
        EXPECT_EQ(document->getAttributes().getName(), name);
        EXPECT_EQ(document->getAttributes().getUrl(), c.url);
        EXPECT_EQ(document->getBrowserFolderUrl(), c.folder);
        if (c.next.isEmpty())
            continue;
        EXPECT_EQ(p.getPresetListCache()->getNextUrl(document->getAttributes().getUrl()), c.next);
        EXPECT_EQ(p.getPresetListCache()->getPreviousUrl(document->getAttributes().getUrl()), c.previous);
        // Saved again, the state names the place it came back to.
        juce::MemoryBlock again;
        p.getStateInformation(again);
        EXPECT_TRUE(chunkText(again).contains("FactoryUrl=\"" + c.url + "\""));
    }
}

// A restored state keeps the modified mark of its sound: the state records
// it; a state without the record (an older version's) is compared, value by
// value, with the preset it names as the preset is now (a user preset file or
// a factory preset). A named preset that cannot be read leaves the sound only
// in the state: marked. A state that records no place is compared with the
// preset its name names (here the default document's). Set on another thread
// the same; and undoing back to a restored
// edited sound keeps its mark, while A/B compares it with its preset.
TEST_F(PluginCoreTest, ARestoredStateKeepsTheModifiedMarkOfItsSound) {
    auto& p = make();
    const auto presets = filesystem::toFile(p.getFileSystem()->getFolder("Presets"));
    const auto writeUserFile = [&](const juce::String& name, float gain) {
        return presets.getChildFile(name).replaceWithText(
            "<Program Version=\"6\" Application=\"Lyrant\" Name=\"Pad\"><Parameters Gain=\"" +
            presetxml::formatNumber(gain) + "\"/></Program>");
    };
    ASSERT_TRUE(writeUserFile("Pad.xml", 0.25f));
    ASSERT_TRUE(writeUserFile("Gone.xml", 0.25f));
    ASSERT_TRUE(writeUserFile("Changed.xml", 0.25f));
    const auto edit = [&](float gain) {
        p.perform(std::shared_ptr<AbstractAction>(
                      makeParamChangeAction(&p, coretest::kGain, p.getValue(coretest::kGain), gain)),
                  false);
    };
    // The state of `url` loaded, edited to `gain` when given, then without the record when asked.
    const auto stateOf = [&](const juce::String& url, std::optional<float> gain, bool record) {
        if (url == "[Host]")
            p.setStateToDefault();
        else
            EXPECT_TRUE(p.loadPreset(url));
        if (gain)
            edit(*gain);
        EXPECT_EQ(p.getDocumentModifiedFlag()->isModified(), gain.has_value());
        juce::MemoryBlock state;
        p.getStateInformation(state);
        auto program = presetxml::parseUntrusted(chunkText(state));
        EXPECT_TRUE(program->hasAttribute("Modified"));
        if (!record)
            program->removeAttribute("Modified");
        juce::MemoryBlock out;
        writeStateChunk(*program, out);
        return out;
    };
    const float factoryGain = [&] {
        EXPECT_TRUE(p.loadPreset("[Fact]/5"));
        return p.getValue(coretest::kGain);
    }();
    const float otherGain = factoryGain > 0.5f ? 0.2f : 0.8f;
    struct Case {
        const char* what;
        juce::MemoryBlock state;
        bool modified;
    };
    const Case cases[] = {
        {"factory, edited, recorded", stateOf("[Fact]/5", otherGain, true), true},
        {"factory, as the preset, recorded", stateOf("[Fact]/5", {}, true), false},
        {"factory, edited, no record", stateOf("[Fact]/5", otherGain, false), true},
        {"factory, as the preset, no record", stateOf("[Fact]/5", {}, false), false},
        {"user, edited, recorded", stateOf("[User]/Pad.xml", 0.5f, true), true},
        {"user, as the file, recorded", stateOf("[User]/Pad.xml", {}, true), false},
        {"user, edited, no record", stateOf("[User]/Pad.xml", 0.5f, false), true},
        {"user, as the file, no record", stateOf("[User]/Pad.xml", {}, false), false},
        {"user, no record, the file gone since", stateOf("[User]/Gone.xml", {}, false), true},
        {"user, no record, the file changed since", stateOf("[User]/Changed.xml", {}, false), true},
        {"user, recorded as the file, the file changed since", stateOf("[User]/Changed.xml", {}, true), false},
        {"no preset, edited, recorded", stateOf("[Host]", 0.5f, true), true},
        // Untitled, no place: compared with the default sound, as a state that
        // names its preset by name alone is compared with that preset.
        {"untitled, edited, no record", stateOf("[Host]", 0.5f, false), true},
        {"untitled, as the default, no record", stateOf("[Host]", {}, false), false},
    };
    ASSERT_TRUE(presets.getChildFile("Gone.xml").deleteFile());
    ASSERT_TRUE(writeUserFile("Changed.xml", 0.75f));

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool otherThread : {false, true}) {
            SCOPED_TRACE(otherThread ? "set on another thread" : "set on the message thread");
            // Each from the other mark, so that a restore that leaves the flag alone shows.
            p.setStateToDefault();
            if (!c.modified)
                edit(0.9f);
            if (otherThread) {
                std::thread([&] { p.setStateInformation(c.state.getData(), static_cast<int>(c.state.getSize())); })
                    .join();
                testing_support::pumpMessagesFor(50);
            } else {
                p.setStateInformation(c.state.getData(), static_cast<int>(c.state.getSize()));
            }
            EXPECT_EQ(p.getDocumentModifiedFlag()->isModified(), c.modified);
            EXPECT_FALSE(p.canUndo());
            // Saved again, the state records the mark it came back with.
            juce::MemoryBlock again;
            p.getStateInformation(again);
            EXPECT_EQ(presetxml::parseUntrusted(chunkText(again))->getBoolAttribute("Modified"), c.modified);
        }
    }

    // An edited factory sound restored: an edit undone keeps the mark; A/B
    // shows the preset (not modified), then the restored sound again.
    const auto& edited = cases[0].state;
    p.setStateInformation(edited.getData(), static_cast<int>(edited.getSize()));
    edit(0.33f);
    p.undo();
    EXPECT_FLOAT_EQ(p.getValue(coretest::kGain), otherGain);
    EXPECT_TRUE(p.getDocumentModifiedFlag()->isModified());
    p.getDocumentState()->toggleCompare();
    EXPECT_FLOAT_EQ(p.getValue(coretest::kGain), factoryGain);
    EXPECT_FALSE(p.getDocumentModifiedFlag()->isModified());
    p.getDocumentState()->toggleCompare();
    EXPECT_FLOAT_EQ(p.getValue(coretest::kGain), otherGain);
    EXPECT_TRUE(p.getDocumentModifiedFlag()->isModified());
}

// A host's state that names a user preset moves the browser to its folder,
// set on the message thread or on another; a state that names no file (a
// factory preset's, an edited one's) leaves the browser where it was.
TEST_F(PluginCoreTest, AStateThatNamesAUserPresetOpensTheBrowserOnItsFolder) {
    auto& p = make();
    auto* document = p.getDocumentState();
    const auto stateOf = [&](const juce::String& url) {
        document->getAttributes().setUrl(url);
        juce::MemoryBlock state;
        p.getStateInformation(state);
        return state;
    };
    const auto user = stateOf("[User]/Pads/Warm/mine.xml");
    const auto other = stateOf("[User]/Leads/other.xml");
    const auto factory = stateOf("[Fact]/2");
    const auto noFile = stateOf("[Host]");
    document->setBrowserFolderUrl("[Fact]");

    p.setStateInformation(user.getData(), static_cast<int>(user.getSize()));
    EXPECT_EQ(document->getBrowserFolderUrl(), "[User]/Pads/Warm");
    p.setStateInformation(noFile.getData(), static_cast<int>(noFile.getSize()));
    EXPECT_EQ(document->getBrowserFolderUrl(), "[User]/Pads/Warm");
    p.setStateInformation(factory.getData(), static_cast<int>(factory.getSize()));
    EXPECT_EQ(document->getBrowserFolderUrl(), "[Fact]");

    std::thread([&] { p.setStateInformation(user.getData(), static_cast<int>(user.getSize())); }).join();
    EXPECT_TRUE(pumpMessagesUntil([&] { return document->getBrowserFolderUrl() == "[User]/Pads/Warm"; }, 10000))
        << document->getBrowserFolderUrl();

    // Two states set on another thread before the message thread finishes
    // either: the browser opens on the later one's folder, whose change
    // replaces the earlier one's still waiting.
    document->setBrowserFolderUrl("[Fact]");
    std::thread([&] {
        p.setStateInformation(other.getData(), static_cast<int>(other.getSize()));
        p.setStateInformation(user.getData(), static_cast<int>(user.getSize()));
    }).join();
    testing_support::pumpMessagesFor(50);
    EXPECT_EQ(document->getAttributes().getUrl(), "[User]/Pads/Warm/mine.xml");
    EXPECT_EQ(document->getBrowserFolderUrl(), "[User]/Pads/Warm");
}

// A host asks for the state on two threads while another sets states (and
// the message thread finishes them): every capture is one of the states set,
// its values with its own MIDI program list.
TEST_F(PluginCoreTest, StateCapturedWhileAnotherThreadSetsStatesIsOneOfThem) {
    auto& p = make();
    p.prepareToPlay(48000.0, 64);
    auto& params = *p.getParameterManager();
    params.setValue(0, coretest::kGain, 0.25f);
    juce::MemoryBlock plain, linked;
    p.getStateInformation(plain);
    params.setValue(0, coretest::kGain, 0.5f);
    p.getMidiPrograms()->set(3, "Three", "[Fact]/3");
    p.getStateInformation(linked);
    // Each as it comes back once set.
    std::vector<juce::MemoryBlock> whole;
    for (const auto* state : {&plain, &linked}) {
        p.setStateInformation(state->getData(), static_cast<int>(state->getSize()));
        testing_support::pumpMessagesFor(30);
        whole.emplace_back();
        p.getStateInformation(whole.back());
    }
    ASSERT_NE(whole[0], whole[1]);

    std::atomic<bool> stop{false};
    std::atomic<int> captures{0}, torn{0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; !stop; ++i) {
            const auto& state = i % 2 == 0 ? plain : linked;
            p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        }
    });
    for (int reader = 0; reader < 2; ++reader)
        threads.emplace_back([&] {
            while (!stop) {
                juce::MemoryBlock state;
                p.getStateInformation(state);
                torn += std::find(whole.begin(), whole.end(), state) == whole.end() ? 1 : 0;
                ++captures;
            }
        });
    testing_support::pumpMessagesFor(1000);
    stop = true;
    for (auto& t : threads)
        t.join();
    EXPECT_GT(captures.load(), 0);
    EXPECT_EQ(torn.load(), 0) << "of " << captures.load() << " captures";
    testing_support::pumpMessagesFor(30);
}

// A host captures the state on its thread while a preset loads: once the
// preset's values are in, the capture records them as not modified, never
// with the edit mark the load's own value changes raise. Captured here at the
// latest such moment, from a validator (run after the values, before the
// load returns).
TEST_F(PluginCoreTest, AStateCapturedRightAfterAPresetsValuesRecordsThemUnmodified) {
    auto& p = make();
    struct Capture : DocumentState::Validator {
        PluginCore* core = nullptr;
        juce::MemoryBlock state;
        bool validate() override {
            core->getStateInformation(state);
            return true;
        }
    } capture;
    capture.core = &p;
    ASSERT_TRUE(p.loadPreset("[Fact]/1"));
    const float gain = p.getValue(coretest::kGain);
    p.setValueNotifyingHost(coretest::kGain, gain > 0.5f ? 0.1f : 0.9f);
    ASSERT_TRUE(p.getDocumentModifiedFlag()->isModified());
    p.getDocumentState()->addValidator(&capture);
    ASSERT_TRUE(p.loadPreset("[Fact]/1"));
    const auto program = presetxml::parseUntrusted(chunkText(capture.state));
    ASSERT_NE(program, nullptr);
    EXPECT_FLOAT_EQ(static_cast<float>(program->getChildByName("Parameters")->getDoubleAttribute("Gain")), gain);
    EXPECT_FALSE(program->getBoolAttribute("Modified"));
    processor.reset();  // before the validator it holds
}

TEST_F(PluginCoreTest, BadStateAlertsOnlyWithAnEditorAndStillClearsTheUndoHistory) {
    auto& p = make();
    p.setValueNotifyingHost(coretest::kGain, 0.5f);
    p.perform(std::shared_ptr<AbstractAction>(makeParamChangeAction(&p, coretest::kGain, 0.5f, 0.1f)), false);
    ASSERT_TRUE(p.canUndo());
    const char junk[] = "VC2!\x05\x00\x00\x00<xml";
    p.setStateInformation(junk, sizeof junk);
    EXPECT_TRUE(p.alerts().empty());
    EXPECT_FALSE(p.canUndo());
    EXPECT_FLOAT_EQ(p.getValue(coretest::kGain), 0.1f);

    p.setMakesEditor(true);
    auto* editor = p.createEditorIfNeeded();
    p.setStateInformation(junk, sizeof junk);
    EXPECT_EQ(p.alerts().size(), 1u);
    p.editorBeingDeleted(editor);
    delete editor;
}

// A state whose Program the document refuses (no Parameters) is not
// restored: applyCheckedState says why and nothing changes.
TEST_F(PluginCoreTest, ACheckedStateIsRestoredOnlyWhenTheDocumentTakesIt) {
    auto& p = make();
    p.setValueNotifyingHost(coretest::kGain, 0.25f);
    juce::MemoryBlock chunk;
    writeStateChunk(*juce::parseXML("<Program Version=\"6\" Application=\"Lyrant\" Name=\"Bare\"/>"), chunk);
    EXPECT_EQ(p.applyCheckedState(chunk.getData(), static_cast<int>(chunk.getSize())), presets::kInvalidPresetData);
    EXPECT_FLOAT_EQ(p.getValue(coretest::kGain), 0.25f);
    EXPECT_NE(p.getDocumentState()->getAttributes().getName(), "Bare");

    p.getStateInformation(chunk);
    p.setValueNotifyingHost(coretest::kGain, 0.5f);
    EXPECT_EQ(p.applyCheckedState(chunk.getData(), static_cast<int>(chunk.getSize())), "");
    EXPECT_FLOAT_EQ(p.getValue(coretest::kGain), 0.25f);
}

// NaN, infinities and values far out of range in a preset file or a state:
// the same document gives the same sound whatever was loaded before (the
// default for what is no finite number, the nearest end of the range
// otherwise), and the log names each value replaced.
TEST_F(PluginCoreTest, ValuesThatAreNoNumbersInRangeGiveTheSameSoundWhateverCameBefore) {
    auto& p = make();
    const juce::String hostile = "<Program Version=\"6\" Application=\"Lyrant\" Name=\"Hostile\">"
                                 "<Parameters Gain=\"NaN\" Mode=\"-1e308\" Tune=\"inf\" Level=\"7\"/></Program>";
    const auto folder = filesystem::toFile(p.getFileSystem()->getFolder("Presets"));
    ASSERT_TRUE(folder.getChildFile("Hostile.xml").replaceWithText(hostile));
    juce::MemoryBlock chunk;
    writeStateChunk(*juce::parseXML(hostile), chunk);
    const std::vector<float> expected = {p.getDefaultValue(coretest::kGain), 0.0f, p.getDefaultValue(coretest::kTune),
                                         1.0f};
    const std::function<void()> loads[] = {
        [&] { EXPECT_TRUE(p.loadPreset("[User]/Hostile.xml")); },
        [&] { p.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize())); },
    };
    for (const auto& load : loads) {
        for (const float before : {0.2f, 0.8f}) {
            SCOPED_TRACE(before);
            for (int i = 0; i < coretest::kNumParameters; ++i)
                p.setValueNotifyingHost(i, before);
            load();
            std::vector<float> values;
            for (int i = 0; i < coretest::kNumParameters; ++i)
                values.push_back(p.getValue(i));
            EXPECT_EQ(values, expected);
        }
    }
    const auto replaced = std::string("values that are not numbers in range were replaced: Gain \"NaN\" -> 1.0 "
                                      "(default), Mode \"-1e308\" -> 0.0 (clamped), Tune \"inf\" -> 0.5 (default), "
                                      "Level \"7\" -> 1.0 (clamped)");
    EXPECT_TRUE(inOrder(logLines(), {"Preset " + replaced, "Preset loaded OK", "Preset " + replaced,
                                     "Preset loaded OK", "State " + replaced, "State " + replaced}));
}

// ---- preset operations

TEST_F(PluginCoreTest, LoadPresetLogsAndReportsFailures) {
    auto& p = make();
    EXPECT_TRUE(p.loadPreset("[Fact]/3"));
    p.perform(std::shared_ptr<AbstractAction>(makeParamChangeAction(&p, coretest::kGain, 1.0f, 0.5f)), false);
    logging::LogFile::defaultLocation().deleteFile();
    logging::LogFile::deleteInstance();
    EXPECT_TRUE(p.loadPreset("[Fact]/3"));  // modified: loads again
    EXPECT_FALSE(p.canUndo());
    const int restored = p.numStateRestored();
    EXPECT_TRUE(p.loadPreset("[Fact]/3"));  // unchanged: nothing happens
    EXPECT_EQ(p.numStateRestored(), restored);

    EXPECT_FALSE(p.loadPreset("[User]/missing.xml"));
    EXPECT_TRUE(p.alerts().empty());
    EXPECT_TRUE(inOrder(logLines(), {"Loading preset from [Fact]/3", "Preset loaded OK",
                                     "Loading preset from [User]/missing.xml", "Preset could not be loaded."}));
    // A file name with a line break cannot forge a second log entry.
    EXPECT_FALSE(p.loadPreset("[User]/a\n01 Jan 2026 00:00:00 - [0x1] Preset loaded OK.xml"));
    EXPECT_TRUE(inOrder(logLines(), {"Loading preset from [User]/a\\n01 Jan 2026 00:00:00 - [0x1] Preset loaded OK.xml",
                                     "Preset could not be loaded."}));

    p.setMakesEditor(true);
    auto* editor = p.createEditorIfNeeded();
    EXPECT_FALSE(p.loadPreset("[User]/missing.xml"));
    EXPECT_EQ(p.alerts(), (std::vector<std::string>{"Preset could not be loaded."}));
    p.editorBeingDeleted(editor);
    delete editor;
}

// A preset picked again loads whenever the sound may differ from its file
// although the modified mark is off (a host state, a program change from a
// list cached before the file changed, the file changed on disk, a value
// changed without the mark and an edit undone back to the load), and does
// nothing (no log line, the undo history kept) when it cannot differ.
TEST_F(PluginCoreTest, APresetPickedAgainLoadsWheneverTheSoundMayDifferFromItsFile) {
    auto& p = make();
    const auto file = filesystem::toFile(p.getFileSystem()->getFolder("Presets")).getChildFile("Pad.xml");
    const juce::String url = "[User]/Pad.xml";
    auto writeFile = [&](float gain) {
        return file.replaceWithText("<Program Version=\"6\" Application=\"Lyrant\" Name=\"Pad\"><Parameters Gain=\"" +
                                    juce::String(gain) + "\"/></Program>");
    };
    auto edit = [&](float gain) {
        p.perform(std::shared_ptr<AbstractAction>(
                      makeParamChangeAction(&p, coretest::kGain, p.getValue(coretest::kGain), gain)),
                  false);
    };
    auto loads = [&] {
        const auto lines = logLines();
        const auto line = "Loading preset from " + url.toStdString();
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.size() >= line.size() && l.compare(l.size() - line.size(), line.size(), line) == 0;
        });
    };
    auto programChange = [&](int program) {
        juce::AudioBuffer<float> buffer(2, 64);
        auto change = midiOf({{0, juce::MidiMessage::programChange(1, program)}});
        p.processBlock(buffer, change);
        ASSERT_TRUE(pumpMessagesUntil([&] { return !p.getMidiProgramLoader()->isBusy(); }, 3000));
    };
    p.prepareToPlay(48000.0, 256);

    struct Case {
        const char* name;
        std::function<void()> after;  // runs with Pad loaded (Gain 0.25 in its file)
        bool loads;
        float gain;  // once picked again
    };
    const Case cases[] = {
        {"a host state saved before its file changed", [&] {
             juce::MemoryBlock state;
             p.getStateInformation(state);
             ASSERT_TRUE(writeFile(0.75f));
             p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
             EXPECT_FLOAT_EQ(p.getValue(coretest::kGain), 0.25f);
         }, true, 0.75f},
        // The change plays what the file holds at the time of the change:
        // picked again, the sound is the file's.
        {"a program change from a list cached before the file changed", [&] {
             p.getMidiPrograms()->set(5, "Pad", url);
             p.getMidiPrograms()->broadcast();
             ASSERT_TRUE(pumpMessagesUntil([&] { return p.getMidiProgramLoader()->isThreadRunning(); }, 2000));
             ASSERT_TRUE(writeFile(0.75f));
             programChange(5);
             EXPECT_FLOAT_EQ(p.getValue(coretest::kGain), 0.75f);
         }, false, 0.75f},
        {"the file changed on disk", [&] { ASSERT_TRUE(writeFile(0.75f)); }, true, 0.75f},
        {"an automated value, then an edit undone back to the load", [&] {
             edit(0.5f);
             p.setValueNotifyingHost(coretest::kTune, 0.9f);
             p.undo();
         }, true, 0.25f},
        {"nothing", [] {}, false, 0.25f},
        {"an edit undone", [&] {
             edit(0.5f);
             p.undo();
         }, false, 0.25f},
        {"an edit saved", [&] {
             edit(0.5f);
             ASSERT_TRUE(p.savePreset());
         }, false, 0.5f},
        {"a program change of the unchanged file", [&] {
             p.getMidiPrograms()->set(6, "Pad", url);
             p.getMidiPrograms()->broadcast();
             ASSERT_TRUE(pumpMessagesUntil([&] { return p.getMidiProgramLoader()->isThreadRunning(); }, 2000));
             programChange(6);
         }, false, 0.25f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(0.25f));
        p.setStateToDefault();
        ASSERT_TRUE(p.loadPreset(url));
        c.after();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_FALSE(p.getDocumentModifiedFlag()->isModified());
        ASSERT_EQ(p.getDocumentState()->getAttributes().getUrl(), url);
        const auto before = loads();
        const bool couldUndo = p.canUndo(), couldRedo = p.canRedo();
        EXPECT_TRUE(p.loadPreset(url));
        EXPECT_FLOAT_EQ(p.getValue(coretest::kGain), c.gain);
        EXPECT_FLOAT_EQ(p.getValue(coretest::kTune), p.getDefaultValue(coretest::kTune));  // not in the file
        EXPECT_EQ(loads(), before + (c.loads ? 1 : 0));
        if (!c.loads) {
            EXPECT_EQ(p.canUndo(), couldUndo);
            EXPECT_EQ(p.canRedo(), couldRedo);
        }
        // Loaded now: picked once more, nothing happens.
        EXPECT_TRUE(p.loadPreset(url));
        EXPECT_EQ(loads(), before + (c.loads ? 1 : 0));
    }
}

TEST_F(PluginCoreTest, FifoAsDefaultPresetOrInAProgramListIsRefusedWithoutBlocking) {
    // A preset with a program list whose program 3 names the FIFO.
    {
        auto& p = make();
        ASSERT_TRUE(p.loadPreset("[Fact]/3"));
        p.getMidiPrograms()->set(3, "Pipe", "[User]/pipe.xml");
        p.getMidiPrograms()->set(4, "Four", "[Fact]/4");
        p.getDocumentState()->getAttributes().setUrl("[User]/list.xml");
        p.savePreset();
        const auto folder = filesystem::toFile(p.getFileSystem()->getFolder("Presets"));
        ASSERT_TRUE(folder.getChildFile("list.xml").existsAsFile());
        ASSERT_EQ(::mkfifo(folder.getChildFile("pipe.xml").getFullPathName().toRawUTF8(), 0600), 0);
    }
    processor.reset();
    for (const char* url : {"[User]/pipe.xml", "[User]/list.xml"}) {
        SCOPED_TRACE(url);
        {
            auto settings = GlobalSettings::open();
            settings->setValue("DefaultPresetFX", url);
        }
        logging::LogFile::deleteInstance();
        logging::LogFile::defaultLocation().deleteFile();
        auto& p = make(); // returns: nothing waits for a writer
        const auto lines = logLines();
        if (juce::String(url) == "[User]/pipe.xml") {
            EXPECT_TRUE(inOrder(lines, {"Loading preset from [User]/pipe.xml", "Preset could not be loaded."}));
        } else {
            EXPECT_EQ(p.getDocumentState()->getAttributes().getUrl(), "[User]/list.xml");
            // The link to the FIFO is named and kept, playing nothing; the other one plays.
            EXPECT_TRUE(p.getMidiPrograms()->has(3));
            EXPECT_EQ(p.getMidiProgramCache()->getElement(3), nullptr);
            EXPECT_EQ(p.getMidiProgramCache()->getProblem(3), "it is not a regular file");
            EXPECT_NE(p.getMidiProgramCache()->getElement(4), nullptr);
            EXPECT_TRUE(contains(lines, "Preset [User]/list.xml: MIDI program list: Link 1 (program 3, [User]/pipe.xml) "
                                        "is kept but plays nothing: it is not a regular file"));
            EXPECT_FALSE(contains(lines, "(program 4,"));
        }
        processor.reset();
    }
}

TEST_F(PluginCoreTest, DamagedSettingsAndRelativeLibraryRootAreLogged) {
    const auto settingsFile = home.folder().getChildFile(".config/Orvane/Lyrant.xml");
    settingsFile.getParentDirectory().createDirectory();
    ASSERT_TRUE(settingsFile.replaceWithText("<PROPERTIES><VALUE name=\"LibraryRoot\" val=\"lib\"/></PROPERTIES>"));
    make();
    processor.reset();
    EXPECT_TRUE(contains(logLines(), "LibraryRoot lib is not an absolute path: ignored"));
    EXPECT_FALSE(home.folder().getChildFile("lib").exists());
    EXPECT_FALSE(juce::File::getCurrentWorkingDirectory().getChildFile("lib/Lyrant").exists());

    ASSERT_TRUE(settingsFile.replaceWithText("<PROPERTIES><VALUE name="));
    logging::LogFile::deleteInstance();
    logging::LogFile::defaultLocation().deleteFile();
    make();
    const auto lines = logLines();
    EXPECT_TRUE(inOrder(lines, {"Opening preferences file",
                                "Preferences file " + settingsFile.getFullPathName().toStdString() +
                                    " cannot be read (it is not well-formed XML or is nested too deeply): set aside as " +
                                    settingsFile.getFullPathName().toStdString() + ".damaged",
                                "Preferences opened with defaults"}));
    EXPECT_FALSE(contains(lines, "Preferences opened OK"));
}

// A library whose own path is not UTF-8 (the data folder on a drive or in a
// home named in Latin-1): the framework cut every name and parent taken from
// its paths at the wrong place, and the save's File::hasWriteAccess walked up
// the parents for ever. The library is not used; the log says why, once, and
// a save fails with the usual message, writing nothing.
TEST_F(PluginCoreTest, ALibraryWhosePathIsNotUtf8IsNotUsed) {
    const std::string data = home.folder().getFullPathName().toStdString() + "/jos\xe9/share";
    std::filesystem::create_directories(data + "/Orvane/Lyrant/Presets");
    home.set("XDG_DATA_HOME", utf8::fromRawBytes(data.data(), data.size()));
    auto& p = make();
    p.setMakesEditor(true);
    auto* editor = p.createEditorIfNeeded();
    EXPECT_EQ(p.getFileSystem()->getFolder("Presets"), "");
    p.getDocumentState()->getAttributes().setUrl("[User]/saved.xml");
    EXPECT_FALSE(p.savePreset());
    EXPECT_EQ(p.alerts(),
              std::vector<std::string>{"Preset could not be saved because Lyrant cannot write to the specified file."});
    p.editorBeingDeleted(editor);
    delete editor;
    processor.reset();
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.folder().getFullPathName().toStdString()))
        files += entry.is_regular_file() && entry.path().string().find("/jos\xe9/") != std::string::npos ? 1 : 0;
    EXPECT_EQ(files, 0u);
    const auto lines = logLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.find("/jos\\xe9/share/Orvane/Lyrant/Presets is not used: its path is not "
                                              "UTF-8") != std::string::npos;
                            }),
              1);
    std::filesystem::remove_all(home.folder().getFullPathName().toStdString() + "/jos\xe9");
}

TEST_F(PluginCoreTest, SavePresetWritesTheUserFileAndRefusesOtherUrls) {
    auto& p = make();
    const juce::String folder = p.getFileSystem()->getFolder("Presets");
    ASSERT_TRUE(folder.isNotEmpty());
    p.getDocumentState()->getAttributes().setUrl("[User]/saved.xml");
    p.getDocumentState()->getAttributes().setName("Saved one");
    p.setValueNotifyingHost(coretest::kGain, 0.75f);
    p.getDocumentModifiedFlag()->setModified(true);
    p.savePreset();
    const juce::File file = filesystem::toFile(folder).getChildFile("saved.xml");
    ASSERT_TRUE(file.existsAsFile());
    EXPECT_TRUE(file.loadFileAsString().contains("Saved one"));
    EXPECT_FALSE(p.getDocumentModifiedFlag()->isModified());
    EXPECT_EQ(p.getRecentPresets()->get(0), "[User]/saved.xml");

    p.setMakesEditor(true);
    auto* editor = p.createEditorIfNeeded();
    p.getDocumentState()->getAttributes().setUrl("[Fact]/4");
    p.savePreset();
    p.getDocumentState()->getAttributes().setUrl("[User]/refused.xml");
    p.refuseSaving = true;
    p.savePreset();
    EXPECT_FALSE(filesystem::toFile(folder).getChildFile("refused.xml").exists());
    const std::string cannot = "Preset could not be saved because Lyrant cannot write to the specified file.";
    EXPECT_EQ(p.alerts(), (std::vector<std::string>{cannot, cannot}));
    EXPECT_TRUE(inOrder(logLines(), {"Saving preset to ", "Preset saved OK", "Saving preset to", cannot}));
    p.editorBeingDeleted(editor);
    delete editor;
}

TEST_F(PluginCoreTest, ResetToDefaultClearsProgramsAndHistory) {
    auto& p = make();
    p.getMidiPrograms()->set(1, "One", "[Fact]/1");
    p.perform(std::shared_ptr<AbstractAction>(makeParamChangeAction(&p, coretest::kGain, 1.0f, 0.5f)), false);
    p.clearCalls();
    EXPECT_TRUE(p.setStateToDefault());
    EXPECT_TRUE(p.getMidiPrograms()->isEmpty());
    EXPECT_FALSE(p.canUndo());
    EXPECT_FLOAT_EQ(p.getValue(coretest::kGain), 1.0f);
    const auto calls = p.takeCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "stateRestored"), calls.end());
}

TEST_F(PluginCoreTest, ProgramChangeLoadsTheCachedPresetOnTheLoaderThread) {
    auto& p = make();
    p.getMidiPrograms()->set(9, "Nine", "[Fact]/9");
    p.getMidiPrograms()->set(12, "Twelve", "[User]/nothing-here.xml");
    p.getMidiPrograms()->broadcast();
    auto* loader = p.getMidiProgramLoader();
    ASSERT_TRUE(pumpMessagesUntil([&] { return loader->isThreadRunning(); }, 2000));
    EXPECT_EQ(loader->getThreadName(), "midi-program-loader");
    p.prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buffer(2, 64);
    const int before = p.numStateRestored();

    auto twoChanges = midiOf({{0, juce::MidiMessage::programChange(1, 12)}, {1, juce::MidiMessage::programChange(1, 9)}});
    lockcount::start();
    p.processBlock(buffer, twoChanges);
    EXPECT_EQ(lockcount::stop(), 0) << "the audio thread locked to wake the loader";
    ASSERT_TRUE(pumpMessagesUntil([&] { return !loader->isBusy(); }, 3000));
    EXPECT_EQ(p.getDocumentState()->getAttributes().getUrl(), "[Fact]/9");
    EXPECT_EQ(p.numStateRestored(), before + 1);

    auto unassigned = midiOf({{0, juce::MidiMessage::programChange(1, 12)}});
    p.processBlock(buffer, unassigned);
    ASSERT_TRUE(pumpMessagesUntil([&] { return !loader->isBusy(); }, 3000));
    EXPECT_EQ(p.getDocumentState()->getAttributes().getUrl(), "[Fact]/9");
    EXPECT_EQ(p.numStateRestored(), before + 1);
    EXPECT_TRUE(p.alerts().empty());
}

// A state set on a host's thread brings the MIDI program list a change is
// made with, from the next block on, while the message thread has not
// finished it yet (this thread runs no messages meanwhile): in real time a
// number only the list before it links changes nothing (the block plays), one
// the waiting list links loads; offline the same, in place.
TEST_F(PluginCoreTest, AProgramChangeIsMadeWithTheListOfAStateStillWaiting) {
    struct Case {
        const char* name;
        bool offline;
        int program;
        bool loads;
    };
    const Case cases[] = {{"real time, a number of the list before only", false, 5, false},
                          {"real time, a number of the waiting list", false, 9, true},
                          {"offline, a number of the list before only", true, 5, false},
                          {"offline, a number of the waiting list", true, 9, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& p = make();
        // The state links 9 only; the list in force before it, 5 only.
        p.getMidiPrograms()->set(9, "Nine", "[Fact]/9");
        juce::MemoryBlock state;
        p.getStateInformation(state);
        p.getMidiPrograms()->clear();
        p.getMidiPrograms()->set(5, "Five", "[Fact]/5");
        p.getMidiPrograms()->broadcast();
        auto* loader = p.getMidiProgramLoader();
        ASSERT_TRUE(pumpMessagesUntil([&] { return loader->isThreadRunning(); }, 2000));
        const auto url = p.getDocumentState()->getAttributes().getUrl();
        p.prepareToPlay(48000.0, 256);
        p.setNonRealtime(c.offline);
        std::thread([&] { p.setStateInformation(state.getData(), static_cast<int>(state.getSize())); }).join();
        p.clearCalls();

        juce::AudioBuffer<float> buffer(2, 64);
        auto change = midiOf({{0, juce::MidiMessage::programChange(1, c.program)},
                              {1, juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(90))}});
        p.processBlock(buffer, change);
        const auto calls = p.takeCalls();
        const bool played = std::find(calls.begin(), calls.end(), "noteOn 1 60 90 1") != calls.end();
        // Only a real-time load leaves its block silent.
        EXPECT_EQ(played, c.offline || !c.loads);
        EXPECT_EQ(loader->isBusy(), !c.offline && c.loads);
        if (c.offline)
            EXPECT_EQ(p.getDocumentState()->getAttributes().getUrl(), c.loads ? "[Fact]/9" : url);
        ASSERT_TRUE(pumpMessagesUntil([&] { return !loader->isBusy(); }, 3000));
        testing_support::pumpMessagesFor(50);
        EXPECT_EQ(p.getDocumentState()->getAttributes().getUrl(), c.loads ? "[Fact]/9" : url);
        p.releaseResources();
        processor.reset();
    }
}

// A change the audio thread handed over before a host state, which the
// loader thread takes up only after the state (it was still busy with an
// earlier change: this thread runs no messages, so the loader waits for the
// message-manager lock), is void: the state holds.
TEST_F(PluginCoreTest, AChangeTakenUpAfterAStateThatCameAfterItIsVoid) {
    auto& p = make();
    // The state's own list links 9 elsewhere: a change made with it loads [Fact]/3.
    p.getMidiPrograms()->set(9, "Three", "[Fact]/3");
    p.getParameterManager()->setValue(0, coretest::kGain, 0.4f);
    juce::MemoryBlock state;
    p.getStateInformation(state);
    p.getMidiPrograms()->clear();
    p.getMidiPrograms()->set(5, "Five", "[Fact]/5");
    p.getMidiPrograms()->set(9, "Nine", "[Fact]/9");
    p.getMidiPrograms()->broadcast();
    p.getParameterManager()->setValue(0, coretest::kGain, 0.8f);
    auto* loader = p.getMidiProgramLoader();
    ASSERT_TRUE(pumpMessagesUntil([&] { return loader->isThreadRunning(); }, 2000));
    const auto url = p.getDocumentState()->getAttributes().getUrl();
    p.prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buffer(2, 64);

    auto first = midiOf({{0, juce::MidiMessage::programChange(1, 5)}});
    p.processBlock(buffer, first);
    // The loader took 5 up and waits for the lock.
    for (int i = 0; i < 400 && loader->getCurrentProgram() != 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(loader->getCurrentProgram(), 5);
    auto second = midiOf({{0, juce::MidiMessage::programChange(1, 9)}});
    p.processBlock(buffer, second);
    std::thread([&] { p.setStateInformation(state.getData(), static_cast<int>(state.getSize())); }).join();
    ASSERT_TRUE(pumpMessagesUntil([&] { return !loader->isBusy(); }, 3000));
    testing_support::pumpMessagesFor(50);
    EXPECT_EQ(p.getDocumentState()->getAttributes().getUrl(), url) << "a change made before the state was loaded";
    EXPECT_FLOAT_EQ(p.getValue(coretest::kGain), 0.4f);
}

// A host that reports no process level and follows the docs: after the
// block of a program change it waits until effGetParameter returns the
// program's values (or the plug-in reports them) and then plays. The load is
// held between the program's values and the end of the silent blocks (the
// test processor's stateRestored takes its time), or the host's display
// update, made on the message thread once the blocks play the program, takes
// its time: meanwhile the host reads the values the blocks still play and
// hears of no change, a block after a read of those values is silent (dry)
// also when the load ended in between, and the block it plays once it sees
// the program's values plays the program. Gain 0.25 halves twice.
TEST_F(PluginCoreTest, AHostSeesAProgramsValuesOnlyOnceTheBlocksPlayIt) {
    struct SlowDisplayUpdate : juce::AudioProcessorListener {
        void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override {
            if (index == coretest::kGain)
                reports.push_back({value, loader->isBusy()});
        }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {
            if (slow)
                hold();
        }
        std::function<void()> hold;
        bool slow = false;
        PluginCore::MIDIPresetLoaderThread* loader = nullptr;
        std::vector<std::pair<float, bool>> reports;  // message thread
    };
    for (const bool slowHost : {false, true}) {
        SCOPED_TRACE(slowHost ? "the host's display update waits" : "stateRestored waits");
        auto& p = makeWithQuietOnProgram5();
        ASSERT_FALSE(HasFailure());
        auto* loader = p.getMidiProgramLoader();

        // The host holds the loader there for 20 blocks.
        std::atomic<bool> held{false}, release{false};
        const auto hold = [&] {
            held = true;
            while (!release.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        SlowDisplayUpdate listener;
        listener.loader = loader;
        listener.slow = slowHost;
        listener.hold = hold;
        p.addListener(&listener);
        p.onStateRestored = [&] {
            if (!slowHost && juce::Thread::getCurrentThread() == loader)
                hold();
        };

        std::vector<float> seenWhileHeld;
        float played = -1.0f, afterOldRead = -1.0f;
        std::atomic<bool> done{false};
        std::thread host([&] {
            juce::AudioBuffer<float> buffer(2, 64);
            auto change = midiOf({{0, juce::MidiMessage::programChange(1, 5)}});
            p.processBlock(buffer, change);
            juce::MidiBuffer none;
            int heldBlocks = 0;
            bool loadEnded = false;
            const auto start = std::chrono::steady_clock::now();
            while (std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
                const float gain = p.getParameter(coretest::kGain);
                if (held.load() && gain == 1.0f && ++heldBlocks == 20) {
                    // The load ends between this read and the next block.
                    release = true;
                    for (int i = 0; i < 2000 && loader->isBusy(); ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    loadEnded = true;
                }
                buffer.clear();
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        buffer.setSample(c, i, 0.5f);
                p.processBlock(buffer, none);
                if (gain != 1.0f) {
                    // The block after the values came: the program plays.
                    played = buffer.getSample(0, 10);
                    break;
                }
                if (loadEnded && afterOldRead < 0.0f)
                    afterOldRead = buffer.getSample(0, 10);
                if (held.load() && !release.load())
                    seenWhileHeld.push_back(gain);
            }
            release = true;
            done = true;
        });
        EXPECT_TRUE(pumpMessagesUntil([&] { return done.load(); }, 8000));
        host.join();
        EXPECT_TRUE(pumpMessagesUntil([&] { return !listener.reports.empty(); }, 2000)) << "no report came";
        p.removeListener(&listener);
        p.onStateRestored = {};

        EXPECT_TRUE(held.load()) << "the load was never held";
        EXPECT_EQ(seenWhileHeld, std::vector<float>(seenWhileHeld.size(), 1.0f))
            << "the host read the program's values before the blocks played it";
        EXPECT_FLOAT_EQ(played, 0.125f) << "the block after the program's values did not play the program";
        if (!slowHost)
            EXPECT_FLOAT_EQ(afterOldRead, 0.5f) << "a block after the host read the values from before played";
        for (const auto& [value, busy] : listener.reports) {
            EXPECT_FLOAT_EQ(value, 0.25f);
            EXPECT_FALSE(busy) << "a value was reported while the blocks were silent";
        }
        processor.reset();
    }
}

// A host reading effGetParameter on its own thread right after the block of
// a program change, before the loader has shown the values from before it:
// the loader shows them and sets the program's values between the read's
// look at the load and its answer (held open there, and the loader held once
// the values are set, so the blocks are still silent). The answer is the
// value the blocks play, never one the load has set: a host that waits for
// one value of the program would send its notes into a silent block.
TEST_F(PluginCoreTest, AReadAnsweredAsTheLoadBeginsGivesTheValueTheBlocksPlay) {
    auto& p = makeWithQuietOnProgram5();
    ASSERT_FALSE(HasFailure());
    auto* loader = p.getMidiProgramLoader();

    const auto waitFor = [](const std::atomic<bool>& flag) {
        for (int i = 0; i < 5000 && !flag.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    std::atomic<bool> loaded{false}, release{false}, answering{false};
    p.onStateRestored = [&] {
        if (juce::Thread::getCurrentThread() == loader) {
            loaded = true;
            waitFor(release);
        }
    };
    p.onAnsweringBeforeLoadShown = [&](int index) {
        if (index != coretest::kGain || answering.exchange(true))
            return;
        waitFor(loaded);
    };
    float read = -1.0f;
    bool busyAfterRead = false;
    std::atomic<bool> done{false};
    std::thread host([&] {
        juce::AudioBuffer<float> buffer(2, 64);
        auto change = midiOf({{0, juce::MidiMessage::programChange(1, 5)}});
        p.processBlock(buffer, change);
        read = p.getParameter(coretest::kGain);
        busyAfterRead = loader->isBusy();
        // The loader holds the message-manager lock: it goes on from here.
        release = true;
        done = true;
    });
    // No message runs until the read has looked at the load: the loader
    // cannot show the values from before it (it waits for the
    // message-manager lock), so the read finds it waiting, however the
    // threads are scheduled.
    for (int i = 0; i < 5000 && !answering.load() && !done.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(pumpMessagesUntil([&] { return done.load(); }, 8000));
    host.join();
    EXPECT_TRUE(pumpMessagesUntil([&] { return !loader->isBusy(); }, 3000));
    testing_support::pumpMessagesFor(50);
    p.onStateRestored = {};
    p.onAnsweringBeforeLoadShown = {};

    ASSERT_TRUE(answering.load()) << "the read did not find the change waiting for the loader";
    ASSERT_TRUE(loaded.load()) << "the load did not run while the read was held";
    EXPECT_TRUE(busyAfterRead) << "the blocks were no longer silent at the answer";
    EXPECT_FLOAT_EQ(read, 1.0f) << "the host read a value the load set while the blocks were still silent";
    EXPECT_FLOAT_EQ(p.getParameter(coretest::kGain), 0.25f) << "the program was not loaded";
}

// What the host sets (setParameter) and what a learned controller's message
// sets around a real-time program change. The loader waits for the
// message-manager lock until this thread pumps messages, so each set lands
// before the program's values are. A set after the change's block, and a
// message after the change (later in its block, or in a later block), hold
// once the program has loaded: the blocks play them, and the host is never
// told another value for its own set. A set before the change's block, and a
// message before the change's frame, give way to the program; a set between
// two changes' blocks gives way to the second. Controller 20 learned to the
// gain; 47 / 127 and the host's 0.37 are values no program has.
TEST_F(PluginCoreTest, WhatTheHostOrALearnedControllerSetsAfterAProgramChangeHolds) {
    constexpr float kHostValue = 0.37f;
    constexpr float kMidiValue = 47.0f / 127.0f;
    const auto change = [](int program, int frame) { return std::pair{frame, juce::MidiMessage::programChange(1, program)}; };
    const auto cc20 = [](int frame) { return std::pair{frame, juce::MidiMessage::controllerEvent(1, 20, 47)}; };
    struct Case {
        const char* name;
        // Blocks (each an event list) and the host's sets: a block of no
        // events stands for the set, made between the blocks around it.
        std::vector<std::optional<juce::MidiBuffer>> steps;
        float expected;
        bool hostSetHolds;
    };
    const std::optional<juce::MidiBuffer> hostSet;
    const Case cases[] = {
        {"host set after the change's block", {midiOf({change(5, 0)}), hostSet}, kHostValue, true},
        {"host set before the change's block", {hostSet, midiOf({change(5, 0)})}, 0.25f, false},
        {"controller after the change in its block", {midiOf({change(5, 0), cc20(10)})}, kMidiValue, false},
        {"controller in the block after the change's", {midiOf({change(5, 0)}), midiOf({cc20(10)})}, kMidiValue, false},
        {"controller before the change's frame in its block", {midiOf({cc20(0), change(5, 10)})}, 0.25f, false},
        {"host set after a second change's block", {midiOf({change(5, 0)}), midiOf({change(6, 0)}), hostSet},
         kHostValue, true},
        {"host set between two changes' blocks", {midiOf({change(5, 0)}), hostSet, midiOf({change(6, 0)})}, 0.5f,
         false},
    };
    struct Reports : juce::AudioProcessorListener {
        void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override {
            if (index == coretest::kGain)
                values.push_back(value);
        }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
        std::vector<float> values;  // message thread
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool failedBefore = HasFailure();
        auto& p = makeWithQuietOnProgram5();
        ASSERT_EQ(HasFailure(), failedBefore);
        const auto file = filesystem::toFile(p.getFileSystem()->getFolder("Presets")).getChildFile("Half.xml");
        ASSERT_TRUE(file.replaceWithText(
            "<Program Version=\"6\" Application=\"Lyrant\" Name=\"Half\"><Parameters Gain=\"0.5\"/></Program>"));
        p.getMidiPrograms()->set(6, "Half", "[User]/Half.xml");
        p.getMidiPrograms()->broadcast();
        p.getMidiMappings()->map(coretest::kGain, MidiMapping{20, 0});
        testing_support::pumpMessagesFor(50);
        auto* loader = p.getMidiProgramLoader();
        juce::AudioBuffer<float> buffer(2, 64);
        // A change before it all: a set before the case's change came after this one.
        auto earlier = midiOf({change(6, 0)});
        p.processBlock(buffer, earlier);
        EXPECT_TRUE(pumpMessagesUntil([&] { return !loader->isBusy(); }, 3000));
        testing_support::pumpMessagesFor(100);
        Reports reports;
        p.addListener(&reports);

        bool first = true;
        for (auto step : c.steps) {
            if (!step) {
                p.setParameter(coretest::kGain, kHostValue);
                continue;
            }
            // The loader takes up the first change before the second comes.
            if (!first)
                for (int i = 0; i < 400 && (loader->getCurrentProgram() != 5 || loader->getPendingProgram() >= 0); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            first = false;
            p.processBlock(buffer, *step);
        }
        EXPECT_TRUE(pumpMessagesUntil([&] { return !loader->isBusy(); }, 3000));
        testing_support::pumpMessagesFor(100);
        EXPECT_FLOAT_EQ(p.getParameter(coretest::kGain), c.expected);
        // The blocks play it.
        juce::MidiBuffer none;
        for (int b = 0; b < 2; ++b) {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample(ch, i, 0.5f);
            p.processBlock(buffer, none);
        }
        EXPECT_FLOAT_EQ(buffer.getSample(0, 10), 0.5f * c.expected) << "the blocks play another value";
        p.removeListener(&reports);
        if (c.hostSetHolds)
            for (const float v : reports.values)
                EXPECT_FLOAT_EQ(v, kHostValue) << "the host was told another value than its own";
        p.releaseResources();
        processor.reset();
    }
}

// A host that sets a value or a whole state while a program change's load is
// under way (the loader has shown the values from before it and waits for
// the callback lock, which the host's thread holds, to stop processing):
// it reads back what it set, that is what the blocks play once the load
// ends, and the first block after it plays (no read of a value from before
// the load keeps it silent). A value set then holds; a state set then makes
// the change void. 0.37 and the state's 0.6 are values the program lacks.
TEST_F(PluginCoreTest, WhatTheHostSetsWhileAProgramLoadsIsWhatItReadsBackAndWhatPlays) {
    struct Case {
        const char* name;
        bool state;
        float expected;
    };
    const Case cases[] = {{"a value", false, 0.37f}, {"a state", true, 0.6f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool failedBefore = HasFailure();
        auto& p = makeWithQuietOnProgram5();
        ASSERT_EQ(HasFailure(), failedBefore);
        auto* loader = p.getMidiProgramLoader();
        juce::MemoryBlock state;
        p.getParameterManager()->setValue(0, coretest::kGain, 0.6f);
        p.getStateInformation(state);
        p.getParameterManager()->setValue(0, coretest::kGain, 1.0f);
        testing_support::pumpMessagesFor(50);

        // Reads of the mode (which the load leaves as it is) call the hook
        // until the loader shows the values from before the load.
        std::atomic<bool> hookCalled{false};
        p.onAnsweringBeforeLoadShown = [&](int) { hookCalled = true; };
        std::atomic<bool> locked{false}, done{false}, shown{false};
        float readBack = -1.0f;
        juce::AudioBuffer<float> buffer(2, 64);
        auto changeBlock = midiOf({{0, juce::MidiMessage::programChange(1, 5)}});
        p.processBlock(buffer, changeBlock);
        std::thread host([&] {
            const juce::ScopedLock callback(p.getCallbackLock());
            locked = true;
            for (int i = 0; i < 5000 && !shown; ++i) {
                hookCalled = false;
                p.getParameter(coretest::kMode);
                shown = loader->isBusy() && !hookCalled.load();
                if (!shown)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (c.state)
                p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            else
                p.setParameter(coretest::kGain, c.expected);
            readBack = p.getParameter(coretest::kGain);
            done = true;
        });
        while (!locked.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(pumpMessagesUntil([&] { return done.load() && !loader->isBusy(); }, 8000));
        host.join();
        testing_support::pumpMessagesFor(100);
        p.onAnsweringBeforeLoadShown = {};

        ASSERT_TRUE(shown.load()) << "the loader never showed the values from before the load";
        EXPECT_FLOAT_EQ(readBack, c.expected) << "the host read back another value than it set";
        EXPECT_FLOAT_EQ(p.getParameter(coretest::kGain), c.expected);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample(ch, i, 0.5f);
        juce::MidiBuffer none;
        p.processBlock(buffer, none);
        EXPECT_FLOAT_EQ(buffer.getSample(0, 10), 0.5f * c.expected)
            << "the first block after the load does not play what the host set";
        p.releaseResources();
        processor.reset();
    }
}

// The display update that ends real-time program changes, with a deliverable
// that tells when the host's processing calls return (as the VST 2 entry
// does). Each case's blocks run on this thread with no messages pumped in
// between (the loader waits for the message-manager lock until they are),
// and the host's call of a block returns where the case says. Exactly one
// update comes at the end of each case, only once the host's call of the
// last change's block has returned, after the report of the gain's final
// value (a host keeping its own copy holds it then); the gain is the final
// program's or state's. A change whose block's call has not returned gets no
// update however long the loader has been done; two changes, in one block
// or in two, and a change followed by a state, end with one, also when the
// state's remainder is finished on the message thread after a tick.
TEST_F(PluginCoreTest, TheDisplayUpdateThatEndsProgramChangesComesOnceAfterTheirBlocksCallsAndTheirReports) {
    struct Events : juce::AudioProcessorListener {
        void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override {
            const std::lock_guard<std::mutex> lock(mutex);
            if (index == coretest::kGain)
                log.push_back(value);
        }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {
            const std::lock_guard<std::mutex> lock(mutex);
            log.push_back(-1.0f);  // the update
        }
        std::vector<float> taken() {
            const std::lock_guard<std::mutex> lock(mutex);
            return log;
        }
        std::mutex mutex;
        std::vector<float> log;  // gain reports, -1 for a display update
    };
    enum class Step { change5, change6, changes5And6, returned, state, loadWithoutUpdate, tick, tickWaitsFirst };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        float gain;
    };
    const Case cases[] = {
        {"a change whose block's call returns once it has loaded",
         {Step::change5, Step::loadWithoutUpdate, Step::returned}, 0.25f},
        {"two changes in one block", {Step::changes5And6, Step::returned}, 0.5f},
        {"changes in two blocks, the first loaded before the second",
         {Step::change5, Step::loadWithoutUpdate, Step::returned, Step::change6, Step::returned}, 0.5f},
        {"a change, then a state", {Step::change5, Step::returned, Step::state}, 0.6f},
        {"a state, then a change", {Step::state, Step::change5, Step::returned}, 0.25f},
        {"a change loaded before its block's call returns, then a state finished after a tick",
         {Step::change5, Step::loadWithoutUpdate, Step::returned, Step::tick, Step::tickWaitsFirst, Step::state},
         0.6f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool failedBefore = HasFailure();
        auto& p = makeWithQuietOnProgram5();
        ASSERT_EQ(HasFailure(), failedBefore);
        p.tellsWhenProcessingCallsReturn();
        const auto file = filesystem::toFile(p.getFileSystem()->getFolder("Presets")).getChildFile("Half.xml");
        ASSERT_TRUE(file.replaceWithText(
            "<Program Version=\"6\" Application=\"Lyrant\" Name=\"Half\"><Parameters Gain=\"0.5\"/></Program>"));
        p.getMidiPrograms()->set(6, "Half", "[User]/Half.xml");
        p.getMidiPrograms()->broadcast();
        juce::MemoryBlock state;
        p.getParameterManager()->setValue(0, coretest::kGain, 0.6f);
        p.getStateInformation(state);
        p.getParameterManager()->setValue(0, coretest::kGain, 1.0f);
        testing_support::pumpMessagesFor(100);
        auto* loader = p.getMidiProgramLoader();
        Events events;
        p.addListener(&events);
        // The broadcaster's ticks that look at the update owed (each raises it again while one is owed).
        struct Ticks : AsyncBroadcaster::Listener {
            explicit Ticks(std::atomic<int>& n) : n(n) {}
            void asyncChanged(AsyncBroadcaster&) override { ++n; }
            std::atomic<int>& n;
        };
        std::atomic<int> ticks{0};
        Ticks tickCounter(ticks);
        p.getParameterBroadcaster()->addListener(&tickCounter);
        juce::AudioBuffer<float> buffer(2, 64);
        std::size_t stateAt = std::numeric_limits<std::size_t>::max();  // the log's length once the state was set
        const auto block = [&](std::initializer_list<int> programs) {
            juce::MidiBuffer midi;
            int frame = 0;
            for (const int program : programs)
                midi.addEvent(juce::MidiMessage::programChange(1, program), frame++);
            p.processBlock(buffer, midi);
        };
        for (const auto step : c.steps) {
            switch (step) {
            case Step::change5: block({5}); break;
            case Step::change6: block({6}); break;
            case Step::changes5And6: block({5, 6}); break;
            case Step::returned: p.processingCallReturned(); break;
            case Step::state:
                std::thread([&] { p.setStateInformation(state.getData(), static_cast<int>(state.getSize())); })
                    .join();
                stateAt = events.taken().size();
                break;
            case Step::tick: {
                // One tick of the broadcaster, the one after the call that
                // returned (the update waits for the next).
                ticks = 0;
                EXPECT_TRUE(pumpMessagesUntil([&] { return ticks.load() > 0; }, 3000));
                break;
            }
            case Step::tickWaitsFirst:
                // No messages taken for a while: the broadcaster's timer
                // message waits in the queue before whatever is posted next.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                break;
            case Step::loadWithoutUpdate:
                // The loader is done, the reports go out; the update waits for the block's call.
                EXPECT_TRUE(pumpMessagesUntil([&] { return !loader->isBusy(); }, 3000));
                testing_support::pumpMessagesFor(200);
                {
                    const auto log = events.taken();
                    EXPECT_EQ(std::count(log.begin(), log.end(), -1.0f), 0)
                        << "a display update while the host's call of the change's block was under way";
                }
                break;
            }
        }
        EXPECT_TRUE(pumpMessagesUntil(
            [&] {
                const auto log = events.taken();
                return std::find(log.begin(), log.end(), -1.0f) != log.end();
            },
            3000))
            << "no display update";
        testing_support::pumpMessagesFor(200);
        p.removeListener(&events);
        p.getParameterBroadcaster()->removeListener(&tickCounter);
        const auto log = events.taken();
        EXPECT_EQ(std::count(log.begin(), log.end(), -1.0f), 1) << "not one display update";
        // The host's copy at the update: the state it set (no report) in
        // place of the reports before it.
        float copy = 1.0f;
        for (std::size_t i = 0; i < log.size() && log[i] >= 0.0f; ++i)
            copy = log[i];
        const auto update = static_cast<std::size_t>(std::find(log.begin(), log.end(), -1.0f) - log.begin());
        if (stateAt <= update) {
            copy = 0.6f;
            for (std::size_t i = stateAt; i < update; ++i)
                copy = log[i];
        }
        EXPECT_FLOAT_EQ(copy, c.gain) << "the report of the final value came after the display update";
        EXPECT_FLOAT_EQ(p.getParameter(coretest::kGain), c.gain);
        p.releaseResources();
        processor.reset();
    }
}

// Host states that fail on another thread, and what follows them before the
// message thread finishes them: the failure of the newest failed state is
// reported, once, also when an offline block's program change loads in place
// after it.
TEST_F(PluginCoreTest, TheNewestFailedStateIsReportedWhateverFollowsIt) {
    const auto chunk = [](const char* xml) {
        juce::MemoryBlock block;
        writeStateChunk(*juce::parseXML(xml), block);
        return block;
    };
    const juce::MemoryBlock junk("VC2!\x05\x00\x00\x00<xml", 13);
    const auto otherProgram = chunk("<Program Application=\"Other\" Version=\"6\" Name=\"A\"><Parameters/></Program>");
    const auto newerVersion = chunk("<Program Application=\"Lyrant\" Version=\"999\" Name=\"B\"><Parameters/></Program>");
    struct Case {
        const char* name;
        std::vector<juce::MemoryBlock> states;
        bool programChange;  // an offline block's, after the states
        std::string reported;
    };
    const Case cases[] = {
        {"a failed state, then a program change loaded in place", {junk}, true, presets::kInvalidStateData},
        {"two failed states", {otherProgram, newerVersion}, false, presets::kNewerVersion},
        {"two failed states the other way round", {newerVersion, otherProgram}, false, presets::kNotForThisProduct},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& p = make();
        p.getMidiPrograms()->set(9, "Nine", "[Fact]/9");
        p.getMidiPrograms()->broadcast();
        ASSERT_TRUE(pumpMessagesUntil([&] { return p.getMidiProgramLoader()->isThreadRunning(); }, 2000));
        p.setMakesEditor(true);
        auto* editor = p.createEditorIfNeeded();
        p.prepareToPlay(48000.0, 256);
        p.setNonRealtime(true);
        juce::AudioBuffer<float> buffer(2, 64);

        std::thread([&] {
            for (const auto& state : c.states)
                p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        }).join();
        if (c.programChange) {
            auto change = midiOf({{0, juce::MidiMessage::programChange(1, 9)}});
            p.processBlock(buffer, change);
            EXPECT_EQ(p.getDocumentState()->getAttributes().getUrl(), "[Fact]/9");
        }
        EXPECT_TRUE(pumpMessagesUntil([&] { return !p.alerts().empty(); }, 2000)) << "the failed state was not reported";
        testing_support::pumpMessagesFor(50);
        EXPECT_EQ(p.alerts(), std::vector<std::string>{c.reported});
        p.editorBeingDeleted(editor);
        delete editor;
        processor.reset();
    }
}
