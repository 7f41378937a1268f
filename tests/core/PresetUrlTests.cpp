/*
 * Checks preset URLs, a bracketed root such as [User] followed by a path, from their text form
 * down to the files on disk. The first tests work on text alone: moving, splitting, comparing and
 * naming. The LibraryFolders tests run in a temporary home, where most build a FileSystemImpl and
 * ask it for folders, paths or listings. Tests that put files into the library call
 * getFolder("Presets") first, because that call creates the folder. The last ones fill the folder
 * with unusual names and files and compare both the listing and the log lines.
 */
#include "PresetTestSupport.h"

#include "core/files/FileSystem.h"
#include "core/files/Utf8Bytes.h"
#include "core/presets/DocumentState.h"
#include "core/presets/PresetFinder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using namespace filesystem;

// Where a URL points once a library file or folder moved: the path part is
// compared whole (Pad is not Pads), every library root follows, other roots
// and the library itself never move.
TEST(PresetUrls, MovedUrlsFollowTheirFileOrFolder) {
    struct Case {
        const char *url, *from, *to, *expected;
    };
    // A moved URL keeps its own root and whatever follows the moved part. "[UsBk]/Pads/Bank.xml/3"
    // with Pads moved to P becomes "[UsBk]/P/Bank.xml/3": the root is not replaced by [User], and
    // the program number 3 stays.
    const Case cases[] = {
        {"[User]/My Bass.xml", "[User]/My Bass.xml", "[User]/Basses/My Bass.xml", "[User]/Basses/My Bass.xml"},
        {"[User]/Pads/Soft.xml", "[User]/Pads", "[User]/Soft Pads", "[User]/Soft Pads/Soft.xml"},
        {"[User]/Pads/Inner/Soft.xml", "[User]/Pads", "[User]/Soft Pads", "[User]/Soft Pads/Inner/Soft.xml"},
        {"[UsBk]/Pads/Bank.xml/3", "[User]/Pads", "[User]/P", "[UsBk]/P/Bank.xml/3"},
        {"[UsFp]/Lead.fxp", "[UsFp]/Lead.fxp", "[UsFp]/Leads/Lead.fxp", "[UsFp]/Leads/Lead.fxp"},
        {"[User]/Lead.fxp", "[UsFp]/Lead.fxp", "[UsFp]/Leads/Lead.fxp", "[User]/Leads/Lead.fxp"},
        {"[User]/Pad/Soft.xml", "[User]/Pads", "[User]/Soft Pads", "[User]/Pad/Soft.xml"},
        {"[User]/Pads.xml", "[User]/Pads", "[User]/Soft Pads", "[User]/Pads.xml"},
        {"[Fact]/12", "[User]/Pads", "[User]/Soft Pads", "[Fact]/12"},
        {"[Part]/Pads/x.xml", "[User]/Pads", "[User]/Soft Pads", "[Part]/Pads/x.xml"},
        {"[User]/Pads/Soft.xml", "[User]", "[User]/Elsewhere", "[User]/Pads/Soft.xml"},
        {"", "[User]/Pads", "[User]/Soft Pads", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(movedUrl(c.url, c.from, c.to), juce::String(c.expected)) << c.url << " " << c.from;
}

namespace {

// Returns the parts by value, so that a test can compare them with a list in one expression.
juce::StringArray split(const juce::String& url) {
    juce::StringArray out;
    splitUrl(url, out);
    return out;
}

} // namespace

TEST(PresetUrls, RootTestsAreCaseSensitivePrefixTests) {
    using Test = bool (*)(const juce::String&);
    // Pairs each root with its own test function, so the loop below can try every function against
    // every root.
    const std::pair<const char*, Test> roots[] = {
        {"[User]", isUserUrl},          {"[Fvrt]", isFavouritesUrl},    {"[Rcnt]", isRecentsUrl},
        {"[Fact]", isFactoryUrl},       {"[Ctgr]", isCategoryUrl},      {"[BkCk]", isHostBankUrl},
        {"[UsBk]", isUserBankUrl},      {"[UsFp]", isUserFxpUrl},       {"[UsFb]", isUserFxbUrl},
        {"[Part]", isUserPartsetUrl},   {"[FPrt]", isFactoryPartsetUrl},
    };
    for (const auto& [tag, test] : roots) {
        SCOPED_TRACE(tag);
        EXPECT_TRUE(test(juce::String(tag) + "/a/b.xml"));
        // The bare root counts too, without a slash after it.
        EXPECT_TRUE(test(tag));
        EXPECT_FALSE(test(juce::String(tag).toLowerCase() + "/a.xml"));
        // The function pointers are compared to skip a root's own test; each of the other roots
        // must be refused.
        for (const auto& [other, otherTest] : roots)
            if (otherTest != test)
                EXPECT_FALSE(test(juce::String(other) + "/1"));
    }
}

TEST(PresetUrls, TextHelpers) {
    EXPECT_EQ(replaceUrlRoot("[User]/x.xml", "[Fvrt]"), "[Fvrt]/x.xml");
    // A text shorter than a root gives an empty result instead of a partly replaced one.
    EXPECT_EQ(replaceUrlRoot("[Us", "[Fvrt]"), "");

    // In the two bank forms the last part is a number within the file, so both the number and the
    // file name are dropped. The other roots lose only their last part.
    EXPECT_EQ(getFolderUrl("[UsBk]/Banks/b.xml/3"), "[UsBk]/Banks");
    EXPECT_EQ(getFolderUrl("[UsFb]/b.fxb/0"), "[UsFb]");
    EXPECT_EQ(getFolderUrl("[User]/Pads/Warm.xml"), "[User]/Pads");
    EXPECT_EQ(getFolderUrl("[UsFp]/x.fxp"), "[UsFp]");
    EXPECT_EQ(getFolderUrl("[Fact]/3"), "[Fact]");
    // With no part after the root there is no folder to name, so the result is empty and not the
    // root itself.
    EXPECT_EQ(getFolderUrl("[Rcnt]"), "");
    EXPECT_EQ(getFolderUrl(""), "");

    // An empty part between two slashes is kept, while a slash at the end adds none. Callers can
    // thus still notice "a//b".
    EXPECT_EQ(split("[User]/a//b/"), (juce::StringArray{"[User]", "a", "", "b"}));
    EXPECT_EQ(split("[Fact]"), (juce::StringArray{"[Fact]"}));
    EXPECT_TRUE(split("").isEmpty());
    EXPECT_EQ(joinUrl("Partsets", "Osc"), "Partsets/Osc");

    // A leading "." names a hidden file, which the browser never lists.
    for (const char* bad : {"", "a/b", "a\\b", "a,b", ".", "..", "...", ".hidden", ".x.xml"})
        EXPECT_FALSE(isValidName(bad)) << bad;
    // Only a dot in first place is refused, so "a..." and " .x" with its leading space pass.
    // CharPointer_UTF8 is needed because one name holds non-ASCII letters, which a plain char
    // pointer would not convey as UTF-8.
    for (const char* good : {"Warm Pad", "a.b", "a...", " .x", "Ünïcode"})
        EXPECT_TRUE(isValidName(juce::CharPointer_UTF8(good))) << good;

    // Only the part after the last slash is compared, ignoring case. Alpha sorts before beta
    // although its folder b comes after a.
    EXPECT_EQ(compareFileNames("[User]/b/Alpha.xml", "[User]/a/beta.xml"), -1);
    EXPECT_EQ(compareFileNames("beta", "x/ALPHA"), 1);
    EXPECT_EQ(compareFileNames("a/Same", "b/same"), 0);

    EXPECT_EQ(getUrlNumber("[Fact]/12"), 12);
    // Spaces before the sign are skipped. Text that is no number gives 0, the same as a missing
    // number, so 0 alone does not prove that one was there.
    EXPECT_EQ(getUrlNumber("[Fact]/ -3"), -3);
    EXPECT_EQ(getUrlNumber("[Fact]/x"), 0);
    EXPECT_EQ(getUrlNumber("[Fact]"), 0);
    // A number too large for int is held at the largest int and does not wrap round.
    EXPECT_EQ(getUrlNumber("[Fact]/99999999999999999999"), 0x7fffffff);
}

// Each test gets a fresh fixture and so its own home. As a member, home outlives the locals of the
// test body, including any FileSystemImpl built there.
class LibraryFolders : public ::testing::Test {
protected:
    TempHome home;
    juce::String homePath() const { return home.folder().getFullPathName(); }
};

TEST_F(LibraryFolders, LibraryRootFromTheSettings) {
    const auto root = home.folder().getChildFile("lib").getFullPathName();
    FileSystemImpl fs(root);
    // Asking for the folder also creates it, as the next check shows, with the folders above it
    // that were missing.
    EXPECT_EQ(fs.getFolder("Presets"), root + "/Lyrant/Presets");
    EXPECT_TRUE(juce::File(root + "/Lyrant/Presets").isDirectory());
    EXPECT_TRUE(fs.folderExists(fs.getFolder("Presets")));
    EXPECT_EQ(fs.getFolder(joinUrl("Partsets", "Osc")), root + "/Lyrant/Partsets/Osc");
}

TEST_F(LibraryFolders, DefaultLocations) {
    // An empty root selects the default locations. The same object serves the whole test while the
    // environment changes, so the location must be worked out at each getFolder call and not kept
    // from the first.
    FileSystemImpl fs("");
    // XDG_DATA_HOME absolute.
    home.set("XDG_DATA_HOME", homePath() + "/x");
    EXPECT_EQ(fs.getFolder("Presets"), homePath() + "/x/Orvane/Lyrant/Presets");
    // Relative: under the home folder, kept in "~/" form.
    home.set("XDG_DATA_HOME", "rel");
    EXPECT_EQ(fs.getFolder("Presets"), "~/rel/Orvane/Lyrant/Presets");
    // The "~/" form is only how the path is written; the folder itself is created below the home.
    EXPECT_TRUE(home.folder().getChildFile("rel/Orvane/Lyrant/Presets").isDirectory());
    // Unset and empty: ~/.local/share.
    home.unset("XDG_DATA_HOME");
    EXPECT_EQ(fs.getFolder("Presets"), "~/.local/share/Orvane/Lyrant/Presets");
    home.set("XDG_DATA_HOME", "");
    EXPECT_EQ(fs.getFolder("Partsets"), "~/.local/share/Orvane/Lyrant/Partsets");
    // The old folder wins when the complete sub-folder exists.
    ASSERT_TRUE(home.folder().getChildFile(".Orvane/Lyrant/Presets").createDirectory());
    // The choice is made for each sub-folder separately. Presets exists in the old place and is
    // used from there, while Partsets does not and stays in the default location.
    EXPECT_EQ(fs.getFolder("Presets"), "~/.Orvane/Lyrant/Presets");
    EXPECT_EQ(fs.getFolder("Partsets"), "~/.local/share/Orvane/Lyrant/Partsets");
    EXPECT_TRUE(fs.folderExists("~/.Orvane/Lyrant/Presets"));
    EXPECT_FALSE(fs.folderExists("~/.Orvane/Lyrant/None"));
}

TEST_F(LibraryFolders, FolderThatCannotBeCreatedGivesEmptyPaths) {
    const auto blocker = home.folder().getChildFile("file");
    // A regular file stands where the library root should be, so no folder can be created below
    // it.
    ASSERT_TRUE(blocker.replaceWithText("not a folder"));
    FileSystemImpl fs(blocker.getFullPathName());
    EXPECT_EQ(fs.getFolder("Presets"), "");
    EXPECT_EQ(fs.urlToPath("[User]/a.xml"), "");
    EXPECT_EQ(fs.urlToPathWithoutExtension("[User]/a.xml"), "");
}

TEST_F(LibraryFolders, UrlsOfUserFilesMapIntoTheirFolder) {
    const auto root = homePath() + "/lib";
    FileSystemImpl fs(root);
    const auto presets = root + "/Lyrant/Presets";
    EXPECT_EQ(fs.urlToPath("[User]/Pads/Warm.xml"), presets + "/Pads/Warm.xml");
    // The program number stays on the path as a last part, so this result names an entry inside
    // the bank file and not a file that can be opened as it stands.
    EXPECT_EQ(fs.urlToPath("[UsBk]/Banks/b.xml/3"), presets + "/Banks/b.xml/3");
    EXPECT_EQ(fs.urlToPath("[UsFp]/x.fxp"), presets + "/x.fxp");
    EXPECT_EQ(fs.urlToPath("[UsFb]/b.fxb/0"), presets + "/b.fxb/0");
    EXPECT_EQ(fs.urlToPath("[Part]/Osc/Bright.xml"), root + "/Lyrant/Partsets/Osc/Bright.xml");
    // These roots have no folder in the library, and the last text has no bracketed root at all.
    // An empty path is the answer for all of them.
    for (const char* none : {"[Fact]/3", "[FPrt]/1", "[BkCk]/2", "[Fvrt]", "[Host]", "", "User/a.xml"})
        EXPECT_EQ(fs.urlToPath(none), "") << none;

    // The .xml ending is matched without regard to case. Another ending gives an empty path, not
    // the path with its ending left on.
    EXPECT_EQ(fs.urlToPathWithoutExtension("[User]/Pads/Warm.XML"), presets + "/Pads/Warm");
    EXPECT_EQ(fs.urlToPathWithoutExtension("[UsFp]/x.fxp"), "");
}

TEST_F(LibraryFolders, TraversalAndUncleanPathsAreRefused) {
    FileSystemImpl fs(homePath() + "/lib");
    // A URL is refused for its parts, not for where it would end: "[Part]/../Presets/x.xml" would
    // stay inside the library and still gives nothing. Refused are ".", "..", empty parts,
    // backslashes, a slash at the end and a root with no path or no slash after it.
    for (const char* url : {"[User]/../../x.xml", "[User]/a/../../x.xml", "[User]/./x.xml", "[User]/..",
                            "[User]//x.xml", "[User]/a//x.xml", "[User]/", "[User]", "[User]x.xml",
                            "[User]/a\\..\\x.xml", "[Part]/../Presets/x.xml", "[UsBk]/../b.xml/1",
                            "[UsFb]/b.fxb/../../x", "[UsFp]/a/./b.fxp", "[User]/x.xml/"})
        EXPECT_EQ(fs.urlToPath(url), "") << url;
    // Dots inside names are fine.
    EXPECT_NE(fs.urlToPath("[User]/..a/b..xml"), "");
    // Sub-folders given to getFolder follow the same rule.
    EXPECT_EQ(fs.getFolder(joinUrl("Partsets", "..")), "");
    // The rule also holds for a plain name that did not come from joinUrl.
    EXPECT_EQ(fs.getFolder("../x"), "");
}

TEST_F(LibraryFolders, LinksLeadingOutOfTheLibraryAreRefused) {
    const auto root = homePath() + "/lib";
    FileSystemImpl fs(root);
    const juce::File presets(root + "/Lyrant/Presets");
    // Creates the Presets folder, without which the links below could not be made.
    ASSERT_NE(fs.getFolder("Presets"), "");
    const auto outside = home.folder().getChildFile("outside");
    ASSERT_TRUE(outside.createDirectory());
    ASSERT_TRUE(outside.getChildFile("secret.xml").replaceWithText("x"));
    ASSERT_TRUE(presets.getChildFile("Sub").createDirectory());
    // The object is the target and the argument is the link to create, so Out points to outside.
    // In below points to Sub, which lies within the library.
    ASSERT_TRUE(outside.createSymbolicLink(presets.getChildFile("Out"), true));
    ASSERT_TRUE(presets.getChildFile("Sub").createSymbolicLink(presets.getChildFile("In"), true));
    ASSERT_TRUE(juce::File("/nonexistent/target.xml").createSymbolicLink(presets.getChildFile("dangling.xml"), true));

    EXPECT_EQ(fs.urlToPath("[User]/Out/secret.xml"), "");
    EXPECT_EQ(fs.urlToPath("[User]/Out"), "");
    // The parts new/x.xml do not exist, yet the link above them already leads outside, so checking
    // only complete existing paths would miss this case.
    EXPECT_EQ(fs.urlToPath("[User]/Out/new/x.xml"), "");
    EXPECT_EQ(fs.urlToPath("[User]/dangling.xml"), "");
    // A link that stays inside is allowed, and the path keeps the link's name and is not resolved
    // to Sub. Neither this file nor the one on the next line needs to exist.
    EXPECT_EQ(fs.urlToPath("[User]/In/new.xml"), root + "/Lyrant/Presets/In/new.xml");
    EXPECT_EQ(fs.urlToPath("[User]/not/yet/there.xml"), root + "/Lyrant/Presets/not/yet/there.xml");
}

namespace {

// The names of a disk shared with another system, in Latin-1: the framework's
// text type steps over the byte after 0xdf, the two after 0xe4 and 0xe9 and
// the three after 0xf1, 0xf6 and 0xfc.
const char* const kLatin1Names[] = {"Se\xf1" "al", "B\xf6" "se Kl\xe4" "nge", "\xfc" "ber", "ma\xdf",
                                    "Kl\xe4" "nge", "caf\xe9"};

// Takes the length from the string, so the bytes are handed over unchanged and not measured or
// converted on the way.
juce::String rawText(const std::string& bytes) { return utf8::fromRawBytes(bytes.data(), bytes.size()); }

// The stream is a temporary, flushed and closed at the end of the statement, so the file is
// complete when the next line runs. An existing file is replaced.
void writeBytes(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

} // namespace

TEST(Utf8Names, OnlyWellFormedUtf8Counts) {
    // The literals are split after a hex escape because the escape would otherwise take the
    // following "a" as one more digit. The last entry, U+FFFF, is no character but is still
    // well-formed.
    for (const char* good : {"", "Warm Pad", "Se\xc3\xb1" "al", "\xe2\x99\xaa", "\xf0\x9f\x8e\xb9",
                             "\xef\xbf\xbf"})
        EXPECT_TRUE(utf8::isWellFormed(good, std::strlen(good))) << good;
    // Covers a lead byte without its followers, a lone continuation byte, overlong forms, a
    // surrogate, a value above U+10FFFF, a five-byte form, a sequence cut short and a byte that
    // UTF-8 never uses.
    for (const char* bad : {"Se\xf1" "al", "ma\xdf", "\x80", "a\xc0\xaf" "b", "\xe0\x80\xaf", "\xed\xa0\x80",
                            "\xf4\x90\x80\x80", "\xf8\x88\x80\x80\x80", "\xe4\xb8", "\xff"})
        EXPECT_FALSE(utf8::isWellFormed(bad, std::strlen(bad))) << bad;
    // A string made of such bytes keeps them.
    EXPECT_EQ(rawText("Se\xf1" "al").toStdString(), "Se\xf1" "al");
}

// A folder or file whose name is not UTF-8 made File::isAChildOf recurse for
// ever (its parent folder was itself): a search or a click on the folder
// crashed the program. Such names are listed nowhere, each is logged once,
// and no URL holding one maps to a path; UTF-8 names beside them work.
TEST_F(LibraryFolders, NamesThatAreNotUtf8AreNeitherListedNorMapped) {
    const auto root = homePath() + "/lib";
    FileSystemImpl fs(root);
    juce::StringArray logged;
    fs.setLog([&logged](const juce::String& line) { logged.add(line); });
    ASSERT_NE(fs.getFolder("Presets"), "");
    // Kept as std::string, so that std::filesystem creates the names below from their exact bytes.
    const std::string presets = (root + "/Lyrant/Presets").toStdString();
    std::vector<std::string> bad;
    for (const char* name : kLatin1Names) {
        bad.push_back(presets + "/" + name);
        std::filesystem::create_directory(bad.back());
        // The file inside has a proper name but lies in a folder that is not listed. It gets no
        // log line of its own, so it is not added to bad.
        writeBytes(bad.back() + "/FX All Effects.xml", "x");
    }
    bad.push_back(presets + "/Se\xf1" "al.xml");
    writeBytes(bad.back(), "x");
    // The same word as the first bad name, this time in UTF-8, so the two differ only in their
    // encoding.
    const std::string good = "Se\xc3\xb1" "al";
    std::filesystem::create_directory(presets + "/" + good);
    writeBytes(presets + "/" + good + "/FX All Effects.xml", "x");
    writeBytes(presets + "/Good.xml", "x");

    const juce::File folder(root + "/Lyrant/Presets");
    // Joins name and path, so one comparison checks both fields of each entry.
    auto names = [](const std::vector<FolderEntry>& entries) {
        juce::StringArray out;
        for (const auto& e : entries)
            out.add(e.name + "=" + e.file.getFullPathName());
        return out;
    };
    EXPECT_EQ(names(fs.listEntries(folder, EntryKind::folders)),
              juce::StringArray(rawText(good + "=" + presets + "/" + good)));
    // The pattern is in capitals while the files end in .xml, so matching must ignore case.
    EXPECT_EQ(names(fs.listEntries(folder, EntryKind::files, "*.XML")),
              juce::StringArray(rawText("Good.xml=" + presets + "/Good.xml")));
    // One line each, naming the whole path; listing again adds none.
    fs.listEntries(folder, EntryKind::folders);
    // Six folders and one file make seven lines after three listings. With the size fixed, finding
    // each of the seven different paths below proves that each was logged exactly once.
    ASSERT_EQ(logged.size(), static_cast<int>(bad.size()));
    for (const auto& path : bad)
        EXPECT_TRUE(logged.contains("Not listed: " + rawText(path) +
                                    " (the name is not UTF-8; rename it to use it here)"))
            << path;

    // Tries each name as the last part, as a folder above an existing file, inside a bank URL and
    // above a path that does not exist yet.
    for (const std::string name : kLatin1Names)
        for (const auto& url : {"[User]/" + name, "[User]/" + name + "/FX All Effects.xml",
                                "[UsBk]/" + name + "/b.xml/2", "[User]/" + name + "/new/x.xml"})
            EXPECT_EQ(fs.urlToPath(rawText(url)), "") << url;
    // An overlong "/" is no separator either.
    EXPECT_EQ(fs.urlToPath(rawText("[User]/a\xc0\xaf" "b.xml")), "");
    EXPECT_EQ(fs.urlToPath(rawText("[User]/" + good + "/FX All Effects.xml")),
              rawText(presets + "/" + good + "/FX All Effects.xml"));
    // Removed by bytes through std::filesystem, before the fixture clears away its home.
    std::filesystem::remove_all(presets);
}

TEST_F(LibraryFolders, RemovingAPresetFileTakesOnlyRegularFilesAndLinks) {
    const auto dir = home.folder().getChildFile("rm");
    ASSERT_TRUE(dir.getChildFile("folder").createDirectory());
    ASSERT_TRUE(dir.getChildFile("real.xml").replaceWithText("x"));
    ASSERT_TRUE(dir.getChildFile("real.xml").createSymbolicLink(dir.getChildFile("link.xml"), true));

    // A folder is refused and stays. That is reported as failed, which differs from missing, the
    // answer for a file that was never there.
    EXPECT_EQ(removePresetFile(dir.getChildFile("folder")), RemoveResult::failed);
    EXPECT_TRUE(dir.getChildFile("folder").isDirectory());
    EXPECT_EQ(removePresetFile(dir.getChildFile("none.xml")), RemoveResult::missing);
    // Only the link goes; real.xml, its target, must survive, as the check two lines down shows.
    EXPECT_EQ(removePresetFile(dir.getChildFile("link.xml")), RemoveResult::removed);
    EXPECT_FALSE(isPresent(dir.getChildFile("link.xml")));
    EXPECT_TRUE(dir.getChildFile("real.xml").existsAsFile());
    EXPECT_EQ(removePresetFile(dir.getChildFile("real.xml")), RemoveResult::removed);
    EXPECT_FALSE(isPresent(dir.getChildFile("real.xml")));
}

namespace {
class Collect final : public presetfinder::Callback {
public:
    // The range is half-open: last is not read, and first equal to last adds nothing. The names
    // pile up in the order they are reported, across calls.
    void addPresets(const PresetDescriptor* first, const PresetDescriptor* last) override {
        for (auto* d = first; d != last; ++d)
            names.add(d->name);
    }
    juce::StringArray names;
};
} // namespace

namespace {

// A VST 2 file in chunk form: "CcnK", its kind at byte 8 ("FPCh" for an fxp,
// "FBCh" for an fxb), the chunk's size (big-endian) just before chunkOffset,
// then the chunk.
std::string vstFile(const char* kind, const std::string& chunk, size_t chunkOffset) {
    // The header is zero-filled up to chunkOffset, which must be at least 16 so that the size does
    // not overwrite the kind. kind must have exactly four letters, since a longer one would
    // lengthen the header and shift the chunk.
    std::string file(chunkOffset, '\0');
    file.replace(0, 4, "CcnK");
    file.replace(8, 4, kind);
    // Writes the highest byte first. A chunk of 258 bytes gives 0, 0, 1, 2, at bytes 56 to 59 when
    // chunkOffset is 60.
    for (int i = 0; i < 4; ++i)
        file[chunkOffset - 4 + static_cast<size_t>(i)] = static_cast<char>(chunk.size() >> (24 - 8 * i));
    return file + chunk;
}

// A state chunk of this program's holding the XML text.
std::string stateChunkOf(const std::string& xml) {
    juce::MemoryBlock chunk;
    // The XML must be well-formed, because the parsed element is dereferenced at once.
    writeStateChunk(*juce::parseXML(juce::String(xml)), chunk);
    // Built with an explicit size, as the chunk is binary and may hold zero bytes.
    return std::string(static_cast<const char*>(chunk.getData()), chunk.getSize());
}

} // namespace

// Files the listing passes over in the user folder were left out without a
// word, and an fxp or fxb too large, empty or not a regular file was called
// damaged: each is named in the log once with its own reason, the same cause
// in the same words for .xml, .fxp and .fxb, and the presets beside them (a
// link to one inside the folder included) are listed. Links to nothing, loops
// of links and links leading out of the presets folder are passed over as
// before; a FIFO is never opened (it would hold the listing up).
TEST_F(LibraryFolders, FilesThatAreNotListedAreNamedWithWhy) {
    const auto root = homePath() + "/lib";
    FileSystemImpl fs(root);
    juce::StringArray logged;
    fs.setLog([&logged](const juce::String& line) { logged.add(line); });
    ASSERT_NE(fs.getFolder("Presets"), "");
    const std::string presets = (root + "/Lyrant/Presets").toStdString();
    // The links and the expected reasons both use this canonical path. If the home itself is
    // reached through a link, the text is the same whether a target is logged as written or
    // resolved.
    const std::string outside = std::filesystem::canonical(homePath().toStdString()).string() + "/outside";
    std::filesystem::create_directories(outside);
    std::filesystem::create_directories(outside + "/Locked");
    const auto program = [](const char* application, const char* name) {
        return std::string(R"(<?xml version="1.0"?><Program Application=")") + application + "\" Name=\"" + name +
               "\"><Parameters/></Program>";
    };
    // The Application attribute sits on the Bank, not on the Program inside, so the bank decides
    // whether the file belongs to this program.
    const auto bank = [](const char* application, const char* name) {
        return std::string("<Bank Application=\"") + application + "\"><Program Name=\"" + name +
               "\"><Parameters/></Program></Bank>";
    };
    const std::string good = program("Lyrant", "Good");
    writeBytes(presets + "/Good.xml", good);
    writeBytes(presets + "/Good.fxp", vstFile("FPCh", stateChunkOf(program("Lyrant", "Good fxp")), 60));
    writeBytes(presets + "/Good.fxb", vstFile("FBCh", stateChunkOf(bank("Lyrant", "In fxb")), 160));
    writeBytes(outside + "/Valid.xml", program("Lyrant", "Valid"));
    writeBytes(outside + "/Locked/Valid.xml", program("Lyrant", "Valid"));
    std::string noise;
    // Gives the same bytes in every run, beginning 13, 252. As 7919 is odd, each stretch of 256
    // bytes holds every byte value once.
    for (int i = 0; i < 4096; ++i)
        noise.push_back(static_cast<char>((i * 7919 + 13) % 256));
    // A complete fxp. Cut.fxp drops its last 5 bytes, so the size in the header promises more than
    // the file holds. Cut.xml loses 12 characters, the closing tag and the "/>" before it.
    const std::string fxp = vstFile("FPCh", stateChunkOf(good), 60);
    // Permission bits do not keep root out, so the expected listing and reasons depend on who runs
    // the test.
    const bool asRoot = ::geteuid() == 0;

    enum Kind { bytes, huge, fifo, unreadable, link };
    const struct {
        const char* name;
        Kind kind;
        std::string content;  // the bytes, or where a link points
        // The exact text expected between the brackets of the log line.
        std::string why;
    } cases[] = {
        {"Noise.xml", bytes, noise, "it is damaged: not well-formed XML"},
        {"Cut.xml", bytes, good.substr(0, good.size() - 12), "it is damaged: not well-formed XML"},
        {"Other.xml", bytes, program("Other", "X"), "it is not a preset of this program"},
        {"Noise.fxp", bytes, noise, "it is damaged: no preset could be read from it"},
        {"Cut.fxp", bytes, fxp.substr(0, fxp.size() - 5), "it is damaged: no preset could be read from it"},
        {"Other.fxp", bytes, vstFile("FPCh", stateChunkOf(program("Other", "X")), 60),
         "it is not a preset of this program"},
        {"Plugin.fxp", bytes, vstFile("FPCh", "another plug-in's chunk", 60), "it is not a preset of this program"},
        {"Noise.fxb", bytes, noise, "it is damaged: no preset could be read from it"},
        {"Other.fxb", bytes, vstFile("FBCh", stateChunkOf(bank("Other", "X")), 160),
         "it is not a preset of this program"},
        {"Plugin.fxb", bytes, vstFile("FxBk", std::string(64, 'p'), 160), "it is not a preset of this program"},
        // The same causes in every kind of file.
        {"Empty.xml", bytes, "", "it is empty"},
        {"Empty.fxp", bytes, "", "it is empty"},
        {"Empty.fxb", bytes, "", "it is empty"},
        {"Huge.xml", huge, "", "it is larger than 64 MB, the most a preset may hold"},
        {"Huge.fxp", huge, "", "it is larger than 64 MB, the most a preset may hold"},
        {"Huge.fxb", huge, "", "it is larger than 64 MB, the most a preset may hold"},
        {"Fifo.xml", fifo, "", "it is not a regular file"},
        {"Fifo.fxp", fifo, "", "it is not a regular file"},
        {"Fifo.fxb", fifo, "", "it is not a regular file"},
        // Only an ordinary user is kept out of a file or folder.
        {"Unreadable.xml", unreadable, good, "it cannot be opened or read"},
        {"Unreadable.fxp", unreadable, fxp, "it cannot be opened or read"},
        // Links: the rule stays, each is named.
        {"Loop.xml", link, "Loop.xml", "it is a loop of links"},
        {"LoopA.xml", link, "LoopB.xml", "it is a loop of links"},
        {"LoopB.xml", link, "LoopA.xml", "it is a loop of links"},
        {"Dangling.xml", link, "/nonexistent/Gone.xml", "it is a link to nothing: it points to /nonexistent/Gone.xml"},
        {"Dangling.fxp", link, "Gone.fxp", "it is a link to nothing: it points to Gone.fxp"},
        {"Outside.xml", link, outside + "/Valid.xml",
         "it is a link leading out of the presets folder, to " + outside + "/Valid.xml"},
        {"Outside.fxb", link, outside + "/Valid.xml",
         "it is a link leading out of the presets folder, to " + outside + "/Valid.xml"},
        {"Locked.xml", link, outside + "/Locked/Valid.xml",
         asRoot ? "it is a link leading out of the presets folder, to " + outside + "/Locked/Valid.xml"
                   : "it is a link that cannot be followed: Permission denied"},
        {"Shared", link, outside, "it is a link leading out of the presets folder, to " + outside},
    };
    for (const auto& c : cases) {
        const auto path = presets + "/" + c.name;
        switch (c.kind) {
        case bytes: writeBytes(path, c.content); break;
        case huge:
            writeBytes(path, "");
            // Extends the empty file to 70 MB, above the 64 MB limit. The added part reads as
            // zeros and usually takes no space on disk.
            std::filesystem::resize_file(path, 70 * 1024 * 1024);
            break;
        // Nothing ever writes to this pipe, so a plain open for reading would block and the test
        // would hang here.
        case fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); break;
        case unreadable:
            writeBytes(path, c.content);
            if (!asRoot)
                std::filesystem::permissions(path, std::filesystem::perms::none);
            break;
        // The content is stored as the link's target unchanged. A relative one such as "Gone.fxp"
        // is looked up from the link's own folder, and "Loop.xml" points to itself.
        case link: std::filesystem::create_symlink(c.content, path); break;
        }
    }
    // Stays inside the folder, so the preset Good is listed a second time through it.
    std::filesystem::create_symlink("Good.xml", presets + "/Linked.xml");
    if (!asRoot)
        std::filesystem::permissions(outside + "/Locked", std::filesystem::perms::none);
    // Opened again however the test ends, so that the home can be removed.
    const std::unique_ptr<const std::string, void (*)(const std::string*)> reopen(&outside, [](const std::string* o) {
        // The unique_ptr owns nothing and runs this only as it goes out of scope, also after a
        // failed ASSERT. It points to outside, which is declared earlier and so still exists then.
        std::filesystem::permissions(*o + "/Locked", std::filesystem::perms::owner_all);
    });

    // The second round must give the same names and add no log lines.
    for (int round = 0; round < 2; ++round) {
        Collect listed;
        // New in each round, so that nothing visited in the first carries over to the second.
        std::set<juce::String> visited;
        presetfinder::listFolderTree(presetfinder::FilterMode::None, {}, {}, filesystem::kUserRoot, fs, visited,
                                     listed);
        // As root the unreadable files are read.
        auto want = asRoot ? juce::StringArray({"Good", "Good", "Good", "Good", "Good fxp", "In fxb"})
                           : juce::StringArray({"Good", "Good", "Good fxp", "In fxb"});
        // Sorted because the test does not depend on listing order. Good.xml and Linked.xml give
        // Good twice; as root, Unreadable.xml and Unreadable.fxp add two more, as both hold that
        // same program.
        listed.names.sort(false);
        EXPECT_EQ(listed.names, want);
    }
    // One line each, however often the folder is listed.
    int named = 0;
    for (const auto& c : cases) {
        // Root can read these files, so they are listed and have no log line.
        if (c.kind == unreadable && asRoot)
            continue;
        ++named;
        EXPECT_TRUE(logged.contains("Not listed: " + juce::String(presets) + "/" + c.name + " (" + c.why + ")"))
            << c.name << "\n" << logged.joinIntoString("\n");
    }
    // Thirty lines, or 28 as root. The equal count shows that no line was repeated in the second
    // round and that none names a file that was listed, such as Linked.xml.
    EXPECT_EQ(logged.size(), named) << logged.joinIntoString("\n");
    // Takes the links themselves and not what they point to, so outside is left for the fixture's
    // home to remove.
    std::filesystem::remove_all(presets);
}
