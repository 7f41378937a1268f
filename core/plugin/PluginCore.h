// The audio processor every build of the program derives from.
//
// One PluginCore exists per plug-in instance (and one in the standalone
// program). It owns everything that belongs to the instance: the logger, the
// settings file, the preset file system and parsers, the document, the
// parameter store, the undo history, MIDI learn and mappings, MIDI
// program-change handling, the event queue to the audio thread and the
// engine. The product's processor derives from it, builds the patch and
// declares the parameters in its constructor, then calls finishSetup().
//
// The editor, its widgets, the MIDI-learn machinery and the product
// processor reach the core through the small interfaces it implements.
#pragma once

#include "core/parameters/ActionHandler.h"
#include "core/plugin/AUExtensions.h"
#include "core/plugin/IGetModule.h"
#include "core/midi/MidiIndicators.h"
#include "core/midi/MidiMappings.h"
#include "core/parameters/ParameterInterfaces.h"
#include "core/parameters/ParameterManager.h"
#include "core/parameters/RenderEventQueue.h"
#include "core/plugin/PresetLoader.h"
#include "core/plugin/ProcessCoreCallback.h"
#include "core/commands/UICommandHandler.h"
#include "core/parameters/UndoHandler.h"

#include "engine/RenderEvent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace engine {
class Module;
class Renderer;
} // namespace engine

namespace filesystem {
class FileSystemImpl;
class PresetFileParser;
} // namespace filesystem

namespace keyboard {
class Shortcuts;
}

namespace GlobalSettings {
class Store;
}

namespace logging {
class Logger;
}

namespace presets {
class MidiPrograms;
class MidiProgramCache;
} // namespace presets

class AsyncBroadcaster;
class DocumentModifiedFlag;
class DocumentSections;
class DocumentState;
class FactoryPresets;
class PartsetRegistry;
class PresetListCache;
class EventsCollection;
class HostValueReport;
class MidiInputQueue;
class RecentPresets;
class SupersededEvents;
class UndoHistory;

namespace detail {
// Names the framework's bus-layout record, which it keeps for its
// processors; never instantiated.
class ProcessorTypes : public juce::AudioProcessor {
public:
    using juce::AudioProcessor::BusesProperties;
    ProcessorTypes() = delete;
};
} // namespace detail

using PluginBusesProperties = detail::ProcessorTypes::BusesProperties;

// Construction options, built by the product processor.
struct PluginCoreConfig {
    int numInputChannels = 0;
    int numOutputChannels = 0;
    bool addToOutputs = false;
    PluginBusesProperties buses;
    bool midiProgramChanges = false;
    bool midiMapping = false;

    PluginCoreConfig& setNumInputChannels(int n) { numInputChannels = n; return *this; }
    PluginCoreConfig& setNumOutputChannels(int n) { numOutputChannels = n; return *this; }
    PluginCoreConfig& setAddToOutputs(bool b) { addToOutputs = b; return *this; }
    PluginCoreConfig& setBuses(const PluginBusesProperties& b) {
        buses.inputLayouts = b.inputLayouts;
        buses.outputLayouts = b.outputLayouts;
        return *this;
    }
    PluginCoreConfig& setMidiProgramChanges(bool b) { midiProgramChanges = b; return *this; }
    PluginCoreConfig& setMidiMapping(bool b) { midiMapping = b; return *this; }
};

// The framework wrapper type as the log names it ("vst", "standalone", ...).
juce::String wrapperTypeLogName(juce::AudioProcessor::WrapperType type);

class PluginCore : public juce::AudioProcessor,
                   public AUExtensions,
                   public ParameterChanger,
                   public ParameterReader,
                   public UICommandHandler,
                   public ProcessCoreCallback,
                   public ActionHandler,
                   public PresetLoader,
                   public UndoHandler,
                   public IGetModule,
                   public MidiIndicators,
                   public MidiMappings::Callback,
                   public ParameterHost {
public:
    // What the footer's processing meter reads; every store is followed by a
    // full fence.
    struct ProcessingLoad {
        std::atomic<bool> prepared{false};
        std::atomic<float> loadPercent{0.0f};
        std::atomic<float> sampleRate{44100.0f};
        std::atomic<int32_t> numInputs{0};
        std::atomic<int32_t> numOutputs{0};
    };

    // The position as corrected per sub-block; the standalone host reads it.
    class ProxyPlayHead : public juce::AudioPlayHead {
    public:
        // Starts at 120 beats per minute, 4/4, stopped, all positions 0.
        ProxyPlayHead();
        // The stored record; always answers.
        juce::Optional<PositionInfo> getPosition() const override;
        // Audio thread: never waits (an update that meets a reader is skipped).
        void setPosition(const PositionInfo& info);

    private:
        mutable juce::SpinLock lock;
        PositionInfo info;
    };

    class StateChangeQueue;
    class MIDIPresetLoaderThread;

    explicit PluginCore(const PluginCoreConfig& config);
    ~PluginCore() override;

    // Second construction phase: MIDI mappings, the default document, recent
    // presets and the default preset. Called last by the product processor.
    void finishSetup();

    // ---- juce::AudioProcessor
    const juce::String getName() const override;
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool hasEditor() const override { return true; }
    // One- and two-channel buses only (so the VST 2 wrapper announces two
    // inputs and two outputs).
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // Room for releases in each block's event list (see the MIDI hooks).
    static constexpr int kMaxEventsPerMessage = 64;
    static constexpr int kMaxEventsPerRelease = 8;
    static constexpr std::size_t kReleaseReserve = 128 * kMaxEventsPerRelease + 2 * kMaxEventsPerMessage;
    // Room in a block's event list for restating every parameter (see
    // restateParameter): a processor posts no more for all of them.
    static constexpr std::size_t kRestateRoom = 1024;
    // Room for the events one load of a program or state posts (each
    // parameter set once: the ensemble posts under 200), reserved once for
    // the offline in-place load and for each state's hand-over.
    static constexpr std::size_t kLoadRoom = 1024;
    // Room a drain of queued events leaves for a block's own MIDI besides the
    // releases' reserve: kMaxEventsPerMessage a message, up to this much (a
    // queue filled while nothing was processed must not crowd out the notes
    // of the blocks that drain it).
    static constexpr std::size_t kMidiRoomLimit = 1024;

    // The supported sample rates: the engine's delay lines and tables are
    // sized for them (18 s of echo at 384 kHz is 6.9 million samples a
    // line). prepareToPlay runs any other rate as the nearest of these and
    // logs it; a rate of 0, below or not finite keeps the previous one.
    static constexpr double kMinSampleRate = 8000.0;
    static constexpr double kMaxSampleRate = 384000.0;

    // Ends with prepareEngine and then resetEngine: processing starts clean.
    void prepareToPlay(double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void reset() override;
    // The block's MIDI is what the framework passes merged in time order
    // with what was pushed into getMidiInputQueue() before the block began.
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    void getStateInformation(juce::MemoryBlock& dest) override;
    void getCurrentProgramStateInformation(juce::MemoryBlock& dest) override;
    void setStateInformation(const void* data, int size) override;
    void setCurrentProgramStateInformation(const void* data, int size) override;
    // A state chunk checked before it is applied (message thread): empty when
    // applied, otherwise why it cannot be read or was not taken (a Program
    // without Parameters, say), and the state is unchanged.
    juce::String applyCheckedState(const void* data, int size);
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override;
    void changeProgramName(int, const juce::String&) override {}

    // The framework's index-based parameter interface, answered for the host.
    int getNumParameters() override;
    const juce::String getParameterName(int index) override;
    float getParameter(int index) override;
    const juce::String getParameterText(int index) override;
    int getParameterNumSteps(int index) override;
    float getParameterDefaultValue(int index) override;
    void setParameter(int index, float value) override;
    bool isMetaParameter(int index) const override;

    // ---- options
    bool isMidiProgramChangeEnabled() const;
    bool isMidiMappingEnabled() const;

    // ---- accessors (owned by the core; null for an absent member)
    logging::Logger* getLogger() const { return logger.get(); }
    ProcessingLoad* getProcessingLoad() { return &processingLoad; }
    RecentPresets* getRecentPresets() const { return recentPresets.get(); }
    filesystem::PresetFileParser* getPresetFileParser() const { return presetFileParser.get(); }
    DocumentState* getDocumentState() const { return documentState.get(); }
    PresetListCache* getPresetListCache() const { return presetListCache.get(); }
    PartsetRegistry* getPartsetRegistry() const { return partsetRegistry.get(); }
    filesystem::FileSystemImpl* getFileSystem() const { return fileSystem.get(); }
    FactoryPresets* getFactoryPresets() const { return factoryPresets.get(); }
    ParameterManager* getParameterManager() const { return parameters.get(); }
    AsyncBroadcaster* getParameterBroadcaster() const { return parameterBroadcaster.get(); }
    AsyncBroadcaster* getActivityBroadcaster() const { return activityBroadcaster.get(); }
    MidiMappings* getMidiMappings() const { return midiMappings.get(); }
    presets::MidiPrograms* getMidiPrograms() const { return midiPrograms.get(); }
    presets::MidiProgramCache* getMidiProgramCache() const { return midiProgramCache.get(); }
    DocumentSections* getDocumentSections() const { return documentSections.get(); }
    // Hides the framework's getPlayHead (the host's play head).
    ProxyPlayHead* getPlayHead() const { return proxyPlayHead.get(); }
    keyboard::Shortcuts* getShortcuts() const { return shortcuts.get(); }
    // The engine (the product processor builds its patch on it) and the
    // queue of events to the audio thread.
    engine::Renderer* getRenderer() const { return renderer.get(); }
    RenderEventQueue* getEventQueue() const { return eventQueue.get(); }
    // The host's MIDI for the audio thread, pushed from any thread (the VST 2
    // entry puts effProcessEvents here instead of the framework's list);
    // taken at the start of each block. Discarded by prepareToPlay.
    MidiInputQueue* getMidiInputQueue() const { return midiInput.get(); }
    // Engine events dropped so far because the queue, the engine's pending
    // list or the audio thread's reserve for a state's hand-over was full
    // (any thread); logged when processing is released.
    int64_t getDroppedEventCount() const;
    // MIDI messages (other than releases) dropped so far because the
    // messages of one frame filled a block's event list or the MIDI input
    // queue had no room for them (any thread); logged with the above.
    int64_t getDroppedMidiCount() const;
    MIDIPresetLoaderThread* getMidiProgramLoader() const { return midiProgramLoader.get(); }
    // The channel counts of the construction options (standalone host).
    int getConfiguredInputChannels() const { return numInputChannels; }
    int getConfiguredOutputChannels() const { return numOutputChannels; }

    // Atomically takes the MIDI activity flag (true once per burst).
    bool takeMidiInActivity();
    bool takeMidiOutActivity();

    // ---- host state
    // Any thread, beside states applied on others: the state as one whole
    // (never a state's values with another's MIDI program list).
    void writeState(juce::MemoryBlock& dest);
    // Message thread, while a browser previews presets or partsets: the state
    // its Cancel would bring back (the document from before it opened);
    // writeState's when there is nothing to bring back. A preview is not a
    // choice: this is the sound kept when the program quits meanwhile.
    // Whether it was the sound from before (not writeState's).
    bool writeStateBeforePreview(juce::MemoryBlock& dest);
    // Any thread, never waiting for the message thread: parses the state and
    // applies it to the parameter values; the engine's share (its events and
    // the voice reset) reaches the audio thread whole, at the start of one
    // block; the message thread finishes the document afterwards. A state
    // that cannot be loaded changes nothing and is reported there. Returns
    // the error it is refused with (empty when the document took it).
    juce::String applyState(const void* data, int size);
    // Logs the stored values a load replaced (DocumentState::takeReplacedValues).
    void logReplacedValues(const juce::String& what, const juce::StringArray& replaced) const;
    // Reads the MIDI program list of a preset or state into `list`
    // (MidiPrograms::readXml), each link's preset checked ("[BkCk]" ones in
    // `hostBank`): one that does not load is kept with its problem. Returns
    // the log lines of what it skips or keeps without its preset, `source`
    // ("State", "Preset [User]/a.xml") first. Reads files: not on the audio thread.
    juce::StringArray readMidiProgramList(const juce::XmlElement& program, presets::MidiPrograms& list,
                                          const juce::XmlElement* hostBank, const juce::String& source) const;
    // Why the preset `url` names cannot be loaded, empty when it loads.
    juce::String whyPresetCannotLoad(const juce::String& url, const juce::XmlElement* hostBank) const;
    // Tells the host that the program and the parameter values changed
    // (with program changes on: see tellHostIfDue). Any thread.
    void updateHostProgramDisplay();
    // The deliverable's flag that withholds its display updates from the
    // host: set from the hand-over of a real-time program change until the
    // update that ends it is made (an update made earlier and delivered
    // meanwhile would tell a host waiting for that one that the blocks play
    // the program). Set once, before processing starts.
    void withholdDisplayUpdatesWith(std::atomic<bool>* flag) { displayUpdatesWithheld = flag; }
    // The deliverable tells the core when each of the host's processing
    // calls returns (processingCallReturned); else the end of processBlock
    // counts as its return. Set once, before processing starts.
    void tellsWhenProcessingCallsReturn() { processingReturnsTold = true; }
    // Audio thread, at the very end of each host processing call (atomics
    // only): the display update that ends a program change waits for the
    // host's call of the change's block to return.
    void processingCallReturned() noexcept;
    // Any thread (atomics only): whether a program change to `program` loads
    // something, as the list the host set last links it now.
    bool linksProgram(int program) const noexcept;
    // The deliverable is about to put a program change this links into the
    // MIDI input queue (any thread, atomics only): a display update owed
    // waits until a block has taken it (its change's update follows).
    void programChangeQueued() noexcept;

    // ---- preset operations (message thread unless stated)
    bool setStateToDefault();
    // The program-change loader thread, under the message-manager lock: a
    // host state still waiting for the message thread is finished first.
    void loadPendingMidiProgram();
    void restateEngine();

    // Events for the audio thread (any thread). While this thread applies a
    // host state they are collected and handed over with it; posted by the
    // MIDI hooks (the audio thread), they go straight into the block's list.
    void postEvent(const engine::RenderEvent& event);
    void postEvents(const EventsCollection& batch);
    // Resets the engine (resetEngine on the audio thread) at the start of the
    // next block it renders, before that block's notes. Any thread; never
    // waits for the audio thread.
    void requestEngineReset();

    // Called for every change the parameter store makes.
    void notifyParameterChanged(int index, int sampleOffset, float plainValue) override;

    // ---- ParameterReader
    int getParameterCount() const override;
    juce::String getIdentifier(int index) const override;
    float getValueForText(int index, const juce::String& text) const override;
    int findParameterByKey(const std::pair<int, int>& key) const override;
    std::pair<int, int> getParameterKey(int index) const override;
    float getValue(int index) const override;
    float getDefaultValue(int index) const override;
    juce::String getValueText(int index) const override;
    int getNumSteps(int index) const override;
    juce::String getTextForStep(int index, int step) const override;
    juce::String getTextForValue(int index, float plain) const override;
    juce::String getDisplayTextForStep(int index, int step) const override;
    bool isLocked(int index) const override;

    // ---- ParameterChanger
    void setValueNotifyingHost(int index, float normalised) override;
    void beginGesture(int index) override;
    void endGesture(int index) override;
    void setValue(int index, int sampleOffset, float normalised) override;

    // ---- AUExtensions
    float getMinimumValue(int index) const override;
    float getMaximumValue(int index) const override;
    float getDefaultPlainValue(int index) const override;
    juce::String getUnitText(int index) const override;
    juce::String getCurveName(int index) const override;
    juce::String getStepText(int index, int step) const override;
    float getPlainValue(int index) const override;
    void setPlainValue(int index, float plain) override;

    // ---- UICommandHandler
    bool handleCommand(int commandId, int argument) override;

    // ---- ProcessCoreCallback
    juce::String getEngineVersion() const override;
    UndoHistory* getUndoHistory() override { return undoHistory.get(); }
    juce::PropertySet* getSettings() override;
    int getNumActiveVoices() const override;
    DocumentModifiedFlag* getDocumentModifiedFlag() override { return documentModified.get(); }

    // ---- ActionHandler
    bool perform(const std::shared_ptr<AbstractAction>& action, bool allowMeld) override;
    bool performWithoutUndo(const std::shared_ptr<AbstractAction>& action) override;
    void addToHistory(const std::shared_ptr<AbstractAction>& action, bool allowMeld) override;

    // ---- PresetLoader
    bool loadPreset(const juce::String& url) override;
    void loadMidiProgramList(const juce::String& url) override;
    bool loadPartset(int partsetId, const juce::String& url) override;
    bool savePreset() override;
    void addRecentPreset(const juce::String& url) override;
    void presetFileMoved(const juce::String& from, const juce::String& to) override;
    void presetFileReplaced(const juce::String& url) override;

    // ---- UndoHandler
    bool canUndo() const override;
    bool canRedo() const override;
    void undo() override;
    void redo() override;

    // ---- IGetModule
    engine::Module* getModule(int chain, int slot) override;
    const float* getModuleMonitor(int chain, int slot) override;

    // ---- MidiIndicators
    void signalMidiIn() override;
    void signalMidiOut() override;

    // ---- MidiMappings::Callback (audio thread)
    void setParameterFromMidi(int sampleOffset, int index, float normalised) override;

    // ---- hooks for the product processor
    // Under the callback lock, from prepareToPlay, when a host channel count
    // changed.
    virtual void channelCountsChanged(int numInputs, int numOutputs) = 0;
    // MIDI (audio thread); sampleOffset is the position inside the sub-block
    // (inside the part of it being rendered, see beginSubBlock), channels
    // are 1..16. What the hooks post goes straight into the block's
    // event list, where room is kept for releases: a note-off, all-notes-off
    // (controller 123) or all-sound-off (controller 120) is always delivered
    // and may post up to kMaxEventsPerRelease events per key it releases;
    // any other message is delivered only while the list has room for
    // kMaxEventsPerMessage events besides that reserve, and must not post
    // more. A message of a later frame than the list's first that finds no
    // such room gets a fresh list (the frames before it are rendered first);
    // one at that first frame is dropped and counted.
    // The core keeps one sustain pedal for every channel (controller 64;
    // Reset All Controllers, 121, lifts it and also reaches handlePitchWheel
    // as the centre, 0, handleController as controller 1 at 0 and
    // handleChannelPressure at 0): a note-off under it reaches handleNoteOff at pedal
    // up, unless its key was struck again since on any channel (a note-off
    // is taken to end its key on every channel).
    virtual void handleNoteOn(int sampleOffset, int note, int velocity, int channel);
    virtual void handleNoteOff(int sampleOffset, int note, int channel);
    // Every voice releases, whether its key is held or not.
    virtual void handleAllNotesOff(int sampleOffset, int channel);
    // Every voice stops at once.
    virtual void handleAllSoundOff(int sampleOffset, int channel);
    // value (wheel - 8192) / 8192.
    virtual void handlePitchWheel(int sampleOffset, int channel, float value);
    // value 0..1.
    virtual void handleChannelPressure(int sampleOffset, int channel, float value);
    // Controllers other than 123, after MIDI learn and the mappings; value 0..1.
    virtual void handleController(int sampleOffset, int controller, int channel, float value);
    // Polyphonic pressure, value 0..1.
    virtual void handleAftertouch(int sampleOffset, int note, int channel, float value);
    // Every stored parameter change, synchronously on the thread of the change.
    virtual void parameterChanged(int sampleOffset, int index, float plainValue) = 0;
    // After events on their way to the engine were dropped (a queue filled
    // while no block was processed): at the start of the first block once
    // everything posted before the drop has been applied, once for every
    // parameter the engine was given a value of, on the audio thread. Posts
    // the events of the stored value again, straight into the block's list
    // (at most kRestateRoom for all parameters together); it must not
    // allocate, lock or change anything else. The default calls
    // parameterChanged: a processor whose changes do more than post events
    // (stop voices, change other parameters) overrides it.
    virtual void restateParameter(int sampleOffset, int index, float plainValue);
    // Text of one step of a stepped parameter (empty by default).
    juce::String getIntValueText(int index, int step) const override;
    // Text of a custom-formatted value (empty by default).
    juce::String getFloatValueText(int index, float plainValue) const override;
    // Last edit of every value text the editor shows (unchanged by default).
    virtual juce::String formatValueText(int index, const juce::String& text) const;
    // A typed text the processor reads itself; false (the default) leaves it
    // to the parameter store.
    virtual bool textToValue(int index, const juce::String& text, float& normalisedOut) const;
    // After every state, preset, program-change or default-state load.
    virtual void stateRestored();
    // Around each sub-block (audio thread); a sub-block whose MIDI does not
    // fit one event list is rendered in parts between them, each after a
    // transport update for its first frame.
    virtual void beginSubBlock(juce::AudioBuffer<float>& subBlock, juce::MidiBuffer& subBlockMidi);
    virtual void endSubBlock(juce::AudioBuffer<float>& subBlock, juce::MidiBuffer& subBlockMidi);
    // Audio thread, posting straight into the block's list: before the MIDI
    // of every sub-block that renders, after the events queued for it. A
    // processor whose parameter changes stop voices stops them here, before
    // the sub-block's notes (nothing by default).
    virtual void beforeSubBlockMidi();
    // savePreset asks before writing (true by default).
    virtual bool canSavePresetTo(const juce::File& file);
    // Last steps of prepareToPlay (prepareEngine, then resetEngine),
    // releaseResources and reset.
    virtual void prepareEngine(double sampleRate, int maximumBlockSize) = 0;
    virtual void releaseEngine() = 0;
    virtual void resetEngine() = 0;

    // The values the audio path uses (tests, standalone host).
    int getMaxBlockSize() const { return maxBlockSize; }
    float getAudioSampleRate() const { return sampleRate; }

protected:
    // Shows a failure message to the user; called only while an editor is
    // open. Shows a warning alert.
    virtual void showAlert(const juce::String& message);
    // A failure: alert when an editor is open, nothing otherwise.
    void reportFailure(const juce::String& message);
    // Closes an open editor page and cancels modal components.
    void closeEditorPage();
    // Keeps `kept` (when not null and nothing is kept yet) until the rest of
    // the instance is gone: it goes after the last member. What a deliverable
    // holds there (the VST 2 hold on the framework's event loop) keeps any
    // thread from running the instance's timers and messages while it is
    // being destroyed.
    void keepUntilDestroyed(std::shared_ptr<void> kept);
    bool keepsSomethingUntilDestroyed() const { return keptUntilDestroyed != nullptr; }
    // getParameter of `index` while a program change waits for the loader
    // (its values not shown yet), right before it answers (any thread, the
    // audio thread included): tests hold the moment open here.
    virtual void answeringBeforeLoadShown(int) {}

private:
    struct EngineHandOver;
    // Audio thread: drains the event queue, each hand-over in its place among
    // the queued events; `takeHandOvers` only at the start of a host block
    // (else the drain stops before the first hand-over's events). At the
    // start of a host block everything posted before it is taken: where the
    // backlog (with what blocks of no frames took before) does not fit the
    // block's list beside room for its MIDI, the events a later one of the
    // backlog makes void are removed (SupersededEvents), so the block plays
    // from its first frame with the last values posted, never an
    // intermediate setting, and its notes find room.
    void drainEngineEvents(bool takeHandOvers);
    // Audio thread: removes the void events of the backlog from
    // pendingEvents[backlogBegin, end); whether that made enough room to
    // drain again.
    bool thinBacklog(std::size_t backlogBegin);
    // Audio thread, at the start of a host block: whether anything on its
    // way to the engine was dropped since the last look (then the engine is
    // restated once everything posted so far has been drained).
    void noteDroppedEngineEvents();
    // Audio thread: every parameter restated into the block's list, when
    // due, nothing posted before the drop is still queued, no state is on
    // its way and the list has room.
    void restateEngineIfDue();
    void publishEngineHandOver(std::unique_ptr<EngineHandOver> handOver);
    static void freeRetiredHandOvers(EngineHandOver* list);
    void freeEngineHandOvers();
    // Message thread: what a host's state left for it, done now.
    void finishPendingState();
    // Audio thread in an offline render: loads the program a MIDI program
    // change names at once, from the list the host set last (as a host state
    // is applied on its own thread: the message thread finishes the
    // document). Its engine events go to `events`, a voice reset it asks for
    // to `reset`. False when the program is unassigned or its preset cannot
    // be read (nothing changed).
    bool loadMidiProgramInPlace(int program, std::vector<engine::RenderEvent>& events, bool& reset);
    // Audio thread in an offline render: the preset a change to `program`
    // loads now, from the list the host set last (its URL to `url`), as its
    // file is now; null when it is unassigned or does not load (the change
    // then changes nothing, as one to a number without a link).
    std::shared_ptr<const juce::XmlElement> currentMidiProgram(int program, juce::String& url);
    // Audio thread, offline: loadMidiProgramInPlace, then the voice reset
    // and the program's events into the block's list (where the reserve for
    // releases leaves no room, the rest is dropped and counted).
    void programChangeInPlace(int program);
    // A value the host sets (its setParameter, or one of its sets put back
    // after a program's load): never reported back, and what the host reads
    // back while a load shows the values from before it.
    void setAsHost(int index, float value);

    // Audio thread: hands each linked program change of the block to the
    // loader; whether there was one.
    bool handleProgramChanges(const juce::MidiBuffer& midi);
    // Any thread but the audio thread, after the MIDI program list the host
    // set last changed (a state's list queued or finished, the live list and
    // its cache rebuilt): which program numbers a change loads.
    void publishLinkedPrograms();
    // Audio thread (no lock): the program a program change names when a
    // change to it loads anything (as linked when the block began), else -1
    // (also for any other message).
    int linkedProgramOf(const juce::MidiMessageMetadata& m) const noexcept;
    // Audio thread, offline: the program a program change names when its
    // preset loads now (currentMidiProgram), else -1 (also for any other
    // message); the program of the last such change of begin..end (the one
    // that holds), -1 when there is none.
    int programLoadingInPlace(const juce::MidiMessageMetadata& m);
    int lastProgramChangeInPlace(juce::MidiBufferIterator begin, juce::MidiBufferIterator end);
    // Loader thread, under the message-manager lock, before a program's first
    // value is set: from now on the host reads the values the blocks still
    // play (effGetParameter) and hears of no change, until
    // programChangesLoaded.
    void showValuesBeforeLoad();
    // Loader thread, once no change is on its way (the next block plays what
    // was loaded): the host reads the values again, hears of each that
    // changed and then of the program (a display update owed).
    void programChangesLoaded();
    // Message thread, at each tick of the parameter broadcaster: the display
    // update owed (updateHostProgramDisplay, programChangesLoaded), once it is
    // due: no program change on its way, the host's calls of the blocks of
    // the changes handed over and its state calls returned. Made after the
    // value reports (reportChanges first, so the host holds every value when
    // it hears of the program), one for everything owed since the last; while
    // not due, looked at again at the next tick.
    void tellHostIfDue();
    bool hostDisplayUpdateDue();
    // Any thread: what the host (setParameter) or a learned controller's
    // message sets, with the count of program changes handed to the loader
    // before it (see setsAfterChange). A value that is no number is ignored,
    // as the store ignores it.
    void recordSet(int index, float value, bool fromMidi, uint32_t changesBefore) noexcept;
    // Loader thread, after the load of the change that came as number
    // `change` (the values set, the blocks still silent): each value the
    // host or a learned controller set after that change is set again, the
    // host's as the host sets it (never reported back). A record written
    // meanwhile is set again in turn, so a set racing this one holds.
    void reapplySetsAfterChange(uint32_t change);
    void updatePosition(int offset, int length);
    // The block's MIDI once the queue may hold some (mayHaveEvents): `midi`
    // when nothing could be taken, else the queued messages merged into
    // hostMidi (what does not fit stays queued).
    juce::MidiBuffer& takeHostMidi(juce::MidiBuffer& midi, int frames);
    // The messages begin..end of a host block's MIDI for the (part of a)
    // sub-block at `offset`: positions are clamped into the host block (last
    // frame `lastHostFrame`), then into the sub-block's `frames`; a block
    // without frames puts every message at offset 0, and the events stay in
    // pendingEvents for the next block that renders. Returns `end`, or the
    // first message of a later frame that found the list without room for a
    // message besides the releases' reserve (not dispatched: the caller
    // renders up to its frame and dispatches the rest into a fresh list).
    juce::MidiBufferIterator dispatchMidi(juce::MidiBufferIterator begin, juce::MidiBufferIterator end, int offset,
                                          int frames, int lastHostFrame);
    // resetEngine, after dropping the events of note-ons that blocks without
    // frames left in pendingEvents (callback lock or audio thread).
    void restartEngine();
    // A block silent for a program change also gives learned controllers'
    // messages to the mappings (`learned`), each recorded with the changes
    // handed before it: `changesBefore` the count before the block, one more
    // after each linked change when the block handed its changes
    // (`changesHanded`).
    void dispatchReleasesOnly(const juce::MidiBuffer& midi, bool learned, bool changesHanded,
                              uint32_t changesBefore);
    // Whether the block's event list has room for one more message that is
    // no release, besides the releases' reserve.
    bool hasRoomForMessage() const;
    // While set, this thread's posts go straight into pendingEvents (the
    // audio thread dispatching MIDI).
    void setPostingDirect(bool on);
    struct DirectPosting {
        explicit DirectPosting(PluginCore& c) : core(c) { core.setPostingDirect(true); }
        ~DirectPosting() { core.setPostingDirect(false); }
        DirectPosting(const DirectPosting&) = delete;
        DirectPosting& operator=(const DirectPosting&) = delete;
        PluginCore& core;
    };
    void handleControllerMessage(int offset, int controller, int channel, int value);
    void releaseHeldNoteOffs(int offset);
    void markKeyUpUnderPedal(int note, int channel, bool up);
    void measureLoad(juce::int64 startTicks, int numSamples);
    // After a preset's load: the engine, the undo history, processing and
    // the host's display.
    void endDocumentLoad();
    std::vector<juce::String> parameterIds() const;

    // First, so that it goes last (see keepUntilDestroyed).
    std::shared_ptr<void> keptUntilDestroyed;
    std::unique_ptr<logging::Logger> logger;
    const bool midiProgramChanges;
    const bool midiMapping;
    std::unique_ptr<StateChangeQueue> stateChangeQueue;
    const int numInputChannels;
    const int numOutputChannels;
    const bool addToOutputs;
    ProcessingLoad processingLoad;
    std::unique_ptr<ProxyPlayHead> proxyPlayHead;
    std::recursive_mutex stateMutex;
    std::unique_ptr<AsyncBroadcaster> parameterBroadcaster;
    std::unique_ptr<AsyncBroadcaster> activityBroadcaster;
    std::unique_ptr<GlobalSettings::Store> settings;
    std::unique_ptr<filesystem::FileSystemImpl> fileSystem;
    std::unique_ptr<DocumentModifiedFlag> documentModified;
    std::unique_ptr<DocumentSections> documentSections;
    std::unique_ptr<ParameterManagerImpl> parameters;
    // Values changed inside the plug-in, reported to the host (after the
    // parameter store, which it reads, and the broadcaster it listens to).
    std::unique_ptr<HostValueReport> hostValueReport;
    std::unique_ptr<FactoryPresets> factoryPresets;
    std::unique_ptr<RecentPresets> recentPresets;
    int lastNumInputs = 0;
    int lastNumOutputs = 0;
    std::unique_ptr<MidiMappings> midiMappings;
    std::unique_ptr<MidiButler> midiButler;
    float sampleRate = 44100.0f;  // until a host announces a supported rate
    int stalledSamples = 0;
    double lastHostPpq = 0.0;
    int maxBlockSize = 128;
    bool sustainDown = false;
    // Audio thread: the keys let go under the pedal, one bit per key on any
    // channel (a key struck again on any channel is held by its key and loses
    // its bit), and the channel of each key's last note-off.
    std::array<uint64_t, 128 / 64> keysUpUnderPedal{};
    std::array<uint8_t, 128> keyUpChannel{};
    std::unique_ptr<PartsetRegistry> partsetRegistry;
    std::unique_ptr<UndoHistory> undoHistory;
    std::unique_ptr<filesystem::PresetFileParser> presetFileParser;
    std::unique_ptr<DocumentState> documentState;
    std::unique_ptr<MIDIPresetLoaderThread> midiProgramLoader;
    std::unique_ptr<presets::MidiPrograms> midiPrograms;
    std::unique_ptr<presets::MidiProgramCache> midiProgramCache;
    // The program numbers a change loads, a bit each: linked in the list the
    // host set last (a state's still waiting for the message thread, else the
    // live one with its preset cached). Published under the mutex, so the
    // last store is the newest list's.
    std::array<std::atomic<uint32_t>, 4> linkedPrograms{};
    std::array<uint32_t, 4> blockLinkedPrograms{};  // audio thread: as the block began
    std::mutex linkedProgramsPublish;
    // The values effGetParameter answers while shown (see
    // showValuesBeforeLoad); sized once the parameters are declared.
    std::unique_ptr<std::atomic<float>[]> valuesBeforeLoad;
    int valuesBeforeLoadCount = 0;
    std::atomic<bool> showingValuesBeforeLoad{false};
    std::atomic<bool>* displayUpdatesWithheld = nullptr;  // see withholdDisplayUpdatesWith
    // A display update owed to the host (see tellHostIfDue).
    std::atomic<bool> hostDisplayUpdateOwed{false};
    // Set by the loader thread before it counts changes loaded, cleared once
    // their end is owed (programChangesLoaded): no update made in between.
    std::atomic<bool> programChangesEnding{false};
    // The count of program changes handed over as of the host's last
    // processing call that returned (see processingCallReturned).
    std::atomic<uint32_t> changesOfReturnedCalls{0};
    bool processingReturnsTold = false;
    // The host's calls that set a state (setStateInformation) under way.
    std::atomic<int> hostStateCallsUnderWay{0};
    // Linked program changes put into the MIDI input queue (see
    // programChangeQueued), and how many of them the audio thread had seen
    // counted when it last took the queue.
    std::atomic<uint32_t> programChangesQueued{0};
    std::atomic<uint32_t> queuedChangesTaken{0};
    // Message thread: the block of a change was seen still under way (its
    // return is given one more tick, so the host is out of the call).
    bool changeBlockSeenUnderWay = false;
    class DisplayNotice;
    std::unique_ptr<DisplayNotice> displayNotice;
    // A bit per parameter whose last read by the host (since the last block)
    // gave the value from before the load: the host has not seen the program
    // yet, so the next block is silent too. A read of the loaded value clears
    // its bit, every block all of them.
    std::unique_ptr<std::atomic<uint32_t>[]> valuesReadBeforeLoad;
    int valuesReadBeforeLoadWords = 0;
    // Program changes handed to the loader so far (written by the audio
    // thread, one per linked change, before the loader learns of it).
    std::atomic<uint32_t> programChangesHanded{0};
    // Per parameter, what the host or a learned controller set last and the
    // count of changes handed before it: a program's load sets every value,
    // and then sets again those that came after its change, which hold; one
    // from before the change (before its block, or before its frame in it)
    // gives way. Sized once the parameters are declared.
    struct SetAfterChange {
        std::atomic<float> value{0.0f};
        std::atomic<uint32_t> change{0};
        std::atomic<bool> fromMidi{false};
    };
    std::unique_ptr<SetAfterChange[]> setsAfterChange;
    // Audio thread: the count a learned controller's message is recorded with.
    uint32_t midiChangeCount = 0;
    std::atomic<bool> midiInActivity{false};
    std::atomic<bool> midiOutActivity{false};
    std::vector<engine::RenderEvent> pendingEvents;
    std::vector<engine::RenderEvent> programChangeEvents;  // audio thread, offline
    // Audio thread: thins the backlog a host block starts with (see drainEngineEvents).
    std::unique_ptr<SupersededEvents> supersededEvents;
    // The events in pendingEvents of each note-on from a block without
    // frames, in order (audio thread; emptied with pendingEvents).
    struct EventRange {
        std::size_t begin;
        std::size_t end;
    };
    std::vector<EventRange> emptyBlockNoteOns;
    int64_t loggedDroppedEvents = 0;  // releaseResources
    std::atomic<int64_t> droppedMidiMessages{0};  // written by the audio thread
    int64_t loggedDroppedMidi = 0;  // releaseResources
    std::atomic<int64_t> handOverDroppedEvents{0};  // beyond the reserve when taking a hand-over
    // Audio thread: whether a restate is due, what must be drained before it
    // and the engine's own drop counts last seen.
    bool engineRestateDue = false;
    std::size_t blockMidiRoom = 0;  // audio thread: what drains leave free for the block's MIDI
    RenderEventQueue::Mark restateMark;
    int64_t engineDropsSeen = 0;
    std::atomic<int64_t> engineRestates{0};
    int64_t loggedEngineRestates = 0;  // releaseResources
    // Host states whose values were set (counted under the document's lock):
    // a program change that came before the last of them is void.
    std::atomic<uint32_t> hostStatesRestored{0};
    // Threads applying a state just now (its values stored, its hand-over
    // not yet published): no restate reads half a state.
    std::atomic<int> statesBeingApplied{0};
    // Published by any thread (newest first), taken by the audio thread into
    // `dueHandOvers` (in queue order) and, once applied, pushed onto the
    // `retiredHandOvers` list for the next publisher to free.
    std::atomic<EngineHandOver*> pendingHandOver{nullptr};
    EngineHandOver* dueHandOvers = nullptr;  // audio thread
    std::atomic<EngineHandOver*> retiredHandOvers{nullptr};
    std::mutex handOverPublishMutex;
    bool engineResetDue = false;  // audio thread
    std::unique_ptr<PresetListCache> presetListCache;
    std::unique_ptr<RenderEventQueue> eventQueue;
    std::unique_ptr<engine::Renderer> renderer;
    std::unique_ptr<keyboard::Shortcuts> shortcuts;
    float smoothedLoad = 0.0f;
    std::unique_ptr<MidiInputQueue> midiInput;
    // Room of hostMidi and subBlockMidi, reserved at construction: all a
    // take from the queue returns, and this many more of the framework's
    // messages.
    static constexpr int kFrameworkMidiRoom = 4096;
    int midiBufferBytes = 0;
    juce::MidiBuffer hostMidi;
    juce::MidiBuffer subBlockMidi;
    // Whether the record last stored in the proxy play head was playing.
    bool lastProxyPlaying = false;

    JUCE_DECLARE_NON_COPYABLE(PluginCore)
};
