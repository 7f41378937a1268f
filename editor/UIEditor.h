// UIEditor: the product's editor in both configurations. It hands the frame
// its layout record and the product's colour schemes, registers the product
// widget types, puts the logo in the header and builds its body from the
// panel table of its configuration (PanelLayout): the effect panel (input,
// chorus, phaser, delay, output) or the instrument panel (two layers,
// effects, modulation, main). Afterwards only the visibility of the
// alternative controls changes, following the switch parameters.
#pragma once

#include "editor/EditorBase.h"
#include "editor/panels/PanelLayout.h"

#include <vector>

class LyrantVuMeter;
namespace cdsp {
class SvgComp;
}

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
    // The panel table of this editor's configuration.
    const std::vector<panel::Item>& getPanelTable() const;

    UiBody* getBody() const { return body.get(); }
    const std::vector<LyrantVuMeter*>& getMeters() const { return meters; }
    cdsp::SvgComp* getLogo() const { return logo.get(); }

    void resized() override;
    void colourSchemeChanged(const theme::UiColourScheme& scheme) override;
    void bodyParameterChanged(int index, float value) override;
    // Clears the meters' clip lights.
    void documentChanged() override;

    // Visibility of the alternative controls; an id the registry does not
    // know is skipped.
    void setWidgetVisible(int widgetId, bool visible);
    void showLayer1FilterPage(int filterType);
    void showLayer2FilterPage(int filterType);
    void showLfoSyncControls(bool synced);
    void showPhaserSyncControls(bool synced);
    void showDelaySyncControls(bool synced);
    // Instrument only (nothing in the effect configuration).
    void showLayer1EffectsRoute(bool shown);
    void showModEnvRetrigger(bool shown);

private:
    void applyToggleColours(const theme::UiColourScheme& scheme);
    void buildPanel(const std::vector<panel::Item>& table);
    void showFilterPage(int filterType, int controlsId, int pairId, int eqId);
    void showGroup(panel::SwitchGroup group, bool shown);
    int stepOf(int index, float value) const;

    std::unique_ptr<cdsp::SvgComp> logo;
    std::vector<LyrantVuMeter*> meters;  // not owned: children of the body
    std::vector<std::pair<panel::SwitchGroup, juce::Component*>> switched;  // not owned
    std::unique_ptr<UiBody> body;         // shown in the main component
};

namespace editor {
// Makes the processors of this process create UIEditor. A deliverable calls
// it once before it creates its first processor.
void installEditor();
} // namespace editor
