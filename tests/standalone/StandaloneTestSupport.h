// Test doubles for the standalone program's player: a processor that records
// what the play head tells it and how often it is prepared and released, and
// an audio device that may report a transport.
#pragma once

#include "standalone/DeviceTransport.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace standalone_test {

// Two doubles stand at either end of a player under test. FakeDevice supplies the sample rate,
// block size and transport report that a test sets in its public fields, and RecordingProcessor
// keeps what reached it. The device starts no thread, so blocks run only when a test calls the
// player's callback itself. In processBlock the processor reads the play head and stores tempo,
// position and playing state in atomics, while prepare and release append letters to a string
// under a lock. A test sets the device's fields, runs a block, then reads the processor's.
class RecordingProcessor : public juce::AudioProcessor {
public:
    RecordingProcessor()
        : juce::AudioProcessor(BusesProperties()
                                   .withInput("In", juce::AudioChannelSet::stereo())
                                   .withOutput("Out", juce::AudioChannelSet::stereo())) {}

    const juce::String getName() const override { return "Recording"; }
    // "P" for each prepare, "R" for each release, in order (never called on
    // the audio thread).
    void prepareToPlay(double, int) override {
        prepares.fetch_add(1);
        const std::lock_guard<std::mutex> l(orderLock);
        order += 'P';
    }
    void releaseResources() override {
        releases.fetch_add(1);
        const std::lock_guard<std::mutex> l(orderLock);
        order += 'R';
    }
    // Hands over the letters and empties the record, so each call returns just what happened since
    // the one before: a prepare, a take, then a release gives "P" and later "R".
    std::string takeOrder() {
        const std::lock_guard<std::mutex> l(orderLock);
        return std::exchange(order, std::string());
    }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override {
        // With no play head or no position the last values stay as they were. A position that
        // lacks tempo or ppq stores -1, which differs from the initial 0.
        if (auto* head = getPlayHead())
            if (auto pos = head->getPosition()) {
                lastBpm.store(pos->getBpm().orFallback(-1.0));
                lastPpq.store(pos->getPpqPosition().orFallback(-1.0));
                lastPlaying.store(pos->getIsPlaying());
            }
        // Counted after the stores above, so a thread that sees the count rise also sees values at
        // least as new as that block's.
        blocks.fetch_add(1);
        // Passes the input through, scaled, so audio tests see it.
        buffer.applyGain(0.5f);
    }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    // Atomic so that a test can read them while another thread runs blocks. Each is atomic on its
    // own: a read between two stores can pair a new tempo with an old position.
    std::atomic<int> prepares{0}, releases{0}, blocks{0};
    std::atomic<double> lastBpm{0.0}, lastPpq{0.0};
    std::atomic<bool> lastPlaying{false};

private:
    // Guards order alone; processBlock never takes it, so a block cannot wait on a test reading
    // the record.
    std::mutex orderLock;
    std::string order;
};

// A device that is never opened for real: the test calls the player the way
// a running device would.
class FakeDevice : public juce::AudioIODevice, public DeviceTransport {
public:
    // The defaults make a block 10 ms long (480 / 48000), which at 120 bpm is 0.02 quarter notes.
    explicit FakeDevice(double rate = 48000.0, int block = 480)
        : juce::AudioIODevice("Fake", "Fake"), rate(rate), block(block) {}

    juce::StringArray getOutputChannelNames() override { return {"L", "R"}; }
    juce::StringArray getInputChannelNames() override { return {"L", "R"}; }
    juce::Array<double> getAvailableSampleRates() override { return {rate}; }
    juce::Array<int> getAvailableBufferSizes() override { return {block}; }
    int getDefaultBufferSize() override { return block; }
    // An empty string is JUCE's sign of success; the requested rate and size are ignored.
    juce::String open(const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start(juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return block; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    // 3 is binary 11: bits 0 and 1 set, the two channels named above.
    juce::BigInteger getActiveOutputChannels() const override { return juce::BigInteger(3); }
    juce::BigInteger getActiveInputChannels() const override { return juce::BigInteger(3); }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    bool hasTransport() const override { return transportValid; }
    // Tempo and playing state are masked while the report is invalid, but the position is returned
    // as set.
    double getTransportTempo() const override { return transportValid ? transportTempo : 0.0; }
    double getTransportPosition() const override { return transportPosition; }
    bool isTransportPlaying() const override { return transportValid && transportPlaying; }

    double rate;
    int block;
    bool transportValid = false;
    double transportTempo = 120.0;
    double transportPosition = 0.0;
    bool transportPlaying = false;
};

} // namespace standalone_test
