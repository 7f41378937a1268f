// A private X server (Xvfb, fresh: no window manager, no window-manager
// atoms) reached through a display name of its own whose first connection is
// dropped unanswered. That is what a client meets when it connects to a
// server that resets because its last client just left (Xvfb as xvfb-run
// starts it): the server drops it with every other client, and the next
// connection reaches the fresh server, where every atom made before is gone.
//
// The display name leads to a socket of this process that drops the first
// connection after reading its setup, then relays every later one to the
// server byte for byte. Xvfb is started and ended by its process id.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace plugin_tests {

class ResettingXServer {
public:
    ResettingXServer() = default;
    ~ResettingXServer() { stop(); }
    ResettingXServer(const ResettingXServer&) = delete;
    ResettingXServer& operator=(const ResettingXServer&) = delete;

    // Starts Xvfb and the relay (bounded waits). False with a reason when
    // Xvfb is missing or does not start.
    bool start(std::string& reason);
    // Ends the relay's connections and the server.
    void stop();

    // The display name to connect through (":N").
    std::string displayName() const;
    // Connections dropped unanswered so far (at most 1).
    int droppedConnections() const { return dropped.load(); }

private:
    void acceptLoop();
    void relay(int from, int to);

    pid_t serverPid = -1;
    int serverDisplay = -1;
    int relayDisplay = -1;
    int listener = -1;
    std::atomic<bool> stopping{false};
    std::atomic<int> dropped{0};
    std::thread acceptor;
    std::mutex mutex;
    std::vector<int> sockets;  // every relayed connection's two ends; guarded by mutex
    std::vector<std::thread> relays;  // guarded by mutex
};

}  // namespace plugin_tests
