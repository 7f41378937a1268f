// The program's own JACK device type, named "JACK" like the framework's (so
// stored device setups keep working). It loads the JACK client library at
// run time (a machine without JACK still starts) and, besides audio, reads
// the JACK transport once per process cycle for the player.
//
// A JACK server may accept a connection and then never answer (a stopped
// server): every libjack call that waits for the server (opening and closing
// a client, registering ports, activating, connecting) runs on a thread of
// its own, and the caller waits at most serverDeadlineMs for it. A call that
// has not returned by then is left to its thread; until it returns, further
// calls are refused at once (it may hold libjack's locks), so no call ever
// blocks the message thread longer than the deadline, and a quit never waits
// for the server. The scan then lists no JACK devices, a device says "The
// JACK server does not answer", and serverState() tells why.
#pragma once

#include "standalone/DeviceTransport.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

namespace jackdevice {

// The JACK client library, loaded once by name ("libjack.so.0"); null when
// it or one of the functions it must offer is missing.
struct Library;
const Library* library();

// A new device type "JACK" whose clients are named clientName.
std::unique_ptr<juce::AudioIODeviceType> createDeviceType(const juce::String& clientName);

// The longest a caller waits for one call into the JACK server.
constexpr int serverDeadlineMs = 4000;

// What the last scan, device or server event of this process found.
enum class ServerState { unknown, running, absent, notAnswering, shutDown };
ServerState serverState();
// "the JACK server does not answer (no reply within 4 s)", "the JACK server
// shut down", "no JACK server is running"; empty for unknown and running.
juce::String describe(ServerState state);

// Watches, off the message thread, for a JACK server that answers and lists
// the named clients (the device names of a lost JACK device; any client with
// ports when both are empty): every periodMs it tries a client of its own,
// through the same deadline (never while an earlier call still waits for the
// server), and once one answers it calls `answered` on the message thread
// and ends. Destroying the watch (on the message thread) ends it at once;
// a try under way is left to its thread and reports nothing.
class ServerWatch {
public:
    ServerWatch(const juce::String& clientName, const juce::String& outputDevice, const juce::String& inputDevice,
                std::function<void()> answered, int periodMs = 2000);
    ~ServerWatch();

private:
    struct State;
    std::shared_ptr<State> state;
    JUCE_DECLARE_NON_COPYABLE(ServerWatch)
};

} // namespace jackdevice
