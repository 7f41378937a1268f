// The bounds of the instrument's patch never touch what its factory programs
// play: every program's densest chord (every voice it has, 64 where both
// layers play 32) at velocity 127 from the first sample renders the same,
// sample for sample, with every bound moved out of reach (the layers' and the
// output stage's headroom, the filters' resonance and the echo's feedback
// saturation).
#include "DenseChord.h"
#include "ProcessorTestSupport.h"

#include "ensemble/EffectPatch.h"
#include "ensemble/InstrumentDispatch.h"
#include "ensemble/dsp/DivideDownOsc.h"
#include "ensemble/dsp/EnsembleModules.h"
#include "ensemble/dsp/LyrantKeybVM.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

using namespace processortest;
using namespace ensemble;

namespace factorychords {

// Holds the patch's first events in posting order until buildPatch has returned, so that the
// constructor below can replay them into the harness.
class Collect : public EventPoster {
public:
    void post(const RenderEvent& e) override { events.push_back(e); }
    void postBatch(const EventsCollection& b) override {
        for (int i = 0; i < b.size(); ++i)
            events.push_back(b.event(i));
    }
    std::vector<RenderEvent> events;
};

// Entry i of `values` belongs to parameter i, because the attributes are stored in the parameter
// table's order. The name only labels failures and stays empty if the program has none.
struct Program {
    std::string name;
    std::vector<float> values;  // normalised, in index order
};

// Searches the text directly instead of parsing XML. It relies on the layout of the file: Name
// comes before the Parameters element, which closes itself with "/>", and each of its attributes
// holds a number. The space in "<Program " keeps longer tag names from matching.
std::vector<Program> factoryPrograms() {
    std::ifstream in(std::string(LYRANT_SOURCE_DIR) + "/resources/plugin/default.xml", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    std::vector<Program> programs;
    for (std::size_t at = s.find("<Program "); at != std::string::npos; at = s.find("<Program ", at + 1)) {
        Program p;
        // The 7 added to `name` below is the length of the search text, including its leading
        // space and its opening quote.
        const std::size_t name = s.find(" Name=\"", at), values = s.find("<Parameters ", at);
        if (values == std::string::npos) break;
        if (name < values) p.name = s.substr(name + 7, s.find('"', name + 7) - name - 7);
        const std::size_t end = s.find("/>", values);
        // Takes each quoted value up to the end of the element. For ="0.5" the step of 2 moves q
        // onto the 0, and the substring up to the next quote is 0.5. When nothing more is found q
        // becomes npos, which ends the loop. std::stof throws on text that is not a number.
        for (std::size_t q = s.find("=\"", values); q < end; q = s.find("=\"", q)) {
            q += 2;
            p.values.push_back(std::stof(s.substr(q, s.find('"', q) - q)));
        }
        programs.push_back(std::move(p));
        at = end;
    }
    return programs;
}

std::shared_ptr<const DivideDownWavetable> productWavetable() {
    std::ifstream in(std::string(LYRANT_SOURCE_DIR) + "/resources/plugin/wt.raw", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return DivideDownWavetable::fromBytes(bytes.data(), bytes.size());
}

// The instrument's patch on a harness at 44.1 kHz with one program set.
struct Instrument {
    // `plain` needs one plain value per parameter, in index order. The table is passed as a raw
    // pointer, so the caller has to keep it alive for as long as this object; the test holds the
    // shared pointer throughout.
    Instrument(const std::vector<float>& plain, const DivideDownWavetable* table, bool boundsAway)
        : host(h), dispatch(Configuration::Instrument, host, &vm) {
        Collect first;
        buildPatch(h.renderer(), Configuration::Instrument, &vm, &h, table, first);
        for (const auto& e : first.events)
            h.postRaw(e);
        for (int ch = 0; ch < 2; ++ch)
            h.renderer().setOutputEnabled(ch, true);
        for (int i = 0; i < kNumParameters; ++i)
            dispatch.parameterChanged(0, i, plain[static_cast<std::size_t>(i)]);
        rewireChannels(h.renderer(), Configuration::Instrument, 0, 2);
        if (!boundsAway)
            return;
        // The bounds are moved last, after the patch's first events and every parameter change, so
        // that nothing sent during the setup can put them back. The ceiling stays above the knee,
        // and both values are far beyond any audio level yet still finite as floats.
        for (int stage : {slot::kL1FilterSelect, slot::kL2FilterSelect, slot::kFinalLeft, slot::kFinalRight}) {
            h.postRaw(RenderEvent(kMsgHeadroomCeiling).setValue(2e30f).toOutputChain(stage));
            h.postRaw(RenderEvent(kMsgHeadroomKnee).setValue(1e30f).toOutputChain(stage));
        }
        for (int loop : {slot::kL1Filter, slot::kL2Filter, slot::kEchoLeft, slot::kEchoRight})
            h.postRaw(RenderEvent::saturationKnee(1e30f).toOutputChain(loop));
    }

    enginetest::RenderHarness h{0, 44100.0f};
    HarnessHost host;
    LyrantKeybVM vm;
    InstrumentDispatch dispatch;
};

}  // namespace factorychords


TEST(FactoryChords, EveryVoiceAtFullVelocityPassesEveryBoundUntouched) {
    const auto programs = factorychords::factoryPrograms();
    ASSERT_EQ(programs.size(), 109u);
    const auto table = factorychords::productWavetable();
    ParameterRig parameters(Configuration::Instrument);
    constexpr int kHeld = 88200, kReleased = 88200;  // 2 s each
    for (const factorychords::Program& program : programs) {
        SCOPED_TRACE(program.name);
        ASSERT_EQ(program.values.size(), static_cast<std::size_t>(kNumParameters));
        std::vector<float> plain(program.values.size());
        for (int i = 0; i < kNumParameters; ++i) {
            // The plain value the manager hands the processor (a change is what it reports).
            const float v = program.values[static_cast<std::size_t>(i)];
            // Moves the parameter to the far end first, so that the second call is a change even
            // if the previous program left the same value. For v = 0.3 it goes to 1 and then to
            // 0.3; for v = 0.5 it goes to 0 first. Without this step `lastPlain` could still hold
            // another parameter's value.
            parameters.manager->setValue(0, i, v < 0.5f ? 1.0f : 0.0f);
            parameters.manager->setValue(0, i, v);
            plain[static_cast<std::size_t>(i)] = parameters.lastPlain;
        }
        int voices = 0;
        // The key choice works on the normalised values, not on the plain ones. `voices` is used
        // only in the failure message.
        const auto keys = densechord::keys(program.values, voices);
        // Both instruments are built anew for each program, so no tail, envelope or held key
        // carries over from the one before. They differ only in their bounds.
        factorychords::Instrument bounded(plain, table.get(), false), free(plain, table.get(), true);
        for (factorychords::Instrument* r : {&bounded, &free}) {
            for (int key : keys)
                r->dispatch.handleNoteOn(0, key, 127, 0);
            // The notes are posted before anything is rendered, so the attack falls on the first
            // samples. The part rendered after the note-offs brings the releases and the echo's
            // tail into the comparison as well.
            r->h.render(kHeld, 512);
            for (int key : keys)
                r->dispatch.handleNoteOff(0, key, 0);
            r->h.render(kReleased, 512);
        }
        for (int ch = 0; ch < 2; ++ch) {
            const auto& y = bounded.h.output(ch);
            const auto& reference = free.h.output(ch);
            ASSERT_EQ(y.size(), reference.size());
            std::size_t differ = 0;
            double peak = 0.0;
            for (std::size_t i = 0; i < y.size(); ++i) {
                // Counts every unequal sample instead of stopping at the first, so that a failure
                // shows how far the bound reached. A NaN on either side counts as a difference,
                // since it is not equal to anything.
                differ += y[i] == reference[i] ? 0 : 1;
                peak = std::max(peak, std::fabs(static_cast<double>(reference[i])));
            }
            EXPECT_EQ(differ, 0u) << voices << " voices, channel " << ch << ", peak " << peak;
        }
    }
}
