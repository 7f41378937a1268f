// A small processor on the plug-in core for tests: it records every hook the
// core calls and renders a tiny patch (host input times the "Gain"
// parameter, per channel). Used in-process by core_tests and built into the
// coretest-vst plug-in for the tests through the VST 2 test host.
#pragma once

#include "core/plugin/EditorServices.h"
#include "core/plugin/PluginCore.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace coretest {

// Parameters: 0 "Gain" (0..100 %, default 100 %), 1 "Mode" (three steps:
// "Soft", "Medium", "Hard"), 2 "Tune" (its text from the float hook: a long
// text with "Hz"), 3 "Level" (a meta parameter, 0..1).
enum : int { kGain = 0, kMode = 1, kTune = 2, kLevel = 3, kNumParameters = 4 };

// Output-chain slots of the two multipliers; input-chain slots of the
// buffers that hold the host inputs.
inline constexpr int kGainSlot[2] = {10, 11};
inline constexpr int kInputSlot[2] = {4, 5};

struct Options {
    bool programChanges = true;
    bool mapping = true;
};

class CoreTestProcessor : public PluginCore {
public:
    explicit CoreTestProcessor(Options options = {});
    ~CoreTestProcessor() override;

    // The hooks the core called, as texts ("noteOn 88 60 100 1", ...), in
    // order. Any thread.
    std::vector<std::string> takeCalls();
    std::vector<std::string> calls() const;
    void clearCalls();
    // Sub-block lengths seen by beginSubBlock.
    std::vector<int> subBlocks() const;
    // The MIDI beginSubBlock got, one text per sub-block: "time:status-data1"
    // for each message, separated by spaces (status in hex).
    std::vector<std::string> subBlockMidi() const;
    // The transport position (in quarter notes) the engine had at each
    // note-on hook, in order.
    std::vector<double> noteOnPositions() const;
    // Messages the core asked to show in an alert.
    std::vector<std::string> alerts() const;
    int numStateRestored() const;
    // Called by stateRestored (the thread applying a state) when set.
    std::function<void()> onStateRestored;
    // Called by answeringBeforeLoadShown (the thread reading the value) when set.
    std::function<void(int index)> onAnsweringBeforeLoadShown;

    // When above 0, each note-on posts this many events that set the gain
    // to 1 and each note-off as many that set it to 0 (audio thread).
    int eventsPerNote = 0;

    // With true, createEditor makes a stand-in editor (see FakeEditor).
    void setMakesEditor(bool b) { makesEditor = b; }

    juce::AudioProcessorEditor* createEditor() override;

    void channelCountsChanged(int numInputs, int numOutputs) override;
    void handleNoteOn(int sampleOffset, int note, int velocity, int channel) override;
    void handleNoteOff(int sampleOffset, int note, int channel) override;
    void handleAllNotesOff(int sampleOffset, int channel) override;
    void handleAllSoundOff(int sampleOffset, int channel) override;
    void handlePitchWheel(int sampleOffset, int channel, float value) override;
    void handleChannelPressure(int sampleOffset, int channel, float value) override;
    void handleController(int sampleOffset, int controller, int channel, float value) override;
    void handleAftertouch(int sampleOffset, int note, int channel, float value) override;
    void parameterChanged(int sampleOffset, int index, float plainValue) override;
    juce::String getIntValueText(int index, int step) const override;
    juce::String getFloatValueText(int index, float plainValue) const override;
    juce::String formatValueText(int index, const juce::String& text) const override;
    bool textToValue(int index, const juce::String& text, float& normalisedOut) const override;
    void stateRestored() override;
    void answeringBeforeLoadShown(int index) override;
    void beginSubBlock(juce::AudioBuffer<float>& subBlock, juce::MidiBuffer& midi) override;
    void prepareEngine(double sampleRate, int maximumBlockSize) override;
    void releaseEngine() override;
    void resetEngine() override;
    bool canSavePresetTo(const juce::File& file) override;

    // The text the textToValue hook was last asked about.
    std::string lastTextAsked() const;
    bool refuseSaving = false;

protected:
    void showAlert(const juce::String& message) override;

private:
    void record(std::string text);
    void buildPatch();
    void defineParameters();

    mutable std::mutex mutex;
    std::vector<std::string> log;
    std::vector<int> blocks;
    std::vector<std::string> blockMidi;
    std::vector<double> notePositions;
    std::vector<std::string> alertMessages;
    mutable std::string asked;
    int restored = 0;
    bool makesEditor = false;
};

// A stand-in for the editor: records what the core asks of it.
class FakeEditor : public juce::AudioProcessorEditor, public EditorServices {
public:
    explicit FakeEditor(juce::AudioProcessor& processor);
    void restoreMainContent() override;
    bool handleCommand(int commandId, int argument) override;

    std::vector<std::string> requests;
};

} // namespace coretest
