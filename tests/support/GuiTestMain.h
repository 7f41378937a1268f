// The start of a test program that shows windows: the test thread is the
// framework's message thread, and X errors do not end the process.
// Include it last: Xlib's macros would clash with the framework's headers.
#pragma once

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

namespace test_support {

// Without a window manager some of the atoms the framework uses do not
// exist; Xlib's default handler would end the process on the error, so a
// tolerant one is installed, as real hosts do.
inline void tolerateXErrors() {
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

// Runs the tests with the framework's GUI set up on this thread.
inline int runGuiTests() {
    juce::ScopedJuceInitialiser_GUI juce;
    tolerateXErrors();
    return RUN_ALL_TESTS();
}

} // namespace test_support
