// The test host against real third-party plug-ins (Debian's dpf-plugins-vst and
// dragonfly-reverb-vst), to show it speaks the real VST 2 ABI and not only
// what our own JUCE build understands. Skipped when they are not installed.
#include "PluginTestSupport.h"

#include <algorithm>
#include <cmath>

using lyrant::vsthost::AudioChannels;
using lyrant::vsthost::VstPlugin;

namespace {

// Largest absolute sample over the channels, starting at frame `from` in each. A channel no longer
// than `from` adds nothing, and with no samples the result is 0.
float peak(const AudioChannels& audio, size_t from = 0) {
    float p = 0.0f;
    for (const auto& channel : audio)
        for (size_t i = from; i < channel.size(); ++i)
            p = std::max(p, std::fabs(channel[i]));
    return p;
}

class ThirdPartyPlugin : public plugin_tests::FreshHomeTest {
protected:
    // GTEST_SKIP returns only from this helper, so a test must check IsSkipped() right after the
    // call and return itself, or it would go on to load the absent file.
    void requirePlugin(const char* path) {
        if (!plugin_tests::fileExists(path))
            GTEST_SKIP() << path << " is not installed";
    }
};

}  // namespace

TEST_F(ThirdPartyPlugin, KarsPlaysNotesAndFallsSilentAfterRelease) {
    requirePlugin(LYRANT_KARS_VST);
    if (IsSkipped())
        return;
    // DPF exports only the old entry point name.
    EXPECT_TRUE(VstPlugin::exportsSymbol(LYRANT_KARS_VST, "main"));

    auto kars = VstPlugin::load(LYRANT_KARS_VST, 44100.0, 256);
    EXPECT_EQ(kars->effectName(), "Kars");
    EXPECT_TRUE(kars->isSynth());
    EXPECT_TRUE(kars->canReplacing());
    EXPECT_EQ(kars->numInputs(), 0);
    ASSERT_GE(kars->numOutputs(), 1);
    EXPECT_EQ(kars->parameterName(2), "Volume");
    EXPECT_EQ(kars->parameterDisplay(2).substr(0, 2), "75");

    // Exact silence before the first note shows that the later sound comes from the note.
    EXPECT_EQ(peak(kars->render(4410)), 0.0f);
    kars->noteOn(100, 57, 100);
    const auto playing = kars->render(4410);
    // The note is sent for frame 100, so samples 0 to 99 must be exactly 0; a note started at the
    // block's beginning would fail here.
    EXPECT_EQ(peak({std::vector<float>(playing[0].begin(), playing[0].begin() + 100)}), 0.0f);
    EXPECT_GT(peak(playing), 0.05f);

    kars->noteOff(0, 57);
    kars->render(44100);  // well past the release
    EXPECT_LT(peak(kars->render(4410)), 1e-4f);
    EXPECT_TRUE(kars->unknownOpcodes().empty());
}

TEST_F(ThirdPartyPlugin, DragonflyChunkRoundTripsIntoAFreshInstance) {
    requirePlugin(LYRANT_DRAGONFLY_VST);
    if (IsSkipped())
        return;
    std::vector<uint8_t> chunk;
    float dryLevel = 0.0f;
    {
        auto reverb = VstPlugin::load(LYRANT_DRAGONFLY_VST);
        EXPECT_TRUE(reverb->hasProgramChunks());
        EXPECT_FALSE(reverb->isSynth());
        EXPECT_EQ(reverb->numInputs(), 2);
        EXPECT_EQ(reverb->numOutputs(), 2);
        const int32_t dry = reverb->findParameter("Dry Level");
        ASSERT_GE(dry, 0);
        reverb->setParameter(dry, 0.25f);
        // Read back, so the final comparison uses the value the plug-in reports, not the 0.25
        // passed in.
        dryLevel = reverb->getParameter(dry);
        chunk = reverb->getChunk();

        // An impulse in, a tail out.
        AudioChannels impulse(2, std::vector<float>(1, 1.0f));
        reverb->setInput(impulse);
        // Skipping the first 4410 frames keeps the one-frame impulse itself out of the measured
        // tail.
        EXPECT_GT(peak(reverb->render(22050), 4410), 1e-4f);
    }
    ASSERT_FALSE(chunk.empty());
    // Zero-separated keys and values.
    const std::string dryEntry("dry_level\0" "25\0", 13);
    // The entry is 9 + 1 + 2 + 1 = 13 bytes; the explicit length keeps its zeros, and the split
    // literal stops "\025" being read as one octal escape.
    EXPECT_NE(plugin_tests::asText(chunk).find(dryEntry), std::string::npos);

    auto fresh = VstPlugin::load(LYRANT_DRAGONFLY_VST);
    // Without this difference, a setChunk that did nothing would still pass the next check.
    EXPECT_NE(fresh->getChunk(), chunk);
    fresh->setChunk(chunk);
    EXPECT_EQ(fresh->getChunk(), chunk);
    EXPECT_FLOAT_EQ(fresh->getParameter(fresh->findParameter("Dry Level")), dryLevel);
}
