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
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {
// SIGINT, SIGTERM and SIGHUP quit the way the close button does, without a
// question (nobody may be there to answer it). They are blocked in every
// thread from the start of main() (threads inherit the mask) and read from a
// signalfd on the message thread: no handler ever interrupts a thread, and a
// signal sent while the program starts waits until the window is up.
sigset_t quitSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&set, signal);
    return set;
}

int quitSignalFd = -1;

void unblockQuitSignals() {
    const auto set = quitSignals();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void blockQuitSignals() {
    const auto set = quitSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A program started from here (a file manager, a web browser) must not
    // inherit the blocked signals.
    static const bool once = ::pthread_atfork(nullptr, nullptr, unblockQuitSignals) == 0;
    (void) once;
}

void installQuitSignals() {
    if (quitSignalFd >= 0)
        return;
    const auto set = quitSignals();
    quitSignalFd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (quitSignalFd < 0) {
        // Without a signalfd the signals keep their default action: they
        // end the program at once rather than being lost.
        unblockQuitSignals();
        return;
    }
    juce::LinuxEventLoop::registerFdCallback(quitSignalFd, [](int fd) {
        signalfd_siginfo info[4];
        bool quit = false;
        while (::read(fd, info, sizeof(info)) > 0)
            quit = true;
        if (!quit)
            return;
        if (auto* app = dynamic_cast<AppClass*>(juce::JUCEApplicationBase::getInstance()))
            app->quitOnSignal();
    });
}

void removeQuitSignals() {
    if (quitSignalFd >= 0) {
        juce::LinuxEventLoop::unregisterFdCallback(quitSignalFd);
        ::close(quitSignalFd);
        quitSignalFd = -1;
    }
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
        window->tryToQuit(StandaloneAppWindow::QuitRequest::person);
    else
        juce::JUCEApplicationBase::quit();
}

void AppClass::quitOnSignal() {
    if (window != nullptr)
        window->tryToQuit(StandaloneAppWindow::QuitRequest::signal);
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
    // Before any thread starts, so that every thread inherits the mask.
    blockQuitSignals();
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
