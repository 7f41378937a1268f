// The user's own files through the real plug-ins: settings and presets that
// are damaged or are not plain files leave the host running, keep what the
// user had and say so in the log. Each test has a fresh HOME; the host's
// threads run with their normal stack sizes.
#include "PluginTestSupport.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace {

using lyrant::vsthost::VstPlugin;
namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeAll(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

bool finite(const lyrant::vsthost::AudioChannels& out) {
    for (const auto& channel : out)
        for (float v : channel)
            if (!std::isfinite(v))
                return false;
    return !out.empty();
}

class UserFiles : public plugin_tests::FreshHomeTest {
protected:
    fs::path settingsFile() const { return home / ".config" / "Orvane" / "Lyrant.xml"; }
    fs::path logFile() const { return home / ".config" / ".logs" / "Orvane" / "Lyrant.log"; }
    fs::path presets() const { return home / ".local" / "share" / "Orvane" / "Lyrant" / "Presets"; }

    void writeSettings(const std::string& values) {
        writeAll(settingsFile(), "<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"Version\" val=\"1.15.2\"/>" +
                                     values + "</PROPERTIES>\n");
    }
};

TEST_F(UserFiles, DeeplyNestedSettingsAreSetAsideAndTheEffectRuns) {
#ifndef LYRANT_FX_VST
    GTEST_SKIP() << "the product's plug-ins are not built";
#else
    // One damaged file after another: each gets its own copy.
    const int depths[] = {10000, 20000, 30000};
    for (std::size_t i = 0; i < std::size(depths); ++i) {
        SCOPED_TRACE(depths[i]);
        std::string nested;
        for (int d = 0; d < depths[i]; ++d)
            nested += "<a>";
        for (int d = 0; d < depths[i]; ++d)
            nested += "</a>";
        writeSettings("<VALUE name=\"Author\" val=\"Someone\"/><VALUE name=\"AudioSetup\">" + nested + "</VALUE>");
        const std::string original = readAll(settingsFile());
        {
            auto p = VstPlugin::load(LYRANT_FX_VST, 44100.0, 512);
            EXPECT_TRUE(finite(p->render(1024)));
        }
        std::string copy = settingsFile().string() + ".damaged";
        if (i > 0)
            copy.append("-").append(std::to_string(i + 1));
        EXPECT_EQ(readAll(copy), original);
        EXPECT_LT(fs::file_size(settingsFile()), 4096u); // a fresh store, not a rewrite of the nesting
        const auto log = readAll(logFile());
        EXPECT_NE(log.find("Preferences file " + settingsFile().string() + " cannot be read (it is not well-formed XML "
                           "or is nested too deeply): set aside as " + copy),
                  std::string::npos);
        EXPECT_NE(log.find("Preferences opened with defaults"), std::string::npos);
    }
#endif
}

TEST_F(UserFiles, FifoAsDefaultPresetOrProgramListEntryDoesNotHang) {
#ifndef LYRANT_INSTRUMENT_VST
    GTEST_SKIP() << "the product's plug-ins are not built";
#else
    fs::create_directories(presets());
    ASSERT_EQ(::mkfifo((presets() / "pipe.xml").c_str(), 0600), 0);

    // The FIFO as the default preset: construction completes without it.
    writeSettings("<VALUE name=\"DefaultPreset\" val=\"[User]/pipe.xml\"/>");
    {
        auto p = VstPlugin::load(LYRANT_INSTRUMENT_VST, 44100.0, 512);
        p->noteOn(0, 60, 100);
        EXPECT_TRUE(finite(p->render(2048)));
    }
    auto log = readAll(logFile());
    const auto loading = log.find("Loading preset from [User]/pipe.xml");
    ASSERT_NE(loading, std::string::npos);
    EXPECT_NE(log.find("Preset could not be loaded.", loading), std::string::npos);

    // The FIFO in the program-change list of the default preset: the link is
    // named and kept, a program change to it changes nothing, the host closes.
    const std::string bank = readAll(LYRANT_FACTORY_BANK);
    const auto start = bank.find("<Program ");
    const auto end = bank.find("</Program>", start);
    ASSERT_NE(end, std::string::npos);
    writeAll(presets() / "list.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + bank.substr(start, end - start) +
                 "<MIDIProgramChangeList Version=\"2\"><Link Index=\"1\" Name=\"Pipe\" Url=\"[User]/pipe.xml\"/>"
                 "<Link Index=\"2\" Name=\"Five\" Url=\"[Fact]/5\"/></MIDIProgramChangeList></Program>\n");
    writeSettings("<VALUE name=\"DefaultPreset\" val=\"[User]/list.xml\"/>");
    {
        auto p = VstPlugin::load(LYRANT_INSTRUMENT_VST, 44100.0, 512);
        p->programChange(0, 1);
        p->noteOn(100, 60, 100);
        EXPECT_TRUE(finite(p->render(4096)));
        p->programChange(0, 2);
        EXPECT_TRUE(finite(p->render(4096)));
    }
    log = readAll(logFile());
    EXPECT_NE(log.find("Preset [User]/list.xml: MIDI program list: Link 1 (program 1, [User]/pipe.xml) is kept but "
                       "plays nothing: it is not a regular file"),
              std::string::npos);
    EXPECT_EQ(log.find("(program 2, "), std::string::npos);
    EXPECT_TRUE(fs::is_fifo(presets() / "pipe.xml"));
#endif
}

}  // namespace
