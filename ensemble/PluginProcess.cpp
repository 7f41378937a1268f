/*
 * Connects the plug-in core to the instrument: it builds the engine patch, then passes notes and
 * parameter changes to the dispatch, which answers through the post and link group methods at the
 * end. Pitch wheel, pressure and mod wheel skip the dispatch and are posted straight to input
 * chains. The allocator and wavetable are owned here but lent to the engine as raw pointers, which
 * fixes the order of construction and teardown. Callbacks test the dispatch for null, so one that
 * comes before it exists does nothing.
 */
#include "ensemble/PluginProcess.h"

#include "core/files/LogFile.h"
#include "core/parameters/RenderEventQueue.h"
#include "core/resources/SharedResources.h"
#include "engine/RenderEvent.h"
#include "ensemble/EffectPatch.h"
#include "ensemble/ParameterTexts.h"
#include "ensemble/dsp/DivideDownOsc.h"
#include "ensemble/dsp/LyrantKeybVM.h"

#include <atomic>
#include <string>

namespace ensemble {

using engine::RenderEvent;

namespace {

// Called while the base class is being constructed, before any member exists, so it can depend on
// nothing but its argument.
PluginCoreConfig makeConfig(Configuration configuration) {
    // The instrument has no audio input: its input bus exists but starts
    // disabled.
    const bool effect = configuration == Configuration::Effect;
    const auto buses = PluginBusesProperties()
                           .withInput("Stereo Input", juce::AudioChannelSet::stereo(), effect)
                           .withOutput("Stereo Output", juce::AudioChannelSet::stereo(), true);
    return PluginCoreConfig{}
        .setMidiProgramChanges(true)
        .setMidiMapping(true)
        .setNumInputChannels(effect ? 2 : 0)
        .setNumOutputChannels(2)
        .setBuses(buses);
}

}  // namespace

PluginProcess::PluginProcess(Configuration configuration)
    : PluginCore(makeConfig(configuration)), configuration(configuration) {
    // Must come first: it creates the allocator whose raw pointer the dispatch receives on the
    // next line. In the other order the dispatch would keep a null allocator for good, and split
    // and voice count changes would never reach the voices.
    buildPatch();
    dispatch = std::make_unique<InstrumentDispatch>(configuration, static_cast<DispatchHost&>(*this),
                                                   voiceManager.get());
    defineParameters(*getParameterManager(), configuration);
    finishSetup();
}

PluginProcess::~PluginProcess() {
    // The engine must not use the allocator or the table once they are gone.
    if (auto* r = getRenderer()) {
        // Processing is disabled before the pointers are cleared. This belongs in the destructor
        // body because the members are destroyed only after it returns.
        r->disableProcessing();
        r->setVoiceManager(nullptr);
        r->setBlockCallback(nullptr);
    }
}

void PluginProcess::buildPatch() {
    const auto data = SharedResources::getInstance()->getData("plugin/wt.raw");
    std::string error;
    wavetable = DivideDownWavetable::fromBytes(data.data, data.size, &error);
    // A table that cannot be read does not stop construction: the reason is logged and the patch
    // is built with a null wavetable pointer.
    if (wavetable == nullptr)
        getLogger()->log("Oscillator wavetable not used: " + juce::String(error));
    voiceManager = std::make_shared<LyrantKeybVM>();
    // The qualifier is needed because the member of the same name hides the free function. The
    // text forwarders further down use it for the same reason.
    ensemble::buildPatch(*getRenderer(), configuration, voiceManager.get(), this, wavetable.get(),
                         static_cast<DispatchHost&>(*this));
}

namespace {
// Both hooks are shared by every instance in the process and stay null until set. Callers load
// them once into a local, so the value tested is the value called.
std::atomic<PluginProcess::EditorMaker> editorMaker{nullptr};
std::atomic<PluginProcess::EditorTeardownHook> editorTeardownHook{nullptr};
}

void PluginProcess::setEditorTeardownHook(EditorTeardownHook hook) { editorTeardownHook.store(hook); }

void PluginProcess::editorTearingDown() {
    // Once something is kept, later editor teardowns leave it in place and do not run the hook
    // again.
    if (keepsSomethingUntilDestroyed())
        return;
    if (const auto hook = editorTeardownHook.load())
        keepUntilDestroyed(hook());
}

void PluginProcess::setEditorMaker(EditorMaker maker) { editorMaker.store(maker); }

PluginProcess::EditorMaker PluginProcess::getEditorMaker() { return editorMaker.load(); }

juce::AudioProcessorEditor* PluginProcess::createEditor() {
    // With no maker set, the result is null and no editor is created.
    const auto maker = getEditorMaker();
    return maker != nullptr ? maker(*this) : nullptr;
}

bool PluginProcess::isBusesLayoutSupported(const BusesLayout& layouts) const {
    // Disabled, mono and stereo buses alike; more channels would make the
    // VST 2 wrapper announce its maximum.
    for (const auto* buses : {&layouts.inputBuses, &layouts.outputBuses})
        for (const auto& set : *buses)
            if (set.size() > 2)
                return false;
    return true;
}

void PluginProcess::channelCountsChanged(int numInputs, int numOutputs) {
    // The qualified call runs the base class version even if reset is overridden.
    PluginCore::reset();
    rewireChannels(*getRenderer(), configuration, numInputs, numOutputs);
}

// Notes play only in the instrument configuration (the dispatch checks).
void PluginProcess::handleNoteOn(int sampleOffset, int key, int velocity, int channel) {
    if (dispatch != nullptr)
        dispatch->handleNoteOn(sampleOffset, key, velocity, channel);
}

void PluginProcess::handleNoteOff(int sampleOffset, int key, int channel) {
    if (dispatch != nullptr)
        dispatch->handleNoteOff(sampleOffset, key, channel);
}

void PluginProcess::handleAllNotesOff(int sampleOffset, int channel) {
    // Each key goes through the normal note-off path, so the dispatch handles it like a played
    // release. The sweep over all voices follows at the same offset.
    for (int key = 0; key < 128; ++key)
        handleNoteOff(sampleOffset, key, channel);
    // Voices whose note-off never arrived release too.
    if (dispatch != nullptr)
        dispatch->releaseEveryVoice(sampleOffset);
}

void PluginProcess::handleAllSoundOff(int sampleOffset, int) {
    if (dispatch != nullptr)
        dispatch->silenceEveryVoice(sampleOffset);
}

void PluginProcess::handlePitchWheel(int sampleOffset, int, float value) {
    // Only the wheel is scaled: an input of 1 is posted as 0.03125, while pressure and mod wheel
    // values pass unchanged. The channel is ignored, so all channels drive the same input.
    post(RenderEvent::value(value / 32.0f).toInputChain(slot::kPitchBend).atTime(sampleOffset));
}

void PluginProcess::handleChannelPressure(int sampleOffset, int, float value) {
    post(RenderEvent::value(value).toInputChain(slot::kPressure).atTime(sampleOffset));
}

void PluginProcess::handleController(int sampleOffset, int controller, int, float value) {
    if (controller == 1)
        post(RenderEvent::value(value).toInputChain(slot::kModWheel).atTime(sampleOffset));
}

void PluginProcess::parameterChanged(int sampleOffset, int index, float plainValue) {
    if (dispatch != nullptr)
        dispatch->parameterChanged(sampleOffset, index, plainValue);
}

void PluginProcess::restateParameter(int sampleOffset, int index, float plainValue) {
    if (dispatch != nullptr)
        dispatch->restateParameter(sampleOffset, index, plainValue);
}

juce::String PluginProcess::getIntValueText(int index, int step) const { return ensemble::getIntValueText(index, step); }

juce::String PluginProcess::getFloatValueText(int index, float plainValue) const {
    return ensemble::getFloatValueText(index, plainValue);
}

juce::String PluginProcess::formatValueText(int index, const juce::String& text) const {
    return ensemble::formatValueText(index, text);
}

bool PluginProcess::textToValue(int index, const juce::String& text, float& normalisedOut) const {
    const ParameterManager* m = getParameterManager();
    // The index is checked here because getValue needs it before the text is looked at. The
    // current value goes along as the fallback for a tuning text that cannot be read.
    if (m == nullptr || index < 0 || index >= m->getNumParameters())
        return false;
    return ensemble::textToValue(index, text, m->getValue(index), normalisedOut);
}

void PluginProcess::stateRestored() { requestEngineReset(); }

void PluginProcess::prepareEngine(double, int) {}
void PluginProcess::releaseEngine() {}

void PluginProcess::resetEngine() {
    getRenderer()->resetAllModules();
    getRenderer()->stopAllVoices();
    // The voices have just been stopped, so keys still marked as held would no longer match
    // anything sounding.
    if (dispatch != nullptr)
        dispatch->clearHeldKeys();
}

void PluginProcess::beforeSubBlockMidi() {
    // Runs ahead of the sub-block's MIDI, so a changed voicing or split stops the older notes at
    // time 0 and spares those about to start.
    if (dispatch != nullptr)
        dispatch->settleVoices(0);
}

void PluginProcess::subBlockStarting(int offset, int numSamples) {
    if (dispatch != nullptr)
        dispatch->subBlockStarting(offset, numSamples);
}

void PluginProcess::post(const RenderEvent& event) { postEvent(event); }
void PluginProcess::postBatch(const EventsCollection& batch) { postEvents(batch); }
void PluginProcess::enableLinkGroup(int group) { getParameterManager()->enableLinkGroup(group); }
void PluginProcess::disableLinkGroup(int group) { getParameterManager()->disableLinkGroup(group); }

}  // namespace ensemble
