// editor_tests main: the test thread is the framework's message thread, and
// the whole run gets a fresh HOME and XDG folders before any processor reads
// its settings.
#include "tests/support/TempHome.h"

// Last: Xlib's macros would clash with the headers above.
#include "tests/support/GuiTestMain.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    TempHome home;
    home.folder().getChildFile(".config").createDirectory();
    home.folder().getChildFile(".local/share").createDirectory();
    return test_support::runGuiTests();
}
