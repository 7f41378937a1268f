#include "standalone/StandaloneApp.h"

#include "core/resources/ProductInfo.h"
#include "standalone/StandaloneAppWindow.h"
#include "toolkit/base/ToolkitHooks.h"

#include "editor/UIEditor.h"
#include "standalone/X11Session.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
// SIGINT, SIGTERM and SIGHUP quit the way the close button does: the handler
// only writes a byte to this pipe, whose reading end wakes the message thread.
int quitSignalPipe[2] = {-1, -1};

void onQuitSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(quitSignalPipe[1], &byte, 1);
    errno = saved;
}

void installQuitSignals() {
    if (quitSignalPipe[0] < 0 && ::pipe2(quitSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    juce::LinuxEventLoop::registerFdCallback(quitSignalPipe[0], [](int fd) {
        char bytes[64];
        while (::read(fd, bytes, sizeof(bytes)) > 0) {
        }
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    });
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

void removeQuitSignals() {
    if (quitSignalPipe[0] >= 0)
        juce::LinuxEventLoop::unregisterFdCallback(quitSignalPipe[0]);
}
} // namespace

AppClass::AppClass() = default;

AppClass::~AppClass() {
    window.reset();
    removeQuitSignals();
}

const juce::String AppClass::getApplicationName() {
    return product::name;
}

const juce::String AppClass::getApplicationVersion() {
    return product::version;
}

void AppClass::initialise(const juce::String&) {
    installQuitSignals();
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
    "sound at quit (restored at the next start) in Lyrant-standalone.state beside it,\n"
    "the log in ~/.config/.logs/Orvane/Lyrant.log. Your presets are in\n"
    "$XDG_DATA_HOME/Orvane/Lyrant/Presets (default ~/.local/share/Orvane/Lyrant/Presets).\n"
    "\n"
    "The program needs an X display; without one (on a server, in CI) run it under\n"
    "a virtual X server: xvfb-run -a lyrant. Without a sound card it still opens its\n"
    "window and says that no audio device is open. SIGINT, SIGTERM and SIGHUP quit\n"
    "it as its close button does.\n";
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
    // Without a display the framework's first window would crash the program.
    const auto display = x11session::displayName();
    const auto connection = x11session::Connection::open(display);
    if (connection == nullptr) {
        std::fprintf(stderr,
                     "lyrant: cannot open the X display \"%s\"%s.\n"
                     "The program needs an X display; without one, run it under a virtual X server:\n"
                     "  xvfb-run -a lyrant\n",
                     display.toRawUTF8(), std::getenv("DISPLAY") == nullptr ? " (DISPLAY is not set)" : "");
        return 1;
    }
    installStandaloneHooks();
    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main(argc, argv);
}
