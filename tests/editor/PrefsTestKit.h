// Helpers of the preferences and key-binding tests: a desktop window, the
// message-loop pump and PNG renders.
#pragma once

#include "tests/support/MessageLoop.h"
#include "tests/support/RenderFile.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace prefs_test {

inline bool pump(const std::function<bool()>& done, int timeoutMs = 5000) {
    return test_support::pumpMessagesUntil(done, timeoutMs);
}

inline void settle(int rounds = 50) { test_support::settleMessages(rounds); }

inline void saveRender(juce::Component& c, const juce::String& name) {
    test_support::savePng(c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f),
                          juce::File(LYRANT_EDITOR_RENDER_DIR), name);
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
