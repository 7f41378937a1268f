// Construction, options, accessors and the interfaces of the plug-in core.
// The audio path, host state and preset operations live in their own files.
#include "core/plugin/PluginCore.h"

#include "core/parameters/SupersededEvents.h"

#include "core/midi/MidiProgramLoader.h"
#include "core/plugin/HostValueReport.h"
#include "core/plugin/StateChangeQueue.h"
#include "core/plugin/UserInterfaceHooks.h"

#include "core/presets/DocumentSections.h"
#include "core/presets/DocumentState.h"
#include "core/plugin/EditorServices.h"
#include "core/presets/FactoryPresets.h"
#include "core/files/FileSystem.h"
#include "core/commands/KeyBindings.h"
#include "core/files/LogFile.h"
#include "core/midi/MidiInputQueue.h"
#include "core/midi/MidiPrograms.h"
#include "core/midi/OrderedMidiWriter.h"
#include "core/presets/Partsets.h"
#include "core/presets/PresetFileParser.h"
#include "core/presets/PresetListCache.h"
#include "core/resources/ProductInfo.h"
#include "core/presets/RecentPresets.h"
#include "core/parameters/RenderEventQueue.h"
#include "core/files/SettingsFile.h"
#include "core/parameters/UndoHistory.h"

#include "engine/Renderer.h"

#include <atomic>
#include <climits>

// The host-facing parameter slots are the framework's index-based ones.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE("-Wdeprecated-declarations")

juce::String wrapperTypeLogName(juce::AudioProcessor::WrapperType type) {
    using P = juce::AudioProcessor;
    switch (type) {
    case P::wrapperType_VST: return "vst";
    case P::wrapperType_VST3: return "vst3";
    case P::wrapperType_AudioUnit: return "au";
    case P::wrapperType_AudioUnitv3: return "au3";
    case P::wrapperType_AAX: return "aax";
    case P::wrapperType_Standalone: return "standalone";
    // Wrapper types without a case above, the framework's own undefined type among them, share
    // this name in the log.
    default: return "undefined";
    }
}

// ---- ProxyPlayHead

PluginCore::ProxyPlayHead::ProxyPlayHead() {
    // The framework keeps tempo, time signature and positions as optional fields, so one left
    // unset would read back as absent. Filling them here gives a reader real numbers before the
    // first setPosition.
    info.setBpm(120.0);
    info.setTimeSignature(juce::AudioPlayHead::TimeSignature{4, 4});
    info.setTimeInSamples(int64_t{0});
    info.setTimeInSeconds(0.0);
    info.setPpqPosition(0.0);
    info.setPpqPositionOfLastBarStart(0.0);
    info.setEditOriginTime(0.0);
    info.setIsPlaying(false);
    info.setIsRecording(false);
    info.setIsLooping(false);
}

juce::Optional<juce::AudioPlayHead::PositionInfo> PluginCore::ProxyPlayHead::getPosition() const {
    // A reader waits for the lock and copies the whole record under it, so it cannot pair the
    // tempo of one update with the position of another.
    const juce::SpinLock::ScopedLockType sl(lock);
    return info;
}

void PluginCore::ProxyPlayHead::setPosition(const PositionInfo& newInfo) {
    const juce::SpinLock::ScopedTryLockType sl(lock);
    // The try may fail, and writing regardless would change the record while a reader copies it.
    // On failure the previous record stands until a later call gets the lock.
    if (sl.isLocked())
        info = newInfo;
}

// ---- construction

namespace {
// For a bool field this plain function and the template below match equally well, and the plain
// function wins.
void publish(std::atomic<bool>& field, bool v) {
    field.store(v);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}
template <typename T>
void publish(std::atomic<T>& field, T v) {
    // The store is sequentially consistent by default; the fence after it also orders it against
    // weaker atomic accesses that follow on this thread.
    field.store(v);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}
} // namespace

// Runs tellHostIfDue at each tick of the parameter broadcaster (after the
// value reports' own listener).
class PluginCore::DisplayNotice : private AsyncBroadcaster::Listener {
public:
    explicit DisplayNotice(PluginCore& core) : core(core) { core.parameterBroadcaster->addListener(this); }
    // displayNotice is declared after parameterBroadcaster in the core, so it is destroyed first
    // and the broadcaster still exists here.
    ~DisplayNotice() override { core.parameterBroadcaster->removeListener(this); }
    DisplayNotice(const DisplayNotice&) = delete;
    DisplayNotice& operator=(const DisplayNotice&) = delete;

private:
    // Keeps no state of its own: whether an update is owed and due is decided anew in
    // tellHostIfDue at each tick.
    void asyncChanged(AsyncBroadcaster&) override { core.tellHostIfDue(); }
    PluginCore& core;
};

// First construction phase: builds the parts in order of dependency, each given plain pointers to
// those before it. The comma expression that initialises logger stores the wrapper type before the
// Logger is built. Nothing here may need the parameter list, since the derived constructor that
// declares it has not run yet; such work belongs in finishSetup.
PluginCore::PluginCore(const PluginCoreConfig& config)
    : juce::AudioProcessor(config.buses),
      logger((product::setGlobalWrapperType(static_cast<int>(wrapperType)), std::make_unique<logging::Logger>())),
      midiProgramChanges(config.midiProgramChanges),
      midiMapping(config.midiMapping),
      stateChangeQueue(std::make_unique<StateChangeQueue>(*this)),
      numInputChannels(config.numInputChannels),
      numOutputChannels(config.numOutputChannels),
      addToOutputs(config.addToOutputs),
      proxyPlayHead(std::make_unique<ProxyPlayHead>()) {
    // The broadcasters come first because the modified flag, the parameter store and the value
    // report below take pointers or references to them.
    parameterBroadcaster = std::make_unique<AsyncBroadcaster>(30);
    activityBroadcaster = std::make_unique<AsyncBroadcaster>(30);

    documentModified = std::make_unique<DocumentModifiedFlag>(activityBroadcaster.get());
    documentSections = std::make_unique<DocumentSections>();
    parameters.reset(ParameterManagerImpl::create(parameterBroadcaster.get(), this, documentModified.get()));
    // The callback informs the processor's listeners and stops there. Going through
    // setParameterNotifyingHost instead would also call setParameter, and the plug-in's own change
    // would be recorded as one the host made.
    hostValueReport = std::make_unique<HostValueReport>(
        *parameters, *parameterBroadcaster, stateChangeQueue->applyMutex(),
        [this](int index, float value) { sendParamChangeMessageToListeners(index, value); });
    recentPresets = std::make_unique<RecentPresets>(20);

    // Depends on the option alone, so a VST3 with the option on has both objects although
    // isMidiMappingEnabled answers false. With the option off both stay null, so code that uses
    // them asks isMidiMappingEnabled first.
    if (midiMapping) {
        midiMappings = std::make_unique<MidiMappings>(this);
        midiButler = std::make_unique<MidiButler>(midiMappings.get(), this);
    }

    undoHistory = std::make_unique<UndoHistory>(documentModified.get());
    shortcuts = std::make_unique<keyboard::Shortcuts>();

    logger->log("Running as " + wrapperTypeLogName(wrapperType));

    logger->log("Opening preferences file");
    GlobalSettings::OpenReport opened;
    settings = GlobalSettings::open(&opened);
    for (const auto& message : opened.messages)
        logger->log(message);
    // The callback holds a plain logger pointer and its own copy of the file path. logger is
    // declared before settings, so it is destroyed later and the pointer stays valid for as long
    // as the store can call back.
    if (settings != nullptr)
        settings->onSaveFailed([log = logger.get(), file = settings->getFile()](const juce::String& why) {
            log->log("Preferences could not be saved to " + file.getFullPathName() + " (" + why +
                     "): the file is left as it was");
        });
    logger->log(settings == nullptr ? "Preferences not found"
                : opened.damaged    ? "Preferences opened with defaults"
                                    : "Preferences opened OK");

    if (settings != nullptr && GlobalSettings::getGlobalCrashHandler(settings.get())) {
        logger->log("Installing global crash handler");
        logging::installCrashHandler();
    }

    logger->log("Creating filesystem");
    // An unset LibraryRoot passes silently; a value that is set but that getLibraryRoot answers
    // with an empty string is logged, as it has no effect on the file system created next.
    if (settings != nullptr && settings->getValue("LibraryRoot").isNotEmpty() &&
        GlobalSettings::getLibraryRoot(settings.get()).isEmpty())
        logger->log("LibraryRoot " + settings->getValue("LibraryRoot") + " is not an absolute path: ignored");
    fileSystem = std::make_unique<filesystem::FileSystemImpl>(GlobalSettings::getLibraryRoot(settings.get()));
    fileSystem->setLog([log = logger.get()](const juce::String& line) { log->log(line); });

    partsetRegistry = std::make_unique<PartsetRegistry>(settings.get(), fileSystem.get());

    logger->log("Opening factory presets");
    factoryPresets = std::make_unique<FactoryPresets>();

    // Takes the file system, the factory presets and the partset registry, so it follows all
    // three.
    presetFileParser =
        std::make_unique<filesystem::PresetFileParser>(fileSystem.get(), factoryPresets.get(), partsetRegistry.get());

    logger->log("Creating document for current state");
    // Must come after the parts it is given: get() on a member that is not built yet would compile
    // and quietly pass null.
    documentState = std::make_unique<DocumentState>(settings.get(), documentModified.get(), presetFileParser.get(),
                                                    parameters.get(), this, undoHistory.get(),
                                                    documentSections.get(), presets::kDocumentVersion, this);

    if (isMidiProgramChangeEnabled()) {
        logger->log("Creating MIDI program change handler");
        midiProgramLoader = std::make_unique<MIDIPresetLoaderThread>(*this);
        midiPrograms = std::make_unique<presets::MidiPrograms>();
        auto* loader = midiProgramLoader.get();
        // The callbacks start the loader, republish which program numbers load something, explain
        // a link that fails and write to the log. The cache is declared after the loader, the list
        // and the parser, so it is destroyed before the objects it points to.
        midiProgramCache = std::make_unique<presets::MidiProgramCache>(
            midiPrograms.get(), presetFileParser.get(), [loader] { loader->start(); },
            [this] { publishLinkedPrograms(); },
            [this](const juce::String& url) {
                // The host bank only for its own URLs: it is set on the message
                // thread, and a file's link is explained on the loader's too.
                return whyPresetCannotLoad(
                    url, filesystem::isHostBankUrl(url) ? presetFileParser->getHostBank().get() : nullptr);
            },
            [this](const juce::String& line) { logger->log(line); });
    }

    presetListCache = std::make_unique<PresetListCache>(fileSystem.get(), factoryPresets.get());

    logger->log("Creating audio renderer");
    eventQueue = std::make_unique<RenderEventQueue>(4096);
    renderer = std::make_unique<engine::Renderer>();

    documentState->getAttributes().setAuthor(GlobalSettings::getAuthor(settings.get()));

    // Reserved here so that the audio thread can append up to this many events without allocating.
    // supersededEvents below is sized from capacity(), which may exceed the 4096 asked for, so the
    // reserve has to come first.
    pendingEvents.reserve(4096);
    programChangeEvents.reserve(kLoadRoom);
    supersededEvents = std::make_unique<SupersededEvents>(pendingEvents.capacity());
    emptyBlockNoteOns.reserve(512);

    publish(processingLoad.prepared, false);
    publish(processingLoad.sampleRate, 44100.0f);
    lastNumInputs = lastNumOutputs = 0;
    lastHostPpq = 0.0;
    stalledSamples = 0;
    sampleRate = 44100.0f;
    maxBlockSize = 128;
    sustainDown = false;

    if (auto* ui = UserInterfaceHooks::get())
        ui->installLookAndFeel();

    midiInput = std::make_unique<MidiInputQueue>();
    // Room for one full take from the queue plus kFrameworkMidiRoom messages of three bytes each.
    // If a record took 9 bytes and a take held 1024 messages, that would be 9 * (1024 + 4096) =
    // 46080 bytes. Longer messages use up more than one share.
    midiBufferBytes = OrderedMidiWriter::recordBytes(3) * (midiInput->getMaxTaken() + kFrameworkMidiRoom);
    // Both buffers get the full size, since a single sub-block may hold all of the host block's
    // messages.
    hostMidi.ensureSize(static_cast<std::size_t>(midiBufferBytes));
    subBlockMidi.ensureSize(static_cast<std::size_t>(midiBufferBytes));

    keyboard::addDefaultShortcuts(*shortcuts, isMidiMappingEnabled());
}

// Separate from the constructor because it needs the declared parameters, and because a parameter
// change ends in parameterChanged, which is pure virtual and must not be reached while the base
// class is being built.
void PluginCore::finishSetup() {
    if (settings != nullptr && isMidiMappingEnabled())
        midiMappings->load(*settings, parameterIds());

    // Done whatever follows, so the document is in a defined state when there is no default
    // preset, or when it was deleted or fails to load.
    setStateToDefault();

    if (settings != nullptr)
        recentPresets->load(settings.get());

    if (wrapperType != wrapperType_AAX) {
        const juce::String url = GlobalSettings::getDefaultPreset(settings.get());
        const URLs deleted = GlobalSettings::getDeletedFactoryPresets(settings.get());
        // loadPreset stands last so that it runs just for a URL that is set and not deleted. If it
        // fails, neither the recent list nor the MIDI program list is touched.
        if (url.isNotEmpty() && !deleted.contains(url) && loadPreset(url)) {
            addRecentPreset(url);
            loadMidiProgramList(url);
        }
        // Not tied to the load above: the browser starts in the default preset's folder even when
        // the preset itself was deleted or could not be loaded.
        if (url.isNotEmpty() && settings != nullptr)
            documentState->setBrowserFolderUrl(filesystem::getFolderUrl(url));
    }
    if (midiProgramLoader != nullptr) {
        // Stays 0 when there is no loader. getParameter and setAsHost compare the index with it,
        // which keeps them away from the arrays below while those are null.
        valuesBeforeLoadCount = parameters->getNumParameters();
        valuesBeforeLoad = std::make_unique<std::atomic<float>[]>(static_cast<std::size_t>(valuesBeforeLoadCount));
        // One bit per parameter, rounded up to whole words: 32 parameters give 63 / 32 = 1 word,
        // 33 give 64 / 32 = 2.
        valuesReadBeforeLoadWords = (valuesBeforeLoadCount + 31) / 32;
        valuesReadBeforeLoad =
            std::make_unique<std::atomic<uint32_t>[]>(static_cast<std::size_t>(valuesReadBeforeLoadWords));
        setsAfterChange = std::make_unique<SetAfterChange[]>(static_cast<std::size_t>(valuesBeforeLoadCount));
    }
    // The host reads the values it starts with; what changes later inside
    // the plug-in is reported.
    hostValueReport->start();
    // Registered for the broadcaster's ticks once the start state is loaded and the value reports
    // are running.
    displayNotice = std::make_unique<DisplayNotice>(*this);
}

PluginCore::~PluginCore() {
    // A state the host handed over that has not been applied yet is dropped.
    stateChangeQueue->cancelPendingUpdate();
    // Cancelling stops the waiting callback but leaves the queued state, so it is discarded as
    // well, and the engine events handed over with states are freed next.
    stateChangeQueue->discard();
    freeEngineHandOvers();

    // Stopped while the other members still exist. Left to member destruction, the loader would
    // outlive the program cache, which is declared after it and so goes first.
    if (midiProgramLoader != nullptr)
        midiProgramLoader->stop();

    // Saved in the destructor body because parameterIds reads the parameter store, and the
    // settings must still be there to take the lists.
    if (settings != nullptr) {
        recentPresets->save(settings.get());
        if (isMidiMappingEnabled())
            midiMappings->save(*settings, parameterIds());
    }
}

const juce::String PluginCore::getName() const {
    return product::name;
}

// A disabled bus has size 0 and is refused as well, while a layout without buses passes because
// the loops find nothing to reject. Stereo in with mono out is accepted, since the sizes are not
// compared with each other.
bool PluginCore::isBusesLayoutSupported(const BusesLayout& layouts) const {
    for (const auto& set : layouts.inputBuses)
        if (set.size() < 1 || set.size() > 2)
            return false;
    for (const auto& set : layouts.outputBuses)
        if (set.size() < 1 || set.size() > 2)
            return false;
    return true;
}

// Decides in the constructor whether the loader, the program list and its cache are built. In a
// VST3 it is false whatever the option says, so all three are null there.
bool PluginCore::isMidiProgramChangeEnabled() const {
    return midiProgramChanges && wrapperType != wrapperType_VST3;
}

bool PluginCore::isMidiMappingEnabled() const {
    return midiMapping && wrapperType != wrapperType_VST3;
}

std::vector<juce::String> PluginCore::parameterIds() const {
    return ParameterManagerImpl::getIdList(*parameters);
}

bool PluginCore::takeMidiInActivity() {
    // Reads and clears in one step. With a separate load and store, a signal arriving between the
    // two would be wiped out unseen.
    return midiInActivity.exchange(false);
}

bool PluginCore::takeMidiOutActivity() {
    return midiOutActivity.exchange(false);
}

// ---- failures and the editor

void PluginCore::showAlert(const juce::String& message) {
    if (auto* ui = UserInterfaceHooks::get())
        ui->showWarning(message);
}

void PluginCore::keepUntilDestroyed(std::shared_ptr<void> kept) {
    // The first object stays: replacing it would release it while the instance is still alive. A
    // later one is let go when this call's argument goes out of scope.
    if (keptUntilDestroyed == nullptr)
        keptUntilDestroyed = std::move(kept);
}

void PluginCore::reportFailure(const juce::String& message) {
    if (findEditorServices(*this) != nullptr)
        showAlert(message);
}

void PluginCore::closeEditorPage() {
    // Called ahead of undo, redo, compare and the MIDI-learn commands. Without an editor nothing
    // happens, and modal components are left alone too.
    if (auto* editor = findEditorServices(*this)) {
        editor->restoreMainContent();
        EditorServices::cancelModalComponents();
    }
}

// ---- default hooks

void PluginCore::handleNoteOn(int, int, int, int) {}
void PluginCore::handleNoteOff(int, int, int) {}
void PluginCore::handleAllNotesOff(int, int) {}
void PluginCore::handleAllSoundOff(int, int) {}
void PluginCore::handlePitchWheel(int, int, float) {}
void PluginCore::handleChannelPressure(int, int, float) {}
void PluginCore::handleController(int, int, int, float) {}
void PluginCore::handleAftertouch(int, int, int, float) {}
// Supplies getTextForStep, getDisplayTextForStep and getStepText, so one override changes the step
// text in all three.
juce::String PluginCore::getIntValueText(int, int) const { return {}; }
juce::String PluginCore::getFloatValueText(int, float) const { return {}; }
// Applied by getValueText and getDisplayTextForStep. getParameterText skips it, so the host is
// given the store's text without this last edit.
juce::String PluginCore::formatValueText(int, const juce::String& text) const { return text; }
bool PluginCore::textToValue(int, const juce::String&, float&) const { return false; }
void PluginCore::stateRestored() {}
void PluginCore::beginSubBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) {}
void PluginCore::endSubBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) {}
void PluginCore::beforeSubBlockMidi() {}
bool PluginCore::canSavePresetTo(const juce::File&) { return true; }

void PluginCore::notifyParameterChanged(int index, int sampleOffset, float plainValue) {
    // The first two arguments change places: the store's callback has the index first, the hook
    // has the sample offset first. Both are int, so the compiler would not notice a mix-up.
    parameterChanged(sampleOffset, index, plainValue);
}

void PluginCore::restateParameter(int sampleOffset, int index, float plainValue) {
    parameterChanged(sampleOffset, index, plainValue);
}

// ---- host parameter slots

int PluginCore::getNumParameters() {
    return parameters->getNumParameters();
}

const juce::String PluginCore::getParameterName(int index) {
    // The host is given the identifier as the name, the same string getIdentifier returns.
    return parameters->getId(index);
}

float PluginCore::getParameter(int index) {
    // Takes in every index when there is no loader, as the count is then 0, and so also guards the
    // use of midiProgramLoader further down.
    if (index < 0 || index >= valuesBeforeLoadCount)
        return parameters->getValue(index);
    // While a program change is on its way in real time, the values the
    // blocks still play, and the read is marked (see valuesReadBeforeLoad):
    // a host that sees the program's values finds the next block playing it.
    auto& read = valuesReadBeforeLoad[index / 32];
    // For index 37 the word is 37 / 32 = 1 and the bit is 37 % 32 = 5.
    const uint32_t bit = uint32_t{1} << (index % 32);
    // Either condition is enough: the loader may be busy before the values from before the load
    // are shown.
    if (midiProgramLoader->isBusy() || showingValuesBeforeLoad.load()) {
        // Marked before the look: the end of the load then sees the mark.
        // Read before the look too: a value the load has set already was set
        // after the values from before were shown, which the look then sees.
        read.fetch_or(bit);
        const float value = parameters->getValue(index);
        // The load has begun storing, so the answer is the copy from before it, which setAsHost
        // keeps in step with what the host sets meanwhile.
        if (showingValuesBeforeLoad.load())
            return valuesBeforeLoad[index].load();
        // A second look, because the load may have ended since the first. In that case the value
        // just read is not used, and the code below clears the mark and reads again.
        if (midiProgramLoader->isBusy()) {
            answeringBeforeLoadShown(index);
            return value;  // not loading yet
        }
    }
    // Tested first so that the usual read, with no mark set, does not write to a word shared with
    // the audio thread. The mask clears this parameter's bit and leaves the other 31 as they are.
    if ((read.load(std::memory_order_relaxed) & bit) != 0)
        read.fetch_and(~bit);
    return parameters->getValue(index);
}

const juce::String PluginCore::getParameterText(int index) {
    const juce::String text = parameters->getValueText(index);
    // The host gets at most 16 characters: a text of 17 loses its last one.
    return text.length() > 16 ? text.substring(0, 16) : text;
}

int PluginCore::getParameterNumSteps(int index) {
    const int steps = parameters->getNumSteps(index);
    // Counts below 2 mean no steps and become INT_MAX, the framework's own default for a
    // continuous parameter; a switch with 2 steps stays 2.
    return steps < 2 ? INT_MAX : steps;
}

float PluginCore::getParameterDefaultValue(int index) {
    return parameters->getDefaultValue(index);
}

// The count of changes handed over so far goes into the record. A set made after change 3 was
// handed over is put back once that change has loaded; one recorded with 2 gives way to it.
void PluginCore::setParameter(int index, float value) {
    // Recorded before it is stored: a program's load that sets the value
    // afterwards sets this one again when the host set it after the change
    // (see reapplySetsAfterChange).
    recordSet(index, value, false, programChangesHanded.load());
    setAsHost(index, value);
}

// While values from before a load are shown, the copy takes the value as read back from the store,
// not the raw argument. The index is checked there because the array has exactly
// valuesBeforeLoadCount entries.
void PluginCore::setAsHost(int index, float value) {
    // Never reported back to the host; a linked partner that followed it is.
    hostValueReport->hostSets(index, [&] { parameters->setValue(0, index, value); });
    // The host reads back what it set.
    if (showingValuesBeforeLoad.load() && index >= 0 && index < valuesBeforeLoadCount)
        valuesBeforeLoad[index].store(parameters->getValue(index));
}

bool PluginCore::isMetaParameter(int index) const {
    return parameters->getMetaFlag(index) == 1;
}

// ---- ParameterReader

int PluginCore::getParameterCount() const { return parameters->getNumParameters(); }
juce::String PluginCore::getIdentifier(int index) const { return parameters->getId(index); }

float PluginCore::getValueForText(int index, const juce::String& text) const {
    float value = 0.0f;
    // The processor's own reader sees the text without leading spaces and in lower case: "  3 DB"
    // arrives as "3 db". If it declines, the store gets the text as typed.
    if (textToValue(index, text.trimStart().toLowerCase(), value))
        return value;
    return parameters->textToValue(index, text);
}

int PluginCore::findParameterByKey(const std::pair<int, int>& key) const { return parameters->findIndex(key); }
std::pair<int, int> PluginCore::getParameterKey(int index) const { return parameters->getKey(index); }
float PluginCore::getValue(int index) const { return parameters->getValue(index); }
float PluginCore::getDefaultValue(int index) const { return parameters->getDefaultValue(index); }

juce::String PluginCore::getValueText(int index) const {
    return formatValueText(index, parameters->getValueText(index));
}

// The store's count unchanged, where getParameterNumSteps turns anything below 2 into INT_MAX for
// the host.
int PluginCore::getNumSteps(int index) const { return parameters->getNumSteps(index); }
juce::String PluginCore::getTextForStep(int index, int step) const { return getIntValueText(index, step); }
juce::String PluginCore::getTextForValue(int index, float plain) const { return getFloatValueText(index, plain); }

juce::String PluginCore::getDisplayTextForStep(int index, int step) const {
    return formatValueText(index, getIntValueText(index, step));
}

bool PluginCore::isLocked(int index) const { return parameters->isLocked(index); }

// ---- ParameterChanger

void PluginCore::setValueNotifyingHost(int index, float normalised) {
    // For index-based slots the framework calls setParameter and then the listeners, so an edit
    // made through here is also recorded and holds against a program change handed over before it.
    setParameterNotifyingHost(index, normalised);
}

void PluginCore::beginGesture(int index) {
    // The framework expects each begin to be followed by an end for the same index, and asserts in
    // debug builds when they do not pair up.
    beginParameterChangeGesture(index);
}

void PluginCore::endGesture(int index) {
    endParameterChangeGesture(index);
}

void PluginCore::setValue(int index, int sampleOffset, float normalised) {
    // Index and offset swap places for the store. The call goes there directly, without
    // setParameter, so nothing is recorded for reapplySetsAfterChange.
    parameters->setValue(sampleOffset, index, normalised);
}

// ---- AUExtensions

float PluginCore::getMinimumValue(int index) const { return parameters->getDisplayMinimum(index); }
float PluginCore::getMaximumValue(int index) const { return parameters->getDisplayMaximum(index); }
float PluginCore::getDefaultPlainValue(int index) const { return parameters->getDefaultPlainValue(index); }
juce::String PluginCore::getUnitText(int index) const { return parameters->getUnits(index); }
juce::String PluginCore::getCurveName(int index) const { return parameters->getCurveName(index); }
juce::String PluginCore::getStepText(int index, int step) const { return getIntValueText(index, step); }
float PluginCore::getPlainValue(int index) const { return parameters->getPlainValue(index); }
// Takes a plain value, where setValue and setParameter take a normalised one, and applies it at
// sample offset 0.
void PluginCore::setPlainValue(int index, float plain) { parameters->setPlainValue(0, index, plain); }

// ---- MidiMappings::Callback

void PluginCore::setParameterFromMidi(int sampleOffset, int index, float normalised) {
    // Audio thread: recorded as the host's set is (see setParameter).
    recordSet(index, normalised, true, midiChangeCount);
    // The record above uses midiChangeCount, the count at this message's place in the block, not
    // the latest one. With 4 changes handed over before a block, a controller ahead of its program
    // change is recorded with 4 and gives way; one behind it gets 5 and holds.
    parameters->setValue(sampleOffset, index, normalised);
}

// ---- UICommandHandler

bool PluginCore::handleCommand(int commandId, int argument) {
    // The page is closed even when mapping is off. The command is then not handled here and goes
    // on to the editor below.
    if ((commandId == commands::kStartMidiLearn || commandId == commands::kStopMidiLearn)) {
        closeEditorPage();
        if (isMidiMappingEnabled()) {
            midiMappings->setLearning(commandId == commands::kStartMidiLearn);
            return true;
        }
    } else if (commandId == commands::kCompare) {
        closeEditorPage();
        // A host state still waiting is finished before the toggle; finished afterwards, it would
        // overwrite the side just switched to.
        finishPendingState();
        documentState->toggleCompare();
        return true;
    }
    if (auto* editor = findEditorServices(*this))
        return editor->handleCommand(commandId, argument);
    // Without an editor the remaining commands are reported as not handled.
    return false;
}

// ---- ProcessCoreCallback

juce::String PluginCore::getEngineVersion() const {
    return renderer->getVersionString();
}

// Null when the preferences could not be opened, so callers have to check.
juce::PropertySet* PluginCore::getSettings() {
    return settings.get();
}

int PluginCore::getNumActiveVoices() const {
    return renderer->getNumActiveVoices();
}

// ---- ActionHandler

bool PluginCore::perform(const std::shared_ptr<AbstractAction>& action, bool allowMeld) {
    try {
        // Recursive, so an action that comes back into the core on this thread does not deadlock.
        // The lock ends with the try block, before the history is touched.
        const std::lock_guard<std::recursive_mutex> lock(stateMutex);
        if (!action->perform())
            return false;
    } catch (...) {
        // A throwing action counts as a failed one: it does not enter the history, and this call
        // does not mark the document as modified.
        return false;
    }
    addToHistory(action, allowMeld);
    return true;
}

bool PluginCore::performWithoutUndo(const std::shared_ptr<AbstractAction>& action) {
    try {
        const std::lock_guard<std::recursive_mutex> lock(stateMutex);
        if (!action->perform())
            return false;
    } catch (...) {
        return false;
    }
    // Done here because addToHistory, which otherwise marks the document, is not called. The flag
    // is set only when it is still clear, so a run of edits sets it once.
    if (action->marksDocumentModified() && !documentModified->isModified())
        documentModified->setModified(true);
    return true;
}

// Does not perform the action: the caller must have done so already, as perform has.
void PluginCore::addToHistory(const std::shared_ptr<AbstractAction>& action, bool allowMeld) {
    if (action->marksDocumentModified() && !documentModified->isModified())
        documentModified->setModified(true);
    undoHistory->add(action, allowMeld);
}

// ---- UndoHandler

bool PluginCore::canUndo() const { return undoHistory->canUndo(); }
bool PluginCore::canRedo() const { return undoHistory->canRedo(); }

// The waiting host state is finished before the lock is taken. That may empty the history, so a
// true answer from canUndo beforehand does not promise that there is still a step to undo.
void PluginCore::undo() {
    closeEditorPage();
    finishPendingState();
    const std::lock_guard<std::recursive_mutex> lock(stateMutex);
    undoHistory->undo();
}

void PluginCore::redo() {
    closeEditorPage();
    finishPendingState();
    const std::lock_guard<std::recursive_mutex> lock(stateMutex);
    undoHistory->redo();
}

// Does nothing off the message thread, because the queued update has to run there; it then waits
// for the message loop. The check is also false when no message manager exists, and does not
// create one.
void PluginCore::finishPendingState() {
    // A state the host set on its thread clears the history first: an undo
    // must not put back values from before it.
    if (juce::MessageManager::existsAndIsCurrentThread())
        stateChangeQueue->handleUpdateNowIfNeeded();
}

// ---- IGetModule

engine::Module* PluginCore::getModule(int chain, int slot) {
    return renderer->getModule(chain, slot);
}

const float* PluginCore::getModuleMonitor(int chain, int slot) {
    return renderer->getModuleMonitor(chain, slot);
}

// ---- MidiIndicators

void PluginCore::signalMidiIn() {
    // The flag is set before the trigger, so a listener it wakes finds the flag up. It stays up
    // until taken, so several messages in between count as one.
    publish(midiInActivity, true);
    activityBroadcaster->trigger();
}

void PluginCore::signalMidiOut() {
    publish(midiOutActivity, true);
    // Both directions and the document's modified flag share this broadcaster, so a listener has
    // to take each flag to learn what happened.
    activityBroadcaster->trigger();
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
