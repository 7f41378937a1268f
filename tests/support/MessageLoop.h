// Runs the JUCE message loop on the test thread, for test programs whose main
// makes that thread the message thread (ScopedJuceInitialiser_GUI). Modal
// loops are switched off, so this is how a test waits for timers, async
// updates and window events.
#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace juce {
// The framework's message dispatch step on Linux; not in a public header.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace test_support {

// Dispatches messages until done() holds or timeoutMs passed; false on
// time-out.
inline bool pumpMessagesUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (!done()) {
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return false;
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    }
    return true;
}

// Runs the loop for a little while (lets async updates and posted messages
// arrive); bounded by the number of rounds, not by a clock threshold.
inline void settleMessages(int rounds = 50) {
    for (int i = 0; i < rounds; ++i)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}

} // namespace test_support
