/*
 * Turns marked-up tooltip text into a laid-out block. layout() has splitMarkup() cut the text into
 * styled lines, gets each line's font from fontFor() and joins them again as one attributed
 * string. Nothing is kept between calls, so each call parses the text anew.
 */
#include "toolkit/lookandfeel/TooltipMarkup.h"

#include "toolkit/lookandfeel/Fonts.h"

#include <cstring>

namespace tooltip {

std::vector<Line> splitMarkup(const juce::String& text) {
    juce::StringArray raw;
    raw.addTokens(text, "\r\n", "\"");

    struct Marker {
        const char* text;
        LineStyle style;
    };
    static const Marker markers[] = {
        {"%BOLD%", LineStyle::bold}, {"%NORMAL%", LineStyle::normal}, {"%SMALL%", LineStyle::small}};

    std::vector<Line> lines;
    lines.reserve(static_cast<size_t>(raw.size()));
    for (const auto& r : raw) {
        Line line{r, LineStyle::normal};
        for (const auto& m : markers)
            if (r.startsWith(m.text)) {
                // "%BOLD%Gain" loses the marker's six characters and leaves "Gain" in bold. The
                // test looks at the start of r, so a second marker behind the first stays as text.
                line = {r.substring(static_cast<int>(std::strlen(m.text))), m.style};
                break;
            }
        lines.push_back(line);
    }
    return lines;
}

juce::Font fontFor(LineStyle style) {
    switch (style) {
    case LineStyle::bold:
        return fonts::bold(1);
    case LineStyle::small:
        return fonts::bold(-3);
    case LineStyle::normal:
        break;
    }
    return fonts::regular();
}

juce::TextLayout layout(const juce::String& text, juce::Colour colour) {
    juce::AttributedString s;
    s.setJustification(juce::Justification::left);
    for (const auto& line : splitMarkup(text))
        s.append(line.text + "\n", fontFor(line.style), colour);

    juce::TextLayout result;
    result.createLayout(s, 400.0f);
    return result;
}

} // namespace tooltip
