// A scrolling panel of labelled property rows (PropertyEditor). Rows stand
// directly in the display or in titled, collapsible groups shown after
// them; each group has a header with a disclosure icon and its upper-cased
// name (click the icon square, double click, Return, Left and Right; with
// Alt every group follows). The display lays rows out top to bottom at a
// fixed label width, hides what does not match the filter text, keeps the
// editor that Tab moves the focus to scrolled into view, and tells its
// listeners when a group opens or closes and when the view scrolls. How a
// row's background and label look is the business of the Style the creator
// supplies and keeps alive longer than the display.
//
// The display owns its rows and groups; header items' components belong to
// whoever added them. Rows added after a layout stay unplaced until the next
// refresh (refresh(), a setting change, resized() or a group's broadcast).
// A null row is refused with std::invalid_argument before anything changes.
// Message thread only.
#pragma once

#include "core/parameters/Broadcaster.h"
#include "toolkit/base/ListenerList.h"
#include "toolkit/properties/PropertyEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class PropertiesDisplay : public juce::Component, public Broadcaster::Listener {
public:
    class Group;

    class Style {
    public:
        virtual ~Style() = default;
        // Paints one row: its background and label.
        virtual void drawBackground(juce::Graphics& g, PropertiesDisplay& display, PropertyEditor& row, int rowIndex,
                                    bool inGroup) = 0;
        // Paints one group separator over the children; nothing by default.
        virtual void drawOverlay(juce::Graphics& g, const juce::Rectangle<int>& separator);
    };

    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void groupToggled(Group*, bool /*open*/) {}
        virtual void propertiesScrolled(PropertiesDisplay*, double /*scrollY*/) {}
    };

    // An ordered list of owned rows, shared by the display and its groups.
    class Rows {
    public:
        void add(PropertyEditor* row);
        void insert(PropertyEditor* row, int index);
        // Deletes the row; absent: nothing. Returns whether it was there.
        bool remove(PropertyEditor* row);
        // Puts the replacement in old's place and deletes old; absent: nothing.
        bool replace(PropertyEditor* old, PropertyEditor* replacement);
        void clear() { rows.clear(); }
        int size() const { return static_cast<int>(rows.size()); }
        PropertyEditor* get(int index) const { return rows[static_cast<size_t>(index)].get(); }
        int indexOf(const PropertyEditor* row) const;

    private:
        std::vector<std::unique_ptr<PropertyEditor>> rows;
    };

    // Places a header item's component inside the header area; it may
    // shrink the area for the items after it.
    using PlaceFunction = std::function<void(juce::Component*, juce::Rectangle<int>&)>;

    class HeaderComp;

    class Group : public Broadcaster, public PropertyObject, public Broadcaster::Listener {
    public:
        Group(const juce::String& name, PropertiesDisplay& owner);
        ~Group() override;

        void addProperty(PropertyEditor* row);
        void insertProperty(PropertyEditor* row, int index);
        void removeProperty(PropertyEditor* row);
        void replaceProperty(PropertyEditor* old, PropertyEditor* replacement);
        void clear();
        int getNumProperties() const { return rows.size(); }
        PropertyEditor* getProperty(int index) const { return rows.get(index); }
        int indexOfProperty(const PropertyEditor* row) const { return rows.indexOf(row); }

        bool isOpen() const { return open; }
        // Equal: nothing. Otherwise stores, broadcasts and, with notify, tells
        // the display's listeners.
        void setOpen(bool open, bool notify);

        void addHeaderItem(juce::Component* component, PlaceFunction place);
        int getNumHeaderItems() const { return static_cast<int>(headerItems.size()); }
        juce::Component* getHeaderItemComponent(int index) const;
        void placeHeaderItem(int index, juce::Rectangle<int>& area);
        juce::Component* getHeaderComponent() const;

        // A row changed: passed on to the display.
        void changed(Broadcaster&) override { broadcast(); }

    private:
        PropertiesDisplay& display;
        bool open = true;
        Rows rows;
        std::vector<std::pair<juce::Component*, PlaceFunction>> headerItems;
        std::unique_ptr<HeaderComp> header;
    };

    class Content;
    class TheViewport;

    explicit PropertiesDisplay(Style& style);
    ~PropertiesDisplay() override;

    // Rows (no refresh: add rows before the display is laid out, or call refresh()).
    void addProperty(PropertyEditor* row);
    void insertProperty(PropertyEditor* row, int index);
    void removeProperty(PropertyEditor* row);
    void replaceProperty(PropertyEditor* old, PropertyEditor* replacement);
    int getNumProperties() const { return properties.size(); }
    PropertyEditor* getProperty(int index) const { return properties.get(index); }
    int indexOfProperty(const PropertyEditor* row) const { return properties.indexOf(row); }

    // Groups (no refresh). The display owns them; removing a group takes its
    // header items out of the content (their owners keep them).
    Group* addGroup(const juce::String& name, bool open);
    void removeGroup(Group* group);
    int getNumGroups() const { return static_cast<int>(groups.size()); }
    Group* getGroup(int index) const { return groups[static_cast<size_t>(index)].get(); }

    // Deletes every group and row, then refreshes.
    void clear();
    // Every group of another state takes this one, broadcasts and notifies.
    void setAllGroupsOpen(bool open);

    // Each ignores an equal value; otherwise stores, refreshes and repaints.
    void setLabelWidth(int width);
    void setRowHeight(int height);
    void setTopMargin(int margin);
    void setFilterEnabled(bool enabled);
    void setFilterText(const juce::String& text);
    int getLabelWidth() const { return labelWidth; }
    int getRowHeight() const { return rowHeight; }
    int getTopMargin() const { return topMargin; }

    void setBackgroundColour(juce::Colour colour);
    juce::Colour getBackgroundColour() const { return backgroundColour; }

    // Updates the shown rows and lays them out; does not repaint the display.
    void refresh();
    void setScrollPosition(int y);

    void addListener(Listener* listener) { listeners.add(listener); }
    void removeListener(Listener* listener) { listeners.remove(listener); }

    juce::Viewport& getViewport();
    juce::Component& getContent();
    // The rows and groups shown after the last refresh.
    const std::vector<PropertyEditor*>& getVisibleProperties() const { return visibleProperties; }
    int getNumVisibleGroups() const { return static_cast<int>(visibleGroups.size()); }
    const std::vector<PropertyEditor*>& getVisibleRowsOfGroup(int visibleIndex) const {
        return visibleGroups[static_cast<size_t>(visibleIndex)].rows;
    }
    Group* getVisibleGroup(int visibleIndex) const { return visibleGroups[static_cast<size_t>(visibleIndex)].group; }

    void changed(Broadcaster& source) override;
    void resized() override;

private:
    friend class Group;
    friend class Content;
    friend class TheViewport;

    struct VisibleGroup {
        Group* group;
        std::vector<PropertyEditor*> rows;
    };

    bool filterInForce() const { return filterEnabled && filterText.isNotEmpty(); }
    bool matches(const juce::String& name) const;
    void updateVisibleRows();
    void layOut();
    int placeRow(PropertyEditor& row, int y, int width, bool last);
    void forgetRow(PropertyEditor* row);
    void addComponentsOf(PropertyEditor& row);
    void removeComponentsOf(PropertyEditor& row);
    void removeHeaderItemsOf(Group& group);
    void notifyGroupToggled(Group* group, bool open);
    void notifyScrolled(double y);

    ReentrantListenerList<Listener> listeners;
    Style& style;
    std::unique_ptr<TheViewport> viewport;
    std::unique_ptr<Content> content;
    int labelWidth = 100;
    int rowHeight = 24;
    int topMargin = 0;
    std::vector<std::unique_ptr<Group>> groups;
    Rows properties;
    juce::Colour backgroundColour;
    bool filterEnabled = false;
    juce::String filterText;
    std::vector<PropertyEditor*> visibleProperties;
    std::vector<VisibleGroup> visibleGroups;
    bool destroying = false;
};

// Remembers which component under the root has the keyboard focus (by its
// component ID) and gives it back when it goes out of scope: to the first
// component with that ID, depth first in child order, if it wants focus and
// is enabled. For panels that rebuild their children.
class FocusRestorer {
public:
    explicit FocusRestorer(juce::Component& root);
    ~FocusRestorer();
    FocusRestorer(const FocusRestorer&) = delete;
    FocusRestorer& operator=(const FocusRestorer&) = delete;

private:
    juce::Component& root;
    juce::String focusedId;
};
