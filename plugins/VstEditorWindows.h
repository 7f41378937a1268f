// The editors' X windows (Linux VST 2): the host's window an editor opens
// into and the framework's window inside it. In a plug-in the framework
// installs no X error handler, so an X error on its connection goes to the
// host's handler, and Xlib's default one ends the process.
//
// - effEditOpen on a window that does not exist (0, a made-up id, a window
//   already destroyed): the framework would create its window in it or
//   reparent into it (BadWindow). hostWindowExists asks first; the caller
//   answers 0 and opens nothing.
// - A host that destroys its window before effEditClose or effClose (or
//   calls neither): the framework's window died with it, deleting its peer
//   would name it (BadWindow from X_GetProperty and X_DestroyWindow), and an
//   idle would paint into it. Before the editor is deleted, such a window is
//   unlinked from the framework's peer and the editor taken off the desktop:
//   the peer's teardown then sends nothing about the window, and the
//   editor's teardown does not ask the peer about it (whether it is
//   minimised, X_GetProperty). At effEditClose, effClose and effEditOpen
//   (releaseEditorWindow) the server is asked whether the instance's host
//   window still exists; before every editor call of any instance
//   (editorsWhoseWindowIsGone) a DestroyNotify tells which editors lost
//   theirs, before an idle paints; a round trip on the guard's connection
//   first brings every notice the server sent before the call (the host's
//   own connection may have had its answer earlier).
//
// Every question and watch goes over a connection of the guard's own (open
// while an editor window is watched), never over the framework's: a round
// trip there, or a look at its events, from outside the framework's event
// loop reads what waits on its socket into Xlib's queue, and the loop, woken
// only when that socket is readable, never sees those events (the editor
// ignores every click). The guard's connection selects StructureNotify and
// SubstructureNotify on the host's window (event selection is per client:
// the framework's connection is untouched) and reads only its own events;
// its errors (a window already gone) are dropped by a hook on that
// connection for its whole life, never by the process-wide handler, which
// the host's other threads share.
//
// A paint can still reach an editor's window gone with the host's before
// the guard has learnt of it: the errors of such a paint (BadDrawable, BadWindow naming either window, and the BadGC of
// freeing the GC made there) are dropped by a hook on the framework's
// connection, kept while the plug-in's code is loaded.
//
// Limits: a window destroyed while an editor call runs (by another host
// thread), or without the host's requests reaching the server before its
// next editor call, is not guarded. When the server refuses the
// guard a connection, the host's window is trusted and nothing is watched.
//
// Threads: the host's thread that makes the editor calls, and effClose from
// any, all under messageWork().
#pragma once

#include "plugins/VstFramework.h"

#include <vector>

namespace vstplugin {

// Whether `window` (effEditOpen's pointer) names a window on the server.
bool hostWindowExists(void* window);

// After the framework's effEditOpen opened the editor in `hostWindow`: its
// window there is remembered for the instance, and the host's watched.
void rememberEditorWindow(Vst2::AEffect* effect, void* hostWindow);

// Before the framework deletes the instance's editor (effEditClose, effClose,
// effEditOpen), on the message thread: when its window no longer exists the
// editor is detached from it. The instance's window is forgotten.
void releaseEditorWindow(Vst2::AEffect* effect);
// Before the instance's editor goes, on the message thread: a press in it
// whose release the framework has not read is let go there (the control
// pressed gets its mouseUp). releaseEditorWindow, and the detaching of an
// editor whose window is gone, do this first too.
void letGoOfTheMouseIn(Vst2::AEffect* effect);
// effClose while no editor holds the host-driven loop: nothing is open.
void forgetEditorWindow(Vst2::AEffect* effect);

// The instances whose editor window was destroyed (its DestroyNotify is
// waiting), each window unlinked and forgotten: the caller closes their
// editors.
std::vector<Vst2::AEffect*> editorsWhoseWindowIsGone();

// The guard's own display connection while it is open, else null (a forked
// child cuts its copy off: see VstFork.h). Under messageWork().
struct _XDisplay* guardConnection();

}  // namespace vstplugin
