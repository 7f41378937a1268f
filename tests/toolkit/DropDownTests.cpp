// The drop-down that is not bound to a parameter.
#include "WidgetTestKit.h"

#include "toolkit/controls/DropDown.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using Item = DropDown::Item;

// A line per menu entry: depth, kind and what it shows.
void describe(const juce::PopupMenu& menu, int depth, juce::String& out) {
    // Sub-menus are walked by recursion, each level indenting by two more spaces, so the expected
    // text below mirrors the nesting.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
        const auto& i = it.getItem();
        out << juce::String::repeatedString("  ", depth);
        if (i.isSeparator) {
            out << "---\n";
        } else if (i.subMenu != nullptr) {
            out << "[" << i.text << (i.isEnabled ? "" : " off") << "]\n";
            describe(*i.subMenu, depth + 1, out);
        } else {
            out << i.itemID << " " << i.text << " " << i.shortcutKeyDescription << (i.isEnabled ? "" : " off")
                << (i.isTicked ? " ticked" : "") << "\n";
        }
    }
}

struct Changes : DropDown::Listener {
    std::vector<int> ids;
    void dropDownChanged(DropDown*, int id) override { ids.push_back(id); }
};

std::vector<Item> tree() {
    auto more = Item::heading("More");
    more.enabled = false; // still opens
    more.children = {Item::item(20, "Twenty"), Item::item(30, "Thirty")};
    // Thirty is disabled yet still counts as selectable: the tree yields 10, 20, 30, 40 and the
    // second 20, the five entries the test expects.
    more.children[1].enabled = false;
    auto deep = Item::heading("Deep");
    deep.children = {Item::item(40, "Forty")};
    deep.children[0].boxText = "40!";
    more.children.push_back(deep);
    auto twin = Item::item(20, "Twenty again");
    return {Item::item(10, "Ten", "Ctrl+T"), Item::separator(), more, twin};
}

} // namespace

TEST(DropDown, MenuTreeWithHeadingsSeparatorsAndIds) {
    DropDown box;
    box.setBounds(0, 0, 120, 20);
    Changes changes;
    box.addListener(&changes);
    box.setItems(tree());
    EXPECT_EQ(box.getDisplayText(), "None");
    ASSERT_EQ(box.getSelectableItems().size(), 5u);
    EXPECT_EQ(box.getSelectableItems()[3].id, 40); // depth first

    // Passing false selects without notifying, so the recorder later holds only what the menu
    // results add.
    box.setSelectedId(20, false);
    std::map<int, int> idMap;
    juce::String text;
    describe(box.buildPopupMenu(idMap), 0, text);
    // Menu ids run from 1 to 5 in depth-first order, which keeps them apart from 0, the dismissed
    // result, and from each other although two entries share the item id 20. Both of those are
    // ticked. The double space before a suffix comes from the empty shortcut text.
    EXPECT_EQ(text, "1 Ten Ctrl+T\n"
                    "---\n"
                    "[More]\n"
                    "  2 Twenty  ticked\n"
                    "  3 Thirty  off\n"
                    "  [Deep]\n"
                    "    4 Forty \n"
                    "5 Twenty again  ticked\n");
    EXPECT_EQ(idMap, (std::map<int, int>{{1, 10}, {2, 20}, {3, 30}, {4, 40}, {5, 20}}));
    EXPECT_EQ(box.getDisplayText(), "Twenty"); // the first carrier of the id

    // Results: dismissed (0) and the current item change nothing; another
    // item selects and notifies once.
    box.applyMenuResult(0, idMap);
    // Menu id 5 maps back to item 20, which is selected already, so nothing is sent; menu id 4
    // maps to 40 and sends the one change.
    box.applyMenuResult(5, idMap);
    box.applyMenuResult(4, idMap);
    EXPECT_EQ(changes.ids, std::vector<int>{40});
    EXPECT_EQ(box.getDisplayText(), "40!");
    box.setSelectedId(40, true); // the setter notifies even when unchanged
    EXPECT_EQ(changes.ids, (std::vector<int>{40, 40}));

    // Items without the id: the none text until something valid is chosen.
    box.setItems({Item::item(7, "Seven"), Item::item(8, "Eight")});
    EXPECT_EQ(box.getSelectedId(), 40);
    EXPECT_EQ(box.getDisplayText(), "None");
    // The leftover 40 matches neither item, so the first one, 7, is taken and reported.
    box.selectFirstIfInvalid(true);
    EXPECT_EQ(box.getSelectedId(), 7);
    box.selectFirstIfInvalid(true); // valid now: nothing
    EXPECT_EQ(changes.ids, (std::vector<int>{40, 40, 7}));
    EXPECT_TRUE(DropDown::hasSelectableItems(box.getItems()));
    // More holds Twenty and Forty, which getSelectableItems() does list, but this check still
    // answers false for the disabled heading.
    EXPECT_FALSE(DropDown::hasSelectableItems({Item::separator(), tree()[2]}));
}

TEST(DropDown, EmptyMenuColoursAndKeys) {
    DropDown box;
    std::map<int, int> idMap;
    juce::String text;
    describe(box.buildPopupMenu(idMap), 0, text);
    // With no items the menu still shows one placeholder, disabled and ticked, and its id stays
    // out of the map.
    EXPECT_EQ(text, "-999999 None  off ticked\n");
    EXPECT_TRUE(idMap.empty());

    EXPECT_EQ(box.getColour(0), juce::Colour(0xffe0e0e0));
    try {
        box.setColour(1, juce::Colours::red);
        // Reached only if nothing was thrown; index 1 is already out of range.
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "array<>: index out of range");
    }
    EXPECT_EQ(box.getColour(0), juce::Colour(0xffe0e0e0));

    // The keys that open the menu are consumed (disabled: nothing opens).
    box.setEnabled(false);
    for (int code : {juce::KeyPress::upKey, juce::KeyPress::downKey, juce::KeyPress::returnKey})
        EXPECT_TRUE(box.keyPressed(juce::KeyPress(code)));
    EXPECT_FALSE(box.keyPressed(juce::KeyPress(juce::KeyPress::leftKey)));
}
