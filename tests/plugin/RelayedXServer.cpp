// A private X server and a relay to it: see RelayedXServer.h.
#include "RelayedXServer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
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

struct RelayedXServer::Connection {
    std::atomic<bool> bigEndian{false};
    std::atomic<bool> madeWindow{false};
};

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

// Follows the framing of one direction of an X connection: the setup, then
// requests (client to server) or replies, events and errors (server to
// client). Each message's first bytes (up to kHead) are handed on once read.
class Framing {
public:
    static constexpr size_t kHead = 12;

    explicit Framing(bool fromServer) : fromServer(fromServer) {}

    // Feeds the next bytes; calls onMessage(start, head) for each message
    // whose first bytes are complete, `start` being the offset of its first
    // byte in `data` (negative: it began in an earlier piece).
    // `bigEndian` is the connection's byte order, known from the client's setup.
    template <typename OnMessage>
    void feed(const unsigned char* data, ssize_t size, std::atomic<bool>& bigEndian, OnMessage onMessage) {
        ssize_t i = 0;
        while (i < size) {
            if (skip > 0) {
                const auto k = std::min<size_t>(skip, static_cast<size_t>(size - i));
                skip -= k;
                i += static_cast<ssize_t>(k);
                continue;
            }
            head[have++] = data[i++];
            if (!setupDone && !fromServer && have == 1)
                bigEndian = head[0] == 'B';
            const size_t total = length(bigEndian.load());
            if (total == 0 || have < std::min(total, kHead))
                continue;
            if (setupDone)
                onMessage(i - static_cast<ssize_t>(have), head);
            setupDone = true;
            skip = total - have;
            have = 0;
        }
    }

private:
    // The message's whole length once enough of its head is read, else 0.
    size_t length(bool big) const {
        const auto card16 = [&](size_t at) -> size_t {
            return big ? (head[at] << 8) | head[at + 1] : head[at] | (head[at + 1] << 8);
        };
        const auto card32 = [&](size_t at) -> size_t {
            return big ? (size_t{head[at]} << 24) | (size_t{head[at + 1]} << 16) | (size_t{head[at + 2]} << 8) |
                             head[at + 3]
                       : head[at] | (size_t{head[at + 1]} << 8) | (size_t{head[at + 2]} << 16) |
                             (size_t{head[at + 3]} << 24);
        };
        const auto pad = [](size_t n) { return (n + 3) & ~size_t{3}; };
        if (!setupDone && !fromServer)  // byte order, version, authorisation's name and data
            return have < 12 ? 0 : 12 + pad(card16(6)) + pad(card16(8));
        if (!setupDone)  // status, version, additional data in 4-byte units
            return have < 8 ? 0 : 8 + 4 * card16(6);
        if (fromServer) {  // 32 bytes; replies and generic events carry more
            if (have < 8)
                return 0;
            const int type = head[0] & 0x7f;
            return type == 1 || type == 35 ? 32 + 4 * card32(4) : 32;
        }
        // A request: its length in 4-byte units; 0 means a big request's, after it.
        if (have < 4)
            return 0;
        if (card16(2) != 0)
            return 4 * card16(2);
        return have < 8 ? 0 : 4 * card32(4);
    }

    const bool fromServer;
    bool setupDone = false;
    unsigned char head[kHead] = {};
    size_t have = 0;
    size_t skip = 0;
};

constexpr int kErrorType = 0;
constexpr int kCreateWindow = 1;
constexpr int kPutImage = 72;
constexpr int kShmPutImageMinor = 3;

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

// The tests' X display numbers: 200 to 259, or the range
// LYRANT_TEST_DISPLAYS names ("160-169").
bool testDisplayRange(int& first, int& last, std::string& reason) {
    const char* setting = std::getenv("LYRANT_TEST_DISPLAYS");
    const std::string text = setting != nullptr ? setting : "200-259";
    char end = 0;
    if (std::sscanf(text.c_str(), "%5d-%5d%c", &first, &last, &end) != 2 || first < 0 || first > last) {
        reason = "LYRANT_TEST_DISPLAYS is \"" + text + "\"; it takes a range of X display numbers, FIRST-LAST";
        return false;
    }
    return true;
}

}  // namespace

bool RelayedXServer::start(std::string& reason) {
    // On a free display of the tests' range, never the first free one: with
    // none running that is :0, where every process of the machine without
    // DISPLAY lands (the framework falls back to ":0.0"), and loses its
    // connection when this server stops.
    int first = 0, last = 0;
    if (!testDisplayRange(first, last, reason))
        return false;
    // While every display of the range is taken (by the other tests'
    // servers), it waits for one to come free.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (serverPid < 0 && reason.empty()) {
        for (int n = first; n <= last && serverPid < 0 && reason.empty(); ++n) {
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            if (access(lock.c_str(), F_OK) == 0)
                continue;
            serverPid = startXvfb(n, reason);
            if (serverPid > 0)
                serverDisplay = n;
        }
        if (serverPid < 0 && reason.empty()) {
            if (std::chrono::steady_clock::now() > giveUp)
                reason = "Xvfb found no free display from :" + std::to_string(first) + " to :" + std::to_string(last);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    if (serverPid < 0)
        return false;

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
        auto connection = std::make_shared<Connection>();
        openRelays += 2;
        relays.emplace_back([this, client, server, connection] { relay(client, server, connection, false); });
        relays.emplace_back([this, client, server, connection] { relay(server, client, connection, true); });
    }
}

void RelayedXServer::relay(int from, int to, const std::shared_ptr<Connection>& connection, bool fromServer) {
    std::vector<unsigned char> buffer(65536);
    Framing framing(fromServer);
    const auto sendAll = [&](const unsigned char* data, ssize_t n) {
        ssize_t sent = 0;
        while (sent < n) {
            const ssize_t m = send(to, data + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
            if (m <= 0)
                return false;
            sent += m;
        }
        return true;
    };
    for (;;) {
        const ssize_t n = read(from, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        ssize_t holdAt = -1;  // where held requests begin in this piece
        framing.feed(buffer.data(), n, connection->bigEndian, [&](ssize_t start, const unsigned char* head) {
            if (fromServer) {
                if (head[0] == kErrorType && connection->madeWindow.load()) {
                    const bool big = connection->bigEndian.load();
                    const unsigned long resource =
                        big ? (head[4] << 24) | (head[5] << 16) | (head[6] << 8) | head[7]
                            : head[4] | (head[5] << 8) | (head[6] << 16) | (static_cast<unsigned long>(head[7]) << 24);
                    const std::lock_guard lock(mutex);
                    windowMakerErrors.push_back({head[1], head[10], resource});
                }
                return;
            }
            if (head[0] == kCreateWindow)
                connection->madeWindow = true;
            int shm = paintHoldArmed.load();
            if (holdAt < 0 && shm >= 0 && (head[0] == kPutImage || (head[0] == shm && head[1] == kShmPutImageMinor)) &&
                paintHoldArmed.compare_exchange_strong(shm, -1))
                holdAt = std::max<ssize_t>(start, 0);
        });
        if (fromServer && !connection->madeWindow.load()) {
            const std::chrono::steady_clock::time_point until{std::chrono::steady_clock::duration{heldUntil.load()}};
            std::this_thread::sleep_until(until);
        }
        if (holdAt >= 0) {
            // A request begun in an earlier piece waits at the server for its rest.
            if (!sendAll(buffer.data(), holdAt))
                break;
            holdRequests(std::chrono::steady_clock::now() + std::chrono::seconds(60));
            if (!sendAll(buffer.data() + holdAt, n - holdAt))
                break;
        } else if (!sendAll(buffer.data(), n)) {
            break;
        }
    }
    // Either end gone: so is the connection, both ways.
    shutdown(from, SHUT_RDWR);
    shutdown(to, SHUT_RDWR);
    --openRelays;
}

void RelayedXServer::holdRequestsFromNextPaint(int shmMajorOpcode) {
    {
        const std::lock_guard lock(holdMutex);
        releaseNow = false;
    }
    paintHoldArmed = shmMajorOpcode;
}

void RelayedXServer::holdRequests(std::chrono::steady_clock::time_point limit) {
    std::unique_lock lock(holdMutex);
    holding = true;
    released.wait_until(lock, limit, [this] { return releaseNow || stopping.load(); });
    holding = false;
}

void RelayedXServer::releaseRequests() {
    paintHoldArmed = -1;
    {
        const std::lock_guard lock(holdMutex);
        releaseNow = true;
    }
    released.notify_all();
}

std::vector<RelayedXServer::WireError> RelayedXServer::wireErrorsToWindowMakers() {
    const std::lock_guard lock(mutex);
    return windowMakerErrors;
}

std::string RelayedXServer::describe(const std::vector<WireError>& errors) {
    std::string text;
    for (const auto& e : errors) {
        char line[96];
        std::snprintf(line, sizeof line, "%serror %d from request %d on 0x%lx", text.empty() ? "" : "; ", e.code,
                      e.majorOpcode, e.resource);
        text += line;
    }
    return text;
}

bool RelayedXServer::waitUntilConnectionsEnd(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (openRelays.load() > 0) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void RelayedXServer::stop() {
    stopping = true;
    releaseRequests();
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
