// Typing into the effect's editor inside a host's window under a window
// manager, with clicks and keys sent as real X events (xdotool), as Audacity,
// MusE and Qtractor show it: the host's window is a top-level window that the
// window manager (openbox) frames and focuses, the editor's window lies
// inside it, and the host takes the X focus to its own window when a person
// works in the host's own parts. The click that then focuses a text field of
// the editor also brings the X focus back into the editor's window, and the
// window's FocusIn arrives after that click: the framework handed the focus
// back to the component that had it when the window lost the focus, and the
// typed keys never reached the field (Save As saved under the old name).
//
// The editor's guard, which checks before every editor call whether the
// host destroyed its window, once looked at the events waiting on the
// framework's X connection from outside the framework's event loop: Xlib
// read them all into its queue, the loop (woken only when the connection's
// socket is readable) never saw them, and the editor ignored every click and
// key, with a window manager or on a bare X server (the fixture without one).
//
// Each test has its own ctest entry under xvfb-run and starts openbox on that
// display itself (except on the bare server). The steps wait for what they should show on screen, so a
// slow machine only makes them slower.
#include "EnsemblePluginSupport.h"

#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros would clash with the headers above.
#include "ScreenSupport.h"

extern char** environ;

#if defined(LYRANT_FX_VST)

using namespace ensemble_plugin;

namespace {

using plugin_tests::waitFor;

using plugin_tests::commandOutput;

bool onPath(const char* program) { return !commandOutput(std::string("command -v ") + program).empty(); }

// openbox on the test's display for the test's lifetime.
class WindowManager {
public:
    WindowManager() {
        char* argv[] = {const_cast<char*>("openbox"), const_cast<char*>("--sm-disable"), nullptr};
        if (posix_spawnp(&pid, "openbox", nullptr, nullptr, argv, environ) != 0)
            pid = -1;
    }
    ~WindowManager() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    // Whether it runs and has taken the screen over.
    bool started() const {
        return pid > 0 && waitFor([] {
                   return commandOutput("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
               }, std::chrono::seconds(20));
    }

private:
    pid_t pid = -1;
};

// A window's place on the screen (xdotool's geometry counts a framed
// window's offset inside its frame twice); {-1, -1} when unknown.
std::pair<int, int> windowOrigin(const std::string& window) {
    std::istringstream in(commandOutput("xwininfo -id " + window));
    int x = -1, y = -1;
    for (std::string line; std::getline(in, line);) {
        if (auto at = line.find("Absolute upper-left X:"); at != std::string::npos)
            x = std::atoi(line.c_str() + at + 22);
        if (auto at = line.find("Absolute upper-left Y:"); at != std::string::npos)
            y = std::atoi(line.c_str() + at + 22);
    }
    return {x, y};
}

using plugin_tests::Area;

// The effect editor opened by the host under the window manager (scale 1;
// places below are the editor's own).
class EditorTyping : public plugin_tests::WithDisplay<EnsemblePlugin> {
protected:
    void SetUp() override {
        plugin_tests::WithDisplay<EnsemblePlugin>::SetUp();
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (xvfb-run)";
        ASSERT_TRUE(onPath("openbox") && onPath("xdotool") && onPath("xprop") && onPath("xwininfo"))
            << "openbox, xdotool, xprop and xwininfo are needed (scripts/deps.sh installs them)";
        screen = XOpenDisplay(nullptr);
        ASSERT_NE(screen, nullptr);
        if (withWindowManager) {
            wm = std::make_unique<WindowManager>();
            ASSERT_TRUE(wm->started()) << "openbox did not start";
        }
        plugin = load(LYRANT_FX_VST);
        ASSERT_TRUE(plugin->openEditor());
        host = std::to_string(plugin->editorHostWindow());
        // Framed by the window manager (when one runs), and the header drawn
        // over the empty (black) window.
        ASSERT_TRUE(waitUntil([this] {
            origin = windowOrigin(host);
            if (origin.first < 0 ||
                (withWindowManager &&
                 commandOutput("xprop -id " + host + " _NET_FRAME_EXTENTS").find('=') == std::string::npos))
                return false;
            const auto header = picture({440, 15, 100, 16});
            return std::any_of(header.begin(), header.end(), [](unsigned long p) { return (p & 0xFFFFFF) != 0; });
        })) << "the host's window was never framed and drawn";
        idle(300);
        origin = windowOrigin(host);
    }
    void TearDown() override {
        if (plugin != nullptr) {
            plugin->closeEditor();
            plugin.reset();
        }
        wm.reset();
        if (screen != nullptr)
            XCloseDisplay(screen);
        plugin_tests::WithDisplay<EnsemblePlugin>::TearDown();
    }

    // The host's idle timer for a while.
    void idle(int ms) { plugin_tests::idleFor(*plugin, ms); }
    // Idles until done() holds, for at most 30 s.
    template <typename Condition>
    bool waitUntil(Condition done) { return plugin_tests::idleUntil(*plugin, done); }
    // The pixels of an area of the screen, at a place of the editor.
    std::vector<unsigned long> picture(Area a) {
        return plugin_tests::screenPixels(screen, {origin.first + a.x, origin.second + a.y, a.width, a.height});
    }
    // Idles until the area no longer shows `before`.
    bool changes(Area a, const std::vector<unsigned long>& before) {
        return waitUntil([&] { return picture(a) != before; });
    }
    void xdotool(const std::string& arguments) {
        commandOutput("xdotool " + arguments);
        plugin->idle();
    }
    // A click at a place of a window (by default the editor's).
    void click(int x, int y, int button = 1, std::pair<int, int> window = {-1, -1}) {
        if (window.first < 0)
            window = origin;
        xdotool("mousemove --sync " + std::to_string(window.first + x) + " " + std::to_string(window.second + y) +
                " click " + std::to_string(button));
    }
    // The host takes the X focus to its own window, as a host does when a
    // person works in its own parts.
    void hostTakesTheFocus() { xdotool("windowfocus --sync " + host); }

    std::filesystem::path presets() const { return home / ".local" / "share" / "Orvane" / "Lyrant" / "Presets"; }

    bool withWindowManager = true;
    Display* screen = nullptr;
    std::unique_ptr<WindowManager> wm;
    std::unique_ptr<VstPlugin> plugin;
    std::string host;
    std::pair<int, int> origin{-1, -1};
};

// The same on a bare X server (as the other editor tests run): the host's
// window is a top-level window nobody frames or focuses.
class EditorTypingWithoutAWindowManager : public EditorTyping {
protected:
    void SetUp() override {
        withWindowManager = false;
        EditorTyping::SetUp();
    }
};

constexpr Area kNameField{660, 38, 150, 16};  // on the Save As page
constexpr Area kChorusRateValue{206, 192, 50, 14};

}  // namespace

// The fault as it was found: Save As, a click into the Name field, the new
// name typed, OK.
TEST_F(EditorTyping, SaveAsTakesTheTypedName) {
    const auto panel = picture(kNameField);
    click(502, 23);  // Save as...
    ASSERT_TRUE(changes(kNameField, panel)) << "no Save As page";
    idle(300);
    hostTakesTheFocus();
    const auto unfocused = picture(kNameField);
    click(729, 46);  // the Name field
    EXPECT_TRUE(changes(kNameField, unfocused)) << "no caret in the Name field";
    xdotool("key ctrl+a");
    xdotool("type Typed");
    click(706, 401);  // OK
    EXPECT_TRUE(waitUntil([this] { return std::filesystem::exists(presets() / "Typed.xml"); }))
        << "the typed name never reached the Name field";
    EXPECT_EQ(plugin->programName(), "Typed");
}

// Tab moves from the Save As page's Name field to Author and on to Notes,
// and Shift+Tab back: the page took every key it did not use itself, Tab
// among them, and the focus never moved (the typed author and notes went
// into the name). Notes is multi-line, yet Tab moves on from it too.
TEST_F(EditorTyping, TabMovesBetweenTheSaveAsFields) {
    const auto panel = picture(kNameField);
    click(502, 23);  // Save as...
    ASSERT_TRUE(changes(kNameField, panel)) << "no Save As page";
    idle(300);
    hostTakesTheFocus();
    const auto unfocused = picture(kNameField);
    click(729, 46);  // the Name field
    ASSERT_TRUE(changes(kNameField, unfocused)) << "no caret in the Name field";
    xdotool("key ctrl+a");
    xdotool("type Tabbed");
    xdotool("key Tab");
    xdotool("key ctrl+a");
    xdotool("type Me");
    xdotool("key Tab");
    xdotool("key ctrl+a");
    xdotool("type Warm");
    xdotool("key shift+Tab");  // back to Author
    xdotool("key End");
    xdotool("type 2");
    xdotool("key Tab");  // Notes again
    xdotool("key ctrl+End");
    xdotool("type er");
    xdotool("key Tab");  // on to Tags: the notes keep no tab
    idle(300);
    if (const char* shots = std::getenv("LYRANT_TEST_SHOTS"))
        commandOutput("import -window root '" + std::string(shots) + "/save-as-tab.png'");
    click(706, 401);  // OK
    std::string saved;
    EXPECT_TRUE(waitUntil([&] {
        std::error_code missing;
        for (const auto& entry : std::filesystem::directory_iterator(presets(), missing))
            if (entry.path().extension() == ".xml")
                saved = entry.path().filename().string();
        return !saved.empty();
    })) << "nothing saved";
    ASSERT_EQ(saved, "Tabbed.xml") << "the keys typed after Tab went into the name";
    std::ifstream in(presets() / saved);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Author=\"Me2\""), std::string::npos) << text;
    EXPECT_NE(text.find("Notes=\"Warmer\""), std::string::npos) << text;
}

// A name dialog that lost the X focus to the host, with its name typed: a
// click on the editor, which the dialog blocks, brings the dialog to the
// front with the focus in its name field, and Tab, pressed at once (before
// the host idles the editor again; Qtractor idles its plug-ins only on its
// own input), moves the focus on to OK. The dialog window's FocusIn, which
// the click caused, reaches the editor after the key: the focus stays where
// Tab put it, and a key typed next does not change the name.
TEST_F(EditorTyping, TabRightAfterTheDialogCameToTheFrontMovesTheFocusForGood) {
    const auto panel = picture(kNameField);
    click(502, 23);  // Save as...
    ASSERT_TRUE(changes(kNameField, panel)) << "no Save As page";
    const Area menu{60, 48, 100, 20};
    const auto tree = picture(menu);
    click(44, 41, 3);  // the User folder's menu
    ASSERT_TRUE(changes(menu, tree)) << "no menu";
    idle(300);  // a menu takes no click in its first moments
    click(104, 55);  // New Folder
    const auto found = commandOutput("timeout 30 xdotool search --sync --onlyvisible --name '^New Folder Name$'");
    ASSERT_FALSE(found.empty()) << "no New Folder Name dialog";
    const auto dialog = found.substr(0, found.find('\n'));
    ASSERT_TRUE(waitUntil([&] { return commandOutput("xdotool getwindowfocus") == dialog + "\n"; }))
        << "the window manager never focused the dialog";
    idle(300);
    xdotool("type Drums");
    idle(300);
    hostTakesTheFocus();
    // One batch: the click on the editor and Tab.
    commandOutput("xdotool mousemove --sync " + std::to_string(origin.first + 400) + " " + std::to_string(origin.second + 300) +
        " click 1 key Tab");
    ASSERT_TRUE(waitUntil([&] { return commandOutput("xdotool getwindowfocus") == dialog + "\n"; }))
        << "the dialog never came back to the front";
    idle(300);
    xdotool("type X");
    xdotool("key Return");  // OK, from the button as from the name field
    std::string made;
    EXPECT_TRUE(waitUntil([&] {
        made.clear();
        std::error_code missing;
        for (const auto& entry : std::filesystem::directory_iterator(presets(), missing))
            if (entry.is_directory())
                made += (made.empty() ? "" : ", ") + entry.path().filename().string();
        return !made.empty();
    })) << "no folder made";
    EXPECT_EQ(made, "Drums") << "the focus went back to the name field";
}

// A value typed into the field that a click on a knob's value opens (at the
// release, and the window's FocusIn comes after it), after a person worked
// in the editor and then in the host.
TEST_F(EditorTyping, ValueEntryTakesTheTypedValue) {
    click(60, 300);  // the panel: the editor takes the focus
    hostTakesTheFocus();
    const auto shown = picture(kChorusRateValue);
    click(231, 199);
    ASSERT_TRUE(changes(kChorusRateValue, shown)) << "no value field";
    xdotool("type 70");
    xdotool("key Return");
    EXPECT_TRUE(waitUntil([this] { return plugin->parameterDisplay(kChorusRate) == "70.00%"; }))
        << plugin->parameterDisplay(kChorusRate);
}

// A name dialog in its own window, with the focus on its OK button (Tab)
// when the host took the X focus: a click on the editor that the dialog
// blocks brings the dialog to the front with the focus in its name field,
// and the dialog window's FocusIn comes after that.
TEST_F(EditorTyping, NewFolderDialogTakesTheTypedName) {
    const auto panel = picture(kNameField);
    click(502, 23);  // Save as...
    ASSERT_TRUE(changes(kNameField, panel)) << "no Save As page";
    const Area menu{60, 48, 100, 20};
    const auto tree = picture(menu);
    click(44, 41, 3);  // the User folder's menu
    ASSERT_TRUE(changes(menu, tree)) << "no menu";
    idle(300);  // a menu takes no click in its first moments
    click(104, 55);  // New Folder
    const auto found = commandOutput("timeout 30 xdotool search --sync --onlyvisible --name '^New Folder Name$'");
    ASSERT_FALSE(found.empty()) << "no New Folder Name dialog";
    const auto dialog = found.substr(0, found.find('\n'));
    ASSERT_TRUE(waitUntil([&] { return commandOutput("xdotool getwindowfocus") == dialog + "\n"; }))
        << "the window manager never focused the dialog";
    idle(300);
    xdotool("key Tab");  // the focus on OK
    hostTakesTheFocus();
    click(400, 300);  // the editor, blocked by the dialog
    ASSERT_TRUE(waitUntil([&] { return commandOutput("xdotool getwindowfocus") == dialog + "\n"; }))
        << "the dialog never came back to the front";
    idle(300);
    xdotool("type Drums");
    xdotool("key Return");
    EXPECT_TRUE(waitUntil([this] { return std::filesystem::is_directory(presets() / "Drums"); }));
}

// A click on a knob's value opens its field while the host idles the editor,
// and the keys typed there set the value: the events reach the framework.
TEST_F(EditorTypingWithoutAWindowManager, ClicksAndKeysReachTheEditor) {
    const auto shown = picture(kChorusRateValue);
    click(231, 199);
    ASSERT_TRUE(changes(kChorusRateValue, shown)) << "the click never reached the editor";
    xdotool("type 70");
    xdotool("key Return");
    EXPECT_TRUE(waitUntil([this] { return plugin->parameterDisplay(kChorusRate) == "70.00%"; }))
        << "the keys never reached the value field: " << plugin->parameterDisplay(kChorusRate);
}

// The New Folder dialog opened over the browser and closed with its Cancel
// button, the pointer left where it was and the host idling the editor all
// along, as MusE and Ardour do. The dialog's window is
// destroyed inside the framework's loop, which waits for the server: the
// exposures of the editor's area under it arrive meanwhile, into Xlib's
// queue, and the loop (woken only when the connection's socket is readable)
// left them there until the pointer moved over the editor. The editor must
// show the browser there again within a bound.
TEST_F(EditorTyping, TheBrowserRepaintsWhereTheNewFolderDialogWasOnceItCloses) {
    const auto panel = picture(kNameField);
    click(502, 23);  // Save as...
    ASSERT_TRUE(changes(kNameField, panel)) << "no Save As page";
    idle(500);
    const auto [width, height] = plugin->editorRect();
    const Area editor{0, 0, width, height};
    // Three times: whether an event comes soon after to wake the loop
    // anyway varies from run to run.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("dialog " + std::to_string(round + 1));
        const Area menu{60, 48, 100, 20};
        const auto tree = picture(menu);
        click(44, 41, 3);  // the User folder's menu
        ASSERT_TRUE(changes(menu, tree)) << "no menu";
        idle(300);  // a menu takes no click in its first moments
        click(104, 55);  // New Folder
        const auto found = commandOutput("timeout 30 xdotool search --sync --onlyvisible --name '^New Folder Name$'");
        ASSERT_FALSE(found.empty()) << "no New Folder Name dialog";
        const auto dialog = found.substr(0, found.find('\n'));
        idle(300);
        // The dialog's place over the editor, frame and all.
        const auto dialogOrigin = windowOrigin(dialog);
        std::istringstream geometry(commandOutput("xdotool getwindowgeometry --shell " + dialog));
        int dialogWidth = 0, dialogHeight = 0;
        for (std::string line; std::getline(geometry, line);) {
            if (line.rfind("WIDTH=", 0) == 0)
                dialogWidth = std::atoi(line.c_str() + 6);
            if (line.rfind("HEIGHT=", 0) == 0)
                dialogHeight = std::atoi(line.c_str() + 7);
        }
        const int left = std::max(0, dialogOrigin.first - origin.first - 8);
        const int top = std::max(0, dialogOrigin.second - origin.second - 30);
        const int right = std::min(width, dialogOrigin.first - origin.first + dialogWidth + 8);
        const int bottom = std::min(height, dialogOrigin.second - origin.second + dialogHeight + 8);
        ASSERT_TRUE(left < right && top < bottom) << "the dialog is not over the editor";
        const Area under{left, top, right - left, bottom - top};
        const auto crop = [&](const std::vector<unsigned long>& all) {
            std::vector<unsigned long> area;
            for (int y = under.y; y < under.y + under.height; ++y)
                for (int x = under.x; x < under.x + under.width; ++x)
                    area.push_back(all[static_cast<std::size_t>(y * width + x)] & 0xFFFFFF);
            return area;
        };
        const auto covered = crop(picture(editor));

        click(296, 74, 1, dialogOrigin);  // Cancel
        ASSERT_TRUE(waitUntil([&] { return commandOutput("xdotool search --onlyvisible --name '^New Folder Name$'").empty(); }))
            << "the dialog never closed";
        // The host idles as it does every few milliseconds; the pointer stays.
        idle(1000);
        const auto shown = crop(picture(editor));
        // What the editor shows there once the pointer moved over it.
        xdotool("mousemove_relative --sync 1 0");
        xdotool("mousemove_relative --sync -- -1 0");
        idle(1000);
        const auto browser = crop(picture(editor));
        ASSERT_NE(browser, covered) << "the dialog's place still shows it after the pointer moved";
        EXPECT_TRUE(shown == browser) << "the area under the dialog was not repainted within 1 s of its closing";
    }
}

#endif
