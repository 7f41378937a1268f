/* The native part of the Python exit test's client (a host library has one):
 * a host callback that keeps the display update a plug-in makes on a thread
 * of its own in the host's hands, and the client's last native step, after
 * the interpreter has ended (Py_AtExit), which lets those updates go, so
 * that the calls the plug-in queued behind them meanwhile start then, and
 * gives them a moment. Every wait is bounded. */
#include <errno.h>
#include <pthread.h>
#include <stdint.h>
#include <time.h>

enum { kVersion = 1, kUpdateDisplay = 42 };

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
static pthread_t client;
static int holding; /* updates in the host's hands here */
static int letGo;

static struct timespec inSeconds(int seconds) {
    struct timespec at;
    clock_gettime(CLOCK_REALTIME, &at);
    at.tv_sec += seconds;
    return at;
}

static void sleepMs(long ms) {
    const struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&pause, NULL);
}

/* From the client's thread, before the first instance. */
void lyrant_hold_begin(void) { client = pthread_self(); }

/* The host callback of the instances whose updates are held (each update on
 * a thread other than the client's, until let go; 60 s at most). */
intptr_t lyrant_holding_host(void* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    (void)effect, (void)index, (void)value, (void)ptr, (void)opt;
    if (opcode == kVersion)
        return 2400;
    if (opcode != kUpdateDisplay || pthread_equal(pthread_self(), client))
        return 0;
    pthread_mutex_lock(&lock);
    ++holding;
    pthread_cond_broadcast(&changed);
    const struct timespec until = inSeconds(60);
    while (!letGo && pthread_cond_timedwait(&changed, &lock, &until) != ETIMEDOUT) {
    }
    --holding;
    pthread_cond_broadcast(&changed);
    pthread_mutex_unlock(&lock);
    return 0;
}

/* How many updates are in the host's hands here. */
int lyrant_updates_held(void) {
    pthread_mutex_lock(&lock);
    const int n = holding;
    pthread_mutex_unlock(&lock);
    return n;
}

/* After the interpreter: a moment for the plug-ins' message threads to queue
 * what is due, then the held updates go, and the calls behind them start. */
void lyrant_let_go(void) {
    sleepMs(100);
    pthread_mutex_lock(&lock);
    letGo = 1;
    pthread_cond_broadcast(&changed);
    const struct timespec until = inSeconds(10);
    while (holding > 0 && pthread_cond_timedwait(&changed, &lock, &until) != ETIMEDOUT) {
    }
    pthread_mutex_unlock(&lock);
    sleepMs(300);
}
