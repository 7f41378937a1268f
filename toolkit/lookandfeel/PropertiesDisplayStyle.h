// The program's style for a PropertiesDisplay: it draws only the labels of
// labelled rows (no background) and fills group separators in 0xff242424.
// Row flags read by the label: bit 0 has a label, bit 1 indents 8 more
// pixels, bit 2 heading (white, bold, one step larger), bit 3 right-aligned,
// bit 4 secondary (0xffe0e0e0, one step smaller; ignored for headings).
// The caller owns the style and keeps it alive as long as the display.
#pragma once

#include "toolkit/properties/PropertiesDisplay.h"

#include <memory>

std::unique_ptr<PropertiesDisplay::Style> createPropertiesDisplayStyle();
