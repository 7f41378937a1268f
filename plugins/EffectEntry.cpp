// The effect plug-in's factory: the processor in the effect configuration.
#include "ensemble/PluginProcess.h"
#include "plugins/VstEditorLoop.h"
#include "plugins/VstHostCalls.h"
#include "editor/UIEditor.h"
#include "toolkit/base/ToolkitHooks.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() {
    installToolkitHooks();
    editor::installEditor();
    ensemble::PluginProcess::setEditorTeardownHook(&vstplugin::holdEventLoopIfOnlyTheEditorHoldsIt);
    auto* processor = new ensemble::PluginProcess(ensemble::Configuration::Effect);
    // The host's MIDI goes straight into the processor's queue.
    vstplugin::handOverProcessor(processor);
    return processor;
}
