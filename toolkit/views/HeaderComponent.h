// The flat bar across the top of the editor: a background colour, an
// optional drop shadow beneath it and an optional accent line along its
// bottom edge. The bar takes no clicks itself; its children do.
// Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class HeaderComponent : public juce::Component {
public:
    HeaderComponent(bool withShadow, juce::Colour background, bool accentLine);

    void paint(juce::Graphics& g) override;

private:
    juce::DropShadower shadower;
    juce::Colour background;
    bool accentLine;
};
