// The standalone program's bridge between the audio device and the
// processor: the device manager's audio and MIDI callback (through the
// framework's processor player) and the processor's play head, with a
// transport of its own. Other threads change the transport only through a
// 32-slot single-producer, single-consumer command ring that the audio
// thread drains at the start of each block; a device that reports a
// transport (DeviceTransport) sets tempo, playing state and position at the
// start of every block. While no device runs, a command applies at once on
// the posting thread: the transport (and the tempo the footer shows) is the
// player's, device or not.
#pragma once

#include "toolkit/status/TempoPlayer.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <cstdint>

class DeviceTransport;

// One slot of the command ring: a kind and two 8-byte values.
struct PlayerCommand {
    int32_t kind = 0;
    union Value {
        bool flag;
        double number;
        int32_t pair[2];
    };
    Value first{};
    Value second{};
};

class Player : public juce::AudioProcessorPlayer,
               public juce::AudioPlayHead,
               public TempoPlayer {
public:
    enum CommandKind : int32_t {
        playingCommand = 0,
        tempoCommand = 1,
        timeSignatureCommand = 2,
        positionCommand = 3,
        loopingCommand = 4,
        loopRangeCommand = 5
    };
    static constexpr int ringSize = 32;

    // The transport record handed to the processor. Written only on the
    // audio thread (and while no block runs).
    struct Transport {
        double bpm = 120.0;
        int timeSigNumerator = 4;
        int timeSigDenominator = 4;
        int64_t timeInSamples = 0;
        double timeInSeconds = 0.0;
        double editOriginTime = 0.0;
        double ppqPosition = 0.0;
        double ppqPositionOfLastBarStart = 0.0;
        bool isPlaying = true;
        bool isRecording = false;
        double ppqLoopStart = 0.0;
        double ppqLoopEnd = 16.0;
        bool isLooping = false;
    };

    Player();
    ~Player() override;

    // The window's player (set by the standalone window; null in the
    // plug-ins). Message thread.
    static Player* instance;

    // ---- juce::AudioIODeviceCallback
    void audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs, float* const* outputs,
                                          int numOutputs, int numSamples,
                                          const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart(juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceError(const juce::String&) override {}

    // ---- juce::MidiInputCallback
    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override;
    void handlePartialSysexMessage(juce::MidiInput*, const juce::uint8*, int, double) override {}

    // ---- juce::AudioPlayHead: the whole transport record.
    juce::Optional<PositionInfo> getPosition() const override;
    bool canControlTransport() override { return false; }
    void transportPlay(bool) override {}
    void transportRecord(bool) override {}
    void transportRewind() override {}

    // ---- commands (one posting thread at a time; a full ring drops the
    // ---- command without notice; with no device running they apply at once)
    void setPlaying(bool playing);
    void setTempo(double bpm) override;
    void setTimeSignature(int numerator, int denominator);
    void setPosition(double quarterNotes);
    void setLooping(bool looping);
    void setLoopRange(double start, double end);

    // The tempo as the audio thread last published it; any thread, no lock.
    double getTempo() const override;

    // The record as the audio thread left it. Only while no block runs
    // (tests, or after the device stopped).
    const Transport& getTransport() const { return transport; }

private:
    void post(const PlayerCommand& command);
    void applyCommand(const PlayerCommand& command);
    void drainCommands();
    void advance(int numSamples);
    void refreshTimeFields();

    double sampleRate = 44100.0;
    Transport transport;
    juce::AudioIODevice* device = nullptr;
    DeviceTransport* deviceTransport = nullptr;
    juce::AbstractFifo commandFifo{ringSize};
    PlayerCommand commands[ringSize];
    std::atomic<double> publishedTempo{120.0};
    // Between audioDeviceAboutToStart and audioDeviceStopped: the audio
    // thread drains the ring. Otherwise the poster does, flagging it in
    // posterDraining so that a device starting meanwhile waits for it.
    std::atomic<bool> running{false};
    std::atomic<bool> posterDraining{false};

    static_assert(std::atomic<double>::is_always_lock_free,
                  "the tempo must be readable without a lock on every target");

    JUCE_DECLARE_NON_COPYABLE(Player)
};
