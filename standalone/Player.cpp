/*
 * Keeps one transport record and moves it forward block by block, so that the processor can ask
 * for tempo, position and loop while it renders. Setters pack a change into a command for the
 * ring; the audio callback takes the device's transport first, then the queued commands, publishes
 * the tempo, lets the processor run and only then advances the position. Who may touch the record
 * depends on the running flag: the audio thread while a device runs, otherwise the posting thread,
 * and two atomic flags hand it over between them.
 */
#include "standalone/Player.h"

#include "standalone/DeviceTransport.h"

#include <cmath>
#include <thread>

Player* Player::instance = nullptr;

// The false asks the framework's player for single-precision processing.
Player::Player() : juce::AudioProcessorPlayer(false) {}

Player::~Player() = default;

void Player::post(const PlayerCommand& command) {
    {
        // The slot is written before finishedWrite publishes its index.
        const auto scope = commandFifo.write(1);
        // At most one of the two blocks holds the slot; both are empty when the ring is full. The
        // fifo keeps one slot free, so 31 commands can wait.
        if (scope.blockSize1 > 0)
            commands[scope.startIndex1] = command;
        else if (scope.blockSize2 > 0)
            commands[scope.startIndex2] = command;
    }
    // No device runs: nothing would apply the command until one starts, and
    // a tempo typed meanwhile would be dropped from view. It applies here;
    // a device starting meanwhile waits in audioDeviceAboutToStart.
    posterDraining.store(true);
    // The flag above is raised before running is read, while a starting device sets running before
    // it reads the flag. With sequentially consistent atomics at least one side sees the other, so
    // both never use the transport at once; a weaker memory order would break this.
    if (!running.load()) {
        drainCommands();
        publishedTempo.store(transport.bpm, std::memory_order_release);
    }
    // Cleared last, since a starting device goes on as soon as it sees false.
    posterDraining.store(false);
}

void Player::setPlaying(bool playing) {
    PlayerCommand c;
    c.kind = playingCommand;
    c.first.flag = playing;
    post(c);
}

void Player::setTempo(double bpm) {
    PlayerCommand c;
    c.kind = tempoCommand;
    c.first.number = bpm;
    post(c);
}

void Player::setTimeSignature(int numerator, int denominator) {
    PlayerCommand c;
    c.kind = timeSignatureCommand;
    c.first.pair[0] = numerator;
    c.first.pair[1] = denominator;
    post(c);
}

void Player::setPosition(double quarterNotes) {
    PlayerCommand c;
    c.kind = positionCommand;
    c.first.number = quarterNotes;
    post(c);
}

void Player::setLooping(bool looping) {
    PlayerCommand c;
    c.kind = loopingCommand;
    c.first.flag = looping;
    post(c);
}

void Player::setLoopRange(double start, double end) {
    PlayerCommand c;
    c.kind = loopRangeCommand;
    // Both ends travel in one command, so no block sees a new start with an old end.
    c.first.number = start;
    c.second.number = end;
    post(c);
}

double Player::getTempo() const {
    return publishedTempo.load(std::memory_order_acquire);
}

void Player::applyCommand(const PlayerCommand& c) {
    switch (c.kind) {
    case playingCommand: transport.isPlaying = c.first.flag; break;
    case tempoCommand: transport.bpm = c.first.number; break;
    case timeSignatureCommand:
        transport.timeSigNumerator = c.first.pair[0];
        transport.timeSigDenominator = c.first.pair[1];
        break;
    case positionCommand:
        transport.ppqPosition = c.first.number;
        refreshTimeFields();
        break;
    case loopingCommand: transport.isLooping = c.first.flag; break;
    case loopRangeCommand:
        transport.ppqLoopStart = c.first.number;
        transport.ppqLoopEnd = c.second.number;
        break;
    default: break; // consumed and ignored
    }
}

void Player::drainCommands() {
    for (;;) {
        // The slot is read before finishedRead releases it.
        const auto scope = commandFifo.read(1);
        if (scope.blockSize1 > 0)
            applyCommand(commands[scope.startIndex1]);
        else if (scope.blockSize2 > 0)
            applyCommand(commands[scope.startIndex2]);
        else
            break;
    }
}

void Player::refreshTimeFields() {
    // Derived from the quarter-note position alone; the core carries these
    // two fields along and nothing depends on their values.
    if (sampleRate > 0.0) {
        transport.timeInSamples = static_cast<int64_t>(sampleRate * transport.ppqPosition * 0.25);
        transport.timeInSeconds = static_cast<double>(transport.timeInSamples) / sampleRate;
    } else {
        transport.timeInSamples = 0;
        transport.timeInSeconds = 0.0;
    }
}

void Player::advance(int numSamples) {
    if (sampleRate > 0.0 && transport.isPlaying) {
        // Samples to quarter notes: 480 samples at 120 bpm and 48000 Hz give 480 * 120 / 2880000 =
        // 0.02.
        double p = transport.ppqPosition + numSamples * transport.bpm / (60.0 * sampleRate);
        // Wraps only within one quarter note past the end, keeping the overshoot: with a loop from
        // 0 to 16, 16.01 becomes 0.01. A position set further beyond the loop plays on.
        if (transport.isLooping && transport.ppqLoopEnd <= p && p < transport.ppqLoopEnd + 1.0) {
            p -= transport.ppqLoopEnd - transport.ppqLoopStart;
            if (p < 0.0)
                p = 0.0;
        }
        transport.ppqPosition = p;
    }
    refreshTimeFields();
}

void Player::audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs, float* const* outputs,
                                              int numOutputs, int numSamples,
                                              const juce::AudioIODeviceCallbackContext& context) {
    // Read before the commands are drained, so a posted tempo, playing state or position wins for
    // one block and the device's values return with the next. Loop and time signature are left to
    // the commands.
    if (device != nullptr && deviceTransport != nullptr && deviceTransport->hasTransport()) {
        transport.bpm = deviceTransport->getTransportTempo();
        transport.isPlaying = deviceTransport->isTransportPlaying();
        transport.ppqPosition = deviceTransport->getTransportPosition();
        refreshTimeFields();
    }
    drainCommands();
    publishedTempo.store(transport.bpm, std::memory_order_release);

    juce::AudioProcessorPlayer::audioDeviceIOCallbackWithContext(inputs, numInputs, outputs, numOutputs,
                                                                 numSamples, context);
    // Comes after the processor's call, so getPosition reports the start of the block during it.
    advance(numSamples);
}

void Player::audioDeviceAboutToStart(juce::AudioIODevice* newDevice) {
    // From here on the audio thread owns the transport; a poster still
    // applying a command finishes first.
    running.store(true);
    while (posterDraining.load())
        std::this_thread::yield();
    device = newDevice;
    // Null for a device without a transport of its own; the player's then runs alone.
    deviceTransport = dynamic_cast<DeviceTransport*>(newDevice);
    juce::AudioProcessorPlayer::audioDeviceAboutToStart(newDevice);
    sampleRate = newDevice != nullptr ? newDevice->getCurrentSampleRate() : 0.0;
    refreshTimeFields();
}

// The sample rate is kept, so a position posted while stopped still gets its time fields from the
// last device's rate.
void Player::audioDeviceStopped() {
    device = nullptr;
    deviceTransport = nullptr;
    // The device has made its last call: the transport is the poster's again.
    running.store(false);
    if (auto* processor = getCurrentProcessor())
        processor->releaseResources();
}

void Player::handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) {
    juce::AudioProcessorPlayer::handleIncomingMidiMessage(source, message);
}

// Reads the record without a lock, so it belongs inside the processor's block call or where no
// block runs. Edit origin, last bar start and recording state keep their initial values, as no
// command or device changes them.
juce::Optional<juce::AudioPlayHead::PositionInfo> Player::getPosition() const {
    PositionInfo info;
    info.setBpm(transport.bpm);
    info.setTimeSignature(TimeSignature{transport.timeSigNumerator, transport.timeSigDenominator});
    info.setTimeInSamples(transport.timeInSamples);
    info.setTimeInSeconds(transport.timeInSeconds);
    info.setEditOriginTime(transport.editOriginTime);
    info.setPpqPosition(transport.ppqPosition);
    info.setPpqPositionOfLastBarStart(transport.ppqPositionOfLastBarStart);
    info.setFrameRate(FrameRate());
    info.setIsPlaying(transport.isPlaying);
    info.setIsRecording(transport.isRecording);
    info.setLoopPoints(LoopPoints{transport.ppqLoopStart, transport.ppqLoopEnd});
    info.setIsLooping(transport.isLooping);
    return info;
}
