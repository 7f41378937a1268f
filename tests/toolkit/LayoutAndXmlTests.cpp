/*
 * Tests three small toolkit parts: a row layout, typed reading and writing of XML text, and a
 * property editor's areas. The layout cases form a table; one loop builds fresh components for
 * each case, runs the layout and compares visibility and bounds. The XML tests parse or build a
 * document and check how values convert and when the default is returned. The property test counts
 * layout calls through a small subclass.
 */
#include "toolkit/layout/RowLayout.h"
#include "toolkit/properties/PropertyEditor.h"
#include "toolkit/properties/XmlValues.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using R = juce::Rectangle<int>;
// Marks an item that must end up invisible; its bounds are then not compared.
const R hidden{-1, -1, -1, -1};

struct LayoutCase {
    const char* what;
    R area;
    bool vertical;
    std::vector<std::function<RowLayout::Item()>> items;
    std::vector<R> expected; // `hidden` for a hidden component
};

// The default thickness of 20 is centred in a row 30 high, at y = (30 - 20) / 2 = 5, the y
// expected wherever the default is used in that row.
RowLayout::Item start(int w, int h = 20) { return {w, h}; }
RowLayout::Item atEnd(int w, int h = 20) { return RowLayout::Item(w, h).setAlignEnd(true); }

} // namespace

TEST(RowLayout, PlacesHidesAndCollapsesMargins) {
    const R row{0, 0, 100, 30};
    // The first item starts 4 from the edge and default neighbours stand 6 apart. In the first
    // case the start item ends at 54, so the end item may begin at 60 and must stop at 96: 36
    // fits, 37 does not. Where margins are set, the larger of the two facing ones counts: 14 +
    // max(2, 9) = 23, and at the end 86 - max(8, 3) - 10 = 68. A stretch item with no end item
    // runs on to 100.
    const std::vector<LayoutCase> cases = {
        {"start then end fits exactly", row, false, {[] { return start(50); }, [] { return atEnd(36); }},
         {{4, 5, 50, 20}, {60, 5, 36, 20}}},
        {"an end item one pixel too wide", row, false, {[] { return start(50); }, [] { return atEnd(37); }},
         {{4, 5, 50, 20}, hidden}},
        {"third start item does not fit", row, false,
         {[] { return start(30); }, [] { return start(30); }, [] { return start(30); }},
         {{4, 5, 30, 20}, {40, 5, 30, 20}, hidden}},
        {"a hidden item takes no space", row, false,
         {[] { return start(30); }, [] { return start(30); }, [] { return start(30); }, [] { return start(10); }},
         {{4, 5, 30, 20}, {40, 5, 30, 20}, hidden, {76, 5, 10, 20}}},
        {"margins collapse to the larger", row, false,
         {[] { return start(10).setMarginAfter(2); }, [] { return start(10).setMarginBefore(9); },
          [] { return atEnd(10).setMarginBefore(3); }, [] { return atEnd(10).setMargins(1, 8); }},
         {{4, 5, 10, 20}, {23, 5, 10, 20}, {86, 5, 10, 20}, {68, 5, 10, 20}}},
        {"stretch after a start item", row, false,
         {[] { return start(20).setMarginAfter(2); }, [] { return start(0).setStretch(true); },
          [] { return start(5); }},
         {{4, 5, 20, 20}, {30, 5, 70, 20}, hidden}},
        {"stretch between start and end items", row, false,
         {[] { return atEnd(20); }, [] { return start(20); }, [] { return start(0).setStretch(true); }},
         {{76, 5, 20, 20}, {4, 5, 20, 20}, {30, 5, 40, 20}}},
        {"full height, fixed and centred cross positions", {0, 10, 100, 30}, false,
         {[] { return start(10, -1); },
          [] {
              // A fixed position is taken as it is: 3 stays 3 although the area starts at y 10,
              // while the centred item after it gets 10 + (30 - 9) / 2 = 20 in whole pixels.
              auto i = start(10, 8);
              i.setFixedCrossPosition(true);
              i.setCrossPosition(3);
              return i;
          },
          [] { return start(10, 9); }},
         {{4, 0, 10, 30}, {20, 3, 10, 8}, {36, 20, 10, 9}}},
        {"disabled item hidden", row, false,
         {[] {
              auto i = start(10);
              i.setEnabled(false);
              return i;
          },
          [] { return start(10); }},
         {hidden, {4, 5, 10, 20}}},
        {"vertical column", {0, 0, 30, 100}, true,
         {[] { return start(20, 50); }, [] { return atEnd(-1, 36); }, [] { return atEnd(10, 1); }},
         {{5, 4, 20, 50}, {0, 60, 30, 36}, hidden}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<juce::Component>> comps;
        RowLayout layout(c.vertical);
        for (const auto& make : c.items) {
            comps.push_back(std::make_unique<juce::Component>());
            // A new juce::Component starts invisible, so it is shown first; otherwise a hidden
            // result would prove nothing.
            comps.back()->setVisible(true);
            layout.add(comps.back().get(), make());
        }
        layout.layout(c.area);
        for (size_t i = 0; i < comps.size(); ++i) {
            if (c.expected[i] == hidden)
                EXPECT_FALSE(comps[i]->isVisible()) << i;
            else {
                EXPECT_TRUE(comps[i]->isVisible()) << i;
                EXPECT_EQ(comps[i]->getBounds(), c.expected[i]) << i;
            }
        }
    }
}

TEST(RowLayout, InsertGetItemAndInsets) {
    juce::Component a, b;
    RowLayout layout;
    layout.add(&a, RowLayout::Item(10, 10));
    layout.insert(&b, RowLayout::Item(20, 10), 0);
    layout.setInsets(0);
    layout.layout({0, 0, 100, 10});
    EXPECT_EQ(b.getX(), 0);
    // b was inserted at index 0 and fills 0 to 20, and the default gap of 6 puts a at 26.
    EXPECT_EQ(a.getX(), 26);
    ASSERT_NE(layout.getItem(&a), nullptr);
    // getItem() gives access to the stored item, so the new width counts at the next layout: 26 +
    // 200 exceeds 100 and a is hidden.
    layout.getItem(&a)->setWidth(200);
    layout.layout({0, 0, 100, 10});
    EXPECT_FALSE(a.isVisible());
    juce::Component c;
    EXPECT_EQ(layout.getItem(&c), nullptr);
}

TEST(XmlValues, ReadTypedValuesWithDefaults) {
    const auto doc = juce::parseXML("<E><N>12abc</N><Empty/><D> -2.5x</D><L>9000000000</L>"
                                    "<B1>true</B1><B2>1</B2><B3>false</B3><B4>0</B4><B5>TRUE</B5><B6>yes</B6>"
                                    "<T>text</T><Inner><X/></Inner></E>");
    ASSERT_NE(doc, nullptr);
    const auto& e = *doc;
    EXPECT_EQ(xml::getChildText(e, "N", 5), 12);
    // For numbers an element without text counts as missing; for strings, further down, it gives
    // the empty text instead of the default.
    EXPECT_EQ(xml::getChildText(e, "Empty", 5), 5);
    EXPECT_EQ(xml::getChildText(e, "Missing", 5), 5);
    EXPECT_EQ(xml::getChildText(e, "Inner", 5), 0); // a child node that is no text: no digits
    EXPECT_DOUBLE_EQ(xml::getChildText(e, "D", 1.0), -2.5);
    EXPECT_EQ(xml::getChildText(e, "L", juce::int64(1)), juce::int64(9000000000));
    const std::vector<std::pair<const char*, bool>> bools = {
        {"B1", true}, {"B2", true}, {"B3", false}, {"B4", false}};
    for (const auto& [tag, expected] : bools) {
        // The default passed is the opposite of the expected value, so a text that was not
        // understood would fail.
        EXPECT_EQ(xml::getChildText(e, tag, !expected), expected) << tag;
    }
    // Other spellings, even TRUE, fall back to the default. Trying both defaults shows that it
    // comes through unchanged.
    for (const char* tag : {"B5", "B6", "Empty", "T", "Missing"}) {
        EXPECT_TRUE(xml::getChildText(e, tag, true)) << tag;
        EXPECT_FALSE(xml::getChildText(e, tag, false)) << tag;
    }
    EXPECT_EQ(xml::getChildText(e, "T", "d"), "text");
    EXPECT_EQ(xml::getChildText(e, "Empty", juce::String("d")), "");
    EXPECT_EQ(xml::getChildText(e, "Missing", "d"), "d");
    EXPECT_TRUE(xml::hasChild(e, "Empty"));
    EXPECT_FALSE(xml::hasChild(e, "Missing"));

    EXPECT_EQ(xml::getText(*e.getChildByName("N"), 7), 12);
    EXPECT_EQ(xml::getText(*e.getChildByName("Empty"), 7), 7);
    EXPECT_FALSE(xml::getText(*e.getChildByName("B6"), false));
}

TEST(XmlValues, WriteAndFindByAttribute) {
    juce::XmlElement e("E");
    xml::addTextChild(e, "S", "text"); // not taken for a bool
    xml::addTextChild(e, "I", -3);
    xml::addTextChild(e, "L", juce::int64(9000000000));
    xml::addTextChild(e, "D", 0.25);
    xml::addTextChild(e, "B", false);
    xml::addText(e, true);
    EXPECT_EQ(e.toString(juce::XmlElement::TextFormat().withoutHeader().singleLine()),
              "<E><S>text</S><I>-3</I><L>9000000000</L><D>0.25</D><B>false</B>true</E>");
    EXPECT_EQ(xml::getChildText(e, "D", 0.0), 0.25);

    auto* a = e.createNewChildElement("Link");
    a->setAttribute("Url", "[User]/A");
    auto* b = e.createNewChildElement("Link");
    b->setAttribute("Url", "[User]/a");
    // The two links differ only in case, so the first must be passed over.
    EXPECT_EQ(xml::findChildWithAttribute(e, "Link", "Url", "[User]/a"), b);
    EXPECT_EQ(xml::findChildWithAttribute(e, "Link", "Url", "[User]/b"), nullptr);
    // An absent attribute does not match an empty search value.
    EXPECT_EQ(xml::findChildWithAttribute(e, "Link", "Other", ""), nullptr);
}

TEST(PropertyEditor, AreasLayOutTheEditorOnlyWhenTheyChange) {
    struct Row : PropertyEditor {
        Row() : PropertyEditor("Name", 9, new juce::Label(), {120, 24}, false) {}
        void layoutEditor() override { ++layouts; }
        int layouts = 0;
    } row;
    EXPECT_EQ(row.getName(), "Name");
    EXPECT_EQ(row.getComponent(0), row.getEditorComponent());
    EXPECT_EQ(row.getComponent(5), row.getEditorComponent());
    EXPECT_EQ(row.getPreferredSize(), std::make_pair(120, 24));
    row.setValueArea({10, 0, 100, 24});
    row.setValueArea({10, 0, 100, 24});
    row.setLabelArea({0, 0, 10, 24});
    row.setLabelArea({0, 0, 10, 24});
    row.setValueArea({10, 0, 101, 24});
    // Three layouts: the first value area, the first label area, and the value area grown to 101.
    // The two repeats do nothing.
    EXPECT_EQ(row.layouts, 3);
    EXPECT_EQ(row.setExtraSpacing(4).getExtraSpacing(), 4);
}
