// The program's audio device manager: the framework's ALSA device type and
// the program's own "JACK" type (which reports the JACK transport), in place
// of the framework's JACK type; "JACK" only when its client library loads.
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

class StandaloneDeviceManager : public juce::AudioDeviceManager {
public:
    StandaloneDeviceManager() = default;

protected:
    void createAudioDeviceTypes(juce::OwnedArray<juce::AudioIODeviceType>& types) override;
};
