// ADSR envelope and gate fades.
#include <gtest/gtest.h>

#include <cmath>

#include "RenderHarness.h"
#include "engine/ug/Envelope.h"
#include "engine/ug/Fades.h"

using namespace engine;
using namespace enginetest;

namespace {

constexpr int kAdsr = 2;
constexpr int kFadeIn = 3;
constexpr int kFadeOut = 4;

// An envelope in output-chain slot 2 read by a recorder in slot 3 (host output 0).
struct EnvelopePatch {
    RenderHarness h;
    EnvelopePatch() {
        EXPECT_EQ(h.add(kAdsr, -1, 2), 2);
        EXPECT_EQ(h.add(kProbeRecorder, -1, 3), 3);
        h.connect(-1, 2, 0, -1, 3, 0);
        h.mapOutput(0, 3, 0);
    }
    void send(const RenderEvent& e, int64_t at) { h.post(RenderEvent(e).toOutputChain(2), at); }
    void shape(float attack, float decay, float sustain, float release) {
        send(RenderEvent::attackTime(attack), 0);
        send(RenderEvent::decayTime(decay), 0);
        send(RenderEvent::sustainLevel(sustain), 0);
        send(RenderEvent::releaseTime(release), 0);
    }
    ProbeRecorder* recorder() { return dynamic_cast<ProbeRecorder*>(h.renderer().getModule(-1, 3)); }
    UGADSR* envelope() { return dynamic_cast<UGADSR*>(h.renderer().getModule(-1, 2)); }
    const std::vector<float>& y() const { return h.output(0); }
};

}  // namespace

TEST(UGADSR, CoefficientFollowsTimeAndRemainingDistance) {
    EXPECT_NEAR(UGADSR::coefficientFor(0.5f, 10.0f, 44100.0f), 5000.0f / 10.0f / 44100.0f, 1e-9f);
    EXPECT_NEAR(UGADSR::coefficientFor(0.025f, 10.0f, 44100.0f), 15000.0f / 10.0f / 44100.0f, 1e-7f);
    EXPECT_NEAR(UGADSR::coefficientFor(0.0f, 10.0f, 44100.0f), 5000.0f / 10.0f / 44100.0f, 1e-9f);
    EXPECT_EQ(UGADSR::coefficientFor(0.5f, 0.0f, 44100.0f), 1.0f);
    EXPECT_EQ(UGADSR::coefficientFor(0.5f, 0.01f, 44100.0f), 1.0f);  // capped
}

// Each stage lasts a whole number of samples (truncated) and then jumps to its
// end value.
TEST(UGADSR, StageLengthsInSamples) {
    struct Case {
        float attack, decay, sustain;
        int jumpAt;  // first sample at the sustain level (48 kHz)
    };
    const Case cases[] = {
        {10.0f, 0.0f, 0.5f, 480},   // decay 0: sustain right after the attack
        {10.01f, 0.0f, 0.5f, 480},  // truncated
        {0.0f, 10.0f, 0.25f, 480},  // no attack: decays up from 0 towards the sustain
        {5.0f, 5.0f, 0.25f, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "attack " << c.attack << " decay " << c.decay);
        EnvelopePatch p;
        p.shape(c.attack, c.decay, c.sustain, 0.0f);
        p.send(RenderEvent::gate(true), 0);
        p.h.render(1024, 512);
        const auto& y = p.y();
        EXPECT_GT(y[0], 0.0f);
        EXPECT_NE(y[c.jumpAt - 1], c.sustain);
        if (c.decay > 0.0f) EXPECT_NEAR(y[c.jumpAt - 1], c.sustain, 0.02f);
        else EXPECT_GT(y[c.jumpAt - 1], 0.95f);  // the end of the attack
        for (int i = c.jumpAt; i < 1024; ++i) ASSERT_EQ(y[i], c.sustain) << i;
        if (c.attack > 0.0f) {
            const int attackEnd = c.decay > 0.0f ? 240 : 480;
            for (int i = 1; i < attackEnd; ++i) ASSERT_GT(y[i], y[i - 1]) << i;
        }
    }
}

TEST(UGADSR, SustainIsConstantGlidesToNewLevelsAndReleaseEndsSilent) {
    EnvelopePatch p;
    p.shape(2.0f, 2.0f, 0.5f, 10.0f);
    p.send(RenderEvent::gate(true), 0);
    p.h.render(1024, 512);
    EXPECT_TRUE(p.recorder()->lastInputConstant);
    EXPECT_FALSE(p.recorder()->lastInputSilent);
    EXPECT_EQ(p.y()[1023], 0.5f);

    // 0.5 -> 0.8 in sustain: 25 ms (1200 samples) of glide, then 0.8 exactly.
    p.send(RenderEvent::sustainLevel(0.8f), 1024);
    p.h.render(2048, 512);
    const auto& y = p.y();
    EXPECT_GT(y[1024], 0.5f);
    EXPECT_LT(y[1024 + 1199], 0.8f);
    EXPECT_GT(y[1024 + 1199], 0.79f);
    EXPECT_EQ(y[1024 + 1200], 0.8f);

    // Release 10 ms: 480 samples falling, then 0 and silent from the next sub-block.
    p.send(RenderEvent::gate(false), 3072);
    p.h.render(1024, 512);
    EXPECT_LT(y[3072], 0.8f);
    EXPECT_GT(y[3072 + 479], 0.0f);
    EXPECT_EQ(y[3072 + 480], 0.0f);
    EXPECT_TRUE(p.recorder()->lastInputSilent);
    EXPECT_EQ(p.envelope()->getStage(), UGADSR::Idle);

    // A sustain change to 0 while sustaining goes idle at once.
    p.send(RenderEvent::gate(true), 4096);
    p.send(RenderEvent::sustainLevel(0.3f), 4096);
    p.h.render(1024, 512);
    EXPECT_EQ(p.envelope()->getStage(), UGADSR::Sustain);
    p.send(RenderEvent::sustainLevel(0.0f), 5120);
    p.h.render(512, 512);
    EXPECT_EQ(y[5120], 0.0f);
    EXPECT_TRUE(p.recorder()->lastInputSilent);

    // Out-of-range levels are clamped to 0..1.
    p.send(RenderEvent::sustainLevel(-0.5f), 5632);
    p.send(RenderEvent::decayTime(1.0f), 5632);
    p.send(RenderEvent::gate(true), 5632);
    p.h.render(512, 512);
    for (int i = 5632; i < 6144; ++i) ASSERT_TRUE(std::isfinite(y[i]) && y[i] >= 0.0f) << i;
    p.send(RenderEvent::sustainLevel(7.0f), 6144);
    p.send(RenderEvent::gate(true), 6144);
    p.h.render(512, 512);
    EXPECT_EQ(y[6655], 1.0f);
}

// A second gate-on while held: legato keeps the stage, plain restarts the
// attack from the current level, retrigger restarts from 0.
TEST(UGADSR, SecondGateOnWithLegatoPlainAndRetrigger) {
    struct Case {
        const char* name;
        bool legato, retrigger;
    };
    const Case cases[] = {{"legato", true, false}, {"plain", false, false}, {"retrigger", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnvelopePatch p;
        p.shape(5.0f, 5.0f, 0.5f, 5.0f);
        p.send(RenderEvent::legato(c.legato), 0);
        p.send(RenderEvent::retrigger(c.retrigger), 0);
        p.send(RenderEvent::gate(true), 0);
        p.send(RenderEvent::gate(true), 2000);
        p.h.render(2400, 512);
        const auto& y = p.y();
        ASSERT_EQ(y[1999], 0.5f);
        if (c.legato) {
            EXPECT_EQ(y[2000], 0.5f);
            EXPECT_EQ(y[2200], 0.5f);
        } else if (c.retrigger) {
            EXPECT_LT(y[2000], 0.01f);
            EXPECT_GT(y[2200], y[2000]);
        } else {
            EXPECT_NEAR(y[2000], 0.5f, 0.02f);  // continues from the sustain level
            EXPECT_GT(y[2200], 0.8f);           // on its way to 1
        }
    }
}

TEST(UGADSR, GateOffBeforeAnySampleGoesStraightToIdle) {
    EnvelopePatch p;
    p.shape(10.0f, 10.0f, 0.5f, 10.0f);
    p.send(RenderEvent::gate(true), 100);
    p.send(RenderEvent::gate(false), 100);
    p.h.render(512, 512);
    EXPECT_EQ(p.envelope()->getStage(), UGADSR::Idle);
    for (float v : p.y()) ASSERT_EQ(v, 0.0f);
}

namespace {

// Two voices; a chain-ending module (TYPE) in voice slot 10 read through a
// recorder in output-chain slot 20.
std::string voicePatch(int type, bool withSource) {
    std::string s = "voices 2\nlinkall 0 2\n";
    if (withSource) s += "add source 0 9\nevent 0 voices 9 12 f=1\n";
    s += "add " + std::to_string(type) + " 0 10\n";
    if (withSource) s += "connect 0 9 0 0 10 0\n";
    s += "add recorder out 20\nconnect 0 10 0 -1 20 0\nout 0 20 0\nevent 0 voices 10 6 i=1\n";
    return s;
}

}  // namespace

// The envelope tells the renderer from prepare that its voice was released
// and that it finished; the renderer then frees the voice.
TEST(UGADSR, ReleaseEndsTheChainAndFreesTheVoice) {
    struct Case {
        const char* name;
        float sustain;
        bool gateOff;
        int64_t stillPlaying, freedBy;
    };
    const Case cases[] = {
        {"release", 0.5f, true, 1400, 2048},  // gate off at 1000, release 10 ms (480 samples)
        {"sustain 0", 0.0f, false, 300, 1024}, // decay ends in idle at 100 + 5 ms + 5 ms
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderHarness h;
        h.run(voicePatch(kAdsr, false));
        auto toKey = [](RenderEvent e) { return e.toVoicesOfKey(60, 10); };
        h.post(RenderEvent::noteOn(60, 60), 100);
        h.post(toKey(RenderEvent::attackTime(5.0f)), 100);
        h.post(toKey(RenderEvent::decayTime(5.0f)), 100);
        h.post(toKey(RenderEvent::sustainLevel(c.sustain)), 100);
        h.post(toKey(RenderEvent::releaseTime(10.0f)), 100);
        h.post(toKey(RenderEvent::gate(true)), 100);
        if (c.gateOff) h.post(toKey(RenderEvent::gate(false)), 1000);
        h.render(static_cast<int>(c.stillPlaying), 256);
        EXPECT_EQ(h.renderer().getNumActiveVoices(), 1);
        EXPECT_TRUE(h.impl().getChain(0)->isActive());
        if (c.gateOff) {
            EXPECT_EQ(h.voices()->getSlot(0).state, kVoiceReleasing);
        }
        h.render(static_cast<int>(c.freedBy - c.stillPlaying), 256);
        EXPECT_EQ(h.renderer().getNumActiveVoices(), 0);
        EXPECT_FALSE(h.impl().getChain(0)->isActive());
        EXPECT_EQ(h.voices()->getSlot(0).state, kVoiceFree);
        EXPECT_EQ(h.output(0).back(), 0.0f);
    }
}

// ------------------------------------------------------------------ fades

TEST(UGFadeIn, SilentUntilGateThenLinearRampToPassThrough) {
    RenderHarness h(0, 44100.0f);
    h.run(R"(
        add source out 1
        event 0 out 1 12 f=0.5
        add 3 out 2
        connect -1 1 0 -1 2 0
        out 0 2 0
    )");
    h.post(RenderEvent::gate(true).toOutputChain(2), 100);
    h.post(RenderEvent::gate(false).toOutputChain(2), 300);  // no effect
    h.render(1024, 512);
    const auto& y = h.output(0);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(y[i], 0.0f);
    const float step = 1.0f / 661.5f;  // 15 ms at 44.1 kHz
    for (int k = 0; k < 661; ++k) ASSERT_NEAR(y[100 + k], 0.5f * (k + 1) * step, 1e-5f) << k;
    EXPECT_LT(y[100 + 660], 0.5f);
    for (int i = 100 + 661; i < 1024; ++i) ASSERT_EQ(y[i], 0.5f) << i;
    auto* fade = dynamic_cast<UGFadeIn*>(h.renderer().getModule(-1, 2));
    EXPECT_EQ(fade->getState(), UGFadeIn::Open);

    // Fade time 0: full gain on the first sample after the gate.
    h.post(RenderEvent::attackTime(0.0f).toOutputChain(2), 1024);
    h.renderer().resetAllModules();  // gain back to 0; the state stays open
    h.post(RenderEvent::gate(true).toOutputChain(2), 1100);
    h.render(512, 512);
    EXPECT_EQ(y[1100], 0.5f);
}

TEST(UGFadeOut, PassesWhileGatedThenFadesAndEndsTheVoice) {
    RenderHarness h;
    h.run(voicePatch(kFadeOut, true));
    h.post(RenderEvent::noteOn(60, 60), 100);
    h.post(RenderEvent::releaseTime(10.0f).toVoicesOfKey(60, 10), 100);
    h.post(RenderEvent::gate(true).toVoicesOfKey(60, 10), 100);
    h.post(RenderEvent::gate(false).toVoicesOfKey(60, 10), 1000);
    h.render(1100, 256);
    EXPECT_EQ(h.voices()->getSlot(0).state, kVoiceReleasing);  // told in the gate-off sub-block
    h.render(1000, 256);
    const auto& y = h.output(0);
    EXPECT_EQ(y[99], 0.0f);
    for (int i = 100; i < 1000; ++i) ASSERT_EQ(y[i], 1.0f) << i;
    for (int k = 0; k < 470; ++k) ASSERT_NEAR(y[1000 + k], 1.0f - (k + 1) / 480.0f, 1e-5f) << k;
    for (int i = 1481; i < 2100; ++i) ASSERT_EQ(y[i], 0.0f) << i;
    EXPECT_EQ(h.renderer().getNumActiveVoices(), 0);
    EXPECT_FALSE(h.impl().getChain(0)->isActive());
}

TEST(UGFadeOut, GateOffAfterACompletedFadeClosesAtOnce) {
    RenderHarness h;
    h.run(R"(
        add source out 1
        event 0 out 1 12 f=1
        add 4 out 2
        connect -1 1 0 -1 2 0
        add recorder out 3
        connect -1 2 0 -1 3 0
        out 0 3 0
        event 0 out 2 11 f=1
        event 0 out 2 7 i=1
        event 100 out 2 7 i=0
        event 1000 out 2 7 i=1
        event 1100 out 2 7 i=0
        render 1536
    )");
    const auto& y = h.output(0);
    EXPECT_EQ(y[99], 1.0f);
    EXPECT_EQ(y[200], 0.0f);
    EXPECT_EQ(y[1050], 1.0f);  // the gate passes again without restoring the gain...
    EXPECT_EQ(y[1100], 0.0f);  // ...so the next gate-off closes at once
    auto* rec = dynamic_cast<ProbeRecorder*>(h.renderer().getModule(-1, 3));
    EXPECT_TRUE(rec->lastInputSilent);
}
