/*
 * Tests how a patch is put together: adding modules, linking chains, sharing buffers, setting
 * rate, tempo and channel maps, swapping voice managers and creating modules by id. Many checks
 * make a call that must be refused and then compare state with a baseline taken before it. Some
 * tests use RenderHarness, others drive a bare Renderer and call process themselves. RateProbe
 * counts in static fields shared by the tests, so a test that reads the count sets it to zero
 * first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <typeindex>
#include <typeinfo>

#include "RenderHarness.h"
#include "engine/ModuleFactory.h"
#include "engine/ug/Arithmetic.h"
#include "engine/ug/Delay.h"
#include "engine/ug/Envelope.h"
#include "engine/ug/Fades.h"
#include "engine/ug/GeneralFilter.h"
#include "engine/ug/Glide.h"
#include "engine/ug/HostState.h"
#include "engine/ug/LFO.h"
#include "engine/ug/LevelMeter.h"
#include "engine/ug/Mixer.h"
#include "engine/ug/Phasor.h"
#include "engine/ug/Routing.h"
#include "engine/ug/StateVariableFilter.h"
#include "engine/ug/SuperOsc.h"
#include "engine/ug/UnitGenerators.h"
#include "engine/ug/Utility.h"
#include "engine/ug/Widener.h"
#include "engine/ug/Wrap.h"

using namespace engine;
using namespace enginetest;

namespace {
// Silent module that exists to count setSampleRate calls. The counters are static so a test can
// read them without a pointer to the module, even after its chain has been replaced.
class RateProbe : public Module {
public:
    RateProbe() { numOutputs = 1; wantsSampleRate = true; }
    void bindPorts() override { outputs.bind(0, &out); }
    bool prepare() override { outputs.setSilent(0); return false; }
    void process(int) override {}
    void handleMessage(const RenderEvent&) override {}
    void setSampleRate(float rate) override { ++calls; last = rate; }
    static int calls;
    static float last;
    float* out = nullptr;
};
int RateProbe::calls = 0;
float RateProbe::last = 0.0f;
Module* makeRateProbe() { return new RateProbe; }
// Stands for a creator that fails; it also serves as the losing second registration in the factory
// test.
Module* makeNull() { return nullptr; }
}  // namespace

TEST(Setup, AddModuleRefusesAndChangesNothing) {
    RenderHarness h(3);
    h.renderer().registerModuleType(9100, &makeNull);
    // The link runs from 0 to 1 only: an add on chain 0 also reaches chain 1, but not the other
    // way round.
    h.renderer().linkChains(0, 1);
    ASSERT_EQ(h.add(kProbeSource, 1, 5), 5);  // chain 1 only (it has no links)
    ASSERT_EQ(h.add(kProbeSource, -1, 9), 9);
    // Baseline taken after the valid adds, so a refused add that still took a buffer would show
    // up.
    const int buffers = h.impl().getPooledBufferCount();
    struct Case {
        const char* what;
        int type, chain, slot;
    };
    // With three voices, chain 3 is the first that does not exist, and slot 256 is the first past
    // the table. The last case finds slot 5 empty in chain 0 but filled in linked chain 1.
    const Case cases[] = {
        {"unknown type", 4242, -1, 1},
        {"creator returns null", 9100, -1, 1},
        {"slot past the table", kProbeSource, -1, 256},
        {"automatic slot", kProbeSource, -1, -1},
        {"negative slot", kProbeSource, -1, -7},
        {"filled slot", kProbeSource, -1, 9},
        {"no such voice chain", kProbeSource, 3, 1},
        {"no such chain", kProbeSource, -3, 1},
        {"filled in a linked chain", kProbeSource, 0, 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(h.add(c.type, c.chain, c.slot), -1) << c.what;
        EXPECT_EQ(h.impl().getPooledBufferCount(), buffers) << c.what;
    }
    EXPECT_EQ(h.renderer().getModule(0, 5), nullptr);  // all or nothing across the link
    // A full table refuses the 257th module.
    for (int s = 0; s < 256; ++s) ASSERT_EQ(h.add(kProbeSource, -2, s), s);
    EXPECT_EQ(h.impl().getInputChain()->getModules().size(), 256u);
    EXPECT_EQ(h.add(kProbeRecorder, -2, 0), -1);
}

TEST(Setup, LinkedChainsGetTheirOwnModulesAndConnections) {
    RenderHarness h(32);
    // Chain 0 is linked to the 31 others, so the two adds and the one connect below must be
    // repeated in all 32 chains.
    for (int c = 1; c < 32; ++c) h.renderer().linkChains(0, c);
    ASSERT_EQ(h.add(kProbeRecorder, 0, 86), 86);
    ASSERT_EQ(h.add(kProbeRecorder, 0, 87), 87);
    h.connect(0, 86, 0, 0, 87, 0);
    for (int c = 0; c < 32; ++c) {
        Module* m = h.renderer().getModule(c, 87);
        ASSERT_NE(m, nullptr) << c;
        int sc, ss, sp;
        m->getInputSource(0, sc, ss, sp);
        EXPECT_EQ(sc, c);  // the voice source follows the linked chain
        EXPECT_EQ(ss, 86);
    }
}

TEST(Setup, OutputBuffersAreSharedOnlyWithinAChainGroup) {
    RenderHarness h(3);
    // Has to come before the adds, since it decides how the outputs at slot 92 get their buffers.
    h.renderer().addUnsharedBuffer(92, 0);
    h.add(kProbeSource, -2, 7);
    h.add(kProbeSource, -1, 7);
    h.add(kProbeSource, 0, 7);
    h.add(kProbeSource, 1, 7);
    h.add(kProbeSource, 0, 92);
    h.add(kProbeSource, 1, 92);
    auto buf = [&](int chain, int slot) { return h.renderer().getModule(chain, slot)->getOutputBuffer(0); };
    EXPECT_NE(buf(-2, 7), buf(-1, 7));
    EXPECT_NE(buf(-2, 7), buf(0, 7));
    // Voice chains 0 and 1 share one buffer for the same slot, while the input and output chains
    // have their own. Slot 92 was declared unshared, so there the two voices differ.
    EXPECT_EQ(buf(0, 7), buf(1, 7));
    EXPECT_NE(buf(0, 92), buf(1, 92));
}

TEST(Setup, SampleRateTempoAndMaps) {
    RateProbe::calls = 0;
    Renderer r;
    r.registerModuleType(9200, &makeRateProbe);
    r.setSampleRate(44100.0f);
    ASSERT_EQ(r.addModule(9200, -1, 3), 3);
    EXPECT_EQ(RateProbe::calls, 1);  // told at once when a rate is known
    // A repeated rate, zero, a negative and NaN must all be ignored, so the count stays at 1 and
    // the interval below still belongs to 44100.
    r.setSampleRate(44100.0f);
    r.setSampleRate(0.0f);
    r.setSampleRate(-1.0f);
    r.setSampleRate(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(RateProbe::calls, 1);
    EXPECT_EQ(r.impl().getControlInterval(), 17);
    r.setSampleRate(48000.0f);
    EXPECT_EQ(RateProbe::calls, 2);
    EXPECT_EQ(RateProbe::last, 48000.0f);

    for (float bpm : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        // A valid tempo is set first, so reading 120 proves that a bad value falls back to the
        // default instead of keeping 132.
        r.setTempo(132.0f);
        r.setTempo(bpm);
        EXPECT_EQ(r.impl().getTransport()->tempo, 120.0f) << bpm;
    }

    // Maps that were sized but never assigned, or name a missing port, are skipped.
    ASSERT_TRUE(r.setNumOutputs(4));
    ASSERT_TRUE(r.setNumInputs(2));
    // The module at slot 3 has a single output, so port 5 does not exist. Channel 0 is enabled
    // below without ever being mapped.
    r.mapOutput(1, 3, 5);
    r.mapOutput(9, 3, 0);  // channel out of range: ignored
    for (int c = 0; c < 4; ++c) r.setOutputEnabled(c, true);
    r.setInputEnabled(0, true);
    r.setInputEnabled(7, true);
    r.enableProcessing();
    // Filled with 3 so that an untouched buffer can be told from one the engine cleared or wrote.
    std::vector<float> a(64, 3.0f), b(64, 3.0f), c(64, 3.0f), d(64, 3.0f);
    float* outs[] = {a.data(), b.data(), c.data(), d.data()};
    const float* ins[] = {a.data(), nullptr};
    r.process(ins, outs, 64, {}, false);
    EXPECT_EQ(a[10], 3.0f);
    EXPECT_EQ(b[10], 3.0f);
    EXPECT_EQ(r.getModuleMonitor(-1, 4), nullptr);
    EXPECT_EQ(r.getModuleMonitor(-7, 4), nullptr);
    EXPECT_EQ(r.getModule(-1, 300), nullptr);
    EXPECT_STREQ(r.getVersionString(), "2.0.5");
}

TEST(Setup, ReplacingTheVoiceManagerForgetsOldVoiceModules) {
    RateProbe::calls = 0;
    Renderer r;
    r.registerModuleType(9200, &makeRateProbe);
    registerProbes(r);
    // Declared after r and so destroyed before it; setting a null manager further down detaches r
    // from both in time.
    TestVoiceManager first(4), second(2);
    r.setVoiceManager(&first);
    ASSERT_EQ(r.addModule(9200, 2, 3), 3);
    ASSERT_EQ(r.addModule(kProbeRecorder, -1, 4), 4);
    // Voice chain 2 exists under the first manager but not under the second, which has two voices,
    // so the swap must drop this connection.
    r.connect(2, 3, 0, -1, 4, 0);
    r.setNumOutputs(1);
    r.mapOutput(0, 4, 0);
    r.enableProcessing();
    std::vector<RenderEvent> on{RenderEvent::noteOn(60, 60)};
    // Null channel arrays are passed although an output is mapped; the engine has to cope with
    // that.
    r.process(nullptr, nullptr, 64, on, false);
    r.setVoiceManager(&second);
    EXPECT_EQ(r.impl().getNumVoiceChains(), 2);
    r.setSampleRate(48000.0f);   // the old module must not be called
    // No rate was set before the swap, so any count above 0 would mean the replaced module was
    // still called.
    EXPECT_EQ(RateProbe::calls, 0);
    r.process(nullptr, nullptr, 64, on, false);  // the output chain no longer reads it
    r.setVoiceManager(nullptr);
    EXPECT_EQ(r.impl().getNumVoiceChains(), 0);
    // With no voice chains left, the note and the gate have nowhere to go; the assertion is turned
    // off so they can be dropped quietly.
    r.impl().setAssertOnBadEvents(false);
    r.process(nullptr, nullptr, 64, {RenderEvent::noteOn(60, 60), RenderEvent::gate(true).toAllVoices(3)}, false);
}

TEST(Factory, FirstRegistrationWinsAndUnknownIdsGiveNull) {
    ModuleFactory f;
    f.registerType(7, &makeRateProbe);
    f.registerType(7, &makeNull);
    Module* m = f.create(7);
    // The cast fails on null, so it also shows that the second registration, whose creator returns
    // null, did not replace the first.
    EXPECT_NE(dynamic_cast<RateProbe*>(m), nullptr);
    delete m;
    EXPECT_EQ(f.create(53456), nullptr);
}

TEST(Factory, EveryUnitGeneratorIdCreatesItsType) {
    // The position in the array is the type id, so the order matters: UGADSR at index 2 is
    // expected from create(2).
    const std::type_index expected[36] = {
        typeid(UGDbgDump),     typeid(UGInertiaV),     typeid(UGADSR),         typeid(UGFadeIn),
        typeid(UGFadeOut),     typeid(UGCopy),         typeid(UGBuffer),       typeid(UG2Multiply),
        typeid(UGSmoother),    typeid(UGNoise),        typeid(UGStatic),       typeid(UG2Add),
        typeid(UG4Add),        typeid(UG2Subtract),    typeid(UG2Divide),      typeid(UGLinearCrossfade),
        typeid(UGPhasorHz),    typeid(UGPhasorTuned),  typeid(UGPhasorTempo),  typeid(UGDelay),
        typeid(EchoModule),    typeid(UGMixer),        typeid(UGPan),          typeid(UGWrap),
        typeid(UGDLFilter),    typeid(UGSampleAndHold), typeid(UGBounds),      typeid(UGLFO),
        typeid(UGWidenStereo), typeid(UGState),        typeid(UGChainState),   typeid(UGCompare),
        typeid(UGSelectIn),    typeid(UGLevelMeter),   typeid(UGGenFilter),    typeid(UGSuperOsc),
    };
    ModuleFactory f;
    registerUnitGenerators(f);
    for (int id = 0; id < 36; ++id) {
        std::unique_ptr<Module> m(f.create(id));
        // Must stop the test on null, because the typeid below dereferences the pointer.
        ASSERT_NE(m, nullptr) << "type " << id;
        // Compares the exact dynamic type; a dynamic_cast would also accept a derived class.
        EXPECT_EQ(std::type_index(typeid(*m)), expected[id]) << "type " << id;
    }
    // Checks both edges, one past the last id and one below the first.
    EXPECT_FALSE(f.isRegistered(36));
    EXPECT_FALSE(f.isRegistered(-1));
}
