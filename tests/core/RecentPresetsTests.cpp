/*
 * Checks the recent preset list, the editor double's handling of a closing preset manager, and the
 * saving of partsets to disk. The list tests add URLs in memory, pass them through a
 * juce::PropertySet under a current or an older key, and compare the order that comes back. The
 * other tests build a DocumentState over a CoreDouble, so a value set on the core is what a backup
 * restores or a partset file stores. Each test creates its own objects, and nothing carries over
 * between them.
 */
#include "EditorServicesDouble.h"
#include "PresetTestSupport.h"

#include "core/files/FileSystem.h"
#include "core/presets/PresetFileParser.h"
#include "core/presets/Partsets.h"
#include "core/presets/PresetListCache.h"
#include "core/presets/RecentPresets.h"

#include <gtest/gtest.h>

#include <stdexcept>

using testing_support::CoreDouble;
using testing_support::EditorServicesDouble;

TEST(RecentPresetList, AddKeepsMostRecentFirstWithinTheMaximum) {
    RecentPresets recent(3);
    // The second "[Fact]/2" moves the existing entry to the front, giving 2, 3, 1. Adding 4 to the
    // full list then pushes out 1, not 2.
    for (const char* url : {"[Fact]/1", "[Fact]/2", "[Fact]/3", "[Fact]/2", "[Fact]/4"})
        recent.add(url);
    EXPECT_EQ(recent.getUrls(), (juce::StringArray{"[Fact]/4", "[Fact]/2", "[Fact]/3"}));
    recent.add("[fact]/4"); // equality is exact
    // The lower-case spelling counts as a new entry, so "[Fact]/3" falls off the end.
    EXPECT_EQ(recent.getUrls(), (juce::StringArray{"[fact]/4", "[Fact]/4", "[Fact]/2"}));
}

TEST(RecentPresetList, SettingsRoundTripAndOlderKey) {
    juce::PropertySet settings;
    RecentPresets recent(20);
    recent.add("[User]/a.xml");
    recent.add("[Fact]/7");
    // Saving has to remove this value: an XML list left under the older key would be loaded in
    // place of the newly saved one.
    settings.setValue("RecentPresets", "old");
    recent.save(&settings);
    EXPECT_FALSE(settings.containsKey("RecentPresets"));
    const auto stored = settings.getXmlValue("RecentFiles");
    // The lines below dereference the pointer, so a null must end the test here.
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->getTagName(), "PRESETS");
    ASSERT_EQ(stored->getNumChildElements(), 2);
    EXPECT_EQ(stored->getChildElement(0)->getTagName(), "PRESET");
    // Elements are stored in list order, so child 0 is the newest entry.
    EXPECT_EQ(stored->getChildElement(0)->getStringAttribute("path"), "[Fact]/7");

    RecentPresets other(20);
    other.load(&settings);
    EXPECT_EQ(other.getUrls(), recent.getUrls());

    // The older key wins while present.
    settings.setValue("RecentPresets", "<PRESETS><PRESET path=\"[Fact]/1\"/></PRESETS>");
    // Loading replaces the contents: the two entries read before are gone, not joined by a third.
    other.load(&settings);
    EXPECT_EQ(other.getUrls(), juce::StringArray{"[Fact]/1"});
    other.load(nullptr);
    EXPECT_EQ(other.size(), 0);
    // This passes if saving to null settings simply returns.
    other.save(nullptr);
}

TEST(RecentPresetList, KeepsTheTwentyNewestAndReadsTheOlderForms) {
    RecentPresets recent(20);
    // The 21st add drops p1, which leaves p21 at index 0 and p2 at index 19.
    for (int i = 1; i <= 21; ++i)
        recent.add("[User]/p" + juce::String(i) + ".xml");
    ASSERT_EQ(recent.getCount(), 20);
    EXPECT_EQ(recent.get(0), "[User]/p21.xml");
    EXPECT_EQ(recent.get(19), "[User]/p2.xml");

    juce::PropertySet settings;
    recent.save(&settings);
    RecentPresets loaded(20);
    loaded.load(&settings);
    EXPECT_EQ(loaded.getUrls(), recent.getUrls());

    // Plain quoted text under the older key, beside an XML "RecentFiles":
    // the XML wins; alone, the quoted list is read without its quote marks.
    juce::PropertySet plain;
    // The comma inside the first pair of quotes belongs to the path, so this text holds two
    // entries, not three.
    plain.setValue("RecentPresets", "\"[User]/a,b.xml\",\"[Fact]/3\"");
    loaded.load(&plain);
    EXPECT_EQ(loaded.getUrls(), (juce::StringArray{"[User]/a,b.xml", "[Fact]/3"}));
    // Of the three children only the first is kept: OTHER has the wrong tag and the last path is
    // empty.
    plain.setValue("RecentFiles", "<PRESETS><PRESET path=\"[Fact]/9\"/><OTHER path=\"x\"/><PRESET path=\"\"/></PRESETS>");
    loaded.load(&plain);
    EXPECT_EQ(loaded.getUrls(), juce::StringArray{"[Fact]/9"});
    loaded.save(&plain);
    EXPECT_FALSE(plain.containsKey("RecentPresets"));

    // A stored list is taken as written; a maximum of 0 keeps nothing.
    plain.setValue("RecentFiles", "<PRESETS><PRESET path=\"[Fact]/1\"/><PRESET path=\"[Fact]/1\"/></PRESETS>");
    loaded.load(&plain);
    EXPECT_EQ(loaded.getCount(), 2);
    loaded.clear();
    EXPECT_EQ(loaded.getCount(), 0);
    RecentPresets none(0);
    none.add("[Fact]/1");
    EXPECT_EQ(none.getCount(), 0);
}

TEST(EditorServicesDoubleTest, BrowserCancelRestoresTheBackupAndOkWritesPrograms) {
    CoreDouble core;
    DocumentState doc(nullptr, &core.modified, nullptr, core.params.get(), &core, &core.history, nullptr, 6, &core);
    doc.resetToDefault();
    presets::MidiPrograms programs;
    EditorServicesDouble editor(&doc, &programs);

    core.setValue(0, 0, 0.4f);
    // The backup is taken between the two values, so a cancel has to bring back 0.4 and not 0.9.
    // The cancel also uses the backup up.
    doc.saveBackup();
    core.setValue(0, 0, 0.9f);
    editor.presetManagerClosed(false);
    EXPECT_FLOAT_EQ(core.getValue(0), 0.4f);
    EXPECT_FALSE(doc.hasBackup());

    programs.set(1, "One", "[Fact]/1");
    editor.editingPrograms = true;
    // An edited entry without a value clears its program, which is why program 1 is filled first.
    // An entry with an item fills its program, here 4.
    editor.editedPrograms[1] = std::nullopt;
    editor.editedPrograms[4] = presets::MidiPrograms::Item{"Four", "[Fact]/4"};
    editor.presetManagerClosed(true);
    EXPECT_FALSE(programs.has(1));
    EXPECT_EQ(programs.getUrl(4), "[Fact]/4");
    EXPECT_EQ(editor.calls, (std::vector<std::string>{"closed cancel", "closed ok"}));
    EditorServices::cancelModalComponents();
}

TEST(PartsetFiles, SavedUnderThePartFolderAndReplacedWhole) {
    // Declared first and so destroyed last, after the file system and parser that work inside its
    // folder.
    TempHome home;
    CoreDouble core;
    filesystem::FileSystemImpl fs(home.folder().getFullPathName());
    filesystem::PresetFileParser parser(&fs, nullptr, nullptr);
    DocumentState doc(nullptr, &core.modified, nullptr, core.params.get(), &core, &core.history, nullptr, 6, &core);
    PartsetDescriptor part("Osc", "Oscillator", 0, 0);
    part.addElement(partset::makeParameterElement(2, "Shape", core, core));

    core.setValue(2, 0, 0.75f);
    const auto file = savePartsetFile(doc, parser, fs, part, "Bright");
    // The folder takes the descriptor's first name, "Osc", not "Oscillator". The "[Part]/" URL
    // below leads to this same file.
    EXPECT_EQ(file, home.folder().getChildFile("Lyrant/Partsets/Osc/Bright.xml"));
    const auto back = parser.loadPartset(part, "[Part]/Osc/Bright.xml");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getStringAttribute("Name"), "Bright");
    EXPECT_EQ(back->getChildByName("Parameters")->getStringAttribute("Shape"), "0.75");

    // An empty name, one that would climb out of the part's folder and one with a comma must each
    // throw.
    for (const char* bad : {"", "../x", "a,b"})
        EXPECT_THROW(savePartsetFile(doc, parser, fs, part, bad), std::runtime_error) << bad;

    PresetListCache cache(&fs, nullptr);
    EXPECT_EQ(cache.getFileSystem(), &fs);
}
