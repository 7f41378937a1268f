// The product's editors in hosts that are strict about X: on an X server
// without a window manager, opening an editor raises no X errors (a host that
// keeps Xlib's default handler would exit on one).
//
// These need a display: each test has its own ctest entry under xvfb-run,
// which starts no window manager.
#include "EnsemblePluginSupport.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#if defined(LYRANT_FX_VST) && defined(LYRANT_INSTRUMENT_VST)

using namespace ensemble_plugin;

namespace {

class EditorHosting : public EnsemblePlugin {
protected:
    // Keeps the display the fixture would hide: editors open here.
    void SetUp() override {
        const char* d = std::getenv("DISPLAY");
        const std::string display = d != nullptr ? d : "";
        EnsemblePlugin::SetUp();
        if (!display.empty())
            setenv("DISPLAY", display.c_str(), 1);
    }
};

}  // namespace

// Every editor opening and closing on a bare X server, each plug-in loaded
// and closed around it so that the last X requests are flushed too.
TEST_F(EditorHosting, EditorsRaiseNoXErrorsWithoutAWindowManager) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (xvfb-run)";
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        const int before = VstPlugin::xErrorCount();
        {
            auto p = load(path);
            for (int round = 0; round < 2; ++round) {
                ASSERT_TRUE(p->openEditor());
                for (int i = 0; i < 20; ++i) {
                    p->idle();
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                p->closeEditor();
            }
        }
        EXPECT_EQ(VstPlugin::xErrorCount() - before, 0);
    }
}

#endif
