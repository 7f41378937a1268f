#include "standalone/StandaloneApp.h"

#include "core/resources/ProductInfo.h"
#include "standalone/StandaloneAppWindow.h"
#include "toolkit/base/ToolkitHooks.h"

#include "editor/UIEditor.h"

#include <cstdio>
#include <cstring>

AppClass::AppClass() = default;

AppClass::~AppClass() {
    window.reset();
}

const juce::String AppClass::getApplicationName() {
    return product::name;
}

const juce::String AppClass::getApplicationVersion() {
    return product::version;
}

void AppClass::initialise(const juce::String&) {
    window.reset();
    window = std::make_unique<StandaloneAppWindow>(product::name, juce::Colour(0xffc0c0c0));
    window->setVisible(true);
}

void AppClass::systemRequestedQuit() {
    if (window != nullptr)
        window->tryToQuit();
    else
        juce::JUCEApplicationBase::quit();
}

void installStandaloneHooks() {
    installToolkitHooks();
    editor::installEditor();
}

juce::JUCEApplicationBase* createApplication() {
    return new AppClass();
}

namespace {
const char* const usage =
    "Usage: lyrant [OPTION]\n"
    "The Lyrant ensemble effect as a program of its own, on the computer's audio\n"
    "and MIDI devices (ALSA or JACK; it follows the JACK transport).\n"
    "\n"
    "  -h, --help     print this text and exit\n"
    "  -v, --version  print the version and exit\n"
    "\n"
    "The device setup and the window position are kept in\n"
    "$XDG_CONFIG_HOME/Orvane/Lyrant.xml (default ~/.config/Orvane/Lyrant.xml), the\n"
    "log in ~/.config/.logs/Orvane/Lyrant.log. The program needs an X display; without\n"
    "a sound card it still opens its window and says that no audio device is open.\n";
} // namespace

int standaloneMain(int argc, const char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-v") == 0) {
            std::printf("%s %s\n", product::name, product::version);
            return 0;
        }
        std::fprintf(stderr, "lyrant: unknown option '%s'\n%s", argv[i], usage);
        return 2;
    }
    installStandaloneHooks();
    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main(argc, argv);
}
