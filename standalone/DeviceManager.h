// The program's audio device manager: the framework's ALSA device type and
// the program's own "JACK" type (which reports the JACK transport), in place
// of the framework's JACK type; "JACK" only when its client library loads.
//
// While the chosen JACK device is lost (its server shut down, does not answer
// or is not running, and no other device was opened in its place), it
// watches for the server off the message thread (jackdevice::ServerWatch)
// and opens the chosen device again, with its ports and channels, once the
// server lists them; nothing is chosen by this, the stored setup stays as it
// was. Message thread only.
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>
#include <utility>

namespace jackdevice {
class ServerWatch;
}

class StandaloneDeviceManager : public juce::AudioDeviceManager, private juce::ChangeListener {
public:
    StandaloneDeviceManager();
    ~StandaloneDeviceManager() override;

    // True while no device is open and the chosen JACK device (or, when
    // nothing was chosen, the JACK device the start found or would have
    // found) waits for its server.
    bool waitsForJackServer() const;
    // The JACK device names the manager waits for: output, input (either may
    // be empty; both when it opens the server's default ports).
    std::pair<juce::String, juce::String> awaitedJackDevices() const;

    // Starts or ends the watch as the state asks. Called after every change
    // message of the manager; the window calls it once after initialise.
    void updateJackWatch();

protected:
    void createAudioDeviceTypes(juce::OwnedArray<juce::AudioIODeviceType>& types) override;

private:
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void reopenJackDevice();

    std::unique_ptr<jackdevice::ServerWatch> watch;
};
