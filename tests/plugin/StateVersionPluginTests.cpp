// The document version of a state chunk the host sets: a version that is no
// number in range is a damaged chunk and a newer one is refused as newer;
// either way nothing changes and the log says why. Older versions are still
// upgraded, the current one applies as it is.
#include "EnsemblePluginSupport.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#if defined(LYRANT_FX_VST)

using namespace ensemble_plugin;

namespace {

enum : int { kL1Volume = 87, kL2Volume = 88 };

std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// The chunk's text with the first Version attribute (the Program's) set to `version`.
std::vector<uint8_t> withVersion(const std::vector<uint8_t>& chunk, const std::string& version) {
    std::string xml(chunk.begin() + 8, chunk.end() - 1);
    const std::string attribute = " Version=\"6\"";
    const auto at = xml.find(attribute);
    EXPECT_NE(at, std::string::npos);
    xml.replace(at, attribute.size(), " Version=\"" + version + "\"");
    return plugin_tests::stateChunk(xml);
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

#endif
