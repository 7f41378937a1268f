// A preset view listener that records each call as text ("select <url>",
// "menu <url>", "double <url>", "return", "delete").
#pragma once

#include "browser/views/PresetView.h"

#include <juce_core/juce_core.h>

namespace browser_test {

struct ViewRecorder : PresetView::Listener {
    juce::StringArray calls;
    void selectionChanged(PresetView*, const PresetDescriptor& p) override { calls.add("select " + p.url); }
    void menuRequested(PresetView*, const PresetDescriptor& p, const juce::MouseEvent&) override {
        calls.add("menu " + p.url);
    }
    void presetDoubleClicked(PresetView*, const PresetDescriptor& p, const juce::MouseEvent&) override {
        calls.add("double " + p.url);
    }
    void returnKeyPressed(PresetView*) override { calls.add("return"); }
    void deleteKeyPressed(PresetView*) override { calls.add("delete"); }
};

} // namespace browser_test
