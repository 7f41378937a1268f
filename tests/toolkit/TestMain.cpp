// toolkit_tests main: the test thread is the framework's message thread.
#include "ToolkitTestSupport.h"

#include <gtest/gtest.h>
#include "tests/support/RenderFile.h"
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xlib.h>

namespace toolkit_test {

juce::File saveRender(const juce::Image& image, const juce::String& name) {
    return test_support::savePng(image, juce::File(LYRANT_TOOLKIT_RENDER_DIR), name);
}

} // namespace toolkit_test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    // Without a window manager some of the atoms the framework uses do not
    // exist; Xlib's default handler would end the process on the error, so a
    // tolerant one is installed, as real hosts do.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    return RUN_ALL_TESTS();
}
