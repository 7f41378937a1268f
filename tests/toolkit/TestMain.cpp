// toolkit_tests main: the test thread is the framework's message thread.
#include "ToolkitTestSupport.h"

#include <gtest/gtest.h>
#include "tests/support/RenderFile.h"
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Last: Xlib's macros would clash with the headers above.
#include "tests/support/GuiTestMain.h"

namespace toolkit_test {

juce::File saveRender(const juce::Image& image, const juce::String& name) {
    return test_support::savePng(image, juce::File(LYRANT_TOOLKIT_RENDER_DIR), name);
}

} // namespace toolkit_test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return test_support::runGuiTests();
}
