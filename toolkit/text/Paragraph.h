// A read-only block of text word-wrapped to a width, sized to the wrapped
// text: set the text, call fitToWidth, read the height from the size to place
// the next element. Regular 14.5, white by default. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class Paragraph : public juce::Component {
public:
    Paragraph();

    // Stores the text; nothing is laid out or repainted until fitToWidth.
    void setText(const juce::String& newText);
    const juce::String& getText() const { return text; }

    // Repaints only when the colour changes.
    void setTextColour(juce::Colour colour);
    juce::Colour getTextColour() const { return textColour; }

    void setFont(const juce::Font& newFont) { font = newFont; }
    const juce::Font& getFont() const { return font; }

    // Wraps the text at word boundaries to the width and resizes the
    // component to the wrapped text's bounds (position unchanged); an empty
    // text gives 0 x 0.
    void fitToWidth(int width);

    // The height fitToWidth would give, without changing anything.
    int getHeightForWidth(int width) const;

    void paint(juce::Graphics& g) override;

private:
    juce::GlyphArrangement arrange(int width) const;

    juce::String text;
    juce::Font font;
    juce::Colour textColour;
    juce::GlyphArrangement glyphs;
};
