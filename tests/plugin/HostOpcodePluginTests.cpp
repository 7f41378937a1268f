// The product's plug-ins answer and send the opcodes fst leaves unnumbered
// under the numbers hosts know: a program load updates the host's display
// (audioMasterUpdateDisplay 42), bypass (effSetBypass 44) and tail size
// (effGetTailSize 52) are answered as JUCE gives them.
#include "EnsemblePluginSupport.h"

#include <chrono>
#include <thread>

namespace {

using namespace ensemble_plugin;

template <typename Condition>
bool waitFor(Condition done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class HostOpcodePlugin : public EnsemblePlugin {};

}  // namespace

TEST_F(HostOpcodePlugin, ProgramLoadUpdatesTheHostDisplay) {
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        auto source = load(path);
        setAll(*source, {{kOutputVolume, volume(-6.0)}, {kChorusOn, 0.0f}});
        const auto program = source->getChunk(true);
        ASSERT_FALSE(program.empty());

        auto plugin = load(path);
        const int before = plugin->updateDisplayCount();
        plugin->setChunk(program, true);
        EXPECT_TRUE(waitFor([&] { return plugin->updateDisplayCount() > before; }));
        EXPECT_NEAR(plugin->getParameter(kOutputVolume), volume(-6.0), 1e-6);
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
