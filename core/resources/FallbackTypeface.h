// A typeface that draws each character from the product's font when that font
// has a glyph for it, and otherwise from the first installed system font that
// has one (preferred: DejaVu Sans, then fonts with Japanese and Chinese
// glyphs, then fonts with emoji and symbols drawn as outlines, then any other
// installed font). The framework's FreeType typefaces draw a missing
// character as the font's empty box and never reach a fallback on their own,
// so names in Japanese or with emoji showed as boxes.
//
// A character with no glyph in any font keeps the product font's box. Glyph
// numbers carry the font they come from; which font serves a character is
// decided once per character and typeface. Colour bitmap fonts (Noto Color
// Emoji) have no outlines and are passed over. Any thread, as the
// framework's typefaces.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace fonts {

// primary, drawing what it lacks from the system's fonts; null stays null.
juce::Typeface::Ptr withSystemFallback(juce::Typeface::Ptr primary);

// The installed system font that would draw the character, empty when the
// product font draws it itself or no font has it (for logs and tests).
juce::String fallbackFontFor(juce::Typeface& typeface, juce::juce_wchar character);

} // namespace fonts
