// The editor's header bar: a filled strip that holds the preset controls,
// with an optional accent line along its bottom edge. Its drop shadow falls
// on the body below, so the component that holds header and body paints it
// (paintShadow, from that parent's paintOverChildren).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class HeaderComponent : public juce::Component {
public:
    HeaderComponent(bool shadow, juce::Colour colour, bool accentLine);

    void paint(juce::Graphics& g) override;
    // Paints the shadow below the header's bounds in the parent's
    // coordinates; nothing when the header casts none.
    void paintShadow(juce::Graphics& g) const;

    bool hasShadow() const { return shadow; }
    juce::Colour getColour() const { return colour; }

    static constexpr int kShadowDepth = 6;

private:
    const bool shadow;
    const juce::Colour colour;
    const bool accentLine;
};
