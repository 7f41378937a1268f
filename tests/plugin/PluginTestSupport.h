// Shared by the plug-in tests: a fixture that gives every test a fresh HOME,
// XDG_CONFIG_HOME and XDG_DATA_HOME before anything is loaded, and runs
// without a display (processing must not need one).
#pragma once

#include "VstHost.h"

#include <pluginterfaces/fst/fst.h>

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace plugin_tests {

class FreshHomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "lyrant-plugin-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        home = root / "home";
        std::filesystem::create_directories(home / ".config");
        std::filesystem::create_directories(home / ".local" / "share");
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "DISPLAY"}) {
            const char* value = std::getenv(name);
            saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home / ".local" / "share").c_str(), 1);
        unsetenv("DISPLAY");
    }

    void TearDown() override {
        for (const auto& [name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::filesystem::path root, home;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

inline bool fileExists(const char* path) { return std::filesystem::exists(path); }

// audioMasterUpdateDisplay as the plug-in sends it (fst names it by a number
// of its own) or by its real number.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
inline bool isDisplayUpdate(int32_t opcode) { return opcode == audioMasterUpdateDisplay || opcode == 42; }
#pragma GCC diagnostic pop

// A settings file in `home` that maps `controller` (any channel) to the
// parameter `id`: the plug-in reads it when it loads.
inline void writeLearnedController(const std::filesystem::path& home, const std::string& id, int controller) {
    const auto settings = home / ".config" / "Orvane";
    std::filesystem::create_directories(settings);
    std::ofstream(settings / "Lyrant.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"Mappings\">"
           "<MIDI-MAPPINGS Mode=\"Omni\"><MAPPING Param=\"" << id << "\" Controller=\"" << controller
        << "\" Channel=\"0\"/></MIDI-MAPPINGS></VALUE></PROPERTIES>\n";
}

// A text file's contents (empty when it cannot be read).
inline std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// How often `what` occurs in `text`.
inline std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

inline std::string asText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A state chunk of the product's plug-ins holding the given XML text: "VC2!",
// the text's length (32 bits, little-endian), the text and a NUL.
inline std::vector<uint8_t> stateChunk(const std::string& xml) {
    std::vector<uint8_t> out = {'V', 'C', '2', '!'};
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(xml.size()) >> (8 * i)));
    out.insert(out.end(), xml.begin(), xml.end());
    out.push_back(0);
    return out;
}

// The XML text of a state chunk.
inline std::string textOf(const std::vector<uint8_t>& chunk) {
    return chunk.size() > 9 ? std::string(chunk.begin() + 8, chunk.end() - 1) : std::string();
}
// The text with the attribute `name` removed (from wherever the writer put it).
inline std::string without(const std::string& xml, const std::string& name) {
    return std::regex_replace(xml, std::regex("\\s+" + name + "=\"[^\"]*\""), "");
}
// The text with the Program's attribute `name` set to `value`.
inline std::string withProgramAttribute(const std::string& xml, const std::string& name, const std::string& value) {
    auto out = without(xml, name);
    const auto at = out.find("<Program") + std::string("<Program").size();
    return out.insert(at, " " + name + "=\"" + value + "\"");
}
// The text with the parameter `id` stored as `value`.
inline std::string withValue(const std::string& xml, const std::string& id, const std::string& value) {
    return std::regex_replace(xml, std::regex("\\b" + id + "=\"[^\"]*\""), id + "=\"" + value + "\"");
}

// A state chunk with MIDI programs 0-7 linked to factory programs 1-8 (the
// instrument's default is 46), so that program changes run the
// "midi-program-loader" thread.
inline std::vector<uint8_t> withMidiPrograms(const std::vector<uint8_t>& chunk) {
    std::string xml(chunk.begin() + 8, chunk.end() - 1);
    std::string list = "<MIDIProgramChangeList Version=\"2\">";
    for (int i = 0; i < 8; ++i)
        list += "<Link Index=\"" + std::to_string(i) + "\" Name=\"P" + std::to_string(i) + "\" Url=\"[Fact]/" +
                std::to_string(1 + i) + "\"/>";
    list += "</MIDIProgramChangeList>";
    xml.insert(xml.rfind("</Program>"), list);
    return stateChunk(xml);
}

// For tests that open editors: the fixture's fresh home, but the display
// it would hide stays.
template <typename Fixture>
class WithDisplay : public Fixture {
protected:
    void SetUp() override {
        const char* d = std::getenv("DISPLAY");
        const std::string display = d != nullptr ? d : "";
        Fixture::SetUp();
        if (!display.empty())
            setenv("DISPLAY", display.c_str(), 1);
    }
};

// The output of a command line (its errors dropped); empty on failure.
inline std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        std::array<char, 256> buffer{};
        while (fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr)
            out += buffer.data();
        pclose(pipe);
    }
    return out;
}

// Buffers for one raw block: numInputs and numOutputs channels of `frames`,
// the outputs filled with a marker value a plug-in never writes by chance.
struct Block {
    Block(const lyrant::vsthost::VstPlugin& p, int frames, float input, float marker)
        : in(static_cast<std::size_t>(p.numInputs()), std::vector<float>(static_cast<std::size_t>(frames), input)),
          out(static_cast<std::size_t>(p.numOutputs()), std::vector<float>(static_cast<std::size_t>(frames), marker)) {
        for (auto& c : in)
            inPtr.push_back(c.data());
        for (auto& c : out)
            outPtr.push_back(c.data());
    }
    lyrant::vsthost::AudioChannels in, out;
    std::vector<float*> inPtr, outPtr;
};

// Polls `done` until it holds or `timeout` has passed; whether it held.
template <typename Condition>
bool waitFor(Condition done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// One MIDI message through effProcessEvents at once, at offset 0 (the host's
// queue delivers it with the next block that holds its offset).
inline void sendMidiNow(lyrant::vsthost::VstPlugin& p, uint8_t status, int key, int velocity) {
    unsigned char storage[sizeof(VstEvents) + sizeof(VstMidiEvent)] = {};
    VstMidiEvent e{};
    e.type = kVstMidiType;
    e.byteSize = sizeof(VstMidiEvent);
    e.midiData[0] = static_cast<char>(status);
    e.midiData[1] = static_cast<char>(key);
    e.midiData[2] = static_cast<char>(velocity);
    auto* events = reinterpret_cast<VstEvents*>(storage);
    events->numEvents = 1;
    events->events[0] = reinterpret_cast<VstEvent*>(&e);
    p.dispatch(effProcessEvents, 0, 0, events);
}

// While it lives, the calling thread, and every thread started from it
// meanwhile (a plug-in loaded then starts its threads from it), meets file
// permissions as an ordinary user does: root's rights to read and search
// any file are set aside (they come back at the end, for this thread). No
// change for a user without them.
class AsOrdinaryUser {
public:
    AsOrdinaryUser() {
        if (syscall(SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {saved[0], saved[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        lowered_ = syscall(SYS_capset, &header, lowered) == 0;
    }
    ~AsOrdinaryUser() {
        if (lowered_)
            syscall(SYS_capset, &header, saved);
    }
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

private:
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2]{};
    bool lowered_ = false;
};

}  // namespace plugin_tests
