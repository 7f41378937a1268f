// Every file the product writes goes through the one checked write: whatever
// step fails (injected through its test hook, or a real full disk on a small
// tmpfs), the old file stays whole, no temporary file is left behind, and the
// failure says why.
#include "tests/support/TempHome.h"

#include "core/files/CheckedWrite.h"
#include "core/files/FileOperations.h"
#include "core/files/FileSystem.h"
#include "core/files/LogFile.h"
#include "core/files/SettingsFile.h"
#include "core/presets/PresetFileParser.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using filesystem::WriteStep;

class CheckedWrite : public ::testing::Test {
protected:
    void TearDown() override { filesystem::setWriteFaultForTesting({}); }

    // Names in the folder, hidden ones (temporary files) included.
    static int count(const juce::File& folder) {
        return folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*");
    }
    // Every write into `folder` fails at `step` with `error`.
    static void failIn(const juce::File& folder, WriteStep step, int error) {
        filesystem::setWriteFaultForTesting([=](WriteStep s, const juce::File& target) {
            return s == step && target.isAChildOf(folder) ? error : 0;
        });
    }

    TempHome home;
};

// A small file system of its own that the test can fill; unmounted when the
// object goes. isMounted() is false where mounting is not permitted.
class SmallDisk {
public:
    explicit SmallDisk(const juce::File& folder) : where(folder) {
        where.createDirectory();
        mounted = ::mount("tmpfs", where.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=1m") == 0;
    }
    ~SmallDisk() {
        if (mounted)
            ::umount2(where.getFullPathName().toRawUTF8(), MNT_DETACH);
    }
    bool isMounted() const { return mounted; }
    // Writes a file until the disk has no room left.
    void fill() const {
        juce::FileOutputStream out(where.getChildFile("filler"));
        const juce::MemoryBlock block(4096, true);
        while (out.write(block.getData(), block.getSize()) && out.getStatus().wasOk())
            out.flush();
    }

private:
    juce::File where;
    bool mounted = false;
};

} // namespace

TEST_F(CheckedWrite, AFailureAtAnyStepLeavesTheOldFileWhole) {
    const auto folder = home.folder().getChildFile("f");
    ASSERT_TRUE(folder.createDirectory().wasOk());
    const auto target = folder.getChildFile("target.txt");
    struct Case {
        WriteStep step;
        int error;
        const char* why;
    };
    const Case cases[] = {
        {WriteStep::create, EROFS, "the folder is on a read-only disk"},
        {WriteStep::write, ENOSPC, "the disk is full"},
        {WriteStep::sync, EIO, "the disk reported an input/output error"},
        {WriteStep::close, EDQUOT, "the disk is full"},
        {WriteStep::rename, EACCES, "the folder or file may not be written"},
    };
    for (const auto& c : cases) {
        for (const bool existed : {true, false}) {
            SCOPED_TRACE(std::string(c.why) + (existed ? ", over a file" : ", no file yet"));
            target.deleteFile();
            if (existed)
                ASSERT_TRUE(target.replaceWithText("old"));
            failIn(folder, c.step, c.error);
            const auto result = filesystem::writeFileAtomically(target, juce::String("new"));
            EXPECT_FALSE(result);
            EXPECT_EQ(result.step, c.step);
            EXPECT_EQ(result.describe(), c.why);
            EXPECT_EQ(target.existsAsFile(), existed);
            if (existed)
                EXPECT_EQ(target.loadFileAsString(), "old");
            EXPECT_EQ(count(folder), existed ? 1 : 0) << "a temporary file was left behind";
        }
    }
    // Without a fault the new text replaces the old and keeps its permissions.
    filesystem::setWriteFaultForTesting({});
    ASSERT_TRUE(target.replaceWithText("old"));
    ASSERT_EQ(::chmod(target.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_TRUE(filesystem::writeFileAtomically(target, juce::String("new")));
    EXPECT_EQ(target.loadFileAsString(), "new");
    struct stat st {};
    ASSERT_EQ(::stat(target.getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(count(folder), 1);
}

// The settings (favourites, recent presets and MIDI mappings live there),
// presets and partsets, copied presets, programs taken out of banks and the
// log's rotation: a write that fails changes nothing, and says why.
TEST_F(CheckedWrite, EveryFileTheProductWritesGoesThroughIt) {
    const auto folder = home.folder().getChildFile("w");
    ASSERT_TRUE(folder.createDirectory().wasOk());
    const auto old = juce::String("old");
    struct Writer {
        const char* what;
        juce::String file;  // in `folder`, holding "old" (or a long log) before
        // Writes and returns the reason it gives for failing (empty: none given).
        std::function<juce::String(const juce::File&)> write;
    };
    const Writer writers[] = {
        {"the settings", "Lyrant.xml",
         [](const juce::File& f) {
             juce::String reported;  // outlives the store, which saves again as it goes
             GlobalSettings::Store store(f, GlobalSettings::storeOptions(f.getParentDirectory()));
             store.onSaveFailed([&](const juce::String& why) { reported = why; });
             GlobalSettings::setFavourites(&store, URLs("[User]/A.xml"));
             EXPECT_FALSE(store.save());
             EXPECT_EQ(store.getSaveError(), reported);
             return reported;
         }},
        {"a preset", "P.xml",
         [](const juce::File& f) {
             filesystem::PresetFileParser parser(nullptr, nullptr, nullptr);
             try {
                 parser.saveToFile(juce::XmlElement("Program"), f);
             } catch (const std::runtime_error& e) {
                 return juce::String(e.what());
             }
             return juce::String("no error");
         }},
        {"a copied preset", "Copy.xml",
         [](const juce::File& f) {
             const auto source = f.getParentDirectory().getParentDirectory().getChildFile("source.xml");
             source.replaceWithText("source");
             EXPECT_EQ(filesystem::transferFile(source, f, false, true), filesystem::TransferResult::failed);
             EXPECT_EQ(source.loadFileAsString(), "source");
             return juce::String();
         }},
        {"a program taken out of a bank", "",
         [](const juce::File& f) {
             filesystem::ProgramExport exported(f.getParentDirectory(), "Taken", "<Program/>");
             EXPECT_FALSE(exported.isValid());
             return juce::String();
         }},
        {"the log's rotation", "Lyrant.log",
         [](const juce::File& f) {
             juce::String why;
             EXPECT_FALSE(logging::LogFile::trim(f, 10, &why));
             return why;
         }},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.what);
        folder.deleteRecursively();
        folder.createDirectory();
        const auto file = folder.getChildFile(w.file.isEmpty() ? "unused" : w.file);
        const auto before = w.file == "Lyrant.log" ? old + "\nline two\nline three\n" : old;
        if (w.file.isNotEmpty())
            ASSERT_TRUE(file.replaceWithText(before, false, false, "\n"));
        failIn(folder, WriteStep::write, ENOSPC);
        const auto why = w.write(file);
        if (why.isNotEmpty())
            EXPECT_TRUE(why.contains("the disk is full")) << why;
        if (w.file.isNotEmpty())
            EXPECT_EQ(file.loadFileAsString(), before);
        EXPECT_EQ(count(folder), w.file.isEmpty() ? 0 : 1) << "a temporary file was left behind";
    }
}

// A real full disk: the framework's writes would have replaced the files by
// empty ones; these stay as they were.
TEST_F(CheckedWrite, AFullDiskLeavesTheOldFilesWhole) {
    const SmallDisk disk(home.folder().getChildFile("small"));
    if (!disk.isMounted())
        GTEST_SKIP() << "a tmpfs cannot be mounted here (not root)";
    const auto folder = home.folder().getChildFile("small/Orvane");
    ASSERT_TRUE(folder.createDirectory().wasOk());
    const auto settingsFile = folder.getChildFile("Lyrant.xml");
    const auto preset = folder.getChildFile("P.xml");
    const auto state = folder.getChildFile("Lyrant-standalone.state");
    {
        GlobalSettings::Store store(settingsFile, GlobalSettings::storeOptions(folder));
        store.setValue("Author", "Me");
        ASSERT_TRUE(store.save());
    }
    ASSERT_TRUE(filesystem::writeFileAtomically(preset, juce::String("<Program Name=\"Kept\"/>")));
    ASSERT_TRUE(filesystem::writeFileAtomically(state, juce::String("state")));
    const auto settingsText = settingsFile.loadFileAsString();
    disk.fill();

    const juce::String large = juce::String::repeatedString("x", 8192);
    {
        GlobalSettings::Store store(settingsFile, GlobalSettings::storeOptions(folder));
        EXPECT_EQ(store.getValue("Author"), "Me");
        store.setValue("Notes", large);
        EXPECT_FALSE(store.save());
        EXPECT_EQ(store.getSaveError(), "the disk is full");
    }
    EXPECT_EQ(settingsFile.loadFileAsString(), settingsText);
    filesystem::PresetFileParser parser(nullptr, nullptr, nullptr);
    juce::XmlElement program("Program");
    program.setAttribute("Notes", large);
    EXPECT_THROW(parser.saveToFile(program, preset), std::runtime_error);
    EXPECT_EQ(preset.loadFileAsString(), "<Program Name=\"Kept\"/>");
    const auto written = filesystem::writeFileAtomically(state, large);
    EXPECT_FALSE(written);
    EXPECT_EQ(written.describe(), "the disk is full");
    EXPECT_EQ(state.loadFileAsString(), "state");
    EXPECT_EQ(count(folder), 3) << "a temporary file was left behind";
}

// A new file gets the permissions the umask allows (it used to be 0644
// whatever the umask), a replaced one keeps its own; a file reached through
// a link is replaced where it lies and the link stays (it used to become a
// regular file); a name of the longest length a folder takes is written (the
// temporary name used to be 8 bytes longer and too long).
TEST_F(CheckedWrite, PermissionsLinksAndLongNamesAsTheSystemHasThem) {
    const auto folder = home.folder().getChildFile("p");
    const auto elsewhere = home.folder().getChildFile("elsewhere");
    ASSERT_TRUE(folder.createDirectory().wasOk());
    ASSERT_TRUE(elsewhere.createDirectory().wasOk());
    const auto modeOf = [](const juce::File& f) {
        struct stat st {};
        EXPECT_EQ(::lstat(f.getFullPathName().toRawUTF8(), &st), 0) << f.getFullPathName();
        return st.st_mode;
    };
    const mode_t previous = ::umask(027);
    const auto fresh = folder.getChildFile("new.xml");
    EXPECT_TRUE(filesystem::writeFileAtomically(fresh, juce::String("new")));
    EXPECT_EQ(modeOf(fresh) & 07777, 0640u);
    ::umask(previous);

    const auto real = elsewhere.getChildFile("Real.xml");
    ASSERT_TRUE(real.replaceWithText("old"));
    ASSERT_EQ(::chmod(real.getFullPathName().toRawUTF8(), 0604), 0);
    const auto link = folder.getChildFile("Linked.xml");
    ASSERT_EQ(::symlink(real.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    EXPECT_TRUE(filesystem::writeFileAtomically(link, juce::String("new")));
    EXPECT_TRUE(S_ISLNK(modeOf(link))) << "the link was replaced";
    EXPECT_EQ(real.loadFileAsString(), "new");
    EXPECT_EQ(modeOf(real) & 07777, 0604u);
    EXPECT_EQ(count(elsewhere), 1) << "a temporary file was left behind";
    // A link to no file is replaced as before.
    const auto dangling = folder.getChildFile("Gone.xml");
    ASSERT_EQ(::symlink(elsewhere.getChildFile("gone").getFullPathName().toRawUTF8(),
                        dangling.getFullPathName().toRawUTF8()), 0);
    EXPECT_TRUE(filesystem::writeFileAtomically(dangling, juce::String("new")));
    EXPECT_TRUE(S_ISREG(modeOf(dangling)));
    EXPECT_FALSE(elsewhere.getChildFile("gone").exists());

    const auto longest = folder.getChildFile(juce::String::repeatedString("n", 251) + ".xml");
    const auto written = filesystem::writeFileAtomically(longest, juce::String("long"));
    EXPECT_TRUE(written) << written.describe();
    EXPECT_EQ(longest.loadFileAsString(), "long");
    EXPECT_EQ(count(folder), 4) << "a temporary file was left behind";
}

// A write interrupted by a kill leaves its temporary file behind; the sweep
// at the next start takes such leftovers away (they used to pile up, 31 MB
// each for a kept sound): only files named as the writer names them, in the
// folders inside when asked, never through a link, and never one that a
// writer still holds, whatever step it is at (a plug-in in a host writes into
// the same presets folders).
TEST_F(CheckedWrite, LeftoversOfInterruptedWritesGoButNoFileAWriterHolds) {
    const auto root = home.folder().getChildFile("settings");
    const auto deep = root.getChildFile("Presets/A/B");
    const auto outside = home.folder().getChildFile("outside");
    ASSERT_TRUE(deep.createDirectory().wasOk());
    ASSERT_TRUE(outside.createDirectory().wasOk());
    const auto leftover = root.getChildFile(".lyrant-Ab12Cd");
    const auto deepLeftover = deep.getChildFile(".lyrant-zz09ZZ");
    ASSERT_TRUE(leftover.replaceWithText("left 1"));
    ASSERT_TRUE(deepLeftover.replaceWithText("left 2"));
    // Kept: other names, a folder, links to a file and to a folder outside.
    const char* const others[] = {".lyrant-abc", ".lyrant-abcdefg", "lyrant-abcdef", ".lyrant-ab_cde", "Preset.xml"};
    for (const char* name : others)
        ASSERT_TRUE(root.getChildFile(name).replaceWithText("kept"));
    ASSERT_TRUE(root.getChildFile(".lyrant-folder").createDirectory().wasOk());
    const auto outsideFile = outside.getChildFile(".lyrant-ou7sid");
    ASSERT_TRUE(outsideFile.replaceWithText("outside"));
    ASSERT_EQ(::symlink(outsideFile.getFullPathName().toRawUTF8(),
                        root.getChildFile(".lyrant-linked").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ(::symlink(outside.getFullPathName().toRawUTF8(),
                        deep.getChildFile("Linked").getFullPathName().toRawUTF8()), 0);

    // Writers at every step: made, written, finished, handed over.
    const juce::String text = juce::String::repeatedString("x", 100000);
    std::vector<std::unique_ptr<filesystem::CheckedFileWriter>> writers;
    for (int step = 0; step < 4; ++step) {
        writers.push_back(std::make_unique<filesystem::CheckedFileWriter>(
            (step % 2 == 0 ? root : deep).getChildFile("Written" + juce::String(step) + ".xml")));
        if (step >= 1)
            ASSERT_TRUE(writers.back()->write(text.toRawUTF8(), text.getNumBytesAsUTF8()));
        if (step >= 2)
            ASSERT_TRUE(writers.back()->finish());
    }
    const auto handedOver = writers[3]->release();
    ASSERT_TRUE(handedOver);

    // Not inside: the deep leftover stays until the folders inside are asked for.
    auto swept = filesystem::removeLeftoverTemporaries(root, false);
    EXPECT_EQ(swept.removed, 1);
    EXPECT_EQ(swept.bytes, 6);
    EXPECT_EQ(swept.inUse, 2);
    EXPECT_FALSE(leftover.exists());
    EXPECT_TRUE(deepLeftover.exists());
    swept = filesystem::removeLeftoverTemporaries(root, true);
    EXPECT_EQ(swept.removed, 1);
    EXPECT_EQ(swept.inUse, 4);
    EXPECT_FALSE(deepLeftover.exists());
    for (const char* name : others)
        EXPECT_TRUE(root.getChildFile(name).existsAsFile()) << name;
    EXPECT_TRUE(root.getChildFile(".lyrant-folder").isDirectory());
    EXPECT_TRUE(filesystem::isPresent(root.getChildFile(".lyrant-linked")));
    EXPECT_TRUE(outsideFile.existsAsFile());

    // Every writer still completes.
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        auto& writer = *writers[static_cast<size_t>(step)];
        if (step == 0)
            ASSERT_TRUE(writer.write(text.toRawUTF8(), text.getNumBytesAsUTF8()));
        EXPECT_TRUE(writer.commit()) << writer.result().describe();
    }
    const auto released = deep.getChildFile("Written3.xml");
    EXPECT_EQ(::rename(handedOver.getFile().getFullPathName().toRawUTF8(), released.getFullPathName().toRawUTF8()), 0);
    for (int step = 0; step < 4; ++step)
        EXPECT_EQ((step % 2 == 0 ? root : deep).getChildFile("Written" + juce::String(step) + ".xml").getSize(),
                  text.length())
            << step;
    writers.clear();
    EXPECT_EQ(filesystem::removeLeftoverTemporaries(root, true).inUse, 0);
}
