#include "core/files/FileOperations.h"

#include "core/files/CheckedWrite.h"
#include "core/files/FileSystem.h"
#include "core/files/Utf8Bytes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace filesystem {

namespace {

std::string pathOf(const juce::File& f) { return f.getFullPathName().toStdString(); }

int renameat2NoReplace(const std::string& from, const std::string& to) {
#ifdef SYS_renameat2
    return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE));
#else
    errno = ENOSYS;
    return -1;
#endif
}

// Without the flag: a file gets its new name as a hard link (which fails
// when the name exists) before the old name goes; a folder takes the place
// of an empty folder made exclusively for it (rename replaces only an empty
// folder, and this one is ours).
bool renameFallback(const std::string& from, const std::string& to) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0)
        return false;
    if (S_ISDIR(st.st_mode)) {
        if (::mkdir(to.c_str(), 0700) != 0)
            return false;
        if (::rename(from.c_str(), to.c_str()) == 0)
            return true;
        const int error = errno;
        ::rmdir(to.c_str());
        errno = error;
        return false;
    }
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    if (::unlink(from.c_str()) != 0) {
        const int error = errno;
        ::unlink(to.c_str());
        errno = error;
        return false;
    }
    return true;
}

bool renameOver(const std::string& from, const std::string& to, bool overwrite) {
    if (overwrite)
        return ::rename(from.c_str(), to.c_str()) == 0;
    return renameNoReplace(juce::File(juce::String::fromUTF8(from.c_str())),
                           juce::File(juce::String::fromUTF8(to.c_str())));
}

// Copies the open source into a new temporary file beside target (the
// checked write); the temporary file, still locked, or none after cleaning up.
HeldTemporaryFile copyToTemporary(int in, const juce::File& target, mode_t mode) {
    CheckedFileWriter writer(target, static_cast<int>(mode & 07777));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {};
        if (got == 0)
            break;
        if (!writer.write(buffer, static_cast<size_t>(got)))
            return {};
    }
    if (!writer.finish())
        return {};
    return writer.release();
}

} // namespace

bool renameNoReplace(const juce::File& from, const juce::File& to) {
    const auto a = pathOf(from), b = pathOf(to);
    if (a.empty() || b.empty())
        return false;
    if (renameat2NoReplace(a, b) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    return renameFallback(a, b);
}

TransferResult transferFile(const juce::File& source, const juce::File& target, bool move, bool overwrite) {
    const auto from = pathOf(source), to = pathOf(target);
    if (from.empty() || to.empty())
        return TransferResult::failed;
    struct stat s {};
    if (::stat(from.c_str(), &s) != 0 || !S_ISREG(s.st_mode))
        return TransferResult::failed;
    struct stat t {};
    if (::stat(to.c_str(), &t) == 0 && t.st_dev == s.st_dev && t.st_ino == s.st_ino)
        return TransferResult::sameFile;
    if (isPresent(target) && !overwrite)
        return TransferResult::targetExists;

    if (move) {
        if (renameOver(from, to, overwrite))
            return TransferResult::done;
        if (errno == EEXIST)
            return TransferResult::targetExists;
        if (errno != EXDEV)
            return TransferResult::failed;
    }
    // A copy, or a move to another file system.
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    // A linked preset file is read through its link.
    const int input = in >= 0 ? in : ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (input < 0)
        return TransferResult::failed;
    struct stat opened {};
    if (::fstat(input, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(input);
        return TransferResult::failed;
    }
    const auto copied = copyToTemporary(input, target, s.st_mode);
    ::close(input);
    if (!copied)
        return TransferResult::failed;
    const auto temporary = pathOf(copied.getFile());
    if (!renameOver(temporary, to, overwrite)) {
        const bool exists = errno == EEXIST;
        ::unlink(temporary.c_str());
        return exists ? TransferResult::targetExists : TransferResult::failed;
    }
    // The target is complete: only now may the source go. When it cannot,
    // both stay and the move counts as failed.
    if (move && ::unlink(from.c_str()) != 0)
        return TransferResult::failed;
    return TransferResult::done;
}

juce::String sanitiseFileName(const juce::String& name) {
    juce::String out;
    for (auto p = name.getCharPointer(); !p.isEmpty(); ++p) {
        const auto c = *p;
        out << ((c < 32 || c == 127 || c == '/' || c == '\\' || c == ',') ? juce::juce_wchar('_') : c);
    }
    out = out.trim();
    while (out.startsWithChar('.'))
        out = out.substring(1);
    out = out.substring(0, 120).trim();
    return out.isEmpty() ? juce::String("Preset") : out;
}

ProgramExport::ProgramExport(const juce::File& folder, const juce::String& name, const juce::String& xmlText)
    : finalName(sanitiseFileName(name) + ".xml") {
    // Written under a temporary name beside its final one (created
    // exclusively: never an existing name or link).
    CheckedFileWriter writer(folder.getChildFile(finalName));
    writer.write(xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    writer.finish();
    held = writer.release();
    file = held.getFile();
    valid = file != juce::File();
}

ProgramExport::~ProgramExport() {
    if (!moved && file.getFullPathName().isNotEmpty())
        ::unlink(pathOf(file).c_str());
}

TransferResult ProgramExport::moveToFinalName(bool overwrite) {
    if (!valid)
        return TransferResult::failed;
    const auto target = file.getParentDirectory().getChildFile(finalName);
    if (isPresent(target) && !overwrite)
        return TransferResult::targetExists;
    if (!renameOver(pathOf(file), pathOf(target), overwrite))
        return errno == EEXIST ? TransferResult::targetExists : TransferResult::failed;
    moved = true;
    return TransferResult::done;
}

namespace {

// One folder of a deletion: its entries are read first, then each is judged
// and removed or kept; the folder goes (rmdir) only once it is empty.
bool removeListed(const std::string& path, const juce::String& relative, const std::string& shownAs,
                  const ListedFiles& listedFiles, FolderRemoval& result) {
    auto shown = [](const std::string& bytes) { return utf8::fromRawBytes(bytes.data(), bytes.size()); };
    const auto listed = listedFiles(relative);
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(path.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        ::closedir(dir);
    } else {
        result.failed.add(shown(shownAs));
        return false;
    }
    bool allGone = true;
    for (const auto& name : names) {
        const auto child = path + "/" + name;
        const auto childShownAs = shownAs + "/" + name;
        struct stat st {};
        if (::lstat(child.c_str(), &st) != 0)
            continue;  // gone meanwhile
        // Never listed: a name that is not UTF-8 or of dots alone (with all
        // it holds), and anything but folders, links and regular files.
        if (!utf8::isWellFormed(name.data(), name.size()) || name.find_first_not_of('.') == std::string::npos
            || !(S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode) || S_ISREG(st.st_mode))) {
            result.kept.add(shown(childShownAs));
            allGone = false;
            continue;
        }
        const auto childName = utf8::fromRawBytes(name.data(), name.size());
        if (S_ISDIR(st.st_mode)) {
            allGone = removeListed(child, relative + "/" + childName, childShownAs, listedFiles, result) && allGone;
            continue;
        }
        struct stat target {};
        const bool linkToFolder = S_ISLNK(st.st_mode) && ::stat(child.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
        if (!linkToFolder && listed.count(childName) == 0) {
            result.kept.add(shown(childShownAs));
            allGone = false;
            continue;
        }
        if (::unlink(child.c_str()) == 0)
            ++result.deleted;
        else if (errno != ENOENT) {
            result.failed.add(shown(childShownAs));
            allGone = false;
        }
    }
    if (!allGone)
        return false;
    if (::rmdir(path.c_str()) == 0) {
        ++result.deleted;
        return true;
    }
    if (errno == ENOENT)
        return true;
    // Something arrived meanwhile, or the parent cannot be written.
    (errno == ENOTEMPTY || errno == EEXIST ? result.kept : result.failed).add(shown(shownAs));
    return false;
}

} // namespace

FolderRemoval removeFolderInside(const juce::File& root, const juce::File& folder, const ListedFiles& listedFiles) {
    FolderRemoval result;
    result.refused = true;
    const auto folderPath = pathOf(folder);
    struct stat st {};
    if (folderPath.empty() || ::lstat(folderPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return result;  // missing, a file, or a link (never followed)
    std::error_code ec;
    const auto realRoot = std::filesystem::canonical(pathOf(root), ec);
    if (ec)
        return result;
    const auto realFolder = std::filesystem::canonical(folderPath, ec);
    if (ec)
        return result;
    const auto rootText = realRoot.string() + "/";
    const auto folderText = realFolder.string();
    if (folderText.size() <= rootText.size() || folderText.compare(0, rootText.size(), rootText) != 0)
        return result;  // the root itself, or outside it
    result.refused = false;
    const auto name = folderPath.substr(folderPath.find_last_of('/') + 1);
    result.removed = removeListed(folderText, {}, name, listedFiles, result);
    // In byte order, whatever order the folders gave.
    for (auto* list : {&result.kept, &result.failed}) {
        std::vector<std::string> bytes;
        for (const auto& path : *list)
            bytes.push_back(path.toStdString());
        std::sort(bytes.begin(), bytes.end());
        list->clear();
        for (const auto& path : bytes)
            list->add(utf8::fromRawBytes(path.data(), path.size()));
    }
    return result;
}

LinkRemoval removeLinkInside(const juce::File& root, const juce::File& link) {
    LinkRemoval result;
    const auto linkPath = pathOf(link);
    struct stat st {};
    if (linkPath.empty() || ::lstat(linkPath.c_str(), &st) != 0) {
        result.why = "it is no longer there";
        return result;
    }
    if (!S_ISLNK(st.st_mode)) {
        result.why = "it is not a link";
        return result;
    }
    std::string target(4096, '\0');
    const auto length = ::readlink(linkPath.c_str(), target.data(), target.size());
    if (length > 0)
        result.target = utf8::fromRawBytes(target.data(), static_cast<std::size_t>(length));
    // The folder holding the link, resolved, lies in the resolved root; the
    // link itself is never resolved.
    std::error_code ec;
    const auto realRoot = std::filesystem::canonical(pathOf(root), ec);
    const auto slash = linkPath.find_last_of('/');
    const auto realParent =
        std::filesystem::canonical(slash == 0 ? std::string("/") : linkPath.substr(0, slash), ec);
    const auto rootText = realRoot.string();
    const auto parentText = realParent.string();
    if (ec || rootText.empty()
        || !(parentText == rootText || parentText.compare(0, rootText.size() + 1, rootText + "/") == 0)) {
        result.why = "it is not inside the presets folder";
        return result;
    }
    if (::unlink(linkPath.c_str()) != 0) {
        result.why = juce::String::fromUTF8(std::strerror(errno));
        return result;
    }
    result.removed = true;
    return result;
}

} // namespace filesystem
