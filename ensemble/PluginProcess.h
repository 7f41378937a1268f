// PluginProcess: the product's processor, on the plug-in core.
//
// It builds the patch, defines the 95 parameters, turns every parameter
// change into engine events (ParameterDispatch), answers the core's MIDI
// hooks, rewires the host channels when their counts change, owns the
// voice allocator and the oscillator wavetable, and creates the editor.
// One source serves both deliverables; the configuration is chosen by the
// deliverable's entry point.
#pragma once

#include "core/plugin/PluginCore.h"
#include "engine/Renderer.h"
#include "ensemble/ParameterDefinitions.h"
#include "ensemble/InstrumentDispatch.h"

#include <memory>

namespace ensemble {

class DivideDownWavetable;
class LyrantKeybVM;

class PluginProcess : public PluginCore, public engine::BlockCallback, private DispatchHost {
public:
    explicit PluginProcess(Configuration configuration);
    ~PluginProcess() override;

    Configuration getConfiguration() const { return configuration; }

    // The editor comes from the maker a deliverable installs (the editor
    // library's editor::installEditor), so the processor depends on no
    // editor code. Without a maker there is no editor.
    using EditorMaker = juce::AudioProcessorEditor* (*)(PluginProcess&);
    static void setEditorMaker(EditorMaker maker);
    static EditorMaker getEditorMaker();

    // A deliverable's hook, run when the open editor starts its teardown;
    // what it returns is kept until every other part of the processor is
    // gone (PluginCore::keepUntilDestroyed). The VST 2
    // deliverables use it to hold the wrapper's event loop (see
    // plugins/VstEditorLoop.h).
    using EditorTeardownHook = std::shared_ptr<void> (*)();
    static void setEditorTeardownHook(EditorTeardownHook hook);
    // Called by the editor's destructor (message thread).
    void editorTearingDown();

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return getEditorMaker() != nullptr; }
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    void channelCountsChanged(int numInputs, int numOutputs) override;
    void handleNoteOn(int sampleOffset, int key, int velocity, int channel) override;
    void handleNoteOff(int sampleOffset, int key, int channel) override;
    void handleAllNotesOff(int sampleOffset, int channel) override;
    void handleAllSoundOff(int sampleOffset, int channel) override;
    void handlePitchWheel(int sampleOffset, int channel, float value) override;
    void handleChannelPressure(int sampleOffset, int channel, float value) override;
    void handleController(int sampleOffset, int controller, int channel, float value) override;
    void parameterChanged(int sampleOffset, int index, float plainValue) override;
    // The dispatch's restate: the stored value's events only, no voice
    // stopped and no link group changed (audio thread).
    void restateParameter(int sampleOffset, int index, float plainValue) override;
    juce::String getIntValueText(int index, int step) const override;
    juce::String getFloatValueText(int index, float plainValue) const override;
    juce::String formatValueText(int index, const juce::String& text) const override;
    bool textToValue(int index, const juce::String& text, float& normalisedOut) const override;
    void stateRestored() override;
    void prepareEngine(double sampleRate, int maximumBlockSize) override;
    void releaseEngine() override;
    void resetEngine() override;
    // The dispatch's settleVoices: a change of voicing, retrigger or split
    // stops the voices before the sub-block's notes.
    void beforeSubBlockMidi() override;

    // engine::BlockCallback (audio thread).
    void subBlockStarting(int offset, int numSamples) override;

    // The parameter state the dispatch keeps (held keys, voicing, routing).
    const ParameterDispatch& getDispatch() const { return *dispatch; }

private:
    // DispatchHost
    void post(const engine::RenderEvent& event) override;
    void postBatch(const EventsCollection& batch) override;
    void enableLinkGroup(int group) override;
    void disableLinkGroup(int group) override;

    void buildPatch();

    const Configuration configuration;
    std::shared_ptr<const DivideDownWavetable> wavetable;
    std::shared_ptr<LyrantKeybVM> voiceManager;
    std::unique_ptr<InstrumentDispatch> dispatch;
};

}  // namespace ensemble
