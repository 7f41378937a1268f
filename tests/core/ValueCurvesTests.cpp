/*
 * Tests the free functions that convert, round, snap and format parameter values, and those that
 * fit rectangles and rescale stepped XML attributes. Most tests run a small table of inputs and
 * expected results, chosen at the points where rounding, clamping or a degenerate range decides
 * the outcome. The locale test is the exception: it changes process-wide state and has to put it
 * back before it ends, whatever the checks find.
 */
#include "core/parameters/ValueCurves.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <cmath>
#include <limits>

TEST(ValueCurves, ForwardAndInverseRoundTrip) {
    struct Curve {
        const char* name;
        float (*toPlain)(float, float, float);
        float (*fromPlain)(float, float, float);
        float plainAtQuarter; // forward of v = 0.25 over [10, 20]
    };
    const Curve curves[] = {
        {"linear", linearToPlain, plainToLinear, 12.5f},
        {"squared", squaredToPlain, plainToSquared, 10.625f},
        {"squareroot", squareRootToPlain, plainToSquareRoot, 15.0f},
        {"cubed", cubedToPlain, plainToCubed, 10.15625f},
        {"cuberoot", cubeRootToPlain, plainToCubeRoot, 10.0f + 10.0f * std::pow(0.25f, kOneThirdF)},
    };
    for (const auto& c : curves) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(c.toPlain(0.25f, 10.0f, 20.0f), c.plainAtQuarter);
        // The tolerance covers float rounding in the plain range. At v = 0.1 the cubed curve gives
        // about 10.01, where floats lie about 1e-6 apart; half of that over the range of 10 shifts
        // the cube by 5e-8, and v by 5e-8 / 0.03, about 1.6e-6.
        for (float v : {0.0f, 0.1f, 0.5f, 0.93f, 1.0f})
            EXPECT_NEAR(c.fromPlain(c.toPlain(v, 10.0f, 20.0f), 10.0f, 20.0f), v, 2e-6f);
    }
    // The inverses of the squared and cubed curves have no value below min.
    EXPECT_TRUE(std::isnan(plainToSquared(5.0f, 10.0f, 20.0f)));
    // The normalised value is (5 - 10) / 10 = -0.5, and a fractional power of a negative number is
    // NaN. In the next check the range is empty, so the division is by zero.
    EXPECT_TRUE(std::isnan(plainToCubed(5.0f, 10.0f, 20.0f)));
    EXPECT_FALSE(std::isfinite(plainToLinear(3.0f, 1.0f, 1.0f)));
}

TEST(ValueCurves, StepsAndPitch) {
    struct Case { float v; int n; bool on; };
    // The switching point is 1 / (n + 1): 0.5 for n = 1 and 0.25 for n = 3, with the point itself
    // counting as on.
    const Case cases[] = {{0.0f, 1, false}, {0.49f, 1, false}, {0.5f, 1, true}, {1.0f, 1, true},
                          {0.24f, 3, false}, {0.25f, 3, true}, {-0.5f, 3, false}};
    for (const auto& c : cases)
        EXPECT_EQ(isSteppedOn(c.v, c.n), c.on) << c.v << " of " << c.n;
    EXPECT_FLOAT_EQ(stepToValue(3, 4), 0.75f);
    EXPECT_FLOAT_EQ(noteToPitch(64.0f), 0.0f);
    // One unit of pitch is 64 semitones, with note 64 at zero: (76 - 64) / 64 = 0.1875. An
    // interval has no such offset, so 12 semitones give the same.
    EXPECT_FLOAT_EQ(noteToPitch(76.0f), 0.1875f);
    EXPECT_FLOAT_EQ(semitonesToPitch(12.0f), 0.1875f);
}

TEST(ValueCurves, ApproximatelyEqualAndRounding) {
    EXPECT_TRUE(approximatelyEqual(0.5f, 0.5000009f));
    EXPECT_FALSE(approximatelyEqual(0.5f, 0.500002f));
    EXPECT_TRUE(approximatelyEqualDouble(1.0, 1.0000005));
    EXPECT_FALSE(approximatelyEqualDouble(1.0, 1.000002));

    struct Case { int a, b, result; };
    // Halves go upwards, not away from zero: 15 becomes 20 but -15 becomes -10.
    const Case multiples[] = {{15, 10, 20}, {-15, 10, -10}, {14, 10, 10}, {-16, 10, -20}, {0, 10, 0}, {25, 10, 30}};
    for (const auto& c : multiples)
        EXPECT_EQ(roundToMultiple(c.a, c.b), c.result) << c.a << " to " << c.b;
    struct StepCase { int x, step, origin, result; };
    // The grid runs through the origin: ..., -8, -3, 2, 7, 12, 17, 22. For -1, (-1 - 2) / 5 = -0.6
    // rounds to -1, giving 2 - 5 = -3.
    const StepCase steps[] = {{17, 5, 2, 17}, {18, 5, 2, 17}, {19, 5, 2, 22}, {0, 5, 2, 2}, {-1, 5, 2, -3}, {-6, 5, 2, -8}};
    for (const auto& c : steps)
        EXPECT_EQ(roundToStep(c.x, c.step, c.origin), c.result) << c.x;
}

TEST(ValueCurves, RangesAndSnapping) {
    EXPECT_DOUBLE_EQ(clampBetween(5.0, 4.0, 1.0), 4.0);
    EXPECT_DOUBLE_EQ(clampBetween(0.0, 4.0, 1.0), 1.0);
    EXPECT_DOUBLE_EQ(normalise(3.0, 2.0, 2.0), 0.0);
    EXPECT_DOUBLE_EQ(normalise(3.0, 2.0, 6.0), 0.25);
    EXPECT_DOUBLE_EQ(lerp(1.5, 0.0, 2.0), 3.0);
    EXPECT_DOUBLE_EQ(lerpClamped(1.5, 0.0, 2.0), 2.0);

    struct Case { double x, a, b, step, result; };
    // The grid starts at a, and b counts as a grid point even when the step doesn't divide the
    // range. For 0..10 in steps of 4 the last stretch is 8..10 with its middle at 9, so 9.1 goes
    // to 10, where rounding to multiples of 4 alone would give 8. A step of 0 means no grid.
    const Case cases[] = {
        {9.6, 0, 10, 3, 10},  // upper half of the final partial step 9..10
        {9.4, 0, 10, 3, 9},
        {4.4, 0, 10, 3, 3},
        {4.5, 0, 10, 3, 6},   // (4.5 / 3) = 1.5 rounds away from zero
        {-1, 0, 10, 3, 0},
        {12, 0, 10, 3, 10},
        {4.4, 0, 10, 0, 4.4},
        {4.4, 10, 0, 3, 4},   // grid anchored at a = 10: 10, 7, 4, 1
        {0.6, 10, 0, 3, 1},
        {8.9, 0, 10, 4, 8},
        {9.1, 0, 10, 4, 10},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(snapToRange(c.x, c.a, c.b, c.step), c.result) << c.x << " in " << c.a << ".." << c.b;
    EXPECT_DOUBLE_EQ(snapNormalisedToRange(0.44, 0, 10, 3), 3.0);
    EXPECT_DOUBLE_EQ(snapNormalisedToRange(2.0, 0, 10, 3), 10.0);
    // A step too small to form a grid leaves the value as it is instead of failing.
    EXPECT_DOUBLE_EQ(snapToRange(0.5, -1e308, 1e308, 1e-300), 0.5);
}

TEST(ValueCurves, FindNearest) {
    const float table[] = {1.0f, 2.0f, 4.0f};
    struct Case { float value, nearest; };
    // 3.0 lies midway between 2 and 4, and the tie goes to the earlier entry.
    const Case cases[] = {{3.0f, 2.0f}, {3.1f, 4.0f}, {0.0f, 1.0f}, {9.0f, 4.0f}, {2.0f, 2.0f}};
    for (const auto& c : cases)
        EXPECT_EQ(*findNearest(table, table + 3, c.value), c.nearest) << c.value;
    // An empty table returns its end pointer, which a caller must not dereference.
    EXPECT_EQ(findNearest(table, table, 1.0f), table);
}

TEST(ValueCurves, NumberTexts) {
    struct Case { float x; int decimals; const char* text; };
    // Halves round away from zero, unlike printf, which would turn 2.5 into "2" and the exactly
    // stored 7.25 into "7.2". A result that rounds to zero loses its minus sign.
    const Case values[] = {
        {-0.0001f, 2, "0.00"}, {2.5f, 0, "3"}, {-2.5f, 0, "-3"}, {7.25f, 1, "7.3"},
        {-7.25f, 1, "-7.3"}, {0.0f, 2, "0.00"}, {-0.0f, 1, "0.0"}, {1234.5678f, 2, "1234.57"},
    };
    for (const auto& c : values)
        EXPECT_EQ(formatValue(c.x, c.decimals), juce::String(c.text)) << c.x;

    struct Trim { float x; const char* text; };
    const Trim trimmed[] = {{1.5f, "1.5"}, {2.0f, "2"}, {0.000004f, "0"}, {-0.25f, "-0.25"}, {100.0f, "100"}};
    for (const auto& c : trimmed)
        EXPECT_EQ(formatTrimmed(c.x), juce::String(c.text)) << c.x;

    struct Dbl { double x; int decimals; const char* text; };
    // The number of decimals is an upper limit, since trailing zeros are dropped. Those of the
    // whole part must stay: 100 is not cut to 1.
    const Dbl doubles[] = {{1.2500, 3, "1.25"}, {2.0, 2, "2"}, {100.0, 0, "100"}, {3.14159, 2, "3.14"}};
    for (const auto& c : doubles)
        EXPECT_EQ(formatDouble(c.x, c.decimals), juce::String(c.text)) << c.x;
}

TEST(ValueCurves, NumberTextsIgnoreTheProcessLocale) {
    // A host may switch the process to a locale with a decimal comma. Build
    // one in a temporary folder (glibc reads LOCPATH on every setlocale).
    const juce::File dir = juce::File::createTempFile("locales");
    ASSERT_TRUE(dir.createDirectory());
    const juce::String command = "localedef -i de_DE -f UTF-8 '" + dir.getFullPathName() + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(command.toRawUTF8()) != 0) {
        dir.deleteRecursively();
        GTEST_SKIP() << "cannot build a locale with a decimal comma here";
    }
    const char* oldPath = std::getenv("LOCPATH");
    // Copied because the setenv below may invalidate the pointer from getenv. The pointer is later
    // compared with null just to tell an unset variable from an empty one.
    const std::string savedPath = oldPath != nullptr ? oldPath : "";
    setenv("LOCPATH", dir.getFullPathName().toRawUTF8(), 1);
    const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    if (switched) {
        // The checks in this block are EXPECTs, so a failure doesn't leave the function before the
        // locale, the variable and the folder are restored.
        char buffer[16];
        std::snprintf(buffer, sizeof(buffer), "%.1f", 7.3);
        EXPECT_STREQ(buffer, "7,3"); // the locale is really in force
        EXPECT_EQ(formatValue(7.25f, 1), "7.3");
        EXPECT_EQ(formatTrimmed(1.5f), "1.5");
        EXPECT_EQ(formatDouble(1.25, 2), "1.25");
        std::setlocale(LC_NUMERIC, "C");
    }
    if (oldPath != nullptr)
        setenv("LOCPATH", savedPath.c_str(), 1);
    else
        unsetenv("LOCPATH");
    dir.deleteRecursively();
    if (!switched)
        GTEST_SKIP() << "the built locale could not be selected";
}

TEST(ValueCurves, DateTexts) {
    const juce::Time now(2024, 0, 1, 9, 30, 0, 0, true); // 1 January 2024, 09:30 local
    struct Case { juce::Time t; bool withSeconds; const char* text; };
    // Months count from 0 in juce::Time. The current time is passed in, so the result doesn't
    // depend on the day of the run. The day before gets its full date here because the year
    // differs; within a year it reads "Yesterday", as checked below.
    const Case cases[] = {
        {juce::Time(2024, 0, 1, 8, 5, 7, 0, true), false, "Today, 08:05"},
        {juce::Time(2024, 0, 1, 8, 5, 7, 0, true), true, "Today, 08:05:07"},
        {juce::Time(2023, 11, 31, 23, 59, 0, 0, true), false, "31 Dec 2023, 23:59"}, // across the new year
        {juce::Time(2024, 0, 2, 10, 0, 0, 0, true), false, "02 Jan 2024, 10:00"},    // the future
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatDate(c.t, false, c.withSeconds, now), juce::String(c.text));
    const juce::Time march(2024, 2, 5, 12, 0, 0, 0, true);
    EXPECT_EQ(formatDate(juce::Time(2024, 2, 4, 23, 1, 0, 0, true), false, false, march), "Yesterday, 23:01");
    // With the second argument true, the result is the locale's short date alone, and the request
    // for seconds has no effect.
    EXPECT_EQ(formatDate(juce::Time(2024, 2, 4, 23, 1, 0, 0, true), true, true, march),
              juce::Time(2024, 2, 4, 23, 1, 0, 0, true).formatted("%x"));
}

TEST(ValueCurves, FitRectangle) {
    const juce::Rectangle<float> content(0, 0, 2, 1), area(10, 10, 100, 100);
    struct Case { int justification; juce::Rectangle<float> result; };
    // 0 to 8 number a 3 by 3 grid row by row: j / 3 is the row and j % 3 the column. The 2 by 1
    // content scales to 100 by 50, so just the row shows: y = 10, 10 + 50 / 2 = 35, or 10 + 50 =
    // 60. For 9 the scaled content sits at the origin.
    const Case cases[] = {
        {0, {10, 10, 100, 50}}, {4, {10, 35, 100, 50}}, {8, {10, 60, 100, 50}}, {9, {0, 0, 100, 50}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fitRectangle(content, area, c.justification), c.result) << c.justification;
    // A tall content fills the height; middle-left and bottom-right columns.
    EXPECT_EQ(fitRectangle({0, 0, 1, 2}, area, 3), juce::Rectangle<float>(10, 10, 50, 100));
    EXPECT_EQ(fitRectangle({0, 0, 1, 2}, area, 5), juce::Rectangle<float>(60, 10, 50, 100));
}

TEST(ValueCurves, SteppedAttributes) {
    juce::XmlElement e("P");
    EXPECT_FALSE(rescaleSteppedAttribute(e, "Mode", 4, 3));
    EXPECT_FALSE(e.hasAttribute("Mode"));

    // The step index is kept and the value becomes index / (new count - 1): the last of 4 steps
    // has index 3, and 3 / (5 - 1) = 0.75.
    e.setAttribute("Mode", 1.0); // the last of 4 steps
    EXPECT_TRUE(rescaleSteppedAttribute(e, "Mode", 4, 5));
    EXPECT_DOUBLE_EQ(e.getDoubleAttribute("Mode"), 0.75);

    e.setAttribute("Mode", 0.4); // step 1 of 4
    EXPECT_TRUE(rescaleSteppedAttributeAs(e, "Mode", "Mode2", 4, 5));
    EXPECT_DOUBLE_EQ(e.getDoubleAttribute("Mode2"), 0.25);
    EXPECT_DOUBLE_EQ(e.getDoubleAttribute("Mode"), 0.4);

    // The function maps the old index to the new one: 0.4 is step 1, which becomes 3, and 3 / 4 =
    // 0.75.
    EXPECT_TRUE(remapSteppedAttribute(e, "Mode", 4, 5, [](int s) { return s + 2; }));
    EXPECT_DOUBLE_EQ(e.getDoubleAttribute("Mode"), 0.75);

    e.setAttribute("Bad", "x"); // unreadable reads as 0
    EXPECT_TRUE(rescaleSteppedAttribute(e, "Bad", 4, 3));
    EXPECT_DOUBLE_EQ(e.getDoubleAttribute("Bad"), 0.0);
}
