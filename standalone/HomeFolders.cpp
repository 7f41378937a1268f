#include "standalone/HomeFolders.h"

#include "core/files/LogFile.h"
#include "core/files/Utf8Bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace homefolders {

namespace {
juce::String reasonFor(int error) {
    switch (error) {
    case EACCES:
    case EPERM: return "is read-only for you";
    case EROFS: return "is on a read-only disk";
    default: break;
    }
    return "cannot be written (" + juce::String::fromUTF8(std::strerror(error)).toLowerCase() + ")";
}

juce::String fromBytes(const std::string& bytes) {
    return utf8::fromRawBytes(bytes.data(), bytes.size());
}

constexpr juce::int64 blockSize = 4096;

std::function<juce::int64(const juce::File&)>& freeSpaceOverride() {
    static std::function<juce::int64(const juce::File&)> override;
    return override;
}

// The bytes this user may still write on the folder's disk; -1 when unknown.
juce::int64 freeBytes(const std::string& folder) {
    if (const auto& override = freeSpaceOverride())
        return override(juce::File(fromBytes(folder)));
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0)
        return -1;
    // A disk without a free file entry is as full as one without blocks.
    if (fs.f_files > 0 && fs.f_favail == 0)
        return 0;
    return static_cast<juce::int64>(fs.f_bavail) * static_cast<juce::int64>(fs.f_frsize);
}

// The top folder of the disk that holds `folder` (device `device`): what a
// full disk is blamed on, so that the folders on one disk share one line.
std::string diskFolder(std::string folder, dev_t device) {
    while (folder != "/") {
        const auto slash = folder.rfind('/');
        const auto parent = slash == 0 ? std::string("/") : folder.substr(0, slash);
        struct stat st {};
        if (::stat(parent.c_str(), &st) != 0 || st.st_dev != device)
            break;
        folder = parent;
    }
    return folder;
}
} // namespace

juce::int64 roomFor(juce::int64 bytes) {
    const auto size = bytes < 0 ? 4 * blockSize : bytes;
    return (size + blockSize - 1) / blockSize * blockSize + blockSize;
}

void setFreeSpaceForTesting(std::function<juce::int64(const juce::File& folder)> freeBytes) {
    freeSpaceOverride() = std::move(freeBytes);
}

namespace {
Problem checkPath(const std::string& path, const std::string& filePath, juce::int64 bytesNeeded) {
    if (path.empty() || path[0] != '/')
        return {path.empty() ? juce::String("(no folder)") : fromBytes(path), "is not a full path"};
    // The framework cuts a path that is not UTF-8 at the wrong place: the
    // folder whose name is not is blamed, and nothing below it is tried.
    if (!utf8::isWellFormed(path.data(), path.size())) {
        for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
            const auto prefix = path.substr(0, end);
            if (!utf8::isWellFormed(prefix.data(), prefix.size()))
                return {fromBytes(prefix), notUtf8};
            if (end == std::string::npos)
                break;
        }
    }
    // The nearest folder that exists: files are made there, or the missing
    // folders below it are.
    std::string existing = path;
    struct stat st {};
    while (::stat(existing.c_str(), &st) != 0) {
        const auto slash = existing.rfind('/');
        if (existing == "/" || slash == std::string::npos)
            return {"/", "cannot be read"};
        existing.resize(slash == 0 ? 1 : slash);
    }
    if (!S_ISDIR(st.st_mode))
        return {fromBytes(existing), "is not a folder"};
    if (::access(existing.c_str(), W_OK | X_OK) != 0)
        return {fromBytes(existing), reasonFor(errno)};
    if (existing == path && !filePath.empty()) {
        if (::access(filePath.c_str(), F_OK) == 0 && ::access(filePath.c_str(), W_OK) != 0)
            return {fromBytes(filePath), reasonFor(errno)};
    }
    if (bytesNeeded > 0) {
        if (const auto room = freeBytes(existing); room >= 0 && room < bytesNeeded)
            return {fromBytes(diskFolder(existing, st.st_dev)), "is on a full disk (" + juce::String(room / 1024) +
                                                                   " KB free)"};
    }
    return {};
}
} // namespace

Problem checkFolder(const juce::File& folder, juce::int64 bytesNeeded) {
    return checkPath(folder.getFullPathName().toStdString(), {}, bytesNeeded);
}

Problem checkFileFolder(const juce::File& file, bool appended, juce::int64 bytesNeeded) {
    // Cut on the bytes: the framework's parent of a path that is not UTF-8
    // may be the path itself.
    const auto path = file.getFullPathName().toStdString();
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return checkPath({}, {}, 0);
    return checkPath(slash == 0 ? std::string("/") : path.substr(0, slash), appended ? path : std::string(),
                     bytesNeeded);
}

juce::String shown(const juce::String& path) {
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName();
    auto text = path;
    if (home.length() > 1 && utf8::isWellFormed(home) && (path == home || path.startsWith(home + "/")))
        text = "~" + path.substring(home.length());
    return logging::escapeControlCharacters(text);
}

juce::String describe(const Problem& problem) {
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName();
    if (problem.folder == home)
        return "your home folder " + logging::escapeControlCharacters(problem.folder) + " " + problem.reason;
    return shown(problem.folder) + " " + problem.reason;
}

juce::StringArray summarise(const std::vector<Unwritable>& list) {
    std::vector<std::pair<Problem, juce::StringArray>> groups;
    for (const auto& item : list) {
        auto same = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == item.problem; });
        if (same == groups.end())
            groups.push_back({item.problem, {item.what}});
        else
            same->second.add(item.what);
    }
    juce::StringArray lines;
    for (const auto& [problem, what] : groups) {
        juce::String names;
        for (int i = 0; i < what.size(); ++i)
            names << (i == 0 ? "" : i == what.size() - 1 ? " and " : ", ") << what[i];
        lines.add("Cannot save your " + names + ": " + describe(problem));
    }
    return lines;
}

} // namespace homefolders
