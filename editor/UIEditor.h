// UIEditor: the product's editor in both configurations. It hands the frame
// its layout record and the product's colour schemes, registers the product
// widget types and builds its body in the main component.
#pragma once

#include "editor/EditorBase.h"

class UIEditor : public EditorBase {
public:
    // The container of the body's controls; deletes its children.
    class UiBody : public juce::Component {
    public:
        ~UiBody() override { deleteAllChildren(); }
    };

    UIEditor(PluginCore* core, logging::Logger* logger);
    ~UIEditor() override;

    // The layout record both configurations use.
    static Options productOptions();

    UiBody* getBody() const { return body.get(); }

    void bodyParameterChanged(int index, float value) override;
    void documentChanged() override;

private:
    std::unique_ptr<UiBody> body;  // shown in the main component
};

namespace editor {
// Makes the processors of this process create UIEditor. A deliverable calls
// it once before it creates its first processor.
void installEditor();
} // namespace editor
