/*
 * Keeps the items twice: as the tree the menu is built from, and as a flat list of its plain items
 * for looking up the selected id. A click or key leads to showPopup, which lets the callback
 * refresh the items, builds the menu and returns while the menu is still open. The result arrives
 * later in applyMenuResult, which maps it back to an item id and goes through setSelectedId to the
 * listeners. The selected id is stored apart from the items, so it survives their replacement.
 */
#include "toolkit/controls/DropDown.h"

#include "core/resources/SharedResources.h"

#include <stdexcept>

DropDown::Item DropDown::Item::item(int id, const juce::String& text, const juce::String& sideText) {
    Item i;
    i.kind = plainKind;
    i.id = id;
    i.text = text;
    i.sideText = sideText;
    return i;
}

DropDown::Item DropDown::Item::heading(const juce::String& text) {
    Item i;
    i.kind = headingKind;
    i.text = text;
    return i;
}

DropDown::Item DropDown::Item::separator() {
    Item i;
    i.kind = separatorKind;
    return i;
}

DropDown::DropDown() : font(FontHolder::getInstance()->getRegular()), popupAnchor(std::make_unique<juce::Component>()) {
    setWantsKeyboardFocus(true);
    // A click opens the list without taking the keyboard focus: a later
    // Return must not open it again.
    setMouseClickGrabsKeyboardFocus(false);
    // showPopup stretches the anchor over the whole box, and it stays there. If it took clicks,
    // mouseDown would no longer reach the drop-down.
    popupAnchor->setInterceptsMouseClicks(false, false);
    addAndMakeVisible(*popupAnchor);
}

DropDown::~DropDown() = default;

// A heading is replaced by its own flattened children, and separators are dropped: plain 1,
// heading {2, 3}, separator, plain 4 gives 1, 2, 3, 4. Disabled plain items are kept as well.
std::vector<DropDown::Item> DropDown::flattenItems(const std::vector<Item>& tree) {
    std::vector<Item> out;
    for (const auto& i : tree) {
        if (i.kind == Item::plainKind) {
            out.push_back(i);
        } else if (i.kind == Item::headingKind) {
            auto sub = flattenItems(i.children);
            out.insert(out.end(), sub.begin(), sub.end());
        }
    }
    return out;
}

void DropDown::setItems(const std::vector<Item>& newItems) {
    items = newItems;
    // The flat list holds copies, so it has to be rebuilt with every change of the tree.
    selectable = flattenItems(items);
    repaint();
}

void DropDown::setSelectedId(int itemId, bool notify) {
    selectedId = itemId;
    repaint();
    // The id is stored before the listeners run, so getSelectedId already gives the new one. The
    // id they receive is captured by value and stays the same even if one of them selects
    // something else.
    if (notify)
        listeners.call(*this, [this, itemId](Listener& l) { l.dropDownChanged(this, itemId); });
}

void DropDown::selectFirstIfInvalid(bool notify) {
    for (const auto& i : selectable)
        if (i.id == selectedId)
            return;
    if (!selectable.empty())
        setSelectedId(selectable.front().id, notify);
}

bool DropDown::hasSelectableItems(const std::vector<Item>& tree) {
    for (const auto& i : tree)
        if (i.kind == Item::plainKind)
            return true;
    return false;
}

// With duplicate ids the first item in tree order supplies the text.
juce::String DropDown::getDisplayText() const {
    for (const auto& i : selectable)
        if (i.id == selectedId)
            return i.boxText.isNotEmpty() ? i.boxText : i.text;
    return noneText;
}

void DropDown::setFont(const juce::Font& f) {
    if (f != font) {
        font = f;
        repaint();
    }
}

void DropDown::setLeftTextInset(int inset) {
    if (inset != leftTextInset) {
        leftTextInset = inset;
        repaint();
    }
}

void DropDown::setRightTextInset(int inset) {
    if (inset != rightTextInset) {
        rightTextInset = inset;
        repaint();
    }
}

void DropDown::setColour(int index, juce::Colour c) {
    if (index != 0)
        throw std::out_of_range("array<>: index out of range");
    if (colours[0] != c) {
        colours[0] = c;
        repaint();
    }
}

juce::Colour DropDown::getColour(int index) const {
    if (index != 0)
        throw std::out_of_range("array<>: index out of range");
    return colours[0];
}

// focusLost leaves focusOutline set, so the flag alone is not enough: the focus test hides the
// outline, and the next focusGained overwrites the flag. Focus in a child component counts too.
bool DropDown::isFocusOutlineShown() const {
    return focusOutline && isEnabled() && hasKeyboardFocus(true);
}

// Menu entries get running numbers instead of the item ids, since a popup menu reports 0 when it
// is dismissed and an item id may itself be 0. The counter is passed by reference through the
// sub-menus, which keeps the numbers unique: plain 40, heading {0, 7} fills the map with 1 to 40,
// 2 to 0 and 3 to 7.
void DropDown::buildMenu(juce::PopupMenu& menu, const std::vector<Item>& tree, int selected,
                         std::map<int, int>& idMap, int& counter) {
    for (const auto& i : tree) {
        if (i.kind == Item::plainKind) {
            const int resultId = counter++;
            idMap[resultId] = i.id;
            juce::PopupMenu::Item entry(i.text);
            entry.itemID = resultId;
            entry.shortcutKeyDescription = i.sideText;
            entry.isEnabled = i.enabled;
            entry.isTicked = i.id == selected;
            menu.addItem(std::move(entry));
        } else if (i.kind == Item::headingKind) {
            juce::PopupMenu sub;
            buildMenu(sub, i.children, selected, idMap, counter);
            menu.addSubMenu(i.text, sub, true);
        } else if (i.kind == Item::separatorKind) {
            menu.addSeparator();
        }
    }
}

juce::PopupMenu DropDown::buildPopupMenu(std::map<int, int>& idMap) const {
    juce::PopupMenu menu;
    if (items.empty()) {
        // A disabled, ticked line stands in for the empty list. It gets no map entry, so its id
        // can never become a selection.
        menu.addItem(noSelection, noneText, false, true);
    } else {
        int counter = 1;
        buildMenu(menu, items, selectedId, idMap, counter);
    }
    return menu;
}

// A dismissed menu gives 0, which is not in the map because numbering starts at 1. Choosing the
// current item again tells nobody, unlike setSelectedId with notify.
void DropDown::applyMenuResult(int result, const std::map<int, int>& idMap) {
    const auto it = idMap.find(result);
    if (it == idMap.end() || it->second == selectedId)
        return;
    setSelectedId(it->second, true);
}

void DropDown::showPopup() {
    if (!isEnabled())
        return;
    if (callback != nullptr) {
        // The callback may delete this drop-down, so no member may be touched after the call until
        // the weak reference has been checked.
        juce::WeakReference<DropDown> self(this);
        callback->aboutToShowPopup(this);
        if (self == nullptr)
            return;
    }
    std::map<int, int> idMap;
    auto menu = buildPopupMenu(idMap);
    popupAnchor->setBounds(getLocalBounds());
    juce::WeakReference<DropDown> weak(this);
    // The call returns before the user chooses, so the map is copied into the lambda.
    menu.showMenuAsync(juce::PopupMenu::Options()
                           .withTargetComponent(popupAnchor.get())
                           .withMinimumWidth(popupAnchor->getWidth()),
                       [weak, idMap](int result) {
                           if (auto* box = weak.get())
                               box->applyMenuResult(result, idMap);
                       });
}

void DropDown::mouseEnter(const juce::MouseEvent&) {
    if (isEnabled()) {
        mouseOver = true;
        repaint();
    }
}

void DropDown::mouseExit(const juce::MouseEvent&) {
    mouseOver = false;
    repaint();
}

void DropDown::mouseDown(const juce::MouseEvent& e) {
    if (e.mods.isLeftButtonDown())
        showPopup();
}

bool DropDown::keyPressed(const juce::KeyPress& key) {
    const int code = key.getKeyCode();
    // These keys count as handled even when showPopup does nothing, so they are not passed on to
    // the parent.
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey || code == juce::KeyPress::returnKey) {
        showPopup();
        return true;
    }
    return false;
}

void DropDown::focusGained(FocusChangeType cause) {
    focusOutline = cause == focusChangedByTabKey;
    repaint();
}

void DropDown::focusLost(FocusChangeType) {
    repaint();
}

void DropDown::paintText(juce::Graphics& g, juce::Rectangle<int> area) {
    auto colour = colours[0];
    if (!isEnabled())
        colour = colour.withAlpha(0.5f);
    // The left inset is served first and the right one gets what remains, so the width never turns
    // negative through large insets: an area 20 wide with insets 15 and 10 gives 15, 5 and no text
    // width.
    const int l = std::min(leftTextInset, area.getWidth());
    const int r = std::min(rightTextInset, area.getWidth() - l);
    g.setColour(colour);
    g.setFont(font);
    g.drawText(getDisplayText(), juce::Rectangle<int>(area.getX() + l, area.getY(), area.getWidth() - l - r,
                                                      area.getHeight()),
               juce::Justification::left, false);
}
