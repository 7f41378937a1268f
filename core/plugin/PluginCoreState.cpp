// Host state of the plug-in core: the state chunk the host saves, and its
// application on the message thread (directly, or queued from other threads).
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

#include <cstring>
#include <stdexcept>

// ---- StateChangeQueue

PluginCore::StateChangeQueue::~StateChangeQueue() {
    cancelPendingUpdate();
    discard();
}

void PluginCore::StateChangeQueue::queue(const void* bytes, int count) {
    {
        const std::lock_guard<std::recursive_mutex> lock(mutex);
        if (data != nullptr) {
            engine::freeAligned(data);
            data = nullptr;
            size = 0;
        }
        if (bytes == nullptr || count <= 0)
            return;
        data = engine::allocateAligned(count);
        if (data == nullptr)
            return;
        std::memcpy(data, bytes, static_cast<size_t>(count));
        size = count;
    }
    triggerAsyncUpdate();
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
    data = nullptr;
    size = 0;
    owner.applyState(applying, applyingSize);
    engine::freeAligned(applying);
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

// ---- application

void PluginCore::setStateInformation(const void* data, int size) {
    if (juce::MessageManager::existsAndIsCurrentThread()) {
        // Applied now: an older copy waiting for the message thread is obsolete.
        stateChangeQueue->discard();
        applyState(data, size);
        return;
    }
    stateChangeQueue->queue(data, size);
}

void PluginCore::setCurrentProgramStateInformation(const void* data, int size) {
    setStateInformation(data, size);
}

void PluginCore::applyState(const void* data, int size) {
    suspendProcessing(true);
    loadState(data, size);
    stateRestored();
    eventQueue->post(engine::RenderEvent::rebuildOrder());
    undoHistory->clear();
    suspendProcessing(false);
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
        suspendProcessing(true);
        try {
            documentState->loadProgram(element, url.isEmpty() ? juce::String(filesystem::kHostRoot) : url);
        } catch (...) {
            suspendProcessing(false);
            throw;
        }
        suspendProcessing(false);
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
