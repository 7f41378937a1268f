// Test helpers that run the JUCE message loop on the test thread (the
// message thread of core_tests, set up by its main).
#pragma once

#include <functional>

namespace testing_support {

// Dispatches messages (timer callbacks, async updates) until `done` returns
// true or timeoutMs passed; returns whether `done` became true.
bool pumpMessagesUntil(const std::function<bool()>& done, int timeoutMs);

// Dispatches messages for the given time.
void pumpMessagesFor(int ms);

} // namespace testing_support
