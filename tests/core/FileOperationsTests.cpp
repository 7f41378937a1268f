// The browser's file operations never lose a file: renames never replace,
// moves and copies keep both files on every failure and leave one file
// under two names alone, exported programs get a safe name and leave no
// temporary file, and folder deletion stays strictly inside the library and
// takes only what the browser lists.
// Failures are forced with a file where a folder is expected (the tests run
// as root, so permissions cannot force them).
#include "tests/support/TempHome.h"

#include "core/files/FileOperations.h"
#include "core/files/FileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using filesystem::TransferResult;

class FileOperations : public ::testing::Test {
protected:
    juce::File dir(const juce::String& relative) {
        auto f = home.folder().getChildFile(relative);
        f.createDirectory();
        return f;
    }
    juce::File file(const juce::String& relative, const juce::String& text) {
        auto f = home.folder().getChildFile(relative);
        f.getParentDirectory().createDirectory();
        f.replaceWithText(text);
        return f;
    }
    // Names in the folder, hidden ones included.
    int count(const juce::File& folder) {
        return folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*");
    }
    TempHome home;
};

} // namespace

TEST_F(FileOperations, RenameNeverReplaces) {
    auto a = file("lib/a.xml", "A"), b = file("lib/b.xml", "B");
    EXPECT_FALSE(filesystem::renameNoReplace(a, b));
    EXPECT_EQ(a.loadFileAsString(), "A");
    EXPECT_EQ(b.loadFileAsString(), "B");
    auto c = home.folder().getChildFile("lib/c.xml");
    EXPECT_TRUE(filesystem::renameNoReplace(a, c));
    EXPECT_FALSE(a.exists());
    EXPECT_EQ(c.loadFileAsString(), "A");
    // Folders: an existing folder, even an empty one, is not replaced.
    auto one = dir("lib/one"), two = dir("lib/two");
    file("lib/one/x.xml", "X");
    EXPECT_FALSE(filesystem::renameNoReplace(one, two));
    EXPECT_TRUE(one.getChildFile("x.xml").existsAsFile());
    EXPECT_TRUE(filesystem::renameNoReplace(one, home.folder().getChildFile("lib/three")));
    EXPECT_TRUE(home.folder().getChildFile("lib/three/x.xml").existsAsFile());
}

TEST_F(FileOperations, MoveAndCopyWithAndWithoutReplacing) {
    struct Case {
        bool move, overwrite, targetThere;
        TransferResult result;
        bool sourceStays;
        const char* targetText;
    };
    const Case cases[] = {
        {true, false, false, TransferResult::done, false, "S"},
        {false, false, false, TransferResult::done, true, "S"},
        {true, false, true, TransferResult::targetExists, true, "T"},
        {false, false, true, TransferResult::targetExists, true, "T"},
        {true, true, true, TransferResult::done, false, "S"},
        {false, true, true, TransferResult::done, true, "S"},
    };
    int n = 0;
    for (const auto& k : cases) {
        const juce::String tag(n++);
        auto source = file("from" + tag + "/p.xml", "S");
        auto target = home.folder().getChildFile("to" + tag + "/p.xml");
        dir("to" + tag);
        if (k.targetThere)
            target.replaceWithText("T");
        EXPECT_EQ(filesystem::transferFile(source, target, k.move, k.overwrite), k.result) << n;
        EXPECT_EQ(source.existsAsFile(), k.sourceStays) << n;
        EXPECT_EQ(target.loadFileAsString(), k.targetText) << n;
        EXPECT_EQ(count(target.getParentDirectory()), 1) << n;  // no temporary file left
    }
}

TEST_F(FileOperations, OneFileUnderTwoNamesIsLeftAlone) {
    auto real = dir("lib/real");
    auto source = file("lib/real/p.xml", "S");
    auto linked = home.folder().getChildFile("lib/linked");
    ASSERT_TRUE(real.createSymbolicLink(linked, true));
    for (bool move : {true, false})
        for (bool overwrite : {true, false})
            EXPECT_EQ(filesystem::transferFile(source, linked.getChildFile("p.xml"), move, overwrite),
                      TransferResult::sameFile);
    EXPECT_EQ(source.loadFileAsString(), "S");
    // A hard link is the same file too.
    auto hard = home.folder().getChildFile("lib/hard.xml");
    ASSERT_EQ(::link(source.getFullPathName().toRawUTF8(), hard.getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ(filesystem::transferFile(source, hard, true, true), TransferResult::sameFile);
    EXPECT_EQ(source.loadFileAsString(), "S");
}

TEST_F(FileOperations, FailuresKeepBothFiles) {
    auto source = file("from/p.xml", "S");
    // A file where the target folder should be.
    auto notAFolder = file("to", "not a folder");
    for (bool move : {true, false})
        for (bool overwrite : {true, false})
            EXPECT_EQ(filesystem::transferFile(source, notAFolder.getChildFile("p.xml"), move, overwrite),
                      TransferResult::failed);
    EXPECT_EQ(source.loadFileAsString(), "S");
    EXPECT_EQ(notAFolder.loadFileAsString(), "not a folder");
    // A folder in the target's place cannot be replaced by a file.
    auto blocked = dir("to2/p.xml");
    file("to2/p.xml/inside", "I");
    for (bool move : {true, false})
        EXPECT_EQ(filesystem::transferFile(source, blocked, move, true), TransferResult::failed);
    EXPECT_EQ(source.loadFileAsString(), "S");
    EXPECT_TRUE(blocked.getChildFile("inside").existsAsFile());
    EXPECT_EQ(count(blocked.getParentDirectory()), 1);
    // A missing source or a folder as the source.
    EXPECT_EQ(filesystem::transferFile(home.folder().getChildFile("none.xml"), home.folder().getChildFile("n.xml"), true,
                                       false),
              TransferResult::failed);
    EXPECT_EQ(filesystem::transferFile(dir("folder"), home.folder().getChildFile("f.xml"), true, false),
              TransferResult::failed);
}

TEST_F(FileOperations, MovesAcrossFileSystemsCopyFirst) {
    // /dev/shm is a memory file system on most machines; skip when it is
    // the temporary folder's own.
    const juce::File shm("/dev/shm");
    struct stat a {}, b {};
    if (::stat("/dev/shm", &a) != 0 || ::stat(home.folder().getFullPathName().toRawUTF8(), &b) != 0 ||
        a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system";
    auto other = shm.getChildFile("lyrant-test-" + juce::Uuid().toString());
    ASSERT_TRUE(other.createDirectory());
    auto source = file("from/p.xml", "S");
    auto target = other.getChildFile("p.xml");
    EXPECT_EQ(filesystem::transferFile(source, target, true, false), TransferResult::done);
    EXPECT_FALSE(source.exists());
    EXPECT_EQ(target.loadFileAsString(), "S");
    EXPECT_EQ(count(other), 1);
    // Back, onto an existing file that is not to be replaced.
    auto back = file("from/p.xml", "T");
    EXPECT_EQ(filesystem::transferFile(target, back, true, false), TransferResult::targetExists);
    EXPECT_EQ(back.loadFileAsString(), "T");
    EXPECT_TRUE(target.existsAsFile());
    other.deleteRecursively();
}

TEST_F(FileOperations, ExportedProgramsTakeASafeNameAndLeaveNoTemporaryFile) {
    const std::pair<const char*, const char*> names[] = {
        {"Warm Pad", "Warm Pad"},   {"../../etc/passwd", "_.._etc_passwd"}, {"a/b\\c,d", "a_b_c_d"},
        {"  .hidden ", "hidden"},   {"", "Preset"},                         {"...", "Preset"},
        {"tab\there", "tab_here"},
    };
    for (auto [name, safe] : names)
        EXPECT_EQ(filesystem::sanitiseFileName(name), safe) << name;
    EXPECT_EQ(filesystem::sanitiseFileName(juce::String::repeatedString("x", 300)).length(), 120);

    auto folder = dir("lib/target");
    {
        filesystem::ProgramExport exported(folder, "../Evil/Name", "<Program Name=\"x\"/>");
        ASSERT_TRUE(exported.isValid());
        EXPECT_EQ(exported.getFile().getParentDirectory(), folder);
        EXPECT_EQ(exported.getFinalName(), "_Evil_Name.xml");
        EXPECT_EQ(exported.moveToFinalName(false), TransferResult::done);
    }
    EXPECT_EQ(folder.getChildFile("_Evil_Name.xml").loadFileAsString(), "<Program Name=\"x\"/>");
    EXPECT_EQ(count(folder), 1);
    {
        // The name exists: not replaced without leave, and the temporary file
        // goes with the export object.
        filesystem::ProgramExport exported(folder, "../Evil/Name", "<Program Name=\"y\"/>");
        EXPECT_EQ(exported.moveToFinalName(false), TransferResult::targetExists);
        EXPECT_EQ(count(folder), 2);
    }
    EXPECT_EQ(count(folder), 1);
    EXPECT_EQ(folder.getChildFile("_Evil_Name.xml").loadFileAsString(), "<Program Name=\"x\"/>");
    {
        filesystem::ProgramExport exported(folder, "../Evil/Name", "<Program Name=\"y\"/>");
        EXPECT_EQ(exported.moveToFinalName(true), TransferResult::done);
    }
    EXPECT_EQ(folder.getChildFile("_Evil_Name.xml").loadFileAsString(), "<Program Name=\"y\"/>");
    EXPECT_EQ(count(folder), 1);
    // A file where the folder should be: nothing is created.
    auto notAFolder = file("lib/file", "F");
    filesystem::ProgramExport failed(notAFolder, "P", "<Program/>");
    EXPECT_FALSE(failed.isValid());
    EXPECT_EQ(failed.moveToFinalName(true), TransferResult::failed);
}

TEST_F(FileOperations, FolderDeletionStaysStrictlyInsideTheLibrary) {
    auto root = dir("lib");
    auto outside = dir("outside");
    auto keep = file("outside/keep.xml", "K");
    auto folder = dir("lib/folder");
    file("lib/folder/p.xml", "P");
    // A link inside the folder is removed as a link.
    ASSERT_TRUE(outside.createSymbolicLink(folder.getChildFile("link"), true));
    // A link in the library pointing outside is never followed.
    auto linkOut = root.getChildFile("linkout");
    ASSERT_TRUE(outside.createSymbolicLink(linkOut, true));
    const filesystem::ListedFiles everything = [](const juce::String&) {
        return std::set<juce::String>{"p.xml", "keep.xml"};
    };

    for (const auto& refused : {root, outside, linkOut, root.getChildFile("folder/../../outside"),
                                root.getChildFile("missing"), folder.getChildFile("p.xml")}) {
        const auto result = filesystem::removeFolderInside(root, refused, everything);
        EXPECT_TRUE(result.refused) << refused.getFullPathName();
        EXPECT_FALSE(result.removed);
    }
    EXPECT_TRUE(keep.existsAsFile());

    const auto result = filesystem::removeFolderInside(root, folder, everything);
    EXPECT_TRUE(result.removed);
    EXPECT_TRUE(result.kept.isEmpty());
    EXPECT_FALSE(folder.exists());
    EXPECT_TRUE(keep.existsAsFile());
    EXPECT_TRUE(root.isDirectory());
}

// Deleting a folder took everything in it, also what the browser never
// showed. Only listed files, and the folders they emptied, go: a Latin-1
// name, a hidden or unlisted file, a FIFO and all that holds one stay, each
// named once; a link goes as a link, one to a folder because the tree lists it.
TEST_F(FileOperations, FolderDeletionKeepsWhatTheBrowserNeverListed) {
    auto root = dir("lib");
    auto outside = dir("outside");
    file("outside/o.xml", "O");
    const auto base = root.getFullPathName().toStdString() + "/Good";
    file("lib/Good/G1.xml", "P");
    file("lib/Good/notes.txt", "N");
    file("lib/Good/.hidden.xml", "H");
    file("lib/Good/Empty/.keep-me", "K");
    file("lib/Good/.git/config", "C");
    file("lib/Good/Deep/D1.xml", "P");
    dir("lib/Good/Deep/Deeper");
    ASSERT_TRUE(outside.createSymbolicLink(root.getChildFile("Good/Deep/LinkedFolder"), true));
    ASSERT_TRUE(outside.getChildFile("o.xml").createSymbolicLink(root.getChildFile("Good/Deep/linked.xml"), true));
    ASSERT_EQ(::mkdir((base + "/Sub\xe9").c_str(), 0755), 0);
    std::ofstream(base + "/Sub\xe9/x.xml") << "P";
    std::ofstream(base + "/Caf\xe9.xml") << "P";
    // A folder named by dots alone, which the tree never shows.
    ASSERT_EQ(::mkdir((base + "/...").c_str(), 0755), 0);
    std::ofstream(base + "/.../x.xml") << "P";
    ASSERT_EQ(::mkfifo((base + "/Deep/pipe").c_str(), 0644), 0);
    juce::StringArray asked;
    const filesystem::ListedFiles listed = [&asked](const juce::String& relative) {
        asked.add(relative);
        return std::set<juce::String>{"G1.xml", "D1.xml", "linked.xml", "x.xml"};
    };

    auto result = filesystem::removeFolderInside(root, root.getChildFile("Good"), listed);
    EXPECT_FALSE(result.refused);
    EXPECT_FALSE(result.removed);
    // Compared as bytes: the names that are not UTF-8 stay as they were.
    std::vector<std::string> kept;
    for (const auto& path : result.kept)
        kept.push_back(path.toStdString());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"Good/...", "Good/.git/config", "Good/.hidden.xml",
                                              "Good/Caf\xe9.xml", "Good/Deep/pipe", "Good/Empty/.keep-me",
                                              "Good/Sub\xe9", "Good/notes.txt"}));
    EXPECT_TRUE(result.failed.isEmpty());
    asked.sort(false);
    EXPECT_EQ(asked, juce::StringArray({"", "/.git", "/Deep", "/Deep/Deeper", "/Empty"}));
    // Listed files and emptied folders went; a link went as a link.
    struct stat st {};
    for (const auto* gone : {"/G1.xml", "/Deep/D1.xml", "/Deep/Deeper", "/Deep/LinkedFolder", "/Deep/linked.xml"})
        EXPECT_NE(::lstat((base + gone).c_str(), &st), 0) << gone;
    for (const auto* stays : {"/.../x.xml", "/Sub\xe9/x.xml", "/Caf\xe9.xml", "/notes.txt", "/.hidden.xml",
                              "/Empty/.keep-me", "/.git/config", "/Deep/pipe"})
        EXPECT_EQ(::lstat((base + stays).c_str(), &st), 0) << stays;
    EXPECT_TRUE(outside.getChildFile("o.xml").existsAsFile());
    EXPECT_EQ(result.deleted, 5);  // G1, D1, the two links and Deeper
}

// A folder of the tree that is a link (to a folder outside the library or
// inside it): Delete Folder did nothing and said nothing. The link goes as a
// link and what it leads to stays whole; anything else is refused untouched.
TEST_F(FileOperations, ALinkedFolderIsRemovedAsALinkOnly) {
    auto root = dir("lib");
    auto outside = dir("outside");
    auto keep = file("outside/keep.xml", "K");
    auto inner = dir("lib/Inner");
    file("lib/Inner/i.xml", "I");
    ASSERT_TRUE(outside.createSymbolicLink(root.getChildFile("Out"), true));
    ASSERT_TRUE(outside.createSymbolicLink(root.getChildFile("Inner/Deeper"), true));
    ASSERT_TRUE(inner.createSymbolicLink(root.getChildFile("Alias"), true));
    ASSERT_TRUE(root.getChildFile("Inner").createSymbolicLink(outside.getChildFile("back"), true));
    dir("outside/sub");
    ASSERT_TRUE(outside.getChildFile("sub").createSymbolicLink(outside.getChildFile("sub-link"), true));

    const struct {
        juce::File link;
        bool removed;
        const char* why;
    } cases[] = {
        // Reached through a link out of the library.
        {root.getChildFile("Out/sub-link"), false, "it is not inside the presets folder"},
        {root.getChildFile("Out"), true, ""},
        {root.getChildFile("Inner/Deeper"), true, ""},
        {root.getChildFile("Alias"), true, ""},
        // Not links, or not in the library.
        {root.getChildFile("Inner"), false, "it is not a link"},
        {root.getChildFile("Gone"), false, "it is no longer there"},
        {outside.getChildFile("back"), false, "it is not inside the presets folder"},
    };
    for (const auto& c : cases) {
        const auto result = filesystem::removeLinkInside(root, c.link);
        EXPECT_EQ(result.removed, c.removed) << c.link.getFullPathName();
        EXPECT_EQ(result.why, juce::String(c.why)) << c.link.getFullPathName();
        EXPECT_EQ(filesystem::isPresent(c.link), !c.removed && juce::String(c.why) != "it is no longer there")
            << c.link.getFullPathName();
    }
    EXPECT_EQ(filesystem::removeLinkInside(root, root.getChildFile("Inner/Deeper")).why, "it is no longer there");
    EXPECT_TRUE(keep.existsAsFile());
    EXPECT_TRUE(root.getChildFile("Inner/i.xml").existsAsFile());
    EXPECT_TRUE(outside.getChildFile("sub").isDirectory());
}
