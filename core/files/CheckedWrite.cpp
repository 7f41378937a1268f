#include "core/files/CheckedWrite.h"

#include "core/files/FileOperations.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace filesystem {

namespace {

std::mutex faultMutex;
WriteFault& faultHook() {
    static WriteFault hook;
    return hook;
}

// The injected errno for this step, or 0.
int injectedFault(WriteStep step, const juce::File& target) {
    const std::lock_guard<std::mutex> lock(faultMutex);
    const auto& hook = faultHook();
    return hook ? hook(step, target) : 0;
}

std::string nativePath(const juce::File& f) { return f.getFullPathName().toStdString(); }

// The file a link names when it is a regular file (written beside it, the
// link stays: it used to be replaced by a regular file); else the target.
juce::File linkedFileOr(const juce::File& target) {
    const auto path = nativePath(target);
    struct stat link {};
    if (path.empty() || ::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
        return target;
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr)
        return target;
    const std::string resolved(real);
    std::free(real);
    struct stat file {};
    if (::lstat(resolved.c_str(), &file) != 0 || !S_ISREG(file.st_mode))
        return target;
    return juce::File(juce::String::fromUTF8(resolved.c_str()));
}

constexpr char temporaryPrefix[] = ".lyrant-";
constexpr size_t temporaryPrefixLength = sizeof(temporaryPrefix) - 1;
constexpr size_t temporarySuffixLength = 6;

// Takes the flock on a temporary file just created at `path`. False when a
// sweep of leftovers holds or has removed it meanwhile. A file system without
// locks writes unguarded: a sweep cannot lock such a file either.
bool holdsItsName(int fd, const std::string& path) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return false;
        if (errno != EINTR)
            return true;
    }
    struct stat opened {}, named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

bool isTemporaryName(const char* name) {
    if (std::strncmp(name, temporaryPrefix, temporaryPrefixLength) != 0)
        return false;
    for (size_t i = 0; i < temporarySuffixLength; ++i) {
        const char c = name[temporaryPrefixLength + i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return name[temporaryPrefixLength + temporarySuffixLength] == 0;
}

// Removes one leftover unless a writer holds it: only a regular file (never
// a link or a device, which is not even opened), locked at once, and still
// the same file under that name once locked.
void removeIfLeftOver(int folder, const char* name, LeftoverSweep& sweep) {
    struct stat named {};
    if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode))
        return;
    const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ++sweep.inUse;
        } else if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
                   named.st_ino == opened.st_ino && ::unlinkat(folder, name, 0) == 0) {
            ++sweep.removed;
            sweep.bytes += static_cast<juce::int64>(opened.st_size);
        }
    }
    ::close(fd);
}

constexpr int maxSweepDepth = 32;

// Walks one open folder (taking over its descriptor).
void sweepFolder(int folder, bool recursive, int depth, const std::atomic<bool>* stop, LeftoverSweep& sweep) {
    DIR* dir = ::fdopendir(folder);
    if (dir == nullptr) {
        ::close(folder);
        return;
    }
    const auto stopped = [stop] { return stop != nullptr && stop->load(std::memory_order_relaxed); };
    std::vector<std::string> inside;
    while (const dirent* entry = ::readdir(dir)) {
        if (stopped())
            break;
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        if (isTemporaryName(name)) {
            removeIfLeftOver(::dirfd(dir), name, sweep);
            continue;
        }
        if (!recursive || depth >= maxSweepDepth)
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            isFolder = ::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (isFolder)
            inside.emplace_back(name);
    }
    for (const auto& name : inside) {
        if (stopped())
            break;
        // O_NOFOLLOW: a link put there since the listing is not followed.
        const int sub = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0)
            sweepFolder(sub, recursive, depth + 1, stop, sweep);
    }
    ::closedir(dir);
}

} // namespace

LeftoverSweep removeLeftoverTemporaries(const juce::File& folder, bool recursive, const std::atomic<bool>* stop) {
    LeftoverSweep sweep;
    const auto path = nativePath(folder);
    if (path.empty())
        return sweep;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
        sweepFolder(fd, recursive, 0, stop, sweep);
    return sweep;
}

void setWriteFaultForTesting(WriteFault fault) {
    const std::lock_guard<std::mutex> lock(faultMutex);
    faultHook() = std::move(fault);
}

juce::String WriteResult::describe() const {
    if (ok)
        return {};
    switch (error) {
    case ENOSPC:
    case EDQUOT: return "the disk is full";
    case EROFS: return "the folder is on a read-only disk";
    case EACCES:
    case EPERM: return "the folder or file may not be written";
    case ENOENT:
    case ENOTDIR: return "the folder does not exist";
    case EISDIR: return "a folder has that name";
    case EEXIST: return "a file with that name exists";
    case EFBIG: return "the file is too large for the disk";
    case EIO: return "the disk reported an input/output error";
    default: break;
    }
    return juce::String::fromUTF8(std::strerror(error)).toLowerCase();
}

CheckedFileWriter::CheckedFileWriter(const juce::File& targetFile, int mode) : target(targetFile) {
    const auto targetPath = nativePath(target);
    if (targetPath.empty() || target.getFileName().isEmpty()) {
        fail(WriteStep::create, ENOENT);
        return;
    }
    if (const int injected = injectedFault(WriteStep::create, target)) {
        fail(WriteStep::create, injected);
        return;
    }
    // A short fixed prefix: the temporary name is no longer than a long
    // target's own (".<name>.XXXXXX" made a valid 250-byte name fail).
    const auto folder = nativePath(target.getParentDirectory()) + "/" + temporaryPrefix;
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    juce::Random random;
    std::string path;
    int error = EEXIST;
    // Created exclusively (never an existing name or link), with 0666 less
    // the umask as any new file.
    for (int attempt = 0; attempt < 100 && fd < 0 && error == EEXIST; ++attempt) {
        path = folder;
        for (int i = 0; i < 6; ++i)
            path += letters[random.nextInt(static_cast<int>(sizeof(letters) - 1))];
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        error = fd < 0 ? errno : 0;
        // Locked from the start, or the sweep of leftovers could take it; one
        // that a sweep took between the creation and the lock is given up
        // for another name.
        if (fd >= 0 && !holdsItsName(fd, path)) {
            ::close(fd);
            fd = -1;
            error = EEXIST;
        }
    }
    if (fd < 0) {
        fail(WriteStep::create, error);
        return;
    }
    temporary = juce::File(juce::String::fromUTF8(path.c_str()));
    struct stat existing {};
    const bool replacing = ::stat(targetPath.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    if (mode < 0 && replacing) {
        mode = static_cast<int>(existing.st_mode & 07777);
        // The replaced file's group stays where the person may set it (best effort).
        struct stat made {};
        if (::fstat(fd, &made) == 0 && made.st_gid != existing.st_gid)
            (void)::fchown(fd, static_cast<uid_t>(-1), existing.st_gid);
    }
    if (mode >= 0 && ::fchmod(fd, static_cast<mode_t>(mode)) != 0)
        fail(WriteStep::create, errno);
}

CheckedFileWriter::~CheckedFileWriter() {
    // Removed while still locked: the lock goes with the last descriptor.
    if (!keep && temporary != juce::File())
        ::unlink(nativePath(temporary).c_str());
    if (fd >= 0)
        ::close(fd);
    if (lock >= 0)
        ::close(lock);
}

bool CheckedFileWriter::fail(WriteStep step, int error) {
    if (outcome.ok) {
        outcome.ok = false;
        outcome.step = step;
        outcome.error = error != 0 ? error : EIO;
    }
    return false;
}

bool CheckedFileWriter::write(const void* data, size_t size) {
    if (!outcome.ok || finished)
        return false;
    if (const int injected = injectedFault(WriteStep::write, target))
        return fail(WriteStep::write, injected);
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, p, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return fail(WriteStep::write, written < 0 ? errno : ENOSPC);
        p += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool CheckedFileWriter::finish() {
    if (finished)
        return outcome.ok;
    finished = true;
    if (fd < 0)
        return false;
    if (outcome.ok) {
        // The data must be on the disk before the name points at it.
        if (const int injected = injectedFault(WriteStep::sync, target))
            fail(WriteStep::sync, injected);
        else if (::fsync(fd) != 0)
            fail(WriteStep::sync, errno);
    }
    // The lock outlives the descriptor, up to the rename.
    lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    // A network or quota-limited file system may report a lost write only here.
    const int closed = ::close(fd);
    const int closeError = errno;
    fd = -1;
    if (outcome.ok) {
        if (const int injected = injectedFault(WriteStep::close, target))
            fail(WriteStep::close, injected);
        else if (closed != 0)
            fail(WriteStep::close, closeError);
    }
    return outcome.ok;
}

bool CheckedFileWriter::commit(bool replace) {
    if (!finish())
        return false;
    if (const int injected = injectedFault(WriteStep::rename, target))
        return fail(WriteStep::rename, injected);
    const auto from = nativePath(temporary), to = nativePath(target);
    bool renamed = false;
    if (replace) {
        renamed = ::rename(from.c_str(), to.c_str()) == 0;
    } else {
        renamed = renameNoReplace(temporary, target);
    }
    if (!renamed)
        return fail(WriteStep::rename, errno);
    temporary = juce::File();
    if (lock >= 0) {
        ::close(lock);
        lock = -1;
    }
    // The new name itself reaches the disk with the folder (best effort: the
    // file is complete under its name either way).
    const int folder = ::open(nativePath(target.getParentDirectory()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

HeldTemporaryFile CheckedFileWriter::release() {
    if (!finished || !outcome.ok)
        return {};
    keep = true;
    HeldTemporaryFile held(temporary, lock);
    lock = -1;
    return held;
}

HeldTemporaryFile::HeldTemporaryFile(juce::File f, int lockDescriptor) : file(std::move(f)), lock(lockDescriptor) {}

HeldTemporaryFile::~HeldTemporaryFile() {
    if (lock >= 0)
        ::close(lock);
}

HeldTemporaryFile::HeldTemporaryFile(HeldTemporaryFile&& other) noexcept
    : file(std::move(other.file)), lock(other.lock) {
    other.file = juce::File();
    other.lock = -1;
}

HeldTemporaryFile& HeldTemporaryFile::operator=(HeldTemporaryFile&& other) noexcept {
    if (this != &other) {
        if (lock >= 0)
            ::close(lock);
        file = std::move(other.file);
        lock = other.lock;
        other.file = juce::File();
        other.lock = -1;
    }
    return *this;
}

WriteResult writeFileAtomically(const juce::File& target, const void* data, size_t size) {
    CheckedFileWriter writer(linkedFileOr(target));
    if (size > 0)
        writer.write(data, size);
    writer.commit(true);
    return writer.result();
}

WriteResult writeFileAtomically(const juce::File& target, const juce::String& utf8Text) {
    return writeFileAtomically(target, utf8Text.toRawUTF8(), utf8Text.getNumBytesAsUTF8());
}

} // namespace filesystem
