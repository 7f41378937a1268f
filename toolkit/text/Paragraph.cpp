#include "toolkit/text/Paragraph.h"

#include "toolkit/lookandfeel/Fonts.h"
#include "toolkit/theme/Palette.h"

#include <cmath>

Paragraph::Paragraph() : font(fonts::regular()), textColour(ColourPalette(5)) {}

void Paragraph::setText(const juce::String& newText) {
    text = newText;
}

void Paragraph::setTextColour(juce::Colour colour) {
    if (colour == textColour)
        return;
    textColour = colour;
    repaint();
}

juce::GlyphArrangement Paragraph::arrange(int width) const {
    juce::GlyphArrangement result;
    // y is the first line's baseline: at the ascent the text starts at the
    // top edge, so the size from the bounding box holds the last line's
    // descenders.
    result.addJustifiedText(font, text, 0.0f, font.getAscent(), static_cast<float>(width),
                            juce::Justification::left, 0.0f);
    return result;
}

void Paragraph::fitToWidth(int width) {
    glyphs = arrange(width);
    const auto box = glyphs.getBoundingBox(0, -1, true);
    setSize(static_cast<int>(std::ceil(box.getWidth())), static_cast<int>(std::ceil(box.getHeight())));
    repaint();
}

int Paragraph::getHeightForWidth(int width) const {
    return static_cast<int>(std::ceil(arrange(width).getBoundingBox(0, -1, true).getHeight()));
}

void Paragraph::paint(juce::Graphics& g) {
    g.setColour(textColour);
    g.setFont(font);
    glyphs.draw(g);
}
