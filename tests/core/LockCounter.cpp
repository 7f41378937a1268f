#include "LockCounter.h"

#include <dlfcn.h>
#include <pthread.h>

namespace {

using LockFunction = int (*)(pthread_mutex_t*);

thread_local bool counting = false;
thread_local long locks = 0;

// The C library's, looked up while the program starts (one thread).
LockFunction library() {
    static const LockFunction real = reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    return real;
}
const LockFunction resolvedAtStart = library();

}  // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
    if (counting)
        ++locks;
    return library()(mutex);
}

namespace lockcount {

void start() {
    locks = 0;
    counting = true;
}

long stop() {
    counting = false;
    return locks;
}

}  // namespace lockcount
