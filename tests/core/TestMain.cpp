// core_tests main: the test thread is the JUCE message thread, so timers,
// broadcasters and the look-and-feel work as in the plug-in.
#include "MessagePump.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace juce {
// JUCE's own message dispatch step (Linux run loop); declared here because
// JUCE does not export it in a header, and modal loops are switched off.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace testing_support {

bool pumpMessagesUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (!done()) {
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return false;
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    }
    return true;
}

void pumpMessagesFor(int ms) {
    pumpMessagesUntil([] { return false; }, ms);
}

} // namespace testing_support

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
