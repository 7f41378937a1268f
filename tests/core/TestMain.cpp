// core_tests main: the test thread is the JUCE message thread, so timers,
// broadcasters and the look-and-feel work as in the plug-in.
#include "MessageLoop.h"
#include "MessagePump.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace testing_support {

bool pumpMessagesUntil(const std::function<bool()>& done, int timeoutMs) {
    return test_support::pumpMessagesUntil(done, timeoutMs);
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
