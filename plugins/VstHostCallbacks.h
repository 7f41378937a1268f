// The plug-in's calls to the host (the audioMasterCallback the framework's
// wrapper calls): the entry point hands the framework the guard's callback
// in place of the host's, and each call reaches the host of its instance
// through it.
//
// - Calls from the stand-in editor idler (VstEditorLoop.h), whose round
//   holds what the host's editor calls wait for: a host whose callback waits
//   for a thread of its own (one that hands the change to its GUI thread)
//   would wait in its next effEditIdle for as long as the round's calls take,
//   and one that takes a lock of its own around effEditIdle and in its
//   callback would deadlock. That thread makes no host call of its own while
//   it holds anything (in its round, or in a host call made from inside one
//   it delivers): what the framework tells the host there
//   (audioMasterAutomate, BeginEdit, EndEdit, UpdateDisplay, IOChanged,
//   SizeWindow) is held back and made in order (per key, below) once it
//   holds nothing, by that thread or by the host's own thread at its next
//   editor call, whichever comes first. A held-back call goes to the host of
//   the instance it names, taken when it was made, never to another
//   instance's. A value report is
//   dropped when the host has set that value or a whole state since it was
//   made (the host holds its own then; the report would put an older value
//   back): the host's setParameter and effSetChunk are counted on their way
//   to the framework. canDo "sizeWindow" is answered yes (SizeWindow then
//   answers 1) and goes to the host with the SizeWindow the framework makes
//   right after it: held back in its place, asked right before it by the
//   thread that makes it, which makes the SizeWindow only when the host says
//   yes and has not closed the instance or its editor while it answered (the
//   framework sizes its own window either way, as after a host's no). Other
//   questions get 0. effEditClose drops the instance's SizeWindows still
//   held back: the window they would size is the editor's.
// - Calls from the framework's own message thread (the value reports and
//   display updates it makes while no editor holds the host-driven loop):
//   effClose waits for that thread (the wrapper's message-manager lock), and
//   a host that holds a lock of its own around effClose and takes it in its
//   callback would deadlock with a call of that thread waiting for it. They
//   are held back as the stand-in idler's are, and a thread of the plug-in's
//   own that holds nothing (the notice thread) makes them in order at once;
//   editor calls from inside them are answered as on the message thread. The
//   notice thread starts with the first such call and stops at the last
//   instance's close.
// - Several threads may make the calls held back at once (the stand-in
//   idler, the notice thread, a host's thread at its editor call), but the
//   calls of one key reach the host one at a time, in the order they were
//   made. The key of a call about a parameter (value reports, BeginEdit,
//   EndEdit) is its instance and parameter (made at once, a gesture's
//   EndEdit could land before its value or while it is in the host's hands,
//   a value before an older one); of another call, its instance and opcode
//   (a later SizeWindow must not pass an earlier one; a host answers a
//   display update or an IOChanged by reading again what the plug-in holds,
//   so these need no order with other calls). A thread takes the first
//   waiting call whose key has no call in the host's hands, and leaves the
//   others in line for the thread that has their key's call there, which
//   makes them after it; none waits for another (the host's callback may
//   wait for the host's own thread). A call about a parameter made on any
//   thread while another about it is held back, waiting or in the host's
//   hands, is held behind it, and made by the thread that has that key's
//   call in the host's hands, or by the notice thread when none has. A
//   display update, an IOChanged or a SizeWindow made on a thread whose calls
//   are not held back (a host's thread, at an editor call; the notice thread
//   from inside a call it makes) is keyed the same way: behind a call of its
//   key in the host's hands it is made after it by the thread that has it
//   there; behind one only waiting, it takes that one's place and is made
//   at once by this thread; else it is made at once, in the host's hands under its
//   key, and the calls of its key put behind it meanwhile are made after it
//   by this thread. There too canDo "sizeWindow" is answered yes and asked
//   with its SizeWindow, one unit under that key (the host's no makes the
//   SizeWindow answer 0 when it is made at once). A value report waiting
//   right behind another of the same parameter takes its place (the host
//   needs only the newer), and so does a display update, an IOChanged or a
//   SizeWindow waiting behind another of its key (the host reads again what
//   the plug-in holds; the last size holds). Calls left by a thread that
//   stops making them (the stand-in idler at the last editor's close; a
//   notice thread stopped at the last instance's close, back from a call in
//   the host's hands, with a new instance's calls waiting; a host's thread
//   the host ends inside one) go from the notice thread (a new one in the
//   second case).
// - effClose makes the instance's calls still held back from the closing
//   thread (a host's, whose calls the host answers there), in order per key,
//   once the editor has taken its last input: an edit the editor took, or a
//   report, still queued behind a slow host or not yet made by the thread
//   that had it, reaches the host before the close returns. No other thread
//   takes them from the start of effClose. Those behind a call of their key
//   in the host's hands on another thread are dropped: that call is not
//   waited for, as a host may hold a lock of its own around effClose that its
//   callback takes on threads not its own. From then on the instance's calls
//   (what the framework's close would tell: a preset tried out in the
//   browser put back) are not made. A call in the host's hands at the close
//   returns later into the plug-in's code, which stays mapped after the
//   host unloads the library (it is linked not to be unmapped), and uses
//   nothing of the instance; the thread that made it (the stand-in idler's,
//   the notice thread) ends after it if it was stopped meanwhile, and is
//   joined later.
// - A host that ends the calling thread inside a call (pthread_exit or
//   cancellation: Python ends every thread that calls into the interpreter
//   while it shuts down): on the framework's threads, whose entry catches
//   every exception, the forced unwind would be swallowed there and the C
//   library abort the process ("exception not rethrown"). Every call of the
//   plug-in's own threads (the framework's, the stand-in idler, the notice
//   thread; whatever it is about) goes through one guard, where it instead
//   returns 0 and the thread runs on; from then on, once the process's
//   Python interpreter, which ran when an instance was made, has begun to end
//   (a call that starts after Python has freed it faults inside ctypes'
//   callback), and once the process is exiting (the library's static
//   teardown), those threads make no host calls (the notice thread is joined
//   there, or left to the process's end when it is inside a host call). On
//   the host's threads the unwind passes, as the host asked.
//
// Threads: the callback and hostSetsAValue from any thread (the audio
// thread's calls, time and events, go straight to the host, through the
// guard on a thread of the plug-in's own; a call about a parameter takes a
// lock only while one is held back, waiting or in the host's hands, or on
// the framework's message thread, whose calls are queued under a lock and
// wake the notice thread; hostSetsAValue only counts: no lock, no
// thread-local state); the rest as each says.
#pragma once

#include "plugins/VstFramework.h"

#include <atomic>
#include <thread>

namespace vstplugin {

// The entry point, under its lock, before the framework makes an instance:
// the callback the framework gets in place of the host's.
Vst2::audioMasterCallback hostCallbackFor(Vst2::audioMasterCallback host);

// The framework made `effect` for `host`.
void instanceServedBy(Vst2::AEffect* effect, Vst2::audioMasterCallback host);

// The host's setParameter, before the value changes (any thread, the audio
// thread too: atomics only): counted, so a report made before it is dropped.
void hostSetsAValue(Vst2::AEffect* effect, int index);

// The instance's flag that withholds its display updates
// (audioMasterUpdateDisplay): none is made while it is set. Set when a
// program change that loads something reaches the instance (effProcessEvents,
// the hand-over in its block) and when the host sets a state that holds data:
// an update made before would reach the host after it, while the update that
// tells of it follows (the processor clears the flag as it makes that one).
// Lives as long as the library; null for an instance not served.
std::atomic<bool>* displayUpdatesWithheld(Vst2::AEffect* effect);

// effSetChunk, before the framework's: the host sets a whole state (`data`:
// the chunk holds some, so the processor takes it and tells of it).
void hostSetsAState(Vst2::AEffect* effect, bool data);

// effClose, first: the instance's calls held back are the closing thread's
// to make from here (no other thread takes them).
void hostCallsGoWithTheClose(Vst2::AEffect* effect);
// effClose: before the framework's close (no lock of the entry held), once
// the editor has taken its last input, the instance's calls held back are
// made from the closing thread, but those behind a call of their key in the
// host's hands on another thread, which are dropped (that call is not waited
// for); from then on the instance's calls to the host are not made (its
// teardown's). After the close, the instance's host is forgotten.
void hostCallsEnd(Vst2::AEffect* effect);
void hostForgets(Vst2::AEffect* effect);

// The instance's editor closes (on the thread that closes it, before the
// framework's close): its SizeWindows still held back are dropped, and one
// whose question is in the host's hands is not made.
void editorSizingEnds(Vst2::AEffect* effect);

// Makes the calls held back, in order per key, until none waits but those
// whose key has a call in the host's hands on another thread (that thread
// makes them after it), or until `unless` is set (read together with taking
// each call; those left go to the notice thread). Never waits for another
// thread; returns at once when this one makes them further up. Nothing of
// the entry is held by the caller but, on a host's thread, its lock.
void sendHostCallsHeldBack(const std::atomic<bool>* unless = nullptr);

// Whether a call held back is in the host's hands on `thread` (it may take
// as long as the host likes).
bool hostCallUnderWayOn(std::thread::id thread);

// The stand-in idler's thread, once at its start: a thread of the plug-in's
// own whose host calls are all held back (its rounds', and those of host calls
// made from inside the ones it delivers), but the held-back calls it makes.
void holdBackThisThreadsHostCalls();

// Whether this is the thread that makes the calls the framework's own message
// thread held back (editor calls from inside them are answered as on that
// thread).
bool onNoticeThread();

}  // namespace vstplugin
