// The product's two colour schemes, "Light" and "Dark": the toolkit's
// generic schemes of the same lightness with the content background and the
// program-name field overridden, plus the product's "lyr-" colours and
// gradients that the product widgets read.
#pragma once

#include "toolkit/theme/ColourSchemes.h"

#include <memory>
#include <vector>

class LyrantLightScheme : public theme::LightScheme {
public:
    LyrantLightScheme();
};

class LyrantDarkScheme : public theme::DarkScheme {
public:
    LyrantDarkScheme();
};

// Light first (the fallback and the order the preferences list), then Dark.
std::vector<std::unique_ptr<theme::UiColourScheme>> createLyrantSchemes();
