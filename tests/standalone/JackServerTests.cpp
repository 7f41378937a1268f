// The JACK device type and the program's device manager when the JACK
// server misbehaves: a server that accepts connections but never answers
// (stopped with SIGSTOP) keeps no caller waiting longer than the deadline,
// and the chosen JACK device opens again by itself once its server is back.
// Runs in standalone_jack_tests, whose main starts the server.
#include "JackServer.h"
#include "standalone/DeviceManager.h"
#include "standalone/JackDevice.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs step (a call that may wait for the server) on a thread of its own and
// waits for it up to seconds; false when it had not returned by then. Then
// the server is resumed (a paused server is what keeps a call waiting) and
// the step gets as long again; one that still waits holds the test's
// objects, so the program ends with what instead of hanging.
bool returnsWithin(const char* what, double seconds, const std::function<void()>& step) {
    auto& server = *standalone_test::runningServer;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        step();
        done.store(true);
    });
    const auto waitFor = [&](double limit) {
        const auto start = Clock::now();
        while (!done.load() && secondsSince(start) < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return done.load();
    };
    const bool returned = waitFor(seconds);
    if (!returned)
        server.resume();
    if (!waitFor(seconds)) {
        std::cerr << what << " still waits for the JACK server after it was resumed" << std::endl;
        std::_Exit(1);
    }
    worker.join();
    return returned;
}

// Three deadlines: what a call that waits for the server may take at most
// on a loaded machine before it counts as not bounded by the deadline.
constexpr double stuckSeconds = 3.0 * jackdevice::serverDeadlineMs / 1000.0;

// Runs step on a thread of its own while the server is paused. When the step
// does not return within three deadlines the server is resumed (so that the
// step can end) and the test fails.
void whileTheServerIsPaused(const char* what, const std::function<void()>& step) {
    auto& server = *standalone_test::runningServer;
    server.pause();
    const bool returned = returnsWithin(what, stuckSeconds, step);
    server.resume();
    EXPECT_TRUE(returned) << what << " waited for the stopped JACK server until it was resumed";
}

// Once the server runs again (and the calls left waiting have returned), a
// new scan finds its ports.
void expectAScanFindsTheServerAgain(juce::AudioIODeviceType& type) {
    const auto start = Clock::now();
    do {
        type.scanForDevices();
        if (type.getDeviceNames(false).contains("system"))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (secondsSince(start) < 15.0);
    ADD_FAILURE() << "no scan found the server's ports after it answered again";
}

std::unique_ptr<juce::XmlElement> chosenSystemSetup(const char* outputChannels = "11") {
    auto xml = std::make_unique<juce::XmlElement>("DEVICESETUP");
    xml->setAttribute("deviceType", "JACK");
    xml->setAttribute("audioOutputDeviceName", "system");
    xml->setAttribute("audioInputDeviceName", "system");
    xml->setAttribute("audioDeviceInChans", "11");
    xml->setAttribute("audioDeviceOutChans", outputChannels);
    return xml;
}

// Counts the blocks a device plays.
struct CountingCallback : juce::AudioIODeviceCallback {
    std::atomic<int> blocks{0};
    void audioDeviceIOCallbackWithContext(const float* const*, int, float* const* outputs, int numOutputs,
                                          int numSamples, const juce::AudioIODeviceCallbackContext&) override {
        for (int i = 0; i < numOutputs; ++i)
            juce::FloatVectorOperations::clear(outputs[i], numSamples);
        blocks.fetch_add(1);
    }
    void audioDeviceAboutToStart(juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
};

bool deviceIsOpen(juce::AudioDeviceManager& manager) {
    auto* device = manager.getCurrentAudioDevice();
    return device != nullptr && device->isOpen();
}

// The open device plays the chosen ports: "system" both ways, the first
// output port only, both inputs.
void expectTheChosenDevicePlays(StandaloneDeviceManager& manager, CountingCallback& counter) {
    auto* device = manager.getCurrentAudioDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getTypeName(), "JACK");
    EXPECT_EQ(manager.getAudioDeviceSetup().outputDeviceName, "system");
    EXPECT_EQ(manager.getAudioDeviceSetup().inputDeviceName, "system");
    EXPECT_EQ(device->getActiveOutputChannels().toInteger(), 0b01);
    EXPECT_EQ(device->getActiveInputChannels().toInteger(), 0b11);
    EXPECT_FALSE(manager.waitsForJackServer());
    const int seen = counter.blocks.load();
    EXPECT_TRUE(test_support::pumpMessagesUntil([&] { return counter.blocks.load() > seen + 5; }, 10000))
        << "the device opened again but plays nothing";
}

} // namespace

// Each step that waits for the server: the scan, a new device's client, its
// activation and its deactivation. Each returns within the deadline (plus a
// margin for a loaded machine), says that the server does not answer, and
// the next scan after the server answers again finds its ports.
TEST(JackServerThatDoesNotAnswer, NoStepWaitsLongerThanTheDeadline) {
    const double bound = jackdevice::serverDeadlineMs / 1000.0 + 2.0;
    juce::BigInteger both;
    both.setRange(0, 2, true);
    struct Case {
        const char* what;
        // Runs while the server is paused; the device was made (and opened
        // when asked) before.
        std::function<void(juce::AudioIODeviceType&, std::unique_ptr<juce::AudioIODevice>&)> step;
        bool makeDevice, openDevice;
        // What the device says afterwards (when there is one).
        const char* deviceError;
    };
    const Case cases[] = {
        {"the scan",
         [](juce::AudioIODeviceType& type, std::unique_ptr<juce::AudioIODevice>&) {
             type.scanForDevices();
             EXPECT_TRUE(type.getDeviceNames(false).isEmpty());
             EXPECT_TRUE(type.getDeviceNames(true).isEmpty());
         },
         false, false, nullptr},
        {"a new device",
         [](juce::AudioIODeviceType& type, std::unique_ptr<juce::AudioIODevice>& device) {
             device.reset(type.createDevice("system", "system"));
         },
         false, false, "The JACK server does not answer"},
        {"opening the device",
         [both](juce::AudioIODeviceType&, std::unique_ptr<juce::AudioIODevice>& device) {
             EXPECT_EQ(device->open(both, both, 48000.0, 256), "The JACK server does not answer");
         },
         true, false, "The JACK server does not answer"},
        {"closing the device",
         [](juce::AudioIODeviceType&, std::unique_ptr<juce::AudioIODevice>& device) { device->close(); }, true,
         true, "The JACK server does not answer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto type = jackdevice::createDeviceType("LyrantStuck");
        type->scanForDevices();
        ASSERT_TRUE(type->getDeviceNames(false).contains("system"));
        std::unique_ptr<juce::AudioIODevice> device;
        if (c.makeDevice) {
            device.reset(type->createDevice("system", "system"));
            ASSERT_NE(device, nullptr);
            ASSERT_EQ(device->getLastError(), juce::String());
        }
        if (c.openDevice) {
            ASSERT_EQ(device->open(both, both, 48000.0, 256), juce::String());
        }
        double seconds = 0.0;
        whileTheServerIsPaused(c.what, [&] {
            const auto start = Clock::now();
            c.step(*type, device);
            seconds = secondsSince(start);
            // Another call is refused at once while the first waits.
            const auto again = Clock::now();
            type->scanForDevices();
            EXPECT_LT(secondsSince(again), 0.5) << "a second call waited for the server too";
        });
        EXPECT_LT(seconds, bound) << c.what << " took " << seconds << " s";
        EXPECT_EQ(jackdevice::serverState(), jackdevice::ServerState::notAnswering);
        if (c.deviceError != nullptr) {
            ASSERT_NE(device, nullptr);
            EXPECT_FALSE(device->isOpen());
            EXPECT_EQ(device->getLastError(), c.deviceError);
        }
        device.reset();
        expectAScanFindsTheServerAgain(*type);
    }
}

// The program's device manager with a stored JACK setup starts within the
// deadline while the server does not answer, opens nothing, and the other
// device type is still chosen at once.
TEST(JackServerThatDoesNotAnswer, TheDeviceManagerStartsAndOtherTypesStayUsable) {
    StandaloneDeviceManager manager;
    const auto setup = chosenSystemSetup();
    double seconds = 0.0, alsaSeconds = 0.0;
    whileTheServerIsPaused("the device manager's start", [&] {
        const auto start = Clock::now();
        manager.initialise(2, 2, setup.get(), true);
        seconds = secondsSince(start);
        EXPECT_EQ(manager.getCurrentAudioDevice(), nullptr);
        const auto alsa = Clock::now();
        manager.setCurrentAudioDeviceType("ALSA", true);
        alsaSeconds = secondsSince(alsa);
        EXPECT_EQ(manager.getCurrentAudioDeviceType(), "ALSA");
    });
    EXPECT_LT(seconds, jackdevice::serverDeadlineMs / 1000.0 + 2.0);
    EXPECT_LT(alsaSeconds, 2.0);
    EXPECT_EQ(jackdevice::describe(jackdevice::serverState()), "the JACK server does not answer (no reply within 4 s)");
    manager.closeAudioDevice();
    auto type = jackdevice::createDeviceType("LyrantStuck");
    expectAScanFindsTheServerAgain(*type);
}

// The chosen JACK device (the first output port only) opens again by itself,
// with its ports and channels: after its server shut down and a new one
// started, and after a start while the server did not answer, once it
// answers. Nothing is chosen by it: the stored setup stays as it was.
TEST(JackServerThatComesBack, TheChosenDeviceOpensAgainWithItsPorts) {
    auto& server = *standalone_test::runningServer;
    const auto chosen = chosenSystemSetup("01");
    const double bound = 15000;
    {
        SCOPED_TRACE("the server shut down and started again");
        StandaloneDeviceManager manager;
        CountingCallback counter;
        manager.addAudioCallback(&counter);
        ASSERT_EQ(manager.initialise(2, 2, chosen.get(), false), juce::String());
        ASSERT_TRUE(deviceIsOpen(manager));
        expectTheChosenDevicePlays(manager, counter);
        const auto stored = manager.createStateXml();

        server.stop();
        ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return !deviceIsOpen(manager); }, bound));
        test_support::settleMessages();
        EXPECT_TRUE(manager.waitsForJackServer());
        EXPECT_EQ(manager.awaitedJackDevices(), std::make_pair(juce::String("system"), juce::String("system")));
        std::string reason;
        ASSERT_TRUE(server.start(48000, 256, reason)) << reason;
        // Not open in time: the lost device's channels say nothing, stop here.
        ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return deviceIsOpen(manager); }, bound))
            << "the chosen device did not open again when the server was back; "
            << jackdevice::describe(jackdevice::serverState());
        expectTheChosenDevicePlays(manager, counter);
        EXPECT_TRUE(manager.createStateXml()->isEquivalentTo(stored.get(), false));
        manager.removeAudioCallback(&counter);
    }
    {
        SCOPED_TRACE("the server did not answer at start, then answers");
        StandaloneDeviceManager manager;
        CountingCallback counter;
        manager.addAudioCallback(&counter);
        server.pause();
        ASSERT_TRUE(returnsWithin("the device manager's start", stuckSeconds,
                                  [&] { manager.initialise(2, 2, chosen.get(), true); }))
            << "the device manager's start waited for the stopped JACK server until it was resumed";
        manager.updateJackWatch();
        EXPECT_FALSE(deviceIsOpen(manager));
        EXPECT_TRUE(manager.waitsForJackServer());
        // Not while it does not answer.
        test_support::pumpMessagesUntil([] { return false; }, 3000);
        EXPECT_FALSE(deviceIsOpen(manager));
        server.resume();
        ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return deviceIsOpen(manager); }, bound))
            << "the chosen device did not open when the server answered; "
            << jackdevice::describe(jackdevice::serverState());
        expectTheChosenDevicePlays(manager, counter);
        manager.removeAudioCallback(&counter);
    }
}

// A JACK device with no channel ticked is closed on purpose, not lost:
// nothing watches for the server or reopens it.
TEST(JackServerThatComesBack, ADeviceWithNoChannelsIsNotLost) {
    StandaloneDeviceManager manager;
    auto setup = chosenSystemSetup("0");
    setup->setAttribute("audioDeviceInChans", "0");
    manager.initialise(2, 2, setup.get(), false);
    manager.updateJackWatch();
    ASSERT_NE(manager.getCurrentAudioDevice(), nullptr);
    EXPECT_FALSE(manager.getCurrentAudioDevice()->isOpen());
    EXPECT_FALSE(manager.waitsForJackServer());
}
