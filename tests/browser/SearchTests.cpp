/*
 * Runs real searches over a temporary library and checks which presets come back, under which URLs
 * and in what order. A request starts a thread that reads the files and passes batches to results
 * with the message thread's help, so finish() keeps dispatching until the thread has ended. The
 * tests cover the kinds of request, word matching, links, cancelling and file names that are not
 * UTF-8. PresetListCache, which finds the next and previous preset, answers directly, without
 * finish(), and is checked against the same files.
 */
#include "BrowserTestSupport.h"

#include "browser/search/FindPresets.h"
#include "core/files/SettingsFile.h"
#include "core/presets/FactoryPresets.h"
#include "core/presets/FxpImport.h"
#include "core/presets/PresetListCache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace browser_test;
using presetfinder::FilterMode;

namespace {

// URLs number the children of the bank from 1, and the Other element takes a number too: Alpha is
// [Fact]/1, Beta [Fact]/2, Gamma [Fact]/4, and a search lists nothing as [Fact]/3.
const juce::String kFactoryBank = "<Bank Application=\"Lyrant\">"
                                  "<Program Name=\"Alpha\" Tags=\"Pad\"/>"
                                  "<Program Name=\"Beta\"/>"
                                  "<Other Name=\"Skipped\"/>"
                                  "<Program Name=\"Gamma\" Author=\"Ann\"/>"
                                  "</Bank>";

juce::StringArray urlsOf(const presetfinder::Presets& presets) {
    juce::StringArray urls;
    for (int i = 0; i < presets.size(); ++i)
        urls.add(presets.get(i).url);
    return urls;
}

// A library with every kind of user preset file, a factory bank and a
// host bank, searched on the search thread.
class Search : public ::testing::Test {
protected:
    // Four of these files must not be listed: Foreign belongs to another application, Nameless has
    // no name, .Hidden starts with a dot and Broken is not well-formed XML. CAPS.xml is listed, as
    // the application name is compared without regard to case.
    Search() {
        lib.write("Warm.xml", programText("Warm", " Tags=\"Pad,Soft\" Author=\"Ann\" Notes=\"hidden words\""));
        lib.write("CAPS.xml", programText("Caps", {}, "LYRANT"));
        lib.write("Foreign.xml", programText("Foreign", {}, "Other"));
        lib.write("Nameless.xml", programText(""));
        lib.write(".Hidden.xml", programText("Hidden"));
        lib.write("Broken.xml", "<Program Application=\"Lyrant\" Name=");
        lib.write("Lead.fxp", chunkFile(programText("Lead"), presetfiles::kFxpChunkOffset));
        lib.write("Set.fxb", chunkFile(programText("Solo"), presetfiles::kFxbChunkOffset));
        // The nameless second child is passed over but keeps its number, so this bank gives /1 and
        // /3.
        lib.write("Banks/Mine.xml", bankText({"One", "", "Three"}));
        lib.write("Banks/b.fxb", chunkFile(bankText({"X", "Y"}), presetfiles::kFxbChunkOffset));
    }

    // Runs the request and waits (bounded) until every batch arrived.
    void finish() {
        // Dispatches messages instead of joining the thread, because a batch needs the message
        // thread to get through.
        ASSERT_TRUE(pumpMessagesUntil([this] { return !finder.isThreadRunning(); }, 20000));
        pumpMessagesUntil([] { return false; }, 20);
    }

    Library lib;
    juce::PropertySet settings;
    FactoryPresets factory{kFactoryBank};
    presetfinder::Presets results;
    // Declared after the results, settings, factory bank and library it works on, so it is
    // destroyed before them.
    presetfinder::FindPresets finder{results, &settings, factory, lib.fileSystem};
    std::shared_ptr<const juce::XmlElement> hostBank{juce::parseXML(bankText({"Host One"}))};
};

} // namespace

TEST_F(Search, EmptyTextListsFactoryHostAndUserPresetsInOrder) {
    // URLs are compared without regard to case: [fact]/2 keeps [Fact]/2 out of the results below.
    GlobalSettings::setDeletedFactoryPresets(&settings, URLs("[fact]/2"));
    finder.search(FilterMode::Words, "", hostBank);
    finish();
    // The order is factory, host bank, then the top folder before its subfolder; within a folder
    // .xml files come before .fxb and .fxp.
    EXPECT_EQ(urlsOf(results), (juce::StringArray{"[Fact]/1", "[Fact]/4", "[BkCk]/1", "[User]/CAPS.xml",
                                                  "[User]/Warm.xml", "[UsFb]/Set.fxb/0", "[UsFp]/Lead.fxp",
                                                  "[UsBk]/Banks/Mine.xml/1", "[UsBk]/Banks/Mine.xml/3",
                                                  "[UsFb]/Banks/b.fxb/1", "[UsFb]/Banks/b.fxb/2"}));
    // A container with one program, listed as /0 if it is an .fxb, counts as FxpProgram and not as
    // a bank; a bank's programs start at /1 and have inBank set. folderUrl names the folder in
    // [User] form whichever root the file's own URL has.
    struct Expect {
        const char* url;
        const char* folder;
        int source;
        bool inBank, userFile;
    };
    for (const auto& e : {Expect{"[Fact]/4", "[Fact]", FactoryProgram, false, false},
                          Expect{"[BkCk]/1", "[BkCk]", HostBankProgram, true, false},
                          Expect{"[User]/Warm.xml", "[User]", UserProgramFile, false, true},
                          Expect{"[UsFb]/Set.fxb/0", "[User]", FxpProgram, false, true},
                          Expect{"[UsFp]/Lead.fxp", "[User]", FxpProgram, false, true},
                          Expect{"[UsBk]/Banks/Mine.xml/3", "[User]/Banks", UserBankProgram, true, true},
                          Expect{"[UsFb]/Banks/b.fxb/2", "[User]/Banks", FxbBankProgram, true, true}}) {
        // indexOf gives -1 for a URL that is not listed, which must not reach get().
        ASSERT_GE(results.indexOf(e.url), 0) << e.url;
        const auto& d = results.get(results.indexOf(e.url));
        EXPECT_EQ(d.folderUrl, e.folder) << e.url;
        EXPECT_EQ(d.source, e.source) << e.url;
        EXPECT_EQ(d.inBank, e.inBank) << e.url;
        EXPECT_EQ(d.userFile, e.userFile) << e.url;
        EXPECT_EQ(d.modified.toMilliseconds() != 0, e.userFile) << e.url;
    }
    ASSERT_GE(results.indexOf("[User]/Warm.xml"), 0);
    const auto& warm = results.get(results.indexOf("[User]/Warm.xml"));
    EXPECT_EQ(warm.name, "Warm");
    EXPECT_EQ(warm.tags, "Pad,Soft");
    EXPECT_EQ(warm.author, "Ann");
    EXPECT_EQ(warm.notes, "hidden words");

    finder.listHostBank(hostBank);
    finish();
    EXPECT_EQ(urlsOf(results), juce::StringArray{"[BkCk]/1"});
    finder.listFolder("[User]/Banks");
    finish();
    EXPECT_EQ(results.size(), 4);
    finder.listFactory();
    finish();
    EXPECT_EQ(urlsOf(results), (juce::StringArray{"[Fact]/1", "[Fact]/4"}));
    // The answer follows the listing order, not the order of the URLs asked for, and the host
    // program is missing because no host bank is passed this time.
    finder.findUrls(URLs("[UsBk]/Banks/Mine.xml/3,[fact]/1,[BkCk]/1"), nullptr);
    finish();
    EXPECT_EQ(urlsOf(results), (juce::StringArray{"[Fact]/1", "[UsBk]/Banks/Mine.xml/3"}));
    finder.cancel();
    EXPECT_EQ(results.size(), 0);
}

TEST_F(Search, WordsMatchUrlNameTagsAndAuthorButNotNotes) {
    // Every word has to match, though each may match a different field: warm finds the name and
    // pad the tags. A quoted phrase counts as one word and has to occur as it stands, so it finds
    // nothing here. Neither does xml, although the URLs contain it: the extension is not searched.
    struct Case {
        const char* text;
        juce::StringArray urls;
    };
    for (const auto& c : {Case{"warm pad", {"[User]/Warm.xml"}},
                          Case{"warm,ANN", {"[User]/Warm.xml"}},
                          Case{"\"warm pad\"", {}},
                          Case{"hidden", {}},
                          Case{"ann", {"[Fact]/4", "[User]/Warm.xml"}},
                          Case{"fact", {"[Fact]/1", "[Fact]/2", "[Fact]/4"}},
                          Case{"mine", {"[UsBk]/Banks/Mine.xml/1", "[UsBk]/Banks/Mine.xml/3"}},
                          Case{"xml", {}}}) {
        finder.search(FilterMode::Words, c.text, nullptr);
        finish();
        EXPECT_EQ(urlsOf(results), c.urls) << c.text;
    }
    // Commas, spaces and tabs separate words, either kind of quote groups them, and the empty pair
    // of quotes gives no word.
    EXPECT_EQ(presetfinder::splitSearchWords(" a,b \"c d\" 'e' \t\"\" "), (juce::StringArray{"a", "b", "c d", "e"}));
}

TEST_F(Search, LinkCyclesEndAndLinksOutOfTheLibraryAreNotFollowed) {
    const auto loop = lib.presets().getChildFile("Loop");
    ASSERT_TRUE(loop.createDirectory());
    // createSymbolicLink is called on the target and given the link to make: back leads to the top
    // of the library, self to its own folder.
    ASSERT_TRUE(lib.presets().createSymbolicLink(loop.getChildFile("back"), true));
    ASSERT_TRUE(loop.createSymbolicLink(loop.getChildFile("self"), true));
    const auto outside = lib.home.folder().getChildFile("outside");
    ASSERT_TRUE(outside.createDirectory());
    ASSERT_TRUE(outside.getChildFile("Far.xml").replaceWithText(programText("Far")));
    ASSERT_TRUE(outside.createSymbolicLink(lib.presets().getChildFile("Out"), true));
    ASSERT_TRUE(outside.getChildFile("Far.xml").createSymbolicLink(lib.presets().getChildFile("FarLink.xml"), true));

    finder.search(FilterMode::Words, "warm far", nullptr);
    finish();
    EXPECT_EQ(results.size(), 0);
    finder.search(FilterMode::Words, "warm", nullptr);
    finish();
    // Reached again through a link a folder's files are listed again, but it
    // is not descended into twice.
    const auto urls = urlsOf(results);
    EXPECT_TRUE(urls.contains("[User]/Warm.xml"));
    EXPECT_LE(urls.size(), 4);
}

TEST_F(Search, CancellingWhileTheThreadWaitsForTheMessageThreadIsPrompt) {
    for (int i = 0; i < 40; ++i)
        lib.write("Many/P" + juce::String(i).paddedLeft('0', 2) + ".xml", programText("P" + juce::String(i)));
    int broadcasts = 0;
    struct Counter : Broadcaster::Listener {
        int& n;
        explicit Counter(int& n) : n(n) {}
        void changed(Broadcaster&) override { ++n; }
    } counter(broadcasts);
    results.addListener(&counter);
    // The message thread does not dispatch here: the first batch waits for
    // the lock until the request is cancelled, which must not hang.
    finder.listFolder("[User]/Many");
    finder.cancel();
    EXPECT_FALSE(finder.isThreadRunning());
    EXPECT_EQ(results.size(), 0);
    EXPECT_EQ(broadcasts, 2); // the two cancels' own, no batch
    // A new request after that completes normally.
    finder.listFolder("[User]/Many");
    finish();
    EXPECT_EQ(results.size(), 40);
    // The counter is a local and results outlives this test body, so it must not stay registered.
    results.removeListener(&counter);

    // A listing on a thread asked to stop ends before its first file.
    struct Stopped : juce::Thread, presetfinder::Callback {
        const filesystem::FileSystem& fs;
        int received = 0;
        explicit Stopped(const filesystem::FileSystem& fs) : juce::Thread("stopped"), fs(fs) {}
        void addPresets(const PresetDescriptor* a, const PresetDescriptor* b) override {
            received += static_cast<int>(b - a);
        }
        void run() override {
            // The thread asks itself to stop, so the flag is certain to be set before the listing
            // begins, whatever the timing of the two threads.
            signalThreadShouldExit();
            std::set<juce::String> visited;
            presetfinder::listFolderTree(FilterMode::None, URLs(), {}, "[User]", fs, visited, *this);
        }
    } stopped(lib.fileSystem);
    stopped.startThread();
    ASSERT_TRUE(stopped.waitForThreadToExit(20000));
    EXPECT_EQ(stopped.received, 0);
}

TEST_F(Search, NextAndPreviousWalkTheFolderOrTheFactoryBank) {
    PresetListCache cache(&lib.fileSystem, &factory);
    // The top folder in listing order: CAPS, Warm, Set.fxb/0, Lead.fxp.
    EXPECT_EQ(cache.getNextUrl("[User]/Warm.xml"), "[UsFb]/Set.fxb/0");
    // Walking wraps around at both ends of the folder and does not enter Banks.
    EXPECT_EQ(cache.getNextUrl("[UsFp]/Lead.fxp"), "[User]/CAPS.xml");
    EXPECT_EQ(cache.getPreviousUrl("[User]/CAPS.xml"), "[UsFp]/Lead.fxp");
    EXPECT_EQ(cache.getNextUrl("[UsBk]/Banks/Mine.xml/1"), "[UsBk]/Banks/Mine.xml/3");
    EXPECT_EQ(cache.getPreviousUrl("[UsFb]/Banks/b.fxb/1"), "[UsBk]/Banks/Mine.xml/3");
    // Factory and other roots walk the whole bank (every child counts).
    EXPECT_EQ(cache.getNextUrl("[Fact]/2"), "[Fact]/3");
    EXPECT_EQ(cache.getNextUrl("[Fact]/4"), "[Fact]/1");
    // A URL that is not in the bank leads to its first program going forward and to its last going
    // back.
    EXPECT_EQ(cache.getNextUrl("[BkCk]/1"), "[Fact]/1");
    EXPECT_EQ(cache.getPreviousUrl("[Host]"), "[Fact]/4");
    PresetListCache excluding(&lib.fileSystem, &factory);
    // With 2 and 3 excluded, the step back from 4 lands on 1.
    excluding.excludeFactoryUrls({"[Fact]/2", "[Fact]/3"});
    EXPECT_EQ(excluding.getPreviousUrl("[Fact]/4"), "[Fact]/1");
    // A list handed over is walked while it holds the URL.
    cache.setUrls(URLs("[Fact]/4,[User]/Warm.xml"));
    EXPECT_EQ(cache.getNextUrl("[fact]/4"), "[User]/Warm.xml");
    EXPECT_EQ(cache.getNextUrl("[User]/Warm.xml"), "[Fact]/4");

    FactoryPresets missing{juce::String()};
    PresetListCache none(&lib.fileSystem, &missing);
    EXPECT_EQ(none.getNextUrl("[Fact]/1"), "");
    EXPECT_EQ(none.getNextUrl("[User]/Warm.xml"), "[UsFb]/Set.fxb/0");
    EXPECT_EQ(none.getNextUrl("[User]/../../x.xml"), "");
}

// Folders and files named in Latin-1 (a disk shared with another system):
// the search thread recursed in File::isAChildOf until its stack overflowed,
// whichever preset lay inside. They are passed over by a search, a folder
// listing and previous/next; everything else is found as before.
TEST_F(Search, NamesThatAreNotUtf8ArePassedOver) {
    const std::string presets = lib.presets().getFullPathName().toStdString();
    const auto program = programText("Foreign Name").toStdString();
    // Paths are built as std::string, so the Latin-1 bytes reach the file system unchanged.
    auto writeBytes = [](const std::string& path, const std::string& text) { std::ofstream(path) << text; };
    // The literals are split where text follows an escape, because a hex escape takes in all the
    // hex digits after it: unsplit, the a of "al" would be read as part of the number.
    for (const std::string name : {"Se\xf1" "al", "B\xf6" "se Kl\xe4" "nge", "\xfc" "ber", "ma\xdf", "Kl\xe4" "nge",
                                   "caf\xe9"}) {
        std::filesystem::create_directory(presets + "/" + name);
        for (const char* file : {"/FX All Effects.xml", "/ab.xml", "/Set.fxb"})
            writeBytes(presets + "/" + name + file, program);
    }
    // Here the files have the odd names and their folders do not, at the top and one level down.
    writeBytes(presets + "/Se\xf1" "al.xml", program);
    writeBytes(presets + "/Banks/Se\xf1" "al.xml", program);
    const juce::StringArray expected{"[User]/CAPS.xml",          "[User]/Warm.xml",          "[UsFb]/Set.fxb/0",
                                     "[UsFp]/Lead.fxp",          "[UsBk]/Banks/Mine.xml/1", "[UsBk]/Banks/Mine.xml/3",
                                     "[UsFb]/Banks/b.fxb/1",    "[UsFb]/Banks/b.fxb/2"};
    auto userUrls = [this] {
        juce::StringArray urls;
        for (const auto& url : urlsOf(results))
            if (!url.startsWith("[Fact]"))
                urls.add(url);
        return urls;
    };
    finder.search(FilterMode::Words, "", nullptr);
    finish();
    EXPECT_EQ(userUrls(), expected);
    // The programs in the oddly named places are called Foreign Name, so this word would find any
    // that got through.
    finder.search(FilterMode::Words, "name", nullptr);
    finish();
    EXPECT_EQ(results.size(), 0);
    finder.listFolder("[User]");
    finish();
    EXPECT_EQ(userUrls(), (juce::StringArray{"[User]/CAPS.xml", "[User]/Warm.xml", "[UsFb]/Set.fxb/0",
                                             "[UsFp]/Lead.fxp"}));
    PresetListCache cache(&lib.fileSystem, &factory);
    EXPECT_EQ(cache.getNextUrl("[UsFp]/Lead.fxp"), "[User]/CAPS.xml");
    std::filesystem::remove_all(presets);
}
