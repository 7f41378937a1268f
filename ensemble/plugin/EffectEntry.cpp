// The effect plug-in's factory: the processor in the effect configuration.
#include "ensemble/PluginProcess.h"
#include "toolkit/base/ToolkitHooks.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() {
    installToolkitHooks();
    return new ensemble::PluginProcess(ensemble::Configuration::Effect);
}
