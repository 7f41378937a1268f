// The product's plug-ins answer and send the opcodes fst leaves unnumbered
// under the numbers hosts know: a program load updates the host's display
// (audioMasterUpdateDisplay 42) and leaves its inputs and outputs alone
// (audioMasterIOChanged 13), bypass (effSetBypass 44) and tail size
// (effGetTailSize 52) are answered as JUCE gives them.
#include "EnsemblePluginSupport.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace {

using namespace ensemble_plugin;

using plugin_tests::waitFor;

class HostOpcodePlugin : public EnsemblePlugin {};

}  // namespace

// Every load of a state or a program tells the host that the program and the
// parameters changed, and never that the inputs and outputs did (a host may
// rebuild its graph on that): the whole state, the current program's chunk
// and a MIDI program change.
TEST_F(HostOpcodePlugin, ProgramLoadsUpdateTheHostDisplayButNotTheInputsAndOutputs) {
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        auto source = load(path);
        setAll(*source, {{kOutputVolume, volume(-6.0)}, {kChorusOn, 0.0f}});
        const auto program = plugin_tests::withMidiPrograms(source->getChunk(true));
        ASSERT_FALSE(program.empty());

        auto plugin = load(path);
        const int ioChangesBefore = plugin->ioChangedCount();
        const std::pair<const char*, std::function<void()>> loads[] = {
            {"state", [&] { plugin->setChunk(program); }},
            {"program chunk", [&] { plugin->setChunk(program, true); }},
            {"MIDI program change", [&] {
                 plugin->programChange(0, 3);
                 plugin->render(512);
             }},
        };
        for (const auto& [name, loadIt] : loads) {
            SCOPED_TRACE(name);
            const int before = plugin->updateDisplayCount();
            loadIt();
            EXPECT_TRUE(waitFor([&] { return plugin->updateDisplayCount() > before; }));
            if (std::string(name) != "MIDI program change") {
                EXPECT_NEAR(plugin->getParameter(kOutputVolume), volume(-6.0), 1e-6);
            }
        }
        // The framework sends both from one update: one that came would be here.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(plugin->ioChangedCount(), ioChangesBefore);
        EXPECT_TRUE(plugin->unknownOpcodes().empty());
    }
}

TEST_F(HostOpcodePlugin, BypassPassesTheInputAndTheTailIsNone) {
    auto plugin = load(LYRANT_FX_VST);
    // Every effect on and the input 6 dB up: processing changes the signal.
    setAll(*plugin, {{kInputGain, volume(6.0)}});
    const auto input = sine(4096, 441.0, 0.25);
    const auto run = [&] {
        plugin->setInput(input);
        return plugin->render(4096);
    };
    EXPECT_EQ(plugin->canDo("bypass"), 1);
    EXPECT_EQ(plugin->tailSize(), 0);

    EXPECT_EQ(plugin->setBypass(true), 1);
    EXPECT_EQ(run(), input);
    EXPECT_EQ(plugin->setBypass(false), 1);
    const auto processed = run();
    EXPECT_NE(processed, input);
    EXPECT_GT(peak(processed[0], 0, 4096), 0.3);
}
