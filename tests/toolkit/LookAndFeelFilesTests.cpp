/*
 * Tests the look-and-feel by calling its drawing functions on plain images and reading pixels,
 * with a visible window only in the last test. Helpers fill a canvas with a known colour, then ask
 * whether a colour occurs in an area or whether anything was drawn there, so text is checked by
 * position, not by exact glyphs. Several tests also save a picture. The look is a shared instance,
 * and each component given it is set back to none before it goes away. A counting SVG cache covers
 * when drawings are parsed and reused.
 */
#include "ToolkitTestSupport.h"

#include "core/resources/SharedResources.h"
#include "toolkit/lookandfeel/PropertiesDisplayStyle.h"
#include "toolkit/lookandfeel/SDFLookAndFeel.h"
#include "toolkit/theme/Palette.h"
#include "toolkit/title/TitleComp.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Turns an exception into its message so that it can be compared in one line. Code that does not
// throw yields "(no error)", which fails the comparison with a readable text.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// Counts the parses; can be told to parse garbage instead of the package bytes.
struct CountingSvgs : SvgResourceHolder {
    int parses = 0;
    bool broken = false;
    // Counts attempts before the result is known, so a failed parse raises the count as well.
    std::unique_ptr<juce::DrawableComposite> create(const std::uint8_t* data, std::uint32_t size) override {
        ++parses;
        static const char garbage[] = "<svg width='10' <<";
        // The garbage goes through the base class's parsing instead of faking a null result;
        // sizeof - 1 leaves out the terminating zero.
        if (broken)
            return SvgResourceHolder::create(reinterpret_cast<const std::uint8_t*>(garbage), sizeof(garbage) - 1);
        return SvgResourceHolder::create(data, size);
    }
};

// Whether any pixel of the area is near the colour.
bool hasColourIn(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 24) {
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x) {
            // Each channel may be off by the tolerance, which allows for soft edges and rounding,
            // and alpha must be above 200. Reading outside the image gives transparent, so an
            // overhanging area cannot match there.
            const auto p = image.getPixelAt(x, y);
            if (std::abs(p.getRed() - colour.getRed()) <= tolerance &&
                std::abs(p.getGreen() - colour.getGreen()) <= tolerance &&
                std::abs(p.getBlue() - colour.getBlue()) <= tolerance && p.getAlpha() > 200)
                return true;
        }
    return false;
}

// Whether any pixel of the area differs from the colour (something was drawn there).
bool drawnIn(const juce::Image& image, juce::Rectangle<int> area, juce::Colour background) {
    // The comparison is exact, so one soft-edge pixel is enough. The area must stay inside the
    // image: pixels outside read as transparent and would count as drawn.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt(x, y) != background)
                return true;
    return false;
}

juce::Image canvas(int w, int h, juce::Colour fill) {
    juce::Image image(juce::Image::ARGB, w, h, true);
    juce::Graphics(image).fillAll(fill);
    return image;
}

} // namespace

TEST(SvgCache, ParsesEachNameOnceAndRefusesBrokenSvgLikeAMissingFile) {
    CountingSvgs svgs;
    auto* folder = svgs.get("framework/folder.svg");
    ASSERT_NE(folder, nullptr);
    // The same pointer comes back, so callers share one drawing that the cache keeps.
    EXPECT_EQ(svgs.get("framework/folder.svg"), folder);
    svgs.get("framework/undo.svg");
    EXPECT_EQ(svgs.parses, 2);

    // Bytes that do not parse: the missing-file error, nothing cached, so the next call parses again.
    svgs.broken = true;
    EXPECT_EQ(errorOf([&] { svgs.get("framework/redo.svg"); }), "Could not find file redo.svg");
    EXPECT_EQ(errorOf([&] { svgs.get("framework/redo.svg"); }), "Could not find file redo.svg");
    // Two failed calls add two parses to the earlier two; a remembered failure would have left 3.
    EXPECT_EQ(svgs.parses, 4);
    EXPECT_EQ(errorOf([&] { svgs.get("framework/none.svg"); }), "Could not find file none.svg");
    svgs.broken = false;
    EXPECT_NE(svgs.get("framework/redo.svg"), nullptr);
    EXPECT_EQ(svgs.get("framework/folder.svg"), folder);

    // The look-and-feel's folder image is the process-wide cache's drawing; files have none.
    auto& laf = *SDFLookAndFeel::getInstance();
    EXPECT_EQ(laf.getDefaultFolderImage(), SvgResourceHolder::getInstance()->get("framework/folder.svg"));
    EXPECT_EQ(laf.getDefaultDocumentFileImage(), nullptr);
}

TEST(LookAndFeelFiles, FileRowsAndTheGoUpButton) {
    auto& laf = *SDFLookAndFeel::getInstance();
    // The thread is not started: the list is here only to hand its colours to the row drawing.
    juce::TimeSliceThread thread("rows");
    juce::DirectoryContentsList contents(nullptr, thread);
    juce::FileListComponent list(contents);
    const auto highlight = ColourPalette(2);
    // The highlight is set on the list because the row takes its selection colour from there.
    list.setColour(juce::DirectoryContentsDisplayComponent::highlightColourId, highlight);
    const auto background = juce::Colour(0xff000000);

    // A selected directory without an icon: a blue folder on the highlight.
    auto dir = canvas(400, 30, background);
    {
        juce::Graphics g(dir);
        laf.drawFileBrowserRow(g, 400, 30, {}, "Presets", nullptr, {}, {}, true, true, 0, list);
    }
    EXPECT_EQ(dir.getPixelAt(399, 1), highlight);
    EXPECT_TRUE(hasColourIn(dir, {4, 4, 24, 22}, ColourPalette(15), 8));
    EXPECT_TRUE(hasColourIn(dir, {32, 0, 80, 30}, juce::Colours::white, 40));

    // A file row 400 wide shows the name only; 451 wide adds size and date
    // columns (name 32 to 316, size 316 to 353, date 361 to 443).
    auto narrow = canvas(400, 30, background);
    auto wide = canvas(451, 30, background);
    for (auto* image : {&narrow, &wide}) {
        juce::Graphics g(*image);
        laf.drawFileBrowserRow(g, image->getWidth(), 30, {}, "Bright Strings.xml", nullptr, "12 KB", "1 Jan 2026", false,
                               false, 0, list);
    }
    EXPECT_FALSE(drawnIn(narrow, {0, 0, 30, 30}, background)); // files have no default icon
    EXPECT_TRUE(drawnIn(narrow, {32, 0, 100, 30}, background));
    EXPECT_FALSE(drawnIn(narrow, {250, 0, 150, 30}, background));
    EXPECT_TRUE(drawnIn(wide, {316, 0, 37, 30}, background));
    EXPECT_TRUE(drawnIn(wide, {361, 0, 82, 30}, background));
    EXPECT_FALSE(drawnIn(wide, {443, 0, 8, 30}, background));
    // Gaps of 8 pixels follow the size and the date, 353 to 361 and 443 to 451; a text overrunning
    // its column would show here.
    EXPECT_FALSE(drawnIn(wide, {353, 0, 8, 30}, background));
    EXPECT_TRUE(hasColourIn(wide, {361, 0, 82, 30}, juce::Colour(0xffb0b0b0), 30));

    // The go-up button: named "up", a white arrow.
    std::unique_ptr<juce::Button> up(laf.createFileBrowserGoUpButton());
    EXPECT_EQ(up->getName(), "up");
    up->setLookAndFeel(&laf);
    up->setSize(22, 22);
    const auto button = up->createComponentSnapshot(up->getLocalBounds());
    EXPECT_TRUE(hasColourIn(button, {9, 4, 4, 14}, juce::Colours::white, 8));
    up->setLookAndFeel(nullptr);

    auto strip = canvas(451, 96, background);
    {
        juce::Graphics g(strip);
        g.drawImageAt(dir, 0, 0);
        g.drawImageAt(wide, 0, 32);
        g.drawImageAt(button, 0, 66);
    }
    toolkit_test::saveRender(strip, "file-rows");
}

TEST(LookAndFeelFiles, FileBrowserLayout) {
    auto& laf = *SDFLookAndFeel::getInstance();
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory);
    juce::FileBrowserComponent browser(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                       folder, nullptr, nullptr);
    browser.setLookAndFeel(&laf);
    browser.setSize(500, 400);
    juce::Component* list = nullptr;
    juce::Button* up = nullptr;
    juce::TextEditor* name = nullptr;
    juce::ComboBox* path = nullptr;
    juce::Label* label = nullptr;
    // The browser does not hand out its parts, so they are picked from the direct children by
    // type. The list needs a cross cast, because DirectoryContentsDisplayComponent is not itself a
    // Component. Of the labels only the first is kept.
    for (auto* c : browser.getChildren()) {
        if (auto* l = dynamic_cast<juce::DirectoryContentsDisplayComponent*>(c))
            list = dynamic_cast<juce::Component*>(l);
        else if (auto* b = dynamic_cast<juce::Button*>(c))
            up = b;
        else if (auto* t = dynamic_cast<juce::TextEditor*>(c))
            name = t;
        else if (auto* cb = dynamic_cast<juce::ComboBox*>(c))
            path = cb;
        else if (auto* lb = dynamic_cast<juce::Label*>(c); lb != nullptr && label == nullptr)
            label = lb;
    }
    ASSERT_TRUE(list && up && name && path && label);
    EXPECT_EQ(path->getBounds(), juce::Rectangle<int>(8, 4, 456, 22));
    EXPECT_FALSE(path->isTextEditable());
    // With side margins of 8 the parts end at 500 - 8 = 492: the button at 470 + 22, the list at 8
    // + 484, the name at 58 + 434. Downwards, the list ends at 370 and the name field follows 4
    // later, from 374 to 396.
    EXPECT_EQ(up->getBounds(), juce::Rectangle<int>(470, 4, 22, 22));
    EXPECT_EQ(list->getBounds(), juce::Rectangle<int>(8, 30, 484, 340));
    EXPECT_EQ(name->getBounds(), juce::Rectangle<int>(58, 374, 434, 22));
    EXPECT_EQ(label->getText(), "File:");
    EXPECT_EQ(label->getHeight(), 22);
    browser.setLookAndFeel(nullptr);
}

TEST(LookAndFeelFiles, TableHeaderColumns) {
    auto& laf = *SDFLookAndFeel::getInstance();
    juce::TableHeaderComponent header;
    header.setSize(200, 24);
    auto back = canvas(200, 24, juce::Colours::red);
    {
        juce::Graphics g(back);
        laf.drawTableHeaderBackground(g, header);
    }
    EXPECT_EQ(back.getPixelAt(100, 12), juce::Colour(0xff21232d));

    struct Column {
        int width;
        bool over, down;
        int flags;
    };
    const auto sortedUp = juce::TableHeaderComponent::sortedForwards;
    const auto sortedDown = juce::TableHeaderComponent::sortedBackwards;
    auto draw = [&](const Column& c) {
        auto image = canvas(c.width, 24, juce::Colours::red);
        juce::Graphics g(image);
        laf.drawTableHeaderColumn(g, header, "Name", 1, c.width, 24, c.over, c.down, c.flags);
        return image;
    };

    // Plain, hovered and pressed backgrounds; dark border lines at the top, bottom and right.
    const std::pair<Column, juce::Colour> backgrounds[] = {
        {{100, false, false, 0}, juce::Colour(0xff282a36)},
        {{100, true, false, 0}, juce::Colour(0xff30323d)},
        {{100, true, true, 0}, juce::Colour(0xff373944)},
    };
    for (const auto& [column, colour] : backgrounds) {
        const auto image = draw(column);
        // (90, 12) is to the right of the name and inside the borders. The tolerance of 2 still
        // tells the three backgrounds apart, as they differ by at least 7 in each channel.
        EXPECT_TRUE(hasColourIn(image, {90, 12, 1, 1}, colour, 2)) << colour.toString();
        EXPECT_EQ(image.getPixelAt(50, 0), juce::Colour(0xff101010));
        EXPECT_EQ(image.getPixelAt(50, 23), juce::Colour(0xff101010));
        EXPECT_EQ(image.getPixelAt(99, 12), juce::Colour(0xff101010));
    }

    // Unsorted: text from 6. Sorted forwards: an arrow pointing up within 5 to 13 and text from 18.
    const auto plain = draw({100, false, false, 0});
    EXPECT_TRUE(drawnIn(plain, {6, 5, 10, 14}, juce::Colour(0xff282a36)));
    const auto up = draw({100, false, false, sortedUp});
    EXPECT_TRUE(hasColourIn(up, {5, 5, 8, 14}, juce::Colours::white, 8));
    // Nothing may be drawn between the arrow, which ends at 13, and the text from 18; rows 2 to 21
    // leave out the border lines.
    EXPECT_FALSE(drawnIn(up, {13, 2, 5, 20}, juce::Colour(0xff282a36)));
    EXPECT_TRUE(hasColourIn(up, {18, 5, 40, 14}, juce::Colours::white, 60));
    // Pointing up: wider at the bottom of the arrow than at its top.
    auto whiteIn = [](const juce::Image& im, int y) {
        // Only the first 18 columns are counted, so the name, which starts at 18, cannot add white
        // pixels.
        int n = 0;
        for (int x = 0; x < 18; ++x)
            n += im.getPixelAt(x, y).getBrightness() > 0.8f ? 1 : 0;
        return n;
    };
    const auto down = draw({100, false, false, sortedDown});
    // A row near the arrow's bottom is compared with one near its top: the upward arrow has more
    // white in row 14 than in row 10, the downward one less.
    EXPECT_GT(whiteIn(up, 14), whiteIn(up, 10));
    EXPECT_LT(whiteIn(down, 14), whiteIn(down, 10));

    // 12 wide and sorted: no text, an arrow 2 wide (x 5 to 7).
    const auto narrow = draw({12, false, false, sortedUp});
    EXPECT_FALSE(drawnIn(narrow, {0, 1, 5, 22}, juce::Colour(0xff282a36)));
    // Stops at column 10, since column 11 is the dark right border, and the rows run from 1 to 22
    // to skip the top and bottom lines.
    EXPECT_FALSE(drawnIn(narrow, {7, 1, 4, 22}, juce::Colour(0xff282a36)));
    EXPECT_TRUE(drawnIn(narrow, {5, 1, 2, 22}, juce::Colour(0xff282a36)));

    auto strip = canvas(220, 80, juce::Colours::black);
    {
        juce::Graphics g(strip);
        g.drawImageAt(back, 0, 0);
        g.drawImageAt(up, 0, 0);
        g.drawImageAt(draw({100, true, false, 0}), 100, 0);
        g.drawImageAt(down, 0, 28);
        g.drawImageAt(narrow, 110, 28);
    }
    toolkit_test::saveRender(strip, "table-header");
}

TEST(LookAndFeelFiles, TitleBarAndCallOutBox) {
    auto& laf = *SDFLookAndFeel::getInstance();
    const auto bg = juce::Colour(0xff303040);
    // The last argument keeps the window off the desktop; it is never shown and so counts as
    // inactive.
    juce::DocumentWindow window("Settings", bg, juce::DocumentWindow::allButtons, false);
    window.setLookAndFeel(&laf);
    auto bar = canvas(300, 26, juce::Colours::red);
    {
        juce::Graphics g(bar);
        laf.drawDocumentWindowTitleBar(window, g, 300, 26, 0, 300, nullptr, false);
    }
    // An inactive window: a gradient from bg to bg contrasted by 0.05, text
    // contrasted by 0.4, centred.
    EXPECT_TRUE(hasColourIn(bar, {2, 0, 1, 1}, bg, 2));
    // The gradient runs from top to bottom: row 0 has the plain colour and row 25, the last of 26,
    // the contrasted one.
    EXPECT_TRUE(hasColourIn(bar, {2, 25, 1, 1}, bg.contrasting(0.05f), 3));
    EXPECT_TRUE(hasColourIn(bar, {100, 0, 100, 26}, bg.contrasting(0.4f), 20));
    // Each row of the gradient is one colour, so a title on the left would break this stretch of
    // row 8.
    EXPECT_FALSE(drawnIn(bar, {0, 8, 40, 1}, bar.getPixelAt(0, 8)));
    // The window's own text colour is the one drawn, on the left.
    window.setColour(juce::DocumentWindow::textColourId, juce::Colour(0xffff8800));
    auto coloured = canvas(300, 26, juce::Colours::red);
    {
        juce::Graphics g(coloured);
        laf.drawDocumentWindowTitleBar(window, g, 300, 26, 0, 300, nullptr, true);
    }
    EXPECT_TRUE(hasColourIn(coloured, {0, 0, 60, 26}, juce::Colour(0xffff8800), 30));
    EXPECT_FALSE(hasColourIn(coloured, {0, 0, 300, 26}, juce::Colours::black, 30));
    EXPECT_TRUE(drawnIn(coloured, {0, 8, 40, 10}, coloured.getPixelAt(0, 8)));
    window.setLookAndFeel(nullptr);

    // Call-out box: the shadow is made once into the box's image, the path
    // filled with grey 0.23 at alpha 0.9 over it.
    juce::Component parent;
    parent.setSize(300, 300);
    auto content = std::make_unique<juce::Component>();
    content->setSize(80, 40);
    // The box keeps only a reference to its content, which is therefore declared first and
    // outlives it.
    juce::CallOutBox box(*content, {100, 100, 20, 20}, &parent);
    box.setLookAndFeel(&laf);
    juce::Path path;
    path.addRoundedRectangle(juce::Rectangle<float>(20.0f, 20.0f, 80.0f, 40.0f), 4.0f);
    juce::Image cache;
    auto image = canvas(box.getWidth(), box.getHeight(), juce::Colours::white);
    {
        juce::Graphics g(image);
        laf.drawCallOutBoxBackground(box, g, path, cache);
    }
    ASSERT_TRUE(cache.isValid());
    // Copying a juce::Image shares its pixels, and comparing two asks whether they are the same
    // image, not whether they look alike. The second draw must therefore have reused the shadow
    // instead of making a new one.
    const auto made = cache;
    {
        juce::Graphics g(image);
        laf.drawCallOutBoxBackground(box, g, path, cache);
    }
    EXPECT_EQ(cache, made);
    // Grey 0.23 at alpha 0.9 over the black of the shadow.
    const auto fill = juce::Colours::black.overlaidWith(juce::Colour::greyLevel(0.23f).withAlpha(0.9f));
    // The centre of the path, which covers 20 to 100 by 20 to 60. Over black the fill comes to 0.9
    // * 0.23 = 0.207, about 53 in each channel.
    EXPECT_TRUE(hasColourIn(image, {60, 40, 1, 1}, fill, 8));
    // Row 62 is just below the path's lower edge at 60, where only the shadow can darken the
    // white.
    EXPECT_LT(image.getPixelAt(60, 62).getBrightness(), 0.9f); // shadow below the box
    EXPECT_EQ(image.getPixelAt(2, 2), juce::Colours::white);
    box.setLookAndFeel(nullptr);

    auto strip = canvas(300, 26 * 2 + 4 + image.getHeight(), juce::Colours::black);
    {
        juce::Graphics g(strip);
        g.drawImageAt(bar, 0, 0);
        g.drawImageAt(coloured, 0, 28);
        g.drawImageAt(image, 0, 56);
    }
    toolkit_test::saveRender(strip, "title-bar-call-out");
}

TEST(LookAndFeelFiles, PropertiesStyleLabels) {
    // The display is built on a reference to the style, so the style is declared first and
    // outlives it.
    auto style = createPropertiesDisplayStyle();
    PropertiesDisplay display(*style);
    display.setSize(300, 200);
    struct Row : PropertyEditor {
        using PropertyEditor::PropertyEditor;
    };
    // The rows are kept as raw pointers so that their label areas can be read later. The flags are
    // sums of bits: 9 is 1 + 8, and with 0 the row draws no label.
    auto* right = new Row("Name", 9, new juce::Component, {50, 18}, false);
    auto* tall = new Row("Tall", 1, new juce::Component, {50, 40}, false);
    auto* heading = new Row("Heading", 5, new juce::Component, {50, 18}, false);
    auto* small = new Row("Small", 1 | 2 | 16, new juce::Component, {50, 18}, false);
    auto* none = new Row("Hidden", 0, new juce::Component, {50, 18}, false);
    for (auto* r : {right, tall, heading, small, none})
        display.addProperty(r);
    auto* group = display.addGroup("Group", true);
    group->addProperty(new Row("Grouped", 1, new juce::Component, {50, 18}, false));
    display.refresh();
    const auto bg = ColourPalette(1);
    const auto image = display.createComponentSnapshot(display.getLocalBounds());
    toolkit_test::saveRender(image, "properties-style");

    // Right-aligned in the label area less 10 (text ends before x 92), white.
    const auto r = right->getLabelArea();
    EXPECT_TRUE(hasColourIn(image, {60, r.getY(), 32, r.getHeight()}, juce::Colours::white, 60));
    // Three samples cut up the label column: text within 60 to 92, nothing from 92 to 100 and
    // nothing left of 40, so a left-aligned name would fail.
    EXPECT_FALSE(drawnIn(image, {92, r.getY(), 8, r.getHeight()}, bg));
    EXPECT_FALSE(drawnIn(image, {0, r.getY(), 40, r.getHeight()}, bg));
    // A 40-high label area is drawn as if it were 24 high: nothing in its lower part.
    const auto t = tall->getLabelArea();
    // The checks below look at 24 + 16 = 40 rows; with a lower area they would read into the next
    // property.
    ASSERT_EQ(t.getHeight(), 40);
    EXPECT_TRUE(drawnIn(image, {0, t.getY(), 100, 24}, bg));
    EXPECT_FALSE(drawnIn(image, {0, t.getY() + 24, 100, 16}, bg));
    // Indents: 2 + 8 for flag 2, 20 in a group; an unlabelled row draws nothing.
    EXPECT_FALSE(drawnIn(image, {0, small->getLabelArea().getY(), 12, 24}, bg));
    EXPECT_TRUE(drawnIn(image, {12, small->getLabelArea().getY(), 30, 24}, bg));
    const auto g = group->getProperty(0)->getLabelArea();
    // Text in a group starts at 2 + 20 = 22, so the first 22 columns stay empty.
    EXPECT_FALSE(drawnIn(image, {0, g.getY(), 22, g.getHeight()}, bg));
    EXPECT_TRUE(drawnIn(image, {22, g.getY(), 40, g.getHeight()}, bg));
    EXPECT_FALSE(drawnIn(image, {0, none->getBounds().getY(), 300, 24}, bg));
    // The group's separator under its last row.
    EXPECT_EQ(image.getPixelAt(150, group->getProperty(0)->getBounds().getBottom() + 3), juce::Colour(0xff242424));
}

// A real window in the program's look: title bar, a title strip and a
// properties display with groups. For a person to look at.
TEST(OnScreenLookAndFeelFiles, WindowWithTitleStripAndProperties) {
    auto& laf = *SDFLookAndFeel::getInstance();
    auto style = createPropertiesDisplayStyle();
    auto* display = new PropertiesDisplay(*style);
    struct Row : PropertyEditor {
        Row(const juce::String& name, int flags, juce::Component* editor) : PropertyEditor(name, flags, editor, {80, 18}, false) {}
        void layoutEditor() override { getEditorComponent()->setBounds(getValueArea().reduced(2)); }
    };
    auto field = [](const juce::String& text) {
        auto* editor = new juce::TextEditor;
        editor->setText(text);
        return editor;
    };
    display->addProperty(new Row("Name", 9, field("Bright Strings")));
    display->addProperty(new Row("Author", 9, field("Someone")));
    auto* group = display->addGroup("Details", true);
    group->addProperty(new Row("Category", 1, field("Strings")));
    group->addProperty(new Row("Comment", 1 | 16, field("A soft pad")));
    display->addGroup("Closed group", false)->addProperty(new Row("Hidden", 1, field("-")));
    display->setLabelWidth(75);
    display->setTopMargin(4);

    juce::DocumentWindow window("Preset", juce::Colour(0xff303040), juce::DocumentWindow::closeButton, false);
    window.setLookAndFeel(&laf);
    auto* container = new TitleContainerComp(display);
    container->getTitle()->setTitle("Properties");
    container->getTitle()->setSubtitle("of the preset");
    // A native bar would be drawn by the system, outside the component; with it off, the
    // look-and-feel draws the bar and the snapshot contains it.
    window.setUsingNativeTitleBar(false);
    // The window takes ownership of the container; false keeps the window from resizing to fit it,
    // as the bounds are set next.
    window.setContentOwned(container, false);
    window.setBounds(50, 50, 320, 260);
    window.addToDesktop();
    window.setVisible(true);
    // The condition never becomes true, so messages are pumped until the limit of 100, which gives
    // pending layout and painting a chance to run.
    toolkit_test::pumpMessagesUntil([] { return false; }, 100);
    const auto image = window.createComponentSnapshot(window.getLocalBounds());
    toolkit_test::saveRender(image, "window-properties");
    // The title bar's top row is the window's background.
    EXPECT_TRUE(hasColourIn(image, {window.getWidth() / 2, 0, 1, 1}, juce::Colour(0xff303040), 2));
    // Deletes the owned container while the style, declared before the window, is still alive.
    window.clearContentComponent();
    window.setLookAndFeel(nullptr);
}
