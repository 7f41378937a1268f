// The processor object in process: its MIDI hooks, typed texts and reset,
// read back from the core's event queue.
#include "tests/support/TempHome.h"

#include "core/files/LogFile.h"
#include "core/parameters/RenderEventQueue.h"
#include "ensemble/EffectPatch.h"
#include "ensemble/PluginProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace ensemble;
using engine::RenderEvent;

namespace {

// Records the keys its note-off hook is called with.
class RecordingProcess : public PluginProcess {
public:
    RecordingProcess() : PluginProcess(Configuration::Effect) {}
    void handleNoteOff(int, int key, int) override { keysOff.push_back(key); }
    std::vector<int> keysOff;
};

class PluginProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        logging::LogFile::deleteInstance();
        process = std::make_unique<RecordingProcess>();
        drain();
    }
    void TearDown() override {
        process.reset();
        logging::LogFile::deleteInstance();
    }
    std::vector<RenderEvent> drain() {
        std::vector<RenderEvent> out;
        out.reserve(2 * static_cast<size_t>(process->getEventQueue()->getCapacity())); // ring and overflow
        process->getEventQueue()->drainInto(out);
        return out;
    }

    TempHome home;
    std::unique_ptr<RecordingProcess> process;
};

}  // namespace

TEST_F(PluginProcessTest, AllNotesOffReleasesEveryKey) {
    process->handleAllNotesOff(12, 1);
    ASSERT_EQ(process->keysOff.size(), 128u);
    EXPECT_EQ(process->keysOff.front(), 0);
    EXPECT_EQ(process->keysOff.back(), 127);
}

TEST_F(PluginProcessTest, WheelPressureAndModulation) {
    struct Case {
        std::function<void()> call;
        int slotNumber;
        float value;
    };
    const std::vector<Case> cases = {
        {[&] { process->handlePitchWheel(5, 1, 1.0f); }, slot::kPitchBend, 2.0f / 64.0f},
        {[&] { process->handlePitchWheel(5, 3, -1.0f); }, slot::kPitchBend, -2.0f / 64.0f},
        {[&] { process->handleChannelPressure(5, 1, 0.5f); }, slot::kPressure, 0.5f},
        {[&] { process->handleController(5, 1, 9, 0.25f); }, slot::kModWheel, 0.25f},
    };
    for (const Case& c : cases) {
        c.call();
        const auto events = drain();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].time, 5);
        EXPECT_EQ(events[0].target, kInputChain);
        EXPECT_EQ(events[0].slot, c.slotNumber);
        EXPECT_EQ(events[0].type, engine::kEvValue);
        EXPECT_FLOAT_EQ(events[0].floatValue, c.value);
    }
    process->handleController(0, 7, 1, 1.0f);
    EXPECT_TRUE(drain().empty());
}

TEST_F(PluginProcessTest, TypedTuningKeepsItsValueWhenUnreadable) {
    process->setValueNotifyingHost(kMasterTuning, 0.3f);
    EXPECT_NEAR(process->getValueForText(kMasterTuning, "440 Hz"), 0.5f, 1e-5);
    EXPECT_NEAR(process->getValueForText(kMasterTuning, "-20"), 0.3f, 1e-6);
    EXPECT_NEAR(process->getValueForText(kMasterTuning, "abc"), 0.3f, 1e-6);
    EXPECT_NEAR(process->getValueForText(kL1Osc16, "Off"), 0.0f, 1e-6);
    EXPECT_EQ(process->getValueText(kL1Osc16).isEmpty(), false);
}

TEST_F(PluginProcessTest, ResetForgetsHeldKeys) {
    auto& dispatch = const_cast<ParameterDispatch&>(process->getDispatch());
    dispatch.heldKeys[60].store(true);
    process->reset();
    EXPECT_FALSE(dispatch.heldKeys[60].load());
}

TEST_F(PluginProcessTest, ConstructionDispatchedEveryParameter) {
    // The members hold what the first changes (and the default preset) set.
    const ParameterManager& m = *process->getParameterManager();
    const int split = std::min(127, static_cast<int>(m.getValue(kL1SplitHigh) * 128.0f));
    EXPECT_EQ(process->getDispatch().l1SplitHigh.load(), split);
    EXPECT_EQ(process->getDispatch().chorusOn.load(), m.getValue(kChorusOn) >= 0.5f);
    // The editor comes from the deliverable's editor library: none here.
    EXPECT_FALSE(process->hasEditor());
    const std::unique_ptr<juce::AudioProcessorEditor> editor(process->createEditor());
    EXPECT_EQ(editor, nullptr);
}

// All-notes-off releases every voice, also one whose key no longer counts as
// held (its note-off was lost); all-sound-off stops every voice within the
// block it comes in.
TEST(InstrumentProcess, AllNotesOffAndAllSoundOffReachVoicesWithoutAHeldKey) {
    TempHome home;
    logging::LogFile::deleteInstance();
    for (int controller : {123, 120}) {
        SCOPED_TRACE(controller);
        PluginProcess p(Configuration::Instrument);
        p.prepareToPlay(48000.0, 512);
        for (int index : {kL1AmpRelease, kL2AmpRelease})
            p.setParameter(index, 0.0f);  // 5 ms
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        const auto render = [&](int blocks) {
            for (int b = 0; b < blocks; ++b) {
                p.processBlock(buffer, midi);
                midi.clear();
            }
        };
        midi.addEvent(juce::MidiMessage::noteOn(1, 48, static_cast<juce::uint8>(100)), 0);
        midi.addEvent(juce::MidiMessage::noteOn(1, 72, static_cast<juce::uint8>(100)), 0);
        render(20);
        ASSERT_GT(p.getNumActiveVoices(), 0);
        // The note-offs never come: the dispatch forgets the keys.
        const_cast<ParameterDispatch&>(p.getDispatch()).clearHeldKeys();
        render(20);
        ASSERT_GT(p.getNumActiveVoices(), 0);

        midi.addEvent(juce::MidiMessage::controllerEvent(9, controller, 0), 100);
        render(1);
        if (controller == 120) {
            EXPECT_EQ(p.getNumActiveVoices(), 0);
        }
        render(20);  // 0.2 s: every release is over
        EXPECT_EQ(p.getNumActiveVoices(), 0);
    }
    logging::LogFile::deleteInstance();
}

// Changes beyond the engine queue while no block is processed: the engine is
// later given every stored value again, and a note held meanwhile plays on
// (the restate stops no voice).
TEST(InstrumentProcess, RestateAfterDroppedEventsKeepsAHeldNoteSounding) {
    TempHome home;
    logging::LogFile::deleteInstance();
    {
        PluginProcess p(Configuration::Instrument);
        p.prepareToPlay(48000.0, 512);
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        const auto render = [&](int blocks) {
            for (int b = 0; b < blocks; ++b) {
                p.processBlock(buffer, midi);
                midi.clear();
            }
        };
        midi.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100)), 0);
        render(20);
        const int sounding = p.getNumActiveVoices();
        ASSERT_GT(sounding, 0);

        auto& params = *p.getParameterManager();
        const int64_t before = p.getDroppedEventCount();
        for (int i = 0; i < 20000; ++i)  // beyond ring and overflow together
            params.setValue(0, kL1FltrCutoff, static_cast<float>(i % 100) / 100.0f);
        ASSERT_GT(p.getDroppedEventCount(), before);
        render(16);
        EXPECT_EQ(p.getNumActiveVoices(), sounding);
        float peak = 0.0f;
        render(1);
        for (int c = 0; c < 2; ++c)
            peak = std::max(peak, buffer.getMagnitude(c, 0, 512));
        EXPECT_GT(peak, 0.0f);
        p.releaseResources();
    }
    logging::LogFile::deleteInstance();
}
