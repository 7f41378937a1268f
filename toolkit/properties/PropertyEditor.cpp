/*
 * Stores the areas a row is given and calls layoutEditor after a real change, so a subclass can
 * place its editor from both.
 */
#include "toolkit/properties/PropertyEditor.h"

PropertyEditor::PropertyEditor(const juce::String& name, int rowFlags, juce::Component* editorComponent,
                               std::pair<int, int> size, bool spansRow)
    : PropertyObject(name), flags(rowFlags), preferredSize(size), editor(editorComponent), labelSpansRow(spansRow) {}

PropertyEditor::~PropertyEditor() = default;

juce::Component* PropertyEditor::getComponent(int) const {
    return editor.get();
}

void PropertyEditor::setValueArea(const juce::Rectangle<int>& area) {
    if (area == valueArea)
        return;
    // Stored first, because an override of layoutEditor reads the area back through getValueArea.
    valueArea = area;
    layoutEditor();
}

void PropertyEditor::setLabelArea(const juce::Rectangle<int>& area) {
    if (area == labelArea)
        return;
    labelArea = area;
    layoutEditor();
}
