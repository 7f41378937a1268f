// The player's transport: commands through the ring, advancing by the block,
// looping, and following a device that reports a transport; the device types
// the program offers.
#include "StandaloneTestSupport.h"
#include "standalone/DeviceManager.h"
#include "standalone/JackDevice.h"
#include "standalone/Player.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include <vector>

using standalone_test::FakeDevice;
using standalone_test::RecordingProcessor;

namespace {

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        processor.setPlayHead(&player);
        player.setProcessor(&processor);
    }
    void TearDown() override {
        player.setProcessor(nullptr);
    }

    void start() { player.audioDeviceAboutToStart(&device); }

    // One device block of silence through the player.
    void block(int numSamples = -1) {
        const int n = numSamples < 0 ? device.block : numSamples;
        in.assign(static_cast<size_t>(2 * n), 0.0f);
        out.assign(static_cast<size_t>(2 * n), 0.0f);
        const float* ins[] = {in.data(), in.data() + n};
        float* outs[] = {out.data(), out.data() + n};
        player.audioDeviceIOCallbackWithContext(ins, 2, outs, 2, n, {});
    }

    FakeDevice device;
    RecordingProcessor processor;
    Player player;
    std::vector<float> in, out;
};

TEST_F(PlayerTest, StartsAt120PlayingAndAdvancesByTheBlock) {
    EXPECT_DOUBLE_EQ(player.getTempo(), 120.0);
    const auto& t = player.getTransport();
    EXPECT_EQ(t.timeSigNumerator, 4);
    EXPECT_EQ(t.timeSigDenominator, 4);
    EXPECT_TRUE(t.isPlaying);
    EXPECT_DOUBLE_EQ(t.ppqLoopEnd, 16.0);

    start();
    for (int i = 1; i <= 5; ++i) {
        block();
        EXPECT_NEAR(player.getTransport().ppqPosition, 0.02 * i, 1e-12) << "block " << i;
    }
    // The processor saw the position before this block advanced it.
    EXPECT_NEAR(processor.lastPpq.load(), 0.08, 1e-12);
    EXPECT_TRUE(processor.lastPlaying.load());
    EXPECT_DOUBLE_EQ(processor.lastBpm.load(), 120.0);
    EXPECT_EQ(player.getTransport().timeInSamples, static_cast<int64_t>(48000.0 * 0.1 * 0.25));
}

TEST_F(PlayerTest, StopStartAndLocateThroughTheRing) {
    start();
    block();
    player.setPlaying(false);
    block();
    EXPECT_FALSE(processor.lastPlaying.load());
    const double stoppedAt = player.getTransport().ppqPosition;
    EXPECT_NEAR(stoppedAt, 0.02, 1e-12);
    block();
    EXPECT_DOUBLE_EQ(player.getTransport().ppqPosition, stoppedAt);

    player.setPosition(8.0);
    block();
    EXPECT_DOUBLE_EQ(processor.lastPpq.load(), 8.0);
    EXPECT_DOUBLE_EQ(player.getTransport().ppqPosition, 8.0);

    player.setPlaying(true);
    player.setTimeSignature(7, 8);
    block();
    EXPECT_TRUE(processor.lastPlaying.load());
    EXPECT_NEAR(player.getTransport().ppqPosition, 8.02, 1e-12);
    EXPECT_EQ(player.getTransport().timeSigNumerator, 7);
    EXPECT_EQ(player.getTransport().timeSigDenominator, 8);
}

TEST_F(PlayerTest, TempoChangesApplyAtTheNextBlockAndSetTheAdvance) {
    start();
    player.setTempo(90.0);
    EXPECT_DOUBLE_EQ(player.getTempo(), 120.0) << "not applied before a block runs";
    block();
    EXPECT_DOUBLE_EQ(player.getTempo(), 90.0);
    EXPECT_DOUBLE_EQ(processor.lastBpm.load(), 90.0);
    EXPECT_NEAR(player.getTransport().ppqPosition, 480 * 90.0 / (60.0 * 48000.0), 1e-12);
}

TEST_F(PlayerTest, AFullRingKeepsTheFirst31CommandsInOrder) {
    start();
    for (int i = 1; i <= 40; ++i)
        player.setTempo(100.0 + i);
    block();
    EXPECT_DOUBLE_EQ(player.getTempo(), 131.0);
    // The ring is empty again: a new command gets through.
    player.setTempo(77.0);
    block();
    EXPECT_DOUBLE_EQ(player.getTempo(), 77.0);
}

TEST_F(PlayerTest, LoopWrapsOnlyJustPastTheEnd) {
    struct Case {
        double loopStart, loopEnd, from;
        double expected;
    };
    // One block at 48000 Hz, 120 bpm advances 0.02 quarter notes.
    const Case cases[] = {
        {0.0, 16.0, 15.99, 0.01},  // wraps back by the loop length
        {-5.0, 16.0, 15.99, 0.0},  // 16.01 - 21 is negative: 0
        {0.0, 16.0, 100.0, 100.02}, // beyond the end after a jump: keeps running
        {0.0, 16.0, 10.0, 10.02},   // inside the loop
    };
    start();
    for (const auto& c : cases) {
        player.setLooping(true);
        player.setLoopRange(c.loopStart, c.loopEnd);
        player.setPosition(c.from);
        block();
        EXPECT_NEAR(player.getTransport().ppqPosition, c.expected, 1e-9)
            << "loop " << c.loopStart << ".." << c.loopEnd << " from " << c.from;
    }
    player.setLooping(false);
    player.setPosition(15.99);
    block();
    EXPECT_NEAR(player.getTransport().ppqPosition, 16.01, 1e-9);
}

TEST_F(PlayerTest, FollowsTheDeviceTransportAndCommandsOverrideItForOneBlock) {
    device.transportValid = true;
    device.transportTempo = 100.0;
    device.transportPosition = 4.0;
    device.transportPlaying = false;
    start();
    block();
    EXPECT_DOUBLE_EQ(processor.lastBpm.load(), 100.0);
    EXPECT_DOUBLE_EQ(processor.lastPpq.load(), 4.0);
    EXPECT_FALSE(processor.lastPlaying.load());
    EXPECT_DOUBLE_EQ(player.getTransport().ppqPosition, 4.0) << "a stopped transport does not advance";

    player.setTempo(140.0);
    block();
    EXPECT_DOUBLE_EQ(processor.lastBpm.load(), 140.0);
    block();
    EXPECT_DOUBLE_EQ(processor.lastBpm.load(), 100.0) << "the device's tempo again";

    device.transportPlaying = true;
    device.transportPosition = 12.0;
    block();
    EXPECT_TRUE(processor.lastPlaying.load());
    EXPECT_NEAR(player.getTransport().ppqPosition, 12.0 + 480 * 100.0 / (60.0 * 48000.0), 1e-12);

    // An invalid report leaves the player's own transport in charge.
    device.transportValid = false;
    block();
    EXPECT_DOUBLE_EQ(processor.lastBpm.load(), 100.0);
    EXPECT_TRUE(processor.lastPlaying.load());
}

TEST_F(PlayerTest, StopReleasesAndTheNextStartReleasesBeforePreparing) {
    start();
    block();
    EXPECT_EQ(processor.takeOrder().back(), 'P');
    player.audioDeviceStopped();
    EXPECT_EQ(processor.takeOrder(), "R");
    const double at = player.getTransport().ppqPosition;
    start();
    const auto order = processor.takeOrder();
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order.front(), 'R') << order;
    EXPECT_EQ(order.back(), 'P') << order;
    EXPECT_DOUBLE_EQ(player.getTransport().ppqPosition, at) << "the transport survives a device change";
}

// The transport is the player's, device or not: with no device running a
// command applies at once (a tempo typed into the footer shows and stays),
// any number of them, and the next device starts from there.
TEST_F(PlayerTest, CommandsApplyAtOnceWhileNoDeviceRunsAndANonPositiveRateStopsTheAdvance) {
    player.setPosition(3.0);
    EXPECT_DOUBLE_EQ(player.getTransport().ppqPosition, 3.0);
    for (int i = 1; i <= 40; ++i)
        player.setTempo(100.0 + i);
    EXPECT_DOUBLE_EQ(player.getTempo(), 140.0) << "no ring to fill while no device runs";
    device.rate = 0.0;
    start();
    block();
    EXPECT_DOUBLE_EQ(processor.lastBpm.load(), 140.0);
    EXPECT_DOUBLE_EQ(player.getTransport().ppqPosition, 3.0);
    block();
    EXPECT_DOUBLE_EQ(player.getTransport().ppqPosition, 3.0);

    // A device that stopped (a JACK server that shut down) hands the
    // transport back.
    player.audioDeviceStopped();
    player.setTempo(70.0);
    EXPECT_DOUBLE_EQ(player.getTempo(), 70.0);
    start();
    player.setTempo(75.0);
    EXPECT_DOUBLE_EQ(player.getTempo(), 70.0) << "a running device applies it at its next block";
    block();
    EXPECT_DOUBLE_EQ(player.getTempo(), 75.0);
}

TEST(PlayerInterface, IsTheTempoPlayerOfTheToolkit) {
    Player player;
    TempoPlayer* asTempo = &player;
    asTempo->setTempo(133.0);
    EXPECT_DOUBLE_EQ(asTempo->getTempo(), 133.0) << "no device runs: it applies at once";
    FakeDevice device;
    player.audioDeviceAboutToStart(&device);
    std::vector<float> out(960, 0.0f);
    float* outs[] = {out.data(), out.data() + 480};
    player.audioDeviceIOCallbackWithContext(nullptr, 0, outs, 2, 480, {});
    EXPECT_DOUBLE_EQ(asTempo->getTempo(), 133.0);
}

} // namespace

// "JACK" is offered only when its client library loads: choosing it could
// otherwise open nothing. The ctest run standalone_tests.WithoutJackLibrary
// sets LYRANT_TEST_JACK_LIBRARY=unusable with a stand-in libjack.so.0 first
// on the library path.
TEST(StandaloneDeviceManager, OffersJackOnlyWhenItsClientLibraryLoads) {
    const char* expected = std::getenv("LYRANT_TEST_JACK_LIBRARY");
    if (expected != nullptr && std::string(expected) == "unusable") {
        ASSERT_EQ(jackdevice::library(), nullptr) << "the stand-in library was not the one found";
    }
    StandaloneDeviceManager manager;
    juce::StringArray names;
    for (auto* type : manager.getAvailableDeviceTypes())
        names.add(type->getTypeName());
    EXPECT_TRUE(names.contains("ALSA")) << names.joinIntoString(", ");
    EXPECT_EQ(names.contains("JACK"), jackdevice::library() != nullptr) << names.joinIntoString(", ");
}
