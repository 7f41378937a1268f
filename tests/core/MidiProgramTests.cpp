/*
 * Checks the MIDI program list and the cache that loads presets for it. The list tests pass XML
 * through readXml and writeXml and compare the links kept, the messages returned and the
 * notifications sent. The cache tests join a list, a parser and a temporary home folder: links are
 * set on the list, broadcast() makes the cache rebuild, and getElement and getProblem then show
 * what each program holds. getCurrentElement and checkFiles look at the preset files again without
 * a broadcast. One further test writes the list out on a second thread while the first changes it.
 */
#include "PresetTestSupport.h"

#include "core/presets/FactoryPresets.h"
#include "core/files/FileSystem.h"
#include "core/midi/MidiPrograms.h"
#include "core/presets/PresetFileParser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using presets::MidiPrograms;

namespace {

// Text that does not parse gives a null pointer, and the tests dereference the result at once, so
// pass well-formed XML with every tag closed.
std::unique_ptr<juce::XmlElement> programXml(const juce::String& text) {
    return juce::parseXML(text);
}

// Counts notifications, so a test can tell one change for a whole read from one change per link.
struct CountingListener : Broadcaster::Listener {
    int calls = 0;
    void changed(Broadcaster&) override { ++calls; }
};

// Builds a version-1 list, where a link's position is its program number. Children 1 and 2 are
// deliberately odd: the first has an empty Name, the second an unfamiliar tag and an empty Url.
// Any other child i gets the name N<i> and the Url [Fact]/<i+1>, so child 127 is N127 with
// [Fact]/128.
juce::String versionOne(int children) {
    juce::String text = "<Program><MIDIProgramChangeList Application=\"Lyrant\" Version=\"1\"><Links>";
    for (int i = 0; i < children; ++i) {
        if (i == 1)
            text << "<Link Name=\"\" Url=\"[Fact]/2\"/>";
        else if (i == 2)
            text << "<Other Name=\"Two\" Url=\"\"/>";
        else
            text << "<Link Name=\"N" << i << "\" Url=\"[Fact]/" << (i + 1) << "\"/>";
    }
    return text + "</Links></MIDIProgramChangeList></Program>";
}

} // namespace

TEST(MidiProgramList, VersionTwoRoundTripInProgramOrder) {
    MidiPrograms programs;
    CountingListener listener;
    programs.addListener(&listener);
    // The lower-case list tag and second link tag show that tag case does not matter. The links
    // come as 5, 3, 5, and the last has no Url, so it must be dropped without overwriting "Five".
    auto in = programXml("<Program><midiprogramchangelist Version=\"2\"><Link Index=\"5\" Name=\"Five\" Url=\"[Fact]/5\"/>"
                  "<link Index=\"3\" Name=\"Three\" Url=\"[User]/a.xml\"/><Link Index=\"5\" Name=\"Again\"/>"
                  "</midiprogramchangelist></Program>");
    // Messages number the links from 1 in document order, so the second link for program 5 is
    // "Link 3".
    EXPECT_EQ(programs.readXml(*in), juce::StringArray("Link 3 (program 5) is skipped: it has no Url"));
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(programs.getName(3), "Three");
    EXPECT_EQ(programs.getName(5), "Five");
    EXPECT_FALSE(programs.has(4));

    // writeXml adds the list as a child of the element it is given, which is why the same element
    // can go straight back into readXml below.
    juce::XmlElement out("Program");
    programs.writeXml(out);
    const auto* list = out.getChildByName("MIDIProgramChangeList");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getStringAttribute("Version"), "2");
    // Two links remain, written by ascending program: 3 comes before 5 although 5 was read first.
    ASSERT_EQ(list->getNumChildElements(), 2);
    const auto* first = list->getChildElement(0);
    EXPECT_EQ(first->getTagName(), "Link");
    EXPECT_EQ(first->getAttributeName(0), "Index");
    EXPECT_EQ(first->getAttributeName(1), "Name");
    EXPECT_EQ(first->getAttributeName(2), "Url");
    EXPECT_EQ(first->getStringAttribute("Index"), "3");
    EXPECT_EQ(list->getChildElement(1)->getStringAttribute("Index"), "5");

    // What writeXml produces must read back without a single message, or saving and loading would
    // report problems of its own making.
    MidiPrograms copy;
    EXPECT_TRUE(copy.readXml(out).isEmpty());
    EXPECT_EQ(copy.getUrl(3), "[User]/a.xml");

    programs.clear();
    EXPECT_TRUE(programs.isEmpty());
    // An empty list adds no child at all, not an empty list element.
    juce::XmlElement none("Program");
    programs.writeXml(none);
    EXPECT_EQ(none.getNumChildElements(), 0);
    // The listener is declared after the list and is destroyed before it, so it is taken off here
    // to leave no dangling pointer behind.
    programs.removeListener(&listener);
}

TEST(MidiProgramList, VersionOneUsesPositionsUpTo128) {
    MidiPrograms programs;
    // Of 130 children, positions 0 to 127 are read. The two beyond them share one message instead
    // of getting one each.
    EXPECT_EQ(programs.readXml(*programXml(versionOne(130))),
              juce::StringArray("Links holds 130 entries; those after the 128th are skipped"));
    EXPECT_EQ(programs.getName(0), "N0");
    EXPECT_FALSE(programs.has(1)); // empty name
    EXPECT_FALSE(programs.has(2)); // empty url (tags are not compared)
    EXPECT_EQ(programs.getName(127), "N127");
    EXPECT_EQ(programs.getUrl(127), "[Fact]/128");
    // Asking for a program just past the last one is allowed and answers false.
    EXPECT_FALSE(programs.has(128));
}

// A malformed list keeps every link that reads, and every link whose preset
// does not load now (with why), replaces the whole list (one notification)
// and names each thing it skips or keeps without its preset once, with why.
TEST(MidiProgramList, MalformedListsKeepWhatReadsAndNameTheRest) {
    // Two sound links that most cases place before or after the bad one, to show that a fault
    // stops neither the links ahead of it nor those behind it.
    const juce::String good = "<Link Index=\"5\" Name=\"Five\" Url=\"[Fact]/5\"/>"
                              "<Link Index=\"7\" Name=\"Seven\" Url=\"[User]/seven.xml\"/>";
    // One malformed list with its expected outcome. The list text leaves MIDIProgramChangeList
    // open, because the loop below appends the closing tags.
    struct Case {
        const char* name;
        juce::String list;
        // Must be in ascending order, since the loop collects the linked programs by counting up
        // from 0.
        std::vector<int> kept;  // programs linked afterwards
        // The complete set of messages in any order: the loop compares the count and then looks
        // for each text.
        std::vector<const char*> problems;
    };
    const Case cases[] = {
        {"Index 128 before good links",
         "<MIDIProgramChangeList Version=\"2\"><Link Index=\"128\" Name=\"X\" Url=\"[Fact]/2\"/>" + good,
         {5, 7}, {"Link 1 is skipped: its Index 128 lies outside 0..127"}},
        {"Index 128 after good links",
         "<MIDIProgramChangeList Version=\"2\">" + good + "<Link Index=\"128\" Url=\"[Fact]/2\"/>",
         {5, 7}, {"Link 3 is skipped: its Index 128 lies outside 0..127"}},
        {"Index -1", "<MIDIProgramChangeList Version=\"2\"><Link Index=\"-1\" Url=\"[Fact]/2\"/>" + good,
         {5, 7}, {"Link 1 is skipped: its Index -1 lies outside 0..127"}},
        {"Index abc (not program 0)",
         "<MIDIProgramChangeList Version=\"2\"><Link Index=\"abc\" Url=\"[Fact]/2\"/>" + good,
         {5, 7}, {"Link 1 is skipped: its Index \"abc\" is not a whole number"}},
        {"Index 2.5", "<MIDIProgramChangeList Version=\"2\">" + good + "<Link Index=\"2.5\" Url=\"[Fact]/2\"/>",
         {5, 7}, {"Link 3 is skipped: its Index \"2.5\" is not a whole number"}},
        {"a Link without Index",
         "<MIDIProgramChangeList Version=\"2\"><Link Index=\"5\" Name=\"Five\" Url=\"[Fact]/5\"/>"
         "<Link Name=\"No index\" Url=\"[Fact]/2\"/><Link Index=\"7\" Url=\"[User]/seven.xml\"/>",
         {5, 7}, {"Link 2 is skipped: it has no Index"}},
        {"a Link without Url", "<MIDIProgramChangeList Version=\"2\">" + good + "<Link Index=\"9\" Name=\"N\"/>",
         {5, 7}, {"Link 3 (program 9) is skipped: it has no Url"}},
        // Kept with why (the preset may load later), named.
        {"a link the check refuses",
         "<MIDIProgramChangeList Version=\"2\"><Link Index=\"3\" Url=\"[Fact]/999\"/>" + good,
         {3, 5, 7}, {"Link 1 (program 3, [Fact]/999) is kept but plays nothing: refused [Fact]/999"}},
        {"two Links of one program",
         "<MIDIProgramChangeList Version=\"2\"><Link Index=\"5\" Url=\"[Fact]/1\"/>" + good,
         {5, 7}, {"Link 2 (program 5) replaces Link 1, which links the same program"}},
        {"Version 3", "<MIDIProgramChangeList Version=\"3\">" + good, {5, 7},
         {"Version \"3\" is not known; each Link is read by its Index"}},
        {"no Version", "<MIDIProgramChangeList>" + good, {5, 7},
         {"it has no Version; each Link is read by its Index"}},
        {"Version 1 holding version-2 links", "<MIDIProgramChangeList Version=\"1\">" + good, {5, 7},
         {"Version 1 has no Links; each Link is read by its Index"}},
        {"no Version, a version-1 Links list",
         "<MIDIProgramChangeList><Links><Link Name=\"A\" Url=\"[Fact]/1\"/><Link Name=\"B\" Url=\"[Fact]/999\"/>"
         "</Links>",
         {0, 1},
         {"it has no Version; Links is read by position", "program 1 ([Fact]/999) is kept but plays nothing: refused [Fact]/999"}},
        {"Version 1 with nothing to read", "<MIDIProgramChangeList Version=\"1\"><Link Url=\"[Fact]/1\"/>", {},
         {"it cannot be read: Version 1 has no Links, and it holds neither Links nor a Link with an Index"}},
        {"Version 3 with nothing to read", "<MIDIProgramChangeList Version=\"3\">", {},
         {"it cannot be read: Version \"3\" is not known, and it holds neither Links nor a Link with an Index"}},
    };
    // Stands in for the check whether a preset loads. An empty string accepts the Url and other
    // text is the reason for refusing it, which ends up both in the message and in getProblem.
    const auto check = [](const juce::String& url) {
        return url.contains("999") ? "refused " + url : juce::String();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MidiPrograms programs;
        // No case expects program 9 to remain, so a read that merged into the old list instead of
        // replacing it would fail the comparison of kept programs.
        programs.set(9, "Nine", "[Fact]/9");  // an older list goes
        CountingListener listener;
        programs.addListener(&listener);
        const auto problems =
            programs.readXml(*programXml("<Program>" + c.list + "</MIDIProgramChangeList></Program>"), check);
        EXPECT_EQ(listener.calls, 1);
        std::vector<int> kept;
        for (int p = 0; p < MidiPrograms::kNumPrograms; ++p)
            if (programs.has(p))
                kept.push_back(p);
        EXPECT_EQ(kept, c.kept);
        // A kept link remembers the reason given by the check: [Fact]/999 holds "refused
        // [Fact]/999", while an accepted link holds an empty string.
        for (int p : kept)
            EXPECT_EQ(programs.getProblem(p), check(programs.getUrl(p))) << "program " << p;
        EXPECT_EQ(problems.size(), static_cast<int>(c.problems.size())) << problems.joinIntoString("\n");
        for (const char* problem : c.problems)
            EXPECT_TRUE(problems.contains(problem)) << problem << " not in:\n" << problems.joinIntoString("\n");
        programs.removeListener(&listener);
    }
}

// A missing list element counts as an empty list and not as a fault: the old links go and no
// message is returned.
TEST(MidiProgramList, AProgramWithoutAListEmptiesIt) {
    MidiPrograms programs;
    programs.set(9, "Nine", "[Fact]/9");
    EXPECT_TRUE(programs.readXml(juce::XmlElement("Program")).isEmpty());
    EXPECT_TRUE(programs.isEmpty());
}

// Every Url set here starts with [Fact]/, so a writer that saw a half-changed link could show up
// as a Url without that start. The larger use is under a thread checker.
TEST(MidiProgramList, StateCaptureReadsWhileTheListChanges) {
    MidiPrograms programs;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            juce::XmlElement p("Program");
            programs.writeXml(p);
            // There is no child element while the list is empty, as it may be before the first
            // set, so the null test is needed.
            if (auto* list = p.getFirstChildElement())
                for (auto* link = list->getFirstChildElement(); link != nullptr; link = link->getNextElement())
                    ASSERT_TRUE(link->getStringAttribute("Url").startsWith("[Fact]/"));
        }
    });
    // The rounds go over the 128 programs again and again. Every seventh also removes one: round
    // 49 removes 147 % 128 = 19, which round 19 had set, so the reader meets links that vanish as
    // well as links that change.
    for (int round = 0; round < 2000; ++round) {
        programs.set(round % 128, "Name " + juce::String(round), "[Fact]/" + juce::String(round));
        if (round % 7 == 0)
            programs.remove((round * 3) % 128);
    }
    // The flag must be set before join(), because the reader loops until it sees it.
    stop = true;
    reader.join();
}

TEST(MidiProgramCacheTest, ParsesAssignedPresetsAndFollowsTheList) {
    TempHome home;
    filesystem::FileSystemImpl fs(home.folder().getFullPathName());
    // Factory Urls count the bank's programs from 1: [Fact]/1 is "F1" and [Fact]/2 is "Newer",
    // whose Version 9 is too high to be accepted.
    FactoryPresets factory("<Bank Version=\"1\" Application=\"Lyrant\">"
                           "<Program Version=\"6\" Application=\"Lyrant\" Name=\"F1\"><Parameters/></Program>"
                           "<Program Version=\"9\" Application=\"Lyrant\" Name=\"Newer\"><Parameters/></Program>"
                           "</Bank>");
    filesystem::PresetFileParser parser(&fs, &factory, nullptr);
    MidiPrograms programs;
    int loaderStarts = 0;
    // The first callback counts how often the cache asks for its loader, and the last supplies the
    // reason when a Url gives no preset. The cache works through pointers to the list and the
    // parser, so both are declared before it.
    presets::MidiProgramCache cache(&programs, &parser, [&] { ++loaderStarts; }, {},
                                    [](const juce::String& url) { return "no " + url; });

    // With nothing linked there is nothing to load, so the loader must not be started.
    programs.clear();
    EXPECT_EQ(loaderStarts, 0);

    // Four links for four outcomes: a preset that loads, a second program sharing its Url, a file
    // that does not exist and a preset that is too new.
    programs.set(0, "F1", "[Fact]/1");
    programs.set(1, "Same", "[Fact]/1");
    programs.set(2, "Missing", "[User]/missing.xml");
    programs.set(3, "Newer", "[Fact]/2");
    // One broadcast after four sets gives one rebuild, and so one loader start instead of four.
    programs.broadcast();
    EXPECT_EQ(loaderStarts, 1);
    ASSERT_NE(cache.getElement(0), nullptr);
    EXPECT_EQ(cache.getElement(0)->getStringAttribute("Name"), "F1");
    EXPECT_EQ(cache.getElement(0), cache.getElement(1)); // one parse per URL
    EXPECT_EQ(cache.getProblem(0), "");
    EXPECT_EQ(cache.getUrl(2), "[User]/missing.xml");
    EXPECT_EQ(cache.getElement(2), nullptr);               // did not parse
    EXPECT_EQ(cache.getProblem(2), "no [User]/missing.xml");
    EXPECT_EQ(cache.getElement(3), nullptr);               // refused
    // This text does not begin with "no ", so a refused version keeps its own reason and does not
    // take the one from the callback above.
    EXPECT_EQ(cache.getProblem(3), "Preset could not be loaded because it was created with a newer version of Lyrant.");
    // Four links name three different Urls, but the two that failed are not counted, which leaves
    // [Fact]/1.
    EXPECT_EQ(cache.getNumCachedUrls(), 1);
    EXPECT_EQ(cache.getElement(4), nullptr);

    // A user preset that appears later is picked up when its URL is assigned anew.
    auto file = home.folder().getChildFile("Lyrant/Presets/late.xml");
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE(file.replaceWithText("<Program Version=\"5\" Application=\"Lyrant\"><Parameters/></Program>"));
    programs.set(4, "Late", "[User]/late.xml");
    // Programs 0 and 1 were the two users of [Fact]/1. With both gone its element must leave the
    // cache, so the count below stays at 1 although late.xml has come in.
    programs.remove(0);
    programs.remove(1);
    programs.broadcast();
    ASSERT_NE(cache.getElement(4), nullptr);
    // The file says Version 5, so the cached element is the parser's upgraded result and not the
    // raw file content.
    EXPECT_EQ(cache.getElement(4)->getStringAttribute("Version"), "6"); // upgraded
    EXPECT_EQ(cache.getElement(0), nullptr);
    EXPECT_EQ(cache.getUrl(0), "");
    EXPECT_EQ(cache.getNumCachedUrls(), 1); // [User]/late.xml
    EXPECT_EQ(loaderStarts, 2);

    // A missing preset that comes back loads from the next look at it (a
    // program change), and is named no more.
    ASSERT_TRUE(home.folder().getChildFile("Lyrant/Presets/missing.xml")
                    .replaceWithText("<Program Version=\"6\" Application=\"Lyrant\" Name=\"Back\"><Parameters/></Program>"));
    // No broadcast precedes this call: getCurrentElement itself looks at the file again. The
    // getElement call after it must then return the newly loaded preset.
    ASSERT_NE(cache.getCurrentElement(2), nullptr);
    EXPECT_EQ(cache.getElement(2)->getStringAttribute("Name"), "Back");
    EXPECT_EQ(cache.getProblem(2), "");
}

// A program change loads what the preset's file holds at the time: the
// cached element is read again when its file changed (a new file renamed
// over it, a rewrite in place of the same size), at the next change or look
// at the files, and at the next rebuild; a file that does not load now (not a
// preset, emptied, gone, a folder in its place) holds no preset until it
// loads again. Each time the link stops loading (with why) or loads again,
// the log says so once.
TEST(MidiProgramCacheTest, APresetIsWhatItsFileHoldsNow) {
    TempHome home;
    filesystem::FileSystemImpl fs(home.folder().getFullPathName());
    filesystem::PresetFileParser parser(&fs, nullptr, nullptr);
    MidiPrograms programs;
    const auto file = home.folder().getChildFile("Lyrant/Presets/Pad.xml");
    // Collects the log lines, while the counter below counts how often the cache publishes its
    // programs anew.
    juce::StringArray lines;
    int rebuilt = 0;
    presets::MidiProgramCache cache(
        &programs, &parser, {}, [&] { ++rebuilt; },
        [&](const juce::String&) {
            // The reason is worked out from the file's state at the time of the call, so a stale
            // reason in the cache shows up as a wrong text.
            return file.isDirectory() ? "a folder" : file.existsAsFile() ? "not a preset" : "gone";
        },
        [&](const juce::String& line) { lines.add(line); });
    file.getParentDirectory().createDirectory();
    // The names used with it all have four characters, so each preset text has the same length.
    // The in-place rewrite below needs this to leave the file size unchanged.
    const auto pad = [](const char* name) {
        return "<Program Version=\"6\" Application=\"Lyrant\" Name=\"" + juce::String(name) +
               "\"><Parameters/></Program>";
    };
    const auto nameOf = [](const std::shared_ptr<const juce::XmlElement>& e) {
        return e != nullptr ? e->getStringAttribute("Name") : juce::String("(none)");
    };
    // Programs 6 and 9 share one Url, so the log must name both in a single line.
    const auto named = [](const char* what) {
        return "MIDI program list: programs 6, 9 ([User]/Pad.xml) " + juce::String(what);
    };
    ASSERT_TRUE(file.replaceWithText(pad("Pad1")));
    programs.set(6, "Pad", "[User]/Pad.xml");
    programs.set(9, "Pad again", "[User]/Pad.xml");
    programs.broadcast();
    EXPECT_EQ(nameOf(cache.getCurrentElement(6)), "Pad1");
    // Holding this pointer keeps the element alive, so a newly parsed one cannot land at the same
    // address and make the comparison below pass by chance.
    const auto first = cache.getElement(6);
    EXPECT_EQ(cache.getCurrentElement(6), first) << "an unchanged file is read again";

    // One change to the file and what must follow from it. Steps run in order on the same file, so
    // each starts from the state the previous one left.
    struct Step {
        const char* name;
        std::function<bool()> write;
        const char* holds;    // the name a change loads afterwards
        const char* problem;  // why it does not load
        juce::String line;    // named in the log, once
    };
    // A log line is due when the reason changes, not at each failed look. "Emptied" follows "not a
    // preset now" with the same reason and so logs nothing, while "gone" and "a folder" each bring
    // a new reason and a line.
    const Step steps[] = {
        {"a new file renamed over it", [&] { return file.replaceWithText(pad("Pad2")); }, "Pad2", "", {}},
        {"rewritten in place, same size", [&] {
             // JUCE opens an existing file for appending, so the position goes back to 0 to
             // overwrite the old bytes. Nothing is truncated, which works because the new text is
             // exactly as long.
             juce::FileOutputStream out(file);
             return out.openedOk() && out.setPosition(0) && out.writeText(pad("Pad3"), false, false, nullptr) &&
                    (out.flush(), out.getStatus().wasOk());
         }, "Pad3", "", {}},
        {"not a preset now", [&] { return file.replaceWithText("<Program>cut"); }, "(none)", "not a preset",
         named("plays nothing now: not a preset")},
        {"emptied", [&] { return file.replaceWithText(""); }, "(none)", "not a preset", {}},
        {"gone", [&] { return file.deleteFile(); }, "(none)", "gone", named("plays nothing now: gone")},
        {"a folder in its place", [&] { return file.createDirectory().wasOk(); }, "(none)", "a folder",
         named("plays nothing now: a folder")},
        {"back again", [&] { return file.deleteRecursively() && file.replaceWithText(pad("Pad4")); }, "Pad4", "",
         named("plays again")},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(step.write());
        lines.clear();
        const int rebuiltBefore = rebuilt;
        // Taken before the next look at the file, while the cache still holds the outcome of the
        // previous step.
        const bool loadedBefore = cache.getElement(6) != nullptr;
        EXPECT_EQ(nameOf(cache.getCurrentElement(6)), step.holds);
        // The look for program 6 has already dealt with the change. This second look at the shared
        // Url must give the same preset and add no second log line.
        EXPECT_EQ(nameOf(cache.getCurrentElement(9)), step.holds);
        EXPECT_EQ(nameOf(cache.getElement(6)), step.holds);
        EXPECT_EQ(cache.getProblem(6), step.problem);
        EXPECT_EQ(lines.joinIntoString("\n"), step.line);
        // Whether it loads changed: the linked programs are published again.
        EXPECT_EQ(rebuilt - rebuiltBefore, loadedBefore != (cache.getElement(6) != nullptr) ? 1 : 0);
    }
    // The loader's look between changes notices as a change does, once.
    lines.clear();
    ASSERT_TRUE(file.deleteFile());
    // The second call finds the same missing file and must stay silent, so the log holds one line.
    cache.checkFiles();
    cache.checkFiles();
    EXPECT_EQ(cache.getElement(6), nullptr);
    EXPECT_EQ(cache.getProblem(9), "gone");
    EXPECT_EQ(lines.joinIntoString("\n"), named("plays nothing now: gone"));
    // A rebuild reads a changed file too.
    ASSERT_TRUE(file.replaceWithText(pad("Pad5")));
    programs.broadcast();
    // getElement is used here instead of getCurrentElement, so the new name shows that the
    // broadcast caused the file to be read.
    EXPECT_EQ(nameOf(cache.getElement(6)), "Pad5");
}
