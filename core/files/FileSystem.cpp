#include "core/files/FileSystem.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace filesystem {

ReadResult readRegularFile(const juce::File& file, int64_t maxSize, juce::MemoryBlock& out) {
    out.reset();
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return ReadResult::missing;
    const char* native = path.toRawUTF8();
    // stat first so that a device is never even opened; fstat again after
    // the open because the name may have been replaced in between.
    struct stat st {};
    if (::stat(native, &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadResult::missing : ReadResult::unreadable;
    if (!S_ISREG(st.st_mode))
        return ReadResult::notRegular;
    const int fd = ::open(native, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? ReadResult::missing : ReadResult::unreadable;
    auto result = ReadResult::ok;
    if (::fstat(fd, &st) != 0)
        result = ReadResult::unreadable;
    else if (!S_ISREG(st.st_mode))
        result = ReadResult::notRegular;
    else if (st.st_size > maxSize)
        result = ReadResult::tooLarge;
    else {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                result = ReadResult::unreadable;
                break;
            }
            if (n == 0)
                break;
            out.append(buffer, static_cast<size_t>(n));
            if (static_cast<int64_t>(out.getSize()) > maxSize) { // grew while being read
                result = ReadResult::tooLarge;
                break;
            }
        }
    }
    ::close(fd);
    if (result != ReadResult::ok)
        out.reset();
    return result;
}

juce::String describe(ReadResult result) {
    switch (result) {
    case ReadResult::ok: return {};
    case ReadResult::missing: return "it does not exist";
    case ReadResult::notRegular: return "it is not a regular file";
    case ReadResult::tooLarge: return "it is too large";
    case ReadResult::unreadable: return "it cannot be opened or read";
    }
    return {};
}

bool isPresent(const juce::File& file) {
    struct stat st {};
    return file.getFullPathName().isNotEmpty() && ::lstat(file.getFullPathName().toRawUTF8(), &st) == 0;
}

RemoveResult removePresetFile(const juce::File& file) {
    const auto path = file.getFullPathName();
    struct stat st {};
    if (path.isEmpty() || ::lstat(path.toRawUTF8(), &st) != 0)
        return RemoveResult::missing;
    if (S_ISLNK(st.st_mode)) {
        // Only a link to a regular file; the link goes, the file stays.
        struct stat target {};
        if (::stat(path.toRawUTF8(), &target) != 0 || !S_ISREG(target.st_mode))
            return RemoveResult::failed;
    } else if (!S_ISREG(st.st_mode)) {
        return RemoveResult::failed;
    }
    return ::unlink(path.toRawUTF8()) == 0 ? RemoveResult::removed : RemoveResult::failed;
}

namespace {

constexpr const char* kProductFolder = "Lyrant";
constexpr const char* kMakerFolder = "Orvane";

bool isCleanSub(const juce::String& sub) {
    return sub.isNotEmpty() && isCleanRemainder("/" + sub);
}

// The real path of an existing name, or empty.
juce::String realPathOf(const juce::String& path) {
    char* resolved = ::realpath(path.toRawUTF8(), nullptr);
    if (resolved == nullptr)
        return {};
    juce::String result = juce::String::fromUTF8(resolved);
    std::free(resolved);
    return result;
}

bool isSameOrInside(const juce::String& path, const juce::String& folder) {
    return path == folder || path.startsWith(folder.endsWith("/") ? folder : folder + "/");
}

// Whether target, with every symbolic link on its way resolved, lies inside
// root (resolved too). Names that do not exist yet are taken as written
// below their deepest existing ancestor; a name that exists but cannot be
// resolved (a dangling link, a loop) is refused, since writing through it
// would land wherever it points.
bool resolvesInside(const juce::File& root, const juce::File& target) {
    const auto realRoot = realPathOf(root.getFullPathName());
    if (realRoot.isEmpty())
        return false;
    juce::File existing = target;
    juce::String rest;
    while (!isPresent(existing)) {
        const auto parent = existing.getParentDirectory();
        if (parent == existing)
            return false;
        rest = "/" + existing.getFileName() + rest;
        existing = parent;
    }
    const auto realExisting = realPathOf(existing.getFullPathName());
    if (realExisting.isEmpty())
        return false;
    return isSameOrInside(realExisting + rest, realRoot);
}

} // namespace

juce::File toFile(const juce::String& path) {
    if (path == "~" || path.startsWith("~/"))
        return juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(path.substring(2));
    if (path.startsWith("/"))
        return juce::File(path);
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

FileSystemImpl* FileSystemImpl::create(const juce::String& libraryRoot) {
    return new FileSystemImpl(libraryRoot);
}

juce::String FileSystemImpl::folderPath(const juce::String& sub) const {
    juce::String path;
    if (root.isNotEmpty()) {
        path = root + "/" + kProductFolder + "/" + sub;
    } else {
        path = juce::String("~/.") + kMakerFolder + "/" + kProductFolder + "/" + sub;
        if (!toFile(path).exists()) {
            const char* xdg = std::getenv("XDG_DATA_HOME");
            juce::String base = (xdg != nullptr && *xdg != 0) ? juce::String::fromUTF8(xdg) : juce::String(".local/share");
            path = base + "/" + kMakerFolder + "/" + kProductFolder + "/" + sub;
            if (!path.startsWith("/"))
                path = "~/" + path;
        }
    }
    return path;
}

juce::String FileSystemImpl::getFolder(const juce::String& sub) const {
    if (!isCleanSub(sub))
        return {};
    const auto path = folderPath(sub);
    const auto folder = toFile(path);
    if (folder.isDirectory())
        return path;
    return folder.createDirectory().wasOk() && folder.isDirectory() ? path : juce::String();
}

juce::String FileSystemImpl::findFolder(const juce::String& sub) const {
    if (!isCleanSub(sub))
        return {};
    const auto path = folderPath(sub);
    return toFile(path).isDirectory() ? path : juce::String();
}

bool FileSystemImpl::folderExists(const juce::String& path) const {
    return path.isNotEmpty() && toFile(path).isDirectory();
}

juce::String FileSystemImpl::urlToPath(const juce::String& url) const {
    juce::String sub;
    if (isUserUrl(url) || isUserBankUrl(url) || isUserFxpUrl(url) || isUserFxbUrl(url))
        sub = "Presets";
    else if (isUserPartsetUrl(url))
        sub = "Partsets";
    else
        return {};
    const auto remainder = url.substring(6);
    if (!isCleanRemainder(remainder))
        return {};
    const auto folder = getFolder(sub);
    if (folder.isEmpty())
        return {};
    const auto folderFile = toFile(folder);
    const auto target = folderFile.getChildFile(remainder.substring(1));
    if (!target.isAChildOf(folderFile) || !resolvesInside(folderFile, target))
        return {};
    return folder + remainder;
}

juce::String FileSystemImpl::urlToPathWithoutExtension(const juce::String& url) const {
    if (!url.endsWithIgnoreCase(".xml"))
        return {};
    const auto path = urlToPath(url);
    if (path.isEmpty())
        return {};
    const auto file = toFile(path);
    return file.getParentDirectory().getChildFile(file.getFileNameWithoutExtension()).getFullPathName();
}

bool isUserUrl(const juce::String& url) { return url.startsWith(kUserRoot); }
bool isFavouritesUrl(const juce::String& url) { return url.startsWith(kFavouritesRoot); }
bool isRecentsUrl(const juce::String& url) { return url.startsWith(kRecentsRoot); }
bool isFactoryUrl(const juce::String& url) { return url.startsWith(kFactoryRoot); }
bool isCategoryUrl(const juce::String& url) { return url.startsWith(kCategoryRoot); }
bool isHostBankUrl(const juce::String& url) { return url.startsWith(kHostBankRoot); }
bool isUserBankUrl(const juce::String& url) { return url.startsWith(kUserBankRoot); }
bool isUserFxpUrl(const juce::String& url) { return url.startsWith(kUserFxpRoot); }
bool isUserFxbUrl(const juce::String& url) { return url.startsWith(kUserFxbRoot); }
bool isUserPartsetUrl(const juce::String& url) { return url.startsWith(kUserPartsetRoot); }
bool isFactoryPartsetUrl(const juce::String& url) { return url.startsWith(kFactoryPartsetRoot); }

juce::String replaceUrlRoot(const juce::String& url, const juce::String& root) {
    if (url.length() < root.length())
        return {};
    return root + url.substring(root.length());
}

namespace {

juce::String cutAtLastSlash(const juce::String& url) {
    const int slash = url.lastIndexOfChar('/');
    return slash < 0 ? url : url.substring(0, slash);
}

} // namespace

juce::String getFolderUrl(const juce::String& url) {
    if (url.isEmpty())
        return {};
    if (isFactoryUrl(url))
        return kFactoryRoot;
    if (isUserUrl(url) || isUserFxpUrl(url))
        return cutAtLastSlash(url);
    if (isUserBankUrl(url) || isUserFxbUrl(url))
        return cutAtLastSlash(cutAtLastSlash(url));
    return {};
}

bool isPresetLibraryUrl(const juce::String& url) {
    return isUserUrl(url) || isUserBankUrl(url) || isUserFxpUrl(url) || isUserFxbUrl(url);
}

juce::String movedUrl(const juce::String& url, const juce::String& from, const juce::String& to) {
    if (!isPresetLibraryUrl(url) || !isPresetLibraryUrl(from) || !isPresetLibraryUrl(to))
        return url;
    const int rootLength = juce::String(kUserRoot).length();
    const auto path = url.substring(rootLength);
    const auto fromPath = from.substring(rootLength);
    if (fromPath.isEmpty())
        return url;
    if (path == fromPath || path.startsWith(fromPath + "/"))
        return url.substring(0, rootLength) + to.substring(rootLength) + path.substring(fromPath.length());
    return url;
}

void splitUrl(const juce::String& url, juce::StringArray& out) {
    juce::String rest = url;
    while (rest.isNotEmpty()) {
        const int slash = rest.indexOfChar('/');
        if (slash < 0) {
            out.add(rest);
            break;
        }
        out.add(rest.substring(0, slash));
        rest = rest.substring(slash + 1);
    }
}

juce::String joinUrl(const juce::String& a, const juce::String& b) {
    return a + "/" + b;
}

bool isValidName(const juce::String& name) {
    return name.isNotEmpty() && name != "." && name != ".." && !name.containsChar('/') &&
           !name.containsChar('\\') && !name.containsChar(',');
}

juce::String showDirectoryText() {
    return "Show Directory";
}

int compareFileNames(const juce::String& a, const juce::String& b) {
    auto nameOf = [](const juce::String& path) {
        const int slash = path.lastIndexOfChar('/');
        return (slash < 0 ? path : path.substring(slash + 1)).toLowerCase();
    };
    const int c = nameOf(a).compare(nameOf(b));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool isCleanRemainder(const juce::String& remainder) {
    if (!remainder.startsWithChar('/') || remainder.endsWithChar('/') || remainder.contains("//") ||
        remainder.containsChar('\\'))
        return false;
    juce::StringArray parts;
    parts.addTokens(remainder.substring(1), "/", "");
    for (const auto& part : parts)
        if (part.isEmpty() || part == "." || part == "..")
            return false;
    return true;
}

int getUrlNumber(const juce::String& url) {
    const int slash = url.lastIndexOfChar('/');
    const juce::String text = slash < 0 ? url : url.substring(slash + 1);
    auto p = text.getCharPointer();
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    long long value = 0;
    while (*p >= '0' && *p <= '9') {
        if (value < 100000000000LL)
            value = value * 10 + (*p - '0');
        ++p;
    }
    if (value > 0x7fffffffLL)
        value = 0x7fffffffLL;
    return static_cast<int>(negative ? -value : value);
}

} // namespace filesystem
