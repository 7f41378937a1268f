// Processes forked from one that holds instances (Python's multiprocessing
// forks its pool's workers from a process that has read the parameters).
// The child has only the forking thread: the framework's message thread,
// which the entry point stops and waits for while it makes an instance,
// exists only in the parent (the child's entry point would wait for ever),
// and the message queue's socket and the display connection are shared with
// the parent (the child would read the parent's messages and X replies).
//
// - Before a fork (in the parent, on the forking thread): the framework's
//   message thread is stopped, with a bounded wait that lasts until the C
//   library has ended the thread (its end takes locks of the library's own,
//   which a child would keep held), and the entry point's lock, the
//   framework's timer lock, the chunk calls' locks and the framework's
//   message queue lock are held across the fork; after it the
//   parent starts the thread again, or, when it did not stop in time (a
//   message calling the host, which waits for the forking thread), withdraws
//   the request so that it runs on.
// - In the child, at its first call into the plug-in (the entry point, the
//   dispatcher, setParameter or a processing entry, once, on whichever
//   thread makes it): the message manager is made anew (a queue and socket
//   of the child's own), the message thread is started, the framework's
//   timer thread is started anew on the object the child inherited (with
//   the timers of the inherited instances: value reports, state follow-ups),
//   and the child's copies of the display connections (the framework's, the
//   editor windows' guard's) are cut off (their stream is the parent's):
//   they do no I/O, and editors do not open in such a child. Instances are
//   made and play as in any process. The framework is not shut down there:
//   its last close stops the message and timer threads and a new message
//   manager follows; the next instance starts them again.
// - A child that cannot be made ready (the fork came from the framework's
//   message thread, or that thread or one of those locks stayed busy) gets
//   no instance: the entry point answers null and says why on stderr. The instances it
//   inherited are inert: they output silence, the dispatcher answers 0
//   without entering the framework (whose locks and messages are as the
//   parent's threads left them), effClose only lets them go, and the first
//   call other than processing says why on stderr.
//
// Threads: the handlers run on the forking thread; makeReadyAfterFork on
// any (in a child that is not ready yet it takes a lock and does the work
// above once, also on the thread that processes); the rest under the entry
// point's and the dispatcher's calls.
#pragma once

#include "plugins/VstFramework.h"

namespace vstplugin {

// From the entry point: installs the fork handlers (once per load of the
// library; they go when it is unloaded).
void watchForks();

// An instance was made / closed (the handlers do nothing while none lives).
void instanceMade();
void instanceClosed();

// In a forked child, before its first use of the framework: makes the child
// ready (see above). Why it cannot be, or null (at once, without a lock,
// outside such a child).
const char* makeReadyAfterFork();

// Whether this is a child whose inherited instances are inert (any thread;
// no lock), and the dispatcher's answer for them.
bool inheritedInstancesInert();
Vst2::VstIntPtr answerInertly(Vst2::AEffect* effect, int opcode);

// Whether editors must not open here: a forked child whose display
// connection is its parent's.
bool editorsCutOffByFork();

}  // namespace vstplugin
