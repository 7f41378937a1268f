// A private X server and a relay to it: see RelayedXServer.h.
#include "RelayedXServer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace plugin_tests {

namespace {

// The abstract socket a local X server of display `number` listens on (the
// one Xlib tries first on Linux); its address length.
socklen_t serverAddress(int number, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::string name = "/tmp/.X11-unix/X";
    name += std::to_string(number);
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

// Reads exactly `size` bytes within `timeoutMs`.
bool readFully(int fd, unsigned char* data, size_t size, int timeoutMs) {
    size_t got = 0;
    while (got < size) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return false;
        const ssize_t n = read(fd, data + got, size - got);
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// Reads a client's connection setup (its fixed part, then the
// authorisation's name and data), so that dropping the connection after it
// answers the client with an end of stream, not a failed write.
void readConnectionSetup(int fd) {
    unsigned char prefix[12];
    if (!readFully(fd, prefix, sizeof prefix, 5000))
        return;
    const bool bigEndian = prefix[0] == 'B';
    const auto card16 = [&](int at) {
        return bigEndian ? (prefix[at] << 8) | prefix[at + 1] : prefix[at] | (prefix[at + 1] << 8);
    };
    const size_t rest = static_cast<size_t>(((card16(6) + 3) & ~3) + ((card16(8) + 3) & ~3));
    std::vector<unsigned char> authorisation(rest);
    readFully(fd, authorisation.data(), rest, 5000);
}

std::string displayName(int number) {
    std::string name = ":";
    name += std::to_string(number);
    return name;
}

// Starts Xvfb on display `number`: its process id once it accepts
// connections there, else -1 (the display is taken) with `reason` set when
// Xvfb cannot run at all.
pid_t startXvfb(int number, std::string& reason) {
    int displayPipe[2];
    if (pipe(displayPipe) != 0) {
        reason = "pipe: " + std::string(std::strerror(errno));
        return -1;
    }
    std::vector<std::string> args = {"Xvfb", displayName(number), "-displayfd", std::to_string(displayPipe[1]),
                                     "-nolisten", "tcp", "-screen", "0", "1280x1024x24"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, displayPipe[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(displayPipe[1]);
    if (spawned != 0) {
        close(displayPipe[0]);
        reason = "Xvfb did not start: " + std::string(std::strerror(spawned));
        return -1;
    }
    // Xvfb writes the display's number once it accepts connections; it ends
    // without a word when the display is taken.
    std::string reported;
    char c = 0;
    pollfd p{displayPipe[0], POLLIN, 0};
    while (poll(&p, 1, 20000) > 0 && read(displayPipe[0], &c, 1) == 1 && c != '\n')
        reported += c;
    close(displayPipe[0]);
    if (reported != std::to_string(number)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

}  // namespace

bool RelayedXServer::start(std::string& reason) {
    // Never the first free display: with none running that is :0, where every
    // process of the machine without DISPLAY lands (the framework falls back
    // to ":0.0"), and loses its connection when this server stops.
    for (int n = 300; n < 360 && serverPid < 0 && reason.empty(); ++n) {
        const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        if (access(lock.c_str(), F_OK) == 0)
            continue;
        serverPid = startXvfb(n, reason);
        if (serverPid > 0)
            serverDisplay = n;
    }
    if (serverPid < 0) {
        if (reason.empty())
            reason = "Xvfb found no free display from :300 to :359";
        return false;
    }

    for (int n = 1000; n < 2000 && relayDisplay < 0; ++n) {
        const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address;
        const socklen_t length = serverAddress(n, address);
        if (bind(s, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(s, 8) == 0) {
            listener = s;
            relayDisplay = n;
        } else {
            close(s);
        }
    }
    if (relayDisplay < 0) {
        reason = "no free display name for the relay";
        stop();
        return false;
    }
    acceptor = std::thread([this] { acceptLoop(); });
    return true;
}

std::string RelayedXServer::relayDisplayName() const { return displayName(relayDisplay); }
std::string RelayedXServer::serverDisplayName() const { return displayName(serverDisplay); }

void RelayedXServer::holdServerOutput(std::chrono::milliseconds duration) {
    heldUntil = (std::chrono::steady_clock::now() + duration).time_since_epoch().count();
}

void RelayedXServer::acceptLoop() {
    while (!stopping.load()) {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        if (dropNext.exchange(false)) {
            // The server resetting: this client goes with all the others.
            readConnectionSetup(client);
            close(client);
            ++dropped;
            continue;
        }
        const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address;
        const socklen_t length = serverAddress(serverDisplay, address);
        if (connect(server, reinterpret_cast<sockaddr*>(&address), length) != 0) {
            close(server);
            close(client);
            continue;
        }
        const std::lock_guard lock(mutex);
        sockets.push_back(client);
        sockets.push_back(server);
        relays.emplace_back([this, client, server] { relay(client, server, false); });
        relays.emplace_back([this, client, server] { relay(server, client, true); });
    }
}

void RelayedXServer::relay(int from, int to, bool fromServer) {
    std::vector<char> buffer(65536);
    for (;;) {
        const ssize_t n = read(from, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        if (fromServer) {
            const std::chrono::steady_clock::time_point until{std::chrono::steady_clock::duration{heldUntil.load()}};
            std::this_thread::sleep_until(until);
        }
        ssize_t sent = 0;
        while (sent < n) {
            const ssize_t m = send(to, buffer.data() + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
            if (m <= 0)
                break;
            sent += m;
        }
        if (sent < n)
            break;
    }
    // Either end gone: so is the connection, both ways.
    shutdown(from, SHUT_RDWR);
    shutdown(to, SHUT_RDWR);
}

void RelayedXServer::stop() {
    stopping = true;
    if (acceptor.joinable())
        acceptor.join();
    if (listener >= 0)
        close(listener);
    listener = -1;
    std::vector<std::thread> ended;
    {
        const std::lock_guard lock(mutex);
        for (const int s : sockets)
            shutdown(s, SHUT_RDWR);
        ended.swap(relays);
    }
    for (auto& t : ended)
        t.join();
    for (const int s : sockets)
        close(s);
    sockets.clear();
    if (serverPid > 0) {
        kill(serverPid, SIGTERM);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (waitpid(serverPid, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                kill(serverPid, SIGKILL);
                waitpid(serverPid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    serverPid = -1;
}

}  // namespace plugin_tests
