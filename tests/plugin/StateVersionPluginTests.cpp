// The document version of a state chunk the host sets: a version that is no
// number in range is a damaged chunk and a newer one is refused as newer;
// either way nothing changes and the log says why. Older versions are still
// upgraded, the current one applies as it is. A state of an earlier version
// that names its preset by Name alone is compared with that preset.
#include "EnsemblePluginSupport.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#if defined(LYRANT_FX_VST)

using namespace ensemble_plugin;

namespace {

enum : int { kL1Volume = 87, kL2Volume = 88 };

using plugin_tests::occurrences;
using plugin_tests::readText;

// The chunk's text with the first Version attribute (the Program's) set to `version`.
std::vector<uint8_t> withVersion(const std::vector<uint8_t>& chunk, const std::string& version) {
    std::string xml(chunk.begin() + 8, chunk.end() - 1);
    const std::string attribute = " Version=\"6\"";
    const auto at = xml.find(attribute);
    EXPECT_NE(at, std::string::npos);
    xml.replace(at, attribute.size(), " Version=\"" + version + "\"");
    return plugin_tests::stateChunk(xml);
}

// A VST 2 file in chunk form holding the XML text as a state chunk: "CcnK",
// its kind at byte 8, the chunk's size (big-endian) just before chunkOffset
// (60 for an fxp, 160 for an fxb), then the chunk.
std::string vstFile(const char* kind, const std::string& xml, std::size_t chunkOffset) {
    const auto chunk = plugin_tests::stateChunk(xml);
    std::string file(chunkOffset, '\0');
    file.replace(0, 4, "CcnK");
    file.replace(8, 4, kind);
    for (std::size_t i = 0; i < 4; ++i)
        file[chunkOffset - 4 + i] = static_cast<char>(chunk.size() >> (24 - 8 * i));
    return file + std::string(chunk.begin(), chunk.end());
}

}  // namespace

TEST_F(EnsemblePlugin, StateVersionsOutOfRangeAreRefusedAndLogged) {
    const std::filesystem::path log = home / ".config" / ".logs" / "Orvane" / "Lyrant.log";
    const char* damaged = "does not appear to contain valid preset data";
    const char* newer = "created with a newer version";
    struct Case {
        const char* version;
        const char* refusal;  // null: applied
    };
    const Case cases[] = {{"99999999999999999999", damaged},
                          {"NaN", damaged},
                          {"-5", damaged},
                          {"", damaged},
                          {"6.5", damaged},
                          {"7", newer},
                          {"2147483647", newer},
                          {"6", nullptr},
                          {"5", nullptr}};
    auto p = load(LYRANT_FX_VST);
    // What is set before each chunk, and what the chunk holds: the six values
    // an upgrade from an old document changes differ from both.
    auto before = dry();
    before[kOutputVolume] = 0.3f;
    before[kL1Volume] = before[kL2Volume] = 0.2f;
    auto inChunk = before;
    inChunk[kOutputVolume] = 0.9f;
    setAll(*p, inChunk);
    const std::vector<uint8_t> chunk = p->getChunk();

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("Version \"") + c.version + "\"");
        setAll(*p, before);
        std::vector<float> values(95);
        for (int i = 0; i < 95; ++i)
            values[static_cast<std::size_t>(i)] = p->getParameter(i);
        const std::size_t logged = c.refusal != nullptr ? occurrences(readText(log), c.refusal) : 0;
        p->setChunk(withVersion(chunk, c.version));
        if (c.refusal != nullptr) {
            for (int i = 0; i < 95; ++i)
                EXPECT_EQ(p->getParameter(i), values[static_cast<std::size_t>(i)]) << i;
            // The failure is logged once the message thread has the state's remainder.
            bool seen = false;
            for (int tries = 0; tries < 500 && !seen; ++tries) {
                p->idle();
                seen = occurrences(readText(log), c.refusal) > logged;
                if (!seen)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_TRUE(seen) << "the refusal is not logged";
        } else {
            EXPECT_FLOAT_EQ(p->getParameter(kOutputVolume), 0.9f);
            // Version 5 is upgraded: its one step switches the three effects on.
            const float effectsOn = std::string(c.version) == "5" ? 1.0f : 0.0f;
            for (int index : {kChorusOn, kPhaserOn, kDelayOn})
                EXPECT_EQ(p->getParameter(index), effectsOn) << index;
            EXPECT_FLOAT_EQ(p->getParameter(kL1Volume), 0.2f);
        }
    }
}

// A state of an earlier version that names its preset by Name alone (no
// place, no Modified record, as a MusE project saved by an earlier build):
// compared with the factory preset of that name, else with the one user
// preset of that name anywhere in the library (an XML program or bank, an
// fxp or an fxb); marked when none is found or the library holds several,
// the default document's name compared with the default. Such states used to
// restore unmarked, and the next save recorded Modified="0" for good. The
// mark shows in the next state's record.
TEST_F(EnsemblePlugin, AStateNamingItsPresetByNameAloneIsComparedWithThatPreset) {
    using plugin_tests::textOf;
    using plugin_tests::withProgramAttribute;
    using plugin_tests::without;
    using plugin_tests::withValue;
    std::string factory;
    {
        auto first = load(LYRANT_FX_VST);
        factory = textOf(first->getChunk());
    }
    ASSERT_NE(factory.find("FactoryName=\"FX All Effects\""), std::string::npos) << factory;
    ASSERT_EQ(factory.find("InputGain=\"0.5\""), std::string::npos) << "the test's user presets must differ";
    const auto byNameAlone = [](const std::string& xml, const std::string& name) {
        return withProgramAttribute(without(without(without(without(xml, "FactoryUrl"), "FactoryName"), "Modified"),
                                            "FileUrl"),
                                    "Name", name);
    };
    // The library: U1 in a subfolder, "Twice" in two places, and a user
    // preset that bears the factory preset's name with other values.
    const auto presets = home / ".local" / "share" / "Orvane" / "Lyrant" / "Presets";
    std::filesystem::create_directories(presets / "Mine");
    const auto user = [&](const char* name) { return withValue(byNameAlone(factory, name), "InputGain", "0.5"); };
    std::ofstream(presets / "Mine" / "U1.xml") << user("U1");
    std::ofstream(presets / "Twice.xml") << user("Twice");
    std::ofstream(presets / "Mine" / "Twice.xml") << user("Twice");
    std::ofstream(presets / "FX All Effects.xml") << user("FX All Effects");
    // One preset in each other kind of user file: the lookup finds them too.
    const auto inBank = [&](const char* name) {
        auto program = user(name);
        if (program.rfind("<?xml", 0) == 0)
            program.erase(0, program.find("?>") + 2);
        return "<Bank Version=\"1\" Application=\"Lyrant\">" + program + "</Bank>";
    };
    std::ofstream(presets / "Mine" / "Banked.xml") << inBank("UBank");
    std::ofstream(presets / "Mine" / "One.fxp", std::ios::binary) << vstFile("FPCh", user("UFxp"), 60);
    std::ofstream(presets / "Mine" / "Two.fxb", std::ios::binary) << vstFile("FBCh", inBank("UFxb"), 160);
    const std::string untitled = "<Program Version=\"6\" Application=\"Lyrant\" Name=\"untitled preset\">";

    struct Case {
        const char* what;
        std::string state;
        bool marked;
    };
    const Case cases[] = {
        {"the factory preset as it is", byNameAlone(factory, "FX All Effects"), false},
        {"the factory preset edited", withValue(byNameAlone(factory, "FX All Effects"), "InputGain", "0.3"), true},
        {"U1 as its file", user("U1"), false},
        {"U1 edited", withValue(user("U1"), "InputGain", "0.3"), true},
        {"a name two user presets bear", user("Twice"), true},
        {"a preset of a user bank as its file", user("UBank"), false},
        {"a preset of a user bank edited", withValue(user("UBank"), "InputGain", "0.3"), true},
        {"a user fxp as its file", user("UFxp"), false},
        {"a user fxp edited", withValue(user("UFxp"), "InputGain", "0.3"), true},
        {"a preset of a user fxb as its file", user("UFxb"), false},
        {"a preset of a user fxb edited", withValue(user("UFxb"), "InputGain", "0.3"), true},
        {"a name no preset bears", byNameAlone(factory, "Gone"), true},
        {"the default document", untitled + "<Parameters/></Program>", false},
        {"the default document edited", untitled + "<Parameters InputGain=\"0.3\"/></Program>", true},
        {"a name no preset bears, recorded as is", withProgramAttribute(byNameAlone(factory, "Gone"), "Modified", "0"),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = load(LYRANT_FX_VST);
        p->setChunk(plugin_tests::stateChunk(c.state));
        p->idle();
        const auto restored = textOf(p->getChunk());
        EXPECT_NE(restored.find(c.marked ? "Modified=\"1\"" : "Modified=\"0\""), std::string::npos) << restored;
    }
}

#endif
