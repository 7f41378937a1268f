// Preset loading and saving through the plug-in core, the reset to the
// default document and the MIDI program-change loader.
#include "core/plugin/PluginCore.h"

#include "core/midi/MidiProgramLoader.h"
#include "core/plugin/HostValueReport.h"
#include "core/plugin/StateChangeQueue.h"

#include "core/presets/DocumentState.h"
#include "core/presets/FactoryPresets.h"
#include "core/presets/FxpImport.h"
#include "core/files/FileSystem.h"
#include "core/files/LogFile.h"
#include "core/files/SettingsFile.h"
#include "core/midi/MidiPrograms.h"
#include "core/presets/Partsets.h"
#include "core/presets/PresetFileParser.h"
#include "core/presets/RecentPresets.h"
#include "core/parameters/RenderEventQueue.h"
#include "core/parameters/UndoHistory.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr const char* kPresetNotLoaded = "Preset could not be loaded.";
constexpr const char* kNoSuchFile = "there is no such file in the presets folder";

// Why a preset file in the library cannot be read, empty when it can: what
// keeps it from being found or opened, as the system says it.
juce::String whyFileCannotBeRead(const juce::File& file) {
    const auto path = file.getFullPathName();
    struct stat st {};
    if (::stat(path.toRawUTF8(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return kNoSuchFile;
        if (errno == EACCES)
            return "a folder on its way may not be opened (permission denied)";
        return "it cannot be found: " + juce::String(std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode))
        return "it is not a regular file";
    if (static_cast<int64_t>(st.st_size) > presetfiles::kMaxFileSize)
        return "it is larger than 64 MB, the most a preset may hold";
    // Only a regular file is opened, and without blocking.
    const int fd = ::open(path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES ? juce::String("it may not be read (permission denied)")
                               : "it cannot be opened: " + juce::String(std::strerror(errno));
    ::close(fd);
    return {};
}
} // namespace

void PluginCore::endDocumentLoad() {
    stateRestored();
    eventQueue->post(engine::RenderEvent::rebuildOrder());
    undoHistory->clear();
    suspendProcessing(false);
    updateHostProgramDisplay();
}

bool PluginCore::loadPreset(const juce::String& url) {
    std::shared_ptr<const juce::XmlElement> element;
    std::exception_ptr unreadable;
    try {
        element = presetFileParser->loadProgram(url);
    } catch (...) {
        unreadable = std::current_exception();
    }
    // Picked again, the preset loads unless the sound is what its file holds
    // now: a host state, a changed file or an unmarked change made it differ.
    if (element != nullptr && documentState->holdsProgram(*element, url))
        return true;
    logger->log("Loading preset from " + url);
    suspendProcessing(true);
    bool result = false;
    try {
        if (unreadable != nullptr)
            std::rethrow_exception(unreadable);
        if (element == nullptr)
            throw std::runtime_error(kPresetNotLoaded);
        documentState->loadProgram(element, url);
        logReplacedValues("Preset", documentState->takeReplacedValues());
        logger->log("Preset loaded OK");
        result = true;
    } catch (const std::exception& e) {
        logger->log(e.what());
        reportFailure(e.what());
    }
    endDocumentLoad();
    return result;
}

void PluginCore::logReplacedValues(const juce::String& what, const juce::StringArray& replaced) const {
    if (!replaced.isEmpty())
        logger->log(what + " values that are not numbers in range were replaced: " + replaced.joinIntoString(", "));
}

void PluginCore::loadMidiProgramList(const juce::String& url) {
    if (!isMidiProgramChangeEnabled() || midiPrograms == nullptr)
        return;
    std::unique_ptr<juce::XmlElement> element;
    try {
        element = presetFileParser->loadProgram(url);
    } catch (...) {
    }
    // A preset that does not load (logged by its load) leaves the list as it is.
    if (element == nullptr)
        return;
    const auto hostBank = presetFileParser->getHostBank();
    for (const auto& line : readMidiProgramList(*element, *midiPrograms, hostBank.get(), "Preset " + url))
        logger->log(line);
}

juce::StringArray PluginCore::readMidiProgramList(const juce::XmlElement& program, presets::MidiPrograms& list,
                                                  const juce::XmlElement* hostBank,
                                                  const juce::String& source) const {
    juce::StringArray lines;
    for (const auto& problem :
         list.readXml(program, [&](const juce::String& url) { return whyPresetCannotLoad(url, hostBank); }))
        lines.add(source + ": MIDI program list: " + problem);
    return lines;
}

juce::String PluginCore::whyPresetCannotLoad(const juce::String& url, const juce::XmlElement* hostBank) const {
    // The presets folder moved away: said without the read, which would make
    // it anew.
    if (filesystem::isPresetLibraryUrl(url) && fileSystem != nullptr && fileSystem->findFolder("Presets").isEmpty())
        return kNoSuchFile;
    std::unique_ptr<juce::XmlElement> element;
    try {
        if (filesystem::isHostBankUrl(url)) {
            element = filesystem::getBankProgram(hostBank, filesystem::getUrlNumber(url));
            if (element != nullptr)
                filesystem::PresetFileParser::checkAndUpgrade(*element, presets::kInvalidPresetData);
        } else {
            element = presetFileParser->loadProgram(url);
        }
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "it could not be read";
    }
    if (element != nullptr)
        return {};
    if (filesystem::isFactoryUrl(url)) {
        const auto* bank = factoryPresets != nullptr ? factoryPresets->getBank() : nullptr;
        return "the factory bank has no preset " + juce::String(filesystem::getUrlNumber(url)) + " (it holds 1 to " +
               juce::String(bank != nullptr ? bank->getNumChildElements() : 0) + ")";
    }
    if (filesystem::isPresetLibraryUrl(url) && fileSystem != nullptr) {
        if (const auto why = fileSystem->whyNoPath(url); why.isNotEmpty())
            return why;
        if (const auto why = whyFileCannotBeRead(presetFileParser->getFileOf(url)); why.isNotEmpty())
            return why;
    }
    if (filesystem::isPresetLibraryUrl(url))
        return "its file does not read as a preset";
    return "it names no preset";
}

bool PluginCore::loadPartset(int partsetId, const juce::String& url) {
    try {
        const PartsetDescriptor& descriptor = partsetRegistry->get(partsetId);
        for (int steps = undoHistory->getNumStepsSinceSnapshot(); steps > 0; --steps)
            undoHistory->undo();
        const auto element = presetFileParser->loadPartset(descriptor, url);
        if (element == nullptr)
            throw std::runtime_error(kPresetNotLoaded);
        documentState->applyPartset(*element, descriptor);
    } catch (const std::exception& e) {
        reportFailure(e.what());
    }
    return true;
}

bool PluginCore::savePreset() {
    const juce::String url = documentState->getAttributes().getUrl();
    const juce::String path = fileSystem->urlToPath(url);
    logger->log("Saving preset to " + path);
    try {
        if (path.isEmpty())
            throw std::runtime_error(presets::kCannotSave);
        const juce::File file = filesystem::toFile(path).withFileExtension("xml");
        if (!file.hasWriteAccess())
            throw std::runtime_error(presets::kCannotSave);
        if (!canSavePresetTo(file))
            throw std::runtime_error(presets::kCannotSave);
        auto element = documentState->createProgramElement();
        if (isMidiProgramChangeEnabled() && midiPrograms != nullptr && !midiPrograms->isEmpty())
            midiPrograms->writeXml(*element);
        presetFileParser->saveToFile(*element, file);
        documentState->markSaved(element);
        logger->log("Preset saved OK");
        addRecentPreset(url);
        return true;
    } catch (const std::exception& e) {
        logger->log(e.what());
        reportFailure(e.what());
    }
    return false;
}

void PluginCore::addRecentPreset(const juce::String& url) {
    if (settings != nullptr)
        recentPresets->load(settings.get());
    recentPresets->add(url);
    // Saved with the store's next save (its delay, or as it goes at the
    // end): a write here synced the file and its folder on every load.
    if (settings != nullptr)
        recentPresets->save(settings.get());
}

void PluginCore::presetFileMoved(const juce::String& from, const juce::String& to) {
    if (documentState->followMove(from, to))
        logger->log("The loaded preset moved to " + to);
    if (settings != nullptr) {
        recentPresets->load(settings.get());
        if (recentPresets->followMove(from, to)) {
            recentPresets->save(settings.get());
            settings->saveIfNeeded();
        }
    }
    if (midiPrograms != nullptr) {
        bool changed = false;
        for (int p = 0; p < presets::MidiPrograms::kNumPrograms; ++p) {
            if (!midiPrograms->has(p))
                continue;
            const auto url = midiPrograms->getUrl(p);
            const auto moved = filesystem::movedUrl(url, from, to);
            if (moved != url) {
                midiPrograms->set(p, midiPrograms->getName(p), moved);
                changed = true;
            }
        }
        if (changed)
            midiPrograms->broadcast();
    }
}

void PluginCore::presetFileReplaced(const juce::String& url) {
    if (documentState->fileReplaced(url))
        logger->log("The loaded preset's file " + url + " now holds another preset: the sound is kept, unsaved");
}

bool PluginCore::setStateToDefault() {
    finishPendingState();
    logger->log("Setting preset state to default");
    suspendProcessing(true);
    documentState->resetToDefault();
    eventQueue->post(engine::RenderEvent::rebuildOrder());
    undoHistory->clear();
    stateRestored();
    eventQueue->post(engine::RenderEvent::rebuildOrder());
    if (isMidiProgramChangeEnabled() && midiPrograms != nullptr)
        midiPrograms->clear();
    suspendProcessing(false);
    updateHostProgramDisplay();
    return true;
}

void PluginCore::loadPendingMidiProgram() {
    if (!isMidiProgramChangeEnabled() || midiProgramLoader == nullptr)
        return;
    // A state set on a host's thread that the message thread has not finished
    // yet brings the program list this change is made with: finished first.
    stateChangeQueue->handleUpdateNowIfNeeded();
    const int program = midiProgramLoader->getCurrentProgram();
    // A host state restored after the change (on the audio thread's heels,
    // say) holds: the change is void. Asked again under the document's lock,
    // which the state's values are set under.
    const uint32_t states = midiProgramLoader->getCurrentStates();
    const auto wanted = [&] {
        return (hostStatesRestored.load() & MIDIPresetLoaderThread::kStatesMask) == states;
    };
    if (program < 0 || !wanted() || !midiPrograms->has(program) || midiProgramCache->getUrl(program).isEmpty())
        return;
    // What the preset's file holds now: read again if it changed since.
    auto element = midiProgramCache->getCurrentElement(program);
    if (element == nullptr)
        return;
    // The blocks are silent until the change is loaded: the host sees the
    // program's values only then.
    showValuesBeforeLoad();
    // A block under way ends first. Processing is not suspended: the blocks
    // meanwhile take their silent path, which hands a program change in one
    // of them over at once (a suspended block's MIDI would wait for the next
    // block, and the host's sign for this change would seem to end that one).
    {
        const juce::ScopedLock blockEnds(getCallbackLock());
    }
    try {
        if (!documentState->loadProgram(element, midiPrograms->getUrl(program), wanted))
            return;
        logReplacedValues("Preset " + midiPrograms->getUrl(program), documentState->takeReplacedValues());
    } catch (...) {
    }
    // What the host or a learned controller set after the change holds.
    {
        const std::lock_guard<std::recursive_mutex> applying(stateChangeQueue->applyMutex());
        // A host state restored since the change holds whole (it came after
        // every set it replaced; a set after it was not overwritten).
        if (wanted())
            reapplySetsAfterChange(midiProgramLoader->getCurrentChange());
    }
    // The host hears of the program once the blocks play it (programChangesLoaded).
    stateRestored();
    eventQueue->post(engine::RenderEvent::rebuildOrder());
    undoHistory->clear();
}

void PluginCore::showValuesBeforeLoad() {
    if (valuesBeforeLoad == nullptr || showingValuesBeforeLoad.load())
        return;
    // Not amid a host's state: its values come whole.
    const std::lock_guard<std::recursive_mutex> applying(stateChangeQueue->applyMutex());
    for (int i = 0; i < valuesBeforeLoadCount; ++i)
        valuesBeforeLoad[i].store(parameters->getValue(i));
    hostValueReport->hold();
    showingValuesBeforeLoad.store(true);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void PluginCore::recordSet(int index, float value, bool fromMidi, uint32_t changesBefore) noexcept {
    if (setsAfterChange == nullptr || index < 0 || index >= valuesBeforeLoadCount || !std::isfinite(value))
        return;
    // The count last: a load that reads it finds the value it goes with (or
    // a newer one, which it reads again).
    auto& set = setsAfterChange[index];
    set.fromMidi.store(fromMidi);
    set.value.store(value);
    set.change.store(changesBefore);
}

void PluginCore::reapplySetsAfterChange(uint32_t change) {
    if (setsAfterChange == nullptr)
        return;
    for (int i = 0; i < valuesBeforeLoadCount; ++i) {
        auto& set = setsAfterChange[i];
        for (;;) {
            const uint32_t after = set.change.load();
            const bool fromMidi = set.fromMidi.load();
            const float value = set.value.load();
            // Made before the change (counts wrap): the program's value holds.
            if (static_cast<int32_t>(after - change) < 0)
                break;
            if (fromMidi) {
                // As the controller set it: the host hears of it.
                parameters->setValue(0, i, value);
            } else {
                setAsHost(i, value);
            }
            // A set that recorded itself meanwhile stores its value after its
            // record: unless it is set again here, it may have stored before
            // the value just set.
            if (set.change.load() == after && set.fromMidi.load() == fromMidi && set.value.load() == value)
                break;
        }
    }
}

void PluginCore::programChangesLoaded() {
    if (valuesBeforeLoad != nullptr) {
        const bool shown = showingValuesBeforeLoad.load();
        showingValuesBeforeLoad.store(false);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        // A value the load left as it was (every value, when nothing loaded),
        // read meanwhile, is what the host reads now: its mark goes.
        for (int i = 0; i < valuesBeforeLoadCount; ++i)
            if (!shown || valuesBeforeLoad[i].load() == parameters->getValue(i))
                valuesReadBeforeLoad[i / 32].fetch_and(~(uint32_t{1} << (i % 32)));
        if (shown)
            hostValueReport->release();
    }
    // Every change ends with a display update, after the reports of the
    // values it changed, whatever it loaded: the sign a host can wait for
    // when the program's values may equal those in force. Owed after the
    // reports are released: the message thread makes it after them.
    updateHostProgramDisplay();
}

void PluginCore::publishLinkedPrograms() {
    const std::lock_guard<std::mutex> lock(linkedProgramsPublish);
    std::array<uint32_t, 4> links{};
    if (!stateChangeQueue->findPendingMidiProgramLinks(links) && midiProgramCache != nullptr)
        for (int p = 0; p < presets::MidiPrograms::kNumPrograms; ++p)
            if (midiProgramCache->getElement(p) != nullptr)
                links[static_cast<std::size_t>(p / 32)] |= uint32_t{1} << (p % 32);
    for (std::size_t w = 0; w < links.size(); ++w)
        linkedPrograms[w].store(links[w]);
}

void PluginCore::restateEngine() {
    stateRestored();
    eventQueue->post(engine::RenderEvent::rebuildOrder());
}

// ---- the loader thread

PluginCore::MIDIPresetLoaderThread::MIDIPresetLoaderThread(PluginCore& owner)
    : juce::Thread("midi-program-loader"), owner(owner) {
    sem_init(&wake, 0, 0);
}

PluginCore::MIDIPresetLoaderThread::~MIDIPresetLoaderThread() {
    stop();
    sem_destroy(&wake);
}

void PluginCore::MIDIPresetLoaderThread::start() {
    if (!isThreadRunning())
        startThread();
}

void PluginCore::MIDIPresetLoaderThread::stop() {
    signalThreadShouldExit();
    sem_post(&wake);
    stopThread(-1);
}

void PluginCore::MIDIPresetLoaderThread::programChange(int program, uint32_t states, uint32_t change) noexcept {
    pending.store(pack(program, states));
    std::atomic_thread_fence(std::memory_order_seq_cst);
    stored.store(change);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // The audio thread never locks: Thread::notify would take the event's mutex.
    sem_post(&wake);
}

void PluginCore::MIDIPresetLoaderThread::run() {
    bool handled = false;  // a change taken up since the last end of the changes
    for (;;) {
        if (threadShouldExit())
            return;
        // Every change counted up to `through` has its program stored by
        // now: the take below gets it, or a later one.
        const uint32_t through = stored.load();
        const int32_t change = pending.exchange(-1);
        const int program = unpackProgram(change);
        // Read after the take: the audio thread counts a change before it
        // hands it over, so this is the taken change's number or a later one.
        currentChange.store(owner.programChangesHanded.load());
        currentStates.store(static_cast<uint32_t>(change) >> 8);
        currentProgram.store(program);
        if (program >= 0 && !threadShouldExit()) {
            handled = true;
            const juce::MessageManagerLock lock(this);
            if (lock.lockWasGained())
                owner.loadPendingMidiProgram();
        }
        // The changes taken up may end here: no display update until their
        // end is owed (one made in between would be a second).
        if (handled)
            owner.programChangesEnding.store(true);
        loaded.store(through);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (pending.load() != -1)
            continue;
        // Once no change is on its way (one counted but not stored yet wakes
        // this thread when it is), the changes end. Not after a wake-up whose
        // change an earlier round took.
        if (!isBusy() && std::exchange(handled, false)) {
            owner.programChangesLoaded();
            owner.programChangesEnding.store(false);
        }
        waitForChange();
    }
}

void PluginCore::MIDIPresetLoaderThread::waitForChange() {
    // Between changes, the linked presets' files are looked at every
    // kFileCheckInterval: one that stops loading (or loads again) is known
    // before a change to it comes, which then hands nothing over (or loads).
    struct timespec until {};
    const auto setTimeout = [&] {
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_nsec += kFileCheckInterval.count() * 1000000;
        until.tv_sec += until.tv_nsec / 1000000000;
        until.tv_nsec %= 1000000000;
    };
    setTimeout();
    for (;;) {
        if (sem_clockwait(&wake, CLOCK_MONOTONIC, &until) == 0)
            return;
        if (errno == EINTR)
            continue;
        if (errno != ETIMEDOUT || threadShouldExit())
            return;
        if (owner.midiProgramCache != nullptr)
            owner.midiProgramCache->checkFiles();
        setTimeout();
    }
}
