/*
 * Checks how settings are read, written, imported from older files and recovered when a file is
 * damaged. The accessor tests work on a null store or on a PropertySet in memory. The file tests
 * put files under a temporary home, open a store on them and look at the values, the report and
 * what is on disk afterwards. Destroying a store writes its pending changes, so a test has to end
 * one store before it reads the file, replaces it or opens it again.
 */
#include "core/resources/ProductInfo.h"
#include "core/files/SettingsFile.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/TempHome.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Settings text with `levels` elements nested inside one value.
std::string nestedSettings(int levels)
{
    // Small in bytes however deep it goes: a level adds 7 characters, so 10000 levels are about 70
    // kB.
    std::string text = "<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"AudioSetup\">";
    for (int i = 0; i < levels; ++i)
        text += "<a>";
    for (int i = 0; i < levels; ++i)
        text += "</a>";
    // Author comes after the nested value, so it can be read only if the parser got through all
    // the levels.
    return text + "</VALUE><VALUE name=\"Author\" val=\"Someone\"/></PROPERTIES>\n";
}

// Files a user may find where a settings file should be. `make` puts one at
// the path; `bytes` is its content when it is a regular file.
struct HostileFile
{
    // Names the case in failure messages.
    const char* what;
    std::function<void(const juce::File&)> make;
    std::string bytes;
    // The file type lstat should report, both at the original path and after the file was moved.
    mode_t type = S_IFREG;
};

std::vector<HostileFile> hostileFiles()
{
    // The bytes are captured by value because the returned entry is used long after this call. The
    // folder is created here as a legacy file's folder may not exist yet.
    auto regular = [](const char* what, std::string bytes) {
        return HostileFile{what, [bytes](const juce::File& f) {
                               f.getParentDirectory().createDirectory();
                               std::ofstream(f.getFullPathName().toStdString(), std::ios::binary) << bytes;
                           },
                           bytes};
    };
    // 97 is odd, so the pattern runs through all 256 byte values, zero included, before it
    // repeats: 13, 110, 207, 48 and so on.
    std::string binary = "PROP";
    for (int i = 0; i < 600; ++i)
        binary += static_cast<char>((i * 97 + 13) & 0xff);
    // The order counts: the FIFO and the link need an existing parent folder, and where a test
    // does not create it, the regular files before them do. The link's target is its own name, so
    // following it never reaches a file.
    return {
        regular("10000 levels", nestedSettings(10000)),
        regular("20000 levels", nestedSettings(20000)),
        regular("30000 levels", nestedSettings(30000)),
        regular("truncated", "<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"Author\" val=\"Someone\"/><VAL"),
        regular("empty", ""),
        regular("binary", binary),
        {"FIFO", [](const juce::File& f) { ::mkfifo(f.getFullPathName().toRawUTF8(), 0600); }, "", S_IFIFO},
        {"directory", [](const juce::File& f) { f.createDirectory(); }, "", S_IFDIR},
        {"symbolic link loop", [](const juce::File& f) { ::symlink(f.getFileName().toRawUTF8(), f.getFullPathName().toRawUTF8()); },
         "", S_IFLNK},
    };
}

// A file that cannot be opened gives an empty string, the same as an empty file. Use it on regular
// files only: reading a FIFO without a writer would block.
std::string bytesOf(const juce::File& f)
{
    std::ifstream in(f.getFullPathName().toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// lstat looks at the link itself, so a link loop is reported as S_IFLNK instead of failing. 0
// means that nothing is at the path.
mode_t typeOf(const juce::File& f)
{
    struct stat st{};
    return ::lstat(f.getFullPathName().toRawUTF8(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// Writes the XML directly, without a store, so that a test can plant old versions and keys. An
// existing file is replaced. A failed assertion leaves only this helper: the test is marked as
// failed but goes on.
void writeProperties(const juce::File& file, std::initializer_list<std::pair<const char*, const char*>> values)
{
    juce::XmlElement root("PROPERTIES");
    for (const auto& [key, value] : values)
    {
        auto* e = root.createNewChildElement("VALUE");
        e->setAttribute("name", key);
        e->setAttribute("val", value);
    }
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE(root.writeTo(file));
}

// Gives each test its own home folder and a running JUCE.
class SettingsTest : public ::testing::Test
{
protected:
    // Both settings are shared by the whole process. Without the reset, a test that runs after an
    // instrument build test would see the other preset key and default.
    void TearDown() override
    {
        product::setInstrumentBuild(false);
        product::setGlobalWrapperType(juce::AudioProcessor::wrapperType_Undefined);
    }

    // Even the file for all users lies under the temporary home, so tests can write it and change
    // its mode. Nothing is created here.
    GlobalSettings::Locations locations() const
    {
        GlobalSettings::Locations l;
        l.settingsFile = home.folder().getChildFile(".config/Orvane/Lyrant.xml");
        l.userLegacyFile = home.folder().getChildFile("Orvane/Lyrant.xml");
        l.commonLegacyFile = home.folder().getChildFile("var/Orvane/Lyrant.xml");
        return l;
    }

    // Declared before the JUCE initialiser, so the folder is there before JUCE starts and is
    // removed after it has shut down.
    TempHome home;
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_F(SettingsTest, NullStoreGivesDefaultsAndIgnoresWrites)
{
    using namespace GlobalSettings;
    // The default of an effect build; an instrument build has another one.
    EXPECT_EQ(getDefaultPreset(nullptr), "[Fact]/108");
    EXPECT_FALSE(getModalPresetBrowser(nullptr));
    EXPECT_EQ(getAudioSetup(nullptr), nullptr);
    EXPECT_FALSE(hasWindowPosition(nullptr));
    EXPECT_EQ(getWindowPosition(nullptr), juce::Point<int>());
    EXPECT_FALSE(getFullScreen(nullptr));
    EXPECT_EQ(getAuthor(nullptr), "");
    EXPECT_EQ(getPresetCategories(nullptr).toString(), "Bass,Ensemble,FX,Keys,Lead,Pad,String,Synth");
    EXPECT_TRUE(getDeletedFactoryPresets(nullptr).isEmpty());
    EXPECT_TRUE(getFavourites(nullptr).isEmpty());
    EXPECT_TRUE(getDeletedFactoryPartsets(nullptr, "Delay").isEmpty());
    EXPECT_EQ(getLibraryRoot(nullptr), "");
    EXPECT_EQ(getCarbonAUInterface(nullptr), 1);
    EXPECT_FALSE(getGlobalCrashHandler(nullptr));

    // Nothing to compare: each setter only has to return without touching the null store.
    setDefaultPreset(nullptr, "[User]/x.xml");
    setAudioSetup(nullptr, nullptr);
    setWindowPosition(nullptr, {1, 2});
    setFullScreen(nullptr, true);
    setAuthor(nullptr, "me");
    setPresetCategories(nullptr, TagList("a"));
    setDeletedFactoryPresets(nullptr, URLs("a"));
    setFavourites(nullptr, URLs("a"));
    setDeletedFactoryPartsets(nullptr, "Delay", {"a"});
}

TEST_F(SettingsTest, TypedAccessorsStoreText)
{
    using namespace GlobalSettings;
    // In memory only, with case-sensitive key names.
    juce::PropertySet s(false);

    setWindowPosition(&s, {40, -7});
    EXPECT_EQ(s.getValue("WindowX"), "40");
    EXPECT_EQ(getWindowPosition(&s), juce::Point<int>(40, -7));
    setFullScreen(&s, true);
    EXPECT_EQ(s.getValue("FullScreen"), "1");
    s.setValue("FullScreen", "true"); // booleans read as integers
    EXPECT_FALSE(getFullScreen(&s));
    // A stored text that is not a number reads as 0. The default of 1 applies only when the key is
    // missing.
    s.setValue("CarbonAUInterface", "abc");
    EXPECT_EQ(getCarbonAUInterface(&s), 0);

    // An empty value counts as unset and gives the default.
    setDefaultPreset(&s, "");
    EXPECT_EQ(getDefaultPreset(&s), "[Fact]/108");
    setDefaultPreset(&s, "[User]/Pads/a.xml");
    EXPECT_EQ(s.getValue("DefaultPresetFX"), "[User]/Pads/a.xml");

    // The element is stored as text and parsed again on reading, so the result is a new object
    // that is compared by content.
    juce::XmlElement device("DEVICESETUP");
    device.setAttribute("deviceType", "ALSA");
    setAudioSetup(&s, &device);
    auto back = getAudioSetup(&s);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isEquivalentTo(&device, false));

    // An empty list means the eight default categories, not none.
    s.setValue("PresetCategories", "");
    EXPECT_EQ(getPresetCategories(&s).size(), 8);
    // Categories come back sorted without regard to case, without the empty entry and the second
    // Pad.
    s.setValue("PresetCategories", "Pad,bass,,Pad,Arp");
    EXPECT_EQ(getPresetCategories(&s).toString(), "Arp,bass,Pad");

    // URLs keep their order, and "X" is dropped as a repeat of "x".
    s.setValue("Favourites", "x,X,y");
    EXPECT_EQ(getFavourites(&s).toString(), "x,y");
    setFavourites(&s, URLs("[Fact]/3,[User]/a.xml"));
    EXPECT_EQ(s.getValue("Favourites"), "[Fact]/3,[User]/a.xml");

    // Partset names are compared with case, unlike URLs: "a" and "A" both stay, while the second
    // "a" and the blank go. Storing an empty list removes the key.
    s.setValue("DeletedFactoryPartsetsDelay", "a,A,a, ,b");
    EXPECT_EQ(getDeletedFactoryPartsets(&s, "Delay").joinIntoString(","), "a,A,b");
    setDeletedFactoryPartsets(&s, "Delay", {});
    EXPECT_FALSE(s.containsKey("DeletedFactoryPartsetsDelay"));

    // A position counts only when both keys are there.
    s.setValue("WindowX", 3);
    s.removeValue("WindowY");
    EXPECT_FALSE(hasWindowPosition(&s));
}

// The two builds use different keys, DefaultPreset and DefaultPresetFX, so a change made by one
// leaves the other's default alone.
TEST_F(SettingsTest, BuildDecidesDefaultPresetKeyAndCrashHandlerDefault)
{
    using namespace GlobalSettings;
    juce::PropertySet s(false);
    s.setValue("DefaultPresetFX", "[Fact]/3");

    product::setInstrumentBuild(true);
    EXPECT_EQ(getDefaultPreset(&s), "[Fact]/46");
    setDefaultPreset(&s, "[Fact]/7");
    EXPECT_EQ(s.getValue("DefaultPreset"), "[Fact]/7");
    EXPECT_EQ(s.getValue("DefaultPresetFX"), "[Fact]/3");

    // With nothing stored the wrapper type decides: off in a VST host, on in the standalone
    // program. A stored value wins over both.
    product::setGlobalWrapperType(juce::AudioProcessor::wrapperType_VST);
    EXPECT_FALSE(getGlobalCrashHandler(&s));
    product::setGlobalWrapperType(juce::AudioProcessor::wrapperType_Standalone);
    EXPECT_TRUE(getGlobalCrashHandler(&s));
    s.setValue("GlobalCrashHandler", "0");
    EXPECT_FALSE(getGlobalCrashHandler(&s));
}

TEST_F(SettingsTest, OpenFollowsXdgConfigHome)
{
    const auto expectedDefault = home.folder().getChildFile(".config/Orvane/Lyrant.xml");
    const auto custom = home.folder().getChildFile("custom");
    struct Case
    {
        // Keeps "unset" apart from "set but empty"; both must lead to the default folder.
        std::optional<juce::String> env; // none: unset
        juce::File expected;
    };
    const Case cases[] = {
        {juce::String(), expectedDefault},
        {std::nullopt, expectedDefault},
        {juce::String("relative/config"), expectedDefault}, // never resolved against the working folder
        {custom.getFullPathName(), custom.getChildFile("Orvane/Lyrant.xml")},
    };
    for (const auto& c : cases)
    {
        if (c.env)
            home.set("XDG_CONFIG_HOME", *c.env);
        else
            home.unset("XDG_CONFIG_HOME");
        EXPECT_EQ(GlobalSettings::defaultLocations().settingsFile, c.expected) << c.env.value_or("(unset)");
    }

    // The loop ended with the custom folder set. Empty again, the variable sends the store to the
    // default path checked below.
    home.set("XDG_CONFIG_HOME", "");
    {
        auto store = GlobalSettings::open();
        GlobalSettings::setAuthor(store.get(), "Someone");
    } // destroying the store writes it
    ASSERT_TRUE(expectedDefault.existsAsFile());
    auto xml = juce::parseXML(expectedDefault);
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasTagName("PROPERTIES"));
    auto reopened = GlobalSettings::open();
    EXPECT_EQ(GlobalSettings::getAuthor(reopened.get()), "Someone");
    // Opening a store records the program's version. This literal is repeated in two tests below
    // and has to change with it.
    EXPECT_EQ(reopened->getValue("Version"), "1.15.2");
    EXPECT_EQ(GlobalSettings::defaultLocations().userLegacyFile, home.folder().getChildFile("Orvane/Lyrant.xml"));
}

// The store writes the framework's settings format byte for byte (files of
// older builds and the framework read it), and keeps every value: one that
// declares entities stays text (parsed, it would expand them without bound).
TEST_F(SettingsTest, SavedSettingsKeepTheFrameworksFormatAndEveryValue)
{
    const auto l = locations();
    // One value needs escaping, one is XML itself and one is plain text, so the comparison covers
    // different ways of writing a value.
    const std::pair<const char*, const char*> values[] = {
        {"Author", "Me & you <3"},
        {"AudioSetup", "<DEVICESETUP deviceType=\"JACK\" audioDeviceRate=\"48000.0\"/>"},
        {"Favourites", "[User]/A.xml,[User]/B.xml"},
    };
    // JUCE's own PropertiesFile writes the reference, with the same options and the same order of
    // values. Both objects are gone before the settings file is opened again.
    const auto framework = l.settingsFile.getSiblingFile("framework.xml");
    {
        juce::PropertiesFile reference(framework, GlobalSettings::storeOptions(framework.getParentDirectory()));
        GlobalSettings::Store store(l.settingsFile, GlobalSettings::storeOptions(l.settingsFile.getParentDirectory()));
        for (const auto& [key, value] : values)
        {
            reference.setValue(key, value);
            store.setValue(key, value);
        }
        ASSERT_TRUE(reference.save());
        ASSERT_TRUE(store.save());
    }
    EXPECT_EQ(l.settingsFile.loadFileAsString(), framework.loadFileAsString());

    // The entity names itself twice, so each round of expansion would double the references: 1, 2,
    // 4, 8.
    const juce::String entities = "<!DOCTYPE x [<!ENTITY a \"&a;&a;\">]><x>&a;</x>";
    {
        auto store = GlobalSettings::open(l);
        store->setValue("Notes", entities);
        ASSERT_TRUE(store->save());
    }
    auto store = GlobalSettings::open(l);
    for (const auto& [key, value] : values)
        EXPECT_EQ(store->getValue(key), value) << key;
    EXPECT_EQ(store->getValue("Notes"), entities);

    // Settings the next start would refuse as too large are not written.
    const auto before = l.settingsFile.loadFileAsString();
    // Far above what a save accepts. The refusal has to come before the file is touched, so the
    // earlier content is compared below.
    store->setValue("Notes", juce::String(std::string(17 * 1024 * 1024, 'n')));
    EXPECT_FALSE(store->save());
    EXPECT_EQ(store->getSaveError(), "the preferences would be too large to be read again");
    EXPECT_EQ(l.settingsFile.loadFileAsString(), before);
    // Without the large value, the store can be written when it is destroyed.
    store->removeValue("Notes");
}

// A burst of changes (stars, recent presets and the window's place share
// the store) is written the delay after its first change: the delay used to
// start again at each change, and a change every few seconds was never
// written until the burst ended (a kill then lost all of it). Here a change
// every 100 ms for 1.5 s with a delay of 300 ms.
TEST_F(SettingsTest, ABurstOfChangesIsWrittenTheDelayAfterItsFirstChange)
{
    const auto file = home.folder().getChildFile("burst/Lyrant.xml");
    auto options = GlobalSettings::storeOptions(file.getParentDirectory());
    // The first change is due for writing at about 300 ms, which is near round 3. If each change
    // restarted the delay, nothing would be written in the 15 rounds, as they are only 100 ms
    // apart.
    options.millisecondsBeforeSaving = 300;
    GlobalSettings::Store store(file, options);
    juce::StringArray firstWritten;
    for (int i = 0; i < 15; ++i)
    {
        store.setValue("Favourites", "[User]/P" + juce::String(i) + ".xml");
        // The wait has to run the message loop, since the delayed save happens there; a plain
        // sleep would hold it back.
        const auto end = juce::Time::getMillisecondCounterHiRes() + 100;
        test_support::pumpMessagesUntil([&] { return juce::Time::getMillisecondCounterHiRes() >= end; }, 1000);
        if (firstWritten.isEmpty() && file.existsAsFile())
            firstWritten.add(juce::String(i));
    }
    ASSERT_FALSE(firstWritten.isEmpty()) << "nothing written during the burst";
    // Round 10 is about one second in, which leaves a slow machine some room but still lies within
    // the burst.
    EXPECT_LT(firstWritten[0].getIntValue(), 10) << "written only late in the burst";
    // The changes after that save are written too, the delay after the first of them.
    EXPECT_TRUE(test_support::pumpMessagesUntil(
        [&] { return file.loadFileAsString().contains("[User]/P14.xml"); }, 5000));
}

// Favourites whose file or folder name holds a "," were split at it when read
// back (the list is stored comma-joined): they were shown until the next
// start. Such URLs are written quoted and come back whole through the file;
// lists without them keep the form older builds read and wrote.
TEST_F(SettingsTest, FavouritesWithCommasInTheirNamesComeBackAfterARestart)
{
    const auto l = locations();
    // Commas in a file name, a folder and a bank path, quotes with and without a comma, a plain
    // entry and a name beyond ASCII. The last literal is split because the "a" after \xb1 would
    // otherwise be read as another hex digit.
    const juce::StringArray favourites{"[User]/comma,name.xml", "[User]/a,b/x.xml", "[UsBk]/a,b/Bank.xml/2",
                                       "[User]/say \"hi\", twice.xml", "[User]/\"quoted\"", "[Fact]/3",
                                       juce::String(juce::CharPointer_UTF8("[User]/Se\xc3\xb1" "al/x.xml"))};
    {
        auto store = GlobalSettings::open(l);
        // Added one by one, because the constructor from text would split the names at their
        // commas.
        URLs urls;
        for (const auto& url : favourites)
            urls.add(url);
        GlobalSettings::setFavourites(store.get(), urls);
        ASSERT_TRUE(store->save());
    }
    auto store = GlobalSettings::open(l);
    // Joined with a separator that none of the names contains, so a name split at its comma shows
    // up as a difference.
    auto read = [&store] { return GlobalSettings::getFavourites(store.get()).toArray().joinIntoString(" | "); };
    EXPECT_EQ(read(), favourites.joinIntoString(" | "));

    // Lists stored today read as before.
    const std::pair<const char*, juce::StringArray> stored[] = {
        {"[Fact]/3,[User]/a.xml", {"[Fact]/3", "[User]/a.xml"}},
        {"[User]/x\"y.xml,[Fact]/1", {"[User]/x\"y.xml", "[Fact]/1"}},
        {"\"[User]/open.xml,[Fact]/1", {"\"[User]/open.xml", "[Fact]/1"}},
        {"\"[User]/a\"b,[Fact]/1", {"\"[User]/a\"b", "[Fact]/1"}},
        {"x,X,,y, ", {"x", "y"}},
    };
    for (const auto& [text, urls] : stored)
    {
        store->setValue("Favourites", text);
        EXPECT_EQ(read(), urls.joinIntoString(" | ")) << text;
    }
    GlobalSettings::setFavourites(store.get(), URLs("[Fact]/3,[User]/a.xml"));
    EXPECT_EQ(store->getValue("Favourites"), "[Fact]/3,[User]/a.xml");
}

TEST_F(SettingsTest, FirstOpenImportsOlderFiles)
{
    const auto l = locations();
    writeProperties(l.userLegacyFile, {{"Author", "user"}, {"LibraryRoot", "/music"}});
    // Author is in both older files, so its value shows which one wins. The mode set below gives
    // write access to the owner only; otherwise the file would be ignored.
    writeProperties(l.commonLegacyFile, {{"Author", "common"}, {"Theme", "Dark"}});
    ::chmod(l.commonLegacyFile.getFullPathName().toRawUTF8(), 0644);

    auto store = GlobalSettings::open(l);
    EXPECT_EQ(store->getValue("Author"), "common"); // the all-users file wins
    EXPECT_EQ(store->getValue("LibraryRoot"), "/music");
    EXPECT_EQ(store->getValue("Theme"), "Dark");
    EXPECT_FALSE(l.userLegacyFile.exists());
    EXPECT_TRUE(l.commonLegacyFile.exists()); // shared by every user: never deleted
    EXPECT_TRUE(l.settingsFile.existsAsFile()); // saved before the old file went
    store.reset();

    // Later opens import nothing.
    writeProperties(l.userLegacyFile, {{"Author", "again"}});
    // The settings file exists now, so the user's older file is neither read nor deleted.
    store = GlobalSettings::open(l);
    EXPECT_EQ(store->getValue("Author"), "common");
    EXPECT_TRUE(l.userLegacyFile.exists());
}

TEST_F(SettingsTest, AllUsersFileWritableByOthersIsIgnored)
{
    const auto l = locations();
    writeProperties(l.commonLegacyFile, {{"LibraryRoot", "/tmp/planted"}});
    ::chmod(l.commonLegacyFile.getFullPathName().toRawUTF8(), 0666);
    // Differs from the import above by mode 0666: when other users can write the file, none of its
    // values is taken over.
    auto store = GlobalSettings::open(l);
    EXPECT_FALSE(store->containsKey("LibraryRoot"));
}

TEST_F(SettingsTest, VersionChangeClearsOnlyFactoryDefaultPreset)
{
    struct Case
    {
        const char* version;
        const char* preset;
        const char* stored; // after opening
    };
    // The program is at 1.15.2. A change in the last part only (1.15.0) keeps the factory number;
    // 1.14.9 and 2 clear it. A user preset is a path and stays.
    const Case cases[] = {
        {"1.14.9", "[Fact]/12", ""},
        {"1.15.0", "[Fact]/12", "[Fact]/12"},
        {"1.14.9", "[User]/Pads/Mine.xml", "[User]/Pads/Mine.xml"},
        {"2", "[Fact]/12", ""},
    };
    const auto l = locations();
    for (const auto& c : cases)
    {
        // The previous round's store is already destroyed, so its last write cannot overwrite this
        // file.
        writeProperties(l.settingsFile, {{"Version", c.version}, {"DefaultPresetFX", c.preset}});
        auto store = GlobalSettings::open(l);
        EXPECT_EQ(store->getValue("DefaultPresetFX"), c.stored) << c.version << " " << c.preset;
        EXPECT_EQ(store->getValue("Version"), "1.15.2");
        if (juce::String(c.stored).isEmpty())
            EXPECT_EQ(GlobalSettings::getDefaultPreset(store.get()), "[Fact]/108");
    }
}

TEST_F(SettingsTest, LegacyWindowKeysAreRenamed)
{
    const auto l = locations();
    // Keys are case-sensitive, so windowX and WindowX can stand side by side. The old spelling
    // wins: 40 replaces 10.
    writeProperties(l.settingsFile, {{"windowX", "40"}, {"WindowX", "10"}, {"windowY", "5"}, {"fullScreen", "1"}});
    auto store = GlobalSettings::open(l);
    EXPECT_EQ(store->getValue("WindowX"), "40");
    EXPECT_EQ(store->getValue("WindowY"), "5");
    EXPECT_EQ(store->getValue("FullScreen"), "1");
    EXPECT_FALSE(store->containsKey("windowX"));
    EXPECT_FALSE(store->containsKey("windowY"));
    EXPECT_FALSE(store->containsKey("fullScreen"));
}

TEST_F(SettingsTest, UnreadableFileGivesEmptyStore)
{
    const auto l = locations();
    l.settingsFile.getParentDirectory().createDirectory();
    // Ends inside an attribute, so it cannot be parsed.
    l.settingsFile.replaceWithText("<PROPERTIES><VALUE name=");
    auto store = GlobalSettings::open(l);
    EXPECT_EQ(GlobalSettings::getAuthor(store.get()), "");
    EXPECT_EQ(store->getValue("Version"), "1.15.2");
    // The write that replaces the damaged file leaves a copy of it behind.
    ASSERT_TRUE(store->save());
    EXPECT_EQ(l.settingsFile.getSiblingFile("Lyrant.xml.damaged").loadFileAsString(), "<PROPERTIES><VALUE name=");
    EXPECT_TRUE(GlobalSettings::open(l)->isValidFile());
}

TEST_F(SettingsTest, HostileSettingsFilesAreSetAsideAndKept)
{
    const auto l = locations();
    l.settingsFile.getParentDirectory().createDirectory();
    const auto cases = hostileFiles();
    // Entry i belongs to case i; the contents are compared after the loop.
    std::vector<juce::File> copies;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.make(l.settingsFile);
        // Makes sure the test's own file was really created.
        ASSERT_EQ(typeOf(l.settingsFile), c.type);

        GlobalSettings::OpenReport report;
        auto store = GlobalSettings::open(l, &report);
        ASSERT_NE(store, nullptr);
        EXPECT_TRUE(report.damaged);
        EXPECT_EQ(GlobalSettings::getAuthor(store.get()), "");
        // Each damaged file gets its own copy: earlier ones stay.
        const auto copy = l.settingsFile.getSiblingFile(
            copies.empty() ? juce::String("Lyrant.xml.damaged") : "Lyrant.xml.damaged-" + juce::String(copies.size() + 1));
        // Added only after the name was built, so the count is that of the earlier rounds: in the
        // third round two copies exist and the name ends in "-3".
        copies.push_back(copy);
        // The entry itself is moved: a FIFO, folder or link keeps its type.
        EXPECT_EQ(typeOf(copy), c.type);
        ASSERT_EQ(report.messages.size(), 1);
        EXPECT_TRUE(report.messages[0].contains(l.settingsFile.getFullPathName()));
        EXPECT_TRUE(report.messages[0].contains("set aside as " + copy.getFullPathName())) << report.messages[0];

        // The new store is small and loads again.
        ASSERT_TRUE(store->save());
        // The limit shows that none of the damaged content was carried over.
        EXPECT_LT(l.settingsFile.getSize(), 1000);
        store.reset();
        GlobalSettings::OpenReport again;
        EXPECT_NE(GlobalSettings::open(l, &again), nullptr);
        EXPECT_FALSE(again.damaged);
        // Frees the path: mkfifo and symlink fail if something is already there.
        l.settingsFile.deleteFile();
    }
    // Compared after the last round, so a later round that overwrote an earlier copy would be
    // noticed.
    for (std::size_t i = 0; i < cases.size(); ++i)
        if (cases[i].type == S_IFREG)
            EXPECT_EQ(bytesOf(copies[i]), cases[i].bytes) << cases[i].what;
    // Deep but allowed nesting still loads.
    l.settingsFile.replaceWithText(nestedSettings(100));
    GlobalSettings::OpenReport report;
    auto store = GlobalSettings::open(l, &report);
    EXPECT_FALSE(report.damaged);
    EXPECT_EQ(GlobalSettings::getAuthor(store.get()), "Someone");
}

// Puts the same files at the user's older path. The settings file itself is not at fault, so the
// report has a message but is not marked as damaged.
TEST_F(SettingsTest, UnreadableLegacyFileIsKeptAndNothingImported)
{
    const auto l = locations();
    for (const auto& c : hostileFiles())
    {
        SCOPED_TRACE(c.what);
        c.make(l.userLegacyFile);
        GlobalSettings::OpenReport report;
        auto store = GlobalSettings::open(l, &report);
        ASSERT_NE(store, nullptr);
        EXPECT_FALSE(report.damaged);
        EXPECT_EQ(GlobalSettings::getAuthor(store.get()), "");
        EXPECT_EQ(typeOf(l.userLegacyFile), c.type); // still there
        if (c.type == S_IFREG)
            EXPECT_EQ(bytesOf(l.userLegacyFile), c.bytes);
        ASSERT_EQ(report.messages.size(), 1);
        EXPECT_TRUE(report.messages[0].contains(l.userLegacyFile.getFullPathName() + " cannot be read")) << report.messages[0];
        EXPECT_TRUE(report.messages[0].contains("nothing imported, the file is kept")) << report.messages[0];
        store.reset(); // writes the new store; the older file stays
        EXPECT_TRUE(l.settingsFile.existsAsFile());
        EXPECT_EQ(typeOf(l.userLegacyFile), c.type);
        // Import happens only while there is no settings file, so it is removed for the next
        // round.
        l.settingsFile.deleteFile();
        // Removes a link without following it, and a folder as well as a file.
        std::filesystem::remove_all(l.userLegacyFile.getFullPathName().toStdString());
    }
}

TEST_F(SettingsTest, RelativeLibraryRootIsUnset)
{
    // Absolute paths, "~" and paths starting with "~/" are returned as stored. Relative paths and
    // another user's home read as empty.
    const std::pair<const char*, const char*> cases[] = {
        {"/music/lib", "/music/lib"}, {"~/Music", "~/Music"}, {"~", "~"},
        {"Music", ""},                {"./lib", ""},          {"../lib", ""}, {"~other/lib", ""},
    };
    juce::PropertySet s(false);
    for (const auto& [stored, expected] : cases)
    {
        s.setValue("LibraryRoot", stored);
        EXPECT_EQ(GlobalSettings::getLibraryRoot(&s), expected) << stored;
    }
}

TEST_F(SettingsTest, TreeOpennessRoundTrips)
{
    struct Item : juce::TreeViewItem
    {
        // Two levels below the root: two children, the first with two of its own.
        explicit Item(juce::String n, int depth = 0) : name(std::move(n))
        {
            // The root gets root0 and root1. At depth 1 only a name ending in 0 gets children, so
            // root0 has root00 and root01, and root1 has none.
            for (int i = 0; i < 2 && depth < 2 && (depth == 0 || name.endsWith("0")); ++i)
                addSubItem(new Item(name + juce::String(i), depth + 1));
        }
        bool mightContainSubItems() override { return getNumSubItems() > 0; }
        // The saved state finds items by this name, so a second tree built the same way can take
        // it over.
        juce::String getUniqueName() const override { return name; }
        juce::String name;
    };
    juce::PropertySet s(false);
    {
        juce::TreeView tree;
        Item root("root");
        tree.setRootItem(&root);
        tree.setRootItemVisible(false);
        root.setOpen(true);
        root.getSubItem(0)->setOpen(true);
        GlobalSettings::saveTreeOpenness(&s, tree, "Folders");
        // The item is declared after the tree and is destroyed first, so it has to be detached or
        // the tree would keep a pointer to it.
        tree.setRootItem(nullptr);
    }
    EXPECT_TRUE(s.getValue("Folders").startsWith("<"));
    juce::TreeView tree;
    Item root("root");
    tree.setRootItem(&root);
    tree.setRootItemVisible(false);
    // Restores into new items. That root1 stays closed shows that the saved state is applied, not
    // that everything is opened.
    GlobalSettings::restoreTreeOpenness(&s, tree, "Folders");
    EXPECT_TRUE(root.isOpen());
    EXPECT_TRUE(root.getSubItem(0)->isOpen());
    EXPECT_FALSE(root.getSubItem(1)->isOpen());
    tree.setRootItem(nullptr);
}

TEST(TagListAndURLs, ListRules)
{
    EXPECT_EQ(TagList("Pad,bass,Pad,Lead").toString(), "bass,Lead,Pad");
    TagList tags("Pad,Lead");
    // Renaming a tag to itself succeeds, but not to another existing tag. The old name has to
    // match in case, so "pad" is not found, while contains and remove ignore case.
    EXPECT_TRUE(tags.rename("Pad", "Pad"));
    EXPECT_FALSE(tags.rename("Pad", "Lead"));
    EXPECT_FALSE(tags.rename("pad", "Keys"));
    EXPECT_TRUE(tags.rename("Pad", "Arp"));
    EXPECT_EQ(tags.toString(), "Arp,Lead");
    EXPECT_TRUE(tags.contains("lead"));
    tags.remove("LEAD");
    EXPECT_EQ(tags.toString(), "Arp");
    // An index past the end gives an empty string.
    EXPECT_EQ(tags.get(5), "");

    URLs urls("a,b,,A, ,c");
    EXPECT_EQ(urls.toString(), "a,b,c");
    // Next and previous wrap around at the ends. For a URL not in the list they give the first and
    // the last entry.
    EXPECT_EQ(urls.getNext("c"), "a");
    EXPECT_EQ(urls.getPrevious("a"), "c");
    EXPECT_EQ(urls.getNext("x"), "a");
    EXPECT_EQ(urls.getPrevious("x"), "c");
    // Already there as "b", so the size stays 3.
    urls.add("B");
    EXPECT_EQ(urls.size(), 3);
    URLs copy(urls);
    copy.remove("B");
    EXPECT_EQ(copy.toString(), "a,c");
    EXPECT_EQ(URLs().getNext("a"), "");
    EXPECT_FALSE(URLs().contains(""));
}

} // namespace
