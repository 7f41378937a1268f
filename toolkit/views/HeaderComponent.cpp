/*
 * Paints a flat strip with an optional shadow and accent line; clicks on the strip itself pass
 * through, while its children still receive theirs.
 */
#include "toolkit/views/HeaderComponent.h"

HeaderComponent::HeaderComponent(bool withShadow, juce::Colour bg, bool accent)
    : shadower(juce::DropShadow(juce::Colour(0x90000000), 4, {0, 0})), background(bg), accentLine(accent) {
    setInterceptsMouseClicks(false, true);
    if (withShadow)
        shadower.setOwner(this);
}

void HeaderComponent::paint(juce::Graphics& g) {
    g.fillAll(background);
    if (accentLine) {
        // Thins the line to fit a strip less than 2 pixels high.
        const int h = std::min(2, getHeight());
        g.setColour(juce::Colour(0xff1a9dc8));
        g.fillRect(0, getHeight() - h, getWidth(), h);
    }
}
