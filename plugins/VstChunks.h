// State chunks handed to hosts (effGetChunk, effSetChunk). The wrapper keeps
// one chunk per instance, which its next effGetChunk or effSetChunk frees: a
// host asking from two threads at once (an autosave thread beside its GUI's
// snapshot) would copy freed memory. Here each thread gets a copy of its
// own, whole and valid until that thread's next effGetChunk on the instance
// (which replaces it) or the instance's effClose (which frees every copy).
// A thread that has ended may have handed its copy on (a save thread to the
// host's main thread): another thread's call leaves it alone; it goes at
// an effGetChunk on the instance 10 s or more after that thread's last call,
// or earlier when more than 32 ended threads' copies are held (memory stays
// bounded however many threads ask).
// The wrapper's chunk calls on one instance are serialised: each copy is
// taken before another call can free the wrapper's chunk. The bank (index 0)
// and the program chunk (index != 0) share the thread's copy.
//
// Threads: any of the host's threads but the audio thread (hosts never ask
// for chunks there; the lock here is never taken by processing). A thread
// may call again from inside a callback of its own chunk call.
#pragma once

#include "plugins/VstFramework.h"

#include <chrono>

namespace vstplugin {

Vst2::VstIntPtr getChunk(Vst2::AEffect* effect, int index, Vst2::VstIntPtr value, void* ptr, float opt);
Vst2::VstIntPtr setChunk(Vst2::AEffect* effect, int index, Vst2::VstIntPtr value, void* ptr, float opt);

// effClose, before the framework's call (the framework frees the AEffect,
// and a new instance may get its address): the instance's copies go, after
// any chunk call another thread is making on it has ended (later ones answer 0).
void forgetChunks(const Vst2::AEffect* effect);

// Around a fork, on the forking thread (VstFork.h): the chunk calls under way
// end and no other begins, so that a child never finds their locks held by a
// thread it does not have (its calls on an inherited instance waited for
// ever). False, nothing held, when they did not end within `wait`. After the
// fork the parent releases them and the child makes them anew.
bool holdChunkCallsForFork(std::chrono::milliseconds wait);
void releaseChunkCallsAfterFork();
void resetChunkCallsInChild();

}  // namespace vstplugin
