// The program's own JACK device type, named "JACK" like the framework's (so
// stored device setups keep working). It loads the JACK client library at
// run time (a machine without JACK still starts) and, besides audio, reads
// the JACK transport once per process cycle for the player.
#pragma once

#include "standalone/DeviceTransport.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace jackdevice {

// The JACK client library, loaded once by name ("libjack.so.0"); null when
// it or one of the functions it must offer is missing.
struct Library;
const Library* library();

// A new device type "JACK" whose clients are named clientName.
std::unique_ptr<juce::AudioIODeviceType> createDeviceType(const juce::String& clientName);

} // namespace jackdevice
