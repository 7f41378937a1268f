/*
 * Supplies fixed colours and simple shapes from plain functions that keep no state apart from one
 * constant table.
 */
#include "toolkit/theme/Palette.h"

#include <algorithm>
#include <array>

juce::Colour ColourPalette(unsigned index) {
    // Built once, on the first call, and shared by later calls.
    static const std::array<juce::Colour, 17> colours = {
        juce::Colour(0xff22222c), juce::Colour(0xff282a36), juce::Colour(0xff1565c0),
        juce::Colour(0xff1565c0).brighter(0.5f), juce::Colour(0xff64b5f6), juce::Colour(0xffffffff),
        juce::Colour(0xffe0e0e0), juce::Colour(0xffa8a8a8), juce::Colour(0xffd0d0d0),
        juce::Colour(0xffffffff), juce::Colour(0xffe0e0e0), juce::Colour(0xff808880),
        juce::Colour(0xffa0a0a0), juce::Colour(0xffff5555), juce::Colour(0xffffffff),
        juce::Colour(0xff64b5f6), juce::Colour(0xfff1fa8c),
    };
    // The index is unsigned, so a negative int passed in becomes a huge value and gets the
    // fallback colour too.
    return index < colours.size() ? colours[index] : juce::Colour(0xffffa500);
}

void fillRowBackground(juce::Graphics& g, const juce::Rectangle<float>& area, bool selected) {
    g.setColour(juce::Colour(selected ? 0xff1565c0 : 0xff484848));
    g.fillRect(area);
}

juce::Path createUpDownArrows(juce::Rectangle<int> area) {
    const float x = static_cast<float>(area.getX());
    const float y = static_cast<float>(area.getY());
    const float inner = std::max(0.0f, static_cast<float>(area.getWidth()) - 4.0f);
    const float innerHeight = std::max(0.0f, static_cast<float>(area.getHeight()) - 4.0f);
    const float cx = x + 2.0f + inner / 2.0f;
    const float cy = y + 2.0f + innerHeight / 2.0f;
    // For a 20 x 20 area at the origin, inner is 16, the centre (10, 10) and q 4: the upper
    // triangle runs from (10, 2) down to y 9, the lower from (10, 18) up to y 11, both from x 6 to
    // 14.
    const float q = inner / 4.0f;
    juce::Path p;
    p.addTriangle(cx, y + 2.0f, cx + q, cy - 1.0f, cx - q, cy - 1.0f);
    p.addTriangle(cx, y + 2.0f + innerHeight, cx - q, cy + 1.0f, cx + q, cy + 1.0f);
    return p;
}

juce::Colour alternateRowColour(int row) {
    // In C++ -3 % 2 is -1, not 1, so odd negative rows take the second colour.
    return juce::Colour(row % 2 == 1 ? 0xff505050 : 0xff5a5a5a);
}

juce::Colour selectionColour(bool selected) {
    return selected ? ColourPalette(4) : juce::Colour(0x80585858);
}
