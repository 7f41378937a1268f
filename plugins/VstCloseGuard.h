// Repairs of the framework's Linux VST 2 wrapper, for the VST 2
// deliverables only. VstCloseGuard.cpp is the deliverables' VST 2 client: it
// builds the framework's wrapper and exports the entry point, which puts a
// guard in front of the wrapper's dispatcher. With an editor open the
// wrapper's message thread is the host's thread, driven by effEditIdle (the
// host-driven event loop); the guard keeps that loop from being stranded.
//
// - effEditClose: the project's alerts, dialogs and menus leave their modal
//   state first, so the wrapper deletes the editor now. With a modal
//   component up it would only end that state and postpone the deletion to
//   idle calls the host no longer makes: the loop would stay held, the
//   framework's own message thread would never start again (every instance
//   in the process stalls) and the editor would outlive its host window.
// - effClose on the message thread: the same, then the wrapper deletes the
//   editor on the host thread.
// - effClose from another thread while an editor holds the loop: the
//   wrapper's destructor would take the message-manager lock, which waits
//   for the host thread to run messages, and that thread may be waiting for
//   this close. The closing thread instead takes the message thread's role
//   between two host calls of the editor kind (they are serialised with it)
//   and closes the editor itself; when another instance's editor still
//   holds the loop, the host thread takes the role back at its next call.
//
// A host may also close an instance (effClose) while its editor is open,
// without effEditClose first. The wrapper then deletes its editor component
// with nothing holding its host-driven event loop but that component's own
// member, which goes before the component's base: the framework's message
// thread starts again and paints the window the base destructor is still
// tearing down, and the host crashes now and then. Installed as the
// processor's editor teardown hook, holdEventLoopIfOnlyTheEditorHoldsIt holds
// the loop when only the editor component holds it; the processor lets it go
// in its destructor, which the wrapper runs after the component is gone.
// effEditClose holds the loop itself, so that path is left alone.
//
// Hosts that call back into the plug-in from inside its own callbacks: MusE
// answers audioMasterUpdateDisplay, which the wrapper sends from its own
// message thread after a state load, with effEditIdle on that thread. The
// wrapper would build the host-driven loop there, which stops the very thread
// it runs on and waits for ever. The guard answers the calls that build the
// loop (editor opening, sizing, closing, idle, content scale) on that thread
// at once with 0: it runs the messages already, and no editor can live there.
// An effEditIdle while no editor holds the loop does nothing either (the
// framework's thread runs the messages; driving them would stop and restart
// it, waiting for whatever it runs).
//
// Careless hosts: the guard answers where the calls enter, never inside the
// engine. effProcessEvents without a list is ignored, a list with null
// events or SysEx events without data goes over without them, and events
// that arrive after effMainsChanged(0) are dropped. processReplacing after
// effMainsChanged(0) outputs silence; null arrays or channels, and one buffer
// for several outputs, are replaced by the instance's own channels (prepared
// on resume for twice the host's block size; channels a resume replaces are
// freed only when no block is using them). A longer block that needs them outputs silence, and its MIDI
// reaches the wrapper with a block of no frames, so that it plays at the
// start of the next block. The accumulating entry the framework leaves null
// processes into those channels and adds. An instance's entry is let go when
// its effClose starts (the framework frees the AEffect during that call, and
// a new instance may get its address) and its channels after the call.
//
// The entry point also creates the window-manager atoms before the framework
// connects to the display (editor::WindowManagerAtoms): without a window
// manager every editor window would raise BadAtom errors.
#pragma once

#include <memory>

namespace vstplugin {

// A hold on the wrapper's host-driven event loop when only the editor
// component holds it, else null.
std::shared_ptr<void> holdEventLoopIfOnlyTheEditorHoldsIt();

} // namespace vstplugin
