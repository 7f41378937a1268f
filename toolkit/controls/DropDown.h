// A choice box not bound to a parameter: it shows the selected item's text
// and, on a left click (which leaves the keyboard focus where it was) or the
// Up, Down or Return key while it has the focus, opens a popup menu
// built from a tree of items (plain items, headings that open a sub-menu,
// separators). The owner hears of a choice through DropDown::Listener and
// may refresh the items just before the menu opens through
// DropDown::Callback. DropDown draws nothing itself: painting subclasses
// call paintText (theme::FlatDropDown is the one in use).
//
// The menu is asynchronous; a drop-down deleted while its menu is open
// drops the result. Message thread only.
#pragma once

#include "toolkit/base/ListenerList.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <map>
#include <memory>
#include <vector>

class DropDown : public juce::Component, public juce::SettableTooltipClient {
public:
    struct Item {
        enum Kind { plainKind = 0, headingKind = 1, separatorKind = 2 };

        int kind = plainKind;
        int id = 0;
        juce::String text;
        juce::String sideText; // shown where a menu shows a shortcut
        juce::String boxText;  // shown in the closed box instead of text
        std::vector<Item> children;
        bool enabled = true;

        static Item item(int id, const juce::String& text, const juce::String& sideText = {});
        // A heading without children yet; the caller fills them.
        static Item heading(const juce::String& text);
        static Item separator();
    };

    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void dropDownChanged(DropDown*, int selectedItemId) = 0;
    };

    class Callback {
    public:
        virtual ~Callback() = default;
        // Called before the menu is built; may replace the items.
        virtual void aboutToShowPopup(DropDown*) = 0;
    };

    static constexpr int noSelection = -999999;

    DropDown();
    ~DropDown() override;

    // Copies the tree and repaints; the selected id stays, even when no
    // item carries it any more.
    void setItems(const std::vector<Item>& items);
    const std::vector<Item>& getItems() const { return items; }
    // Every plain item of the tree, depth first in tree order.
    const std::vector<Item>& getSelectableItems() const { return selectable; }

    // Stores the id unchecked and repaints; with notify the listeners are
    // told, also when the id did not change.
    void setSelectedId(int itemId, bool notify);
    int getSelectedId() const { return selectedId; }
    // When no selectable item carries the selected id, selects the first
    // selectable item (if any).
    void selectFirstIfInvalid(bool notify);
    // Whether the vector holds a plain item at its top level.
    static bool hasSelectableItems(const std::vector<Item>& items);
    // The selected item's box text, else its text; the none text when no
    // selectable item carries the selected id.
    juce::String getDisplayText() const;

    void setFont(const juce::Font& f);
    const juce::Font& getFont() const { return font; }
    void setLeftTextInset(int inset);
    int getLeftTextInset() const { return leftTextInset; }
    void setRightTextInset(int inset);
    int getRightTextInset() const { return rightTextInset; }
    // Only index 0 (text and arrow colour) exists; any other index throws
    // std::out_of_range.
    void setColour(int index, juce::Colour c);
    juce::Colour getColour(int index) const;
    void setCallback(Callback* cb) { callback = cb; }
    void setNoneText(const juce::String& text) { noneText = text; }

    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }

    bool isFocusOutlineShown() const;
    bool isMouseOverBox() const { return mouseOver; }

    // Opens the menu (nothing while disabled).
    void showPopup();
    // The menu showPopup opens, with the map from menu result ids to item
    // ids that it fills.
    juce::PopupMenu buildPopupMenu(std::map<int, int>& idMap) const;
    // What a closed menu does with its result: a result in the map that
    // differs from the selected id selects it and tells the listeners.
    void applyMenuResult(int result, const std::map<int, int>& idMap);

    static std::vector<Item> flattenItems(const std::vector<Item>& tree);

    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void focusGained(FocusChangeType cause) override;
    void focusLost(FocusChangeType cause) override;

protected:
    // The display text in colour 0 (half alpha while disabled) and the font,
    // inside the area less the insets, left-aligned, without ellipsis.
    void paintText(juce::Graphics& g, juce::Rectangle<int> area);

private:
    static void buildMenu(juce::PopupMenu& menu, const std::vector<Item>& items, int selectedId,
                          std::map<int, int>& idMap, int& counter);

    std::array<juce::Colour, 1> colours{juce::Colour(0xffe0e0e0)};
    ReentrantListenerList<Listener> listeners;
    juce::Font font;
    int leftTextInset = 0;
    int rightTextInset = 0;
    Callback* callback = nullptr;
    juce::String noneText{"None"};
    std::vector<Item> items;
    std::vector<Item> selectable;
    int selectedId = noSelection;
    bool mouseOver = false;
    bool focusOutline = false;
    std::unique_ptr<juce::Component> popupAnchor;

    JUCE_DECLARE_WEAK_REFERENCEABLE(DropDown)
    JUCE_DECLARE_NON_COPYABLE(DropDown)
};
