/*
 * Fills the light and dark colour schemes that createLyrantSchemes hands out. Each constructor
 * first lets its toolkit base class set itself up under the scheme's name, then passes on a table
 * of named colours and one of named gradients. Both schemes define the same names, and a name
 * added to one belongs in the other too, so that a lookup does not depend on the scheme in use.
 */
#include "editor/LyrantSchemes.h"

namespace {

// The values are 0xAARRGGBB: 0xFF in front is opaque, 0x00 fully transparent.
juce::Colour c(juce::uint32 argb) { return juce::Colour(argb); }

// Each stop pairs a position from 0 to 1 with a colour, in rising order.
juce::ColourGradient radial(std::initializer_list<std::pair<double, juce::Colour>> stops) {
    return theme::makeGradient(true, stops);
}

} // namespace

LyrantLightScheme::LyrantLightScheme() : theme::LightScheme("Light") {
    // Runs after the base constructor, so these entries come on top of whatever the base has set.
    // The off icons have one colour, checked or unchecked; only the on icons differ.
    setColours({
        {"background", c(0xFFBABABE)},
        {"program-name-background", c(0x00000000)},
        {"lyr-outer-group", c(0xFFE9E8E9)},
        {"lyr-param-label", c(0xFF454545)},
        {"lyr-param-value", c(0xFF181818)},
        {"lyr-widget-background", c(0xFFD8D8D8)},
        {"lyr-divider", c(0xFFFFFFFF)},
        {"lyr-divider-highlight", c(0xFF757575)},
        {"lyr-vu-background", c(0xFFD0D0D0)},
        {"lyr-section-label", c(0xFF3D7BC2)},
        {"lyr-slider-fill", c(0xFF6BA2BF)},
        {"lyr-eq-thumb-outer", c(0xFFFFFFFF)},
        {"lyr-rotary-knob-highlight", c(0xFFF0F0F0)},
        {"lyr-rotary-knob-notch", c(0xFF808080)},
        {"lyr-rotary-knob-indent", c(0xFFC0C0C0)},
        {"lyr-rotary-knob-recess", c(0xFFCACACA)},
        {"lyr-rocker-icon--off-unchecked", c(0xFFD0D0D0)},
        {"lyr-rocker-icon--on-unchecked", c(0xFF404040)},
        {"lyr-rocker-icon--off-checked", c(0xFFD0D0D0)},
        {"lyr-rocker-icon--on-checked", c(0xFFF8F8F8)},
        {"lyr-rocker-background", c(0xFFE8E8E8)},
        {"lyr-rocker-border--on", c(0xFFFFFFFF)},
        {"lyr-rocker-border--off", c(0xFFFFFFFF)},
        {"lyr-power-button--off", c(0xFF989898)},
        {"lyr-power-button--on", c(0xFF1B80BA)},
    });
    // The edge gradient has its stops between 0.1 and 0.9, with the steepest drop, 0xD0 to 0x20,
    // from 0.7 to 0.9.
    setGradients({
        {"lyr-rotary-knob-outline", radial({{0.0, c(0xFF202020)}, {1.0, c(0xFF404040)}})},
        {"lyr-rotary-knob-edge",
         radial({{0.1, c(0xFFFFFFFF)}, {0.45, c(0xFFF0F0F0)}, {0.7, c(0xFFD0D0D0)}, {0.9, c(0xFF202020)}})},
        {"lyr-rotary-knob-top", radial({{0.0, c(0xFFF8F8F8)}, {1.0, c(0xFFE8E8E8)}})},
        {"lyr-rotary-recess-highlight", radial({{0.0, c(0xFF505050)}, {1.0, c(0xFFFFFFFF)}})},
        {"lyr-rocker-thumb", radial({{0.0, c(0xFFF8F8F8)}, {1.0, c(0xFFE8E8E8)}})},
    });
}

LyrantDarkScheme::LyrantDarkScheme() : theme::DarkScheme("Dark") {
    // The divider highlight has alpha 0 here, so it draws nothing. The knob highlight has alpha
    // 0x80, 128 of 255, so about half of what lies beneath shows through.
    setColours({
        {"background", c(0xFF191C2A)},
        {"program-name-background", c(0x00000000)},
        {"lyr-outer-group", c(0xFF36393F)},
        {"lyr-param-label", c(0xFFD8D8D8)},
        {"lyr-param-value", c(0xFFE8E8E8)},
        {"lyr-widget-background", c(0xFF3F4248)},
        {"lyr-divider", c(0xFF202020)},
        {"lyr-divider-highlight", c(0x00000000)},
        {"lyr-vu-background", c(0xFF202020)},
        {"lyr-section-label", c(0xFF36A6E2)},
        {"lyr-slider-fill", c(0xFF6BA2BF)},
        {"lyr-eq-thumb-outer", c(0xFFF8F8F8)},
        {"lyr-rotary-knob-highlight", c(0x80282828)},
        {"lyr-rotary-knob-notch", c(0xFFD0D0D0)},
        {"lyr-rotary-knob-indent", c(0xFF5F6268)},
        {"lyr-rotary-knob-recess", c(0xFF34373D)},
        {"lyr-rocker-icon--off-unchecked", c(0xFF808080)},
        {"lyr-rocker-icon--on-unchecked", c(0xFF181818)},
        {"lyr-rocker-icon--off-checked", c(0xFF808080)},
        {"lyr-rocker-icon--on-checked", c(0xFFF8F8F8)},
        {"lyr-rocker-background", c(0xFF383C42)},
        {"lyr-rocker-border--on", c(0xFFFFFFFF)},
        {"lyr-rocker-border--off", c(0xFF606060)},
        {"lyr-power-button--off", c(0xFF808080)},
        {"lyr-power-button--on", c(0xFF1B80BA)},
    });
    // Stop positions match those of the light scheme; only the colours change.
    setGradients({
        {"lyr-rotary-knob-outline", radial({{0.0, c(0xFF000000)}, {1.0, c(0xFF101010)}})},
        {"lyr-rotary-knob-edge",
         radial({{0.1, c(0xFF4A4A4A)}, {0.45, c(0xFF484848)}, {0.7, c(0xFF282828)}, {0.9, c(0xFF181818)}})},
        {"lyr-rotary-knob-top", radial({{0.0, c(0xFF444444)}, {1.0, c(0xFF404040)}})},
        {"lyr-rotary-recess-highlight", radial({{0.0, c(0xFF101010)}, {1.0, c(0xFF202020)}})},
        {"lyr-rocker-thumb", radial({{0.0, c(0xFF545454)}, {1.0, c(0xFF505050)}})},
    });
}

// Every call builds new scheme objects and hands their ownership to the caller.
std::vector<std::unique_ptr<theme::UiColourScheme>> createLyrantSchemes() {
    std::vector<std::unique_ptr<theme::UiColourScheme>> schemes;
    schemes.push_back(std::make_unique<LyrantLightScheme>());
    schemes.push_back(std::make_unique<LyrantDarkScheme>());
    return schemes;
}
