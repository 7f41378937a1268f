// The transport report an audio device may offer besides audio: the JACK
// device reads the JACK transport once per process cycle, before it calls
// its callback; devices without a transport do not implement this. Every
// query is answered on the audio thread, inside the device's callback.
#pragma once

class DeviceTransport {
public:
    virtual ~DeviceTransport() = default;

    // True when the current cycle has a valid transport position.
    virtual bool hasTransport() const = 0;
    // Beats per minute; 0 when the report is invalid.
    virtual double getTransportTempo() const = 0;
    // Position in quarter notes (the last valid one when invalid).
    virtual double getTransportPosition() const = 0;
    // True while the transport rolls; false when the report is invalid.
    virtual bool isTransportPlaying() const = 0;
};
