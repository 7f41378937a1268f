// Counts the pthread mutex locks the calling thread takes while counting is
// on, for tests that prove a path (the audio thread's) never locks.
// LockCounter.cpp defines pthread_mutex_lock for the whole test program and
// hands every call on to the C library's; std::mutex and the framework's
// critical sections and events all lock through it.
#pragma once

namespace lockcount {

void start();  // this thread: count := 0, counting on
long stop();   // this thread: counting off; the locks taken since start()

}  // namespace lockcount
