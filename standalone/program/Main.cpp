// The standalone program's entry and its processor factory: the effect
// configuration (the look-and-feel and the editor are installed by
// standaloneMain before the first processor is made).
#include "ensemble/PluginProcess.h"
#include "standalone/StandaloneApp.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() {
    return new ensemble::PluginProcess(ensemble::Configuration::Effect);
}

int main(int argc, char* argv[]) {
    return standaloneMain(argc, const_cast<const char**>(argv));
}
