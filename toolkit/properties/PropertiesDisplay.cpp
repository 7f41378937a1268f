/*
 * Shows editor rows in one scrolling column, loose ones first and then those of collapsible
 * groups, and hides what a filter does not match. The display and its groups own the rows; the
 * visible lists hold plain pointers to them, so a row or group leaves those lists before it is
 * deleted. refresh() leads from data to screen: updateVisibleRows() applies the filter and the
 * open states, then layOut() sets the bounds. Changes of size, filter or group state come back to
 * refresh(), while adding or removing a row does not lay anything out by itself.
 */
#include "toolkit/properties/PropertiesDisplay.h"

#include "core/commands/KeyBindings.h"
#include "toolkit/graphics/Icons.h"
#include "toolkit/lookandfeel/Fonts.h"
#include "toolkit/theme/Palette.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Rows accept no null, so code that walks them can use each entry unchecked and a search for null
// finds nothing. The text reads like "Null pointer in 'insert()'".
void refuseNull(const PropertyEditor* row, const char* operation) {
    if (row == nullptr)
        throw std::invalid_argument(std::string("Null pointer in '") + operation + "()'");
}

// An icon that fails to load must not stop a header from being built: it becomes null, and
// HeaderComp::paint() then leaves the arrow out.
std::unique_ptr<juce::Drawable> iconOrNone(const char* path) {
    try {
        return gfx::loadIcon(path, juce::Colour(0xffb0b0b0));
    } catch (const std::exception&) {
        return nullptr;
    }
}

juce::Font headerFont() {
    return fonts::bold(-3);
}

} // namespace

void PropertiesDisplay::Style::drawOverlay(juce::Graphics&, const juce::Rectangle<int>&) {}

// ---------------------------------------------------------------------------
// Rows

void PropertiesDisplay::Rows::add(PropertyEditor* row) {
    refuseNull(row, "push_back");
    rows.emplace_back(row);
}

void PropertiesDisplay::Rows::insert(PropertyEditor* row, int index) {
    refuseNull(row, "insert");
    // Out-of-range positions are pulled in: with three rows, -1 inserts at the front and 99
    // appends.
    index = std::clamp(index, 0, size());
    rows.emplace(rows.begin() + index, row);
}

bool PropertiesDisplay::Rows::remove(PropertyEditor* row) {
    const int i = indexOf(row);
    if (i >= size())
        return false;
    rows.erase(rows.begin() + i);
    return true;
}

bool PropertiesDisplay::Rows::replace(PropertyEditor* old, PropertyEditor* replacement) {
    refuseNull(replacement, "replace");
    const int i = indexOf(old);
    if (i >= size())
        return false;
    rows[static_cast<size_t>(i)].reset(replacement);
    return true;
}

// Returns size(), not -1, when the row is not found; callers compare against size().
int PropertiesDisplay::Rows::indexOf(const PropertyEditor* row) const {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].get() == row)
            return static_cast<int>(i);
    return size();
}

// ---------------------------------------------------------------------------
// Group header

class PropertiesDisplay::HeaderComp : public juce::Component {
public:
    // Runs while the Group itself is still being constructed, so it may store the reference but
    // not ask the group anything.
    HeaderComp(Group& g, PropertiesDisplay& d)
        : group(g), display(d), font(headerFont()), closedIcon(iconOrNone("framework/show.svg")),
          openIcon(iconOrNone("framework/hide.svg")) {
        setWantsKeyboardFocus(true);
    }

    void mouseUp(const juce::MouseEvent& e) override {
        if (!e.mods.isLeftButtonDown())
            return;
        const int h = getHeight();
        // The clickable square is the icon's area plus 3 pixels on each side. In a header 21 high
        // it covers 4 to 17 across and 5 to 18 down, around the icon at 7 to 14 and 8 to 15.
        const juce::Rectangle<int> square(4, (h - 13) / 2 + 1, 13, 13);
        if (square.contains(e.getPosition()))
            toggle(e.mods.isAltDown());
    }

    void mouseDoubleClick(const juce::MouseEvent& e) override {
        if (e.mods.isLeftButtonDown())
            toggle(e.mods.isAltDown());
    }

    // Left and right set a state, Return flips the present one, and Alt extends either to all
    // groups. Returning false leaves other keys to the parent components.
    bool keyPressed(const juce::KeyPress& key) override {
        const bool all = key.getModifiers().isAltDown();
        if (keyboard::isReturnKey(key))
            toggle(all);
        else if (keyboard::isLeftKey(key))
            setState(false, all);
        else if (keyboard::isRightKey(key))
            setState(true, all);
        else
            return false;
        return true;
    }

    void paint(juce::Graphics& g) override {
        const int w = getWidth(), h = getHeight();
        if (auto* icon = group.isOpen() ? openIcon.get() : closedIcon.get())
            icon->drawWithin(g, juce::Rectangle<int>(7, (h - 13) / 2 + 4, 7, 7).toFloat(),
                             juce::RectanglePlacement::stretchToFit, 1.0f);
        auto area = getLocalBounds();
        area.removeFromLeft(std::min(16, w));
        area = area.reduced(4, 2);
        g.setColour(hasKeyboardFocus(false) ? ColourPalette(4) : juce::Colour(0xffa0a0a0));
        g.setFont(font);
        g.drawText(group.getName().toUpperCase(), area, juce::Justification::centredLeft, false);
    }

    void focusGained(FocusChangeType) override { repaint(); }
    void focusLost(FocusChangeType) override { repaint(); }

private:
    void toggle(bool all) { setState(!group.isOpen(), all); }

    void setState(bool open, bool all) {
        if (all)
            display.setAllGroupsOpen(open);
        else
            group.setOpen(open, true);
    }

    Group& group;
    PropertiesDisplay& display;
    juce::Font font;
    std::unique_ptr<juce::Drawable> closedIcon, openIcon;
};

// ---------------------------------------------------------------------------
// Group

PropertiesDisplay::Group::Group(const juce::String& name, PropertiesDisplay& owner)
    : PropertyObject(name), display(owner), header(std::make_unique<HeaderComp>(*this, owner)) {}

PropertiesDisplay::Group::~Group() = default;

void PropertiesDisplay::Group::addProperty(PropertyEditor* row) {
    rows.add(row);
    row->addListener(this);
}

void PropertiesDisplay::Group::insertProperty(PropertyEditor* row, int index) {
    rows.insert(row, index);
    row->addListener(this);
}

// The shown lists lose the row before it is deleted. The check keeps a row that belongs elsewhere
// from being dropped from those lists by mistake.
void PropertiesDisplay::Group::removeProperty(PropertyEditor* row) {
    if (rows.indexOf(row) < rows.size())
        display.forgetRow(row);
    rows.remove(row);
}

void PropertiesDisplay::Group::replaceProperty(PropertyEditor* old, PropertyEditor* replacement) {
    // Checked before forgetRow(), so a null replacement throws while the old row is still fully in
    // place.
    refuseNull(replacement, "replace");
    if (rows.indexOf(old) < rows.size())
        display.forgetRow(old);
    if (rows.replace(old, replacement))
        replacement->addListener(this);
}

void PropertiesDisplay::Group::clear() {
    for (int i = 0; i < rows.size(); ++i)
        display.forgetRow(rows.get(i));
    rows.clear();
}

void PropertiesDisplay::Group::setOpen(bool shouldBeOpen, bool notify) {
    // An unchanged state sends nothing. Otherwise the new state is stored before broadcast(),
    // since the refresh that follows reads it.
    if (shouldBeOpen == open)
        return;
    open = shouldBeOpen;
    broadcast();
    if (notify)
        display.notifyGroupToggled(this, open);
}

void PropertiesDisplay::Group::addHeaderItem(juce::Component* component, PlaceFunction place) {
    // Keeps a plain pointer: the group does not delete the component, which has to live as long as
    // the group refers to it.
    headerItems.emplace_back(component, std::move(place));
}

juce::Component* PropertiesDisplay::Group::getHeaderItemComponent(int index) const {
    return headerItems[static_cast<size_t>(index)].first;
}

// The callback gets the area by reference and can cut its piece off, so the next item sees what is
// left. Without a callback the component keeps its bounds.
void PropertiesDisplay::Group::placeHeaderItem(int index, juce::Rectangle<int>& area) {
    auto& item = headerItems[static_cast<size_t>(index)];
    if (item.second)
        item.second(item.first, area);
}

juce::Component* PropertiesDisplay::Group::getHeaderComponent() const {
    return header.get();
}

// ---------------------------------------------------------------------------
// Content and viewport

class PropertiesDisplay::Content : public juce::Component {
public:
    explicit Content(PropertiesDisplay& d) : display(d) {}

    void paint(juce::Graphics& g) override {
        // Rows outside the clip are skipped but still counted, so a row's index does not depend on
        // what is being repainted. A group header uses up one index: with two loose rows at 0 and
        // 1, the first group's header counts as 2 and its rows start at 3.
        const auto clip = g.getClipBounds();
        int rowIndex = 0;
        for (auto* row : display.visibleProperties) {
            if (row->getBounds().intersects(clip))
                display.style.drawBackground(g, display, *row, rowIndex, false);
            ++rowIndex;
        }
        for (auto& visible : display.visibleGroups) {
            ++rowIndex;
            if (!visible.group->isOpen())
                continue;
            for (auto* row : visible.rows) {
                if (row->getBounds().intersects(clip))
                    display.style.drawBackground(g, display, *row, rowIndex, true);
                ++rowIndex;
            }
        }
    }

    void paintOverChildren(juce::Graphics& g) override {
        const auto clip = g.getClipBounds();
        for (const auto& separator : separators)
            if (separator.intersects(clip))
                display.style.drawOverlay(g, separator);
    }

    std::vector<juce::Rectangle<int>> separators;

private:
    PropertiesDisplay& display;
};

class PropertiesDisplay::TheViewport : public juce::Viewport {
public:
    explicit TheViewport(PropertiesDisplay& d) : display(d) { setOpaque(true); }

    void paint(juce::Graphics& g) override { g.fillAll(display.backgroundColour); }

    void visibleAreaChanged(const juce::Rectangle<int>&) override {
        display.notifyScrolled(getVerticalScrollBar().getCurrentRangeStart());
    }

    // Tab keeps the editor it moves to inside the view, 8 pixels clear of the edge.
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override {
        return std::make_unique<Traverser>(*this);
    }

private:
    // Leaves the choice of component to JUCE's traverser and scrolls to the result of a step
    // forward or back. The scrolling happens when the neighbour is asked for, before the focus has
    // moved.
    class Traverser : public juce::KeyboardFocusTraverser {
    public:
        explicit Traverser(TheViewport& v) : viewport(v) {}

        juce::Component* getNextComponent(juce::Component* current) override {
            return scrolledTo(fallback.getNextComponent(current));
        }
        juce::Component* getPreviousComponent(juce::Component* current) override {
            return scrolledTo(fallback.getPreviousComponent(current));
        }
        juce::Component* getDefaultComponent(juce::Component* parent) override {
            return fallback.getDefaultComponent(parent);
        }
        std::vector<juce::Component*> getAllComponents(juce::Component* parent) override {
            return fallback.getAllComponents(parent);
        }

    private:
        juce::Component* scrolledTo(juce::Component* target) {
            auto* viewed = viewport.getViewedComponent();
            if (target == nullptr || viewed == nullptr || !viewed->isParentOf(target))
                return target;
            // The target's area is converted to content coordinates, the same as the view area.
            // With 0 to 300 in view, a target from 290 to 310 moves the view to 310 - 300 + 8 =
            // 18; a target at 60 above a view starting at 100 moves it to 52.
            const auto area = viewed->getLocalArea(target, target->getLocalBounds());
            const auto visible = viewport.getViewArea();
            if (area.getY() < visible.getY())
                viewport.setViewPosition(0, area.getY() - 8);
            else if (area.getBottom() > visible.getBottom())
                viewport.setViewPosition(0, area.getBottom() - visible.getHeight() + 8);
            return target;
        }

        juce::KeyboardFocusTraverser fallback;
        TheViewport& viewport;
    };

    PropertiesDisplay& display;
};

// ---------------------------------------------------------------------------
// Display

PropertiesDisplay::PropertiesDisplay(Style& s)
    : style(s), viewport(std::make_unique<TheViewport>(*this)), content(std::make_unique<Content>(*this)),
      backgroundColour(ColourPalette(1)) {
    viewport->setViewedComponent(content.get(), false);
    addAndMakeVisible(*viewport);
}

PropertiesDisplay::~PropertiesDisplay() {
    // Taking the viewport apart moves the view: nobody hears of it any more.
    destroying = true;
    groups.clear();
    properties.clear();
    viewport->setViewedComponent(nullptr, false);
    viewport.reset();
    content.reset();
}

juce::Viewport& PropertiesDisplay::getViewport() {
    return *viewport;
}

juce::Component& PropertiesDisplay::getContent() {
    return *content;
}

void PropertiesDisplay::addProperty(PropertyEditor* row) {
    properties.add(row);
}

void PropertiesDisplay::insertProperty(PropertyEditor* row, int index) {
    properties.insert(row, index);
}

void PropertiesDisplay::removeProperty(PropertyEditor* row) {
    if (properties.indexOf(row) < properties.size())
        forgetRow(row);
    properties.remove(row);
}

void PropertiesDisplay::replaceProperty(PropertyEditor* old, PropertyEditor* replacement) {
    refuseNull(replacement, "replace");
    if (properties.indexOf(old) < properties.size())
        forgetRow(old);
    properties.replace(old, replacement);
}

// A deleted row must not stay in the shown lists until the next refresh:
// painting would reach it.
void PropertiesDisplay::forgetRow(PropertyEditor* row) {
    visibleProperties.erase(std::remove(visibleProperties.begin(), visibleProperties.end(), row),
                            visibleProperties.end());
    for (auto& visible : visibleGroups)
        visible.rows.erase(std::remove(visible.rows.begin(), visible.rows.end(), row), visible.rows.end());
}

PropertiesDisplay::Group* PropertiesDisplay::addGroup(const juce::String& name, bool open) {
    auto group = std::make_unique<Group>(name, *this);
    // Set before the display listens and without notifying, so the initial state causes neither a
    // refresh nor a groupToggled() call.
    group->setOpen(open, false);
    group->addListener(this);
    groups.push_back(std::move(group));
    return groups.back().get();
}

void PropertiesDisplay::removeGroup(Group* group) {
    for (auto it = groups.begin(); it != groups.end(); ++it)
        if (it->get() == group) {
            // The shown lists must not keep a deleted group.
            visibleGroups.erase(std::remove_if(visibleGroups.begin(), visibleGroups.end(),
                                               [group](const VisibleGroup& v) { return v.group == group; }),
                                visibleGroups.end());
            // Needs the group alive, so it comes before erase(). The loop must end after that, as
            // erasing invalidates its iterator.
            removeHeaderItemsOf(*group);
            groups.erase(it);
            return;
        }
}

// Header items belong to whoever added them: a deleted group must take them
// out of the content, or they stay on screen with nothing placing them.
void PropertiesDisplay::removeHeaderItemsOf(Group& group) {
    for (int i = 0; i < group.getNumHeaderItems(); ++i)
        if (auto* item = group.getHeaderItemComponent(i); item != nullptr && item->getParentComponent() == content.get())
            content->removeChildComponent(item);
}

void PropertiesDisplay::clear() {
    // The shown lists point to the groups and rows deleted below, so they are emptied first.
    visibleProperties.clear();
    visibleGroups.clear();
    for (auto& group : groups)
        removeHeaderItemsOf(*group);
    groups.clear();
    properties.clear();
    refresh();
}

// Each group that changes broadcasts and notifies by itself. A listener must not add or remove
// groups from within that call, as the loop is still walking the list.
void PropertiesDisplay::setAllGroupsOpen(bool open) {
    for (auto& group : groups)
        group->setOpen(open, true);
}

void PropertiesDisplay::setLabelWidth(int width) {
    if (width == labelWidth)
        return;
    labelWidth = width;
    refresh();
    repaint();
}

void PropertiesDisplay::setRowHeight(int height) {
    if (height == rowHeight)
        return;
    rowHeight = height;
    refresh();
    repaint();
}

void PropertiesDisplay::setTopMargin(int margin) {
    if (margin == topMargin)
        return;
    topMargin = margin;
    refresh();
    repaint();
}

void PropertiesDisplay::setFilterEnabled(bool enabled) {
    if (enabled == filterEnabled)
        return;
    filterEnabled = enabled;
    refresh();
    repaint();
}

void PropertiesDisplay::setFilterText(const juce::String& text) {
    if (text == filterText)
        return;
    filterText = text;
    refresh();
    repaint();
}

void PropertiesDisplay::setBackgroundColour(juce::Colour colour) {
    if (colour == backgroundColour)
        return;
    backgroundColour = colour;
    viewport->repaint();
}

void PropertiesDisplay::setScrollPosition(int y) {
    viewport->setViewPosition(0, y);
}

void PropertiesDisplay::changed(Broadcaster&) {
    refresh();
    repaint();
}

void PropertiesDisplay::resized() {
    // The viewport gets its size first because refresh() measures it.
    viewport->setBounds(getLocalBounds());
    refresh();
}

bool PropertiesDisplay::matches(const juce::String& name) const {
    return !filterInForce() || name.containsIgnoreCase(filterText);
}

void PropertiesDisplay::addComponentsOf(PropertyEditor& row) {
    // Adds components that have no parent: those already in the content stay as they are, and one
    // that sits elsewhere is not pulled out.
    for (int i = 0; i < row.getNumComponents(); ++i)
        if (auto* c = row.getComponent(i); c != nullptr && c->getParentComponent() == nullptr)
            content->addAndMakeVisible(c);
}

// Takes them off screen without deleting them, so they can come back when the filter or the group
// changes.
void PropertiesDisplay::removeComponentsOf(PropertyEditor& row) {
    for (int i = 0; i < row.getNumComponents(); ++i)
        if (auto* c = row.getComponent(i))
            content->removeChildComponent(c);
}

// Works out which rows and groups are shown, and adds or removes their components to match. The
// new lists are built aside, in display order, and replace the old ones at the end.
void PropertiesDisplay::updateVisibleRows() {
    std::vector<PropertyEditor*> shownRows;
    std::vector<VisibleGroup> shownGroups;

    for (int i = 0; i < properties.size(); ++i) {
        auto* row = properties.get(i);
        if (!matches(row->getName())) {
            removeComponentsOf(*row);
            continue;
        }
        addComponentsOf(*row);
        shownRows.push_back(row);
    }

    for (auto& groupPtr : groups) {
        auto& group = *groupPtr;
        auto* header = group.getHeaderComponent();
        bool onlyMatching = false;
        // A group whose own name matches keeps all its rows; otherwise it keeps just the matching
        // ones, and with none it disappears. With the filter "col", an open group "Colours" keeps
        // its row "Gap", while an open group "Layout" keeps "Columns" and drops "Gap".
        if (!matches(group.getName())) {
            bool anyMatch = false;
            for (int i = 0; i < group.getNumProperties() && !anyMatch; ++i)
                anyMatch = matches(group.getProperty(i)->getName());
            if (!anyMatch) {
                content->removeChildComponent(header);
                for (int i = 0; i < group.getNumHeaderItems(); ++i)
                    content->removeChildComponent(group.getHeaderItemComponent(i));
                for (int i = 0; i < group.getNumProperties(); ++i)
                    removeComponentsOf(*group.getProperty(i));
                continue;
            }
            onlyMatching = true;
        }
        content->addAndMakeVisible(header);
        for (int i = 0; i < group.getNumHeaderItems(); ++i)
            if (auto* item = group.getHeaderItemComponent(i))
                content->addAndMakeVisible(item);
        VisibleGroup visible{&group, {}};
        for (int i = 0; i < group.getNumProperties(); ++i) {
            auto* row = group.getProperty(i);
            if (!group.isOpen() || (onlyMatching && !matches(row->getName()))) {
                removeComponentsOf(*row);
                continue;
            }
            addComponentsOf(*row);
            visible.rows.push_back(row);
        }
        shownGroups.push_back(std::move(visible));
    }

    visibleProperties = std::move(shownRows);
    visibleGroups = std::move(shownGroups);
}

// Gives a row its areas at y and returns where the next may start. With a row height of 21 and a
// preferred height of 18, a row at 10 ends at 31, plus its extra spacing, plus 3 if it is the last
// of its block.
int PropertiesDisplay::placeRow(PropertyEditor& row, int y, int width, bool last) {
    addComponentsOf(row);
    const int h = std::max(row.getPreferredSize().second, rowHeight);
    row.setBounds({0, y, width, h});
    // The lowest flag bit says that the row has a label. Without it the value takes the whole
    // width; a spanning label takes it instead and leaves the value area untouched.
    const bool labelled = (row.getFlags() & 1) != 0;
    if (!labelled) {
        row.setLabelArea({});
        row.setValueArea({0, y, width, h});
    } else if (row.getLabelSpansRow()) {
        row.setLabelArea({0, y, width, h});
    } else {
        row.setLabelArea({0, y, labelWidth, h});
        row.setValueArea({labelWidth, y, width - labelWidth, h});
    }
    return y + h + row.getExtraSpacing() + (last ? 3 : 0);
}

void PropertiesDisplay::layOut() {
    content->separators.clear();

    auto wantedWidth = [this](const PropertyEditor& row) {
        return row.getPreferredSize().first + ((row.getFlags() & 1) != 0 ? labelWidth : 0);
    };
    // The content is as wide as the view or the widest wish, whichever is more. Rows hidden by the
    // filter still count, so filtering does not lower that wish; rows of closed groups do not
    // count.
    int width = viewport->getMaximumVisibleWidth();
    for (int i = 0; i < properties.size(); ++i)
        width = std::max(width, wantedWidth(*properties.get(i)));
    for (auto& group : groups)
        if (group->isOpen())
            for (int i = 0; i < group->getNumProperties(); ++i)
                width = std::max(width, wantedWidth(*group->getProperty(i)));

    int y = topMargin;
    const auto n = visibleProperties.size();
    for (size_t i = 0; i < n; ++i)
        y = placeRow(*visibleProperties[i], y, width, i + 1 == n) + 1;

    // With y at 0, a row height of 20 and no extra spacing, an open group of two plain rows has
    // its header at 0 and its rows at 20 and 41. Three pixels follow the last row, so the
    // separator is at 64 and the next group starts at 65. Closed, the same group has its separator
    // at 20 and the next one starts at 21.
    for (auto& visible : visibleGroups) {
        auto& group = *visible.group;
        const juce::Rectangle<int> headerArea(0, y, width, rowHeight);
        group.setBounds(headerArea);
        group.getHeaderComponent()->setBounds(headerArea);
        auto itemArea = headerArea;
        for (int i = 0; i < group.getNumHeaderItems(); ++i)
            group.placeHeaderItem(i, itemArea);
        y = headerArea.getBottom();
        const auto rows = visible.rows.size();
        for (size_t j = 0; j < rows; ++j) {
            const bool last = j + 1 == rows;
            y = placeRow(*visible.rows[j], y, width, last);
            if (!last)
                y += 1;
        }
        content->separators.emplace_back(0, y, width, 1);
        y += 1;
    }

    // At least as high as the view, so the content fills it when there are few rows.
    content->setSize(width, std::max(y, viewport->getHeight()));
}

void PropertiesDisplay::refresh() {
    updateVisibleRows();
    // Measured before layOut(), because resizing the content can show or hide a scroll bar. One
    // more pass is the most that follows, so the two widths cannot keep chasing each other.
    const int width = viewport->getMaximumVisibleWidth();
    layOut();
    // A scroll bar that appeared or vanished changes the width once.
    if (viewport->getMaximumVisibleWidth() != width)
        layOut();
    content->repaint();
}

void PropertiesDisplay::notifyGroupToggled(Group* group, bool open) {
    listeners.call(*this, [&](Listener& l) { l.groupToggled(group, open); });
}

void PropertiesDisplay::notifyScrolled(double y) {
    if (destroying)
        return;
    listeners.call([&](Listener& l) { l.propertiesScrolled(this, y); });
}

// ---------------------------------------------------------------------------

namespace {

juce::Component* findById(juce::Component& c, const juce::String& id) {
    if (c.getComponentID() == id)
        return &c;
    for (auto* child : c.getChildren())
        if (auto* found = findById(*child, id))
            return found;
    return nullptr;
}

} // namespace

// Remembers the focused component by its id, not its pointer, so a component rebuilt under the
// same id in the meantime gets the focus. One without an id is not restored, and root has to
// outlive this object.
FocusRestorer::FocusRestorer(juce::Component& r) : root(r) {
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused != nullptr && (focused == &root || root.isParentOf(focused)))
        focusedId = focused->getComponentID();
}

FocusRestorer::~FocusRestorer() {
    if (focusedId.isEmpty())
        return;
    if (auto* c = findById(root, focusedId))
        if (c->getWantsKeyboardFocus() && c->isEnabled())
            c->grabKeyboardFocus();
}
