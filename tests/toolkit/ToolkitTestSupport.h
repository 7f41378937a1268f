// Shared by the toolkit tests.
#pragma once

#include "MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace toolkit_test {

// Dispatches messages until done() holds or the time is up; false on time-out.
using test_support::pumpMessagesUntil;

// Writes the image as NAME.png into the build's render folder and returns it.
juce::File saveRender(const juce::Image& image, const juce::String& name);

} // namespace toolkit_test
