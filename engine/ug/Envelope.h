// UGADSR: the gate-driven attack-decay-sustain-release envelope (type id 2).
//
// No inputs; output 0 is the envelope level. The attack is a one-pole approach
// to 1 on the square root of the level (squared on output); decay, release and
// sustain changes are one-pole approaches on the level itself. Every stage has
// a fixed length in samples, after which the level jumps to the stage's end
// value. The one-pole coefficient follows the stage time and speeds up when the
// remaining distance is small.
//
// Messages: 6 ends chain, 7 gate, 8 attack ms, 9 decay ms, 10 sustain level
// (clamped to 0..1), 11 release ms, 30 retrigger, 31 legato. Times and levels
// take effect at the next prepare. With `endsChain` set, prepare tells the
// renderer when the voice was released and when it finished.
#pragma once

#include <memory>

#include "engine/Module.h"

namespace engine {

class ModuleFactory;

class UGADSR : public Module {
public:
    enum Stage { Idle = 0, Attack = 1, Decay = 2, Sustain = 3, Release = 4, SustainGlide = 5 };

    // The state that the stages move.
    struct Smoother {
        float rate = 44100.0f;   // sample rate
        float value = 0.0f;      // linear value moved by decay, release and glide
        float root = 0.0f;       // square-root-domain value moved by the attack
        float target = 1.0f;     // value the current stage approaches
        float coefficient = 0.0f;
        float time = 0.0f;       // ms of the current stage
    };

    UGADSR();
    ~UGADSR() override;

    void bindPorts() override;
    bool prepare() override;
    void process(int numSamples) override;
    void handleMessage(const RenderEvent& event) override;
    void reset() override;
    // Idle or sustaining through a whole sub-block: the same until a message.
    bool isSettled() const override {
        return (stage == Idle || stage == Sustain) && previousStage == stage;
    }

    int getStage() const { return stage; }
    float getLevel() const { return level; }

    // One-pole coefficient for a stage of `timeMs` at `rate` with `distance`
    // left to its target: 1 for a time <= 0, else min(1, speed / time / rate)
    // where the speed rises from 5000 to almost 25000 as the distance falls
    // from 0.05 towards 0.
    static float coefficientFor(float distance, float timeMs, float rate);

private:
    using Routine = void (UGADSR::*)(int);

    void recomputeCoefficient();
    void runAttack(int n);
    void runDecay(int n);
    void runGlide(int n);
    void runRelease(int n);
    void runSustain(int n);
    void runIdle(int n);
    // Shared by decay and glide: a one-pole run of at most `length` samples.
    void runApproach(int n, int length);
    void endApproach(int remaining);
    void fill(float v, int n);

    float attackTime = 0.0f;
    float decayTime = 0.0f;
    float sustainLevel = 0.0f;
    float releaseTime = 0.0f;
    int stage = Idle;
    int previousStage = Idle;
    float* out = nullptr;
    std::unique_ptr<Smoother> smoother;
    float level = 0.0f;
    Routine routine = &UGADSR::runIdle;
    int counter = 0;
    int attackLength = 0;
    int decayLength = 0;
    int releaseLength = 0;
    int glideLength = 0;
    float lengthsRate = -1.0f;  // the rate the lengths were computed for; -1: compute again
    bool retrigger = false;
    bool legato = false;
    bool released = true;
};

void registerEnvelope(ModuleFactory& factory);

}  // namespace engine
