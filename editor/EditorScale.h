// The interface scale: one factor between the editor's base size and its
// window. Every scale that reaches the window passes through clampScale, so
// a damaged setting or a typed value never sizes the window to nothing or to
// an integer overflow.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace editor {

constexpr double kMinScale = 0.5;
constexpr double kMaxScale = 4.0;

// Within [0.5, 4.0]; NaN and infinities give 1.0.
double clampScale(double scale);

// A stored scale text: a number is clamped, anything else (empty, "abc",
// "nan", trailing garbage) gives 1.0.
double parseScale(const juce::String& text);

// The scale a window width stands for: width / base width in single
// precision, clamped.
double scaleForWidth(int width, int baseWidth);

// The window size a scale gives: scale x base size, clamped scale, each
// truncated after a margin of a thousandth of a pixel, so a scale stored as
// a width's quotient gives that width back instead of one pixel less.
juce::Point<int> sizeForScale(double scale, int baseWidth, int baseHeight);

// The scale a window of this size stands for: the current one when it gives
// this size, else the width's quotient (or the height's, for a size whose
// height the aspect constrainer rounded up) when that gives the size back,
// else the width's quotient. A window reopened at its stored scale so keeps
// its size, and a zoom step keeps its exact value.
double scaleForSize(int width, int height, int baseWidth, int baseHeight, double current);

// The settings key of the scale: the effect configuration uses "FxUiScale"
// ("FxAppUiScale" in the standalone program), the instrument "UiScale"
// ("AppUiScale").
juce::String scaleKey(bool instrument, juce::AudioProcessor::WrapperType wrapper);

} // namespace editor
