// Delay lines: a circular line of past samples read at a fractional,
// modulated distance with 4-point Catmull-Rom interpolation.
//
// UGDelay (type id 19): input 0 signal, input 1 delay time in ms (plus the
//   offset of message 12); output 0 the delayed signal. The input is written
//   before the read, so a delay of 0 returns the current input.
// EchoModule (type id 20): the same plus input 2, the feedback gain; output 0
//   carries only the delayed line output, which is fed back into the line
//   (the read comes first, so the shortest echo is one sample). The fed-back
//   part saturates softly above a magnitude (the knee: message 34, 8 until
//   set) towards 1.5 times that, as tape and bucket-brigade echoes do: a short
//   delay with high feedback, a resonant comb, stays bounded; below the knee
//   the feedback is exact. A delay that jumps
//   (by more than 1 ms from one sample to the next) is crossfaded over 10 ms
//   from the old read to the new; a jump during a crossfade waits for its end.
//
// The line holds `configure` kind 0 (maximum delay, ms) at the current sample
// rate; it is allocated by setSampleRate (or by configure when the rate is
// already known), never while rendering. The write index is an integer and the
// delay is split into whole samples and a fraction, so long lines keep their
// fractional precision. A module without a line outputs silence.
#pragma once

#include <cstdint>

#include "engine/InterpolatedBuffer.h"
#include "engine/Module.h"

namespace engine {

class ModuleFactory;

// Catmull-Rom read of a circular line at index + fraction (index in
// [0, length), fraction in [0, 1]); the same interpolation as
// InterpolatedBuffer::readCubicWrapped, without a float position.
float readLineCubic(const float* line, int32_t length, int32_t index, float fraction);

class DelayLineModule : public Module {
public:
    ~DelayLineModule() override;
    void setSampleRate(float rate) override;
    void configure(const ModuleSetting* setting) override;
    void reset() override;
    void handleMessage(const RenderEvent& event) override;

    int32_t getLineLength() const { return lineLength; }
    int32_t getWritePosition() const { return writePosition; }
    bool hasLine() const { return line != nullptr && lineLength > 0; }

protected:
    // A delay of D samples taken modulo the line length, as the whole samples
    // to step back from the write index and the fraction of the read.
    struct ReadOffset {
        int32_t back;    // index = write index - back, wrapped
        float fraction;  // of the cubic read at that index
    };
    ReadOffset offsetFor(double delaySamples) const;
    float readAt(const ReadOffset& r) const {
        int32_t i = writePosition - r.back;
        if (i < 0) i += lineLength;
        return readLineCubic(view.data, view.length, i, r.fraction);
    }
    void advanceWrite() {
        if (++writePosition >= lineLength) writePosition = 0;
    }
    double delayInSamples(float ms) const { return (static_cast<double>(ms) + delayOffset) * samplesPerMs; }

    InterpolatedBuffer view;
    int32_t writePosition = 0;
    float delayOffset = 0.0f;
    float maxDelayTime = -1.0f;
    bool lineClear = false;
    float* line = nullptr;
    int32_t lineLength = 0;
    double samplesPerMs = 0.0;

private:
    void freeLine();
};

class UGDelay : public DelayLineModule {
public:
    UGDelay();
    void bindPorts() override;
    bool prepare() override;
    void process(int numSamples) override;
    void processOne() override;

private:
    float sampleStep();
    const float* in0 = nullptr;
    const float* in1 = nullptr;
    float* out = nullptr;
    int stride0 = 1;
    int stride1 = 1;
};

class EchoModule : public DelayLineModule {
public:
    EchoModule();
    void setSampleRate(float rate) override;
    void bindPorts() override;
    bool prepare() override;
    void process(int numSamples) override;
    void reset() override;
    void handleMessage(const RenderEvent& event) override;

private:
    // This sample's echo for a delay of d samples, through the crossfade.
    float readFaded(double d);

    double heldDelay = 0.0;    // samples: the delay read (while crossfading, the one faded in)
    double fadeFrom = 0.0;     // samples: the delay faded out
    double queuedDelay = 0.0;  // a jump waiting for the running crossfade
    bool tracking = false;     // heldDelay is known
    bool queued = false;
    int32_t fadeLeft = 0;
    int32_t fadeLength = 1;
    double jumpSamples = 44.1;
    float feedbackKnee = 8.0f;  // magnitude where the fed-back part starts to saturate (message 34)
    const float* in0 = nullptr;
    const float* in1 = nullptr;
    const float* in2 = nullptr;
    float* out = nullptr;
    int stride0 = 1;
    int stride1 = 1;
    int stride2 = 1;
};

void registerDelays(ModuleFactory& factory);

}  // namespace engine
