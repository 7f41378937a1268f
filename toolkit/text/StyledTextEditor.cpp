/*
 * Sets a text editor's indents, non-opaque flag and font at construction, and repaints it when its
 * colours change.
 */
#include "toolkit/text/StyledTextEditor.h"

#include "toolkit/lookandfeel/Fonts.h"

namespace cdsp {

StyledTextEditor::StyledTextEditor() : juce::TextEditor(juce::String(), 0) {
    setIndents(5, 2);
    setOpaque(false);
    setFont(fonts::regular());
}

StyledTextEditor* StyledTextEditor::create() {
    return new StyledTextEditor();
}

void StyledTextEditor::colourChanged() {
    repaint();
}

} // namespace cdsp
