// The parameter monitor over a small fake reader, the scale arithmetic and
// the product's colour schemes.
#include "core/parameters/ParameterInterfaces.h"
#include "editor/EditorScale.h"
#include "editor/LyrantSchemes.h"
#include "editor/ParameterMonitor.h"
#include "editor/ProductWidgets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

// The tests write straight into the public `values`, and the monitor reads them back through
// getValue(). The other methods give fixed answers, so a test that needs names, steps or locks has
// to extend them. Each value starts at 0.5.
class FakeReader : public ParameterReader {
public:
    explicit FakeReader(int count) : values(static_cast<size_t>(count), 0.5f) {}
    int getParameterCount() const override { return static_cast<int>(values.size()); }
    juce::String getIdentifier(int) const override { return {}; }
    float getValueForText(int, const juce::String&) const override { return 0.0f; }
    int findParameterByKey(const std::pair<int, int>&) const override { return -1; }
    std::pair<int, int> getParameterKey(int) const override { return {0, 0}; }
    // The index is not checked, so callers must stay within 0 to getParameterCount() - 1.
    float getValue(int index) const override { return values[static_cast<size_t>(index)]; }
    float getDefaultValue(int) const override { return 0.0f; }
    juce::String getValueText(int) const override { return {}; }
    int getNumSteps(int) const override { return 0; }
    juce::String getTextForStep(int, int) const override { return {}; }
    juce::String getTextForValue(int, float) const override { return {}; }
    juce::String getDisplayTextForStep(int, int) const override { return {}; }
    bool isLocked(int) const override { return false; }

    std::vector<float> values;
};

// Keeps the calls in arrival order, so a test can check both the order of the reports and how many
// there were.
struct Recorder : ParameterMonitor::Listener {
    void parameterChanged(int index, float value) override { seen.emplace_back(index, value); }
    std::vector<std::pair<int, float>> seen;
};

} // namespace

TEST(ParameterMonitor, ReportsMovesOfAMillionthOnceInIndexOrder) {
    FakeReader reader(4);
    ParameterMonitor monitor(reader);
    Recorder all, onlyTwo;
    monitor.addListener(&all);
    monitor.addListener(&onlyTwo, 2);

    // Floats near 0.5 lie about 0.00000006 apart, so this sum really changes the stored value by
    // some eight steps. The FALSE below therefore comes from the threshold and not from rounding.
    reader.values[1] += 0.0000005f;  // below the threshold
    EXPECT_FALSE(monitor.poll());
    EXPECT_TRUE(all.seen.empty());

    // Index 3 is written before index 2, so the order 2, 3 found below must come from the index
    // and not from the order of the writes.
    reader.values[3] = 0.9f;
    // A move of two millionths, just over the threshold.
    reader.values[2] = 0.500002f;
    EXPECT_TRUE(monitor.poll());
    ASSERT_EQ(all.seen.size(), 2u);
    EXPECT_EQ(all.seen[0].first, 2);
    EXPECT_EQ(all.seen[1].first, 3);
    // Registered for index 2, this listener hears nothing of the move of index 3 in the same poll.
    ASSERT_EQ(onlyTwo.seen.size(), 1u);
    EXPECT_EQ(onlyTwo.seen[0].first, 2);

    // Reported once: the snapshot holds the new value.
    EXPECT_FALSE(monitor.poll());
    EXPECT_EQ(all.seen.size(), 2u);

    // A move and its return between two polls is not reported.
    reader.values[0] = 0.1f;
    // The last poll left 0.5 in the snapshot for index 0, and poll() compares with that snapshot,
    // so the 0.1 in between leaves no trace.
    reader.values[0] = 0.5f;
    EXPECT_FALSE(monitor.poll());

    monitor.removeListener(&all);
    reader.values[2] = 0.0f;
    // The removed listener stays at two entries while the one for index 2 goes from one to two, so
    // removing one listener leaves the other registered.
    EXPECT_TRUE(monitor.poll());
    EXPECT_EQ(all.seen.size(), 2u);
    EXPECT_EQ(onlyTwo.seen.size(), 2u);
}

TEST(EditorScale, ClampsDamagedAndExtremeValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Finite values go to the nearer end of 0.5 to 4.0, but infinities and NaN give 1.0. So 1e6
    // becomes 4.0 while +inf becomes 1.0.
    const std::vector<std::pair<double, double>> clamps = {
        {1.0, 1.0}, {0.0, 0.5}, {-2.0, 0.5}, {1e6, 4.0}, {nan, 1.0}, {inf, 1.0}, {-inf, 1.0}, {2.25, 2.25}};
    for (const auto& [in, out] : clamps)
        EXPECT_EQ(editor::clampScale(in), out) << in;

    // The whole text must be a number: "2x" falls back to 1.0 instead of being read as 2, though
    // spaces around a number are accepted. A readable number is then clamped, as "1e6" to 4.0
    // shows.
    const std::vector<std::pair<const char*, double>> texts = {
        {"1.5", 1.5}, {"0", 0.5}, {"-1", 0.5}, {"1e6", 4.0}, {"nan", 1.0}, {"inf", 1.0},
        {"abc", 1.0}, {"", 1.0},  {"2x", 1.0}, {" 3 ", 3.0}};
    for (const auto& [in, out] : texts)
        EXPECT_EQ(editor::parseScale(in), out) << in;

    // The scale is the width divided by the unscaled width, then clamped: 409 / 818 is 0.5, 300 /
    // 818 is about 0.37 and is raised to 0.5, and 3272 / 818 is 4.0.
    const std::vector<std::pair<int, double>> widths = {{818, 1.0}, {409, 0.5}, {300, 0.5}, {3272, 4.0},
                                                        {100000, 4.0}, {0, 0.5}};
    for (const auto& [w, s] : widths)
        EXPECT_EQ(editor::scaleForWidth(w, 818), s) << w;
    // The second argument is the unscaled width, so the same rule serves a window of another base
    // size: 507 / 1014 is 0.5.
    EXPECT_EQ(editor::scaleForWidth(1014, 1014), 1.0);
    EXPECT_EQ(editor::scaleForWidth(507, 1014), 0.5);
}

TEST(EditorScale, KeysFollowTheWrapperByName) {
    using W = juce::AudioProcessor::WrapperType;
    // The key is built from two choices: false as the first argument puts "Fx" in front, and the
    // standalone wrapper puts "App" before "UiScale". Other wrappers, the undefined one included,
    // share the plugin key.
    EXPECT_EQ(editor::scaleKey(false, W::wrapperType_VST), "FxUiScale");
    EXPECT_EQ(editor::scaleKey(false, W::wrapperType_Standalone), "FxAppUiScale");
    EXPECT_EQ(editor::scaleKey(true, W::wrapperType_VST), "UiScale");
    EXPECT_EQ(editor::scaleKey(true, W::wrapperType_Standalone), "AppUiScale");
    EXPECT_EQ(editor::scaleKey(true, W::wrapperType_VST3), "UiScale");
    EXPECT_EQ(editor::scaleKey(false, W::wrapperType_Undefined), "FxUiScale");
}

TEST(LyrantSchemes, LightThenDarkWithTheProductKeys) {
    auto schemes = createLyrantSchemes();
    ASSERT_EQ(schemes.size(), 2u);
    const auto& light = *schemes[0];
    const auto& dark = *schemes[1];
    EXPECT_EQ(light.getName(), "Light");
    EXPECT_EQ(dark.getName(), "Dark");

    const char* colourKeys[] = {"lyr-outer-group", "lyr-param-label", "lyr-param-value", "lyr-widget-background",
                                "lyr-divider", "lyr-divider-highlight", "lyr-vu-background", "lyr-section-label",
                                "lyr-slider-fill", "lyr-eq-thumb-outer", "lyr-rotary-knob-highlight",
                                "lyr-rotary-knob-notch", "lyr-rotary-knob-indent", "lyr-rotary-knob-recess",
                                "lyr-rocker-icon--off-unchecked", "lyr-rocker-icon--on-unchecked",
                                "lyr-rocker-icon--off-checked", "lyr-rocker-icon--on-checked",
                                "lyr-rocker-background", "lyr-rocker-border--on", "lyr-rocker-border--off",
                                "lyr-power-button--off", "lyr-power-button--on"};
    // Presence is asked for with hasColour() because getColour() answers an unknown key with
    // transparent black, which could pass for a real colour.
    for (const char* key : colourKeys) {
        EXPECT_TRUE(light.hasColour(key)) << key;
        EXPECT_TRUE(dark.hasColour(key)) << key;
    }
    // These keys hold gradients, read through getGradient(). A usable one needs at least two
    // colour stops.
    for (const char* key : {"lyr-rotary-knob-outline", "lyr-rotary-knob-edge", "lyr-rotary-knob-top",
                            "lyr-rotary-recess-highlight", "lyr-rocker-thumb"}) {
        const auto g = light.getGradient(key);
        EXPECT_GE(g.getNumColours(), 2) << key;
        EXPECT_TRUE(g.isRadial) << key;
        EXPECT_GE(dark.getGradient(key).getNumColours(), 2) << key;
    }
    const auto edge = dark.getGradient("lyr-rotary-knob-edge");
    // Fatal on a mismatch, because stops 1 and 3 are read by index next.
    ASSERT_EQ(edge.getNumColours(), 4);
    EXPECT_DOUBLE_EQ(edge.getColourPosition(1), 0.45);
    EXPECT_EQ(edge.getColour(3), juce::Colour(0xFF181818));

    EXPECT_EQ(light.getColour("background"), juce::Colour(0xFFBABABE));
    EXPECT_EQ(dark.getColour("background"), juce::Colour(0xFF191C2A));
    EXPECT_EQ(light.getColour("program-name-background"), juce::Colour(0x00000000));
    EXPECT_EQ(dark.getColour("lyr-section-label"), juce::Colour(0xFF36A6E2));
    EXPECT_EQ(light.getColour("lyr-rocker-border--off"), juce::Colour(0xFFFFFFFF));
    EXPECT_EQ(dark.getColour("lyr-rocker-border--off"), juce::Colour(0xFF606060));
    // The generic framework keys stay the base scheme's.
    EXPECT_TRUE(light.hasColour("footer"));
    EXPECT_TRUE(dark.hasColour("footer"));
    // An unknown key yields the same transparent black that "program-name-background" has in this
    // scheme, so a lookup result alone does not tell the two apart.
    EXPECT_EQ(light.getColour("no-such-key"), juce::Colour(0x00000000));
}

TEST(ProductDecorations, DividersFollowTheSchemeAndSkipATransparentHighlight) {
    theme::UiColourSchemes schemes;
    // The range expression keeps the returned vector alive for the whole loop, so each scheme can
    // be moved out of it into the set.
    for (auto& s : createLyrantSchemes())
        schemes.addScheme(std::move(s));
    // Built before a scheme is selected, so its later colour can only come from the notification;
    // `divider` below is built afterwards and reads the scheme at construction.
    Divider unselected(schemes);
    EXPECT_EQ(unselected.getLineColour(), juce::Colour(0x00000000));  // no scheme yet

    schemes.selectScheme("Light");
    Divider divider(schemes);
    // Two pixels high: the highlight goes in row 0 and the line in row 1, the two rows that
    // pixelsAt() samples.
    divider.setBounds(0, 0, 20, 2);
    EXPECT_EQ(divider.getLineColour(), juce::Colour(0xFFFFFFFF));
    EXPECT_EQ(unselected.getLineColour(), juce::Colour(0xFFFFFFFF));  // told of the selection

    // Paints the component into a cleared ARGB image without a window. A pixel that was not
    // painted keeps alpha 0, which is how a skipped line is recognised.
    auto pixelsAt = [&](juce::Component& c) {
        juce::Image image(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g(image);
        c.paintEntireComponent(g, false);
        return std::make_pair(image.getPixelAt(5, 0), image.getPixelAt(5, 1));
    };
    auto [top, bottom] = pixelsAt(divider);
    EXPECT_EQ(top, juce::Colour(0xFF757575));
    EXPECT_EQ(bottom, juce::Colour(0xFFFFFFFF));

    schemes.selectScheme("Dark");
    // Assigns to the existing pair of colours. The component is painted again with no call on it
    // in between, so it must have taken up the Dark colours from the selection.
    std::tie(top, bottom) = pixelsAt(divider);
    EXPECT_EQ(top.getAlpha(), 0);  // the highlight line is skipped
    EXPECT_EQ(bottom, juce::Colour(0xFF202020));

    schemes.selectScheme("Light");
    // Both are built under Light. The group is checked before and after the switch, the backer
    // after it, so both must follow the change to Dark.
    OuterGroup group(schemes);
    LabelBacker backer(schemes);
    EXPECT_EQ(group.getFillColour(), juce::Colour(0xFFE9E8E9));
    schemes.selectScheme("Dark");
    EXPECT_EQ(group.getFillColour(), juce::Colour(0xFF36393F));
    EXPECT_EQ(backer.getFillColour(), juce::Colour(0xFF3F4248));
}
