/*
 * Turns preset URLs into paths inside the library folders, and reads, stamps, deletes and lists
 * the files found there. A URL goes through mapUrl, which picks the library folder by root tag,
 * checks the text after the tag, finds or makes the folder, and has resolvesInside follow the
 * symbolic links before a path is given out. Reading and deletion look at the file itself again,
 * since the disk can change after a path was mapped. The free functions on URLs work on text alone
 * and lean on the root tags being of equal length. What a FileSystemImpl changes in itself while
 * mapping and listing is the set of messages already logged, which a mutex guards.
 */
#include "core/files/FileSystem.h"

#include "core/files/Utf8Bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

namespace filesystem {

// The limit is inclusive: a file of exactly maxSize bytes is read. For any result but ok the block
// comes back empty, so a caller cannot mistake part of a file for the whole.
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
    // O_NONBLOCK matters when a FIFO takes the name after the stat: a plain open for reading would
    // wait for a writer. O_NOCTTY keeps a terminal from becoming the controlling one, and
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int fd = ::open(native, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? ReadResult::missing : ReadResult::unreadable;
    auto result = ReadResult::ok;
    // This overwrites st with the facts of the open descriptor, so the type and size tested below
    // belong to the very file that is read, whatever the name leads to by now.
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
            // A signal can interrupt the read before any byte arrives; that is no error of the
            // file, so the read is tried again.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                result = ReadResult::unreadable;
                break;
            }
            if (n == 0)
                break;
            out.append(buffer, static_cast<size_t>(n));
            // The size from fstat is only a first test. With maxSize 100000 and a file that grows
            // from 90000 to 200000 bytes, two full reads make 131072 bytes and the loop stops
            // here. The block thus exceeds the limit by at most one buffer.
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

// The texts are clauses meant to follow a path or stand in brackets in a log line. The switch has
// no default, so a compiler that checks enum switches can point out a new value without a text.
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

// lstat looks at the name itself, where stat would follow a link and report a dangling one as
// absent.
bool isPresent(const juce::File& file) {
    struct stat st {};
    return file.getFullPathName().isNotEmpty() && ::lstat(file.getFullPathName().toRawUTF8(), &st) == 0;
}

// Two stamps of a missing file are equal, since stampOf leaves these fields at their defaults when
// it finds nothing.
bool FileStamp::operator==(const FileStamp& other) const {
    return present == other.present && device == other.device && inode == other.inode && size == other.size &&
           modified == other.modified && changed == other.changed;
}

// With kTimeStep at 3 seconds and a stamp taken at second 10, a file modified at second 8 is too
// close (8 > 7), while one last touched at second 7 or before is not. A stamp of a missing file
// gives false.
bool FileStamp::tooCloseToTell() const {
    return present && std::max(modified, changed) > taken - kTimeStep;
}

FileStamp stampOf(const juce::File& file) {
    FileStamp stamp;
    // Taken first: a write after it shows in the stat, or is within the step.
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    stamp.taken = static_cast<int64_t>(now.tv_sec) * 1000000000 + static_cast<int64_t>(now.tv_nsec);
    struct stat st {};
    const auto path = file.getFullPathName();
    // stat follows links, so the stamp of a link changes when its target is rewritten or the link
    // is pointed elsewhere. When nothing is found, taken is still set and present stays false.
    if (path.isEmpty() || ::stat(path.toRawUTF8(), &st) != 0)
        return stamp;
    // The seconds are widened before the multiplication so that the product is formed in 64 bits
    // even where time_t is narrower.
    const auto nanoseconds = [](const struct timespec& t) {
        return static_cast<int64_t>(t.tv_sec) * 1000000000 + static_cast<int64_t>(t.tv_nsec);
    };
    stamp.present = true;
    stamp.device = static_cast<uint64_t>(st.st_dev);
    stamp.inode = static_cast<uint64_t>(st.st_ino);
    stamp.size = static_cast<int64_t>(st.st_size);
    stamp.modified = nanoseconds(st.st_mtim);
    stamp.changed = nanoseconds(st.st_ctim);
    return stamp;
}

// The xor comes before the multiplication, which is what makes this the 1a variant, and the
// product wraps modulo 2^64 as unsigned arithmetic does. With size 0 the data pointer is not read
// and the starting value comes back.
uint64_t digestOf(const void* data, size_t size) {
    uint64_t h = 0xcbf29ce484222325ULL;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
        h = (h ^ bytes[i]) * 0x100000001b3ULL;
    return h;
}

// The type is taken with lstat, so a link is seen as a link and not as the file behind it.
// Whatever makes lstat fail is reported as missing; a name that is found but refused is reported
// as failed.
RemoveResult removePresetFile(const juce::File& file) {
    const auto path = file.getFullPathName();
    struct stat st {};
    if (path.isEmpty() || ::lstat(path.toRawUTF8(), &st) != 0)
        return RemoveResult::missing;
    if (S_ISLNK(st.st_mode)) {
        // Only a link to a regular file; the link goes, the file stays.
        struct stat target {};
        // A dangling link fails this stat and stays in place, as does a link to a folder or a
        // device.
        if (::stat(path.toRawUTF8(), &target) != 0 || !S_ISREG(target.st_mode))
            return RemoveResult::failed;
    } else if (!S_ISREG(st.st_mode)) {
        return RemoveResult::failed;
    }
    // unlink acts on the name and does not follow a link, so one call serves both a file and a
    // link to one.
    return ::unlink(path.toRawUTF8()) == 0 ? RemoveResult::removed : RemoveResult::failed;
}

namespace {

constexpr const char* kProductFolder = "Lyrant";
constexpr const char* kMakerFolder = "Orvane";

// The added slash lets the rule for URL remainders serve here too: "Partsets/Lead" is tested as
// "/Partsets/Lead" and passes, while "../x" fails on its ".." and "/x" fails on the double slash.
bool isCleanSub(const juce::String& sub) {
    return sub.isNotEmpty() && isCleanRemainder("/" + sub);
}

// The real path of an existing name, or empty with the reason in `error`.
juce::String realPathOf(const juce::String& path, int* error = nullptr) {
    // Given a null buffer, realpath allocates the result with malloc, which is why it is copied
    // and then released with free below. On success *error is left as it was, so callers may read
    // it only after an empty result.
    char* resolved = ::realpath(path.toRawUTF8(), nullptr);
    if (resolved == nullptr) {
        if (error != nullptr)
            *error = errno;
        return {};
    }
    juce::String result = utf8::fromRawBytes(resolved, std::strlen(resolved));
    std::free(resolved);
    return result;
}

// Whether path is folder or lies below it, compared as bytes: the
// framework's path calls split a name that is not UTF-8 at the wrong place.
bool bytesInside(const std::string& path, const std::string& folder) {
    // Calling back() on an empty string is undefined, so this test has to come first.
    if (folder.empty())
        return false;
    // The closing slash keeps "/lib/Presets2" from passing as inside "/lib/Presets". A folder that
    // already ends in one, such as "/", gets no second. The folder itself counts as inside; a
    // caller that wants strictly below must rule that out, as mapUrl does.
    const auto prefix = folder.back() == '/' ? folder : folder + "/";
    return path == folder || path.compare(0, prefix.size(), prefix) == 0;
}

// What a symbolic link holds, as written (never followed).
juce::String linkText(const std::string& path) {
    char buffer[4096];
    // readlink writes no terminating zero, so the length has to come from n. A failed read gives
    // an empty text, and one longer than the buffer is cut.
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    return n < 0 ? juce::String() : utf8::fromRawBytes(buffer, static_cast<size_t>(n));
}

// Whether target, with every symbolic link on its way resolved, lies inside
// root (resolved too). Names that do not exist yet are taken as written
// below their deepest existing ancestor; a name that exists but cannot be
// resolved (a dangling link, a loop) is refused, since writing through it
// would land wherever it points. The walk up cuts bytes at each "/", so it
// ends within as many steps as the path has characters. When refused, `why`
// (if given) says why, in the words of a listing's log line.
bool resolvesInside(const juce::File& root, const juce::File& target, juce::String* why) {
    // It returns false in each case so that a refusal can be written as one return statement,
    // whether or not the caller asked for the reason.
    const auto say = [why](const juce::String& text) {
        if (why != nullptr)
            *why = text;
        return false;
    };
    const auto folderWords = [&root] { return "the " + root.getFileName().toLowerCase() + " folder"; };
    int error = 0;
    // The root is resolved as well, because the target's resolved path would otherwise not begin
    // with it when the library itself is reached through a link.
    const auto realRoot = realPathOf(root.getFullPathName(), &error);
    if (realRoot.isEmpty())
        return say(folderWords() + " cannot be resolved: " + juce::String(std::strerror(error)));
    std::string existing = target.getFullPathName().toStdString();
    std::string rest;
    struct stat st {};
    // For "/lib/Presets/A/B.xml" with nothing below "/lib/Presets", the first round leaves
    // "/lib/Presets/A" and the rest "/B.xml", the second "/lib/Presets" and "/A/B.xml". Using
    // lstat makes a dangling link end the walk as an existing name; stat would step over it and
    // treat it as not there yet.
    while (!existing.empty() && ::lstat(existing.c_str(), &st) != 0) {
        const auto slash = existing.rfind('/');
        // Stopping at "/" is needed for the loop to end, since the cut below keeps at least that
        // one character.
        if (slash == std::string::npos || existing == "/")
            return say("no part of its path exists");
        rest = existing.substr(slash) + rest;
        existing.resize(slash == 0 ? 1 : slash);
    }
    if (existing.empty())
        return say("no part of its path exists");
    // The name found is a link when the target itself is one (rest empty);
    // otherwise something on its way is.
    const bool isLink = rest.empty() && S_ISLNK(st.st_mode);
    const auto realExisting = realPathOf(utf8::fromRawBytes(existing.data(), existing.size()), &error);
    if (realExisting.isEmpty()) {
        // The link cases depend on the error number set by realPathOf just above; a further system
        // call in between must not replace it.
        if (isLink && error == ELOOP)
            return say("it is a loop of links");
        if (isLink && (error == ENOENT || error == ENOTDIR))
            return say("it is a link to nothing: it points to " + linkText(existing));
        if (isLink)
            return say("it is a link that cannot be followed: " + juce::String(std::strerror(error)));
        return say("its path cannot be resolved: " + juce::String(std::strerror(error)));
    }
    // The rest is appended as text without resolving anything in it. This relies on the caller
    // having refused ".." components beforehand, as mapUrl does through isCleanRemainder.
    const auto real = realExisting.toStdString() + rest;
    if (bytesInside(real, realRoot.toStdString()))
        return true;
    return say((isLink ? "it is a link leading out of " : "its path leads out of ") + folderWords() + ", to " +
               utf8::fromRawBytes(real.data(), real.size()));
}

} // namespace

// Cutting two characters turns "~/x" into "x" and "~" into an empty text, which gives the home
// folder itself. An empty path gives the working folder, so callers for whom empty means "no file"
// must test for it first.
juce::File toFile(const juce::String& path) {
    if (path == "~" || path.startsWith("~/"))
        return juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(path.substring(2));
    if (path.startsWith("/"))
        return juce::File(path);
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

// The object is made with new and handed over as a raw pointer; the caller owns it.
FileSystemImpl* FileSystemImpl::create(const juce::String& libraryRoot) {
    return new FileSystemImpl(libraryRoot);
}

juce::String FileSystemImpl::folderPath(const juce::String& sub) const {
    juce::String path;
    if (root.isNotEmpty()) {
        path = root + "/" + kProductFolder + "/" + sub;
    } else {
        path = juce::String("~/.") + kMakerFolder + "/" + kProductFolder + "/" + sub;
        // The test is made for the given sub-folder and afresh at each call. "Presets" may
        // therefore be found below the home folder while "Partsets" goes to the data folder, and
        // the answer can change once a folder appears or goes.
        if (!toFile(path).exists()) {
            const char* xdg = std::getenv("XDG_DATA_HOME");
            juce::String base =
                (xdg != nullptr && *xdg != 0) ? utf8::fromRawBytes(xdg, std::strlen(xdg)) : juce::String(".local/share");
            path = base + "/" + kMakerFolder + "/" + kProductFolder + "/" + sub;
            // This completes the default ".local/share" and also takes a relative XDG_DATA_HOME
            // from the home folder: "data" leads to "~/data/Orvane/Lyrant/Presets", not to a place
            // below the working folder.
            if (!path.startsWith("/"))
                path = "~/" + path;
        }
    }
    return path;
}

// The result is path text that may still begin with "~/", so it has to pass through toFile before
// use. The checks on the name and on UTF-8 come before the creation, so a refused path leaves
// nothing new on disk.
juce::String FileSystemImpl::getFolder(const juce::String& sub) const {
    if (!isCleanSub(sub))
        return {};
    const auto path = folderPath(sub);
    const auto folder = toFile(path);
    // A library whose own path is not UTF-8 (a home or drive named in
    // Latin-1) is not used: every name and parent taken from its paths would
    // be cut at the wrong place, down to where a save lands.
    if (!utf8::isWellFormed(folder.getFullPathName())) {
        reportOnce(folder.getFullPathName(), "Preset library folder " + folder.getFullPathName() +
                                                 " is not used: its path is not UTF-8 (rename it, or choose another"
                                                 " library folder)");
        return {};
    }
    if (folder.isDirectory())
        return path;
    // Missing parent folders are made too. The second isDirectory has the disk confirm the folder
    // before its path is given out.
    return folder.createDirectory().wasOk() && folder.isDirectory() ? path : juce::String();
}

juce::String FileSystemImpl::findFolder(const juce::String& sub) const {
    if (!isCleanSub(sub))
        return {};
    const auto path = folderPath(sub);
    return toFile(path).isDirectory() ? path : juce::String();
}

void FileSystemImpl::reportOnce(const juce::String& key, const juce::String& line) const {
    {
        // The lock covers the set alone and is released before the log is called, so a slow log
        // does not hold up other threads and one that reports something itself does not deadlock.
        const std::lock_guard<std::mutex> guard(reportedLock);
        // The key is recorded even when no log is set, so a log set later does not receive lines
        // that were passed over before.
        if (!reported.insert(key.toStdString()).second)
            return;
    }
    // The log writes the bytes that are not UTF-8 as \xNN.
    if (logLine)
        logLine(line);
}

void FileSystemImpl::reportNotListed(const juce::String& path, const juce::String& why) const {
    // The reason is part of the key, so a file that is first too large and later damaged gets a
    // line for each.
    reportOnce(path + "\n" + why, "Not listed: " + path + " (" + why + ")");
}

// An empty path is refused first because toFile would turn it into the working folder, which
// normally exists.
bool FileSystemImpl::folderExists(const juce::String& path) const {
    return path.isNotEmpty() && toFile(path).isDirectory();
}

juce::String FileSystemImpl::urlToPath(const juce::String& url) const {
    // With create left at its default, mapping a URL can make the library folder as a side effect;
    // findPath is the variant without it.
    return mapUrl(url, nullptr);
}

juce::String FileSystemImpl::whyNoPath(const juce::String& url) const {
    juce::String why;
    // This runs the same mapping as urlToPath, so it too may create the library folder. The text
    // is returned only when the mapping failed.
    return mapUrl(url, &why).isEmpty() ? why : juce::String();
}

juce::String FileSystemImpl::findPath(const juce::String& url) const {
    return mapUrl(url, nullptr, false);
}

// The tests on the text run before the folder is looked up, so a malformed URL creates nothing,
// and links are resolved last. The result is the folder path plus the remainder as written:
// "[User]/Bass/Sub.xml" may become "~/.Orvane/Lyrant/Presets/Bass/Sub.xml", with links and "~/"
// left in.
juce::String FileSystemImpl::mapUrl(const juce::String& url, juce::String* why, bool create) const {
    const auto say = [why](const char* text) {
        if (why != nullptr)
            *why = text;
        return juce::String();
    };
    juce::String sub;
    // Four root tags share the "Presets" folder, so the same remainder under any of them names the
    // same file.
    if (isUserUrl(url) || isUserBankUrl(url) || isUserFxpUrl(url) || isUserFxbUrl(url))
        sub = "Presets";
    else if (isUserPartsetUrl(url))
        sub = "Partsets";
    else
        return say("it is not a file of the library");
    // The root tags accepted above are six characters long. The remainder must keep its leading
    // slash: "[User]Bass" gives "Bass", which the next test refuses.
    const auto remainder = url.substring(6);
    if (!isCleanRemainder(remainder))
        return say(remainder.containsChar('\\') ? "its name holds a backslash, which names here may not"
                                                 : "its path is not a clean path inside the library");
    const auto folder = create ? getFolder(sub) : findFolder(sub);
    if (folder.isEmpty())
        return say(create ? "its library folder cannot be made or used" : "its library folder does not exist");
    // A name that is not UTF-8 never maps: its path would not split right.
    if (!utf8::isWellFormed(remainder))
        return say("the name is not UTF-8; rename it to use it here");
    const auto folderFile = toFile(folder);
    // The leading slash is dropped because getChildFile would take a text beginning with one as an
    // absolute path and leave the folder.
    const auto target = folderFile.getChildFile(remainder.substring(1));
    const auto targetBytes = target.getFullPathName().toStdString();
    // bytesInside accepts the folder itself, so that case is refused separately. This compares the
    // paths as written; resolvesInside below does the same with the links resolved.
    if (targetBytes == folderFile.getFullPathName().toStdString()
        || !bytesInside(targetBytes, folderFile.getFullPathName().toStdString()))
        return say("its path is not a clean path inside the library");
    // The reason is written by resolvesInside itself, hence the bare empty return.
    if (!resolvesInside(folderFile, target, why))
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
    // Only the last extension goes: "Pad.v2.xml" becomes "Pad.v2". Passing through toFile turns a
    // leading "~/" into the real home folder, which makes the result absolute, unlike that of
    // urlToPath.
    return file.getParentDirectory().getChildFile(file.getFileNameWithoutExtension()).getFullPathName();
}

std::vector<FolderEntry> FileSystemImpl::listEntries(const juce::File& folder, EntryKind kind,
                                                     const juce::String& pattern) const {
    juce::StringArray skipped;
    auto entries = listFolder(folder, kind, pattern, &skipped);
    for (const auto& path : skipped)
        reportOnce(path, "Not listed: " + path + " (the name is not UTF-8; rename it to use it here)");
    return entries;
}

// A folder that cannot be opened gives the same empty list as an empty one. The entries come in
// directory order, so a caller that needs them sorted must sort them.
std::vector<FolderEntry> listFolder(const juce::File& folder, EntryKind kind, const juce::String& pattern,
                                    juce::StringArray* skipped) {
    std::vector<FolderEntry> entries;
    const std::string folderBytes = folder.getFullPathName().toStdString();
    if (folderBytes.empty())
        return entries;
    DIR* dir = ::opendir(folderBytes.c_str());
    if (dir == nullptr)
        return entries;
    const std::string prefix = folderBytes.back() == '/' ? folderBytes : folderBytes + "/";
    const std::string wildcard = pattern.toStdString();
    // The names are read as bytes and checked before any juce::String is
    // made of them.
    while (const dirent* entry = ::readdir(dir)) {
        // The name belongs to the directory stream and may be overwritten by the next readdir, so
        // what is kept of it is copied into strings within this round.
        const char* name = entry->d_name;
        // "." and "..", and as the framework's listing did, other names of
        // dots alone.
        if (std::strspn(name, ".") == std::strlen(name))
            continue;
        // Without FNM_PERIOD a "*" matches a leading dot as well, which is how hidden names get
        // listed.
        if (::fnmatch(wildcard.c_str(), name, FNM_CASEFOLD) != 0)
            continue;
        const std::string path = prefix + name;
        struct stat st {};
        // Links are followed; a dangling one counts as a file.
        const bool isFolder = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        // The kind and the pattern are tested before the encoding, so a badly encoded folder name
        // is not reported by a listing of files, nor a name the pattern leaves out.
        if (isFolder != (kind == EntryKind::folders))
            continue;
        if (!utf8::isWellFormed(name, std::strlen(name))) {
            if (skipped != nullptr)
                skipped->add(utf8::fromRawBytes(path.data(), path.size()));
            continue;
        }
        entries.push_back(
            {utf8::fromRawBytes(name, std::strlen(name)), juce::File(utf8::fromRawBytes(path.data(), path.size()))});
    }
    ::closedir(dir);
    return entries;
}

// These tests compare the tag alone, with case. "[User]Bass" passes as well, so a true result says
// nothing about whether the URL maps to a file.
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

// The old tag is cut by length and not compared, which fits because the tags are equally long:
// "[UsBk]/A/B" with the root "[User]" gives "[User]/A/B".
juce::String replaceUrlRoot(const juce::String& url, const juce::String& root) {
    if (url.length() < root.length())
        return {};
    return root + url.substring(root.length());
}

namespace {

juce::String cutAtLastSlash(const juce::String& url) {
    const int slash = url.lastIndexOfChar('/');
    // A URL without a slash stays whole, so cutting a bare "[User]" does not lose the tag.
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
    // Here the last component is an item inside the bank file, so two cuts are needed:
    // "[UsBk]/Bass/Set.xml/3" becomes "[UsBk]/Bass/Set.xml" and then "[UsBk]/Bass". The tag stays
    // that of the bank.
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
    // Moving "[User]/Bass" to "[User]/Low" turns "[UsBk]/Bass/Set.xml/3" into "[UsBk]" + "/Low" +
    // "/Set.xml/3". The slash added to fromPath keeps "/Bass2" from being taken for something
    // inside "/Bass".
    if (path == fromPath || path.startsWith(fromPath + "/"))
        return url.substring(0, rootLength) + to.substring(rootLength) + path.substring(fromPath.length());
    return url;
}

void splitUrl(const juce::String& url, juce::StringArray& out) {
    juce::String rest = url;
    // The components are added to what out already holds. A slash at the end adds no empty
    // component, while a double one inside does: "a//b" gives "a", "" and "b".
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
    // ".hidden" or "..." would be written and then never listed.
    return name.isNotEmpty() && !name.startsWithChar('.') && !name.containsChar('/') &&
           !name.containsChar('\\') && !name.containsChar(',');
}

juce::String showDirectoryText() {
    return "Show Directory";
}

// Folders play no part, so equal file names in different folders compare as 0, and a sort that
// needs a fixed order must break such ties itself.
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
    // The leading slash is removed first, as it would otherwise yield an empty first component and
    // refuse each path. Only exact "." and ".." are refused here; ".hidden" and "..." pass, unlike
    // in isValidName.
    parts.addTokens(remainder.substring(1), "/", "");
    for (const auto& part : parts)
        if (part.isEmpty() || part == "." || part == "..")
            return false;
    return true;
}

int getUrlNumber(const juce::String& url) {
    const int slash = url.lastIndexOfChar('/');
    const juce::String text = slash < 0 ? url : url.substring(slash + 1);
    // The pointer reads inside text, so that string has to outlive it. The loops end at its
    // terminating zero at the latest.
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
        // Further digits are skipped once the value has reached 10^11, so it stays below 10^12 and
        // cannot overflow. For "99999999999999" it stops at 999999999999 and is then limited to
        // 2147483647.
        if (value < 100000000000LL)
            value = value * 10 + (*p - '0');
        ++p;
    }
    if (value > 0x7fffffffLL)
        value = 0x7fffffffLL;
    // The limit was applied before the sign, so the lowest result is -2147483647 and the cast to
    // int fits. Text after the digits is ignored: "12abc" gives 12 and "Set 3" gives 0.
    return static_cast<int>(negative ? -value : value);
}

} // namespace filesystem
