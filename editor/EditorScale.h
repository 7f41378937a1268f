// The interface scale: one factor between the editor's base size and its
// window. Every scale that reaches the window passes through clampScale, so
// a damaged setting or a typed value never sizes the window to nothing or to
// an integer overflow.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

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

// The largest scale, in whole hundredths within [0.5, 4.0], at which a
// window of base size x scale plus extra pixels (what the window adds around
// its content) fits the room; 4.0 for an empty room (no screen known).
double fitScale(int baseWidth, int baseHeight, juce::Point<int> extra, juce::Rectangle<int> room);

// Where a window may lie: the work area of the display that holds the
// component when it is on screen, else of the display of the active window,
// else of the main display; empty when no display is known.
juce::Rectangle<int> workAreaFor(const juce::Component* component);

// The frame a window manager (or a host) puts around the window: the one
// its peer reports, else the one another titled window of this process
// has, else a typical title bar and border (a frame is known only some time
// after a window was mapped, and never for an editor inside a host).
juce::BorderSize<int> expectedFrame(const juce::Component* window);

// The frame the window's own peer reports; nothing before a window manager
// has told it (a new window, or no window manager at all). Until then the
// framework asks for the window's position as it is, and a window manager
// puts the frame's corner there: the content lands that frame lower.
std::optional<juce::BorderSize<int>> reportedFrame(const juce::Component* window);

// The settings key of the scale: the effect configuration uses "FxUiScale"
// ("FxAppUiScale" in the standalone program), the instrument "UiScale"
// ("AppUiScale").
juce::String scaleKey(bool instrument, juce::AudioProcessor::WrapperType wrapper);

} // namespace editor
