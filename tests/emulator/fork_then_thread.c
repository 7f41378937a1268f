/* Forks while a second thread runs, then starts a thread in the child:
 * qemu 7.2's user-mode emulator aborts that child on its own assertion
 * (qemu_plugin_vcpu_init_hook: the new thread's vCPU number is one the
 * parent's threads still had). With a file named, only the first run does
 * so (it makes the file; later runs fork with no second thread). Exits 0
 * when the child ended well. */
#include <pthread.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

static void* waitForever(void* unused) {
    (void)unused;
    for (;;)
        pause();
    return NULL;
}

static void* nothing(void* unused) { return unused; }

int main(int argc, char** argv) {
    int secondThread = 1;
    if (argc > 1) {
        if (access(argv[1], F_OK) == 0)
            secondThread = 0;
        else if (fclose(fopen(argv[1], "w")) != 0)
            return 2;
    }
    pthread_t thread;
    if (secondThread && pthread_create(&thread, NULL, waitForever, NULL) != 0)
        return 2;
    const pid_t pid = fork();
    if (pid == 0) {
        pthread_t inChild;
        if (pthread_create(&inChild, NULL, nothing, NULL) != 0 || pthread_join(inChild, NULL) != 0)
            _exit(3);
        _exit(0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return 2;
    printf("the child %s\n", WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "ended well" : "failed");
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
