// Calls a careless host makes, answered where they enter the VST 2 entry,
// never inside the engine: a bad event is dropped, a call that cannot be
// served is ignored, and where nothing can be processed the outputs get
// silence.
//
// - effProcessEvents without a list is ignored, a list with null events or
//   SysEx events without data goes over without them, and events that arrive
//   after effMainsChanged(0) are dropped.
// - processReplacing after effMainsChanged(0) outputs silence; null arrays or
//   channels, and one buffer for several outputs, are replaced by the
//   instance's own channels (prepared on resume for twice the host's block
//   size; channels a resume replaces are freed only when no block is using
//   them). A longer block that needs them outputs silence, and its MIDI
//   reaches the wrapper with a block of no frames, so that it plays at the
//   start of the next block.
// - The accumulating entry the framework leaves null processes into those
//   channels and adds.
//
// Each instance has an entry found without locks by its AEffect. It is let go
// when the instance's effClose starts (the framework frees the AEffect during
// that call, and a new instance may get its address) and its channels after
// the call; entries themselves are never freed while the library is loaded
// (a closed instance's entry goes to the next one).
//
// Threads: the processing entries and effProcessEvents on the host's audio
// thread; the rest on the host's thread that sets the instance up.
#pragma once

#include "plugins/VstFramework.h"

namespace vstplugin {

struct Instance;

// A new instance: its entry is made (or a free one reused), and the
// framework's processing entries are replaced by the guard's.
void guardHostCalls(Vst2::AEffect* effect);

// effClose: beginClose before the framework's call (the instance's entry
// lets its AEffect go; null when the guard does not know it), endClose after
// it returned (its channels go, the entry is free).
Instance* beginClose(Vst2::AEffect* effect);
void endClose(Instance* entry);

// The dispatcher's calls the guard answers; each forwards to the framework
// when that is safe.
Vst2::VstIntPtr processEvents(Vst2::AEffect* effect, int index, Vst2::VstIntPtr value, void* ptr, float opt);
Vst2::VstIntPtr setBlockSize(Vst2::AEffect* effect, int index, Vst2::VstIntPtr value, void* ptr, float opt);
Vst2::VstIntPtr mainsChanged(Vst2::AEffect* effect, int index, Vst2::VstIntPtr value, void* ptr, float opt);

}  // namespace vstplugin
