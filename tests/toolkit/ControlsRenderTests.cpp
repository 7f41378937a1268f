// A panel of the parameter-bound controls and command buttons, placed
// through a registry as an editor does, drawn to a PNG for review.
#include "ControlTestSupport.h"
#include "ToolkitTestSupport.h"
#include "toolkit/controls/ComboBase.h"
#include "toolkit/controls/CommandButtons.h"
#include "toolkit/controls/ImagePanels.h"
#include "toolkit/controls/ParameterButtons.h"
#include "toolkit/controls/RotaryBase.h"
#include "toolkit/controls/SDFSlider.h"
#include "toolkit/graphics/Icons.h"
#include "toolkit/widgets/WidgetRegistry.h"

#include <gtest/gtest.h>

using namespace control_test;

namespace {

// 256 frames of a knob with a pointer from -135 to +135 degrees.
juce::Image makeKnobStrip(int side) {
    // The frames lie side by side, so frame f starts at x = f * side: for a side of 64 the strip
    // is 16384 by 64.
    juce::Image strip(juce::Image::ARGB, side * 256, side, true);
    juce::Graphics g(strip);
    for (int f = 0; f < 256; ++f) {
        // Shrinking by 8% of the side on each edge (5.12 for 64) keeps the outline and its soft
        // rim from running into the neighbouring frame.
        const auto area = juce::Rectangle<float>(static_cast<float>(f * side), 0, static_cast<float>(side),
                                                 static_cast<float>(side))
                              .reduced(side * 0.08f);
        g.setColour(juce::Colour(0xff3a3a3a));
        g.fillEllipse(area);
        g.setColour(juce::Colour(0xff8a8a8a));
        g.drawEllipse(area, 1.5f);
        // Dividing by 255 rather than 256 makes the last frame land on +135 degrees; frame 0 is at
        // -135 and frame 128 at about +0.5, just right of straight up.
        const float angle = juce::degreesToRadians(-135.0f + 270.0f * static_cast<float>(f) / 255.0f);
        const auto c = area.getCentre();
        const float r = area.getWidth() * 0.4f;
        g.setColour(juce::Colour(0xffff9f1c));
        // The angle is measured clockwise from straight up, hence sine for x and minus cosine for
        // y, as y grows downwards. At +135 the pointer ends at the lower right.
        g.drawLine(c.x, c.y, c.x + r * std::sin(angle), c.y - r * std::cos(angle), 3.0f);
    }
    return strip;
}

struct PaintedSlider : SDFSlider {
    PaintedSlider() {
        setSize(30, 120);
        setTrackBounds({10, 10, 10, 100});
    }
    float positionToValue(int y) override {
        // The top of the track is 1 and the bottom 0: with the track at y 10 and 100 high, y = 10
        // gives 1, y = 60 gives 0.5 and y = 110 gives 0. Positions beyond the track are clamped.
        // The float cast comes before the division, which would otherwise truncate.
        return juce::jlimit(0.0f, 1.0f, 1.0f - static_cast<float>(y - trackBounds.getY()) / trackBounds.getHeight());
    }
    void paint(juce::Graphics& g) override {
        g.setColour(juce::Colour(0xff555555));
        g.fillRect(trackBounds.withSizeKeepingCentre(4, trackBounds.getHeight()));
        // The inverse of positionToValue(): a value of 0.6 puts y at 110 - 60 = 50, and the six
        // pixel handle is centred there, from 47 to 53.
        const int y = trackBounds.getBottom() - static_cast<int>(value * trackBounds.getHeight());
        g.setColour(juce::Colour(0xffd8d8d8));
        g.fillRect(juce::Rectangle<int>(trackBounds.getX() - 2, y - 3, trackBounds.getWidth() + 4, 6));
    }
};

struct PaintedRadio : RadioButtonBase {
    void paint(juce::Graphics& g) override {
        g.setColour(isSelected() ? juce::Colour(0xffff9f1c) : juce::Colour(0xff505050));
        g.fillRoundedRectangle(getContentBounds().toFloat().reduced(1), 3.0f);
        g.setColour(juce::Colours::white);
        g.drawText(juce::String(getPosition() + 1), getLocalBounds(), juce::Justification::centred);
    }
};

// The registry calls below pass a position but no size, so the creator sets the size itself.
// Ownership passes out with the raw pointer.
Widget* makePaintedRadio() {
    auto* r = new PaintedRadio();
    r->setSize(24, 20);
    return r;
}

} // namespace

TEST(OnScreenControlsRender, PanelOfControls) {
    FakeCore core;
    // The keys match the {n} lists below: 0 and 1 drive the knobs, 2 both toggles, 3 the radios
    // and the box, 4 the slider.
    core.values = {{0, 0.7f}, {1, 0.3f}, {2, 1.0f}, {3, 0.5f}, {4, 0.6f}};
    core.undoable = true;
    PerFrame frames;
    WidgetFactory factory;
    factory.registerCreator(19, ImagePanel::create);
    factory.registerCreator(5, makePaintedRadio);
    factory.registerCreator(6, SDFButton::create);
    factory.registerCreator(7, SVGToggleButton::create);
    factory.registerCreator(3, SvgCommandButton::create);
    // This creator needs the test's own frames and core, so it is a lambda that captures them by
    // reference; both are declared before the factory and therefore outlive it.
    factory.registerFunction(10, [&] { return UndoRedoButton::create(frames, core); });
    factory.registerCreator(11, ContainerWidget::create);
    ParameterListenerRegistry listeners;
    juce::Component editor;
    editor.setSize(420, 200);
    WidgetRegistry registry;
    registry.initialise(&editor, &factory, &listeners, &core, &core, &core, nullptr, &core, &core);

    // The id 9029 matters because createWidgetIn() below names its parent by id instead of by
    // pointer.
    auto* background = dynamic_cast<ImagePanel*>(registry.createWidget(&editor, 19, 9029, {}, 0, 0, true));
    ASSERT_NE(background, nullptr);
    background->setSize(420, 200);
    background->fillWithColour(juce::Colour(0xff262626));

    auto* section = dynamic_cast<ContainerWidget*>(registry.createWidgetIn(9029, 11, 9030, {}, 250, 10, true));
    section->setSize(160, 180);
    section->setBackgroundColour(juce::Colour(0xff303a44));

    const auto strip = makeKnobStrip(64);
    for (int i = 0; i < 2; ++i) {
        auto* knob = new SDFRotary();
        knob->setSize(80, 110);
        knob->setKnobBounds({8, 20, 64, 64});
        knob->setFilmstrip(strip, 64, 64);
        knob->setLabel(i == 0 ? "CUTOFF" : "DEPTH");
        knob->setLabelBounds({0, 0, 80, 18});
        knob->setLabelColour(juce::Colour(0xffd8d8d8));
        knob->setLabelBackground(juce::Colour(0xff3c3c3c));
        knob->setValueTextBounds({0, 88, 80, 18});
        knob->setValueTextColour(juce::Colour(0xffff9f1c));
        registry.addWidget(background, knob, registry.nextWidgetId(), {i}, 10 + 85 * i, 10, true);
    }
    registry.addWidget(background, new PaintedSlider(), registry.nextWidgetId(), {4}, 190, 10, true);

    for (int p = 0; p < 4; ++p) {
        // All four radios are bound to parameter 3 and differ in position and x, which runs 10,
        // 38, 66, 94.
        auto* radio = dynamic_cast<RadioButtonBase*>(registry.createWidgetIn(9030, 5, registry.nextWidgetId(), {3},
                                                                             10 + 28 * p, 10, true));
        radio->setPosition(p, 3);
    }
    auto* toggle = dynamic_cast<SDFButton*>(registry.createWidgetIn(9030, 6, registry.nextWidgetId(), {2}, 10, 40, true));
    toggle->setSize(40, 20);
    auto pill = [](juce::Colour c) {
        juce::Image image(juce::Image::ARGB, 40, 20, true);
        juce::Graphics g(image);
        g.setColour(c);
        g.fillRoundedRectangle(0, 0, 40, 20, 9.0f);
        return image;
    };
    toggle->setImages(pill(juce::Colour(0xff505050)), pill(juce::Colour(0xff4caf50)), pill(juce::Colour(0xff2e7d32)),
                      {});
    auto* check = dynamic_cast<SVGToggleButton*>(registry.createWidgetIn(9030, 7, registry.nextWidgetId(), {2}, 60, 40, true));
    check->setSize(20, 20);
    check->setDrawables("framework/unchecked.svg", {}, {}, "framework/checked.svg", {}, {});

    auto* box = new MetroBox();
    box->setSize(140, 22);
    box->setTextColour(juce::Colour(0xffd8d8d8));
    box->setBackgroundColour(juce::Colour(0xff455a64));
    registry.addWidget(section, box, registry.nextWidgetId(), {3}, 10, 70, true);
    box->mouseEnter(mouseAt(*box, {5, 5})); // hovered: with its background

    int x = 10;
    for (const auto* name : {"framework/prev.svg", "framework/next.svg"}) {
        // x is 10 on the first pass and 40 on the second, so the ids are 1001 and 1002.
        auto* button = dynamic_cast<SvgCommandButton*>(registry.createWidgetIn(9030, 3, 1001 + (x > 10 ? 1 : 0), {}, x, 110, true));
        button->setSize(24, 24);
        std::shared_ptr<juce::Drawable> picture = gfx::loadIcon(name, juce::Colour(0xffd8d8d8));
        button->setDrawables(picture, nullptr, nullptr);
        x += 30;
    }
    for (bool redo : {false, true}) {
        auto* button = dynamic_cast<UndoRedoButton*>(
            registry.createWidgetIn(9030, 10, redo ? 1023 : 1022, {}, x, 110, true));
        button->setSize(24, 24);
        button->setRedo(redo);
        x += 30;
    }
    frames.tick(); // undo enabled, redo greyed

    // At scale 2 the 420 by 200 editor gives an 840 by 400 image, so editor coordinates are
    // doubled when a pixel is read: (265, 60) inside the toggle becomes (530, 120).
    const auto image = editor.createComponentSnapshot(editor.getLocalBounds(), true, 2.0f);
    const auto file = toolkit_test::saveRender(image, "parameter-controls");
    EXPECT_TRUE(file.existsAsFile());
    // The toggle shows its on image.
    EXPECT_EQ(image.getPixelAt(2 * (250 + 10 + 5), 2 * (10 + 40 + 10)), juce::Colour(0xff4caf50));
    // A juce::Component does not delete its children, and these were handed over as raw pointers.
    // The background's go first, since the background is itself a child of the editor and is
    // destroyed by the second call.
    background->deleteAllChildren();
    editor.deleteAllChildren();
}
