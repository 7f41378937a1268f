// Host state of the plug-in core: the state chunk the host saves, and its
// application (on the message thread or under its lock) with the hand-over of
// its engine events to the audio thread.
#include "core/plugin/PluginCore.h"

#include "core/plugin/HostValueReport.h"
#include "core/plugin/StateChangeQueue.h"

#include "core/presets/DocumentState.h"
#include "core/plugin/EditorServices.h"
#include "core/presets/FactoryPresets.h"
#include "core/files/FileSystem.h"
#include "core/files/LogFile.h"
#include "core/midi/MidiProgramLoader.h"
#include "core/midi/MidiPrograms.h"
#include "core/presets/PresetFileParser.h"
#include "core/presets/PresetFinder.h"
#include "core/presets/PresetXml.h"
#include "core/parameters/RenderEventQueue.h"
#include "core/parameters/SupersededEvents.h"
#include "core/parameters/UndoHistory.h"

#include "engine/Renderer.h"
#include "engine/RendererImpl.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

// ---- StateChangeQueue

PluginCore::StateChangeQueue::~StateChangeQueue() {
    cancelPendingUpdate();
    discard();
}

void PluginCore::StateChangeQueue::queue(Remainder remainder) {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (pending == nullptr) {
            pending = std::make_unique<Remainder>(std::move(remainder));
        } else {
            // In order: what the newer state changed replaces what the older
            // one left; its failure is the one to report, else the older one's
            // (a program loaded in place must not hide a failed host state).
            Remainder& p = *pending;
            if (remainder.valuesApplied) {
                p.valuesApplied = true;
                p.saved = std::move(remainder.saved);
                p.loadNumber = remainder.loadNumber;
                p.browserFolder = std::move(remainder.browserFolder);
            }
            if (remainder.midiPrograms != nullptr) {
                p.midiPrograms = std::move(remainder.midiPrograms);
            }
            if (remainder.replacesBank) {
                p.replacesBank = true;
                p.bank = std::move(remainder.bank);
            }
            if (remainder.error.isNotEmpty())
                p.error = remainder.error;
        }
    }
    // A program change in the next block is made with this list.
    owner.publishLinkedPrograms();
    triggerAsyncUpdate();
}

bool PluginCore::StateChangeQueue::writePendingMidiPrograms(juce::XmlElement& program) const {
    const std::lock_guard<std::mutex> lock(mutex);
    for (const Remainder* r : {pending.get(), finishing.get()}) {
        if (r != nullptr && r->midiPrograms != nullptr) {
            r->midiPrograms->writeXml(program);
            return true;
        }
    }
    return false;
}

bool PluginCore::StateChangeQueue::findPendingMidiProgramUrl(int program, juce::String& url) const {
    const std::lock_guard<std::mutex> lock(mutex);
    for (const Remainder* r : {pending.get(), finishing.get()}) {
        if (r != nullptr && r->midiPrograms != nullptr) {
            url = r->midiPrograms->getUrl(program);
            return true;
        }
    }
    return false;
}

bool PluginCore::StateChangeQueue::findPendingMidiProgramLinks(std::array<uint32_t, 4>& links) const {
    const std::lock_guard<std::mutex> lock(mutex);
    for (const Remainder* r : {pending.get(), finishing.get()}) {
        if (r != nullptr && r->midiPrograms != nullptr) {
            links = {};
            // A link kept while its preset cannot be loaded changes nothing.
            for (int p = 0; p < presets::MidiPrograms::kNumPrograms; ++p)
                if (r->midiPrograms->getUrl(p).isNotEmpty() && r->midiPrograms->getProblem(p).isEmpty())
                    links[static_cast<std::size_t>(p / 32)] |= uint32_t{1} << (p % 32);
            return true;
        }
    }
    return false;
}

void PluginCore::StateChangeQueue::discard() {
    const std::lock_guard<std::mutex> lock(mutex);
    pending.reset();
}

void PluginCore::StateChangeQueue::handleAsyncUpdate() {
    Remainder* remainder = nullptr;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (pending == nullptr)
            return;
        // Kept readable for the state capture until the live list has it.
        finishing = std::move(pending);
        remainder = finishing.get();
    }
    finish(*remainder);
    {
        const std::lock_guard<std::mutex> lock(mutex);
        finishing.reset();
    }
    owner.publishLinkedPrograms();
}

// ---- a factory preset's place

// A state names a factory preset by two attributes of its Program, its URL
// and the preset's name in the bank; a reader that does not know them
// ignores them and restores the sound with no place ("[Host]"), as states
// without them are restored. The name finds the preset again in a bank whose
// order changed; a bank without that name leaves the sound with no place.
namespace {
constexpr const char* kFactoryUrlAttribute = "FactoryUrl";
constexpr const char* kFactoryNameAttribute = "FactoryName";

const juce::XmlElement* factoryProgram(const juce::XmlElement* bank, int n) {
    if (bank == nullptr || n < 1 || n > bank->getNumChildElements())
        return nullptr;
    return bank->getChildElement(n - 1);
}

void writeFactoryPlace(juce::XmlElement& program, const juce::String& url, const juce::XmlElement* bank) {
    const auto* preset = factoryProgram(bank, filesystem::getUrlNumber(url));
    if (preset == nullptr || preset->getStringAttribute("Name").isEmpty())
        return;
    program.setAttribute(kFactoryUrlAttribute, url);
    program.setAttribute(kFactoryNameAttribute, preset->getStringAttribute("Name"));
}

// "[Fact]/n" of the preset the state names, or empty.
juce::String readFactoryPlace(const juce::XmlElement& program, const juce::XmlElement* bank) {
    const auto name = program.getStringAttribute(kFactoryNameAttribute);
    if (bank == nullptr || name.isEmpty())
        return {};
    const auto named = [&](int n) {
        const auto* preset = factoryProgram(bank, n);
        return preset != nullptr && preset->getStringAttribute("Name") == name;
    };
    const auto urlOf = [](int n) { return juce::String(filesystem::kFactoryRoot) + "/" + juce::String(n); };
    const juce::String stored = program.getStringAttribute(kFactoryUrlAttribute);
    if (filesystem::isFactoryUrl(stored) && named(filesystem::getUrlNumber(stored)))
        return urlOf(filesystem::getUrlNumber(stored));
    for (int n = 1; n <= bank->getNumChildElements(); ++n)
        if (named(n))
            return urlOf(n);
    return {};
}

// A state records whether its sound differs from the preset it names ("1")
// or not ("0"); a reader that does not know the attribute ignores it.
constexpr const char* kModifiedAttribute = "Modified";

void writeModifiedMark(juce::XmlElement& program, bool modified) {
    program.setAttribute(kModifiedAttribute, modified ? 1 : 0);
}

// The preset an earlier version's state names by its Name alone (no place,
// no record): the factory bank's preset of that name, else the one user
// preset of that name anywhere in the library (program and bank files, fxp
// and fxb). Empty when there is none, or when the name is not unique where
// it was found (`ambiguous`).
juce::String findPresetNamed(const juce::String& name, const juce::XmlElement* bank,
                             const filesystem::FileSystem* fileSystem, bool& ambiguous) {
    ambiguous = false;
    juce::StringArray found;
    if (bank != nullptr)
        for (int n = 1; n <= bank->getNumChildElements(); ++n)
            if (const auto* preset = factoryProgram(bank, n);
                presetxml::hasTag(*preset, "Program") && preset->getStringAttribute("Name") == name)
                found.add(juce::String(filesystem::kFactoryRoot) + "/" + juce::String(n));
    if (found.isEmpty() && fileSystem != nullptr) {
        struct Named final : presetfinder::Callback {
            const juce::String& name;
            juce::StringArray& found;
            Named(const juce::String& n, juce::StringArray& f) : name(n), found(f) {}
            void addPresets(const PresetDescriptor* first, const PresetDescriptor* last) override {
                for (; first != last; ++first)
                    if (first->name == name)
                        found.add(first->url);
            }
        } named(name, found);
        std::set<juce::String> visited;
        presetfinder::listFolderTree(presetfinder::FilterMode::None, URLs(), {}, filesystem::kUserRoot, *fileSystem,
                                     visited, named);
    }
    ambiguous = found.size() > 1;
    return found.size() == 1 ? found[0] : juce::String();
}

// Whether a restored state's sound differs from the preset `url` names: the
// state's own record, or, for a state without it (an older version's), a
// comparison of its values with the preset's as its file (or the factory
// bank) holds them now. A state that records no place either names its
// preset by its Name alone: that preset is looked for (findPresetNamed), and
// a sound named as the default document that no preset bears is compared
// with the default. A named preset that cannot be found (gone, not unique)
// or read (damaged) counts as differing: the sound is then nowhere but in
// this state. A state that records no preset ("[Host]") differs from
// nothing. `preset` receives the preset's content when it was read.
bool restoredAsModified(const juce::XmlElement& program, const juce::String& url, filesystem::PresetFileParser& parser,
                        const DocumentState& document, const juce::XmlElement* bank,
                        const filesystem::FileSystem* fileSystem, std::shared_ptr<const juce::XmlElement>& preset) {
    const bool recorded = program.hasAttribute(kModifiedAttribute);
    if (recorded && !program.getBoolAttribute(kModifiedAttribute))
        return false;
    auto named = url;
    if (!recorded && url == filesystem::kHostRoot) {
        const auto name = program.getStringAttribute("Name");
        if (name.isEmpty())
            return false;
        bool ambiguous = false;
        named = findPresetNamed(name, bank, fileSystem, ambiguous);
        if (named.isEmpty()) {
            if (ambiguous || name != presets::kUntitledName)
                return true;
            juce::XmlElement defaults("Program");  // every value absent: each parameter's default
            defaults.createNewChildElement("Parameters");
            return document.valuesDiffer(program, defaults);
        }
    }
    if (!filesystem::isUserUrl(named) && !filesystem::isFactoryUrl(named) && !filesystem::isUserBankUrl(named) &&
        !filesystem::isUserFxpUrl(named) && !filesystem::isUserFxbUrl(named))
        return recorded;
    try {
        preset = parser.loadProgram(named);
    } catch (const std::exception&) {
        preset = nullptr;
    }
    if (recorded || preset == nullptr)
        return true;
    return document.valuesDiffer(program, *preset);
}

// ---- the edit A/B parked

// A state saved while A/B shows the saved side carries the parked edit as a
// Program inside a Parked child of its Program, so that A/B brings it back
// after a restore; a reader that does not know the child ignores it and
// restores the saved side alone, as states without it are restored.
constexpr const char* kParkedElement = "Parked";

void writeParked(juce::XmlElement& program, const std::shared_ptr<const juce::XmlElement>& parked) {
    if (parked == nullptr)
        return;
    auto* holder = program.createNewChildElement(kParkedElement);
    auto* copy = new juce::XmlElement(*parked);
    // One level only: the parked edit never holds a parked edit of its own.
    while (auto* nested = presetxml::findChild(*copy, kParkedElement))
        copy->removeChildElement(nested, true);
    holder->addChildElement(copy);
}

// Takes the Parked child out of `program` (the values load and the saved side
// never see it). Its Program, checked as a state's Program is, or null:
// none, or one that cannot be read (the state restores as without it, and
// the log says why).
std::shared_ptr<const juce::XmlElement> takeParked(juce::XmlElement& program, juce::String& why) {
    std::shared_ptr<const juce::XmlElement> result;
    while (auto* holder = presetxml::findChild(program, kParkedElement)) {
        const auto* parked = holder->getFirstChildElement();
        if (result == nullptr && why.isEmpty()) {
            try {
                if (parked == nullptr || !presetxml::hasTag(*parked, "Program") ||
                    presetxml::findChild(*parked, "Parameters") == nullptr)
                    throw std::runtime_error("it holds no Program with Parameters");
                auto copy = std::make_unique<juce::XmlElement>(*parked);
                filesystem::PresetFileParser::checkAndUpgrade(*copy, presets::kInvalidStateData);
                while (auto* nested = presetxml::findChild(*copy, kParkedElement))
                    copy->removeChildElement(nested, true);
                result = std::move(copy);
            } catch (const std::exception& e) {
                why = e.what();
            }
        }
        program.removeChildElement(holder, true);
    }
    return result;
}
} // namespace

// ---- capture

void PluginCore::getStateInformation(juce::MemoryBlock& dest) {
    writeState(dest);
}

void PluginCore::getCurrentProgramStateInformation(juce::MemoryBlock& dest) {
    writeState(dest);
}

bool PluginCore::writeStateBeforePreview(juce::MemoryBlock& dest) {
    juce::String url;
    bool modified = false;
    DocumentState::ElementPtr parked;
    const auto before = documentState->getBackupProgram(&url, &modified, &parked);
    if (before == nullptr) {
        writeState(dest);
        return false;
    }
    // A preview leaves the MIDI program list as it was: the live one goes with it.
    juce::XmlElement element(*before);
    {
        const std::lock_guard<std::recursive_mutex> applying(stateChangeQueue->applyMutex());
        const std::lock_guard<std::recursive_mutex> lock(stateMutex);
        if (isMidiProgramChangeEnabled() && midiPrograms != nullptr &&
            !stateChangeQueue->writePendingMidiPrograms(element) && !midiPrograms->isEmpty())
            midiPrograms->writeXml(element);
    }
    if (url.startsWith(filesystem::kUserRoot))
        element.setAttribute("FileUrl", url);
    else if (filesystem::isFactoryUrl(url) && factoryPresets != nullptr)
        writeFactoryPlace(element, url, factoryPresets->getBank());
    writeModifiedMark(element, modified);
    writeParked(element, parked);
    dest.reset();
    writeStateChunk(element, dest);
    return true;
}

void PluginCore::writeState(juce::MemoryBlock& dest) {
    std::shared_ptr<juce::XmlElement> element;
    {
        // Not while another thread applies a state: its values would come
        // with the older state's MIDI program list, queued only after them.
        const std::lock_guard<std::recursive_mutex> applying(stateChangeQueue->applyMutex());
        const std::lock_guard<std::recursive_mutex> lock(stateMutex);
        // The URL comes with the values: a load in between must not pair its URL with older values.
        juce::String url;
        bool modified = false;
        DocumentState::ElementPtr parked;
        element = documentState->createProgramElement(&url, &modified, &parked);
        // A state set but not finished yet brings its list: the live one is
        // still the older state's.
        if (isMidiProgramChangeEnabled() && midiPrograms != nullptr &&
            !stateChangeQueue->writePendingMidiPrograms(*element) && !midiPrograms->isEmpty())
            midiPrograms->writeXml(*element);
        if (url.startsWith(filesystem::kUserRoot))
            element->setAttribute("FileUrl", url);
        else if (filesystem::isFactoryUrl(url) && factoryPresets != nullptr)
            writeFactoryPlace(*element, url, factoryPresets->getBank());
        writeModifiedMark(*element, modified);
        writeParked(*element, parked);
    }
    dest.reset();
    writeStateChunk(*element, dest);
}

// ---- hand-over to the audio thread

// What a state apply (or a reset request) leaves for the audio thread.
struct PluginCore::EngineHandOver {
    std::vector<engine::RenderEvent> events;
    bool reset = false;
    // Its place in the event queue: events posted before it (in the ring or
    // the overflow) are applied before it, later ones after (until `placed`,
    // the queue's end when it is published).
    RenderEventQueue::Mark queueMark;
    bool placed = false;
    EngineHandOver* next = nullptr;  // in the list that holds it
};
namespace {
// The core whose MIDI this (audio) thread dispatches just now.
thread_local PluginCore* directCore = nullptr;
// The hand-over this thread is filling while it applies a state, and its core.
thread_local PluginCore* capturingCore = nullptr;
thread_local std::vector<engine::RenderEvent>* capturedEvents = nullptr;
thread_local bool* capturedReset = nullptr;

class EventCapture {
public:
    EventCapture(PluginCore& core, std::vector<engine::RenderEvent>& events, bool& reset)
        : previousCore(capturingCore), previousEvents(capturedEvents), previousReset(capturedReset) {
        capturingCore = &core;
        capturedEvents = &events;
        capturedReset = &reset;
    }
    ~EventCapture() {
        capturingCore = previousCore;
        capturedEvents = previousEvents;
        capturedReset = previousReset;
    }
    EventCapture(const EventCapture&) = delete;
    EventCapture& operator=(const EventCapture&) = delete;

private:
    PluginCore* previousCore;
    std::vector<engine::RenderEvent>* previousEvents;
    bool* previousReset;
};
} // namespace

void PluginCore::setPostingDirect(bool on) {
    directCore = on ? this : nullptr;
}

void PluginCore::postEvent(const engine::RenderEvent& event) {
    if (capturingCore == this) {
        capturedEvents->push_back(event);
        return;
    }
    // The audio thread's MIDI dispatch writes into the block's list, whose
    // admission kept room for every release; the queue only if it is full.
    if (directCore == this && pendingEvents.size() < pendingEvents.capacity()) {
        pendingEvents.push_back(event);
        return;
    }
    eventQueue->post(event);
}

void PluginCore::postEvents(const EventsCollection& batch) {
    if (capturingCore == this) {
        for (int32_t i = 0; i < batch.size(); ++i)
            capturedEvents->push_back(batch.event(i));
        return;
    }
    if (directCore == this && static_cast<std::size_t>(std::max(batch.size(), 0)) <=
                                  pendingEvents.capacity() - pendingEvents.size()) {
        for (int32_t i = 0; i < batch.size(); ++i)
            pendingEvents.push_back(batch.event(i));
        return;
    }
    eventQueue->postBatch(batch);
}

void PluginCore::requestEngineReset() {
    if (capturingCore == this) {
        *capturedReset = true;
        return;
    }
    auto handOver = std::make_unique<EngineHandOver>();
    handOver->reset = true;
    publishEngineHandOver(std::move(handOver));
}

void PluginCore::publishEngineHandOver(std::unique_ptr<EngineHandOver> handOver) {
    const std::lock_guard<std::mutex> lock(handOverPublishMutex);
    freeRetiredHandOvers(retiredHandOvers.exchange(nullptr, std::memory_order_acq_rel));
    if (!handOver->placed)
        handOver->queueMark = eventQueue->markPosted();
    // Publishers are serialised here and the audio thread only takes the whole list.
    EngineHandOver* const h = handOver.release();
    h->next = pendingHandOver.load(std::memory_order_relaxed);
    while (!pendingHandOver.compare_exchange_weak(h->next, h, std::memory_order_release, std::memory_order_relaxed)) {
    }
}

void PluginCore::drainEngineEvents(bool takeHandOvers) {
    if (takeHandOvers)
        noteDroppedEngineEvents();
    if (EngineHandOver* published = pendingHandOver.exchange(nullptr, std::memory_order_acquire)) {
        // Newest first: reversed into publishing order, then each goes behind
        // the due ones at or before its queue position.
        EngineHandOver* inOrder = nullptr;
        while (published != nullptr) {
            EngineHandOver* const next = published->next;
            published->next = inOrder;
            inOrder = published;
            published = next;
        }
        while (inOrder != nullptr) {
            EngineHandOver* const h = inOrder;
            inOrder = h->next;
            EngineHandOver** at = &dueHandOvers;
            while (*at != nullptr && !RenderEventQueue::isBefore(h->queueMark, (*at)->queueMark))
                at = &(*at)->next;
            h->next = *at;
            *at = h;
        }
    }
    // A hand-over is applied once every event queued before it has been read;
    // until then nothing queued after it is read.
    // Every drain leaves the releases' reserve free (see the MIDI hooks), and room for the block's MIDI.
    // The backlog is all the list holds past the last note-on kept from a
    // block of no frames (whose place a reset needs): what such blocks
    // drained has not sounded yet either.
    const std::size_t backlogBegin = emptyBlockNoteOns.empty() ? 0 : emptyBlockNoteOns.back().end;
    const auto drainMore = [&](bool leftForRoom) { return leftForRoom && takeHandOvers && thinBacklog(backlogBegin); };
    while (EngineHandOver* const h = dueHandOvers) {
        while (drainMore(eventQueue->drainBefore(h->queueMark, pendingEvents, kReleaseReserve + blockMidiRoom))) {
        }
        if (!takeHandOvers || !eventQueue->hasReadPast(h->queueMark))
            return;
        const auto roomLeft = [&] {
            const std::size_t free = pendingEvents.capacity() - pendingEvents.size();
            return free > kReleaseReserve ? free - kReleaseReserve : 0;
        };
        if (roomLeft() < h->events.size())
            thinBacklog(backlogBegin);
        engineResetDue = engineResetDue || h->reset;
        const std::size_t taken = std::min(roomLeft(), h->events.size());
        // Beyond the reserve (never with the product's states): the rest is dropped and counted, not allocated.
        if (taken < h->events.size())
            handOverDroppedEvents.fetch_add(static_cast<int64_t>(h->events.size() - taken), std::memory_order_relaxed);
        pendingEvents.insert(pendingEvents.end(), h->events.begin(),
                             h->events.begin() + static_cast<std::ptrdiff_t>(taken));
        // What is applied goes onto a list that the next publisher frees.
        dueHandOvers = h->next;
        h->next = retiredHandOvers.load(std::memory_order_relaxed);
        while (!retiredHandOvers.compare_exchange_weak(h->next, h, std::memory_order_release,
                                                       std::memory_order_relaxed)) {
        }
    }
    // A due restate keeps its room free of newer events.
    while (drainMore(eventQueue->drainInto(
        pendingEvents, kReleaseReserve + blockMidiRoom + (engineRestateDue ? kRestateRoom : 0)))) {
    }
    // What blocks of no frames left, or a hand-over, must not crowd out this block's MIDI.
    if (takeHandOvers && pendingEvents.capacity() - pendingEvents.size() < kReleaseReserve + blockMidiRoom)
        thinBacklog(backlogBegin);
    if (takeHandOvers && engineRestateDue) {
        // The restate needs its room in this block, beside the backlog.
        if (pendingEvents.capacity() - pendingEvents.size() < kReleaseReserve + blockMidiRoom + kRestateRoom)
            thinBacklog(backlogBegin);
        restateEngineIfDue();
    }
}

bool PluginCore::thinBacklog(std::size_t backlogBegin) {
    // Another round is worth it only when this one freed a good share of the
    // list (a backlog of distinct settings ends the rounds at once).
    constexpr std::size_t kWorthAnotherDrain = 256;
    return supersededEvents->remove(pendingEvents, backlogBegin) >= kWorthAnotherDrain;
}

void PluginCore::noteDroppedEngineEvents() {
    // The queue's drops, the hand-overs' beyond the reserve and the engine's
    // own pending list's: the events themselves are gone, but the values they
    // carried are still in the parameters.
    const int64_t engineDrops =
        handOverDroppedEvents.load(std::memory_order_relaxed) + renderer->impl().getPendingOverflowCount();
    const bool queueDrops = eventQueue->takeDrops();
    if (!queueDrops && engineDrops == engineDropsSeen)
        return;
    engineDropsSeen = engineDrops;
    // Everything posted until now comes before the restate: an older value of
    // a parameter applied after it would undo it.
    restateMark = eventQueue->markPosted();
    engineRestateDue = true;
}

void PluginCore::restateEngineIfDue() {
    if (dueHandOvers != nullptr || pendingHandOver.load(std::memory_order_acquire) != nullptr ||
        statesBeingApplied.load(std::memory_order_acquire) != 0 || !eventQueue->hasReadPast(restateMark) ||
        pendingEvents.capacity() - pendingEvents.size() < kReleaseReserve + blockMidiRoom + kRestateRoom)
        return;
    engineRestateDue = false;
    const DirectPosting direct(*this);
    const int count = parameters->getNumParameters();
    for (int i = 0; i < count; ++i)
        if (parameters->hasEngineValue(i))
            restateParameter(0, i, parameters->getEngineValue(i));
    postEvent(engine::RenderEvent::rebuildOrder());
    engineRestates.fetch_add(1, std::memory_order_relaxed);
}

void PluginCore::freeRetiredHandOvers(EngineHandOver* list) {
    while (list != nullptr) {
        EngineHandOver* const next = list->next;
        delete list;
        list = next;
    }
}

void PluginCore::freeEngineHandOvers() {
    freeRetiredHandOvers(pendingHandOver.exchange(nullptr));
    freeRetiredHandOvers(std::exchange(dueHandOvers, nullptr));
    freeRetiredHandOvers(retiredHandOvers.exchange(nullptr));
}

// ---- application

void PluginCore::setStateInformation(const void* data, int size) {
    // The display update that tells of the state comes after the call returns.
    struct UnderWay {
        std::atomic<int>& count;
        explicit UnderWay(std::atomic<int>& c) : count(c) { count.fetch_add(1); }
        ~UnderWay() { count.fetch_sub(1); }
    } const underWay(hostStateCallsUnderWay);
    const bool onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    // No browser page or dialog may refer to the document while it changes
    // here; on another thread the message thread closes them afterwards.
    if (onMessageThread)
        closeEditorPage();
    applyState(data, size);
    if (onMessageThread)
        stateChangeQueue->handleUpdateNowIfNeeded();
}

void PluginCore::setCurrentProgramStateInformation(const void* data, int size) {
    setStateInformation(data, size);
}

juce::String PluginCore::applyCheckedState(const void* data, int size) {
    try {
        if (data == nullptr || size <= 0 ||
            presetFileParser->parseStateChunk(data, static_cast<size_t>(size)) == nullptr)
            return "it is empty";
    } catch (const std::exception& e) {
        return e.what();
    }
    closeEditorPage();
    // Restored only when the document took it: a Program it refuses (no
    // Parameters, say) is an unreadable state, not a restored one.
    auto error = applyState(data, size);
    stateChangeQueue->handleUpdateNowIfNeeded();
    const auto finished = stateChangeQueue->takeFinishError();
    return error.isNotEmpty() ? error : finished;
}

juce::String PluginCore::applyState(const void* data, int size) {
    // Parsed on the calling thread, which never waits for the message thread
    // (a host's main thread may be busy elsewhere while a worker sets state).
    StateChangeQueue::Remainder remainder;
    std::shared_ptr<const juce::XmlElement> program;
    std::shared_ptr<const juce::XmlElement> parked;
    try {
        if (data == nullptr || size <= 0)
            throw std::runtime_error("Lyrant preset could not be loaded.");
        auto read = filesystem::PresetFileParser::readStateChunkProgram(data, static_cast<size_t>(size),
                                                                       remainder.bank);
        juce::String why;
        parked = takeParked(*read, why);
        if (why.isNotEmpty())
            logger->log("State: the edit A/B parked cannot be read (" + why + "); A/B has none to bring back");
        program = std::move(read);
    } catch (const std::exception& e) {
        remainder.error = e.what();
    }
    // The preset the state names, and whether its sound differs from it
    // (read before the locks: it may read a file).
    juce::String url;
    bool modified = false;
    std::shared_ptr<const juce::XmlElement> preset;
    if (program != nullptr) {
        url = program->getStringAttribute("FileUrl", filesystem::kHostRoot);
        if (!program->hasAttribute("FileUrl") && factoryPresets != nullptr)
            if (const auto factory = readFactoryPlace(*program, factoryPresets->getBank()); factory.isNotEmpty())
                url = factory;
        if (url.isEmpty())
            url = filesystem::kHostRoot;
        modified = restoredAsModified(*program, url, *presetFileParser, *documentState,
                                      factoryPresets != nullptr ? factoryPresets->getBank() : nullptr,
                                      fileSystem.get(), preset);
    }
    // The state's MIDI program list, each link's preset read (before the
    // locks too): what it keeps is what a program change loads, and what the
    // state read back holds.
    std::unique_ptr<presets::MidiPrograms> midiList;
    juce::StringArray midiListProblems;
    if (program != nullptr && isMidiProgramChangeEnabled() && midiPrograms != nullptr) {
        midiList = std::make_unique<presets::MidiPrograms>();
        midiListProblems = readMidiProgramList(*program, *midiList, remainder.bank.get(), "State");
    }

    // Everything the load sends to the engine is collected and handed over
    // whole: the audio thread takes it at the start of one block, resets the
    // voices there (before that block's notes) and never waits for this
    // thread. Processing is not suspended, so notes played meanwhile sound.
    auto handOver = std::make_unique<EngineHandOver>();
    handOver->events.reserve(kLoadRoom);
    const std::lock_guard<std::recursive_mutex> applying(stateChangeQueue->applyMutex());
    struct Applying {
        std::atomic<int>& count;
        explicit Applying(std::atomic<int>& c) : count(c) { count.fetch_add(1, std::memory_order_acq_rel); }
        ~Applying() { count.fetch_sub(1, std::memory_order_acq_rel); }
    };
    const Applying applyingNow(statesBeingApplied);
    {
        const EventCapture capture(*this, handOver->events, handOver->reset);
        if (program != nullptr) {
            // The hand-over takes its place in the event queue with the values: a
            // load or edit queued after them must reach the engine after it.
            EngineHandOver* const placed = handOver.get();
            const auto load = documentState->applyProgramValues(
                *program, url, modified, parked,
                [this, placed] {
                    placed->queueMark = eventQueue->markPosted();
                    placed->placed = true;
                    hostStatesRestored.fetch_add(1);
                });
            logReplacedValues("State", load.replacedValues);
            if (load.changed) {
                remainder.valuesApplied = true;
                remainder.loadNumber = load.number;
                // An edited sound's saved state ("A" of A/B) is the preset it came from.
                remainder.saved = !load.error.isEmpty() ? documentState->createProgramElement()
                                  : modified && preset != nullptr ? preset
                                                                  : program;
            }
            if (load.error.isEmpty()) {
                remainder.browserFolder = filesystem::getFolderUrl(url);
                remainder.replacesBank = true;
                if (midiList != nullptr) {
                    for (const auto& line : midiListProblems)
                        logger->log(line);
                    remainder.midiPrograms = std::move(midiList);
                    // A program change in the next block must reach the loader, which finishes
                    // this state before it loads: running before the call returns, not when the
                    // message thread gets to the list.
                    if (!remainder.midiPrograms->isEmpty() && midiProgramLoader != nullptr)
                        midiProgramLoader->start();
                }
            } else {
                remainder.error = load.error;
            }
        }
        stateRestored();
        postEvent(engine::RenderEvent::rebuildOrder());
        // The host's own state: it holds these values and needs no report,
        // and reads them back while a program change loads.
        if (program != nullptr) {
            hostValueReport->hostHoldsAll();
            if (showingValuesBeforeLoad.load())
                for (int i = 0; i < valuesBeforeLoadCount; ++i)
                    valuesBeforeLoad[i].store(parameters->getValue(i));
        }
    }
    publishEngineHandOver(std::move(handOver));
    auto error = remainder.error;
    stateChangeQueue->queue(std::move(remainder));
    return error;
}

std::shared_ptr<const juce::XmlElement> PluginCore::currentMidiProgram(int program, juce::String& url) {
    // The list the host set last: a state's that still waits for the message
    // thread, else the live one.
    if (!stateChangeQueue->findPendingMidiProgramUrl(program, url))
        url = midiPrograms->getUrl(program);
    if (url.isEmpty())
        return nullptr;
    // What the preset's file holds now (read again here when it changed).
    std::shared_ptr<const juce::XmlElement> element;
    if (midiProgramCache->getCurrentElementOf(url, element))
        return element;
    // A waiting list's preset, not cached before the message thread takes
    // the list (which then reads it, and names it if it does not load).
    try {
        element = presetFileParser->loadProgram(url);
    } catch (const std::exception&) {
    }
    return element;
}

bool PluginCore::loadMidiProgramInPlace(int program, std::vector<engine::RenderEvent>& events, bool& reset) {
    juce::String url;
    const auto element = currentMidiProgram(program, url);
    if (element == nullptr)
        return false;
    // Applied as a host state is on its own thread: the values now, the
    // document's saved program, undo history and display by the message thread.
    StateChangeQueue::Remainder remainder;
    const std::lock_guard<std::recursive_mutex> applying(stateChangeQueue->applyMutex());
    {
        const EventCapture capture(*this, events, reset);
        const auto load = documentState->applyProgramValues(*element, url, false);
        logReplacedValues("Preset " + url, load.replacedValues);
        if (!load.changed)
            return false;
        remainder.valuesApplied = true;
        remainder.loadNumber = load.number;
        remainder.saved = load.error.isEmpty() ? element : documentState->createProgramElement();
        remainder.error = load.error;
        stateRestored();
        postEvent(engine::RenderEvent::rebuildOrder());
    }
    stateChangeQueue->queue(std::move(remainder));
    return true;
}

void PluginCore::StateChangeQueue::finish(Remainder& remainder) {
    PluginCore& core = owner;
    core.closeEditorPage();
    juce::String error = remainder.error;
    if (remainder.valuesApplied) {
        try {
            core.documentState->finishValuesLoad(remainder.saved, remainder.loadNumber);
            // The browser opens on the restored preset's folder, not on the one start-up gave it (Factory).
            if (remainder.browserFolder.isNotEmpty())
                core.documentState->setBrowserFolderUrl(remainder.browserFolder);
        } catch (const std::exception& e) {
            if (error.isEmpty())
                error = e.what();
        }
    }
    if (remainder.replacesBank)
        core.presetFileParser->setHostBank(remainder.bank);
    // The list read and checked when the state was set: one notification
    // rebuilds the cache and publishes the programs it links.
    if (remainder.midiPrograms != nullptr && core.midiPrograms != nullptr)
        core.midiPrograms->assign(*remainder.midiPrograms);
    // Undoing back to here leaves the document marked as it is now.
    core.undoHistory->clear(core.documentModified->isModified());
    core.updateHostProgramDisplay();
    finishError = error;
    if (error.isNotEmpty()) {
        core.logger->log("Host state: " + error);
        core.reportFailure(error);
    }
}

namespace {
// Only what a load changes: with no details the framework also reports a
// latency change, and a host may rebuild its graph on every load.
const auto kProgramChanged =
    juce::AudioProcessorListener::ChangeDetails{}.withProgramChanged(true).withParameterInfoChanged(true);
}  // namespace

void PluginCore::updateHostProgramDisplay() {
    if (midiProgramLoader == nullptr || displayNotice == nullptr) {
        updateHostDisplay(kProgramChanged);
        return;
    }
    // Owed: made at a tick of the message thread, after the value reports.
    hostDisplayUpdateOwed.store(true);
    parameterBroadcaster->trigger();
}

bool PluginCore::hostDisplayUpdateDue() {
    // A program change on its way: the update that ends it is the one (its
    // values' reports are still held until it ends).
    if (midiProgramLoader->isBusy() || showingValuesBeforeLoad.load() || hostValueReport->isHeld())
        return false;
    // Changes just loaded whose end is not owed yet: their update is this one.
    if (programChangesEnding.load())
        return false;
    // A state set whose remainder the message thread has still to finish:
    // the update that finish owes is this one.
    if (stateChangeQueue->isUpdatePending())
        return false;
    // A program change the host has queued for a block: its update follows.
    if (programChangesQueued.load() != queuedChangesTaken.load())
        return false;
    // The host's call of a change's block has not returned yet (a host
    // waits for an update after it).
    if (changesOfReturnedCalls.load() != programChangesHanded.load()) {
        changeBlockSeenUnderWay = true;
        return false;
    }
    return hostStateCallsUnderWay.load() == 0;
}

void PluginCore::tellHostIfDue() {
    if (!hostDisplayUpdateOwed.load())
        return;
    // Returned just now: one tick more, so the host's code that called is
    // surely back from the plug-in's.
    const bool justReturned = std::exchange(changeBlockSeenUnderWay, false);
    if (!hostDisplayUpdateDue() || justReturned) {
        parameterBroadcaster->trigger();
        return;
    }
    // The values first: a host that keeps its own copy holds them all when
    // it hears of the program.
    hostValueReport->reportChanges();
    // A change handed over since the look above withholds the update again
    // (its own ends it); one handed over from here on drops it at delivery.
    const bool withheld = displayUpdatesWithheld != nullptr && displayUpdatesWithheld->exchange(false);
    if (!hostDisplayUpdateDue()) {
        if (withheld)
            displayUpdatesWithheld->store(true);
        parameterBroadcaster->trigger();
        return;
    }
    hostDisplayUpdateOwed.store(false);
    updateHostDisplay(kProgramChanged);
}

bool PluginCore::linksProgram(int program) const noexcept {
    if (program < 0 || program >= 128)
        return false;
    return (linkedPrograms[static_cast<std::size_t>(program) / 32].load() >> (program % 32) & 1) != 0;
}

void PluginCore::programChangeQueued() noexcept {
    programChangesQueued.fetch_add(1);
}

void PluginCore::processingCallReturned() noexcept {
    // The audio thread is the only one that counts changes.
    changesOfReturnedCalls.store(programChangesHanded.load(std::memory_order_relaxed), std::memory_order_release);
}

const juce::String PluginCore::getProgramName(int) {
    return documentState->getAttributes().getName().substring(0, 23);
}
