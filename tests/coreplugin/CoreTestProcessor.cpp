/*
 * Drives a small stereo gain patch and turns the calls coming from the plug-in core into texts
 * that a test can compare. The constructor configures the core, wires the patch, fills the
 * parameter table and then finishes the setup. After that, most hooks pass one line to record,
 * while the note and Gain hooks may also post render events to the two multipliers. What is
 * gathered sits behind one mutex and is handed out as copies, so a test can read it while another
 * thread is still adding to it.
 */
#include "CoreTestProcessor.h"

#include "core/parameters/ParameterManager.h"
#include "core/parameters/RenderEventQueue.h"

#include "engine/RenderEvent.h"
#include "engine/Renderer.h"
#include "engine/RendererImpl.h"

#include <cstdio>

namespace coretest {

namespace {
// Four fixed decimals keep the logged texts comparable as plain strings: 0.5 becomes "0.5000".
std::string fmt(float v) {
    return juce::String(v, 4).toStdString();
}
} // namespace

CoreTestProcessor::CoreTestProcessor(Options options)
    : PluginCore(PluginCoreConfig{}
                     .setNumInputChannels(2)
                     .setNumOutputChannels(2)
                     .setBuses(PluginBusesProperties()
                                   .withInput("Input", juce::AudioChannelSet::stereo(), true)
                                   .withOutput("Output", juce::AudioChannelSet::stereo(), true))
                     .setMidiProgramChanges(options.programChanges)
                     .setMidiMapping(options.mapping)) {
    // The body runs once the base and the recording members exist, so a hook reached from here on
    // can already write to the log. finishSetup comes last because it needs the finished patch and
    // parameter table.
    buildPatch();
    defineParameters();
    finishSetup();
}

CoreTestProcessor::~CoreTestProcessor() = default;

void CoreTestProcessor::buildPatch() {
    engine::Renderer& r = *getRenderer();
    r.setNumInputs(2);
    r.setNumOutputs(2);
    for (int c = 0; c < 2; ++c) {
        r.addModule(6, -2, kInputSlot[c]);  // holds the host input
        r.addModule(7, -1, kGainSlot[c]);   // multiply
        // Channel 0 runs from slot 4 to slot 10 and channel 1 from slot 5 to slot 11. The slots
        // must match kGainSlot, since the note and Gain events address the multipliers by it.
        r.connect(-2, kInputSlot[c], 0, -1, kGainSlot[c], 0);
        r.mapInput(c, kInputSlot[c], 0);
        r.mapOutput(c, kGainSlot[c], 0);
    }
    r.enableProcessing();
}

void CoreTestProcessor::defineParameters() {
    ParameterManager& p = *getParameterManager();
    p.resize(kNumParameters);
    p.setId(kGain, "Gain", -1);
    // The engine range and the display range are separate: a normalised 0.5 multiplies by 0.5 but
    // is shown as 50.
    p.setEngineMapping(kGain, kCurveLinear, 0.0f, 1.0f);
    p.setDisplayMapping(kGain, kCurveLinear, 0.0f, 100.0f, 1, "%");
    p.setDefaultValue(kGain, 1.0f);
    p.setId(kMode, "Mode", -1);
    // The range 0 to 2 gives the steps 0, 1 and 2, which index the three names in getIntValueText;
    // change both together.
    p.setEngineMapping(kMode, kCurveEnum, 0.0f, 2.0f);
    p.setDisplayMapping(kMode, kCurveEnum, 0.0f, 2.0f, 0, "");
    p.setId(kTune, "Tune", -1);
    p.setEngineMapping(kTune, kCurveLinear, 0.0f, 1.0f);
    p.setDisplayMapping(kTune, kCurveLinear, 400.0f, 480.0f, 2, "");
    p.setTextKind(kTune, kTextFloatHook);
    // The middle of the 400 to 480 display range: 400 + 0.5 * 80 = 440.
    p.setDefaultValue(kTune, 0.5f);
    p.setId(kLevel, "Level", -1);
    p.setEngineMapping(kLevel, kCurveLinear, 0.0f, 1.0f);
    p.setDisplayMapping(kLevel, kCurveLinear, 0.0f, 1.0f, 2, "");
    p.setMetaFlag(kLevel, 1);
}

juce::AudioProcessorEditor* CoreTestProcessor::createEditor() {
    // JUCE takes ownership of the returned editor; null means that there is none.
    return makesEditor ? new FakeEditor(*this) : nullptr;
}

// Takes the mutex itself, and std::mutex is not recursive, so a caller must not hold it. That is
// why the hooks that also store other data lock in a separate step after this call.
void CoreTestProcessor::record(std::string text) {
    const std::lock_guard<std::mutex> lock(mutex);
    log.push_back(std::move(text));
}

// Empties the log and the sub-block lengths only. The MIDI texts, note positions, alerts and
// restore count keep growing across calls.
std::vector<std::string> CoreTestProcessor::takeCalls() {
    const std::lock_guard<std::mutex> lock(mutex);
    auto out = std::move(log);
    // A moved-from vector has no guaranteed content, so it is cleared explicitly.
    log.clear();
    blocks.clear();
    return out;
}

std::vector<std::string> CoreTestProcessor::calls() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return log;
}

void CoreTestProcessor::clearCalls() {
    takeCalls();
}

std::vector<int> CoreTestProcessor::subBlocks() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return blocks;
}

std::vector<std::string> CoreTestProcessor::subBlockMidi() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return blockMidi;
}

std::vector<double> CoreTestProcessor::noteOnPositions() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return notePositions;
}

std::vector<std::string> CoreTestProcessor::alerts() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return alertMessages;
}

int CoreTestProcessor::numStateRestored() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return restored;
}

std::string CoreTestProcessor::lastTextAsked() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return asked;
}

// Alerts stay out of the call log, so they never shift the sequence of hooks a test compares.
void CoreTestProcessor::showAlert(const juce::String& message) {
    const std::lock_guard<std::mutex> lock(mutex);
    alertMessages.push_back(message.toStdString());
}

void CoreTestProcessor::channelCountsChanged(int numInputs, int numOutputs) {
    record("channels " + std::to_string(numInputs) + " " + std::to_string(numOutputs));
}

void CoreTestProcessor::handleNoteOn(int offset, int note, int velocity, int channel) {
    record("noteOn " + std::to_string(offset) + " " + std::to_string(note) + " " + std::to_string(velocity) + " " +
           std::to_string(channel));
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Read inside the hook, so it is the position the engine holds at the moment the note is
        // delivered, not the one at the time of the test's query.
        notePositions.push_back(getRenderer()->impl().getTransport()->ppqPosition);
    }
    // The events alternate between the channels: a count of 3 goes to slots 10, 11 and 10, and a
    // count of 1 reaches the first channel only.
    for (int i = 0; i < eventsPerNote; ++i)
        postEvent(engine::RenderEvent::value(1.0f).toOutputChain(kGainSlot[i % 2]).atTime(offset));
}

void CoreTestProcessor::handleNoteOff(int offset, int note, int channel) {
    record("noteOff " + std::to_string(offset) + " " + std::to_string(note) + " " + std::to_string(channel));
    // Uses the same count and alternation as the note-on, so with an unchanged eventsPerNote it
    // sets to 0 the same slots that were set to 1.
    for (int i = 0; i < eventsPerNote; ++i)
        postEvent(engine::RenderEvent::value(0.0f).toOutputChain(kGainSlot[i % 2]).atTime(offset));
}

void CoreTestProcessor::handleAllNotesOff(int offset, int channel) {
    record("allNotesOff " + std::to_string(offset) + " " + std::to_string(channel));
}

void CoreTestProcessor::handleAllSoundOff(int offset, int channel) {
    record("allSoundOff " + std::to_string(offset) + " " + std::to_string(channel));
}

void CoreTestProcessor::handlePitchWheel(int offset, int channel, float value) {
    record("pitch " + std::to_string(offset) + " " + std::to_string(channel) + " " + fmt(value));
}

void CoreTestProcessor::handleChannelPressure(int offset, int channel, float value) {
    record("pressure " + std::to_string(offset) + " " + std::to_string(channel) + " " + fmt(value));
}

void CoreTestProcessor::handleController(int offset, int controller, int channel, float value) {
    record("cc " + std::to_string(offset) + " " + std::to_string(controller) + " " + std::to_string(channel) + " " +
           fmt(value));
}

void CoreTestProcessor::handleAftertouch(int offset, int note, int channel, float value) {
    record("aftertouch " + std::to_string(offset) + " " + std::to_string(note) + " " + std::to_string(channel) + " " +
           fmt(value));
}

void CoreTestProcessor::parameterChanged(int offset, int index, float plain) {
    record("param " + std::to_string(offset) + " " + std::to_string(index) + " " + fmt(plain));
    // Both multipliers get the value at the same sample offset, which keeps the channels in step.
    if (index == kGain)
        for (int c = 0; c < 2; ++c)
            postEvent(engine::RenderEvent::value(plain).toOutputChain(kGainSlot[c]).atTime(offset));
}

juce::String CoreTestProcessor::getIntValueText(int index, int step) const {
    if (index != kMode)
        return {};
    static const char* const names[] = {"Soft", "Medium", "Hard"};
    // A step outside 0 to 2 gives an empty text instead of reading past the table.
    return step >= 0 && step < 3 ? names[step] : "";
}

juce::String CoreTestProcessor::getFloatValueText(int index, float plain) const {
    if (index != kTune)
        return {};
    // A plain value of 440 reads "Tuned to 440.00 Hz".
    return "Tuned to " + juce::String(plain, 2) + " Hz";
}

juce::String CoreTestProcessor::formatValueText(int index, const juce::String& text) const {
    // Tests the prefix, so a unit after the number does not matter: "0.0 %" becomes "Off", while
    // "0.1 %" stays.
    return index == kGain && text.startsWith("0.0") ? juce::String("Off") : text;
}

// Notes the question even when it goes unanswered. Only the exact text "off" for Gain is converted
// here; otherwise out is left untouched and false is returned.
bool CoreTestProcessor::textToValue(int index, const juce::String& text, float& out) const {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        asked = text.toStdString();
    }
    if (index == kGain && text == "off") {
        out = 0.0f;
        return true;
    }
    return false;
}

void CoreTestProcessor::stateRestored() {
    record("stateRestored");
    {
        const std::lock_guard<std::mutex> lock(mutex);
        ++restored;
    }
    // Called with the mutex released, so the callback may use the locking accessors without a
    // deadlock.
    if (onStateRestored)
        onStateRestored();
}

void CoreTestProcessor::answeringBeforeLoadShown(int index) {
    if (onAnsweringBeforeLoadShown)
        onAnsweringBeforeLoadShown(index);
}

void CoreTestProcessor::beginSubBlock(juce::AudioBuffer<float>& subBlock, juce::MidiBuffer& midi) {
    record("block " + std::to_string(subBlock.getNumSamples()));
    std::string text;
    for (const auto m : midi) {
        char one[32];
        // A note-on for key 60 at sample 88 on the first channel gives "88:90-60": status in hex,
        // data in decimal. A one-byte message has no data byte and shows -1.
        std::snprintf(one, sizeof one, "%s%d:%02x-%d", text.empty() ? "" : " ", m.samplePosition, m.data[0],
                      m.numBytes > 1 ? m.data[1] : -1);
        text += one;
    }
    // The text is built before locking, and the length and its MIDI text are added under one lock,
    // so no reader sees one without the other.
    const std::lock_guard<std::mutex> lock(mutex);
    blocks.push_back(subBlock.getNumSamples());
    blockMidi.push_back(text);
}

void CoreTestProcessor::prepareEngine(double sampleRate, int maximumBlockSize) {
    // The cast drops any fraction of the rate: 44100.0 and 512 give "prepare 44100 512".
    record("prepare " + std::to_string(static_cast<int>(sampleRate)) + " " + std::to_string(maximumBlockSize));
}

void CoreTestProcessor::releaseEngine() {
    record("release");
}

void CoreTestProcessor::resetEngine() {
    record("reset");
}

bool CoreTestProcessor::canSavePresetTo(const juce::File&) {
    return !refuseSaving;
}

// ---- FakeEditor

FakeEditor::FakeEditor(juce::AudioProcessor& processor) : juce::AudioProcessorEditor(processor) {
    setSize(100, 100);
}

void FakeEditor::restoreMainContent() {
    requests.push_back("restoreMainContent");
}

bool FakeEditor::handleCommand(int commandId, int) {
    requests.push_back("command " + std::to_string(commandId));
    // Every id is recorded, but only 1016 is reported as handled, so both outcomes can be tested.
    return commandId == 1016;
}

} // namespace coretest
