// The standalone program's entry and its processor factory: the effect
// configuration, with the toolkit's look-and-feel installed first.
#include "ensemble/PluginProcess.h"
#include "standalone/StandaloneApp.h"
#include "toolkit/base/ToolkitHooks.h"

#if LYRANT_HAVE_EDITOR
#include "editor/UIEditor.h"
#endif

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() {
    return new ensemble::PluginProcess(ensemble::Configuration::Effect);
}

int main(int argc, char* argv[]) {
    installToolkitHooks();
#if LYRANT_HAVE_EDITOR
    editor::installEditor();
#endif
    return standaloneMain(argc, const_cast<const char**>(argv));
}
