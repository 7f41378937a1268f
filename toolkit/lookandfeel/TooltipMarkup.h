// The tooltip text markup. A tooltip is split into lines at every carriage
// return and every line feed (so CR LF leaves an empty line between), except
// inside double quotes; empty lines stay, an empty text has no lines. A line
// may begin with one marker that chooses its font and is not shown:
// "%BOLD%" bold one step up, "%NORMAL%" regular 14.5 (the default), "%SMALL%"
// bold three steps down. Only one marker, only at the start of a line.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace tooltip {

enum class LineStyle { normal, bold, small };

struct Line {
    juce::String text;
    LineStyle style;
};

std::vector<Line> splitMarkup(const juce::String& text);

juce::Font fontFor(LineStyle style);

// The lines as a left-justified layout at most 400 wide, in the colour.
juce::TextLayout layout(const juce::String& text, juce::Colour colour);

} // namespace tooltip
