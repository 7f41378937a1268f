// The program's JACK device type against a real JACK server (jackd's dummy
// backend, started by this test): audio runs through the player, and the
// player follows the JACK transport that a timebase master publishes.
// Exits with 77 (skipped) when no JACK server can be reached from here, for
// example a 64-bit jackd and a 32-bit client under an emulator.
#include "JackServer.h"
#include "StandaloneTestSupport.h"
#include "standalone/JackDevice.h"
#include "standalone/Player.h"

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/transport.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>
#include <memory>
#include <thread>

using standalone_test::RecordingProcessor;

namespace {

bool waitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A JACK client that publishes bar, beat and tick at 90 beats per minute,
// four beats to the bar, 1920 ticks per beat.
class TimebaseMaster {
public:
    TimebaseMaster() {
        jack_status_t status{};
        client = jack_client_open("lyrant-timebase", JackNoStartServer, &status);
        if (client == nullptr)
            return;
        jack_set_timebase_callback(client, 0, &TimebaseMaster::timebase, nullptr);
        jack_activate(client);
    }
    ~TimebaseMaster() {
        if (client != nullptr) {
            // Deactivated first: libjack stops a client's process thread only
            // while it has a callback, and releasing the timebase takes the
            // last one away; the thread then outlived the client and crashed
            // the test program later, at the next client's opening.
            jack_deactivate(client);
            jack_release_timebase(client);
            jack_client_close(client);
        }
    }

    static constexpr double bpm = 90.0;
    static constexpr double ticksPerBeat = 1920.0;

    static void timebase(jack_transport_state_t, jack_nframes_t, jack_position_t* pos, int, void*) {
        const double beats = pos->frame / static_cast<double>(pos->frame_rate) / 60.0 * bpm;
        const double whole = std::floor(beats);
        pos->valid = JackPositionBBT;
        pos->bar = static_cast<int32_t>(whole / 4.0) + 1;
        pos->beat = static_cast<int32_t>(std::fmod(whole, 4.0)) + 1;
        pos->tick = static_cast<int32_t>((beats - whole) * ticksPerBeat);
        pos->bar_start_tick = 0.0;
        pos->beats_per_bar = 4.0f;
        pos->beat_type = 4.0f;
        pos->ticks_per_beat = ticksPerBeat;
        pos->beats_per_minute = bpm;
    }

    jack_client_t* client = nullptr;
};

class JackDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        type = jackdevice::createDeviceType("LyrantTest");
        type->scanForDevices();
        processor.setPlayHead(&player);
        processor.setPlayConfigDetails(2, 2, 48000.0, 256);
        player.setProcessor(&processor);
    }
    void TearDown() override {
        if (device != nullptr) {
            device->stop();
            device->close();
        }
        device.reset();
        player.setProcessor(nullptr);
    }

    void openSystem() {
        device.reset(type->createDevice("system", "system"));
        ASSERT_NE(device, nullptr);
        juce::BigInteger both;
        both.setRange(0, 2, true);
        ASSERT_EQ(device->open(both, both, 48000.0, 256), juce::String());
        device->start(&player);
    }

    std::unique_ptr<juce::AudioIODeviceType> type;
    std::unique_ptr<juce::AudioIODevice> device;
    RecordingProcessor processor;
    Player player;
};

TEST_F(JackDeviceTest, ListsTheServersPortsAndRunsThePlayer) {
    EXPECT_TRUE(type->getDeviceNames(false).contains("system"));
    EXPECT_TRUE(type->getDeviceNames(true).contains("system"));
    EXPECT_EQ(type->getTypeName(), "JACK");
    openSystem();
    EXPECT_DOUBLE_EQ(device->getCurrentSampleRate(), 48000.0);
    EXPECT_EQ(device->getCurrentBufferSizeSamples(), 256);
    ASSERT_TRUE(waitFor([&] { return processor.blocks.load() > 5; }));
    EXPECT_EQ(device->getActiveOutputChannels().countNumberOfSetBits(), 2);
    EXPECT_EQ(processor.takeOrder().back(), 'P');
    // Without a timebase master the transport report is invalid: the
    // player's own transport runs (120 bpm, playing).
    EXPECT_DOUBLE_EQ(processor.lastBpm.load(), 120.0);
    EXPECT_TRUE(processor.lastPlaying.load());

    device->stop();
    EXPECT_EQ(processor.takeOrder(), "R");
}

TEST_F(JackDeviceTest, FollowsTheJackTransport) {
    TimebaseMaster master;
    ASSERT_NE(master.client, nullptr);
    openSystem();
    jack_transport_stop(master.client);
    // 10 s at 90 bpm is beat 15: bar 4, beat 4, tick 0. The server takes a
    // locate at a later cycle and may drop one that meets the timebase
    // master's arrival (seen under the 32-bit emulator on a loaded machine):
    // asked again until the server's own position has moved.
    int polls = 0;
    auto located = [&] {
        jack_position_t position{};
        jack_transport_query(master.client, &position);
        if (position.frame != 480000 && ++polls % 50 == 0)
            jack_transport_locate(master.client, 480000);
        return position.frame == 480000;
    };
    jack_transport_locate(master.client, 480000);
    ASSERT_TRUE(waitFor([&] {
        return located() && processor.lastBpm.load() == 90.0 && processor.lastPpq.load() == 15.0 &&
               !processor.lastPlaying.load();
    })) << "bpm " << processor.lastBpm.load() << " ppq " << processor.lastPpq.load();
    const int seen = processor.blocks.load();
    ASSERT_TRUE(waitFor([&] { return processor.blocks.load() > seen + 4; }));
    EXPECT_DOUBLE_EQ(processor.lastPpq.load(), 15.0) << "a stopped transport stays put";

    // A tempo command overrides the JACK tempo for one block only.
    player.setTempo(200.0);
    const int before = processor.blocks.load();
    ASSERT_TRUE(waitFor([&] { return processor.blocks.load() > before + 2; }));
    EXPECT_DOUBLE_EQ(processor.lastBpm.load(), 90.0);

    jack_transport_start(master.client);
    ASSERT_TRUE(waitFor([&] { return processor.lastPlaying.load() && processor.lastPpq.load() > 15.5; }));
    jack_transport_stop(master.client);
    ASSERT_TRUE(waitFor([&] { return !processor.lastPlaying.load(); }));
    const double stoppedAt = processor.lastPpq.load();
    const int after = processor.blocks.load();
    ASSERT_TRUE(waitFor([&] { return processor.blocks.load() > after + 4; }));
    EXPECT_DOUBLE_EQ(processor.lastPpq.load(), stoppedAt);
    // The player keeps the last position the transport gave it.
    EXPECT_NEAR(player.getTempo(), 90.0, 0.0);
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The main thread owns the framework's message manager (the device posts
    // its port changes there).
    juce::ScopedJuceInitialiser_GUI framework;
    standalone_test::JackServer jack;
    std::string reason;
    if (!jack.start(48000, 256, reason)) {
        std::cout << "SKIPPED: " << reason << std::endl;
        return 77;
    }
    if (jackdevice::library() == nullptr) {
        std::cout << "SKIPPED: libjack.so.0 could not be loaded" << std::endl;
        return 77;
    }
    standalone_test::runningServer = &jack;
    const int result = RUN_ALL_TESTS();
    standalone_test::runningServer = nullptr;
    jack.stop();
    return result;
}
