// The padding of a button: the space between its bounds and the content
// area, where its picture is drawn and a release counts.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>

struct ButtonPadding {
    int top = 0, right = 0, bottom = 0, left = 0;

    // The area of a w x h button less the padding, never of negative size:
    // left and top are served first, right and bottom from what remains.
    juce::Rectangle<int> contentOf(int w, int h) const {
        const int l = juce::jlimit(0, std::max(0, w), left);
        const int r = juce::jlimit(0, std::max(0, w - l), right);
        const int t = juce::jlimit(0, std::max(0, h), top);
        const int b = juce::jlimit(0, std::max(0, h - t), bottom);
        return {l, t, w - l - r, h - t - b};
    }
};
