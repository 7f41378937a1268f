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

// The settings key of the scale: the effect configuration uses "FxUiScale"
// ("FxAppUiScale" in the standalone program), the instrument "UiScale"
// ("AppUiScale").
juce::String scaleKey(bool instrument, juce::AudioProcessor::WrapperType wrapper);

} // namespace editor
