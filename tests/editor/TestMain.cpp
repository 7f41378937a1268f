// editor_tests main: the test thread is the framework's message thread, and
// the whole run gets a fresh HOME and XDG folders before any processor reads
// its settings.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xlib.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::string pattern = (std::filesystem::temp_directory_path() / "lyrant-editor-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return 2;
    const std::filesystem::path home = pattern;
    std::filesystem::create_directories(home / ".config");
    std::filesystem::create_directories(home / ".local" / "share");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local" / "share").c_str(), 1);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        // Without a window manager some atoms the framework uses do not
        // exist; a tolerant handler keeps Xlib from ending the process.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        result = RUN_ALL_TESTS();
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return result;
}
