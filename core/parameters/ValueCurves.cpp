/*
 * Converts parameter values between normalised and plain form, snaps and prints them, and
 * re-expresses stored steps. The inverse curves take the position within the range and then undo
 * the power of their forward partner, so the two of a pair have to change together. The float
 * texts are rounded first and then printed under a temporary "C" locale. The XML helpers decode a
 * step index from the old count and encode it for the new one.
 */
#include "core/parameters/ValueCurves.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <locale.h>
#include <locale>
#include <sstream>

namespace {

// Switches the calling thread to the "C" locale for as long as it lives, so
// that number texts use a decimal point whatever locale the host process set.
class ScopedCLocale {
public:
    ScopedCLocale() {
        // Built on first use and kept for the life of the process, so later texts pay only for the
        // switch.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        // When the locale could not be created, previous stays null and the destructor has nothing
        // to restore.
        if (cLocale != static_cast<locale_t>(nullptr))
            previous = uselocale(cLocale);
    }
    ~ScopedCLocale() {
        if (previous != static_cast<locale_t>(nullptr))
            uselocale(previous);
    }
    // A copy would restore the previous locale a second time.
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

private:
    locale_t previous = static_cast<locale_t>(nullptr);
};

float quotient(float x, float min, float max) { return (x - min) / (max - min); }

// Round half away from zero in single precision.
float roundHalfAway(float t) { return t >= 0.0f ? std::floor(t + 0.5f) : std::ceil(t - 0.5f); }

juce::String printFixed(float r, int decimals) {
    char buffer[16];
    // Has to be in place before snprintf runs, as that takes its decimal separator from the
    // thread's locale.
    ScopedCLocale cLocale;
    std::snprintf(buffer, sizeof(buffer), "%.*f", decimals, static_cast<double>(r));
    return juce::String(buffer);
}

juce::String roundedText(float x, int decimals) {
    const float scale = std::pow(10.0f, static_cast<float>(decimals));
    // Rounding here rather than in snprintf settles exact halves: 0.125 with 2 decimals becomes
    // 12.5, then 13, and prints 0.13, where "%.2f" alone would usually give 0.12.
    float r = roundHalfAway(x * scale) / scale;
    if (r == 0.0f)
        r = 0.0f; // turns -0 into +0
    return printFixed(r, decimals);
}

} // namespace

// ---- curves

float linearToPlain(float v, float min, float max) { return min + (max - min) * v; }
float plainToLinear(float x, float min, float max) { return quotient(x, min, max); }
// On a range of 0 to 100, v = 0.5 gives 25; plainToSquared takes the root of 0.25 and is back at
// 0.5.
float squaredToPlain(float v, float min, float max) { return min + v * v * (max - min); }
float plainToSquared(float x, float min, float max) { return std::sqrt(quotient(x, min, max)); }
float squareRootToPlain(float v, float min, float max) { return min + std::pow(v, 0.5f) * (max - min); }
float plainToSquareRoot(float x, float min, float max) {
    const float q = quotient(x, min, max);
    return q * q;
}
float cubedToPlain(float v, float min, float max) { return min + v * (v * v) * (max - min); }
float plainToCubed(float x, float min, float max) { return std::pow(quotient(x, min, max), kOneThirdF); }
float cubeRootToPlain(float v, float min, float max) { return min + std::pow(v, kOneThirdF) * (max - min); }
float plainToCubeRoot(float x, float min, float max) {
    const float q = quotient(x, min, max);
    // A cube keeps the sign, so x below min gives a negative number instead of NaN: q = -0.5
    // returns -0.125.
    return q * (q * q);
}

// ---- steps and pitch

bool isSteppedOn(float v, int n) {
    // With n = 3 the control counts as on from v = 0.25, where the product reaches 1. With n = 0
    // the min below holds the result at 0, so it is off for any v.
    const float product = static_cast<float>(n + 1) * v;
    return std::min(n, static_cast<int>(product)) > 0;
}

float stepToValue(int i, int n) { return static_cast<float>(i) / static_cast<float>(n); }
float noteToPitch(float note) { return note / 64.0f - 1.0f; }
// An interval, so without the offset of noteToPitch: 12 semitones are 0.1875, whereas note 12 is
// -0.8125.
float semitonesToPitch(float semitones) { return semitones / 64.0f; }

// ---- comparison, rounding and ranges

bool approximatelyEqual(float a, float b) { return std::fabs(a - b) < 1e-6f; }
bool approximatelyEqualDouble(double a, double b) { return std::fabs(a - b) < 1e-6; }

int roundToMultiple(int a, int b) {
    int q = a / b;
    const int r = a % b;
    if (a > 0 && r >= b / 2)
        ++q;
    else if (a < 0 && r < b / -2)
        --q;
    return b * q;
}

int roundToStep(int x, int step, int origin) {
    const int d = x - origin;
    int q = d / step;
    const int r = d % step;
    if (d > 0 && r >= step / 2)
        ++q;
    else if (d < 0 && r < step / -2)
        --q;
    return origin + step * q;
}

// The bounds may come in either order, which std::clamp would not allow.
double clampBetween(double x, double a, double b) {
    const double lo = std::min(a, b);
    const double hi = std::max(a, b);
    return x < lo ? lo : (x > hi ? hi : x);
}

// An empty range gives 0 instead of a division by zero.
double normalise(double x, double lo, double hi) { return hi == lo ? 0.0 : (x - lo) / (hi - lo); }
double lerp(double t, double lo, double hi) { return lo + (hi - lo) * t; }
double lerpClamped(double t, double lo, double hi) { return lo + (hi - lo) * std::clamp(t, 0.0, 1.0); }

double snapToRange(double x, double a, double b, double step) {
    const double lo = std::min(a, b);
    const double hi = std::max(a, b);
    // Both ends are returned before the step is looked at, so they can be reached even when they
    // lie off the grid.
    if (x <= lo)
        return lo;
    if (x >= hi)
        return hi;
    if (step == 0.0)
        return x;
    // The last grid point counted up from lo. For 0 to 10 in steps of 3 it is 9, so 9.5 and above
    // give 10 while 9.4 falls back to 9.
    const double last = lo + step * std::trunc((hi - lo) / step);
    if (x >= hi - (hi - last) / 2.0)
        return hi;
    const double k = (x - a) / step;
    if (!std::isfinite(k))
        return x; // no grid can be formed with this step: leave the value as it is
    // The grid starts at a, which may be the upper end, so a rounded point can leave the range: a
    // = 10, b = 0, step = 6 and x = 0.5 give k = -1.58, rounded to -2, hence -2, limited to 0.
    return clampBetween(a + std::round(k) * step, lo, hi);
}

double snapNormalisedToRange(double t, double a, double b, double step) {
    // t runs from a to b, so with a above b a rising t gives a falling value.
    const double tc = std::clamp(t, 0.0, 1.0);
    return snapToRange(a + (b - a) * tc, a, b, step);
}

const float* findNearest(const float* first, const float* last, float value) {
    if (first == last)
        return last;
    // First element not below value. The two checks that follow guarantee a neighbour on both
    // sides before the distances are compared; the array has to be ascending for the search to
    // work.
    const float* p = std::lower_bound(first, last, value);
    if (p == first)
        return first;
    if (p == last)
        return last - 1;
    const float* before = p - 1;
    return (value - *before) > (*p - value) ? p : before;
}

// ---- texts

juce::String formatValue(float x, int decimals) { return roundedText(x, decimals); }

juce::String formatTrimmed(float x) {
    juce::String text = roundedText(x, 5);
    if (!text.containsChar('.') && !text.containsChar(','))
        return text;
    // "1.50000" becomes "1.5", and "2.00000" becomes "2." here and "2" below.
    while (text.endsWithChar('0'))
        text = text.dropLastCharacters(1);
    if (text.endsWithChar('.') || text.endsWithChar(','))
        text = text.dropLastCharacters(1);
    return text;
}

juce::String formatDouble(double x, int decimals) {
    std::ostringstream stream;
    // A stream starts with the global C++ locale, which could bring its own decimal separator or
    // digit grouping.
    stream.imbue(std::locale::classic());
    stream.setf(std::ios::fixed, std::ios::floatfield);
    stream.precision(decimals);
    stream << x;
    juce::String text(stream.str());
    // Without this check a whole number printed with 0 decimals would lose real digits: "100"
    // would become "1".
    if (text.containsChar('.') || text.containsChar(',')) {
        while (text.endsWithChar('0'))
            text = text.dropLastCharacters(1);
        while (text.endsWithChar(','))
            text = text.dropLastCharacters(1);
        while (text.endsWithChar('.'))
            text = text.dropLastCharacters(1);
    }
    return text;
}

juce::String formatDate(const juce::Time& t, bool localeDate, bool withSeconds) {
    return formatDate(t, localeDate, withSeconds, juce::Time::getCurrentTime());
}

juce::String formatDate(const juce::Time& t, bool localeDate, bool withSeconds, const juce::Time& now) {
    // The locale's date ignores withSeconds and now.
    if (localeDate)
        return t.formatted("%x");
    juce::String format;
    // The year is compared too, since day numbers repeat every year.
    if (now.getYear() == t.getYear() && now.getDayOfYear() == t.getDayOfYear())
        format = "Today, %H:%M";
    else if (now.getYear() == t.getYear() && now.getDayOfYear() == t.getDayOfYear() + 1)
        format = "Yesterday, %H:%M";
    else
        format = "%d %b %Y, %H:%M";
    if (withSeconds)
        format << ":%S";
    return t.formatted(format);
}

// ---- layout

juce::Rectangle<float> fitRectangle(juce::Rectangle<float> content, juce::Rectangle<float> area, int justification) {
    const float aspect = content.getWidth() / content.getHeight();
    float width, height;
    // The side that needs the stronger shrinking decides the scale: content of 200 x 100 in an
    // area of 100 x 100 compares 2 with 1, fills the width and gets a height of 50. Content and
    // area need non-zero sides.
    if (content.getWidth() / area.getWidth() > content.getHeight() / area.getHeight()) {
        width = area.getWidth();
        height = area.getWidth() / aspect;
    } else {
        width = aspect * area.getHeight();
        height = area.getHeight();
    }
    // Negative values also end up at (0, 0), not at the area's own origin.
    if (justification < 0 || justification > 8)
        return {0.0f, 0.0f, width, height};
    // 5 gives column 2 and row 1: right edge, vertically centred.
    const int column = justification % 3;
    const int row = justification / 3;
    const float x = column == 0   ? area.getX()
                    : column == 1 ? area.getX() + (area.getWidth() - width) / 2.0f
                                  : area.getX() + area.getWidth() - width;
    const float y = row == 0   ? area.getY()
                    : row == 1 ? area.getY() + (area.getHeight() - height) / 2.0f
                               : area.getY() + area.getHeight() - height;
    return {x, y, width, height};
}

// ---- stepped attributes

namespace {

int storedStep(const juce::XmlElement& e, const juce::String& name, int oldCount) {
    const double v = e.getDoubleAttribute(name, 0.0);
    // Step i of oldCount is stored as i / (oldCount - 1), so the product is i + i / (oldCount - 1)
    // and truncation recovers i. With 4 steps, 2/3 gives 2.67 and so step 2; 1 gives 4, which the
    // min brings back to 3.
    const float product = static_cast<float>(v) * static_cast<float>(oldCount);
    return std::min(oldCount - 1, static_cast<int>(product));
}

double stepValue(int step, int newCount) {
    // A single step has no range to spread over: it is stored as 0.
    return newCount > 1 ? static_cast<double>(step) / static_cast<double>(newCount - 1) : 0.0;
}

} // namespace

bool rescaleSteppedAttribute(juce::XmlElement& e, const juce::String& name, int oldCount, int newCount) {
    return rescaleSteppedAttributeAs(e, name, name, oldCount, newCount);
}

bool rescaleSteppedAttributeAs(juce::XmlElement& e, const juce::String& name, const juce::String& newName,
                               int oldCount, int newCount) {
    if (!e.hasAttribute(name))
        return false;
    // The step index is kept, not its relative position: step 2 of 4, stored as 0.667, becomes 2/6
    // = 0.333 for 7 steps. Nothing limits the result, so newCount has to exceed the stored step.
    // With a different newName the old attribute stays in the element.
    e.setAttribute(newName, stepValue(storedStep(e, name, oldCount), newCount));
    return true;
}

bool remapSteppedAttribute(juce::XmlElement& e, const juce::String& name, int oldCount, int newCount,
                           const std::function<int(int)>& stepMap) {
    if (!e.hasAttribute(name))
        return false;
    // stepMap takes a step of the old count and has to return one from 0 to newCount - 1, as its
    // result is not clamped.
    e.setAttribute(name, stepValue(stepMap(storedStep(e, name, oldCount)), newCount));
    return true;
}
