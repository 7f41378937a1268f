/*
 * Draws the panel titles and the equaliser's scale and band captions. The scale and the captions
 * keep one scheme colour, read again on each scheme change and used when painting. Their pixel
 * positions are fixed and fit the slider positions in the panel table, so the two must be changed
 * together.
 */
#include "editor/panels/PanelDecorations.h"

namespace productfonts {
juce::Font groupTitle() {
    static const juce::Font font = section().withPointHeight(13.5f);
    return font;
}
juce::Font eqCaption() {
    static const juce::Font font = label().withPointHeight(9.0f).withExtraKerningFactor(-0.03f);
    return font;
}
} // namespace productfonts

// ---- GroupLabel -------------------------------------------------------------

GroupLabel::GroupLabel() : MetroTextLabel(widthFollowsText | heightFollowsFont) {
    setFont(productfonts::groupTitle());
    setTextColour(juce::Colour(0xFFF8F8F8));
    setBackgroundColour(juce::Colour(0xFF1B80BA));
    setPadding(10, 3);
}

void GroupLabel::paint(juce::Graphics& g) {
    juce::Graphics::ScopedSaveState state(g);
    juce::Path tab;
    const auto w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    // The four flags run top left, top right, bottom left, bottom right. The base class then fills
    // its background inside this clip, which cuts the one round corner.
    tab.addRoundedRectangle(0.0f, 0.0f, w, h, 12.0f, 12.0f, false, true, false, false);
    g.reduceClipRegion(tab);
    MetroTextLabel::paint(g);
}

// ---- EqTicks ----------------------------------------------------------------

EqTicks::EqTicks(theme::UiColourSchemes& s) : SchemeFollower(s) {
    setInterceptsMouseClicks(false, false);
    follow();
}

// Unregistered while the object is still whole, so no scheme change can reach a half-destroyed
// one.
EqTicks::~EqTicks() { schemes.removeListener(this); }

void EqTicks::readScheme(const theme::UiColourScheme& scheme) {
    colour = scheme.getColour("lyr-param-label");
    repaint();
}

void EqTicks::paint(juce::Graphics& g) {
    g.setColour(colour);
    for (int i = 0; i < 25; ++i) {
        // Ticks are 3 pixels or 1.5 dB apart: i = 0 is +18 dB at y 11, i = 12 is 0 dB at y 47.
        // Long and short ones both end at x 42.
        const int y = 11 + 3 * i;
        if (i % 4 == 0)
            g.fillRect(37, y, 5, 1);
        else
            g.fillRect(40, y, 2, 1);
    }
    // Eight marks for the gaps between nine sliders. In this component's coordinates the first gap
    // is x 64 to 66, and its mark covers 60 to 70.
    for (int i = 0; i < 8; ++i)
        g.fillRect(60 + 26 * i, 47, 10, 1);
    const auto font = productfonts::eqCaption();
    g.setFont(font);
    static const char* const captions[] = {"+18 dB", "+12 dB", "+6 dB", "0 dB", "-6 dB", "-12 dB", "-18 dB"};
    const float h = font.getHeight();
    for (int i = 0; i < 7; ++i) {
        // Captions are 12 pixels apart, four ticks, and centred on the long ones: i = 3, "0 dB",
        // is centred on y 47.
        const auto area = juce::Rectangle<float>(0.0f, 11.0f + 12.0f * static_cast<float>(i) - h / 2.0f, 34.0f, h)
                              .getSmallestIntegerContainer();
        g.drawText(captions[i], area, juce::Justification::centredRight, false);
    }
}

// ---- EqLabel ----------------------------------------------------------------

EqLabel::EqLabel(theme::UiColourSchemes& s, const juce::String& t) : SchemeFollower(s), text(t) {
    setInterceptsMouseClicks(false, false);
    follow();
}

EqLabel::~EqLabel() { schemes.removeListener(this); }

void EqLabel::readScheme(const theme::UiColourScheme& scheme) {
    colour = scheme.getColour("lyr-param-label");
    repaint();
}

void EqLabel::paint(juce::Graphics& g) {
    g.setFont(productfonts::eqCaption());
    g.setColour(colour);
    juce::Graphics::ScopedSaveState state(g);
    // Turns the text about the bottom-left corner, then moves it 8 right. A caption at x 62 thus
    // starts at 70, the centre of the slider that spans 58 to 82.
    g.addTransform(juce::AffineTransform::rotation(-juce::MathConstants<float>::pi / 4.0f, 0.0f,
                                                   static_cast<float>(getHeight()))
                       .translated(8.0f, 0.0f));
    g.drawText(text, getLocalBounds(), juce::Justification::bottomLeft, false);
}
