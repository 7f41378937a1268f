#include "editor/UIEditor.h"

#include "core/plugin/PluginCore.h"
#include "editor/LyrantSchemes.h"
#include "editor/ProductWidgets.h"
#include "ensemble/PluginProcess.h"

EditorBase::Options UIEditor::productOptions() {
    return Options()
        .setHasFooter(true)
        .setHeaderHeight(50)
        .setFooterHeight(24)
        .setHeaderShadow(true)
        .setHeaderColour(juce::Colour(0xFF2D313F))
        .setBrowserPanelWidth(250)
        .setHeaderAccentLine(false)
        .setReticleColour(juce::Colour(0xFF22A0E8));
}

UIEditor::UIEditor(PluginCore* core, logging::Logger* logger)
    : EditorBase(core, logger, productOptions(), createLyrantSchemes()) {
    registerProductWidgets(widgetFactory, *colourSchemes);
    body = std::make_unique<UiBody>();
    const int top = options.headerHeight;
    const int bottom = options.hasFooter ? options.footerHeight : 0;
    body->setBounds(0, top, baseWidth, baseHeight - top - bottom);
    mainComponent->addAndMakeVisible(body.get());
    restoreScale();
}

UIEditor::~UIEditor() { closeOpenDialogs(); }

void UIEditor::bodyParameterChanged(int, float) {}

void UIEditor::documentChanged() {}

namespace editor {

void installEditor() {
    ensemble::PluginProcess::setEditorMaker([](ensemble::PluginProcess& process) -> juce::AudioProcessorEditor* {
        return new UIEditor(&process, process.getLogger());
    });
}

} // namespace editor
