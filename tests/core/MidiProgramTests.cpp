#include "PresetTestSupport.h"

#include "core/presets/FactoryPresets.h"
#include "core/files/FileSystem.h"
#include "core/midi/MidiPrograms.h"
#include "core/presets/PresetFileParser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using presets::MidiPrograms;

namespace {

std::unique_ptr<juce::XmlElement> programXml(const juce::String& text) {
    return juce::parseXML(text);
}

struct CountingListener : Broadcaster::Listener {
    int calls = 0;
    void changed(Broadcaster&) override { ++calls; }
};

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
    auto in = programXml("<Program><midiprogramchangelist Version=\"2\"><Link Index=\"5\" Name=\"Five\" Url=\"[Fact]/5\"/>"
                  "<link Index=\"3\" Name=\"Three\" Url=\"[User]/a.xml\"/><Link Index=\"5\" Name=\"Again\"/>"
                  "</midiprogramchangelist></Program>");
    EXPECT_TRUE(programs.readXml(*in));
    EXPECT_EQ(listener.calls, 2);
    EXPECT_EQ(programs.getName(3), "Three");
    EXPECT_EQ(programs.getName(5), "Again");
    EXPECT_EQ(programs.getUrl(5), "");
    EXPECT_FALSE(programs.has(4));

    juce::XmlElement out("Program");
    programs.writeXml(out);
    const auto* list = out.getChildByName("MIDIProgramChangeList");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getStringAttribute("Version"), "2");
    ASSERT_EQ(list->getNumChildElements(), 2);
    const auto* first = list->getChildElement(0);
    EXPECT_EQ(first->getTagName(), "Link");
    EXPECT_EQ(first->getAttributeName(0), "Index");
    EXPECT_EQ(first->getAttributeName(1), "Name");
    EXPECT_EQ(first->getAttributeName(2), "Url");
    EXPECT_EQ(first->getStringAttribute("Index"), "3");
    EXPECT_EQ(list->getChildElement(1)->getStringAttribute("Index"), "5");

    MidiPrograms copy;
    EXPECT_TRUE(copy.readXml(out));
    EXPECT_EQ(copy.getUrl(3), "[User]/a.xml");

    programs.clear();
    EXPECT_TRUE(programs.isEmpty());
    juce::XmlElement none("Program");
    programs.writeXml(none);
    EXPECT_EQ(none.getNumChildElements(), 0);
    programs.removeListener(&listener);
}

TEST(MidiProgramList, VersionOneUsesPositionsUpTo128) {
    MidiPrograms programs;
    EXPECT_TRUE(programs.readXml(*programXml(versionOne(130))));
    EXPECT_EQ(programs.getName(0), "N0");
    EXPECT_FALSE(programs.has(1)); // empty name
    EXPECT_FALSE(programs.has(2)); // empty url (tags are not compared)
    EXPECT_EQ(programs.getName(127), "N127");
    EXPECT_EQ(programs.getUrl(127), "[Fact]/128");
    EXPECT_FALSE(programs.has(128));
}

TEST(MidiProgramList, BadListsStopOrChangeNothing) {
    MidiPrograms programs;
    programs.set(9, "Nine", "[Fact]/9");
    CountingListener listener;
    programs.addListener(&listener);

    EXPECT_TRUE(programs.readXml(juce::XmlElement("Program")));
    EXPECT_FALSE(programs.readXml(*programXml("<Program><MIDIProgramChangeList Version=\"3\"/></Program>")));
    EXPECT_FALSE(programs.readXml(*programXml("<Program><MIDIProgramChangeList Version=\"1\"/></Program>")));
    EXPECT_EQ(programs.getName(9), "Nine");
    EXPECT_EQ(listener.calls, 0);

    for (const char* bad : {"Index=\"128\"", "Index=\"-1\"", "Name=\"no index\""}) {
        SCOPED_TRACE(bad);
        listener.calls = 0;
        EXPECT_FALSE(programs.readXml(*programXml(juce::String("<Program><MIDIProgramChangeList Version=\"2\">"
                                                        "<Link Index=\"1\" Name=\"One\" Url=\"u\"/><Link ") +
                                           bad + "/><Link Index=\"2\" Name=\"Two\" Url=\"v\"/>"
                                                 "</MIDIProgramChangeList></Program>")));
        EXPECT_TRUE(programs.has(1));
        EXPECT_FALSE(programs.has(2));
        EXPECT_FALSE(programs.has(9));
        EXPECT_EQ(listener.calls, 1);
    }
    programs.removeListener(&listener);
}

TEST(MidiProgramList, StateCaptureReadsWhileTheListChanges) {
    MidiPrograms programs;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            juce::XmlElement p("Program");
            programs.writeXml(p);
            if (auto* list = p.getFirstChildElement())
                for (auto* link = list->getFirstChildElement(); link != nullptr; link = link->getNextElement())
                    ASSERT_TRUE(link->getStringAttribute("Url").startsWith("[Fact]/"));
        }
    });
    for (int round = 0; round < 2000; ++round) {
        programs.set(round % 128, "Name " + juce::String(round), "[Fact]/" + juce::String(round));
        if (round % 7 == 0)
            programs.remove((round * 3) % 128);
    }
    stop = true;
    reader.join();
}

TEST(MidiProgramCacheTest, ParsesAssignedPresetsAndFollowsTheList) {
    TempHome home;
    filesystem::FileSystemImpl fs(home.folder().getFullPathName());
    FactoryPresets factory("<Bank Version=\"1\" Application=\"Lyrant\">"
                           "<Program Version=\"6\" Application=\"Lyrant\" Name=\"F1\"><Parameters/></Program>"
                           "<Program Version=\"9\" Application=\"Lyrant\" Name=\"Newer\"><Parameters/></Program>"
                           "</Bank>");
    filesystem::PresetFileParser parser(&fs, &factory, nullptr);
    MidiPrograms programs;
    int loaderStarts = 0;
    presets::MidiProgramCache cache(&programs, &parser, [&] { ++loaderStarts; });

    programs.clear();
    EXPECT_EQ(loaderStarts, 0);

    programs.set(0, "F1", "[Fact]/1");
    programs.set(1, "Same", "[Fact]/1");
    programs.set(2, "Missing", "[User]/missing.xml");
    programs.set(3, "Newer", "[Fact]/2");
    programs.broadcast();
    EXPECT_EQ(loaderStarts, 1);
    ASSERT_NE(cache.getElement(0), nullptr);
    EXPECT_EQ(cache.getElement(0)->getStringAttribute("Name"), "F1");
    EXPECT_EQ(cache.getElement(0), cache.getElement(1)); // one parse per URL
    EXPECT_EQ(cache.getUrl(2), "[User]/missing.xml");
    EXPECT_EQ(cache.getElement(2), nullptr);               // did not parse
    EXPECT_EQ(cache.getElement(3), nullptr);               // refused: not stored
    EXPECT_EQ(cache.getNumCachedUrls(), 2);
    EXPECT_EQ(cache.getElement(4), nullptr);

    // A user preset that appears later is picked up when its URL is assigned anew.
    auto file = home.folder().getChildFile("Lyrant/Presets/late.xml");
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE(file.replaceWithText("<Program Version=\"5\" Application=\"Lyrant\"><Parameters/></Program>"));
    programs.set(4, "Late", "[User]/late.xml");
    programs.remove(0);
    programs.remove(1);
    programs.broadcast();
    ASSERT_NE(cache.getElement(4), nullptr);
    EXPECT_EQ(cache.getElement(4)->getStringAttribute("Version"), "6"); // upgraded
    EXPECT_EQ(cache.getElement(0), nullptr);
    EXPECT_EQ(cache.getUrl(0), "");
    EXPECT_EQ(cache.getNumCachedUrls(), 2); // [User]/missing.xml and [User]/late.xml
    EXPECT_EQ(loaderStarts, 2);
}
