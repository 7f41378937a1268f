// Helpers of the preferences and key-binding tests: a desktop window, the
// message-loop pump and PNG renders.
#pragma once

#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace prefs_test {

inline bool pump(const std::function<bool()>& done, int timeoutMs = 5000) {
    return test_support::pumpMessagesUntil(done, timeoutMs);
}

// Runs the loop for a little while (lets async updates and posted messages
// arrive); bounded by the number of rounds, not by a clock threshold.
inline void settle(int rounds = 50) {
    for (int i = 0; i < rounds; ++i)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}

inline void saveRender(juce::Component& c, const juce::String& name) {
    const juce::File dir(LYRANT_EDITOR_RENDER_DIR);
    dir.createDirectory();
    const auto file = dir.getChildFile(name + ".png");
    file.deleteFile();
    auto image = c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image, out);
}

// A borderless desktop window holding one component that fills it.
class HostWindow : public juce::Component {
public:
    HostWindow(juce::Component& content, int w, int h) {
        setSize(w, h);
        addAndMakeVisible(content);
        content.setBounds(getLocalBounds());
        addToDesktop(0);
        setVisible(true);
        pump([this] { return getPeer() != nullptr && isShowing(); });
    }
    ~HostWindow() override { removeAllChildren(); }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }
};

inline juce::KeyPress key(int code, int mods = 0, juce::juce_wchar ch = 0) {
    return juce::KeyPress(code, juce::ModifierKeys(mods), ch);
}

} // namespace prefs_test
