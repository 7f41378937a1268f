// Both plug-ins' editors in the project's VST 2 test host, opened the way
// Linux hosts do: effEditGetRect, an X window of that size, effEditOpen with
// the window's id, idle calls, effEditClose. Runs under xvfb-run with a
// fresh HOME per case. The window's pictures (Light and Dark) go to the
// build folder as PNG.
#include "VstHost.h"
#include "../../support/PngFile.h"

#include <pluginterfaces/fst/fst.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using lyrant::vsthost::VstPlugin;

struct Rect {
    int width = 0, height = 0;
};

Rect editorRect(VstPlugin& plugin) {
    ERect* rect = nullptr;
    plugin.dispatch(effEditGetRect, 0, 0, &rect);
    if (rect == nullptr)
        return {};
    return {rect->right - rect->left, rect->bottom - rect->top};
}

// The host side of one open editor: an X window the plug-in embeds into.
class EditorWindow {
public:
    EditorWindow(Display* display, VstPlugin& plugin) : display(display), plugin(plugin) {
        size = editorRect(plugin);
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0,
                                     static_cast<unsigned>(std::max(1, size.width)),
                                     static_cast<unsigned>(std::max(1, size.height)), 0, 0, 0);
        XMapWindow(display, window);
        XSync(display, False);
        plugin.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(window));
        XSync(display, False);
    }
    ~EditorWindow() { close(); }

    void close() {
        if (window == 0)
            return;
        plugin.dispatch(effEditClose);
        XDestroyWindow(display, window);
        XSync(display, False);
        window = 0;
    }
    // Leaves the window to the plug-in's effClose (a host that skips
    // effEditClose).
    void abandon() {
        XDestroyWindow(display, window);
        XSync(display, False);
        window = 0;
    }

    void idleFor(int milliseconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < end) {
            plugin.idle();
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // The window's pixels as 0xRRGGBB, row by row.
    std::vector<uint32_t> capture(int& width, int& height) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, window, &attributes);
        width = attributes.width;
        height = attributes.height;
        std::vector<uint32_t> pixels;
        XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                  AllPlanes, ZPixmap);
        if (image == nullptr)
            return pixels;
        pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu);
        XDestroyImage(image);
        return pixels;
    }

    Rect size;

private:
    Display* display;
    VstPlugin& plugin;
    Window window = 0;
};

// The window's picture as a PNG in the build folder, for the file viewer.
void savePicture(const std::vector<uint32_t>& pixels, int width, int height, const std::string& name) {
    std::filesystem::create_directories(LYRANT_EDITOR_RENDER_DIR);
    test_support::writePng(std::string(LYRANT_EDITOR_RENDER_DIR) + "/" + name + ".png", pixels, width, height);
}

class EditorHost : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "lyrant-editor-host-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        home = pattern;
        std::filesystem::create_directories(home / ".config");
        std::filesystem::create_directories(home / ".local" / "share");
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home / ".local" / "share").c_str(), 1);
        display = XOpenDisplay(nullptr);
        if (display == nullptr)
            GTEST_SKIP() << "no X display";
    }
    void TearDown() override {
        if (display != nullptr)
            XCloseDisplay(display);
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }


    std::filesystem::path home;
    Display* display = nullptr;
};

struct Build {
    const char* path;
    const char* name;
    int width, height;
};

const Build kBuilds[] = {{LYRANT_FX_VST, "effect", 818, 420}, {LYRANT_INSTRUMENT_VST, "instrument", 1014, 796}};

// BadWindow errors on any connection of the process (the host's and the
// plug-in's), counted by the host's tolerant error handler. The framework
// puts its own handler in front when it opens its connection; a host that
// wants to see the errors installs its own again.
std::atomic<int> badWindowErrors{0};

int countXError(Display*, XErrorEvent* error) {
    if (error->error_code == BadWindow)
        ++badWindowErrors;
    return 0;
}

// The output volume, in both configurations.
constexpr int kOutputVolume = 86;

// A state chunk that holds no preset: the plug-in's "could not be restored"
// alert.
const std::vector<uint8_t> kUnreadableState = {'V', 'C', '2', '!', 5, 0, 0, 0, '<', 'x', 'm', 'l', 0};

// Mapped top-level windows titled with the product's name: the plug-in's
// alerts (its editor lives inside the host's window).
int alertWindows(Display* display) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        return 0;
    int found = 0;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        XTextProperty name{};
        // The framework writes the title as UTF-8: compare the raw bytes.
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
            XGetWMName(display, children[i], &name) != 0 && name.value != nullptr) {
            found += std::string(reinterpret_cast<const char*>(name.value), name.nitems) == "Lyrant" ? 1 : 0;
        }
        if (name.value != nullptr)
            XFree(name.value);
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

template <typename Condition>
bool within(int milliseconds, Condition condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Sets a state from a worker thread, as hosts that restore sessions off their
// main thread do; the milliseconds the call took.
double setStateFromAWorker(VstPlugin& plugin, const std::vector<uint8_t>& state) {
    double took = 0.0;
    std::thread worker([&] {
        const auto start = std::chrono::steady_clock::now();
        plugin.setChunk(state);
        took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    });
    worker.join();
    return took;
}

// effClose (and the library's unloading) on a worker thread while this
// thread, the host's main thread, waits for it without idling. A close that
// never returns ends the process: the worker cannot be stopped.
void closeOnAWorkerAndWait(std::unique_ptr<VstPlugin> plugin) {
    std::promise<void> closed;
    auto done = closed.get_future();
    std::thread worker([&] {
        plugin.reset();
        closed.set_value();
    });
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "effClose on a worker thread did not return while the host thread waited for it";
        std::fflush(stdout);
        std::_Exit(1);
    }
    worker.join();
}

} // namespace

int main(int argc, char** argv) {
    // As hosts that show plug-in editors do, before anything touches X.
    XInitThreads();
    XSetErrorHandler(countXError);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

TEST_F(EditorHost, AFreshInstanceReportsTheBaseSize) {
    for (const auto& build : kBuilds) {
        auto plugin = VstPlugin::load(build.path);
        EXPECT_NE(plugin->flags() & effFlagsHasEditor, 0) << build.name;
        const auto rect = editorRect(*plugin);
        EXPECT_EQ(rect.width, build.width) << build.name;
        EXPECT_EQ(rect.height, build.height) << build.name;
    }
}

TEST_F(EditorHost, OpensDrawsAndClosesRepeatedly) {
    for (const auto& build : kBuilds) {
        auto plugin = VstPlugin::load(build.path);
        for (int round = 0; round < 3; ++round) {
            EditorWindow window(display, *plugin);
            EXPECT_EQ(window.size.width, build.width) << build.name;
            EXPECT_EQ(window.size.height, build.height) << build.name;
            window.idleFor(round == 0 ? 600 : 150);
            if (round == 0) {
                int w = 0, h = 0;
                const auto pixels = window.capture(w, h);
                ASSERT_FALSE(pixels.empty()) << build.name;
                EXPECT_EQ(w, build.width);
                EXPECT_EQ(h, build.height);
                savePicture(pixels, w, h, std::string("host-light-") + build.name);
                // The frame is drawn: the header bar above the content, not
                // one flat colour.
                const std::set<uint32_t> colours(pixels.begin(), pixels.end());
                EXPECT_GT(colours.size(), 2u) << build.name;
                EXPECT_EQ(pixels[static_cast<size_t>(10 * w + w / 2)], 0x2D313Fu) << build.name;
                EXPECT_EQ(pixels[static_cast<size_t>((h / 2) * w + 4)], 0xBABABEu) << build.name;
            }
            window.close();
        }
    }
}

TEST_F(EditorHost, OpenAndCloseWhileAudioRuns) {
    for (const auto& build : kBuilds) {
        auto plugin = VstPlugin::load(build.path);
        std::atomic<bool> stop{false};
        std::thread audio([&] {
            std::vector<float> l(256), r(256), ol(256), or_(256);
            float* in[] = {l.data(), r.data()};
            float* out[] = {ol.data(), or_.data()};
            while (!stop.load())
                plugin->processBlock(in, out, 256);
        });
        for (int round = 0; round < 4; ++round) {
            EditorWindow window(display, *plugin);
            window.idleFor(60);
            window.close();
        }
        stop.store(true);
        audio.join();
    }
    SUCCEED();
}

// The framework's wrapper alone crashed here about one run in three (with
// any editor): see plugins/VstEditorLoop.h.
TEST_F(EditorHost, ClosingTheInstanceWithTheEditorOpen) {
    for (const auto& build : kBuilds) {
        auto plugin = VstPlugin::load(build.path);
        // effClose without effEditClose first.
        auto window = std::make_unique<EditorWindow>(display, *plugin);
        window->idleFor(100);
        plugin.reset();
        window->abandon();
        window.reset();
    }
    SUCCEED();
}

TEST_F(EditorHost, ReopensInTheStoredScheme) {
    // The first editor leaves "Theme" in the settings file; changed to
    // "Dark" there, the next instance's editor opens dark.
    {
        auto plugin = VstPlugin::load(kBuilds[0].path);
        EditorWindow window(display, *plugin);
        window.idleFor(100);
        window.close();
    }
    std::filesystem::path settingsFile;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home / ".config")) {
        if (entry.path().extension() != ".xml")
            continue;
        std::ifstream in(entry.path());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.find("name=\"Theme\"") != std::string::npos)
            settingsFile = entry.path();
    }
    ASSERT_FALSE(settingsFile.empty());
    {
        std::ifstream in(settingsFile);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto at = text.find("name=\"Theme\" val=\"Light\"");
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, std::string("name=\"Theme\" val=\"Light\"").size(), "name=\"Theme\" val=\"Dark\"");
        std::ofstream(settingsFile) << text;
    }
    for (const auto& build : kBuilds) {
        auto plugin = VstPlugin::load(build.path);
        EditorWindow window(display, *plugin);
        window.idleFor(600);
        int w = 0, h = 0;
        const auto pixels = window.capture(w, h);
        ASSERT_EQ(static_cast<int>(pixels.size()), w * h);
        savePicture(pixels, w, h, std::string("host-dark-") + build.name);
        EXPECT_EQ(pixels[static_cast<size_t>((h / 2) * w + 4)], 0x191C2Au) << build.name;
        window.close();
    }
}

// A stored scale whose size is not a whole quotient (70 % of the effect's
// 818 pixels, 90 % of the instrument's 1014) gives the same window at every
// opening; a scale stored as the window's rounded-down quotient used to lose
// a pixel of width per opening.
TEST_F(EditorHost, ReopensAtTheStoredSize) {
    struct Case {
        const Build& build;
        const char* key;
        const char* stored;
        int width, height;
    };
    for (const auto& c : {Case{kBuilds[0], "FxUiScale", "0.7", 572, 294}, Case{kBuilds[1], "UiScale", "0.9", 912, 716}}) {
        {
            auto plugin = VstPlugin::load(c.build.path);
            EditorWindow window(display, *plugin);
            window.idleFor(100);
            window.close();
        }
        const std::string attribute = std::string("name=\"") + c.key + "\" val=\"";
        std::filesystem::path settingsFile;
        std::string text;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home / ".config")) {
            if (entry.path().extension() != ".xml")
                continue;
            std::ifstream in(entry.path());
            std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (content.find(attribute) != std::string::npos) {
                settingsFile = entry.path();
                text = content;
            }
        }
        ASSERT_FALSE(settingsFile.empty()) << c.key;
        const auto at = text.find(attribute) + attribute.size();
        text.replace(at, text.find('"', at) - at, c.stored);
        std::ofstream(settingsFile) << text;

        auto plugin = VstPlugin::load(c.build.path);
        for (int opening = 1; opening <= 4; ++opening) {
            EditorWindow window(display, *plugin);
            EXPECT_EQ(window.size.width, c.width) << c.build.name << ", opening " << opening;
            EXPECT_EQ(window.size.height, c.height) << c.build.name << ", opening " << opening;
            window.idleFor(60);
            window.close();
        }
    }
}

// The host closes the editor while the "could not be restored" alert is up
// and makes no more idle calls. The editor and the alert go at once, the
// plug-in's message thread runs again (a state set from a worker applies
// quickly, on this instance and on another that never had an editor), and
// the final effClose meets no window of the editor's.
TEST_F(EditorHost, ClosingTheEditorWithAnAlertUp) {
    for (const auto& build : kBuilds) {
        SCOPED_TRACE(build.name);
        auto plugin = VstPlugin::load(build.path);
        auto other = VstPlugin::load(build.path);
        const std::vector<uint8_t> saved = plugin->getChunk();
        const float savedVolume = plugin->getParameter(kOutputVolume);
        ASSERT_GT(savedVolume, 0.1f);

        auto window = std::make_unique<EditorWindow>(display, *plugin);
        window->idleFor(200);
        plugin->setChunk(kUnreadableState);
        window->idleFor(300);
        ASSERT_EQ(alertWindows(display), 1);

        window->close();
        window.reset();
        EXPECT_TRUE(within(1000, [&] { return alertWindows(display) == 0; }));

        for (VstPlugin* instance : {plugin.get(), other.get()}) {
            instance->setParameter(kOutputVolume, 0.0f);
            EXPECT_LT(setStateFromAWorker(*instance, saved), 1000.0);
            EXPECT_TRUE(within(1000, [&] { return instance->getParameter(kOutputVolume) == savedVolume; }));
        }

        XSetErrorHandler(countXError);
        badWindowErrors = 0;
        plugin.reset();
        other.reset();
        XSync(display, False);
        EXPECT_EQ(badWindowErrors.load(), 0);
    }
}

// effClose from a worker thread while the host's main thread waits for that
// worker: with the instance's own editor open, and with only another
// instance's editor open, which goes on working on the main thread (a state
// set there applies at once, before any idle call).
TEST_F(EditorHost, ClosingFromAWorkerWhileTheHostThreadWaits) {
    for (const auto& build : kBuilds) {
        SCOPED_TRACE(build.name);
        {
            auto plugin = VstPlugin::load(build.path);
            auto window = std::make_unique<EditorWindow>(display, *plugin);
            window->idleFor(100);
            closeOnAWorkerAndWait(std::move(plugin));
            window->abandon();
        }
        {
            auto shown = VstPlugin::load(build.path);
            auto closed = VstPlugin::load(build.path);
            const std::vector<uint8_t> saved = shown->getChunk();
            const float savedVolume = shown->getParameter(kOutputVolume);
            EditorWindow window(display, *shown);
            window.idleFor(100);
            closeOnAWorkerAndWait(std::move(closed));

            shown->setParameter(kOutputVolume, 0.0f);
            const auto start = std::chrono::steady_clock::now();
            shown->setChunk(saved);
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
            EXPECT_EQ(shown->getParameter(kOutputVolume), savedVolume);
            window.idleFor(100);
            window.close();
        }
    }
}
