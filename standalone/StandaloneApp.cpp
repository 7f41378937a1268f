#include "standalone/StandaloneApp.h"

#include "core/resources/ProductInfo.h"
#include "standalone/StandaloneAppWindow.h"
#include "toolkit/base/ToolkitHooks.h"
#include "toolkit/base/WindowManagerEvents.h"
#include "toolkit/lookandfeel/SDFLookAndFeel.h"

#include "core/files/LogFile.h"
#include "core/plugin/PluginCore.h"
#include "editor/EditorScale.h"
#include "editor/UIEditor.h"
#include "standalone/InstanceGuard.h"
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

#include <utility>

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

// How long a second start waits for the running program's answer (or for its
// lock, while it quits): longer than a start that scans slow devices.
constexpr int answerWaitMilliseconds = 10000;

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

// The X display ended: the sound and the settings are kept as at a signal's
// quit (nothing touches X any more), the log and stderr say so, and the
// process ends (see x11session::onDisplayLost).
void quitOnDisplayLost() {
    auto* app = dynamic_cast<AppClass*>(juce::JUCEApplicationBase::getInstance());
    auto* window = app != nullptr ? app->getWindow() : nullptr;
    auto* logger = window != nullptr && window->getProcessor() != nullptr ? window->getProcessor()->getLogger()
                                                                           : nullptr;
    const auto display = x11session::displayName();
    if (logger != nullptr)
        logger->log("The X display " + display + " is gone (its server ended): quitting, keeping the sound");
    const bool kept = window == nullptr || window->keepAfterDisplayLost();
    std::fprintf(stderr, "lyrant: the X display \"%s\" is gone (its server ended); quitting%s.\n",
                 display.toRawUTF8(), kept ? ", your sound is kept for the next start" : "");
    std::fflush(stderr);
    logging::LogFile::deleteInstance();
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
    instanceguard::stopListening();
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
    // A quit signal ends the wait for the running program (signals are read
    // by the message loop, which does not run yet).
    const auto quitSignalPending = [] {
        sigset_t pending;
        if (::sigpending(&pending) != 0)
            return false;
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            if (sigismember(&pending, signal) == 1)
                return true;
        return false;
    };
    pendingClaim = std::make_unique<instanceguard::Attempt>(instanceguard::defaultLockFile());
    const auto claimed = instanceguard::claim(*pendingClaim, answerWaitMilliseconds, quitSignalPending);
    if (claimed.kind == instanceguard::Claim::Kind::cancelled) {
        juce::JUCEApplicationBase::quit();
        return;
    }
    if (claimed.kind == instanceguard::Claim::Kind::raised || claimed.kind == instanceguard::Claim::Kind::noAnswer) {
        endSecondStart(claimed.kind == instanceguard::Claim::Kind::raised, claimed.otherProcess);
        return;
    }
    startProgram(claimed);
}

void AppClass::startProgram(const instanceguard::Claim& claimed) {
    pendingClaim.reset();
    window.reset();
    window = std::make_unique<StandaloneAppWindow>(product::name, juce::Colour(0xffc0c0c0));
    window->setVisible(true);
    if (auto* logger = window->getProcessor() != nullptr ? window->getProcessor()->getLogger() : nullptr) {
        if (claimed.kind == instanceguard::Claim::Kind::unguarded)
            logger->log("A second start of the program cannot be noticed (" + claimed.why +
                        "): two at once would each keep their sound in the same file");
        else if (claimed.why.isNotEmpty())
            logger->log("A second start of the program cannot reach this one (" + claimed.why +
                        "): it ends after a wait, with an alert, and leaves this window where it is");
    }
    instanceguard::listen([this] { return window != nullptr && window->bringToFront(); });
    x11session::onDisplayLost(quitOnDisplayLost);
}

namespace {
// Centred on the main screen, frame included. The framework tells the window
// manager where a window goes only when a move changes its place; one that
// was not told is put where the window manager likes. Before the frame is
// reported the window asks for the frame's corner and a typical frame is
// counted; once it is reported the window is placed again with it.
void placeCentred(juce::Component& window) {
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (display == nullptr || display->userArea.isEmpty())
        return;
    const auto reported = editor::reportedFrame(&window);
    const auto frame = reported ? *reported : editor::expectedFrame(&window);
    const auto outer = juce::Rectangle<int>(window.getWidth() + frame.getLeftAndRight(),
                                            window.getHeight() + frame.getTopAndBottom())
                           .withCentre(display->userArea.getCentre());
    juce::Point<int> corner(juce::jmax(display->userArea.getX(), outer.getX()),
                            juce::jmax(display->userArea.getY(), outer.getY()));
    if (reported) {
        // A framed window's place is its content's; one in place stays.
        corner += juce::Point<int>(frame.getLeft(), frame.getTop());
        if (window.getPosition() != corner)
            window.setTopLeftPosition(corner);
        return;
    }
    if (window.getPosition() == corner)
        window.setTopLeftPosition(corner.translated(1, 0));
    window.setTopLeftPosition(corner);
}

// Framed by the window manager like any window, so that it can be found,
// moved and brought to the front (the framework's alerts have no frame and
// were once placed at the screen's corner); closing it answers OK.
class FramedAlert final : public juce::AlertWindow, private juce::Timer {
public:
    FramedAlert(const juce::String& title, const juce::String& message)
        : juce::AlertWindow(title, message, juce::MessageBoxIconType::WarningIcon) {}

    // Centred now with a typical frame, then again once the window manager
    // has reported the real one (a property that may come after the last
    // move, so it is looked for every 50 ms, for at most 10 s, and the place
    // checked for a second after it is seen, as a move asked for while the
    // window manager was still framing the window can be lost).
    void placeCentredOnScreen() {
        placeCentred(*this);
        startTimer(50);
    }

    int getDesktopWindowStyleFlags() const override {
        return (juce::AlertWindow::getDesktopWindowStyleFlags() | juce::ComponentPeer::windowHasTitleBar |
                juce::ComponentPeer::windowHasCloseButton | juce::ComponentPeer::windowAppearsOnTaskbar) &
               ~juce::ComponentPeer::windowHasDropShadow;
    }

private:
    void timerCallback() override {
        const bool framed = editor::reportedFrame(this).has_value();
        if (framed)
            placeCentred(*this);
        if (framed ? ++settling >= 20 : ++ticks >= 200)
            stopTimer();
    }
    int ticks = 0;
    int settling = 0;
};
} // namespace

void AppClass::endSecondStart(bool raised, int otherProcess) {
    // Two programs would each keep their sound in the same file at quit, the
    // last one silently replacing the other's: this start ends and says why.
    juce::String running = juce::String(product::name) + " is already running";
    if (otherProcess > 0)
        running << " (process " << otherProcess << ")";
    const auto text = raised ? running + ": its window was brought to the front"
                             : running + " but does not answer: its window could not be brought to the front";
    logging::Logger().log("Not started: " + text + "; only one program at a time keeps its sound");
    std::fprintf(stderr, "lyrant: %s; only one program at a time keeps its sound, so this one ends.\n",
                 text.toRawUTF8());
    if (raised) {
        pendingClaim.reset();
        juce::JUCEApplicationBase::quit();
        return;
    }
    setApplicationReturnValue(1);
    // No processor made the program's look the default here.
    SDFLookAndFeel::makeDefault();
    wmevents::holdPlacesUntilMapped();
    auto* alert = new FramedAlert(product::name,
                                  text + ".\n\nOnly one " + product::name +
                                      " at a time keeps its sound, so this one does not start. Quit the running one" +
                                      (otherProcess > 0 ? " (or end process " + juce::String(otherProcess) +
                                                              " if it hangs)"
                                                        : juce::String()) +
                                      " and this one starts; should it answer, this one ends by itself.");
    alert->addButton("OK", 0, juce::KeyPress(juce::KeyPress::returnKey), juce::KeyPress(juce::KeyPress::escapeKey));
    alert->addToDesktop(alert->getDesktopWindowStyleFlags());
    alert->placeCentredOnScreen();
    noAnswerAlert = alert;
    alert->enterModalState(true, juce::ModalCallbackFunction::create([this](int) { noAnswerAlertClosed(); }), true);
    // A request the running program has not answered stays queued: it may
    // answer (and come to the front, over this alert) once it runs again.
    startTimer(100);
}

void AppClass::timerCallback() {
    if (pendingClaim == nullptr) {
        stopTimer();
        return;
    }
    auto claimed = pendingClaim->step(0);
    if (claimed.kind == instanceguard::Claim::Kind::noAnswer)
        return;
    stopTimer();
    const auto otherProcess = pendingClaim->lockHolder();
    pendingClaim.reset();
    juce::String running = juce::String(product::name) + " (process " + juce::String(otherProcess) + ")";
    const auto text = claimed.kind == instanceguard::Claim::Kind::raised
                          ? running + " answered after all: its window was brought to the front"
                          : running + " has ended: this one starts";
    logging::Logger().log(text);
    std::fprintf(stderr, "lyrant: %s.\n", text.toRawUTF8());
    setApplicationReturnValue(0);
    lateClaim = claimed;
    if (auto* alert = noAnswerAlert.getComponent())
        alert->exitModalState(0);
    else
        noAnswerAlertClosed();
}

void AppClass::noAnswerAlertClosed() {
    stopTimer();
    pendingClaim.reset();
    const auto claimed = std::exchange(lateClaim, std::nullopt);
    if (claimed && claimed->kind != instanceguard::Claim::Kind::raised)
        startProgram(*claimed);
    else
        juce::JUCEApplicationBase::quit();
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
    "devices (ALSA or JACK; it follows the JACK transport). MIDI comes through ALSA\n"
    "only: a program change loads the preset linked to its number and a learned\n"
    "controller moves its control; notes play nothing. The instrument is the VST 2\n"
    "plug-in lyrant-vst, played in a host.\n"
    "\n"
    "  -h, --help     print this text and exit\n"
    "  -v, --version  print the version and exit\n"
    "\n"
    "The device setup and the window position are kept in\n"
    "$XDG_CONFIG_HOME/Orvane/Lyrant.xml (default ~/.config/Orvane/Lyrant.xml), the\n"
    "sound at quit (restored at the next start) in Lyrant-standalone.state beside it,\n"
    "the lock that lets one program run at a time in Lyrant-standalone.lock beside\n"
    "it, the log in ~/.config/.logs/Orvane/Lyrant.log. Your presets are in\n"
    "~/.Orvane/Lyrant/Presets when that folder exists, otherwise in\n"
    "$XDG_DATA_HOME/Orvane/Lyrant/Presets (default ~/.local/share/Orvane/Lyrant/Presets);\n"
    "a LibraryRoot value (a full path) in Lyrant.xml overrides both with\n"
    "LIBRARYROOT/Lyrant/Presets.\n"
    "Partsets follow the same rule, in Partsets folders. A folder among these that\n"
    "cannot be written is named at the start, on stderr and under the editor.\n"
    "\n"
    "The program needs an X display; without one (on a server, in CI) run it under\n"
    "a virtual X server: xvfb-run -a lyrant. Without a sound card it still opens its\n"
    "window and says that no audio device is open. SIGINT, SIGTERM and SIGHUP quit\n"
    "it as its close button does; so does the end of its X display (with status 1).\n"
    "\n"
    "One program runs at a time, since it keeps one sound: a second start brings the\n"
    "running program's window to the front and ends.\n";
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
