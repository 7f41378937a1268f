#include "core/files/CheckedWrite.h"

#include "core/files/FileOperations.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <fcntl.h>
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

} // namespace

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
    const auto folder = nativePath(target.getParentDirectory()) + "/.lyrant-";
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    juce::Random random;
    std::string path;
    // Created exclusively (never an existing name or link), with 0666 less
    // the umask as any new file.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        path = folder;
        for (int i = 0; i < 6; ++i)
            path += letters[random.nextInt(static_cast<int>(sizeof(letters) - 1))];
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        fail(WriteStep::create, errno);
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
    if (fd >= 0)
        ::close(fd);
    if (!keep && temporary != juce::File())
        ::unlink(nativePath(temporary).c_str());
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
    // The new name itself reaches the disk with the folder (best effort: the
    // file is complete under its name either way).
    const int folder = ::open(nativePath(target.getParentDirectory()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

juce::File CheckedFileWriter::release() {
    if (!finished || !outcome.ok)
        return {};
    keep = true;
    return temporary;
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
