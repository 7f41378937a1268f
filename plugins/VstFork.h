// Processes forked from one that holds instances (Python's multiprocessing
// forks its pool's workers from a process that has read the parameters).
// The child has only the forking thread: the framework's message thread,
// which the entry point stops and waits for while it makes an instance,
// exists only in the parent (the child's entry point would wait for ever),
// and the message queue's socket and the display connection are shared with
// the parent (the child would read the parent's messages and X replies).
//
// - Before a fork (in the parent, on the forking thread): the framework's
//   message thread is stopped, with a bounded wait, and the entry point's
//   lock, the framework's timer lock and the chunk calls' locks are held
//   across the fork; after it the parent starts the thread again, or, when
//   it did not stop in time (a message calling the host, which waits for
//   the forking thread), withdraws the request so that it runs on.
// - In the child, at its first entry point or dispatcher call: the message
//   manager is made anew (a queue and socket of the child's own), the
//   message thread is started, and the child's copies of the display
//   connections (the framework's, the editor windows' guard's) are cut off
//   (their stream is the parent's): they do no I/O, and editors do not open
//   in such a child. Instances are made and play as in any process. The
//   framework is not shut down there (its timer thread, which a shutdown
//   stops, is the parent's): a new message manager follows the last close.
// - A child that cannot be made ready (the fork came from the framework's
//   message thread, or that thread or one of those locks stayed busy)
//   gets no instance: the entry point answers null and says why on stderr.
//
// Threads: the handlers run on the forking thread; the rest under the
// entry point's and the dispatcher's calls.
#pragma once

namespace vstplugin {

// From the entry point: installs the fork handlers (once per load of the
// library; they go when it is unloaded).
void watchForks();

// An instance was made / closed (the handlers do nothing while none lives).
void instanceMade();
void instanceClosed();

// In a forked child, before its first use of the framework: makes the child
// ready (see above). Why it cannot be, or null (at once outside such a child).
const char* makeReadyAfterFork();

// Whether editors must not open here: a forked child whose display
// connection is its parent's.
bool editorsCutOffByFork();

}  // namespace vstplugin
