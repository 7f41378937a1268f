/*
 * Paints the header strip and, on request from the parent, the shadow beneath it.
 */
#include "editor/HeaderComponent.h"

#include "toolkit/theme/Palette.h"

HeaderComponent::HeaderComponent(bool s, juce::Colour c, bool a) : shadow(s), colour(c), accentLine(a) {
    // Opaque only for a solid colour, so JUCE still paints what lies behind a translucent one.
    setOpaque(colour.isOpaque());
}

void HeaderComponent::paint(juce::Graphics& g) {
    g.fillAll(colour);
    if (accentLine) {
        g.setColour(ColourPalette(3));
        g.fillRect(0, getHeight() - 1, getWidth(), 1);
    }
}

void HeaderComponent::paintShadow(juce::Graphics& g) const {
    if (!shadow || !isVisible())
        return;
    // Bounds are in the parent's coordinates, so the graphics context must be the parent's too.
    const auto b = getBounds();
    const auto top = static_cast<float>(b.getBottom());
    g.setGradientFill(juce::ColourGradient(juce::Colour(0x50000000), 0.0f, top, juce::Colour(0x00000000), 0.0f,
                                           top + static_cast<float>(kShadowDepth), false));
    g.fillRect(b.getX(), b.getBottom(), b.getWidth(), kShadowDepth);
}
