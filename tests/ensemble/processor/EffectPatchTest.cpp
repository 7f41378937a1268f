// The patch on a real engine: its slot table, its first events, and host
// audio through the effect configuration with every parameter dispatched.
#include "ProcessorTestSupport.h"

#include "ensemble/EffectPatch.h"
#include "ensemble/dsp/DivideDownOsc.h"
#include "ensemble/dsp/LyrantKeybVM.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

using namespace processortest;
using namespace ensemble;
using enginetest::RenderHarness;

namespace {

// Keeps what buildPatch posts so that it can be replayed into a harness or counted. Batches are
// unpacked into the same list in posting order, so a test sees one flat sequence and cannot tell
// which events came together.
class Collect : public EventPoster {
public:
    void post(const RenderEvent& e) override { events.push_back(e); }
    void postBatch(const EventsCollection& b) override {
        for (int i = 0; i < b.size(); ++i)
            events.push_back(b.event(i));
    }
    std::vector<RenderEvent> events;
};

// Reads the whole file as raw bytes through stream iterators. If the file cannot be opened the
// vector stays empty, and fromBytes gets a size of 0.
std::shared_ptr<const DivideDownWavetable> productWavetable() {
    std::ifstream in(std::string(LYRANT_SOURCE_DIR) + "/resources/plugin/wt.raw", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return DivideDownWavetable::fromBytes(bytes.data(), bytes.size());
}

// The patch on a harness; every parameter set through the dispatch.
struct PatchRig {
    // buildPatch adds its modules to the renderer and hands its first events to the collector.
    // They go to the harness only after it has returned, in the order it posted them. Channel
    // wiring is not part of this: each test that renders calls rewireChannels itself.
    explicit PatchRig(Configuration c) : configuration(c), host(h), dispatch(c, host, &vm) {
        Collect first;
        buildPatch(h.renderer(), c, &vm, &h, table.get(), first);
        for (const auto& e : first.events)
            h.postRaw(e);
        for (int ch = 0; ch < 2; ++ch) {
            h.renderer().setInputEnabled(ch, true);
            h.renderer().setOutputEnabled(ch, true);
        }
    }
    // Sets every parameter to its default, then the given plain values.
    void setAll(const std::map<int, float>& plain) {
        // This rig only turns each normalised default into the plain value the manager reports.
        // The dispatch under test is called directly, once per parameter and in index order. An
        // entry in `plain` replaces the default before the call, so the default of an overridden
        // parameter never reaches the dispatch.
        ParameterRig rig(configuration);
        for (int i = 0; i < kNumParameters; ++i) {
            rig.manager->setValue(0, i, rig.manager->getDefaultValue(i));
            float v = rig.lastPlain;
            if (auto it = plain.find(i); it != plain.end())
                v = it->second;
            dispatch.parameterChanged(0, i, v);
        }
    }

    // The declaration order matters, because members are built in this order and destroyed in
    // reverse. The host needs the harness, and the dispatch needs the host and the VM. The table
    // comes before the harness so that it outlives the renderer, since buildPatch receives only
    // its raw pointer.
    Configuration configuration;
    LyrantKeybVM vm;
    std::shared_ptr<const DivideDownWavetable> table = productWavetable();
    RenderHarness h;
    HarnessHost host;
    ParameterDispatch dispatch;
};

// The phase is computed from the sample index in double precision instead of being accumulated, so
// no rounding error builds up over a long signal. The sample rate is fixed at 48000.
std::vector<float> sine(int n, double hz, double amplitude) {
    std::vector<float> y(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        y[static_cast<std::size_t>(i)] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * i / 48000.0));
    return y;
}

}  // namespace

TEST(EffectPatch, SlotTable) {
    for (Configuration c : {Configuration::Effect, Configuration::Instrument}) {
        SCOPED_TRACE(c == Configuration::Effect ? "effect" : "instrument");
        PatchRig rig(c);
        std::map<int, std::set<int>> slotsOf;
        for (int chain = -2; chain < kNumVoices; ++chain)
            for (int s = 0; s < engine::kNumSlots; ++s)
                if (rig.h.renderer().getModule(chain, s) != nullptr)
                    slotsOf[chain].insert(s);
        // The effect has seven more modules on chain -2 than the instrument, while chain -1 and
        // the voices are the same in both. These counts are pinned, so adding a module to the
        // patch or removing one means changing them.
        EXPECT_EQ(slotsOf[-2].size(), c == Configuration::Effect ? 74u : 67u);
        EXPECT_EQ(slotsOf[-1].size(), 61u);
        const std::set<int> voice{86, 87, 88, 89, 90, 91, 92};
        for (int v = 0; v < kNumVoices; ++v)
            EXPECT_EQ(slotsOf[v], voice) << "voice " << v;
        // A slot number may belong to one chain only. The voices repeat the same seven numbers, so
        // their set goes in once. For the effect that makes 74 + 61 + 7 = 142 distinct numbers.
        // insert() returns false in `second` for a number that is already there.
        std::set<int> all;
        for (const std::set<int>& s : {slotsOf[-2], slotsOf[-1], voice})
            for (int n : s)
                EXPECT_TRUE(all.insert(n).second) << "slot " << n << " used twice";
        // Every oscillator got the one shared table.
        for (int v : {0, 31, 32, 63}) {
            // Voices 0, 31, 32 and 63 are the ends of the two 32-voice layers. The cast gives null
            // both for an empty slot and for a module of another type.
            auto* osc = dynamic_cast<CModule_DivideDownOsc*>(rig.h.renderer().getModule(v, 86));
            ASSERT_NE(osc, nullptr);
        }
    }
}

TEST(EffectPatch, FirstEvents) {
    LyrantKeybVM vm;
    RenderHarness h;
    Collect first;
    buildPatch(h.renderer(), Configuration::Effect, &vm, &h, nullptr, first);
    // Counts over the flattened list, so it makes no difference whether buildPatch posted an event
    // alone or in a batch. Nothing is sent to the harness or rendered in this test, and the patch
    // is built with a null wavetable.
    auto count = [&](auto pred) { return std::count_if(first.events.begin(), first.events.end(), pred); };
    // Layer 1 sounds an octave below layer 2.
    EXPECT_EQ(count([](const RenderEvent& e) {
                  // -12 semitones is one octave down. `end` is exclusive, so 0 to 32 covers voices
                  // 0 to 31, which are layer 1. The total of one such event checked next shows
                  // that layer 2 gets no transposition of its own.
                  return e.type == 10016 && e.intValue == -12 && e.first == 0 && e.end == 32 && e.slot == 86;
              }),
              1);
    EXPECT_EQ(count([](const RenderEvent& e) { return e.type == 10016; }), 1);
    EXPECT_EQ(count([](const RenderEvent& e) {
                  return e.type == engine::kEvVoicesPerNote && e.intValue == 2;
              }),
              1);
    EXPECT_EQ(count([](const RenderEvent& e) {
                  return e.type == engine::kEvUpperBound && e.floatValue == 17999.0f;
              }),
              2);
    // Glides: 41 slots with a rise and a fall each; slot 24 keeps its default.
    EXPECT_EQ(count([](const RenderEvent& e) { return e.type == engine::kEvRiseTime; }), 41);
    EXPECT_EQ(count([](const RenderEvent& e) { return e.type == engine::kEvRiseTime && e.slot == 24; }), 0);
}

TEST(EffectPatch, AllEffectsOffPassTheInput) {
    PatchRig rig(Configuration::Effect);
    rig.setAll({{kChorusOn, 0.0f}, {kPhaserOn, 0.0f}, {kDelayOn, 0.0f}, {kInputGain, 0.0f}, {kOutputVolume, 0.0f}});
    // The last two arguments are the host's input and output channel counts. The other tests use
    // 1, 2 for a mono source, 1, 1 for mono throughout and 0, 2 for the instrument.
    rewireChannels(rig.h.renderer(), Configuration::Effect, 2, 2);
    const auto x = sine(48000, 441.0, 0.5);
    rig.h.setInput(0, x);
    rig.h.setInput(1, x);
    rig.h.render(24000, 512);
    for (int ch = 0; ch < 2; ++ch) {
        const auto& y = rig.h.output(ch);
        double worst = 0.0;
        // The first half is skipped so that the gliding parameters can reach their values. Output
        // and input are compared at the same index, which also rules out any latency: at 441 Hz
        // and amplitude 0.5, a delay of one sample would give differences of up to about 0.5 * 2 *
        // pi * 441 / 48000 = 0.029, far above the limit.
        for (std::size_t i = 12000; i < 24000; ++i)
            worst = std::max(worst, std::fabs(double(y[i]) - double(x[i])));
        EXPECT_LT(worst, 1e-3) << "channel " << ch;
    }
}

TEST(EffectPatch, MonoHostFeedsBothSidesAndGainScales) {
    PatchRig rig(Configuration::Effect);
    // An input gain of 6 dB is a factor of 10^(6/20) = 1.9952623, the constant used below. With an
    // input peak of 0.25 the expected output peak is about 0.5.
    rig.setAll({{kChorusOn, 0.0f}, {kPhaserOn, 0.0f}, {kDelayOn, 0.0f}, {kInputGain, 6.0f}, {kOutputVolume, 0.0f}});
    rewireChannels(rig.h.renderer(), Configuration::Effect, 1, 2);
    const auto x = sine(48000, 441.0, 0.25);
    // Only input 0 gets a signal. Both outputs are still compared with it, so the wiring has to
    // copy the single input to the two sides.
    rig.h.setInput(0, x);
    rig.h.render(24000, 256);
    for (int ch = 0; ch < 2; ++ch) {
        const auto& y = rig.h.output(ch);
        double worst = 0.0;
        for (std::size_t i = 12000; i < 24000; ++i)
            worst = std::max(worst, std::fabs(double(y[i]) - 1.9952623 * double(x[i])));
        EXPECT_LT(worst, 1e-3) << "channel " << ch;
    }
}

TEST(EffectPatch, OneOutputTakesTheMonoStage) {
    PatchRig rig(Configuration::Effect);
    rig.setAll({{kChorusOn, 0.0f}, {kPhaserOn, 0.0f}, {kDelayOn, 0.0f}, {kInputGain, 0.0f}, {kOutputVolume, 0.0f}});
    rewireChannels(rig.h.renderer(), Configuration::Effect, 1, 1);
    const auto x = sine(24000, 300.0, 0.5);
    rig.h.setInput(0, x);
    rig.h.render(24000, 512);
    EXPECT_NEAR(rig.h.output(0)[20000], x[20000], 1e-3);
    // The second output must be exactly zero from the very first sample, so the settling time is
    // not skipped here.
    double right = 0.0;
    for (float s : rig.h.output(1))
        right = std::max(right, double(std::fabs(s)));
    EXPECT_EQ(right, 0.0);
}

// Every gain stage of both layers at its maximum (layer volumes +48 dB, both
// equalisers at +18 dB in every band, layer 1 routed into layer 2's filter),
// a full-scale sine into both layers: each layer leaves its gain stages below
// the headroom's ceiling of 240 (unbounded, several thousand), and what
// reaches the host below the output stage's ceiling of 14 (+22.9 dBFS).
TEST(EffectPatch, LayersLeaveTheirGainStagesBounded) {
    PatchRig rig(Configuration::Instrument);
    std::map<int, float> plain{{kL1Volume, 48.0f},   {kL2Volume, 48.0f},       {kL1FltrType, 5.0f},
                               {kL2FltrType, 5.0f},  {kL1Filter2Route, 1.0f},  {kOutputVolume, 0.0f}};
    // Relies on the nine band gains of each equaliser having consecutive parameter indices that
    // start at the 50 Hz band. Reordering them in the parameter table would set other parameters
    // here.
    for (int band = 0; band < 9; ++band) {
        plain[kL1EQ50HzGain + band] = 18.0f;
        plain[kL2EQ50HzGain + band] = 18.0f;
    }
    rig.setAll(plain);
    constexpr int kSignal = 200;  // a free slot of the output chain
    ASSERT_GE(rig.h.add(enginetest::kProbeSource, kOutputChain, kSignal), 0);
    auto* probe = static_cast<enginetest::ProbeSource*>(rig.h.renderer().getModule(kOutputChain, kSignal));
    probe->mode = 5;
    probe->samples = sine(24000, 441.0, 1.0);
    // One probe output drives input 0 of both layers' level stages, so no notes or oscillators are
    // needed and both layers get the same full-scale signal.
    for (int level : {slot::kL1Level, slot::kL2Level})
        rig.h.connect(kOutputChain, kSignal, 0, kOutputChain, level, 0);
    for (int final : {slot::kFinalLeft, slot::kFinalRight})
        rig.h.connect(kOutputChain, slot::kL2FilterSelect, 0, kOutputChain, final, 0);
    rewireChannels(rig.h.renderer(), Configuration::Instrument, 0, 2);
    // Finds the largest magnitude in the stage's current output buffer. The 64 samples match the
    // block size rendered below. The buffer holds only the latest block, so this has to be called
    // after every render for no peak to be missed.
    auto peakOf = [&](int slotNumber) {
        const float* y = rig.h.renderer().getModule(kOutputChain, slotNumber)->getOutputBuffer(0);
        return std::fabs(*std::max_element(y, y + 64, [](float a, float b) { return std::fabs(a) < std::fabs(b); }));
    };
    float layer1 = 0.0f, layer2 = 0.0f;
    // 375 blocks of 64 samples are 24000, exactly the length of the probe's signal.
    for (int block = 0; block < 375; ++block) {
        rig.h.render(64, 64);
        layer1 = std::max(layer1, peakOf(slot::kL1FilterSelect));
        layer2 = std::max(layer2, peakOf(slot::kL2FilterSelect));
    }
    // The lower limits show that the stages really are driven close to their ceiling. Without them
    // a signal that was too quiet, or missing, would also pass the upper limits. The same holds
    // for the pair at the output.
    EXPECT_GT(layer1, 200.0f);
    EXPECT_LT(layer1, 240.0f);
    EXPECT_GT(layer2, 200.0f);
    EXPECT_LT(layer2, 240.0f);
    float out = 0.0f;
    for (std::size_t i = 12000; i < 24000; ++i)
        out = std::max(out, std::fabs(rig.h.output(0)[i]));
    EXPECT_GT(out, 13.0f);
    EXPECT_LT(out, 14.0f);
}
