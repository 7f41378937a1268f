// A repair of the framework's Linux VST 2 wrapper, for the VST 2
// deliverables only.
//
// A host may close an instance (effClose) while its editor is open, without
// effEditClose first. The wrapper then deletes its editor component on the
// host thread with nothing holding its host-driven event loop but that
// component's own member, which goes before the component's base: the
// framework's message thread starts again and paints the window the base
// destructor is still tearing down, and the host crashes now and then.
// Installed as the processor's editor teardown hook, this holds the loop
// when only the editor component holds it; the processor lets it go in its
// destructor, which the wrapper runs after the component is gone.
// effEditClose holds the loop itself, so that path is left alone.
#pragma once

#include <memory>

namespace vstplugin {

// A hold on the wrapper's host-driven event loop when only the editor
// component holds it, else null.
std::shared_ptr<void> holdEventLoopIfOnlyTheEditorHoldsIt();

} // namespace vstplugin
