// Value curves, step arithmetic, rounding and range snapping, number and date
// texts, rectangle fitting and the rescaling of stepped values stored in XML.
//
// Everything here is a free, stateless function: safe on any thread. The
// curves map a normalised parameter value (0..1) to a plain value in
// [min, max] and back; the inverses give NaN (or an infinity) for a plain
// value that lies below min on the squared and cubed curves, or when min
// equals max, and callers replace such results by the current value.
#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>

// ---- value curves: forward (normalised -> plain) and inverse (plain -> normalised)
float linearToPlain(float v, float min, float max);
float plainToLinear(float x, float min, float max);
float squaredToPlain(float v, float min, float max);
float plainToSquared(float x, float min, float max);
float squareRootToPlain(float v, float min, float max);
float plainToSquareRoot(float x, float min, float max);
float cubedToPlain(float v, float min, float max);
float plainToCubed(float x, float min, float max);
float cubeRootToPlain(float v, float min, float max);
float plainToCubeRoot(float x, float min, float max);

// The single-precision value nearest to one third (the cube curves use it).
inline constexpr float kOneThirdF = 0.33333334f;

// ---- steps and pitch
// min(n, truncate((n + 1) * v)) > 0 with the product rounded to float first:
// for a two-state control (n = 1) true from v = 0.5 up.
bool isSteppedOn(float v, int n);
// Step i of n as a normalised value: i / n.
float stepToValue(int i, int n);
// MIDI note to the engine's pitch unit: note 64 is 0, one octave is 0.1875.
float noteToPitch(float note);
float semitonesToPitch(float semitones);

// ---- comparison, rounding and ranges
bool approximatelyEqual(float a, float b);
bool approximatelyEqualDouble(double a, double b);
// a rounded to the nearest multiple of b, halves away from zero (b != 0).
int roundToMultiple(int a, int b);
// x rounded to the grid origin + k * step, halves away from the origin (step != 0).
int roundToStep(int x, int step, int origin);
double clampBetween(double x, double a, double b);
double normalise(double x, double lo, double hi);
double lerp(double t, double lo, double hi);
double lerpClamped(double t, double lo, double hi);
// x snapped to the grid a + k * step and limited to the range between a and b;
// a value in the upper half of the final partial step gives the range's end.
double snapToRange(double x, double a, double b, double step);
double snapNormalisedToRange(double t, double a, double b, double step);
// The element of an ascending array nearest to value (ties go to the lower
// one); `last` for an empty range.
const float* findNearest(const float* first, const float* last, float value);

// ---- texts
// x rounded half away from zero to `decimals` digits and printed with them,
// never "-0"; always with a decimal point, whatever locale the host set.
juce::String formatValue(float x, int decimals);
// x rounded to 5 decimals, trailing zeros and a trailing point removed.
juce::String formatTrimmed(float x);
// x printed with fixed notation and `decimals` digits, trailing zeros and a
// trailing separator removed.
juce::String formatDouble(double x, int decimals);
// "Today, 14:05", "Yesterday, 14:05" or "03 Feb 2024, 14:05" (with ":%S" when
// withSeconds), or the locale's date when localeDate is true.
juce::String formatDate(const juce::Time& t, bool localeDate, bool withSeconds);
// The same, seen at the given current time.
juce::String formatDate(const juce::Time& t, bool localeDate, bool withSeconds, const juce::Time& now);

// ---- layout
// The largest rectangle with the content's aspect ratio inside the area,
// placed by justification 0..8 (a 3 x 3 grid read row by row); above 8 the
// rectangle keeps its size and sits at (0, 0).
juce::Rectangle<float> fitRectangle(juce::Rectangle<float> content, juce::Rectangle<float> area,
                                    int justification);

// ---- stepped values stored in XML attributes
// Re-express a stored normalised step value of oldCount steps for newCount
// steps. False (and nothing changes) when the attribute is absent.
bool rescaleSteppedAttribute(juce::XmlElement& e, const juce::String& name, int oldCount, int newCount);
bool rescaleSteppedAttributeAs(juce::XmlElement& e, const juce::String& name, const juce::String& newName,
                               int oldCount, int newCount);
bool remapSteppedAttribute(juce::XmlElement& e, const juce::String& name, int oldCount, int newCount,
                           const std::function<int(int)>& stepMap);
