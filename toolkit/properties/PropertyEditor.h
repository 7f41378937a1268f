// The rows of a properties display: PropertyObject is a named object with
// bounds; PropertyEditor is a row that owns one value editor component and
// knows where its label and its editor go. The display sets the two areas;
// a subclass places its editor inside them in layoutEditor. A row may
// broadcast when its content changes; the display's group passes it on.
// Message thread only.
#pragma once

#include "core/parameters/Broadcaster.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <utility>

class PropertyObject {
public:
    explicit PropertyObject(const juce::String& name) : name(name) {}
    virtual ~PropertyObject() = default;

    juce::String getName() const { return name; }
    void setBounds(const juce::Rectangle<int>& r) { bounds = r; }
    juce::Rectangle<int> getBounds() const { return bounds; }

private:
    juce::String name;
    juce::Rectangle<int> bounds;
};

class PropertyEditor : public Broadcaster, public PropertyObject {
public:
    // flags bit 0: the row has a label; bits 1 to 4: label-style hints for
    // the row style. preferredSize: the width the value wants (the display
    // adds the label width) and the row's minimum height. Owns the editor.
    PropertyEditor(const juce::String& name, int flags, juce::Component* editor, std::pair<int, int> preferredSize,
                   bool labelSpansRow);
    ~PropertyEditor() override;

    virtual int getNumComponents() const { return 1; }
    // The editor, whatever the index.
    virtual juce::Component* getComponent(int index) const;
    // Called whenever the value or the label area changes; nothing here.
    virtual void layoutEditor() {}
    // Whether the display shows the row at all.
    virtual bool isShown() const { return true; }

    juce::Component* getEditorComponent() const { return editor.get(); }
    int getFlags() const { return flags; }
    std::pair<int, int> getPreferredSize() const { return preferredSize; }
    juce::Rectangle<int> getValueArea() const { return valueArea; }
    juce::Rectangle<int> getLabelArea() const { return labelArea; }
    // An equal rectangle changes nothing; a different one is stored and the
    // editor laid out.
    void setValueArea(const juce::Rectangle<int>& area);
    void setLabelArea(const juce::Rectangle<int>& area);
    bool getLabelSpansRow() const { return labelSpansRow; }
    int getExtraSpacing() const { return extraSpacing; }
    PropertyEditor& setExtraSpacing(int pixels) {
        extraSpacing = pixels;
        return *this;
    }

private:
    int flags;
    std::pair<int, int> preferredSize;
    std::unique_ptr<juce::Component> editor;
    juce::Rectangle<int> valueArea;
    juce::Rectangle<int> labelArea;
    bool labelSpansRow;
    int extraSpacing = 0;
};
