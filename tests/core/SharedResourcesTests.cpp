/*
 * Exercises the embedded resource packages end to end: loading and logging, path lookup, and the
 * fonts, drawings, texts and images taken from them. The objects involved are singletons that load
 * on first use, so the fixture deletes them around each test, and the log under the temporary home
 * shows what was loaded and in what order. Failed lookups are compared by exception text. The
 * final two tests pin down the data itself: the factory bank's XML and the binary layout of the
 * wavetable file.
 */
#include "core/files/LogFile.h"
#include "core/resources/SharedResources.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// The order matters: SharedResources outlasts the holders, and the log file goes last so that it
// still exists while the others are torn down.
void deleteResourceSingletons()
{
    SvgResourceHolder::deleteInstance();
    ImageResourceHolder::deleteInstance();
    StringResourceHolder::deleteInstance();
    FontHolder::deleteInstance();
    SharedResources::deleteInstance();
    logging::LogFile::deleteInstance();
}

// Members are built before SetUp and destroyed after TearDown, so both deletions run with the
// temporary home in place and JUCE initialised. The one in SetUp clears instances left by earlier
// code.
class SharedResourcesTest : public ::testing::Test
{
protected:
    void SetUp() override { deleteResourceSingletons(); }
    void TearDown() override { deleteResourceSingletons(); }

    juce::StringArray logLines() const
    {
        juce::StringArray l;
        l.addLines(home.folder().getChildFile(".config/.logs/Orvane/Lyrant.log").loadFileAsString());
        return l;
    }

    // Messages of the log's entries, in order.
    juce::StringArray logMessages() const
    {
        juce::StringArray messages;
        // Lines without the separator are skipped. The cut is at the first one, so later
        // separators stay part of the message.
        for (const auto& line : logLines())
            if (line.contains(" - "))
                messages.add(line.fromFirstOccurrenceOf(" - ", false, false));
        return messages;
    }

    TempHome home;
    juce::ScopedJuceInitialiser_GUI juce;
};

// The text is copied into the result before the exception object dies. Other exception types pass
// through and fail the test, and a call that throws nothing yields a marker that shows up in the
// comparison.
std::string sharedErrorOf(const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    return "(no error)";
}

TEST_F(SharedResourcesTest, FirstUseLoadsThePackagesOnce)
{
    // Keeps the address, not the text: the same address on the second call shows that the cached
    // string was returned, not a second equal one.
    const auto* text = &getCachedResourceText("plugin/default.xml");
    const juce::StringArray expected = {"Loading static shared resources", "Loading file framework.rsb",
                                        "Loading file plugin.rsb", "Loading file linux32.rsb",
                                        "Static shared resources loaded OK"};
    EXPECT_EQ(logMessages(), expected);

    EXPECT_EQ(&getCachedResourceText("plugin/default.xml"), text);
    EXPECT_EQ(logMessages(), expected);
    EXPECT_TRUE(text->startsWith("<?xml"));
}

TEST_F(SharedResourcesTest, PathsAndListing)
{
    auto* r = SharedResources::getInstance();
    EXPECT_TRUE(r->exists("plugin/default.xml"));
    EXPECT_FALSE(r->exists("plugins/default.xml"));
    EXPECT_FALSE(r->exists("plugin/Default.xml"));
    // The message depends on where the lookup fails. An unknown folder reports the whole path,
    // while inside a known folder just the part after the last slash is named, so
    // plugin/a/none.svg gives none.svg.
    EXPECT_EQ(sharedErrorOf([&] { r->getData("nosuch/x.svg"); }), "Could not find file nosuch/x.svg");
    EXPECT_EQ(sharedErrorOf([&] { r->getData("plugin/a/none.svg"); }), "Could not find file none.svg");

    const auto framework = r->listFiles("framework");
    EXPECT_EQ(framework.size(), 32);
    EXPECT_EQ(framework[0], "add.svg");
    EXPECT_TRUE(r->listFolders("plugin").isEmpty());
    EXPECT_TRUE(r->listFiles("nosuch").isEmpty());
    EXPECT_EQ(r->listFiles("plugin"),
              juce::StringArray({"Font-Bold.ttf", "Font-Light.ttf", "Font-Regular.ttf", "Font-Semibold.ttf", "I.svg",
                                 "II.svg", "Oswald.ttf", "Poppins-Medium.ttf", "Poppins-Regular.ttf", "cross.svg",
                                 "default.xml", "licences.txt", "logo.svg", "power.svg", "tick.svg", "wt.raw"}));
    EXPECT_EQ(getCachedResourceText("linux32/file.txt").length(), 20);
    EXPECT_EQ(SharedResources::platformBundleName(), "linux32");
}

TEST_F(SharedResourcesTest, DamagedPackageStopsLoadingAndIsLogged)
{
    auto table = linkedPackages();
    const std::uint8_t damaged[] = {'z', 'R', 'b', 'X', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Entry 1 is the plugin package, between framework and linux32. The replacement has a wrong
    // id, its end points one past the last byte, and the array is declared before r so that it
    // outlives it.
    table[1].start = damaged;
    table[1].end = damaged + sizeof(damaged);
    SharedResources r(table);
    // Packages loaded before the bad one stay usable, and the one after it is not even attempted.
    EXPECT_TRUE(r.exists("framework/undo.svg"));
    EXPECT_FALSE(r.exists("plugin/default.xml"));
    EXPECT_FALSE(r.exists("linux32/file.txt"));
    const auto messages = logMessages();
    EXPECT_TRUE(messages.contains("Resource file contains invalid header id."));
    EXPECT_FALSE(messages.contains("Loading file linux32.rsb"));
    EXPECT_FALSE(messages.contains("Static shared resources loaded OK"));
}

TEST_F(SharedResourcesTest, FontsComeFromThePackage)
{
    auto* fonts = FontHolder::getInstance();
    // The family is the one stored in the typeface and need not match the file name asked for:
    // Oswald.ttf reports Roboto Condensed.
    struct Case
    {
        std::function<juce::Font()> get;
        const char* family;
    };
    const Case cases[] = {
        {[&] { return fonts->getLight(); }, "Open Sans"},
        {[&] { return fonts->getRegular(); }, "Open Sans"},
        {[&] { return fonts->getRegular2(); }, "Open Sans"},
        {[&] { return fonts->getSemibold(); }, "Open Sans"},
        {[&] { return fonts->getBold(); }, "Open Sans"},
        {[&] { return fonts->getNamedFont("Oswald"); }, "Roboto Condensed"},
        {[&] { return fonts->getNamedFont("Poppins-Medium"); }, "Manrope"},
        {[&] { return fonts->getNamedFont("Poppins-Regular"); }, "Manrope"},
    };
    for (const auto& c : cases)
    {
        const auto font = c.get();
        EXPECT_FLOAT_EQ(font.getHeight(), 14.5f);
        EXPECT_TRUE(font.getTypefaceName().startsWith(c.family)) << font.getTypefaceName();
        EXPECT_GT(font.getStringWidthFloat("Lyrant"), 10.0f);
    }
    EXPECT_EQ(fonts->getRegular().getTypefacePtr(), fonts->getRegular2().getTypefacePtr());

    // A failed lookup must leave the holder usable, hence the valid request straight after it.
    EXPECT_EQ(sharedErrorOf([&] { fonts->getNamedFont("Missing"); }), "Could not find file Missing.ttf");
    EXPECT_TRUE(fonts->getNamedFont("Oswald").getTypefaceName().startsWith("Roboto Condensed"));

    // These heights follow 14.5 * 2^(step / 13): thirteen steps up double it to 29, thirteen down
    // halve it to 7.25.
    const std::pair<int, float> steps[] = {{0, 14.5f}, {13, 29.0f}, {-13, 7.25f}, {26, 58.0f}};
    for (const auto& [step, height] : steps)
        EXPECT_FLOAT_EQ(FontHolder::heightForStep(step), height) << step;
}

TEST_F(SharedResourcesTest, DrawingsTextsAndImages)
{
    auto* svgs = SvgResourceHolder::getInstance();
    for (const auto& name : SharedResources::getInstance()->listFiles("framework"))
    {
        auto* drawing = svgs->get("framework/" + name);
        ASSERT_NE(drawing, nullptr);
        if (name == "midi.svg")
        {
            EXPECT_NE(drawing->findChildWithID("outer"), nullptr);
            EXPECT_NE(drawing->findChildWithID("inner"), nullptr);
        }
        else
        {
            EXPECT_NE(drawing->findChildWithID("icon"), nullptr) << name;
        }
        EXPECT_FALSE(drawing->getDrawableBounds().isEmpty()) << name;
    }
    for (const auto* name : {"cross", "I", "II", "logo", "power", "tick"})
        EXPECT_NE(svgs->get(juce::String("plugin/") + name + ".svg")->findChildWithID("icon"), nullptr) << name;

    // Repeated calls to get return one shared object, so a change made through it would reach its
    // other users. getDrawableCopy gives the caller a separate object to own.
    auto* undo = svgs->get("framework/undo.svg");
    EXPECT_EQ(svgs->get("framework/undo.svg"), undo);
    auto copy = svgs->getDrawableCopy("framework/undo.svg");
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy.get(), undo);
    EXPECT_EQ(sharedErrorOf([&] { svgs->get("framework/none.svg"); }), "Could not find file none.svg");

    // The texts map each byte to one code point; the licence notices ship with the fonts.
    const auto& licences = getCachedResourceText("plugin/licences.txt");
    EXPECT_TRUE(licences.contains("Apache License"));
    EXPECT_TRUE(licences.contains("SIL Open Font License"));
    // Five bytes become three characters: 0xe9 and 0xff turn into the code points of the same
    // value, and the zero ends the text, so the 'z' is dropped.
    const std::uint8_t latin[] = {'a', 0xe9, 0xff, 0, 'z'};
    const auto decoded = StringResourceHolder::textFromBytes(latin, sizeof(latin));
    ASSERT_EQ(decoded.length(), 3);
    EXPECT_EQ(decoded[1], 0xe9);
    EXPECT_EQ(decoded[2], 0xff);

    // No image ships yet: an SVG is no image the framework can decode.
    auto* images = ImageResourceHolder::getInstance();
    EXPECT_FALSE(images->get("plugin/logo.svg")->isValid());
    EXPECT_EQ(sharedErrorOf([&] { images->get("plugin/none.png"); }), "Could not find file none.png");
}

TEST_F(SharedResourcesTest, FactoryBankIsEmbedded)
{
    auto bank = juce::parseXML(getCachedResourceText("plugin/default.xml"));
    ASSERT_NE(bank, nullptr);
    EXPECT_TRUE(bank->hasTagName("Bank"));
    EXPECT_EQ(bank->getStringAttribute("Version"), "1");
    EXPECT_EQ(bank->getStringAttribute("Application"), "Lyrant");
    EXPECT_EQ(bank->getNumChildElements(), 109);
    for (auto* program : bank->getChildIterator())
    {
        EXPECT_TRUE(program->hasTagName("Program"));
        EXPECT_EQ(program->getStringAttribute("Version"), "6");
        EXPECT_EQ(program->getStringAttribute("Application"), "Lyrant");
        EXPECT_TRUE(program->getStringAttribute("Name").isNotEmpty());
        EXPECT_NE(program->getChildByName("Parameters"), nullptr);
    }
    // Texts are decoded byte by byte, so a UTF-8 character of several bytes would come out as
    // several wrong ones. Pure ASCII reads the same either way.
    const auto data = SharedResources::getInstance()->getData("plugin/default.xml");
    for (std::uint32_t i = 0; i < data.size; ++i)
        ASSERT_LT(data.data[i], 0x80) << "non-ASCII byte at " << i;
}

TEST_F(SharedResourcesTest, WavetableDirectory)
{
    const auto wt = SharedResources::getInstance()->getData("plugin/wt.raw");
    ASSERT_EQ(wt.size, 128768u);
    // The first 2048 bytes are a directory of 128 records of 16 bytes; 16-bit samples fill the
    // rest, here (128768 - 2048) / 2 = 63360.
    const std::uint32_t sampleCount = (wt.size - 2048) / 2;
    // The four fields are the index of the first sample, the period in samples at 44100 Hz, the
    // number of samples, and the frequency in Hz. memcpy avoids any demand on alignment.
    auto record = [&](int k, int field) {
        std::uint32_t bits;
        std::memcpy(&bits, wt.data + 16 * k + 4 * field, 4);
        return bits;
    };
    auto asFloat = [](std::uint32_t bits) {
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    };
    auto sample = [&](std::uint32_t i) {
        std::int16_t s;
        std::memcpy(&s, wt.data + 2048 + 2 * i, 2);
        return s;
    };
    EXPECT_EQ(sample(0), 0);
    EXPECT_EQ(sample(1), 0);
    for (int field = 0; field < 4; ++field)
        EXPECT_EQ(record(127, field), 0u);

    std::uint32_t previousEnd = 2;
    for (int k = 20; k <= 126; k += 2)
    {
        SCOPED_TRACE(k);
        const auto first = static_cast<std::int32_t>(record(k, 0));
        const float period = asFloat(record(k, 1));
        const auto count = static_cast<std::int32_t>(record(k, 2));
        const float freq = asFloat(record(k, 3));
        EXPECT_NEAR(freq, 440.0 * std::pow(2.0, (k - 69) / 12.0), 1e-3 * freq);
        EXPECT_NEAR(period, 44100.0 / freq, 1e-3);
        // Every position of the cycle and the Hermite read's neighbours stay
        // inside this table's own samples.
        const auto cycle = static_cast<std::int32_t>(std::ceil(4.0f * period));
        EXPECT_GE(first - 1, static_cast<std::int32_t>(previousEnd));
        EXPECT_GE(count, cycle + 3);
        // Works back from first to where the table's samples begin; tables must lie back to back
        // after the two zero samples. For note 20, four periods of about 1698.99 round up to 6796,
        // and 6816 - 6796 - 12 = 8 samples precede first. With the start at 2, first is 10 and the
        // table ends at 6818.
        const auto start = static_cast<std::uint32_t>(first) - (static_cast<std::uint32_t>(count - cycle) - 12);
        EXPECT_EQ(start, previousEnd);
        previousEnd = start + static_cast<std::uint32_t>(count);
        EXPECT_LE(static_cast<std::uint32_t>(first + cycle + 2), previousEnd);
        EXPECT_LE(previousEnd, sampleCount);
    }
    EXPECT_NEAR(asFloat(record(20, 1)), 1698.9937f, 1e-2);
    EXPECT_EQ(record(20, 2), 6816u);
}

} // namespace
