// The JACK device type and the program's device manager when the JACK
// server misbehaves: a server that accepts connections but never answers
// (stopped with SIGSTOP) keeps no caller waiting longer than the deadline.
// Runs in standalone_jack_tests, whose main starts the server.
#include "JackServer.h"
#include "standalone/DeviceManager.h"
#include "standalone/JackDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs step on a thread of its own while the server is paused. When the step
// does not return within three deadlines the server is resumed (so that the
// step can end) and the test fails.
void whileTheServerIsPaused(const char* what, const std::function<void()>& step) {
    auto& server = *standalone_test::runningServer;
    server.pause();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        step();
        done.store(true);
    });
    const auto start = Clock::now();
    while (!done.load() && secondsSince(start) < 3.0 * jackdevice::serverDeadlineMs / 1000.0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const bool returned = done.load();
    server.resume();
    worker.join();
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

std::unique_ptr<juce::XmlElement> chosenSystemSetup() {
    auto xml = std::make_unique<juce::XmlElement>("DEVICESETUP");
    xml->setAttribute("deviceType", "JACK");
    xml->setAttribute("audioOutputDeviceName", "system");
    xml->setAttribute("audioInputDeviceName", "system");
    xml->setAttribute("audioDeviceInChans", "11");
    xml->setAttribute("audioDeviceOutChans", "11");
    return xml;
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
