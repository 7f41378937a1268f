// The audio path of the plug-in core: prepare, release, reset and
// processBlock, which takes the host's queued MIDI, cuts host blocks into
// sub-blocks of at most the prepared size, passes the transport on, turns
// MIDI into the processor's hooks, feeds queued events to the engine and
// measures the load.
#include "core/plugin/PluginCore.h"

#include "core/files/LogFile.h"
#include "core/midi/MidiInputQueue.h"
#include "core/midi/MidiProgramLoader.h"
#include "core/midi/OrderedMidiWriter.h"
#include "core/parameters/RenderEventQueue.h"

#include "engine/Renderer.h"
#include "engine/RendererImpl.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {
void fence() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

// "44100 Hz", "7999.5 Hz", "10000000 Hz".
juce::String hertz(double rate) {
    char text[48];
    std::snprintf(text, sizeof text, "%.10g Hz", rate);
    return text;
}

// SysEx is skipped before a message is made of it (a long one would allocate).
bool isSysEx(const juce::MidiMessageMetadata& m) {
    return m.numBytes > 0 && m.data[0] == 0xF0;
}

// The program a program change names, -1 for any other message.
int programChangeOf(const juce::MidiMessageMetadata& m) {
    return m.numBytes >= 2 && (m.data[0] & 0xF0) == 0xC0 ? m.data[1] & 0x7F : -1;
}

} // namespace

int PluginCore::lastProgramChangeInPlace(juce::MidiBufferIterator begin, juce::MidiBufferIterator end) {
    int program = -1;
    for (auto it = begin; it != end; ++it)
        if (const int p = programLoadingInPlace(*it); p >= 0)
            program = p;
    return program;
}

int PluginCore::programLoadingInPlace(const juce::MidiMessageMetadata& m) {
    const int program = programChangeOf(m);
    if (program < 0)
        return -1;
    juce::String url;
    return currentMidiProgram(program, url) != nullptr ? program : -1;
}

int PluginCore::linkedProgramOf(const juce::MidiMessageMetadata& m) const noexcept {
    const int program = programChangeOf(m);
    if (program < 0)
        return -1;
    const uint32_t bits = blockLinkedPrograms[static_cast<std::size_t>(program) / 32];
    return (bits >> (program % 32) & 1) != 0 ? program : -1;
}

void PluginCore::prepareToPlay(double newSampleRate, int maximumBlockSize) {
    const int inputs = getTotalNumInputChannels();
    const int outputs = getTotalNumOutputChannels();
    // A host that announces no block size or no rate keeps the previous values.
    if (maximumBlockSize > 0)
        maxBlockSize = maximumBlockSize;
    if (newSampleRate > 0.0 && std::isfinite(newSampleRate)) {
        // A rate outside the supported range is run as the nearest supported
        // one: never computed with (lines, tables and coefficients assume it).
        const double supported = std::clamp(newSampleRate, kMinSampleRate, kMaxSampleRate);
        if (supported != newSampleRate)
            logger->log("Sample rate " + hertz(newSampleRate) + " is not supported: running at " + hertz(supported));
        sampleRate = static_cast<float>(supported);
    }

    const juce::ScopedLock sl(getCallbackLock());
    renderer->setSampleRate(sampleRate);
    if (inputs != lastNumInputs || outputs != lastNumOutputs) {
        lastNumInputs = inputs;
        lastNumOutputs = outputs;
        channelCountsChanged(inputs, outputs);
    }
    for (int i = 0; i < renderer->getNumInputs(); ++i)
        renderer->setInputEnabled(i, i < lastNumInputs);
    for (int i = 0; i < renderer->getNumOutputs(); ++i)
        renderer->setOutputEnabled(i, i < lastNumOutputs);

    processingLoad.prepared.store(true);
    fence();
    processingLoad.sampleRate.store(sampleRate);
    fence();
    processingLoad.numInputs.store(lastNumInputs);
    fence();
    processingLoad.numOutputs.store(lastNumOutputs);
    fence();
    prepareEngine(static_cast<double>(sampleRate), maxBlockSize);
    // Processing (re)starts from a clean state: no tail or voice of the time
    // before the host suspended it sounds on, and none of its MIDI plays.
    // The pedal is as the host last said, though: a pedal message dropped
    // here (sent with no block after it, or while suspended; a reset of all
    // controllers lifts it) still counts.
    // The reset ends the voices of the keys let go under it.
    if (const int pedal = midiInput->discard(); pedal >= 0) {
        sustainDown = pedal >= 64;
        if (!sustainDown)
            keysUpUnderPedal.fill(0);
    }
    restartEngine();
}

void PluginCore::releaseResources() {
    processingLoad.prepared.store(false);
    fence();
    const juce::ScopedLock sl(getCallbackLock());
    // No audio runs now (a JACK server that shut down stops it mid-signal):
    // the footer's load figure falls to 0 with the meters.
    smoothedLoad = 0.0f;
    processingLoad.loadPercent.store(0.0f);
    fence();
    releaseEngine();
    const int64_t dropped = getDroppedEventCount();
    const int64_t restates = engineRestates.load(std::memory_order_relaxed);
    if (dropped != loggedDroppedEvents) {
        // Nothing is lost by it: the engine gets every parameter's value again.
        logger->log("Engine events dropped (queue full): " + juce::String(dropped - loggedDroppedEvents) +
                    (restates != loggedEngineRestates ? "; the engine was given every parameter's value again"
                                                      : "; the engine gets every parameter's value again before "
                                                        "it next renders"));
        loggedDroppedEvents = dropped;
        loggedEngineRestates = restates;
    }
    const int64_t droppedMidi = getDroppedMidiCount();
    if (droppedMidi != loggedDroppedMidi) {
        logger->log("MIDI messages dropped (too many in one block): " + juce::String(droppedMidi - loggedDroppedMidi));
        loggedDroppedMidi = droppedMidi;
    }
}

int64_t PluginCore::getDroppedMidiCount() const {
    return droppedMidiMessages.load(std::memory_order_relaxed) + midiInput->getDroppedCount();
}

int64_t PluginCore::getDroppedEventCount() const {
    return eventQueue->getDroppedCount() + renderer->impl().getPendingOverflowCount() +
           handOverDroppedEvents.load(std::memory_order_relaxed);
}

void PluginCore::reset() {
    const juce::ScopedLock sl(getCallbackLock());
    restartEngine();
}

void PluginCore::restartEngine() {
    // A note-on kept from a block of no frames would start its voice after
    // the reset, whose cleared keys leave its note-off nothing to end: the
    // note belongs to the time before the reset and is dropped with it.
    if (!emptyBlockNoteOns.empty()) {
        std::size_t to = emptyBlockNoteOns.front().begin;
        for (std::size_t r = 0; r < emptyBlockNoteOns.size(); ++r) {
            const std::size_t keptEnd = r + 1 < emptyBlockNoteOns.size() ? emptyBlockNoteOns[r + 1].begin
                                                                         : pendingEvents.size();
            for (std::size_t from = emptyBlockNoteOns[r].end; from < keptEnd; ++from)
                pendingEvents[to++] = pendingEvents[from];
        }
        pendingEvents.erase(pendingEvents.begin() + static_cast<std::ptrdiff_t>(to), pendingEvents.end());
        emptyBlockNoteOns.clear();
    }
    resetEngine();
}

juce::MidiBuffer& PluginCore::takeHostMidi(juce::MidiBuffer& midi, int frames) {
    // The framework's messages come whole; the queue's fill the room left,
    // and what does not fit waits for the next block.
    const int lastFrame = std::max(frames - 1, 0);
    const int room = (midiBufferBytes - midi.data.size()) / OrderedMidiWriter::recordBytes(3);
    if (room <= 0)
        return midi;
    const auto taken = midiInput->take(lastFrame, room);
    if (taken.count == 0)
        return midi;
    // Both in time order: merged in one pass, the framework's first at equal times.
    OrderedMidiWriter out(hostMidi, midiBufferBytes);
    auto next = midi.cbegin();
    const auto end = midi.cend();
    const auto copyFrameworkUpTo = [&](int time) {
        for (; next != end; ++next) {
            const auto m = *next;
            const int at = std::clamp(m.samplePosition, 0, lastFrame);
            if (at > time)
                return;
            out.append(at, m.data, m.numBytes);
        }
    };
    for (int32_t i = 0; i < taken.count; ++i) {
        const MidiInputEvent& e = taken.events[i];
        copyFrameworkUpTo(e.time);
        out.append(e.time, e.bytes, e.size);
    }
    copyFrameworkUpTo(lastFrame);
    return hostMidi;
}

void PluginCore::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& frameworkMidi) {
    // Where the deliverable does not tell when the host's call returns, it
    // returns with this block.
    struct Returns {
        PluginCore& core;
        ~Returns() {
            if (!core.processingReturnsTold)
                core.processingCallReturned();
        }
    } const returns{*this};
    const juce::int64 start = juce::Time::getHighResolutionTicks();
    const int n = buffer.getNumSamples();
    const int lastFrame = std::max(n - 1, 0);
    // Nothing queued (an idle instance): not even a call. The program
    // changes queued before the look are taken now.
    const uint32_t changesQueued = programChangesQueued.load(std::memory_order_acquire);
    juce::MidiBuffer& midi = midiInput->mayHaveEvents() ? takeHostMidi(frameworkMidi, n) : frameworkMidi;
    queuedChangesTaken.store(changesQueued, std::memory_order_release);

    if (!midi.isEmpty())
        signalMidiIn();

    const bool programChangesOn = isMidiProgramChangeEnabled() && midiProgramLoader != nullptr;
    // One look at the linked numbers for the whole block: the passes over its
    // messages (the changes handed over, then the messages after each in a
    // silent block) count the same changes.
    for (std::size_t w = 0; w < blockLinkedPrograms.size(); ++w)
        blockLinkedPrograms[w] = linkedPrograms[w].load(std::memory_order_acquire);
    // A host rendering offline waits for the block: a program change loads
    // in place at its frame (the parts loop below), the same render every
    // run. In real time the loader thread loads it and the blocks until it is
    // done are silent (the audio thread never waits).
    const bool changesInPlace = programChangesOn && isNonRealtime();
    const bool changesHanded = programChangesOn && !changesInPlace && midiProgramLoader->isThreadRunning();
    const uint32_t changesBefore = programChangesHanded.load(std::memory_order_relaxed);
    // The block of a change is silent whatever the loader has done meanwhile.
    const bool changeInBlock = changesHanded && handleProgramChanges(midi);
    // A learned controller's message in a block that plays came after every change handed so far.
    midiChangeCount = programChangesHanded.load(std::memory_order_relaxed);

    // Events queued before a state's hand-over come before it; the state's
    // voice reset waits for a block that renders, and comes before its notes.
    blockMidiRoom = std::min(static_cast<std::size_t>(midi.getNumEvents()) * kMaxEventsPerMessage, kMidiRoomLimit);
    drainEngineEvents(true);

    // A host that last read a value from before a program change's load has
    // not seen the program yet: this block is silent too, so the first block
    // the program plays is the one the host sends once it has seen its values.
    bool hostReadValuesBefore = false;
    for (int w = 0; w < valuesReadBeforeLoadWords; ++w)
        if (valuesReadBeforeLoad[w].load(std::memory_order_relaxed) != 0)
            hostReadValuesBefore = valuesReadBeforeLoad[w].exchange(0) != 0 || hostReadValuesBefore;
    const bool silentForChange =
        programChangesOn && (changeInBlock || midiProgramLoader->isBusy() || hostReadValuesBefore);
    if (isSuspended() || silentForChange) {
        // Nothing is rendered, but releases still get through, so that no
        // note hangs and the pedal does not stay down, and, in a block silent
        // for a program change, learned controllers' messages: a message after
        // the change holds once the program has loaded. The host's audio
        // passes as it came (the effect is dry for the block), less what no
        // output may carry: non-finite or absurd samples become 0.
        if (!addToOutputs)
            for (int c = 0; c < buffer.getNumChannels(); ++c) {
                float* x = buffer.getWritePointer(c);
                for (int i = 0; i < n; ++i)
                    x[i] = std::fabs(x[i]) <= engine::RendererImpl::kHostInputLimit ? x[i] : 0.0f;
            }
        // A learned controller's engine events come after those the load
        // has posted by now: the engine ends with the value the parameter holds.
        if (silentForChange)
            drainEngineEvents(false);
        {
            const DirectPosting direct(*this);
            dispatchReleasesOnly(midi, silentForChange, changesHanded, changesBefore);
        }
        drainEngineEvents(false);
        smoothedLoad = 0.0f;
        processingLoad.loadPercent.store(0.0f);
        fence();
        return;
    }
    if (engineResetDue) {
        engineResetDue = false;
        restartEngine();
        // Everything waiting takes effect after the reset, at the block's
        // first frame: of each setting only the last one holds, as after a
        // single load. A load that a later one or a host state made void
        // before any block played it leaves no trace (its settings reach the
        // engine no more than if it had never been made: a setting that
        // changes the sound as it switches, the ensemble's character, would
        // otherwise switch there and back).
        supersededEvents->remove(pendingEvents, 0);
    }
    if (n <= 0) {
        // MIDI handed over with a block of no frames is kept: it reaches the
        // engine at the start of the next block that renders.
        // Offline, its messages share the next block's first frame: the last
        // program change loads first.
        if (changesInPlace)
            programChangeInPlace(lastProgramChangeInPlace(midi.cbegin(), midi.cend()));
        const DirectPosting direct(*this);
        dispatchMidi(midi.cbegin(), midi.cend(), 0, 0, 0);
        return;
    }

    const bool split = n > maxBlockSize;
    float* const* channels = buffer.getArrayOfWritePointers();
    const int numChannels = buffer.getNumChannels();
    // The block's MIDI is in time order: each sub-block's share follows the
    // previous one's, found in one pass over the block.
    auto next = midi.cbegin();
    const auto end = midi.cend();
    for (int offset = 0; offset < n;) {
        const int len = std::min(maxBlockSize, n - offset);
        juce::AudioBuffer<float> view(channels, numChannels, offset, len);
        // Events outside the host block go to its first or last sub-block.
        const auto first = next;
        while (next != end && std::clamp((*next).samplePosition, 0, lastFrame) < offset + len)
            ++next;
        if (split) {
            // For the sub-block hooks; the dispatch reads the block's MIDI
            // itself (a share larger than the room reserved reaches the hooks
            // cut short, never the engine).
            OrderedMidiWriter out(subBlockMidi, midiBufferBytes);
            for (auto it = first; it != next; ++it) {
                const auto m = *it;
                out.append(std::clamp(m.samplePosition, 0, lastFrame) - offset, m.data, m.numBytes);
            }
        }
        juce::MidiBuffer& blockMidi = split ? subBlockMidi : midi;

        if (juce::AudioProcessor::getPlayHead() != nullptr)
            updatePosition(offset, len);

        beginSubBlock(view, blockMidi);
        drainEngineEvents(false);
        // A sub-block whose MIDI does not fit one event list is rendered in
        // parts: the frames before the message that finds the list full play
        // first, then a fresh list takes it at its own frame. Offline, a
        // program change ends a part too: the frames before it play with the
        // program in force, then it loads, and every message of its frame
        // (whatever their order) comes after it.
        const auto frameOf = [&](juce::MidiBufferIterator it) {
            return std::clamp((*it).samplePosition, 0, lastFrame);
        };
        const auto nextChange = [&](juce::MidiBufferIterator from) {
            // A number without a link, or whose preset does not load now,
            // does not end a part: it changes nothing.
            while (changesInPlace && from != next && programLoadingInPlace(*from) < 0)
                ++from;
            return changesInPlace ? from : next;
        };
        auto part = first;
        int partOffset = offset;
        auto change = nextChange(first);  // offline: the next program change to load
        for (;;) {
            // The part's messages end before the change's frame.
            auto stop = next;
            const int changeFrame = change != next ? frameOf(change) : 0;
            if (change != next)
                for (stop = part; stop != change && frameOf(stop) < changeFrame;)
                    ++stop;
            const auto cut = [&] {
                const DirectPosting direct(*this);
                beforeSubBlockMidi();
                return dispatchMidi(part, stop, partOffset, offset + len - partOffset, lastFrame);
            }();
            const int partEnd = cut != stop ? frameOf(cut) : stop != next ? changeFrame : offset + len;
            // A change at the part's first frame: nothing to render before it.
            const bool rendered = partEnd > partOffset;
            if (rendered) {
                juce::AudioBuffer<float> partView(channels, numChannels, partOffset, partEnd - partOffset);
                renderer->process(const_cast<const float**>(partView.getArrayOfReadPointers()),
                                  const_cast<float**>(partView.getArrayOfWritePointers()), partEnd - partOffset,
                                  pendingEvents, addToOutputs);
                pendingEvents.clear();
                emptyBlockNoteOns.clear();
            }
            if (cut == next)
                break;
            if (cut == stop) {
                auto frameEnd = stop;
                while (frameEnd != next && frameOf(frameEnd) == changeFrame)
                    ++frameEnd;
                programChangeInPlace(lastProgramChangeInPlace(stop, frameEnd));
                change = nextChange(frameEnd);
            }
            part = cut;
            partOffset = partEnd;
            if (rendered && juce::AudioProcessor::getPlayHead() != nullptr)
                updatePosition(partOffset, offset + len - partOffset);
        }
        endSubBlock(view, blockMidi);
        offset += len;
    }

    measureLoad(start, n);
}

void PluginCore::measureLoad(juce::int64 startTicks, int numSamples) {
    const double elapsed = juce::Time::highResolutionTicksToSeconds(juce::Time::getHighResolutionTicks() - startTicks);
    const double duration = static_cast<double>(numSamples) / static_cast<double>(sampleRate);
    if (!(duration > 0.0))
        return;
    float next = smoothedLoad + 0.01f * (static_cast<float>(elapsed * 100.0 / duration) - smoothedLoad);
    if (!(next >= 0.0f))
        next = 0.0f;
    else if (next > 100.0f)
        next = 100.0f;
    smoothedLoad = next;
    processingLoad.loadPercent.store(next);
    fence();
}

bool PluginCore::handleProgramChanges(const juce::MidiBuffer& midi) {
    // A number without a link changes nothing: no block goes silent for it.
    bool handed = false;
    for (const auto metadata : midi)
        if (const int program = linkedProgramOf(metadata); program >= 0) {
            // Counted before the loader can take it up (see setsAfterChange).
            const uint32_t change = programChangesHanded.fetch_add(1) + 1;
            if (displayUpdatesWithheld != nullptr)
                displayUpdatesWithheld->store(true);
            midiProgramLoader->programChange(program, hostStatesRestored.load(), change);
            handed = true;
        }
    return handed;
}

void PluginCore::programChangeInPlace(int program) {
    if (program < 0)
        return;
    bool reset = false;
    programChangeEvents.clear();
    if (!loadMidiProgramInPlace(program, programChangeEvents, reset))
        return;
    // As a state's hand-over at the start of a block: the reset, then the events.
    if (reset)
        restartEngine();
    const std::size_t free = pendingEvents.capacity() - pendingEvents.size();
    const std::size_t taken = std::min(free > kReleaseReserve ? free - kReleaseReserve : 0, programChangeEvents.size());
    if (taken < programChangeEvents.size())
        handOverDroppedEvents.fetch_add(static_cast<int64_t>(programChangeEvents.size() - taken),
                                        std::memory_order_relaxed);
    pendingEvents.insert(pendingEvents.end(), programChangeEvents.begin(),
                         programChangeEvents.begin() + static_cast<std::ptrdiff_t>(taken));
}

void PluginCore::updatePosition(int offset, int length) {
    using PositionInfo = juce::AudioPlayHead::PositionInfo;
    PositionInfo record;
    bool answered = false;
    if (auto* host = juce::AudioProcessor::getPlayHead()) {
        if (auto position = host->getPosition()) {
            record = *position;
            answered = true;
        }
    }

    double tempo = record.getBpm().orFallback(120.0);
    if (!(tempo > 0.0))
        tempo = 120.0;
    auto signature = record.getTimeSignature().orFallback(juce::AudioPlayHead::TimeSignature{4, 4});
    if (signature.numerator == 0)
        signature.numerator = 4;
    if (signature.denominator == 0)
        signature.denominator = 4;
    record.setBpm(tempo);
    record.setTimeSignature(signature);

    const bool playing = record.getIsPlaying();
    const bool looping = record.getIsLooping();
    const auto loop = record.getLoopPoints().orFallback(juce::AudioPlayHead::LoopPoints{});
    const double hostPpq = record.getPpqPosition().orFallback(0.0);

    const auto advance = [&](double basePpq, int samples) {
        const double seconds = static_cast<double>(samples) / static_cast<double>(sampleRate);
        record.setTimeInSamples(record.getTimeInSamples().orFallback(0) + samples);
        record.setTimeInSeconds(record.getTimeInSeconds().orFallback(0.0) + seconds);
        double ppq = record.getPpqPosition().orFallback(0.0) + (tempo / 60.0) * seconds;
        if (looping && basePpq < loop.ppqEnd && ppq >= loop.ppqEnd)
            ppq -= loop.ppqEnd - loop.ppqStart;
        record.setPpqPosition(ppq);
    };

    if (answered && playing)
        advance(hostPpq, offset);

    const double advancedPpq = record.getPpqPosition().orFallback(0.0);
    const bool stalled = answered && playing && lastProxyPlaying && advancedPpq == lastHostPpq;
    lastHostPpq = advancedPpq;

    renderer->setTempo(static_cast<float>(tempo));
    renderer->setTransportState(playing, record.getIsRecording());
    renderer->setTimeSignature(signature.numerator, signature.denominator);
    if (playing && looping)
        renderer->setLoop(true, loop.ppqStart, loop.ppqEnd);
    else
        renderer->setLoop(false, 0.0, 0.0);

    if (stalled) {
        advance(advancedPpq, stalledSamples);
        stalledSamples += length;
    } else {
        stalledSamples = length;
    }

    renderer->setPpqPosition(record.getPpqPosition().orFallback(0.0));
    if (answered) {
        proxyPlayHead->setPosition(record);
        lastProxyPlaying = playing;
    }
}

bool PluginCore::hasRoomForMessage() const {
    return pendingEvents.capacity() - pendingEvents.size() >=
           kReleaseReserve + static_cast<std::size_t>(kMaxEventsPerMessage);
}

juce::MidiBufferIterator PluginCore::dispatchMidi(juce::MidiBufferIterator begin, juce::MidiBufferIterator end,
                                                  int subBlockOffset, int frames, int lastHostFrame) {
    for (auto it = begin; it != end; ++it) {
        const auto metadata = *it;
        if (isSysEx(metadata))
            continue;
        // An event outside the block plays at its first or last frame: the
        // engine would apply a later one in the next block, after that
        // block's own events (a note-on after its note-off).
        const int offset = std::clamp(std::clamp(metadata.samplePosition, 0, lastHostFrame) - subBlockOffset, 0,
                                      std::max(frames - 1, 0));
        // A full list ends the part before a later frame's message (which
        // then plays from a fresh list); at the part's first frame, releases
        // take their reserve and other messages are dropped.
        if (offset > 0 && !hasRoomForMessage())
            return it;
        const auto message = metadata.getMessage();
        const int channel = message.getChannel();
        // Releases first, always: they have their reserve in the list.
        if (message.isControllerOfType(123)) {
            handleAllNotesOff(offset, channel);
        } else if (message.isControllerOfType(120)) {
            handleAllSoundOff(offset, channel);
        } else if (message.isNoteOff(true)) {
            if (sustainDown)
                markKeyUpUnderPedal(message.getNoteNumber(), channel, true);
            else
                handleNoteOff(offset, message.getNoteNumber(), channel);
        } else if (message.isControllerOfType(64) || message.isControllerOfType(121)) {
            handleControllerMessage(offset, message.getControllerNumber(), channel, message.getControllerValue());
        } else if (!hasRoomForMessage()) {
            // A pile at one frame has filled the list up to the releases'
            // reserve: the message is dropped and counted.
            droppedMidiMessages.fetch_add(1, std::memory_order_relaxed);
        } else if (message.isNoteOn(false)) {
            markKeyUpUnderPedal(message.getNoteNumber(), channel, false);
            if (frames > 0) {
                handleNoteOn(offset, message.getNoteNumber(), message.getVelocity(), channel);
            } else if (emptyBlockNoteOns.size() < emptyBlockNoteOns.capacity()) {
                // Where its events lie, for a reset before the next block.
                const std::size_t begin = pendingEvents.size();
                handleNoteOn(offset, message.getNoteNumber(), message.getVelocity(), channel);
                if (pendingEvents.size() > begin)
                    emptyBlockNoteOns.push_back({begin, pendingEvents.size()});
            } else {
                droppedMidiMessages.fetch_add(1, std::memory_order_relaxed);
            }
        } else if (message.isPitchWheel()) {
            handlePitchWheel(offset, channel, static_cast<float>(message.getPitchWheelValue() - 8192) / 8192.0f);
        } else if (message.isAftertouch()) {
            handleAftertouch(offset, message.getNoteNumber(), channel,
                             static_cast<float>(message.getAfterTouchValue()) / 127.0f);
        } else if (message.isController()) {
            handleControllerMessage(offset, message.getControllerNumber(), channel, message.getControllerValue());
        } else if (message.isChannelPressure()) {
            handleChannelPressure(offset, channel, static_cast<float>(message.getChannelPressureValue()) / 127.0f);
        }
    }
    return end;
}

void PluginCore::dispatchReleasesOnly(const juce::MidiBuffer& midi, bool learned, bool changesHanded,
                                      uint32_t changesBefore) {
    midiChangeCount = changesBefore;
    for (const auto metadata : midi) {
        if (isSysEx(metadata))
            continue;
        // As handleProgramChanges counted them: a message after a change came after it.
        if (changesHanded && linkedProgramOf(metadata) >= 0) {
            ++midiChangeCount;
            continue;
        }
        const auto message = metadata.getMessage();
        const int channel = message.getChannel();
        if (message.isControllerOfType(123)) {
            handleAllNotesOff(0, channel);
        } else if (message.isControllerOfType(120)) {
            handleAllSoundOff(0, channel);
        } else if (message.isNoteOff(true)) {
            if (sustainDown)
                markKeyUpUnderPedal(message.getNoteNumber(), channel, true);
            else
                handleNoteOff(0, message.getNoteNumber(), channel);
        } else if (message.isControllerOfType(64) || message.isControllerOfType(121)) {
            handleControllerMessage(0, message.getControllerNumber(), channel, message.getControllerValue());
        } else if (learned && message.isController() && isMidiMappingEnabled()) {
            routeControllerToMappings(midiButler.get(), midiMappings.get(), 0, message.getControllerNumber(), channel,
                                      message.getControllerValue());
        }
    }
}

void PluginCore::handleControllerMessage(int offset, int controller, int channel, int value) {
    const float v = static_cast<float>(value) / 127.0f;
    // Reset All Controllers (121, on any channel), as the MIDI standard has
    // it: the one pedal goes up, the pitch wheel to its centre, the mod wheel
    // and channel pressure to 0; controllers mapped to parameters keep their
    // values (they are the sound, not the player's controls).
    const bool reset = controller == 121;
    if (controller == 64 || reset) {
        if (reset || v < 0.5f) {
            const bool wasDown = sustainDown;
            sustainDown = false;
            if (wasDown)
                releaseHeldNoteOffs(offset);
        } else {
            sustainDown = true;
        }
    }
    if (reset) {
        // As the three messages would bring them: where the list has room.
        if (hasRoomForMessage()) {
            handlePitchWheel(offset, channel, 0.0f);
            handleController(offset, 1, channel, 0.0f);
            handleChannelPressure(offset, channel, 0.0f);
        } else {
            droppedMidiMessages.fetch_add(1, std::memory_order_relaxed);
        }
    }
    if (isMidiMappingEnabled())
        routeControllerToMappings(midiButler.get(), midiMappings.get(), offset, controller, channel, value);
    handleController(offset, controller, channel, v);
}

void PluginCore::markKeyUpUnderPedal(int note, int channel, bool up) {
    // One mark a key whatever the channel, as a note-off ends its key on
    // every channel: a key let go on one channel and struck on another is down.
    const int key = note & 127;
    const uint64_t mask = uint64_t{1} << (key % 64);
    auto& word = keysUpUnderPedal[static_cast<std::size_t>(key / 64)];
    word = up ? word | mask : word & ~mask;
    if (up)
        keyUpChannel[static_cast<std::size_t>(key)] = static_cast<uint8_t>(std::clamp(channel, 1, 16));
}

void PluginCore::releaseHeldNoteOffs(int offset) {
    // Only the keys up now: one struck again since its note-off plays on.
    for (std::size_t w = 0; w < keysUpUnderPedal.size(); ++w) {
        for (uint64_t bits = std::exchange(keysUpUnderPedal[w], 0); bits != 0; bits &= bits - 1) {
            const int key = static_cast<int>(w) * 64 + std::countr_zero(bits);
            handleNoteOff(offset, key, keyUpChannel[static_cast<std::size_t>(key)]);
        }
    }
}
