// Built into the VST 2 deliverables only: it reaches the wrapper's event
// loop class, which needs the framework's X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#if JUCE_LINUX || JUCE_BSD
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>
#endif

#include "plugins/VstCloseGuard.h"

namespace vstplugin {

std::shared_ptr<void> holdEventLoopIfOnlyTheEditorHoldsIt() {
#if JUCE_LINUX || JUCE_BSD
    using Loop = juce::SharedResourcePointer<juce::HostDrivenEventLoop>;
    // The wrapper deletes an editor only while its component holds the
    // loop, so this never makes a new one.
    auto hold = std::make_shared<Loop>();
    // Ours plus the editor component's: nobody else keeps the loop across
    // the component's deletion (effEditClose and effEditOpen hold one more).
    if (hold->getReferenceCount() == 2)
        return hold;
#endif
    return nullptr;
}

} // namespace vstplugin
