/*
 * Turns gate messages into an envelope level by stepping through stages. Messages record a new
 * stage, time or level; prepare, which has to run before process, compares the stage with the
 * previous one, tells the renderer about released and finished voices, and picks the routine,
 * target and coefficient. process then runs that routine, which may enter the next stage in the
 * middle of a call and fills the remaining samples itself. The Smoother carries the level from
 * stage to stage, both as a value and as its square root.
 */
#include "engine/ug/Envelope.h"

#include <algorithm>
#include <cmath>

#include "engine/EngineMath.h"
#include "engine/ModuleFactory.h"
#include "engine/RendererImpl.h"

namespace engine {

namespace {

constexpr float kGlideMs = 25.0f;

// Message times: anything that is not a finite number counts as 0 ms.
inline float finiteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

inline int lengthInSamples(float rate, float ms) { return saturatingFloatToInt(rate * ms * 0.001f); }

}  // namespace

UGADSR::UGADSR() : smoother(std::make_unique<Smoother>()) { numOutputs = 1; }

UGADSR::~UGADSR() = default;

void UGADSR::bindPorts() { outputs.bind(0, &out); }

// At the base speed, coefficient times stage length comes to 5, so about e^-5, or 0.7%, of the
// distance is left when the stage ends. At 48000 Hz and 100 ms, a distance of 1 gives 5000 / 100 /
// 48000 = 0.00104; a distance of 0.01 gives a speed of 21000 and 0.0044.
float UGADSR::coefficientFor(float distance, float timeMs, float rate) {
    if (!(timeMs > 0.0f)) return 1.0f;
    float speed = 5000.0f;
    if (distance > 0.0f && distance < 0.05f) speed = 5000.0f + 20000.0f * (1.0f - 20.0f * distance);
    const float c = speed / timeMs / rate;
    return c < 1.0f ? c : 1.0f;  // also 1 when the rate is 0
}

// The distance is taken on the linear value, also during the attack. prepare calls this again
// while a stage runs, so the coefficient rises in steps near the target.
void UGADSR::recomputeCoefficient() {
    Smoother& s = *smoother;
    s.coefficient = coefficientFor(std::fabs(s.value - s.target), s.time, s.rate);
}

bool UGADSR::prepare() {
    const float rate = renderer->getSampleRate();
    // The lengths change only with the rate or a time message.
    if (rate != lengthsRate) {
        lengthsRate = rate;
        attackLength = lengthInSamples(rate, attackTime);
        decayLength = lengthInSamples(rate, decayTime);
        releaseLength = lengthInSamples(rate, releaseTime);
        glideLength = lengthInSamples(rate, kGlideMs);
    }

    // Has to run before previousStage is overwritten below. A stage that ran out during process
    // shows up here as Idle after a sounding stage, so its finish is reported at the following
    // prepare.
    if (endsChain) {
        const bool wasSounding = previousStage >= Attack && previousStage <= SustainGlide;
        if (wasSounding && previousStage != Release && stage == Release) renderer->voiceReleased(chainIndex);
        if (wasSounding && stage == Idle) {
            finished = true;
            renderer->voiceFinished(chainIndex);  // may switch this voice off
        }
    }

    if (stage == Sustain) outputs.setConstant(0);
    else if (stage == Idle) outputs.setSilent(0);

    previousStage = stage;
    Smoother& s = *smoother;
    s.rate = rate;

    switch (stage) {
    case Attack:
        s.target = 1.0f;
        s.time = attackTime;
        recomputeCoefficient();
        routine = &UGADSR::runAttack;
        break;
    case Decay:
        s.target = sustainLevel;
        s.time = decayTime;
        recomputeCoefficient();
        routine = &UGADSR::runDecay;
        break;
    case Sustain:
        level = sustainLevel;
        routine = &UGADSR::runSustain;
        break;
    case Release:
        s.target = 0.0f;
        s.time = releaseTime;
        recomputeCoefficient();
        routine = &UGADSR::runRelease;
        break;
    case SustainGlide:
        s.target = sustainLevel;
        s.time = kGlideMs;
        recomputeCoefficient();
        routine = &UGADSR::runGlide;
        break;
    default:
        level = 0.0f;
        routine = &UGADSR::runIdle;
        break;
    }
    return true;
}

void UGADSR::process(int numSamples) { (this->*routine)(numSamples); }

void UGADSR::fill(float v, int n) {
    for (int i = 0; i < n; ++i) out[i] = v;
    out += n;
}

void UGADSR::runIdle(int) { outputs.advance(0); }

void UGADSR::runSustain(int) { outputs.put(0, level); }

void UGADSR::runAttack(int n) {
    Smoother& s = *smoother;
    // The max covers a counter that is already past a length shortened by a time message.
    const int m = std::min(n, std::max(0, attackLength - counter));
    float root = s.root;
    const float c = s.coefficient;
    for (int i = 0; i < m; ++i) {
        root += (1.0f - root) * c;
        out[i] = root * root;
    }
    out += m;
    counter += m;
    s.root = root;
    s.value = root * root;
    level = s.value;
    if (counter < attackLength) return;

    // End of the attack: the decay takes over in the same call.
    level = s.value;
    s.target = sustainLevel;
    s.time = decayTime;
    recomputeCoefficient();
    stage = Decay;
    counter = 0;
    routine = &UGADSR::runDecay;
    runDecay(n - m);
}

void UGADSR::runApproach(int n, int length) {
    Smoother& s = *smoother;
    const int m = std::min(n, std::max(0, length - counter));
    float v = s.value;
    const float t = s.target;
    const float c = s.coefficient;
    for (int i = 0; i < m; ++i) {
        v += (t - v) * c;
        out[i] = v;
    }
    out += m;
    counter += m;
    s.value = v;
    // Keeps the root in step so that a later attack starts from the current level: a value of 0.25
    // gives a root of 0.5.
    s.root = std::sqrt(std::max(0.0f, v));
    level = v;
    if (counter >= length) endApproach(n - m);
}

// Lands exactly on the sustain level, whatever distance was left. With a sustain level of 0 the
// stage becomes Idle, so the next prepare can finish the voice without a gate-off.
void UGADSR::endApproach(int remaining) {
    Smoother& s = *smoother;
    level = sustainLevel;
    counter = 0;
    s.value = sustainLevel;
    recomputeCoefficient();
    if (level > 0.0f) {
        stage = Sustain;
        routine = &UGADSR::runSustain;
        fill(level, remaining);
    } else {
        stage = Idle;
        routine = &UGADSR::runIdle;
        fill(0.0f, remaining);
    }
}

void UGADSR::runDecay(int n) { runApproach(n, decayLength); }

void UGADSR::runGlide(int n) { runApproach(n, glideLength); }

void UGADSR::runRelease(int n) {
    Smoother& s = *smoother;
    const int m = std::min(n, std::max(0, releaseLength - counter));
    float v = s.value;
    const float c = s.coefficient;
    for (int i = 0; i < m; ++i) {
        v -= v * c;
        out[i] = v;
    }
    out += m;
    counter += m;
    s.value = v;
    s.root = std::sqrt(std::max(0.0f, v));
    level = v;
    // The exponential fall does not end by itself; the fixed length cuts it off and the rest of
    // the block is zeros.
    if (counter < releaseLength) return;

    level = 0.0f;
    counter = 0;
    s.value = 0.0f;
    s.target = 0.0f;
    recomputeCoefficient();
    stage = Idle;
    routine = &UGADSR::runIdle;
    fill(0.0f, n - m);
}

void UGADSR::handleMessage(const RenderEvent& e) {
    switch (e.type) {
    case kEvEndsChain:
        endsChain = e.isEndsChain();
        break;
    case kEvGate: {
        Smoother& s = *smoother;
        // Lets a gate-on and gate-off between two prepares still end the voice: previousStage
        // becomes Attack, the level is 0, the stage goes to Idle, and prepare reports the finish.
        previousStage = stage;
        if (e.isGateOn()) {
            finished = false;
            // In legato mode a gate-on while the last note is still held keeps the running stage
            // and counter.
            if (!(legato && !released)) {
                counter = 0;
                stage = Attack;
                if (legato) released = false;
            }
            // Without retrigger, an attack climbs from the level the envelope has now.
            if (retrigger) {
                s.value = 0.0f;
                s.root = 0.0f;
                recomputeCoefficient();
                level = 0.0f;
            }
        } else {
            stage = level > 0.0f ? Release : Idle;
            released = true;
            counter = 0;
        }
        break;
    }
    case kEvAttackTime:
        attackTime = finiteOrZero(e.getAttackTime());
        lengthsRate = -1.0f;
        break;
    case kEvDecayTime:
        decayTime = finiteOrZero(e.getDecayTime());
        lengthsRate = -1.0f;
        break;
    case kEvSustainLevel: {
        // A level outside 0..1 would leave the attack's square-root domain.
        const float v = e.getSustainLevel();
        sustainLevel = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
        // A held note glides to the new level rather than stepping; the counter is already 0 from
        // endApproach.
        if (stage == Sustain) stage = sustainLevel > 0.0f ? SustainGlide : Idle;
        break;
    }
    case kEvReleaseTime:
        releaseTime = finiteOrZero(e.getReleaseTime());
        lengthsRate = -1.0f;
        break;
    case kEvRetrigger:
        retrigger = e.isRetrigger();
        break;
    case kEvLegato:
        legato = e.isLegato();
        released = true;
        break;
    default:
        break;
    }
}

void UGADSR::reset() {
    Smoother& s = *smoother;
    stage = Idle;
    finished = true;
    // With both stages Idle, the next prepare reports nothing to the renderer.
    previousStage = Idle;
    s.value = 0.0f;
    s.root = 0.0f;
    recomputeCoefficient();
    level = 0.0f;
    routine = &UGADSR::runIdle;
}

namespace {
Module* createADSR() { return new UGADSR; }
}  // namespace

void registerEnvelope(ModuleFactory& factory) { factory.registerType(2, &createADSR); }

}  // namespace engine
