/*
 * Runs jackd as a child process and controls it with signals. Starting exports the server name to
 * the environment, forks, and then polls with short-lived clients until one connects or the child
 * ends. The child's process id is the shared state: above zero it names a child not yet reaped,
 * and -1 makes pausing, resuming and stopping do nothing. Every path that reaps the child
 * therefore resets it.
 */
#include "JackServer.h"

#include <jack/jack.h>

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace standalone_test {

namespace {
// Swallows libjack's messages, since failed connections are expected while jackd is still coming
// up.
void quiet(const char*) {}
} // namespace

bool JackServer::start(int sampleRate, int period, std::string& reason) {
    // The process id keeps test programs running side by side apart, and a restart within one
    // process gets the same name again.
    serverName = "lyrant-test-" + std::to_string(::getpid());
    ::setenv("JACK_DEFAULT_SERVER", serverName.c_str(), 1);
    ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);

    const std::string rate = std::to_string(sampleRate);
    const std::string frames = std::to_string(period);
    std::vector<std::string> args = {"jackd", "--no-realtime", "-t", "10000", "-n", serverName, "-d", "dummy",
                                     "-r", rate, "-p", frames, "-C", "2", "-P", "2"};
    // These pointers refer to the strings in args, which must stay unchanged until execvp. The
    // list is built before the fork and ends with the null pointer execvp needs.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The server dies with this process (also when a crash or a time-out
    // ends it while the server is paused): a server left behind would hold
    // one of the few places JACK keeps for servers.
    const pid_t parent = ::getpid();
    pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent ended before prctl took effect, its death signal would never arrive; the
        // changed parent id reveals that.
        if (::getppid() != parent)
            ::_exit(126);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvp("jackd", argv.data());
        ::_exit(127);
    }
    if (pid < 0) {
        pid = -1;
        reason = "jackd could not be started (no process)";
        return false;
    }

    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    for (int attempt = 0; attempt < 100; ++attempt) {
        int status = 0;
        // Notices a child that has already ended, so the loop need not run out. Exit code 127 is
        // the child's own sign that execvp failed.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            reason = WIFEXITED(status) && WEXITSTATUS(status) == 127
                         ? "jackd could not be started (is the jackd2 package installed?)"
                         : "jackd ended at start-up";
            return false;
        }
        jack_status_t st{};
        if (auto* probe = jack_client_open("lyrant-probe", JackNoStartServer, &st)) {
            jack_client_close(probe);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    reason = "no client could connect to jackd within 10 s";
    stop();
    return false;
}

JackServer* runningServer = nullptr;

void JackServer::pause() {
    // The check matters: kill with -1 would signal every process this user may signal.
    if (pid > 0)
        ::kill(pid, SIGSTOP);
}

void JackServer::resume() {
    if (pid > 0)
        ::kill(pid, SIGCONT);
}

void JackServer::stop() {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    ::kill(pid, SIGCONT); // a paused server takes the SIGTERM only once it runs
    int status = 0;
    // Allows about 5 s (50 waits of 100 ms) for a normal exit, then SIGKILL, which cannot be
    // ignored, so the blocking wait that follows can finish.
    for (int i = 0; i < 50; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    pid = -1;
}

} // namespace standalone_test
