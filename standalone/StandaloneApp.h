// The standalone program's application object: one main window, quitting
// through the window so that the editor may take a quit request over. One
// program at a time (standalone/InstanceGuard.h): a second start brings the
// running one's window to the front and ends.
#pragma once

#include "standalone/InstanceGuard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

class StandaloneAppWindow;

class AppClass : public juce::JUCEApplication, private juce::Timer {
public:
    AppClass();
    ~AppClass() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    // The framework's own check would end a second start without a word on
    // Linux: InstanceGuard does it (see initialise).
    bool moreThanOneInstanceAllowed() override { return true; }
    void initialise(const juce::String& commandLine) override;
    void shutdown() override {}
    void anotherInstanceStarted(const juce::String&) override {}
    // A person's quit (the close button, the menu): see StandaloneAppWindow::tryToQuit.
    void systemRequestedQuit() override;
    // SIGINT, SIGTERM or SIGHUP: quits without asking.
    void quitOnSignal();

    StandaloneAppWindow* getWindow() const { return window.get(); }

private:
    // The program proper: the main window, and answers to later starts.
    void startProgram(const instanceguard::Claim& claimed);
    // Another program holds the kept sound: logs and prints why, then ends
    // (raised: at once, with status 0; otherwise it shows an alert that says
    // so and goes on asking, see timerCallback).
    void endSecondStart(bool raised, int otherProcess);
    // While that alert is up: the holder's late answer ends this start (its
    // window was brought to the front: status 0) and a lock set free starts
    // the program, either closing the alert; OK in the alert ends with status 1.
    void timerCallback() override;
    void noAnswerAlertClosed();

    std::unique_ptr<StandaloneAppWindow> window;
    std::unique_ptr<instanceguard::Attempt> pendingClaim;
    juce::Component::SafePointer<juce::Component> noAnswerAlert;
    std::optional<instanceguard::Claim> lateClaim;
};

juce::JUCEApplicationBase* createApplication();

// The toolkit's look-and-feel and alerts, and the product's editor. Called once before the first processor is made (the
// program's entry does it; repeated calls change nothing).
void installStandaloneHooks();

// The program's entry: prints the options for --help and --version,
// otherwise installs the hooks and runs the framework's application loop.
int standaloneMain(int argc, const char* argv[]);
