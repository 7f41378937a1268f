// Repairs of the framework's host-driven event loop (Linux VST 2 wrapper).
// With an editor open the wrapper's message thread is the host's thread,
// driven by effEditIdle; these keep that loop from being stranded.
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
// - effClose while the editor is open, without effEditClose first: the
//   wrapper deletes its editor component with nothing holding the loop but
//   that component's own member, which goes before the component's base: the
//   framework's message thread would start again and paint the window the
//   base destructor is still tearing down. Installed as the processor's
//   editor teardown hook, holdEventLoopIfOnlyTheEditorHoldsIt holds the loop
//   when only the editor component holds it; the processor lets it go in its
//   destructor, which the wrapper runs after the component is gone.
// - Calls from inside the plug-in's own callbacks on the framework's message
//   thread, or on the notice thread that makes that thread's calls
//   (VstHostCallbacks.h; MusE answers audioMasterUpdateDisplay with
//   effEditIdle on the thread that sent it): on the message thread the
//   wrapper would build the host-driven loop there, which stops the very
//   thread it runs on and waits for ever. The calls that build the loop
//   (editor opening, sizing, closing, idle, content scale) are answered
//   there at once with 0. An effEditIdle while
//   no editor holds the loop does nothing either (the framework's thread runs
//   the messages; driving them would stop and restart it, waiting for
//   whatever it runs).
// - Hosts that never idle the editor (a JUCE host that runs its own event
//   loop and sends no effEditIdle): the editor would stay unpainted and deaf
//   to clicks. While an editor is open a stand-in idler of the plug-in's own
//   runs the messages whenever no effEditIdle has come for 200 ms, every
//   20 ms, taking the message thread's role for each round; the host's
//   thread takes it back at its next call, and the host's calls on that
//   thread wait for a round under way (holdWhileOnTheDrivenMessageThread),
//   never for a call to the host: the idler's thread makes none while it
//   holds anything (the framework's calls are held back,
//   VstHostCallbacks.h) and makes them after the round, holding nothing; the
//   host's editor calls first make those still waiting but the ones behind
//   a call of the same parameter or kind in that thread's hands, which it
//   makes after it.
//   A host that idles more often than that never meets it.
// - Events Xlib read from the framework's connection while the messages ran
//   (the exposures of the area under a dialog that closed arrive while the
//   dialog's window is destroyed, which waits for the server): the
//   framework's loop, woken only when the connection's socket is readable,
//   would leave them until the next event (the pointer moving over the
//   editor). Every idle, the host's or the stand-in's, hands them to the
//   framework's reader of that connection.
// - An edit the close cuts (effEditClose or effClose with the button down,
//   or right after the input that ends it, which the framework may not have
//   read yet: the host held a call on the stand-in idler's thread, or ran no
//   idle since): the editor first takes the input that reached the
//   framework's connection (a drag's moves and release, keys, a menu item
//   released) and runs the messages it posted, as an idle does (a typed
//   value's Return and a menu's choice are carried out from a message), then
//   what it still holds pressed is let go (VstEditorWindows.h), so the host
//   gets each edit's values and its EndEdit, in line after them, before the
//   editor goes; at effClose before the instance's calls held back are made
//   from the closing thread (VstHostCallbacks.h), so that they reach the host
//   before effClose returns, but those behind a call of their parameter the
//   host holds, which are dropped with it. From inside a call made while the
//   messages run on the closing thread, only the input is read.
// - An effEditIdle from inside a call made while the messages run on the
//   same thread (a host that answers a display update made at its idle with
//   an idle): the framework's loop is not entered again there.
// - Editor windows that do not exist or that the host destroyed first: each
//   editor call and effClose applies VstEditorWindows.h before the framework
//   sees the call.
//
// Threads: the host's thread that drives the editor, the stand-in idler;
// effClose from any.
#pragma once

#include "plugins/VstFramework.h"

#include <memory>
#include <mutex>

namespace vstplugin {

// A hold on the wrapper's host-driven event loop when only the editor
// component holds it, else null.
std::shared_ptr<void> holdEventLoopIfOnlyTheEditorHoldsIt();

// The work of the message thread the host drives: the entry point, the
// editor calls and closing. Recursive: a host may answer a plug-in's request
// during idle with an editor call.
std::recursive_mutex& messageWork();

// The calls for which the wrapper builds the host-driven loop (editor
// sizing, opening, closing, idle, content scale).
bool drivesTheEventLoop(int opcode, int index, Vst2::VstIntPtr value);

// Whether this is the framework's own message thread.
bool onFrameworkMessageThread();

// Before any other host call: a host thread that lent the message thread's
// role to a close from another thread, or to the stand-in idler, takes it
// back.
void takeBackMessageThreadIfLent();

// A host call other than the editor calls and effClose, while the stand-in
// idler runs: on the thread that runs the messages (or that takes the role
// back), the call holds messageWork(), so that the idler never runs the
// messages beside it. Empty elsewhere.
std::unique_lock<std::recursive_mutex> holdWhileOnTheDrivenMessageThread();

// An editor call (drivesTheEventLoop) on a host thread, through the
// framework.
Vst2::VstIntPtr editorCall(Vst2::AEffect* effect, int opcode, int index, Vst2::VstIntPtr value, void* ptr,
                           float opt);

// effClose, from any thread, before the instance's calls held back are made
// from the closing thread: the instance's open editor takes its input, runs
// the messages it posted and lets go of what it holds pressed (on the message
// thread, or taking its role). What that tells the host waits in line behind
// the calls of its parameter held back; behind one the host holds on a thread
// of the plug-in's own it is dropped (effClose does not wait for it).
void editorGesturesEnd(Vst2::AEffect* effect);

// effClose through the framework, from any thread.
Vst2::VstIntPtr closeThroughFramework(Vst2::AEffect* effect, int index, Vst2::VstIntPtr value, void* ptr,
                                      float opt);

}  // namespace vstplugin
