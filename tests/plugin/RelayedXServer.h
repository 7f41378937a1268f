// A private X server (Xvfb, fresh: no window manager, no window-manager
// atoms) reached directly or through a relay in this process, which can
// behave as two things a plug-in meets on a busy display:
//
// - a server resetting because its last client just left (Xvfb as xvfb-run
//   starts it): it drops a client that connects in that moment with every
//   other, and the next connection reaches the fresh server, where every
//   atom made before is gone (dropNextConnection);
// - a server that answers one connection before it delivers what another
//   is owed (X orders only each connection's own messages), as on a loaded
//   machine: what the server sends through the relay to connections that
//   made no window (a plug-in's own watching one) is held for a while
//   (holdServerOutput), while the others get theirs at once;
// - a client whose requests reach the server late (its own buffer, a busy
//   machine): a paint request and what follows it are held until released
//   (holdRequestsFromNextPaint), while other clients' requests go through.
//
// It also tells which errors the server sent to the connections that made
// windows (the framework's, not the plug-in's own watching one), whether or
// not the client's Xlib reported them to anyone (wireErrorsToWindowMakers).
//
// The relay reads a dropped client's connection setup before it closes the
// connection, and relays every other connection byte for byte, following
// the messages' framing both ways. Xvfb is started and ended by its process
// id.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace plugin_tests {

class RelayedXServer {
public:
    RelayedXServer() = default;
    ~RelayedXServer() { stop(); }
    RelayedXServer(const RelayedXServer&) = delete;
    RelayedXServer& operator=(const RelayedXServer&) = delete;

    // Starts Xvfb and the relay (bounded waits). False with a reason when
    // Xvfb is missing or does not start.
    bool start(std::string& reason);
    // Ends the relay's connections and the server.
    void stop();

    // The display names through the relay and straight to the server (":N").
    std::string relayDisplayName() const;
    std::string serverDisplayName() const;

    // The next connection through the relay is dropped unanswered.
    void dropNextConnection() { dropNext = true; }
    int droppedConnections() const { return dropped.load(); }
    // From now on for `duration`, what the server sends through the relay to
    // connections that made no window is held, then delivered in order.
    void holdServerOutput(std::chrono::milliseconds duration);

    // The next paint request a client sends through the relay (PutImage, or
    // MIT-SHM's PutImage under `shmMajorOpcode`) and every request after it
    // on that connection are held until releaseRequests() (or 60 s).
    void holdRequestsFromNextPaint(int shmMajorOpcode);
    bool holdingRequests() const { return holding.load(); }
    void releaseRequests();

    struct WireError {
        int code;
        int majorOpcode;
        unsigned long resource;
    };
    // The errors the server sent to relayed connections that made a window,
    // as the relay read them (held output included).
    std::vector<WireError> wireErrorsToWindowMakers();
    static std::string describe(const std::vector<WireError>& errors);
    // Waits (bounded) until every relayed connection has ended, so that all
    // the server sent them has been read.
    bool waitUntilConnectionsEnd(std::chrono::seconds limit);

private:
    struct Connection;
    void acceptLoop();
    void relay(int from, int to, const std::shared_ptr<Connection>& connection, bool fromServer);
    void holdRequests(std::chrono::steady_clock::time_point limit);

    pid_t serverPid = -1;
    int serverDisplay = -1;
    int relayDisplay = -1;
    int listener = -1;
    std::atomic<bool> stopping{false}, dropNext{false};
    std::atomic<int> dropped{0};
    std::atomic<std::chrono::steady_clock::rep> heldUntil{0};
    std::thread acceptor;
    std::mutex mutex;
    std::vector<int> sockets;         // every relayed connection's two ends; guarded by mutex
    std::vector<std::thread> relays;  // guarded by mutex
    std::atomic<int> openRelays{0};   // relay directions still running
    std::vector<WireError> windowMakerErrors;  // guarded by mutex

    std::atomic<int> paintHoldArmed{-1};  // the MIT-SHM major opcode while armed, else -1
    std::atomic<bool> holding{false};
    std::mutex holdMutex;
    std::condition_variable released;
    bool releaseNow = false;  // guarded by holdMutex
};

}  // namespace plugin_tests
