// Drawing classes of the instrument panel: the title tabs of its framed
// panels and the equaliser's scale and rotated band captions.
//
// Message thread only.
#pragma once

#include "editor/ProductWidgets.h"

// A panel title hanging as a tab from the panel's top-right corner: white
// text on blue, only the top-right corner rounded (12). Width from the
// text, height from the font.
class GroupLabel : public MetroTextLabel {
public:
    GroupLabel();
    void paint(juce::Graphics& g) override;
};

// The equaliser's scale: 25 ticks (every fourth long), the 0 dB marks
// between neighbouring sliders and the captions "+18 dB" to "-18 dB".
class EqTicks : public juce::Component, public SchemeFollower {
public:
    explicit EqTicks(theme::UiColourSchemes& schemes);
    ~EqTicks() override;
    void paint(juce::Graphics& g) override;
    juce::Colour getColour() const { return colour; }

private:
    void readScheme(const theme::UiColourScheme& scheme) override;
    juce::Colour colour;
};

// A band caption rising at 45 degrees above its slider.
class EqLabel : public juce::Component, public SchemeFollower {
public:
    EqLabel(theme::UiColourSchemes& schemes, const juce::String& text);
    ~EqLabel() override;
    void paint(juce::Graphics& g) override;
    const juce::String& getText() const { return text; }

private:
    void readScheme(const theme::UiColourScheme& scheme) override;
    juce::String text;
    juce::Colour colour;
};

namespace productfonts {
// The section font at 13.5 pt (group titles).
juce::Font groupTitle();
// The label font at 9 pt, kerning -0.03 (equaliser scale and captions).
juce::Font eqCaption();
} // namespace productfonts
