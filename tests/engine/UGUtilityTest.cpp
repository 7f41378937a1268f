/*
 * Checks host input buffering with silence detection, the voice information a chain can read, and
 * the wave files of the debug recorder. These patches reach beyond the rig's output chain into the
 * input chain (-2) and the voice chains (0 and up), so they use the harness directly for those
 * parts. The recorder test works inside a temporary folder and destroys its rig before reading the
 * files, because the headers are completed only then.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "UGTestKit.h"

using namespace engine;
using namespace enginetest;

// The 192 input samples make three host blocks of 64: the first all zero, the second with one tiny
// value at 70, the third with one at 150. Detection must therefore compare with exact zero, not
// with a small threshold. Without it, even the zero block goes out unflagged.
TEST(UGUtility, BufferFlagsSilentHostBlocksOnlyWithDetection) {
    for (bool detect : {true, false}) {
        SCOPED_TRACE(detect);
        UGRig rig;
        ASSERT_GE(rig.h.add(6, -2, 5), 0);
        rig.h.mapInput(0, 5, 0);
        rig.add(5, 20);
        rig.h.connect(-2, 5, 0, -1, 20, 0);
        rig.out(0, 20, 0);
        std::vector<float> in(192, 0.0f);
        in[70] = 1e-30f;
        in[150] = -1e-30f;
        rig.h.setInput(0, in);
        if (detect) rig.h.post(RenderEvent::silenceDetection(true).toInputChain(5), 0);
        rig.render(64, 64);
        EXPECT_EQ(rig.flags(5, 0, -2), detect ? "SC" : "");
        EXPECT_EQ(rig.flags(20), detect ? "SC" : "");
        rig.render(64, 64);
        EXPECT_EQ(rig.flags(5, 0, -2), "");  // one tiny sample is not silence
        EXPECT_EQ(rig.output(0)[70], 1e-30f);
        rig.render(64, 64);
        EXPECT_EQ(rig.flags(5, 0, -2), "");  // nor is one tiny negative sample
        EXPECT_EQ(rig.output(0)[150], -1e-30f);
    }
}

// With two voices per note, three notes take voices 0-1, 2-3 and 4-5. Chain 5 is thus the second
// voice of key 62 and must report chain 5 and index 1.
TEST(UGUtility, ChainStateGivesTheChainAndTheIndexInNote) {
    UGRig rig(8);
    // The module is added through chain 0 but read in chain 5, so the voice chains are linked
    // first.
    rig.h.linkAll(0, 8);
    ASSERT_GE(rig.h.add(30, 0, 10), 0);
    rig.add(21, 20);
    rig.h.connect(5, 10, 0, -1, 20, 0);
    rig.out(0, 20, 0);
    RenderEvent perNote = RenderEvent::voicesPerNote(2);
    rig.h.post(perNote, 0);
    for (int key = 60; key < 63; ++key) rig.h.post(RenderEvent::noteOn(key, key), 0);  // voices 4 and 5 last
    rig.render(64, 64);
    EXPECT_EQ(rig.flags(10, 0, 5), "C");
    EXPECT_EQ(rig.flags(10, 1, 5), "C");
    // Both ports are constant, so only the first sample of each buffer holds a value.
    EXPECT_EQ(rig.buffer(10, 0, 5)[0], 5.0f);
    EXPECT_EQ(rig.buffer(10, 1, 5)[0], 1.0f);  // the second voice of its note
    EXPECT_EQ(rig.output(0)[63], 5.0f);
}

namespace {

// Runs the test body inside a fresh temporary folder and returns to the
// previous working folder afterwards.
class TempFolder {
public:
    // A constructor cannot report failure to the test, so ok becomes true only if every step
    // worked, and the test has to assert it before writing files.
    TempFolder() {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) previous = cwd;
        // mkdtemp replaces the X characters in place, hence a writable array and not a string
        // literal.
        char pattern[] = "/tmp/lyrant-ugtest-XXXXXX";
        if (mkdtemp(pattern)) path = pattern;
        ok = !previous.empty() && !path.empty() && chdir(path.c_str()) == 0;
    }
    // The old folder is restored first, and failing that the process aborts, since later tests
    // would otherwise run in the wrong place. Files are removed by full path because the working
    // folder has changed by then.
    ~TempFolder() {
        if (!previous.empty() && chdir(previous.c_str()) != 0) std::abort();
        for (const auto& f : files) std::remove((path + "/" + f).c_str());
        // rmdir removes only an empty folder, so each file written there has to pass through
        // read() to be on the list.
        if (!path.empty()) rmdir(path.c_str());
    }
    // The name is relative, so this works only while the object lives. A missing file gives an
    // empty vector, which the size checks catch.
    std::vector<unsigned char> read(const std::string& name) {
        files.push_back(name);
        std::ifstream in(name, std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
    }
    bool ok = false;

private:
    std::string previous, path;
    std::vector<std::string> files;
};

// Reads an unsigned little-endian number from its highest byte down: the bytes D0 07 give 0x07D0 =
// 2000. The caller must make sure the range lies inside the vector.
uint32_t le(const std::vector<unsigned char>& b, std::size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

// Samples are 2 bytes each after a 44-byte header, so sample 999 starts at 2042 and ends a
// 2044-byte file. The cast restores the sign.
int16_t sampleAt(const std::vector<unsigned char>& b, std::size_t i) {
    return static_cast<int16_t>(le(b, 44 + 2 * i, 2));
}

}  // namespace

TEST(UGUtility, DebugRecorderWritesAWaveFileByMode) {
    TempFolder folder;
    ASSERT_TRUE(folder.ok);
    {
        UGRig rig(64);
        const struct {
            int slot, mode;
            float input;
        } recorders[] = {{7, 0, 0.5f}, {8, 0, 1.5f}, {9, 1, 0.0f}, {11, 2, 0.0f}, {12, 3, 0.0f}};
        // The recorder's slot number ends up in its file name. Its source sits at 30 + slot, so
        // slot 37 feeds recorder 7.
        for (const auto& r : recorders) {
            rig.add(0, r.slot);
            rig.feed({Sig::Constant, {r.input}}, 30 + r.slot, r.slot, 0);
            rig.send(RenderEvent::debugMode(r.mode), r.slot);
        }
        for (int key = 0; key < 16; ++key) rig.h.post(RenderEvent::noteOn(key, key), 0);
        // A TestSignal ignores messages, so the cut is the only effect. It separates mode 2, which
        // marks sample 100, from mode 1, which does not.
        rig.h.post(RenderEvent::value(0.0f).toOutputChain(37), 100);  // to a signal: cuts a sub-block at 100
        rig.render(1000, 64);
    }  // the recorders complete their headers when destroyed

    const auto wav = folder.read("dbgdump7.wav");
    ASSERT_EQ(wav.size(), 44u + 2000u);
    const std::string text(wav.begin(), wav.begin() + 44);
    EXPECT_EQ(text.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 2044 - 8 = 2036.
    EXPECT_EQ(le(wav, 4, 4), 2036u);
    EXPECT_EQ(text.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le(wav, 16, 4), 16u);
    EXPECT_EQ(le(wav, 20, 2), 1u);
    EXPECT_EQ(le(wav, 22, 2), 1u);
    EXPECT_EQ(le(wav, 24, 4), 44100u);
    EXPECT_EQ(le(wav, 28, 4), 88200u);
    EXPECT_EQ(le(wav, 32, 2), 2u);
    EXPECT_EQ(le(wav, 34, 2), 16u);
    EXPECT_EQ(text.substr(36, 4), "data");
    EXPECT_EQ(le(wav, 40, 4), 2000u);
    // 0.5 * 32767 = 16383.5, with the fraction dropped.
    EXPECT_EQ(sampleAt(wav, 0), 16383);
    EXPECT_EQ(sampleAt(wav, 999), 16383);

    const auto wrapped = folder.read("dbgdump8.wav");
    ASSERT_EQ(wrapped.size(), 2044u);
    // 1.5 * 32767 gives 49150, and 49150 - 65536 = -16386: the recorder wraps and does not clip.
    EXPECT_EQ(sampleAt(wrapped, 500), -16386);  // low 16 bits of 49150

    // Markers: the first sample of every host block (mode 1) or sub-block (mode 2).
    const auto blocks = folder.read("dbgdump9.wav");
    const auto subBlocks = folder.read("dbgdump11.wav");
    ASSERT_EQ(blocks.size(), 2044u);
    ASSERT_EQ(subBlocks.size(), 2044u);
    for (std::size_t i = 0; i < 1000; ++i) {
        EXPECT_EQ(sampleAt(blocks, i), i % 64 == 0 ? 10000 : -10000) << i;
        EXPECT_EQ(sampleAt(subBlocks, i), (i % 64 == 0 || i == 100) ? 10000 : -10000) << i;
    }

    const auto voices = folder.read("dbgdump12.wav");
    ASSERT_EQ(voices.size(), 2044u);
    // Mode 3 records the share of voices in use: 16 / 64 * 32767 = 8191.75, cut to 8191.
    EXPECT_EQ(sampleAt(voices, 10), 8191);  // 16 of 64 voices
}
