#include "standalone/InstanceGuard.h"

#include "core/files/SettingsFile.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace instanceguard {

namespace {

constexpr char raisedReply[] = "raised\n";
constexpr char quittingReply[] = "quitting\n";

// Held until the process ends (never closed: closing would drop the lock).
int lockFd = -1;
int listenFd = -1;
bool listening = false;

juce::String errorText(int error) {
    return juce::String::fromUTF8(std::strerror(error)).toLowerCase();
}

// The socket's name in the abstract namespace: the same lock file (device,
// inode) and the same user give the same name, whatever its path looks like.
sockaddr_un socketAddress(const struct stat& lockFile, socklen_t& length) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto name = "Orvane/Lyrant-standalone/" + std::to_string(::getuid()) + "/" +
                      std::to_string(static_cast<unsigned long long>(lockFile.st_dev)) + "/" +
                      std::to_string(static_cast<unsigned long long>(lockFile.st_ino));
    // sun_path[0] stays 0: an abstract name, gone with the last socket.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return address;
}

// Whether the other end of a connected socket runs as this user.
bool peerIsThisUser(int socket) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

int openLockFile(const std::string& path, juce::String& why) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    // A lock file in a folder that became read-only still locks.
    if (fd < 0 && (errno == EACCES || errno == EROFS))
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = "it cannot be opened (" + errorText(errno) + ")";
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        why = "it is not a regular file";
        return -1;
    }
    return fd;
}

// The process id the lock holder wrote into the file, or 0.
int readOwner(int fd) {
    char text[32] = {};
    const auto n = ::pread(fd, text, sizeof(text) - 1, 0);
    return n > 0 ? std::atoi(text) : 0;
}

void writeOwner(int fd) {
    const auto text = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0)
        (void)::pwrite(fd, text.data(), text.size(), 0);
}

int makeListener(const struct stat& lockFile) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    socklen_t length = 0;
    const auto address = socketAddress(lockFile, length);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd, 8) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Connected to the lock holder's socket, or -1.
int connectToOwner(const struct stat& lockFile) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    socklen_t length = 0;
    const auto address = socketAddress(lockFile, length);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || !peerIsThisUser(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void answer(int listener, const std::function<bool()>& raise) {
    for (;;) {
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0)
            return;
        if (peerIsThisUser(connection)) {
            const bool raised = raise();
            const char* reply = raised ? raisedReply : quittingReply;
            (void)::send(connection, reply, std::strlen(reply), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        ::close(connection);
    }
}

} // namespace

juce::File defaultLockFile() {
    const auto settings = GlobalSettings::defaultLocations().settingsFile;
    return settings.getSiblingFile(settings.getFileNameWithoutExtension() + "-standalone.lock");
}

Attempt::Attempt(const juce::File& lockFile) : file(lockFile), path(lockFile.getFullPathName().toStdString()) {
    if (lockFd >= 0)
        return;
    (void)lockFile.getParentDirectory().createDirectory();
    fd = openLockFile(path, why);
    if (fd < 0)
        why = "the lock file " + lockFile.getFullPathName() + " " + why;
}

Attempt::~Attempt() {
    if (connection >= 0)
        ::close(connection);
    if (fd >= 0)
        ::close(fd);
}

Claim Attempt::step(int waitMilliseconds) {
    Claim result;
    if (lockFd >= 0) {
        result.kind = Claim::Kind::owner;
        return result;
    }
    if (fd < 0) {
        result.why = why;
        return result;
    }
    const auto pause = [waitMilliseconds] {
        if (waitMilliseconds > 0)
            ::usleep(static_cast<useconds_t>(waitMilliseconds) * 1000);
    };
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Locked: unless the name was removed or replaced meanwhile (then
            // another start may lock the new file: take that one instead).
            struct stat opened {}, named {};
            if (::fstat(fd, &opened) != 0 || ::stat(path.c_str(), &named) != 0 || opened.st_dev != named.st_dev ||
                opened.st_ino != named.st_ino) {
                ::close(fd);
                fd = openLockFile(path, why);
                if (fd < 0) {
                    why = "the lock file " + file.getFullPathName() + " " + why;
                    result.why = why;
                    return result;
                }
                continue;
            }
            if (connection >= 0)
                ::close(connection);
            connection = -1;
            writeOwner(fd);
            lockFd = fd;
            fd = -1;
            listenFd = makeListener(opened);
            if (listenFd < 0)
                result.why = "its socket cannot be made: " + errorText(errno);
            result.kind = Claim::Kind::owner;
            return result;
        }
        break;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
        // A file system without locks: nothing can tell a second start.
        result.why = "the lock file " + file.getFullPathName() + " cannot be locked (" + errorText(errno) + ")";
        ::close(fd);
        fd = -1;
        why = result.why;
        return result;
    }
    result.otherProcess = otherProcess = readOwner(fd);
    if (connection < 0) {
        struct stat opened {};
        if (::fstat(fd, &opened) == 0)
            connection = connectToOwner(opened);
    }
    result.kind = Claim::Kind::noAnswer;
    if (connection < 0) {
        pause();
        return result;
    }
    // The request stays queued while the holder does not answer (a stopped
    // program answers once it runs again): the same connection is asked again.
    pollfd waiting{connection, POLLIN, 0};
    if (::poll(&waiting, 1, waitMilliseconds) <= 0)
        return result;
    char reply[16] = {};
    const auto n = ::recv(connection, reply, sizeof(reply) - 1, MSG_DONTWAIT);
    ::close(connection);
    connection = -1;
    if (n > 0 && std::strncmp(reply, raisedReply, std::strlen(raisedReply)) == 0) {
        ::close(fd);
        fd = -1;
        result.kind = Claim::Kind::raised;
        return result;
    }
    // Quitting (or gone): its lock is released once it has kept its sound.
    pause();
    return result;
}

Claim claim(const juce::File& lockFile, int waitMilliseconds, std::function<bool()> cancel) {
    Attempt attempt(lockFile);
    return claim(attempt, waitMilliseconds, std::move(cancel));
}

Claim claim(Attempt& attempt, int waitMilliseconds, std::function<bool()> cancel) {
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(waitMilliseconds);
    for (;;) {
        auto result = attempt.step(100);
        if (result.kind != Claim::Kind::noAnswer)
            return result;
        const bool cancelled = cancel && cancel();
        if (cancelled || static_cast<int>(juce::Time::getMillisecondCounter() - deadline) >= 0) {
            if (cancelled)
                result.kind = Claim::Kind::cancelled;
            return result;
        }
    }
}

void listen(std::function<bool()> raise) {
    if (listenFd < 0 || listening)
        return;
    listening = true;
    juce::LinuxEventLoop::registerFdCallback(listenFd, [raise = std::move(raise)](int fd) { answer(fd, raise); });
}

void stopListening() {
    if (listenFd < 0)
        return;
    if (listening)
        juce::LinuxEventLoop::unregisterFdCallback(listenFd);
    listening = false;
    ::close(listenFd);
    listenFd = -1;
}

} // namespace instanceguard
