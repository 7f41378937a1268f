// A private JACK server for a test: jackd with its dummy backend (no sound
// card, no realtime scheduling) under a server name of its own, started and
// ended by its process id; it dies with the thread that started it. Clients
// of this process reach it through JACK_DEFAULT_SERVER, which start() sets.
#pragma once

#include <string>
#include <sys/types.h>

namespace standalone_test {

class JackServer {
public:
    JackServer() = default;
    ~JackServer() { stop(); }

    // Starts jackd and waits (bounded) until a client can connect. Returns
    // false with a reason when jackd is missing or unreachable.
    bool start(int sampleRate, int period, std::string& reason);
    void stop();
    // SIGSTOP: the server still accepts connections but never answers.
    void pause();
    // SIGCONT: it answers again.
    void resume();

    const std::string& name() const { return serverName; }

private:
    pid_t pid = -1;
    std::string serverName;
};

// The server a test program's main started, for its tests; null before.
extern JackServer* runningServer;

} // namespace standalone_test
