// The effect plug-in's factory: the processor in the effect configuration.
#include "ensemble/PluginProcess.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() {
    return new ensemble::PluginProcess(ensemble::Configuration::Effect);
}
