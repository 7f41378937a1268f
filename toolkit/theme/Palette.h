// The fixed palette and the small drawing functions that list and tree views
// share. None of this follows the colour scheme.
#pragma once

#include <juce_graphics/juce_graphics.h>

// 17 fixed colours by index: 0 alert background, 1 list and header
// background, 2 the accent, 3 the accent brightened, 4 focus outlines and
// selection, 5 default text, 9 tree triangles and file icons, 15 folder
// icons, ... Any index above 16 gives orange (0xffffa500).
juce::Colour ColourPalette(unsigned index);

// Fills a list row: 0xff1565c0 when selected (or when the list has the
// focus, as its callers decide), else 0xff484848.
void fillRowBackground(juce::Graphics& g, const juce::Rectangle<float>& area, bool selected);

// The up and down arrows of choice boxes: two filled triangles inside the
// area shrunk by 2 on each side, half as wide as that, with a 2-pixel gap at
// the centre line.
juce::Path createUpDownArrows(juce::Rectangle<int> area);

// 0xff505050 for odd rows, 0xff5a5a5a for even (and odd negative) rows.
juce::Colour alternateRowColour(int row);

// Palette colour 4 when selected, else 0x80585858.
juce::Colour selectionColour(bool selected);
