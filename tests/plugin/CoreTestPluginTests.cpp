// The plug-in core inside a real VST 2 plug-in (coretest-vst, the test
// processor: out = in * Gain), driven through the test host.
#include "PluginTestSupport.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>

#ifdef LYRANT_CORETEST_VST

using lyrant::vsthost::AudioChannels;
using lyrant::vsthost::VstPlugin;
using plugin_tests::asText;

namespace {

// Loads the test plug-in afresh for each test and checks what a host meets: exported entry points,
// counts, parameter texts, state chunks and rendered audio. Hand-built chunks go in through
// setChunk, and what getChunk returns is checked against the same container layout. Where a level
// is checked the input is a constant 1.0, so an output sample equals the Gain set before.
const char* const corePluginPath = LYRANT_CORETEST_VST;

class CorePluginTest : public plugin_tests::FreshHomeTest {};

using plugin_tests::waitFor;

// The indexing is unchecked, so the caller must make sure that at + 3 lies inside b.
uint32_t littleEndian32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Layout: four tag bytes, the text's length low byte first, the text, then a zero byte that the
// length leaves out. A text of 300 bytes gets the length bytes 2C 01 00 00 and a chunk of 309
// bytes.
std::vector<uint8_t> makeChunk(const std::string& xml) {
    std::vector<uint8_t> out = {'V', 'C', '2', '!'};
    const auto n = static_cast<uint32_t>(xml.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(n >> (8 * i)));
    out.insert(out.end(), xml.begin(), xml.end());
    out.push_back(0);
    return out;
}

void expectValidChunk(const std::vector<uint8_t>& chunk) {
    // Nine bytes are the header's 8 plus the closing zero. Stopping here on a shorter chunk keeps
    // the reads below in bounds; the calling test itself goes on.
    ASSERT_GE(chunk.size(), 9u);
    EXPECT_EQ(asText(std::vector<uint8_t>(chunk.begin(), chunk.begin() + 4)), "VC2!");
    EXPECT_EQ(littleEndian32(chunk, 4) + 9, chunk.size());
    EXPECT_EQ(chunk.back(), 0);
    const std::string text = asText(chunk).substr(8);
    // With start position 0, rfind can match only at the very beginning.
    EXPECT_EQ(text.rfind("<?xml", 0), 0u);
    EXPECT_NE(text.find("Application=\"Lyrant\""), std::string::npos);
}

} // namespace

TEST_F(CorePluginTest, IdentityChannelsAndChunks) {
    EXPECT_TRUE(VstPlugin::exportsSymbol(corePluginPath, "VSTPluginMain"));
    EXPECT_TRUE(VstPlugin::exportsSymbol(corePluginPath, "main"));
    auto fx = VstPlugin::load(corePluginPath, 48000.0, 256);
    EXPECT_EQ(fx->numInputs(), 2);
    EXPECT_EQ(fx->numOutputs(), 2);
    EXPECT_TRUE(fx->hasProgramChunks());
    EXPECT_EQ(fx->numParameters(), 4);
    EXPECT_EQ(fx->numPrograms(), 1);
    expectValidChunk(fx->getChunk());
}

TEST_F(CorePluginTest, ParametersAndTheirTexts) {
    auto fx = VstPlugin::load(corePluginPath, 48000.0, 256);
    EXPECT_EQ(fx->parameterName(0), "Gain");
    EXPECT_FLOAT_EQ(fx->getParameter(0), 1.0f);
    fx->setParameter(0, 0.5f);
    EXPECT_FLOAT_EQ(fx->getParameter(0), 0.5f);
    EXPECT_EQ(fx->parameterDisplay(0), "50.0%");
    fx->setParameter(1, 1.0f);
    EXPECT_EQ(fx->parameterDisplay(1), "Hard");
    // Host texts are cut to 16 characters.
    EXPECT_EQ(fx->parameterDisplay(2), "Tuned to 440.00 ");

    fx->setInput(AudioChannels(2, std::vector<float>(600, 1.0f)));
    const auto out = fx->render(600, 100);
    // The last frame of one channel and the first of the other: the gain must hold from frame 0,
    // with no glide from 1.0.
    EXPECT_FLOAT_EQ(out[0][599], 0.5f);
    EXPECT_FLOAT_EQ(out[1][0], 0.5f);
}

TEST_F(CorePluginTest, ChunkRoundTripIntoAFreshInstanceAndImmediateReadBack) {
    std::vector<uint8_t> saved;
    {
        auto fx = VstPlugin::load(corePluginPath, 48000.0, 256);
        fx->setParameter(0, 0.25f);
        fx->setParameter(3, 0.75f);
        saved = fx->getChunk();
    }
    auto fresh = VstPlugin::load(corePluginPath, 48000.0, 256);
    fresh->setChunk(saved);
    // The host reads back at once, before the plug-in's message thread ran.
    EXPECT_EQ(fresh->getChunk(), saved);
    // Exact comparison works because 0.25 has an exact float value. Parameter 3 is read only once
    // this one has arrived.
    EXPECT_TRUE(waitFor([&] { return fresh->getParameter(0) == 0.25f; }));
    EXPECT_FLOAT_EQ(fresh->getParameter(3), 0.75f);
    EXPECT_EQ(fresh->getChunk(), saved);
}

TEST_F(CorePluginTest, HostileChunksLeaveAWorkingInstance) {
    auto fx = VstPlugin::load(corePluginPath, 48000.0, 256);
    fx->setParameter(0, 0.5f);
    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<uint8_t> noise(300);
    for (auto& b : noise)
        b = static_cast<uint8_t>(random());
    auto pastTheEnd = makeChunk("<Program Application=\"Lyrant\" Version=\"6\"/>");
    // The length field now claims 65535 bytes, while the text has 43.
    pastTheEnd[4] = 0xff;
    pastTheEnd[5] = 0xff;
    const std::vector<std::vector<uint8_t>> hostile = {
        noise,
        pastTheEnd,
        makeChunk("<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e \"boom\">]><Program Application=\"Lyrant\" "
                  "Version=\"6\"/>"),
        makeChunk("<Program Application=\"Other\" Version=\"6\"><Parameters Gain=\"0.1\"/></Program>"),
        {'V', 'C', '2'},
        {},
    };
    // One instance takes them all in turn, so damage left by one chunk can show in a later step.
    for (const auto& chunk : hostile) {
        fx->setChunk(chunk);
        fx->idle();
        fx->render(256);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    expectValidChunk(fx->getChunk());
    fx->setInput(AudioChannels(2, std::vector<float>(256, 1.0f)));
    const auto out = fx->render(256);
    EXPECT_TRUE(std::isfinite(out[0][100]));
}

TEST_F(CorePluginTest, BlockSizeZeroAndOddBlockSizes) {
    auto fx = VstPlugin::load(corePluginPath, 44100.0, 0);
    fx->setParameter(0, 0.5f);
    for (int block : {1, 7, 129, 300, 1000}) {
        fx->setInput(AudioChannels(2, std::vector<float>(2000, 1.0f)));
        // 2000 is no multiple of 7, 129 or 300, so those sizes leave a remainder: 285 blocks of 7
        // make 1995 frames, with 5 over.
        const auto out = fx->render(2000, block);
        ASSERT_EQ(out[0].size(), 2000u);
        EXPECT_FLOAT_EQ(out[0][1999], 0.5f) << block;
        // The last frame of the first block, which is frame 0 for a block of 1.
        EXPECT_FLOAT_EQ(out[1][block - 1], 0.5f) << block;
    }
}

#endif
