// Preset URLs and the preset library folders.
//
// A preset URL is a six-character root tag ("[User]", "[Fact]", ...), then
// "/" and a path or a number. FileSystemImpl maps the URLs of user files to
// paths inside the library's "Presets" and "Partsets" folders and finds (and
// creates) those folders. Paths may begin with "~/", the user's home folder.
//
// URLs come from outside (host state, program lists inside preset files, the
// settings): only clean relative remainders map to a path, and the path must
// lie inside its folder, also once every symbolic link on the way is resolved
// (a name that exists but cannot be resolved is refused); anything else maps
// to the empty path ("no file"). Every read, listing, write and deletion of a
// user file goes through urlToPath.
//
// Names that are not UTF-8 (Latin-1 "Se\xf1al" from a disk shared with another
// system, see Utf8Bytes.h) never become URLs: listEntries passes them over
// and logs each one once, and urlToPath refuses a remainder holding one. A
// library folder whose own path is not UTF-8 is not used at all (getFolder
// gives the empty path, and the log says why once).
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace filesystem {

// Reading a whole file that came from outside (settings, presets). Only a
// regular file is read: it is opened without blocking and checked again once
// open, so a FIFO, device, socket or folder named where a file is expected is
// refused instead of hanging or confusing the caller.
enum class ReadResult { ok, missing, notRegular, tooLarge, unreadable };
ReadResult readRegularFile(const juce::File& file, int64_t maxSize, juce::MemoryBlock& out);
// "it is not a regular file", ... (empty for ok), for log lines.
juce::String describe(ReadResult result);
// True when anything at all (a dangling symbolic link included) has the name.
bool isPresent(const juce::File& file);

// What tells one version of a file from another: the file the name leads to,
// its size and its times. A rewrite in place changes the times; a new file
// renamed over the name (a checked write) is another file.
//
// Not always, though: a file system keeps its times in steps (whole seconds
// on ext3, ext4 with 128-byte inodes and many network shares, two seconds on
// FAT, a few milliseconds elsewhere), so a rewrite of the same size in the
// step of the stamp leaves it as it was. A stamp whose file's times lie that
// close to when it was taken cannot tell ("racily clean", as version control
// tools say): whoever keeps what it read compares the content instead.
struct FileStamp {
    bool present = false;
    uint64_t device = 0, inode = 0;
    int64_t size = 0, modified = 0, changed = 0;  // times in nanoseconds
    // When the stamp was taken (the system clock, in nanoseconds); no part of
    // what tells versions apart.
    int64_t taken = 0;
    bool operator==(const FileStamp& other) const;
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
    // Whether a write after the stamp was taken may have left it as it was:
    // the file's last modification or change lies within kTimeStep of when
    // the stamp was taken (or after it: a clock ahead of this one's).
    bool tooCloseToTell() const;
    // The coarsest step of file times met (FAT's two seconds) and a second
    // for clocks that differ (a network share's).
    static constexpr int64_t kTimeStep = 3'000'000'000;
};
// The stamp of what the name leads to now; not present when nothing can be
// found there.
FileStamp stampOf(const juce::File& file);
// A digest of a file's bytes (64-bit FNV-1a): what compares the content of a
// file whose stamp cannot tell.
uint64_t digestOf(const void* data, size_t size);

// Deleting a preset file: only a regular file, or a symbolic link to one (the
// link is removed, never what it points to). Folders, devices and the like
// are refused.
enum class RemoveResult { removed, missing, failed };
RemoveResult removePresetFile(const juce::File& file);

inline constexpr const char* kUserRoot = "[User]";
inline constexpr const char* kFavouritesRoot = "[Fvrt]";
inline constexpr const char* kRecentsRoot = "[Rcnt]";
inline constexpr const char* kFactoryRoot = "[Fact]";
inline constexpr const char* kCategoryRoot = "[Ctgr]";
inline constexpr const char* kHostBankRoot = "[BkCk]";
inline constexpr const char* kUserBankRoot = "[UsBk]";
inline constexpr const char* kUserFxpRoot = "[UsFp]";
inline constexpr const char* kUserFxbRoot = "[UsFb]";
inline constexpr const char* kUserPartsetRoot = "[Part]";
inline constexpr const char* kFactoryPartsetRoot = "[FPrt]";
inline constexpr const char* kHostRoot = "[Host]";

// One entry of a folder listing: its name and its file.
struct FolderEntry {
    juce::String name;
    juce::File file;
};
enum class EntryKind { files, folders };

// The entries of a folder, not descending: folders (symbolic links followed)
// or everything else, whose names match the wildcard pattern ignoring case
// ("*", "*.xml"), hidden ones included, "." and ".." left out, in the order
// the folder gives them. A name that is not well-formed UTF-8 is left out and
// its full path (the raw bytes) appended to `skipped` when that is given.
std::vector<FolderEntry> listFolder(const juce::File& folder, EntryKind kind, const juce::String& pattern,
                                    juce::StringArray* skipped = nullptr);

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // The folder path of a library sub-folder ("Presets", "Partsets",
    // "Partsets/<part>"), created when missing; empty when it cannot be.
    virtual juce::String getFolder(const juce::String& sub) const = 0;
    // The same folder path when it exists; empty otherwise (nothing is created).
    virtual juce::String findFolder(const juce::String& sub) const = 0;
    virtual bool folderExists(const juce::String& path) const = 0;
    // The file path of a user file URL, or empty.
    virtual juce::String urlToPath(const juce::String& url) const = 0;
    // Why urlToPath gives no path for the URL, for log lines ("it is a link
    // to nothing: it points to ...", "it is a loop of links", "it is a link
    // leading out of the presets folder, to ..."); empty when it gives one.
    // Links are looked at with lstat, readlink and realpath alone: nothing
    // is opened, so a FIFO or a loop cannot hold it up.
    virtual juce::String whyNoPath(const juce::String& url) const = 0;
    // For a URL ending in ".xml": the absolute path of its file without the
    // extension; else empty.
    virtual juce::String urlToPathWithoutExtension(const juce::String& url) const = 0;
    // listFolder for a folder of the library: every listing of user folders
    // goes through here, so that a name that is not UTF-8 is passed over
    // everywhere alike and logged once. Any thread.
    virtual std::vector<FolderEntry> listEntries(const juce::File& folder, EntryKind kind,
                                                 const juce::String& pattern = "*") const = 0;
    // A file of the library that a listing passes over (empty, too large,
    // damaged, not a preset of this program, a link whyNoPath refuses):
    // "Not listed: <path> (<why>)", logged once for each path and reason.
    // Any thread.
    virtual void reportNotListed(const juce::String& path, const juce::String& why) const {
        juce::ignoreUnused(path, why);
    }
};

class FileSystemImpl final : public FileSystem {
public:
    // libraryRoot: the settings' "LibraryRoot" (empty: default locations).
    static FileSystemImpl* create(const juce::String& libraryRoot);

    explicit FileSystemImpl(const juce::String& libraryRoot) : root(libraryRoot) {}
    FileSystemImpl(const FileSystemImpl&) = delete;
    FileSystemImpl& operator=(const FileSystemImpl&) = delete;

    juce::String getFolder(const juce::String& sub) const override;
    juce::String findFolder(const juce::String& sub) const override;
    bool folderExists(const juce::String& path) const override;
    juce::String urlToPath(const juce::String& url) const override;
    juce::String whyNoPath(const juce::String& url) const override;
    juce::String urlToPathWithoutExtension(const juce::String& url) const override;
    // urlToPath, but nothing is created: empty while the URL's library
    // folder does not exist (a look at a file that was read, which must not
    // make anew a folder the user moved away).
    juce::String findPath(const juce::String& url) const;
    std::vector<FolderEntry> listEntries(const juce::File& folder, EntryKind kind,
                                         const juce::String& pattern = "*") const override;
    void reportNotListed(const juce::String& path, const juce::String& why) const override;
    // Where the line about a name passed over goes (the core's log); set
    // before any listing runs. Without one the names are passed over silently.
    void setLog(std::function<void(const juce::String&)> log) { logLine = std::move(log); }
    // Where the sub-folder is or would be made: <LibraryRoot>/Lyrant/<sub>
    // when the settings name a library root; else ~/.Orvane/Lyrant/<sub>
    // when that exists; else $XDG_DATA_HOME/Orvane/Lyrant/<sub> (default
    // ~/.local/share/Orvane/Lyrant/<sub>).
    juce::String folderPath(const juce::String& sub) const;

private:
    // urlToPath (findPath unless `create`), and in `why` (when given) the
    // reason for an empty path.
    juce::String mapUrl(const juce::String& url, juce::String* why, bool create = true) const;
    // Logs the line the first time this key (a path, or a path and a reason)
    // is reported.
    void reportOnce(const juce::String& key, const juce::String& line) const;

    const juce::String root;
    std::function<void(const juce::String&)> logLine;
    mutable std::mutex reportedLock;
    mutable std::set<std::string> reported;
};

// A path text as a file: "~/" is the home folder; a relative path is taken
// from the working folder.
juce::File toFile(const juce::String& path);

bool isUserUrl(const juce::String& url);
bool isFavouritesUrl(const juce::String& url);
bool isRecentsUrl(const juce::String& url);
bool isFactoryUrl(const juce::String& url);
bool isCategoryUrl(const juce::String& url);
bool isHostBankUrl(const juce::String& url);
bool isUserBankUrl(const juce::String& url);
bool isUserFxpUrl(const juce::String& url);
bool isUserFxbUrl(const juce::String& url);
bool isUserPartsetUrl(const juce::String& url);
bool isFactoryPartsetUrl(const juce::String& url);

// root + the url without its first root-length characters; empty when the
// url is shorter than the root.
juce::String replaceUrlRoot(const juce::String& url, const juce::String& root);
// The URL of the folder holding the preset ("[Fact]" for factory presets).
juce::String getFolderUrl(const juce::String& url);
// True for the roots whose URLs name files of the preset library ("[User]",
// "[UsBk]", "[UsFp]", "[UsFb]").
bool isPresetLibraryUrl(const juce::String& url);
// Where `url` points once the library file or folder `from` has moved to
// `to` (library URLs of any of those roots, compared by their path): a URL
// naming `from` or something inside it keeps its own root tag and takes
// `to`'s path in place of `from`'s; any other URL, and every URL when `from`
// is the library itself, comes back unchanged.
juce::String movedUrl(const juce::String& url, const juce::String& from, const juce::String& to);
// Appends the "/"-separated components, root tag first.
void splitUrl(const juce::String& url, juce::StringArray& out);
juce::String joinUrl(const juce::String& a, const juce::String& b);
// A name usable as a preset, partset, folder or category name: not empty,
// not beginning with "." (a hidden file: the browser would never list it;
// this covers "." and ".." too), and without "/", backslash or "," (lists of
// URLs are comma-joined).
bool isValidName(const juce::String& name);
juce::String showDirectoryText();
// Compares the file names (after the last "/") ignoring case: -1, 0 or 1.
int compareFileNames(const juce::String& a, const juce::String& b);
// True for "/" followed by one or more non-empty components none of which is
// "." or "..", with no backslash.
bool isCleanRemainder(const juce::String& remainder);
// The number after the last "/" (base 10, leading blanks and a sign allowed,
// no digits give 0).
int getUrlNumber(const juce::String& url);

} // namespace filesystem
