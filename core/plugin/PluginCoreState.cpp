// Host state of the plug-in core: the state chunk the host saves, and its
// application (on the message thread or under its lock) with the hand-over of
// its engine events to the audio thread.
#include "core/plugin/PluginCore.h"

#include "core/plugin/StateChangeQueue.h"

#include "core/presets/DocumentState.h"
#include "core/plugin/EditorServices.h"
#include "core/files/FileSystem.h"
#include "core/midi/MidiPrograms.h"
#include "core/presets/PresetFileParser.h"
#include "core/parameters/RenderEventQueue.h"
#include "core/parameters/UndoHistory.h"

#include "engine/Memory.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>
#include <stdexcept>

// ---- StateChangeQueue

PluginCore::StateChangeQueue::~StateChangeQueue() {
    cancelPendingUpdate();
    discard();
}

uint64_t PluginCore::StateChangeQueue::queue(const void* bytes, int count) {
    uint64_t number = 0;
    {
        const std::lock_guard<std::recursive_mutex> lock(mutex);
        number = ++queued;
        if (data != nullptr) {
            engine::freeAligned(data);
            data = nullptr;
            size = 0;
        }
        if (bytes != nullptr && count > 0)
            data = engine::allocateAligned(count);
        if (data == nullptr) {
            settled = number;  // nothing to apply: no one waits for it
            settledChanged.notify_all();
            return number;
        }
        std::memcpy(data, bytes, static_cast<size_t>(count));
        size = count;
    }
    triggerAsyncUpdate();
    return number;
}

bool PluginCore::StateChangeQueue::waitUntilApplied(uint64_t number, int timeoutMs) {
    std::unique_lock<std::recursive_mutex> lock(mutex);
    return settledChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return settled >= number; });
}

bool PluginCore::StateChangeQueue::copyPending(juce::MemoryBlock& dest) const {
    const std::lock_guard<std::recursive_mutex> lock(mutex);
    if (data == nullptr)
        return false;
    dest.replaceAll(data, static_cast<size_t>(size));
    return true;
}

void PluginCore::StateChangeQueue::discard() {
    const std::lock_guard<std::recursive_mutex> lock(mutex);
    if (data != nullptr)
        engine::freeAligned(data);
    data = nullptr;
    size = 0;
    settled = queued;
    settledChanged.notify_all();
}

bool PluginCore::StateChangeQueue::hasPending() const {
    const std::lock_guard<std::recursive_mutex> lock(mutex);
    return data != nullptr;
}

void PluginCore::StateChangeQueue::handleAsyncUpdate() {
    const std::lock_guard<std::recursive_mutex> lock(mutex);
    if (data == nullptr)
        return;
    // Taken out first: nothing called during the apply can free it.
    void* const applying = data;
    const int applyingSize = size;
    const uint64_t number = queued;
    data = nullptr;
    size = 0;
    owner.applyState(applying, applyingSize);
    engine::freeAligned(applying);
    settled = std::max(settled, number);
    settledChanged.notify_all();
}

// ---- capture

void PluginCore::getStateInformation(juce::MemoryBlock& dest) {
    writeState(dest);
}

void PluginCore::getCurrentProgramStateInformation(juce::MemoryBlock& dest) {
    writeState(dest);
}

void PluginCore::writeState(juce::MemoryBlock& dest) {
    // A state handed over but not applied yet is the host's latest word.
    if (stateChangeQueue->copyPending(dest))
        return;
    std::shared_ptr<juce::XmlElement> element;
    {
        const std::lock_guard<std::recursive_mutex> lock(stateMutex);
        element = documentState->createProgramElement();
        if (isMidiProgramChangeEnabled() && midiPrograms != nullptr && !midiPrograms->isEmpty())
            midiPrograms->writeXml(*element);
        const juce::String url = documentState->getAttributes().getUrl();
        if (url.startsWith(filesystem::kUserRoot))
            element->setAttribute("FileUrl", url);
    }
    dest.reset();
    writeStateChunk(*element, dest);
}

namespace {
// How long a host's thread waits for the message thread to apply its state.
constexpr int kHostStateWaitMs = 2000;
} // namespace

// ---- hand-over to the audio thread

// What a state apply (or a reset request) leaves for the audio thread.
struct PluginCore::EngineHandOver {
    std::vector<engine::RenderEvent> events;
    bool reset = false;
    EngineHandOver* nextRetired = nullptr;  // the list of taken ones
};

namespace {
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

void PluginCore::postEvent(const engine::RenderEvent& event) {
    if (capturingCore == this) {
        capturedEvents->push_back(event);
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
    // One the audio thread has not taken yet goes first into the new one.
    if (EngineHandOver* older = pendingHandOver.exchange(nullptr, std::memory_order_acq_rel)) {
        handOver->events.insert(handOver->events.begin(), older->events.begin(), older->events.end());
        handOver->reset = handOver->reset || older->reset;
        delete older;
    }
    pendingHandOver.store(handOver.release(), std::memory_order_release);
}

void PluginCore::takeEngineHandOver() {
    // What is taken goes onto a list that the next publisher frees: a
    // publisher may hand over a new one while this thread is still taking.
    EngineHandOver* handOver = pendingHandOver.exchange(nullptr, std::memory_order_acq_rel);
    if (handOver == nullptr)
        return;
    engineResetDue = engineResetDue || handOver->reset;
    for (std::size_t i = 0; i < handOver->events.size(); ++i) {
        if (pendingEvents.size() == pendingEvents.capacity()) {
            // Beyond the reserve (never with the product's states): the rest is dropped and counted, not allocated.
            handOverDroppedEvents.fetch_add(static_cast<int64_t>(handOver->events.size() - i), std::memory_order_relaxed);
            break;
        }
        pendingEvents.push_back(handOver->events[i]);
    }
    handOver->nextRetired = retiredHandOvers.load(std::memory_order_relaxed);
    while (!retiredHandOvers.compare_exchange_weak(handOver->nextRetired, handOver, std::memory_order_release,
                                                   std::memory_order_relaxed)) {
    }
}

void PluginCore::freeRetiredHandOvers(EngineHandOver* list) {
    while (list != nullptr) {
        EngineHandOver* const next = list->nextRetired;
        delete list;
        list = next;
    }
}

void PluginCore::freeEngineHandOvers() {
    delete pendingHandOver.exchange(nullptr);
    freeRetiredHandOvers(retiredHandOvers.exchange(nullptr));
}

// ---- application

void PluginCore::setStateInformation(const void* data, int size) {
    if (!juce::MessageManager::existsAndIsCurrentThread()) {
        // The host's own thread (JUCE's Linux wrapper runs a message thread of
        // its own): the message thread applies the state while this call
        // waits, so it is complete when the host's call returns. A message
        // thread that does not answer in time (blocked by the host) applies
        // it later; the call never waits forever.
        const uint64_t number = stateChangeQueue->queue(data, size);
        stateChangeQueue->waitUntilApplied(number, kHostStateWaitMs);
        return;
    }
    // Applied now: an older copy waiting for the message thread is obsolete.
    stateChangeQueue->discard();
    applyState(data, size);
}

void PluginCore::setCurrentProgramStateInformation(const void* data, int size) {
    setStateInformation(data, size);
}

void PluginCore::applyState(const void* data, int size) {
    // Everything the load sends to the engine is collected and handed over
    // whole: the audio thread takes it at the start of one block, resets the
    // voices there (before that block's notes) and never waits for this
    // thread. Processing is not suspended, so notes played meanwhile sound.
    auto handOver = std::make_unique<EngineHandOver>();
    handOver->events.reserve(1024);
    {
        const EventCapture capture(*this, handOver->events, handOver->reset);
        loadState(data, size);
        stateRestored();
        postEvent(engine::RenderEvent::rebuildOrder());
    }
    undoHistory->clear();
    publishEngineHandOver(std::move(handOver));
}

bool PluginCore::loadState(const void* data, int size) {
    closeEditorPage();
    try {
        if (data == nullptr || size <= 0)
            throw std::runtime_error("Lyrant preset could not be loaded.");
        std::shared_ptr<const juce::XmlElement> element(
            presetFileParser->parseStateChunk(data, static_cast<size_t>(size)));
        if (element == nullptr)
            throw std::runtime_error("Lyrant preset could not be loaded.");
        const juce::String url = element->getStringAttribute("FileUrl", filesystem::kHostRoot);
        documentState->loadProgram(element, url.isEmpty() ? juce::String(filesystem::kHostRoot) : url);
        updateHostDisplay();
        if (isMidiProgramChangeEnabled() && midiPrograms != nullptr) {
            midiPrograms->clear();
            midiPrograms->readXml(*element);
        }
    } catch (const std::exception& e) {
        reportFailure(e.what());
    }
    return true;
}

const juce::String PluginCore::getProgramName(int) {
    return documentState->getAttributes().getName().substring(0, 23);
}
