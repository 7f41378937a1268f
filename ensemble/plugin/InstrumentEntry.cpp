// The instrument plug-in's factory: the processor in the instrument
// configuration.
#include "core/resources/ProductInfo.h"
#include "ensemble/PluginProcess.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() {
    product::setInstrumentBuild(true);
    return new ensemble::PluginProcess(ensemble::Configuration::Instrument);
}
