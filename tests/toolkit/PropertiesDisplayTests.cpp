/*
 * Checks how a properties display lays out, paints, filters, folds and scrolls its rows and
 * groups. The tests build rows with row(), hand them to a display or one of its groups, and read
 * back bounds in content coordinates, the visible names or the calls recorded by a style or
 * listener. Most work without a window by calling header handlers and the focus traverser
 * directly; the OnScreen tests put a component on the desktop because real keyboard focus needs
 * one. Expected positions follow from 24-pixel rows and headers with small gaps between them.
 */
#include "ToolkitTestSupport.h"

#include "toolkit/properties/PropertiesDisplay.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Records which rows the display asks it to paint.
struct RecordingStyle : PropertiesDisplay::Style {
    // One entry for each painted row, as name:index, with a trailing g when the row is in a group.
    std::vector<std::string> drawn;
    int overlays = 0;
    void drawBackground(juce::Graphics&, PropertiesDisplay&, PropertyEditor& row, int index, bool inGroup) override {
        drawn.push_back(row.getName().toStdString() + ":" + std::to_string(index) + (inGroup ? "g" : ""));
    }
    void drawOverlay(juce::Graphics&, const juce::Rectangle<int>&) override { ++overlays; }
};

// A row whose editor fills its value area.
struct Row : PropertyEditor {
    using PropertyEditor::PropertyEditor;
    // No offset is needed: the editor is a direct child of the content, and the value area is in
    // the content's coordinates too.
    void layoutEditor() override { getEditorComponent()->setBounds(getValueArea()); }
};

// Makes a row whose ownership passes to the display or group it is added to; the tests do not
// delete it. Flags 1 gives the row a label, 0 leaves the full width to the value. The size is the
// editor's preferred one: a height of 18 is laid out as 24, while 30 stays 30.
PropertyEditor* row(const juce::String& name, int height = 18, int flags = 1, int width = 50) {
    auto* editor = new juce::Component(name);
    // The Tab tests need this, since focus traversal skips components that do not want the
    // keyboard.
    editor->setWantsKeyboardFocus(true);
    return new Row(name, flags, editor, {width, height}, false);
}

// Logs name+ for opened and name- for closed, then runs action while the notification is still
// going on, so a test can change the listener list from inside it.
struct Toggles : PropertiesDisplay::Listener {
    std::vector<std::string> log;
    std::function<void()> action;
    void groupToggled(PropertiesDisplay::Group* g, bool open) override {
        log.push_back(g->getName().toStdString() + (open ? "+" : "-"));
        if (action)
            action();
    }
};

// Lists what the display considers visible, in order: ungrouped rows, then each visible group's
// name in brackets followed by its shown rows. A closed group contributes just its bracketed name.
std::vector<std::string> shownNames(PropertiesDisplay& d) {
    std::vector<std::string> names;
    for (auto* r : d.getVisibleProperties())
        names.push_back(r->getName().toStdString());
    for (int g = 0; g < d.getNumVisibleGroups(); ++g) {
        names.push_back(("[" + d.getVisibleGroup(g)->getName() + "]").toStdString());
        for (auto* r : d.getVisibleRowsOfGroup(g))
            names.push_back(r->getName().toStdString());
    }
    return names;
}

// The position is relative to c, and the press has the same place and time as the event, so it
// reads as a click without a drag.
juce::MouseEvent propsMouseAt(juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods, int clicks = 1) {
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(), mods, 0.0f, 0.0f, 0.0f,
                            0.0f, 0.0f, &c, &c, now, p.toFloat(), now, clicks, false);
}

} // namespace

TEST(PropertiesDisplay, LaysOutRowsGroupsAndSeparators) {
    RecordingStyle style;
    PropertiesDisplay display(style);
    display.setSize(300, 400);
    EXPECT_EQ(display.getContent().getBounds(), juce::Rectangle<int>(0, 0, 300, 400));

    auto* a = row("Alpha");
    auto* b = row("Beta", 30, 0);
    display.addProperty(a);
    display.addProperty(b);
    auto* g1 = display.addGroup("Tone", true);
    auto* c = row("Colour");
    auto* d = row("Depth");
    g1->addProperty(c);
    g1->addProperty(d);
    auto* g2 = display.addGroup("Closed", false);
    g2->addProperty(row("Hidden"));
    // The positions below are read without a refresh(), so the layout must already be current
    // after this call.
    display.setTopMargin(4);

    // Alpha 24 high at 4 (+1 gap), Beta 30 high at 29 (+3 +1 as the last
    // ungrouped row), header 24 at 63, Colour at 87 (+1), Depth at 112 (+3),
    // separator at 139; closed group header at 140, separator at 164.
    EXPECT_EQ(a->getBounds(), juce::Rectangle<int>(0, 4, 300, 24));
    EXPECT_EQ(a->getLabelArea(), juce::Rectangle<int>(0, 4, 100, 24));
    EXPECT_EQ(a->getValueArea(), juce::Rectangle<int>(100, 4, 200, 24));
    EXPECT_EQ(b->getBounds(), juce::Rectangle<int>(0, 29, 300, 30));
    EXPECT_TRUE(b->getLabelArea().isEmpty());
    EXPECT_EQ(b->getValueArea(), juce::Rectangle<int>(0, 29, 300, 30));
    EXPECT_EQ(g1->getHeaderComponent()->getBounds(), juce::Rectangle<int>(0, 63, 300, 24));
    EXPECT_EQ(c->getBounds().getY(), 87);
    EXPECT_EQ(d->getBounds().getY(), 112);
    EXPECT_EQ(g2->getHeaderComponent()->getBounds().getY(), 140);
    EXPECT_EQ(d->getEditorComponent()->getParentComponent(), &display.getContent());
    // A row in a closed group is not just hidden: its editor has no parent, so it takes no part in
    // painting or focus traversal.
    EXPECT_FALSE(g2->getProperty(0)->getEditorComponent()->getParentComponent());
    EXPECT_EQ(shownNames(display), (std::vector<std::string>{"Alpha", "Beta", "[Tone]", "Colour", "Depth", "[Closed]"}));

    // Rows get their index; a closed group's header still counts one.
    auto snapshot = display.createComponentSnapshot(display.getLocalBounds());
    // Tone's header takes index 2, which is why Colour starts at 3. Hidden is absent because its
    // group is closed.
    EXPECT_EQ(style.drawn, (std::vector<std::string>{"Alpha:0", "Beta:1", "Colour:3g", "Depth:4g"}));
    EXPECT_EQ(style.overlays, 2);
    EXPECT_EQ(snapshot.getPixelAt(299, 399), juce::Colour(0xff282a36));

    // A row wider than the view widens the content: label width plus its preferred width.
    display.setLabelWidth(120);
    g1->addProperty(row("Wide", 18, 1, 400));
    display.refresh();
    // The label width of 120 plus the preferred 400 exceeds the 300-pixel view, so the content
    // grows to 520.
    EXPECT_EQ(display.getContent().getWidth(), 520);

    // Header items are placed inside the header in order, sharing the area.
    juce::Component item1, item2;
    // The callback receives the remaining header area by reference, and removeFromRight() shrinks
    // it for the next item. From a width of 520 the first item takes 480..520 and the second
    // 450..480.
    g1->addHeaderItem(&item1, [](juce::Component* comp, juce::Rectangle<int>& r) {
        comp->setBounds(r.removeFromRight(40));
    });
    g1->addHeaderItem(&item2, [](juce::Component* comp, juce::Rectangle<int>& r) {
        comp->setBounds(r.removeFromRight(30));
    });
    display.refresh();
    EXPECT_EQ(item1.getBounds(), juce::Rectangle<int>(480, 63, 40, 24));
    EXPECT_EQ(item2.getBounds(), juce::Rectangle<int>(450, 63, 30, 24));

    // Null rows are refused with the container unchanged.
    const std::pair<std::function<void()>, std::string> nulls[] = {
        {[&] { display.addProperty(nullptr); }, "Null pointer in 'push_back()'"},
        {[&] { display.insertProperty(nullptr, 0); }, "Null pointer in 'insert()'"},
        {[&] { display.replaceProperty(a, nullptr); }, "Null pointer in 'replace()'"},
        {[&] { g1->addProperty(nullptr); }, "Null pointer in 'push_back()'"},
    };
    // Each call must throw before it changes anything. The counts after the loop confirm it: Alpha
    // and Beta in the display; Colour, Depth and Wide in the group. The failed replace must also
    // leave a alive, as it is removed further down.
    for (const auto& [call, text] : nulls) {
        try {
            call();
            ADD_FAILURE() << text;
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), text);
        }
    }
    EXPECT_EQ(display.getNumProperties(), 2);
    EXPECT_EQ(g1->getNumProperties(), 3);

    // Removing a row forgets it at once; painting does not reach it.
    display.removeProperty(a);
    style.drawn.clear();
    snapshot = display.createComponentSnapshot(display.getLocalBounds());
    // Beta moves up to index 0 once Alpha is gone.
    EXPECT_EQ(style.drawn.front(), "Beta:0");
    item1.setVisible(false);
    display.clear();
    EXPECT_EQ(display.getNumGroups(), 0);
    // With no rows left the content still fills the view's height, as it did at the start.
    EXPECT_EQ(display.getContent().getHeight(), 400);
}

// A removed group's header items leave the content with it; their owner
// keeps them, and the other groups keep theirs.
TEST(PropertiesDisplay, RemovedGroupsTakeTheirHeaderItemsAlong) {
    const std::pair<const char*, std::function<void(PropertiesDisplay&, PropertiesDisplay::Group*)>> removals[] = {
        {"removeGroup", [](PropertiesDisplay& d, PropertiesDisplay::Group* g) { d.removeGroup(g); }},
        {"clear", [](PropertiesDisplay& d, PropertiesDisplay::Group*) { d.clear(); }},
    };
    for (const auto& [name, remove] : removals) {
        SCOPED_TRACE(name);
        RecordingStyle style;
        PropertiesDisplay display(style);
        display.setSize(300, 200);
        // Both items belong to this scope, so the display may detach them but must not delete
        // them.
        juce::Component item, other;
        auto* group = display.addGroup("Tone", true);
        group->addProperty(row("Bright"));
        group->addHeaderItem(&item, [](juce::Component* c, juce::Rectangle<int>& r) { c->setBounds(r.removeFromRight(30)); });
        auto* kept = display.addGroup("Mix", true);
        // A null layout callback is accepted: the item still joins the content, but nothing places
        // it.
        kept->addHeaderItem(&other, nullptr);
        display.refresh();
        ASSERT_EQ(item.getParentComponent(), &display.getContent());
        ASSERT_TRUE(item.isVisible());

        remove(display, group);
        EXPECT_EQ(item.getParentComponent(), nullptr);
        // removeGroup takes out Tone alone, so Mix's item stays in the content; clear takes out
        // both groups and detaches both items.
        const bool cleared = std::string(name) == "clear";
        EXPECT_EQ(other.getParentComponent(), cleared ? nullptr : &display.getContent());
        // Detaches the item in the removeGroup pass. After clear it is no longer a child, and the
        // call does nothing.
        display.getContent().removeChildComponent(&other);
    }
}

TEST(PropertiesDisplay, FilterShowsMatchingGroupsAndRows) {
    RecordingStyle style;
    PropertiesDisplay display(style);
    display.setSize(300, 400);
    display.addProperty(row("Name"));
    display.addProperty(row("Comment"));
    auto* tone = display.addGroup("Tone", true);
    tone->addProperty(row("Bright"));
    tone->addProperty(row("Warm"));
    auto* mix = display.addGroup("Mix", true);
    mix->addProperty(row("Level"));
    mix->addProperty(row("Tone depth"));
    juce::Component item;
    mix->addHeaderItem(&item, nullptr);
    auto* fx = display.addGroup("Effects", true);
    fx->addProperty(row("Delay"));

    // The expected lists use the format of shownNames(). A group is shown if its name or one of
    // its rows matches. For "e", Tone matches by name and brings Bright and Warm, which have no e
    // themselves, while Mix appears through its rows. The "zzz" case has to stay last, because the
    // checks after the loop need Mix to be filtered out.
    const struct {
        bool enabled;
        const char* text;
        std::vector<std::string> shown;
    } cases[] = {
        {false, "tone", {"Name", "Comment", "[Tone]", "Bright", "Warm", "[Mix]", "Level", "Tone depth", "[Effects]",
                         "Delay"}},
        {true, "", {"Name", "Comment", "[Tone]", "Bright", "Warm", "[Mix]", "Level", "Tone depth", "[Effects]",
                    "Delay"}},
        // Tone's name matches (any case): all its rows; Mix shows only its match; Effects goes.
        {true, "TONE", {"[Tone]", "Bright", "Warm", "[Mix]", "Tone depth"}},
        {true, "e", {"Name", "Comment", "[Tone]", "Bright", "Warm", "[Mix]", "Level", "Tone depth", "[Effects]",
                     "Delay"}},
        {true, "zzz", {}},
    };
    for (const auto& c : cases) {
        display.setFilterEnabled(c.enabled);
        display.setFilterText(c.text);
        EXPECT_EQ(shownNames(display), c.shown) << c.enabled << " '" << c.text << "'";
    }
    // A vanished group takes its header and header items out of the content.
    EXPECT_EQ(mix->getHeaderComponent()->getParentComponent(), nullptr);
    EXPECT_EQ(item.getParentComponent(), nullptr);
    // The filter is still enabled from the last case. Level brings Mix and its header item back,
    // while the editor of Tone depth stays out of the content.
    display.setFilterText("level");
    EXPECT_EQ(item.getParentComponent(), &display.getContent());
    EXPECT_EQ(mix->getProperty(1)->getEditorComponent()->getParentComponent(), nullptr);
    display.getContent().removeChildComponent(&item);
}

TEST(PropertiesDisplay, HeadersToggleByMouseKeysAndAlt) {
    RecordingStyle style;
    // Declared before the display so that they outlive it, as second is still registered when the
    // test ends.
    Toggles first, second;
    PropertiesDisplay display(style);
    display.setSize(300, 400);
    auto* g1 = display.addGroup("One", true);
    auto* g2 = display.addGroup("Two", true);
    auto* g3 = display.addGroup("Three", false);
    for (auto* g : {g1, g2, g3})
        g->addProperty(row(g->getName() + " row"));
    display.refresh();
    display.addListener(&first);
    display.addListener(&second);

    auto& header = *g1->getHeaderComponent();
    const auto left = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    const auto altLeft = left.withFlags(juce::ModifierKeys::altModifier);
    // Outside the icon square: nothing. Inside (4..16, 6..18 for a 24-high header): toggles.
    header.mouseUp(propsMouseAt(header, {30, 12}, left));
    EXPECT_TRUE(g1->isOpen());
    // The icon is a 12-pixel square centred in the header's height, (24 - 12) / 2 = 6 from the
    // top, and {10, 12} is its middle.
    header.mouseUp(propsMouseAt(header, {10, 12}, left));
    EXPECT_FALSE(g1->isOpen());
    EXPECT_EQ(shownNames(display), (std::vector<std::string>{"[One]", "[Two]", "Two row", "[Three]"}));
    // Alt on a closed group opens every group.
    header.mouseUp(propsMouseAt(header, {10, 12}, altLeft));
    EXPECT_TRUE(g1->isOpen() && g2->isOpen() && g3->isOpen());
    // Groups already in the wanted state are not reported: Alt opened One and Three, but Two was
    // open before and adds no entry.
    EXPECT_EQ(first.log, (std::vector<std::string>{"One-", "One+", "Three+"}));

    // A double click anywhere toggles; Alt-Return gives every group the toggled state.
    header.mouseDoubleClick(propsMouseAt(header, {200, 12}, left, 2));
    EXPECT_FALSE(g1->isOpen());
    // One has just been closed by the double click, so its toggled state is open, and that is what
    // all three groups get. Alt-Left then closes them all.
    EXPECT_TRUE(header.keyPressed(juce::KeyPress(juce::KeyPress::returnKey, juce::ModifierKeys::altModifier, 0)));
    EXPECT_TRUE(g1->isOpen() && g2->isOpen() && g3->isOpen());
    EXPECT_TRUE(header.keyPressed(juce::KeyPress(juce::KeyPress::leftKey, juce::ModifierKeys::altModifier, 0)));
    EXPECT_TRUE(!g1->isOpen() && !g2->isOpen() && !g3->isOpen());

    // Left on a closed header is consumed and changes nothing; Right opens; other keys pass.
    first.log.clear();
    EXPECT_TRUE(header.keyPressed(juce::KeyPress(juce::KeyPress::leftKey)));
    EXPECT_TRUE(first.log.empty());
    EXPECT_TRUE(header.keyPressed(juce::KeyPress(juce::KeyPress::rightKey)));
    EXPECT_TRUE(g1->isOpen());
    // Returning false lets a key the header does not use travel on to other handlers.
    EXPECT_FALSE(header.keyPressed(juce::KeyPress('x')));

    // A listener removed inside groupToggled does not make the next one miss it.
    first.action = [&] { display.removeListener(&first); };
    second.log.clear();
    g2->setOpen(true, true);
    EXPECT_EQ(second.log, (std::vector<std::string>{"Two+"}));
    EXPECT_EQ(first.log.back(), "Two+");
}

TEST(PropertiesDisplay, TabScrollsTheNextEditorIntoViewWithEightPixels) {
    RecordingStyle style;
    PropertiesDisplay display(style);
    display.setSize(300, 100);
    std::vector<PropertyEditor*> rows;
    // Rows are 24 high with a gap of 1, so row i starts at 25 x i and row 3 ends at 99, just
    // inside the view.
    for (int i = 0; i < 10; ++i) {
        rows.push_back(row("Row " + juce::String(i)));
        display.addProperty(rows.back());
    }
    display.refresh();
    struct Scrolls : PropertiesDisplay::Listener {
        std::vector<double> ys;
        void propertiesScrolled(PropertiesDisplay*, double y) override { ys.push_back(y); }
    } scrolls;
    display.addListener(&scrolls);

    auto& viewport = display.getViewport();
    auto* third = rows[3]->getEditorComponent();
    auto traverser = third->createKeyboardFocusTraverser();
    ASSERT_NE(traverser, nullptr);
    // Row 4 lies at 100..124, below the 100-pixel view: its bottom goes 8 above the view's bottom.
    EXPECT_EQ(traverser->getNextComponent(third), rows[4]->getEditorComponent());
    EXPECT_EQ(viewport.getViewPositionY(), 124 - 100 + 8);
    ASSERT_FALSE(scrolls.ys.empty());
    EXPECT_EQ(scrolls.ys.back(), 32.0);

    // Back to row 0 (at 0): its top goes 8 above the view's top, which stops at 0.
    display.setScrollPosition(200);
    auto* first = rows[1]->getEditorComponent();
    EXPECT_EQ(traverser->getPreviousComponent(first), rows[0]->getEditorComponent());
    EXPECT_EQ(viewport.getViewPositionY(), 0);
    display.setScrollPosition(200);
    EXPECT_EQ(traverser->getPreviousComponent(rows[2]->getEditorComponent()), rows[1]->getEditorComponent());
    // Row 1 starts at 25, and the 8-pixel margin above it puts the view at 17.
    EXPECT_EQ(viewport.getViewPositionY(), 25 - 8);
    // scrolls was declared after the display and is destroyed first, so it must be unregistered
    // before the display outlives it.
    display.removeListener(&scrolls);
}

TEST(OnScreenPropertiesDisplay, FocusRestorerGivesTheFocusBack) {
    juce::Component root;
    juce::Component a, b;
    a.setComponentID("a");
    b.setComponentID("b");
    for (auto* c : {&a, &b}) {
        c->setWantsKeyboardFocus(true);
        root.addAndMakeVisible(c);
        c->setBounds(0, 0, 10, 10);
    }
    root.setBounds(100, 100, 50, 50);
    root.addToDesktop(0);
    root.setVisible(true);
    // The condition is never true, so messages are pumped for the full limit, giving the new
    // window time to appear before focus is requested.
    toolkit_test::pumpMessagesUntil([] { return false; }, 50);
    b.grabKeyboardFocus();
    ASSERT_TRUE(b.hasKeyboardFocus(false));
    {
        // The scope is the point: the restorer notes that b has the focus when it is built and
        // gives it back when the block ends, after a has taken it.
        FocusRestorer restore(root);
        a.grabKeyboardFocus();
    }
    EXPECT_TRUE(b.hasKeyboardFocus(false));
}

// The real Tab path: the focused editor asks its parents for a traverser,
// which is the display's and scrolls the next editor into view.
TEST(OnScreenPropertiesDisplay, TabMovesTheFocusAndScrolls) {
    RecordingStyle style;
    PropertiesDisplay display(style);
    std::vector<PropertyEditor*> rows;
    for (int i = 0; i < 10; ++i) {
        rows.push_back(row("Row " + juce::String(i)));
        display.addProperty(rows.back());
    }
    display.setBounds(100, 100, 300, 100);
    display.addToDesktop(0);
    display.setVisible(true);
    toolkit_test::pumpMessagesUntil([] { return false; }, 50);
    auto* third = rows[3]->getEditorComponent();
    third->grabKeyboardFocus();
    ASSERT_TRUE(third->hasKeyboardFocus(false));
    // True moves forward, from row 3 to row 4. The resulting scroll is the same 124 - 100 + 8 = 32
    // as when the traverser is called directly.
    third->moveKeyboardFocusToSibling(true);
    EXPECT_TRUE(rows[4]->getEditorComponent()->hasKeyboardFocus(false));
    EXPECT_EQ(display.getViewport().getViewPositionY(), 32);
}
