/* A call that the callee may end the calling thread in (pthread_exit or
 * cancellation): the thread comes back here instead, with the callee's
 * frames unwound and their cleanups run, and the call answers 0 with *ended
 * set. The framework's threads catch every exception at their entry, which
 * would swallow the forced unwind and make the C library abort the process;
 * the guard's host calls from the plug-in's own threads go through this
 * (see VstHostCallbacks.h).
 *
 * C, compiled without exceptions: the C library's cancellation buffer is the
 * one its own pthread_cleanup_push uses there. The forced unwind runs the
 * cleanups of every frame newer than the buffer's and then jumps to it. */
#include <pthread.h>
#include <stdint.h>

typedef intptr_t (*lyrant_call)(void* context);

/* A frame of its own between the buffer and the callee, so that the callee's
 * outermost frame is unwound (its cleanups run) before the jump. */
static __attribute__((noinline)) intptr_t lyrant_call_through(lyrant_call call, void* context) {
    const intptr_t answer = call(context);
    __asm__ volatile("" ::: "memory"); /* not a tail call: this frame stays */
    return answer;
}

intptr_t lyrant_call_surviving_thread_end(lyrant_call call, void* context, int* ended) {
    __pthread_unwind_buf_t buffer;
    if (__sigsetjmp_cancel(buffer.__cancel_jmp_buf, 0)) {
        /* Ended inside the call: the thread's previous buffer is its own again. */
        __pthread_unregister_cancel(&buffer);
        *ended = 1;
        return 0;
    }
    __pthread_register_cancel(&buffer);
    const intptr_t answer = lyrant_call_through(call, context);
    __pthread_unregister_cancel(&buffer);
    return answer;
}
