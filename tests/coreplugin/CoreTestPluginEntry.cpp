// coretest-vst: the plug-in factory of the test processor.
#include "CoreTestProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() {
    return new coretest::CoreTestProcessor();
}
