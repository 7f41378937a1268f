// Calls a careless host makes, answered where they enter the VST 2 entry,
// never inside the engine: a bad event is dropped, a call that cannot be
// served is ignored, and where nothing can be processed the outputs get
// silence.
//
// - effProcessEvents puts the list's MIDI straight into the processor's
//   queue (MidiInputQueue: fixed room, lock-free, from any thread, also while
//   a block runs), never into the framework's list, which sorts each message
//   in (the square of a list's length on the audio thread) and which a block
//   reads while another thread writes it. A call without a list is ignored;
//   null events, SysEx (the processor plays none) and what is no MIDI message
//   are dropped, and so are events that arrive after effMainsChanged(0) or
//   once the instance's effClose has begun (which waits for a call putting
//   events in to end before the processor goes). A program change in the
//   list that loads something withholds the display updates made before it
//   and tells the processor, whose next display update waits for the block
//   that takes it (the update that ends its change follows).
// - processReplacing after effMainsChanged(0) outputs silence; null arrays or
//   channels, and one buffer for several outputs, are replaced by the
//   instance's own channels (prepared on resume for twice the host's block
//   size; channels a resume replaces are freed only when no block is using
//   them). A longer block that needs them outputs silence, and its MIDI
//   reaches the wrapper with a block of no frames, so that it plays at the
//   start of the next block.
// - The accumulating entry the framework leaves null processes into those
//   channels and adds.
// - processDoubleReplacing converts the block into the instance's float
//   channels (prepared with the others), processes it through the float path
//   and converts it back: the framework's own double entry would pass the
//   input through unprocessed. The plug-ins say they can
//   (effFlagsCanDoubleReplacing), and effSetProcessPrecision(64) keeps the
//   framework's answer (1 while suspended).
// - Calls that would write or read through a null pointer (effEditGetRect,
//   effGetChunk, effGetInputProperties, effGetOutputProperties and effCanDo
//   with ptr null, effGetSpeakerArrangement with value or ptr null) answer 0.
// - setParameter gives the value to the processor's own entry, whatever it
//   is: the framework's drops a value equal to the one the processor
//   answers, which while a program change loads is the one from before it
//   (the host's set after the change would be lost), and reads that value
//   first (the processor would take the read for the host's); a processor
//   not handed over (handOverProcessor) gets the framework's. A call that
//   arrives once the instance's effClose has begun does nothing; one under
//   way is waited for by the close, as a call putting events in is.
// - Each processing call tells the processor when it ends (the display
//   update that ends a program change waits for the call of its block).
// - A block under way (any of the three processing entries) is waited for by
//   the instance's effClose, as a call putting events in is: the framework
//   frees the processor and the AEffect during the close. Processing calls
//   that arrive once the close has begun output silence (the accumulating
//   entry adds nothing) and read nothing of the AEffect. A fork holds
//   processing off the same way (holdBlocksForFork).
//
// Each instance has an entry found without locks by its AEffect. It is let go
// when the instance's effClose starts (the framework frees the AEffect during
// that call, and a new instance may get its address) and its channels after
// the call; entries themselves are never freed while the library is loaded
// (a closed instance's entry goes to the next one).
//
// - In a forked child that may not use the framework, the instances it
//   inherited are inert (makeInheritedInstancesInert): processing outputs
//   silence and setParameter does nothing; the dispatcher answers for them
//   (VstFork.h). In any other forked child the first processing call or
//   setParameter readies the child before it enters the framework (once:
//   that call takes a lock and starts threads, see VstFork.h).
//
// Threads: the processing entries on the host's audio thread;
// effProcessEvents there or on any other thread; missesItsPointer on any;
// effClose on any; the fork's hold on the forking thread; the rest on the
// host's thread that sets the instance up.
#pragma once

#include "plugins/VstFramework.h"

#include <chrono>

class PluginCore;

namespace vstplugin {

struct Instance;

// createPluginFilter: the new processor, kept for the instance the framework
// makes with it (guardHostCalls takes its MIDI queue and hands it the
// instance's flag that withholds display updates). The processor outlives
// every call that uses it (see beginClose).
void handOverProcessor(PluginCore* processor);

// A new instance: its entry is made (or a free one reused), and the
// framework's processing entries are replaced by the guard's.
void guardHostCalls(Vst2::AEffect* effect);

// effClose: beginClose before the framework's call (the instance's entry
// lets its AEffect go, then waits for the calls under way on it to end; null
// when the guard does not know it), endClose after it returned (its channels
// go, the entry is free).
Instance* beginClose(Vst2::AEffect* effect);
void endClose(Instance* entry);

// The dispatcher's calls the guard answers; each forwards to the framework
// when that is safe.
Vst2::VstIntPtr processEvents(Vst2::AEffect* effect, int index, Vst2::VstIntPtr value, void* ptr, float opt);
Vst2::VstIntPtr setBlockSize(Vst2::AEffect* effect, int index, Vst2::VstIntPtr value, void* ptr, float opt);
Vst2::VstIntPtr mainsChanged(Vst2::AEffect* effect, int index, Vst2::VstIntPtr value, void* ptr, float opt);

// Around a fork (the forking thread): from holdBlocksForFork on, processing
// calls on every instance output silence without entering the framework, and
// it waits up to `wait` for the blocks under way to end (false when one did
// not). A block under way at the fork would leave the processor's callback
// lock held in the child by a thread that is not there (its first block
// would abort in the priority-inheritance futex). releaseBlocksAfterFork
// ends the hold (in the parent, and in a child that may process).
bool holdBlocksForFork(std::chrono::steady_clock::duration wait);
void releaseBlocksAfterFork();

// In a forked child that may not use the framework (the atfork handler): from
// now on every instance this process has is inert. Processing calls output
// silence, setParameter does nothing. letGoOfInertInstance at its effClose:
// later processing calls on the AEffect output silence too (nothing of it is
// read or freed: the framework's memory is left as the parent had it).
void makeInheritedInstancesInert();
void letGoOfInertInstance(Vst2::AEffect* effect);

// Whether the call would make the framework write or read through a null
// pointer the host passed: then it is answered 0 and not forwarded.
bool missesItsPointer(int opcode, Vst2::VstIntPtr value, const void* ptr);

}  // namespace vstplugin
