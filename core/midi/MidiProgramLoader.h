// The "midi-program-loader" thread: applies the cached preset of a MIDI
// program change that the audio thread hands over. The audio thread only
// counts the change (the core's programChangesHanded), stores the pending
// program with that count and wakes the thread through a semaphore
// (sem_post takes no lock, unlike the framework's thread event);
// the thread applies the program under the message-manager lock, after it
// has finished a host state still waiting for the message thread (so the
// state's program list is the one the change is made with). While no change
// comes it looks at the linked presets' files, every quarter of a second, so
// that a change to one that stops loading is known as no change. Each change
// carries the count of host states restored when it came: a state restored
// after it makes it void (what the host did last holds).
#pragma once

#include "core/plugin/PluginCore.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include <semaphore.h>

class PluginCore::MIDIPresetLoaderThread : public juce::Thread {
public:
    explicit MIDIPresetLoaderThread(PluginCore& owner);
    ~MIDIPresetLoaderThread() override;

    // Starts the thread unless it runs already (any thread but the audio thread).
    void start();
    // Asks the thread to exit and waits for it without a time limit.
    void stop();
    // Audio thread, once it has counted the change as number `change`: the
    // last program change of a block wins; `states` is the core's count of
    // host states restored so far.
    void programChange(int program, uint32_t states, uint32_t change) noexcept;

    // The bits of a state count that a change keeps.
    static constexpr uint32_t kStatesMask = 0x7FFFFF;
    // The change being loaded (loader thread) and the count of states it
    // came after (kStatesMask of it).
    int getCurrentProgram() const { return currentProgram.load(); }
    uint32_t getCurrentStates() const { return currentStates.load(); }
    // The core's count of changes handed over when the thread took up the
    // change being loaded: that change's number, or a later one's when
    // another came at once (which is then loaded after it).
    uint32_t getCurrentChange() const { return currentChange.load(); }
    // Whether a change handed over is still on its way: counted, and not yet
    // taken up and loaded (or found void). Any thread. Derived from the two
    // counts, so a change handed over just as the thread finishes the one
    // before can never be taken for done.
    bool isBusy() const {
        return owner.programChangesHanded.load(std::memory_order_acquire) != loaded.load(std::memory_order_acquire);
    }
    int getPendingProgram() const { return unpackProgram(pending.load()); }

    void run() override;

    // How often the thread, while no change comes, looks at the linked
    // presets' files (MidiProgramCache::checkFiles).
    static constexpr std::chrono::milliseconds kFileCheckInterval{250};

private:
    // Until the next change is handed over (or stop), looking at the files
    // at each kFileCheckInterval meanwhile.
    void waitForChange();

    // A pending change in one word (lock-free on 32-bit systems too): the
    // low 23 bits of the state count above the program's 8 bits; -1 for none.
    static int32_t pack(int program, uint32_t states) noexcept {
        return static_cast<int32_t>((states & kStatesMask) << 8 | static_cast<uint32_t>(program & 127));
    }
    static int unpackProgram(int32_t packed) noexcept { return packed < 0 ? -1 : packed & 255; }

    PluginCore& owner;
    std::atomic<int> currentProgram{0};
    std::atomic<uint32_t> currentStates{0};
    std::atomic<uint32_t> currentChange{0};
    // The count of the change whose program the audio thread stored in
    // `pending` last (stored after it), and the count up to which every
    // change has been taken up and loaded.
    std::atomic<uint32_t> stored{0};
    std::atomic<uint32_t> loaded{0};
    std::atomic<int32_t> pending{-1};
    sem_t wake;  // posted once per program change and by stop()
};
