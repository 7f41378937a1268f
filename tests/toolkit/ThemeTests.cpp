/*
 * Checks colour schemes, the fixed palette and the recolouring of SVG icons by reading back
 * colours, path points and pixels. The scheme test lets several listeners append to one shared
 * string, so the number and order of their calls can be compared as text. The icon tests find a
 * group by its id and collect the colours below it depth first. The last test paints the same
 * building blocks into one picture and checks only that it was saved.
 */
#include "ToolkitTestSupport.h"

#include "core/resources/SharedResources.h"
#include "toolkit/graphics/Icons.h"
#include "toolkit/graphics/SvgComp.h"
#include "toolkit/theme/ColourSchemes.h"
#include "toolkit/theme/Palette.h"

#include <gtest/gtest.h>

#include <string>

using theme::UiColourScheme;
using theme::UiColourSchemes;

namespace {

// The LightScheme constructor runs first, so setColours replaces just this one key and the others,
// such as footer, keep their base values.
struct ProductLight : theme::LightScheme {
    ProductLight() : LightScheme("Light") { setColours({{"background", juce::Colour(0xff123456)}}); }
};

// Writes its entry before it runs the action. If the action selects another scheme, the entries of
// that nested round therefore follow this one. The log is held by reference and must outlive the
// recorder.
struct Recorder : UiColourSchemes::Listener {
    Recorder(std::string n, std::string& l) : name(std::move(n)), log(l) {}
    void colourSchemeChanged(const UiColourScheme& s) override {
        log += name + ":" + s.getName().toStdString() + " ";
        if (action)
            action();
    }
    std::string name;
    std::string& log;
    std::function<void()> action;
};

} // namespace

TEST(ColourSchemes, KeysDefaultsAndOverrides) {
    ProductLight light;
    theme::DarkScheme dark("Dark");
    EXPECT_EQ(light.getColour("background"), juce::Colour(0xff123456)); // the derived scheme wins
    EXPECT_EQ(light.getColour("footer"), juce::Colour(0xff202020));
    EXPECT_EQ(dark.getColour("midi-indicator-inner--on-out"), juce::Colour(0xff007314));
    // An unknown key gives transparent black instead of an error, so a misspelt key shows up as
    // something that is not drawn. hasColour tells the two cases apart.
    EXPECT_EQ(dark.getColour("lyr-missing"), juce::Colour(0x00000000));
    EXPECT_FALSE(dark.hasColour("lyr-missing")); // reading inserted nothing
    EXPECT_EQ(dark.getGradient("lyr-missing").getNumColours(), 0);

    const auto g = theme::makeGradient(true, {{0.0, juce::Colours::red}, {1.0, juce::Colours::blue}});
    dark.setGradients({{"lyr-knob", g}});
    const auto copy = dark.getGradient("lyr-knob");
    EXPECT_TRUE(copy.isRadial);
    ASSERT_EQ(copy.getNumColours(), 2);
    // The argument is the index of a colour stop, not a position between 0 and 1.
    EXPECT_EQ(copy.getColour(1), juce::Colours::blue);
    // The gradient carries its shape and its stops but no place: the first point is still at the
    // origin.
    EXPECT_EQ(copy.point1, juce::Point<float>());
}

TEST(ColourSchemes, SelectionNotifiesOnlyRealChangesAndSurvivesListenerChanges) {
    UiColourSchemes schemes;
    schemes.addScheme(std::make_unique<ProductLight>());
    schemes.addScheme(std::make_unique<theme::DarkScheme>("Dark"));
    EXPECT_EQ(schemes.getCurrentScheme(), nullptr); // adding does not select
    // Index 2 is one past the last scheme and gives null.
    EXPECT_EQ(schemes.getScheme(2), nullptr);

    std::string log;
    Recorder a("a", log), b("b", log), c("c", log);
    schemes.addListener(&a);
    schemes.addListener(&b);
    schemes.addListener(&b); // twice: told twice

    schemes.selectScheme("Dark");
    EXPECT_EQ(log, "a:Dark b:Dark b:Dark ");
    log.clear();
    schemes.selectScheme("Dark"); // already current
    schemes.selectScheme("dark"); // names are exact: none current, nobody told
    EXPECT_EQ(schemes.getCurrentScheme(), nullptr);
    EXPECT_EQ(log, "");
    // With no scheme current, selecting one counts as a change again, so the listeners are told.
    schemes.selectScheme("Light");
    EXPECT_EQ(log, "a:Light b:Light b:Light ");

    // a removes itself and adds c; b (twice) goes in one removal.
    log.clear();
    // Changes the listener list in the middle of a round. Removing a must not make the round skip
    // b, and c, added during it, is first told at the next selection.
    a.action = [&] {
        schemes.removeListener(&a);
        schemes.addListener(&c);
    };
    // One removal takes out both entries of b and one is added back, so the order is now a, b. If
    // an entry had stayed behind, b would appear twice in the log below.
    schemes.removeListener(&b);
    schemes.addListener(&b);
    schemes.selectScheme("Dark");
    EXPECT_EQ(log, "a:Dark b:Dark ");
    log.clear();
    schemes.selectScheme("Light");
    EXPECT_EQ(log, "b:Light c:Light ");

    // A listener that selects another scheme: everybody ends on the newer
    // one, also those the outer pass reaches afterwards.
    log.clear();
    b.action = [&] {
        b.action = nullptr;
        schemes.selectScheme("Light");
    };
    // b is told Dark and selects Light, which starts an inner round telling b and c. The outer
    // round then goes on to c and passes the scheme current by now, so c hears Light twice and
    // never Dark.
    schemes.selectScheme("Dark");
    EXPECT_EQ(log, "b:Dark b:Light c:Light c:Light ");
    EXPECT_EQ(schemes.getCurrentScheme()->getName(), "Light");
}

namespace {
// Only the start points and line ends are collected. Closing elements are skipped, so a closed
// triangle gives exactly three points.
std::vector<juce::Point<float>> pointsOf(const juce::Path& p) {
    std::vector<juce::Point<float>> points;
    for (juce::Path::Iterator it(p); it.next();)
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            points.emplace_back(it.x1, it.y1);
    return points;
}
} // namespace

TEST(Palette, FixedColoursRowsAndArrows) {
    EXPECT_EQ(ColourPalette(0), juce::Colour(0xff22222c));
    EXPECT_EQ(ColourPalette(3), juce::Colour(0xff6398d5));
    EXPECT_EQ(ColourPalette(11), juce::Colour(0xff808880));
    EXPECT_EQ(ColourPalette(16), juce::Colour(0xfff1fa8c));
    EXPECT_EQ(ColourPalette(17), juce::Colour(0xffffa500));
    EXPECT_EQ(alternateRowColour(1), juce::Colour(0xff505050));
    EXPECT_EQ(alternateRowColour(2), juce::Colour(0xff5a5a5a));
    // A row of -1 gets the same colour as the even rows although it is odd. In C++, -1 % 2 is -1
    // and not 1.
    EXPECT_EQ(alternateRowColour(-1), juce::Colour(0xff5a5a5a));
    EXPECT_EQ(selectionColour(true), ColourPalette(4));
    EXPECT_EQ(selectionColour(false), juce::Colour(0x80585858));

    using P = juce::Point<float>;
    // The tips are 2 pixels inside the top and bottom edges, here at 2 and 10. The bases are 1
    // pixel from the middle line at 6, so at 5 and 7.
    EXPECT_EQ(pointsOf(createUpDownArrows({0, 0, 20, 12})),
              (std::vector<P>{{10, 2}, {14, 5}, {6, 5}, {10, 10}, {6, 7}, {14, 7}}));
    // In 4 rows the same distances put the tips at 2 and the bases at 1 and 3. The width has
    // shrunk to nothing, so both triangles are flat and cover no area.
    EXPECT_EQ(pointsOf(createUpDownArrows({0, 0, 4, 4})),
              (std::vector<P>{{2, 2}, {2, 1}, {2, 1}, {2, 2}, {2, 3}, {2, 3}}));
}

namespace {

std::unique_ptr<juce::Drawable> svg(const char* text) {
    // The text must be well-formed XML: parse returns null for anything else, and the result is
    // dereferenced at once. The caller owns the drawable.
    return juce::Drawable::createFromSVG(*juce::XmlDocument::parse(text));
}

// Colours of the shapes below a drawable, depth first: the fill, or the
// stroke of a shape whose fill is invisible.
void collectFills(juce::Drawable* d, std::vector<juce::Colour>& out) {
    // A shape ends the descent and adds exactly one colour. Other drawables add none themselves
    // and only pass the search on to their children, in order.
    if (auto* s = dynamic_cast<juce::DrawableShape*>(d)) {
        out.push_back(s->getFill().isInvisible() ? s->getStrokeFill().colour : s->getFill().colour);
        return;
    }
    for (auto* child : d->getChildren())
        if (auto* cd = dynamic_cast<juce::Drawable*>(child))
            collectFills(cd, out);
}

// A missing group gives an empty list, so a comparison with expected colours fails in the normal
// way.
std::vector<juce::Colour> fillsOf(juce::Drawable* root, const juce::String& id) {
    std::vector<juce::Colour> fills;
    if (auto* group = gfx::findById(root, id))
        collectFills(group, fills);
    return fills;
}

} // namespace

TEST(Icons, RecolourTheIconGroupOfPackageDrawingsAtAnyDepth) {
    const auto red = juce::Colour(0xffff0000), green = juce::Colour(0xff00ff00);

    // A real package icon drawn by outlines: they take the colour on their
    // strokes and stay unfilled. The cache keeps its own drawing unchanged.
    auto undo = gfx::loadIcon("framework/undo.svg", red);
    EXPECT_EQ(fillsOf(undo.get(), "icon"), (std::vector<juce::Colour>{red, red}));
    // Points into the drawing owned by undo. It is used again at the end of the test to see the
    // stroke action's effect on the same shape.
    auto* line = dynamic_cast<juce::DrawableShape*>(gfx::findById(undo.get(), "icon")->getChildren()[0]);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->getFill().isInvisible());
    // Fetched after the first copy was recoloured, so a red stroke here would mean that the copies
    // share their shapes.
    auto again = SvgResourceHolder::getInstance()->getDrawableCopy("framework/undo.svg");
    EXPECT_NE(fillsOf(again.get(), "icon").front(), red);
    auto midi = gfx::loadIconWithColours("framework/midi.svg", {{"outer", red}, {"inner", green}});
    EXPECT_EQ(fillsOf(midi.get(), "outer"), (std::vector<juce::Colour>{red, red}));
    EXPECT_EQ(fillsOf(midi.get(), "inner"), (std::vector<juce::Colour>{green}));
    EXPECT_THROW(gfx::loadIcon("framework/none.svg", red), std::runtime_error);

    // Nested groups below "icon" are recoloured, shapes outside it and a
    // second group of the same id are not.
    auto nested = svg(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">
        <path id="outside" fill="#000000" d="M0 0h1v1h-1Z"/>
        <g id="icon"><path fill="#000000" d="M1 1h1v1h-1Z"/>
          <g id="deeper"><g><path fill="#000000" d="M2 2h1v1h-1Z"/></g></g></g>
        <g id="icon"><path fill="#000000" d="M3 3h1v1h-1Z"/></g></svg>)");
    gfx::FillGroupAction fill(red);
    EXPECT_TRUE(gfx::applyToGroup(nested.get(), "icon", fill));
    // Collects from the root and not from the group, because the shapes that must stay black lie
    // outside the first icon group. The expected order is the outside shape, the two in the group,
    // then the second group.
    std::vector<juce::Colour> all;
    collectFills(nested.get(), all);
    EXPECT_EQ(all, (std::vector<juce::Colour>{juce::Colours::black, red, red, juce::Colours::black}));
    // An unknown id and a null drawing both report false, so a caller can tell that nothing was
    // recoloured.
    EXPECT_FALSE(gfx::applyToGroup(nested.get(), "absent", fill));
    EXPECT_FALSE(gfx::applyToGroup(nullptr, "icon", fill));

    gfx::StrokeGroupAction stroke(green);
    EXPECT_TRUE(gfx::applyToGroup(undo.get(), "icon", stroke));
    EXPECT_EQ(line->getStrokeFill().colour, green);
}

TEST(Icons, SvgCompDrawsTheDrawingCentredWithItsAspect) {
    cdsp::SvgComp comp(svg(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">
        <path fill="#ff0000" d="M0 0h10v10h-10Z"/></svg>)"));
    EXPECT_FLOAT_EQ(comp.getAspectRatio(), 1.0f);
    comp.setBounds(0, 0, 80, 40);
    // At scale 1 the snapshot's pixels match the component's coordinates. The 10 x 10 drawing
    // grows to 40 x 40, limited by the height, and covers x from 20 to 59.
    const auto image = comp.createComponentSnapshot(comp.getLocalBounds(), true, 1.0f);
    // Twice as wide as the drawing: empty bands of 20 pixels left and right.
    EXPECT_EQ(image.getPixelAt(10, 20).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(40, 20), juce::Colour(0xffff0000));
    // Just inside the top left corner of the drawing, which shows that it starts at x = 20 and
    // uses the full height.
    EXPECT_EQ(image.getPixelAt(21, 1), juce::Colour(0xffff0000));
    EXPECT_EQ(image.getPixelAt(70, 20).getAlpha(), 0);
}

// A picture of the palette, both base schemes, row fills, arrows and a few
// recoloured package icons, for a person to look at (build folder,
// tests/toolkit/renders/palette.png).
TEST(Render, PaletteSchemesAndIcons) {
    juce::Image image(juce::Image::ARGB, 560, 200, true);
    juce::Graphics g(image);
    g.fillAll(juce::Colour(0xff303030));
    // The last of the 18 squares starts at 10 + 17 x 30 = 520 and ends at 546, inside the 560
    // pixel width.
    for (unsigned i = 0; i < 18; ++i) {
        g.setColour(ColourPalette(i));
        g.fillRect(10 + static_cast<int>(i) * 30, 10, 26, 26);
    }
    int x = 10;
    // Both schemes are created before the first pass. Each pass takes ownership of one and frees
    // it at its end, so s must not be used after the loop body.
    for (auto* s : std::initializer_list<UiColourScheme*>{new theme::LightScheme("Light"), new theme::DarkScheme("Dark")}) {
        const std::unique_ptr<UiColourScheme> owned(s);
        for (const char* key : {"background", "footer", "footer--hover", "program-name-background",
                                "midi-indicator-inner--on-in", "midi-indicator-inner--on-out",
                                "midi-indicator-inner--on-in-out"}) {
            g.setColour(s->getColour(key));
            g.fillRect(x, 46, 36, 26);
            x += 38;
        }
        // Seven swatches take 7 x 38 = 266 pixels, so the second scheme starts at 286 and its last
        // swatch ends at 550.
        x += 10;
    }
    for (int row = 0; row < 4; ++row) {
        const juce::Rectangle<float> r(10.0f, 82.0f + row * 14.0f, 200.0f, 13.0f);
        // The first two rows show fillRowBackground with its flag on and off, the other two
        // alternateRowColour for an even and an odd row. Rows are 14 apart and 13 high, which
        // leaves a one pixel gap.
        if (row < 2)
            fillRowBackground(g, r, row == 0);
        else {
            g.setColour(alternateRowColour(row));
            g.fillRect(r);
        }
    }
    g.setColour(ColourPalette(5));
    g.fillPath(createUpDownArrows({220, 82, 20, 28}));
    x = 260;
    for (const char* path : {"framework/undo.svg", "framework/folder.svg", "framework/search.svg",
                             "framework/add.svg", "framework/midi.svg", "plugin/power.svg"}) {
        cdsp::SvgComp icon(gfx::loadIcon(path, ColourPalette(15)));
        // The size has to be set before the snapshot, because the snapshot area is taken from the
        // component's own bounds.
        icon.setBounds(0, 0, 40, 40);
        g.drawImageAt(icon.createComponentSnapshot(icon.getLocalBounds(), true, 1.0f), x, 82);
        x += 46;
    }
    const auto file = toolkit_test::saveRender(image, "palette");
    // The picture's content is left to the eye; the test fails only if no file was written.
    EXPECT_TRUE(file.existsAsFile());
}
