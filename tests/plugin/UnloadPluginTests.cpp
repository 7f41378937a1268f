// Loading and closing the product's plug-ins as Ardour does: the host closes
// each library right after its last effClose, without waiting, with instances
// of both plug-ins side by side, editors opened and closed, notes, program
// changes and state loads in between. Nothing of a plug-in may run after its
// last close: a thread left in the library, a timer or a double free at
// unload or at process exit ends this process.
//
// Editors need a display: this test has its own ctest entry under xvfb-run.
#include "EnsemblePluginSupport.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using namespace ensemble_plugin;

int threadCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Whether the library is still in the process (without loading it).
bool libraryLoaded(const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    dlclose(handle);
    return true;
}

using plugin_tests::waitFor;

// Editors open here.
class PluginUnload : public plugin_tests::WithDisplay<EnsemblePlugin> {};

}  // namespace

TEST_F(PluginUnload, ManyLoadCloseCyclesWithEditors) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (xvfb-run)";
    const int threadsBefore = threadCount();
    const auto input = sine(1024, 441.0, 0.25);
    constexpr int kCycles = 16;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        auto instrument = load(LYRANT_INSTRUMENT_VST);
        auto effect = load(LYRANT_FX_VST);
        // Every other cycle a second instance of one of them, so that some
        // closes are not the library's last.
        std::unique_ptr<VstPlugin> second;
        if (cycle % 2 == 1)
            second = load(cycle % 4 == 1 ? LYRANT_INSTRUMENT_VST : LYRANT_FX_VST);
        // Editor on the instrument, on the effect, or none.
        VstPlugin* withEditor = cycle % 3 == 0 ? instrument.get() : cycle % 3 == 1 ? effect.get() : nullptr;
        if (withEditor != nullptr) {
            ASSERT_TRUE(withEditor->openEditor());
            const auto [width, height] = withEditor->editorRect();
            EXPECT_GT(width, 0);
            EXPECT_GT(height, 0);
        }

        // A state set from the host's thread may apply later; the display
        // update tells the host it did. While its editor is open, JUCE runs
        // the plug-in's messages only in the host's idle calls, so the host
        // idles as it waits, as hosts do.
        const int displayUpdates = instrument->updateDisplayCount();
        instrument->setChunk(plugin_tests::withMidiPrograms(instrument->getChunk()));
        ASSERT_TRUE(waitFor([&] {
            instrument->idle();
            return instrument->updateDisplayCount() > displayUpdates;
        }));
        const auto programBefore = instrument->programName();
        instrument->noteOn(0, 60, 100);
        instrument->programChange(100, cycle % 8);
        effect->setInput(input);
        for (int block = 0; block < 4; ++block) {
            EXPECT_EQ(instrument->render(256).size(), 2u);
            EXPECT_EQ(effect->render(256).size(), 2u);
            if (second)
                second->render(256);
            instrument->idle();
            effect->idle();
        }
        // The loader thread applied the program.
        EXPECT_TRUE(waitFor([&] {
            instrument->idle();
            return instrument->programName() != programBefore;
        }));
        effect->setChunk(effect->getChunk());
        instrument->setChunk(instrument->getChunk(true), true);
        instrument->idle();

        // Half the editors are closed by the host first, the others by the
        // instance's close; the closing order changes from cycle to cycle.
        if (withEditor != nullptr && cycle % 2 == 0)
            withEditor->closeEditor();
        if (cycle % 2 == 0) {
            instrument.reset();
            second.reset();
            effect.reset();
        } else {
            effect.reset();
            instrument.reset();
            second.reset();
        }
    }
    // Closed at once, yet never unmapped: the libraries are linked to stay.
    EXPECT_TRUE(libraryLoaded(LYRANT_INSTRUMENT_VST));
    EXPECT_TRUE(libraryLoaded(LYRANT_FX_VST));
    // Every thread the plug-ins started ended with their last close (the
    // kernel may take a moment to reap a thread that has returned).
    EXPECT_TRUE(waitFor([&] { return threadCount() == threadsBefore; })) << threadCount() << " threads, "
                                                                         << threadsBefore << " before";
}
