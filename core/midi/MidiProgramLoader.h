// The "midi-program-loader" thread: applies the cached preset of a MIDI
// program change that the audio thread hands over. The audio thread only
// sets the busy flag and the pending program and wakes the thread through a
// semaphore (sem_post takes no lock, unlike the framework's thread event);
// the thread applies the program under the message-manager lock, after it
// has finished a host state still waiting for the message thread (so the
// state's program list is the one the change is made with).
#pragma once

#include "core/plugin/PluginCore.h"

#include <juce_core/juce_core.h>

#include <atomic>

#include <semaphore.h>

class PluginCore::MIDIPresetLoaderThread : public juce::Thread {
public:
    explicit MIDIPresetLoaderThread(PluginCore& owner);
    ~MIDIPresetLoaderThread() override;

    // Starts the thread unless it runs already (any thread but the audio thread).
    void start();
    // Asks the thread to exit and waits for it without a time limit.
    void stop();
    // Audio thread: the last program change of a block wins.
    void programChange(int program) noexcept;

    int getCurrentProgram() const { return currentProgram.load(); }
    bool isBusy() const { return busy.load(std::memory_order_acquire); }
    int getPendingProgram() const { return pendingProgram.load(); }

    void run() override;

private:
    PluginCore& owner;
    std::atomic<int> currentProgram{0};
    std::atomic<bool> busy{false};
    std::atomic<int> pendingProgram{-1};
    sem_t wake;  // posted once per program change and by stop()
};
