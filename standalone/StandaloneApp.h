// The standalone program's application object: one main window, quitting
// through the window so that the editor may take a quit request over.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class StandaloneAppWindow;

class AppClass : public juce::JUCEApplication {
public:
    AppClass();
    ~AppClass() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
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
    std::unique_ptr<StandaloneAppWindow> window;
};

juce::JUCEApplicationBase* createApplication();

// The toolkit's look-and-feel and alerts, and the product's editor. Called once before the first processor is made (the
// program's entry does it; repeated calls change nothing).
void installStandaloneHooks();

// The program's entry: prints the options for --help and --version,
// otherwise installs the hooks and runs the framework's application loop.
int standaloneMain(int argc, const char* argv[]);
