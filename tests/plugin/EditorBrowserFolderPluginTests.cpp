// The folder the effect's preset browser opens on, on screen in the VST 2
// test host, as a person sees it in a host: a preset saved into a user
// folder is shown there, selected, when the browser opens again after the
// host closed and reopened the editor, and after the host made a new
// instance and restored the state it had saved (a project reload, or a
// host that makes a new instance each time it shows the editor). The
// browser once opened on Factory there: its folder was taken from the
// current preset only at start-up and at the browser's OK, never from a
// restored state.
//
// Each test has its own ctest entry under xvfb-run (a bare X server, as
// the other editor tests run). Clicks and keys are real X events
// (xdotool); the steps wait for what they should show, so a slow machine
// only makes them slower.
#include "EnsemblePluginSupport.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros would clash with the headers above.
#include "ScreenSupport.h"

#if defined(LYRANT_FX_VST)

using namespace ensemble_plugin;

namespace {

using plugin_tests::waitFor;

using plugin_tests::commandOutput;

using plugin_tests::Area;

// Places in the editor (scale 1).
constexpr Area kHeaderName{440, 15, 100, 16};
constexpr int kProgramNameX = 186, kProgramNameY = 25;  // opens the browser
constexpr int kSaveAsX = 502, kSaveAsY = 23;
// On the browser page: the folder tree, and the tree with the preset list.
constexpr Area kTree{0, 0, 200, 384};
constexpr Area kTreeAndList{0, 0, 566, 384};
constexpr Area kFirstListRow{370, 35, 1, 1}, kListBackground{370, 300, 1, 1};
constexpr int kUserFolderX = 44, kUserFolderY = 41;  // on the Save As page
constexpr int kNameFieldX = 729, kNameFieldY = 46;
constexpr int kOkX = 706, kCancelX = 778, kButtonsY = 401;

class EditorBrowserFolder : public plugin_tests::WithDisplay<EnsemblePlugin> {
protected:
    void SetUp() override {
        plugin_tests::WithDisplay<EnsemblePlugin>::SetUp();
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (xvfb-run)";
        ASSERT_FALSE(commandOutput("command -v xdotool").empty()) << "xdotool is needed (scripts/deps.sh installs it)";
        screen = XOpenDisplay(nullptr);
        ASSERT_NE(screen, nullptr);
        std::filesystem::create_directories(presets() / "Pads");
    }
    void TearDown() override {
        if (screen != nullptr)
            XCloseDisplay(screen);
        plugin_tests::WithDisplay<EnsemblePlugin>::TearDown();
    }

    std::filesystem::path presets() const { return home / ".local" / "share" / "Orvane" / "Lyrant" / "Presets"; }

    // Opens the editor and waits until its header is drawn.
    bool openEditor(VstPlugin& p) {
        if (!p.openEditor())
            return false;
        return waitUntil(p, [&] {
            const auto header = picture(kHeaderName);
            return std::any_of(header.begin(), header.end(), [](unsigned long px) { return (px & 0xFFFFFF) != 0; });
        });
    }
    // Idles until done() holds, for at most 30 s.
    template <typename Condition>
    bool waitUntil(VstPlugin& p, Condition done) { return plugin_tests::idleUntil(p, done); }
    void idle(VstPlugin& p, int ms) { plugin_tests::idleFor(p, ms); }
    // The pixels of an area of the editor (its window lies at the screen's
    // top left on a bare X server).
    std::vector<unsigned long> picture(Area a) { return plugin_tests::screenPixels(screen, a); }
    // The area once it has stopped changing (the browser lists its presets
    // from a search thread).
    std::vector<unsigned long> settledPicture(VstPlugin& p, Area a) {
        return plugin_tests::settledPixels(screen, p, a, 400);
    }
    void xdotool(VstPlugin& p, const std::string& arguments) {
        commandOutput("xdotool " + arguments);
        idle(p, 200);
    }
    void click(VstPlugin& p, int x, int y) {
        xdotool(p, "mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    }
    // Opens the browser with a click on the preset's name; whether the page
    // came.
    bool openBrowser(VstPlugin& p) {
        const auto before = picture(kTree);
        click(p, kProgramNameX, kProgramNameY);
        // Off the page, so that no row is drawn hovered.
        xdotool(p, "mousemove --sync 400 20");
        return waitUntil(p, [&] { return picture(kTree) != before; });
    }
    void cancelBrowser(VstPlugin& p) {
        click(p, kCancelX, kButtonsY);
        idle(p, 300);
    }

    Display* screen = nullptr;
};

// Two pictures of the same view: a few pixels of the icons may be drawn a
// shade apart from one opening to the next (anti-aliasing); another folder
// or selection changes thousands.
bool sameView(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b) {
    if (a.size() != b.size())
        return false;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        differing += a[i] != b[i] ? 1 : 0;
    return differing * 1000 < a.size();
}

}  // namespace

// The fault as it was found: Save As into a user folder, the browser (it
// shows the folder with the preset selected), then the same browser after
// the editor was closed and opened again, and in a new instance that was
// given the first one's state before its editor opened.
TEST_F(EditorBrowserFolder, OpensOnTheUserPresetsFolderAfterAReopenAndAStateRestore) {
    auto first = load(LYRANT_FX_VST);
    ASSERT_TRUE(openEditor(*first));

    const auto main = picture(kTree);
    click(*first, kSaveAsX, kSaveAsY);
    ASSERT_TRUE(waitUntil(*first, [&] { return picture(kTree) != main; })) << "no Save As page";
    click(*first, kUserFolderX, kUserFolderY);
    xdotool(*first, "key Right");  // opens User
    xdotool(*first, "key Down");   // its folder Pads
    click(*first, kNameFieldX, kNameFieldY);
    xdotool(*first, "key ctrl+a");
    xdotool(*first, "type Mine");
    click(*first, kOkX, kButtonsY);
    ASSERT_TRUE(waitUntil(*first, [&] { return std::filesystem::exists(presets() / "Pads" / "Mine.xml"); }))
        << "the preset was not saved into Pads";
    ASSERT_EQ(first->programName(), "Mine");

    ASSERT_TRUE(openBrowser(*first));
    // The list's first place shows the preset selected (a row unlike the
    // list's background) once the search has listed the folder.
    ASSERT_TRUE(waitUntil(*first, [&] { return picture(kFirstListRow) != picture(kListBackground); }))
        << "the browser shows no selected preset";
    const auto shown = settledPicture(*first, kTreeAndList);
    cancelBrowser(*first);

    first->closeEditor();
    ASSERT_TRUE(openEditor(*first));
    ASSERT_TRUE(openBrowser(*first));
    EXPECT_TRUE(waitUntil(*first, [&] { return sameView(picture(kTreeAndList), shown); }))
        << "after the editor was opened again the browser shows another folder";
    cancelBrowser(*first);

    const auto state = first->getChunk();
    first->closeEditor();
    first.reset();
    auto second = load(LYRANT_FX_VST);
    second->setChunk(state);
    ASSERT_TRUE(waitUntil(*second, [&] { return second->programName() == "Mine"; }));
    ASSERT_TRUE(openEditor(*second));
    ASSERT_TRUE(openBrowser(*second));
    EXPECT_TRUE(waitUntil(*second, [&] { return sameView(picture(kTreeAndList), shown); }))
        << "after a state restore the browser shows another folder";
    cancelBrowser(*second);
    second->closeEditor();
}

// A factory preset's state (it names no file) still opens the browser on
// Factory in a new instance, as a fresh instance's browser opens.
TEST_F(EditorBrowserFolder, AFactoryPresetsStateStillOpensOnFactory) {
    auto first = load(LYRANT_FX_VST);
    ASSERT_TRUE(openEditor(*first));
    ASSERT_TRUE(openBrowser(*first));
    const auto factory = settledPicture(*first, kTree);
    cancelBrowser(*first);
    const auto state = first->getChunk();
    first->closeEditor();
    first.reset();

    auto second = load(LYRANT_FX_VST);
    second->setChunk(state);
    idle(*second, 300);
    ASSERT_TRUE(openEditor(*second));
    ASSERT_TRUE(openBrowser(*second));
    EXPECT_TRUE(waitUntil(*second, [&] { return sameView(picture(kTree), factory); }));
    cancelBrowser(*second);
    second->closeEditor();
}

// A factory preset's place survives a project reload: in a new instance
// given the state, the browser shows the preset selected as the first
// instance's browser did, and the next-preset step (the wheel over the
// preset's name) goes on from it. The state once kept the file of a user
// preset only: the browser opened on Factory with nothing selected and the
// next step loaded the bank's first preset.
TEST_F(EditorBrowserFolder, AFactoryPresetsPlaceSurvivesAStateRestore) {
    auto first = load(LYRANT_FX_VST);
    ASSERT_TRUE(openEditor(*first));
    const auto name = first->programName();
    ASSERT_FALSE(name.empty());
    ASSERT_TRUE(openBrowser(*first));
    const auto shown = settledPicture(*first, kTreeAndList);
    if (const char* shots = std::getenv("LYRANT_TEST_SHOTS"))
        commandOutput("import -window root -crop 900x440+0+0 +repage '" + std::string(shots) +
                      "/factory-place-before.png'");
    cancelBrowser(*first);
    const auto state = first->getChunk();
    xdotool(*first, "mousemove --sync " + std::to_string(kProgramNameX) + " " + std::to_string(kProgramNameY) +
                        " click 5");
    ASSERT_TRUE(waitUntil(*first, [&] { return first->programName() != name; })) << "the wheel stepped nowhere";
    const auto next = first->programName();
    first->closeEditor();
    first.reset();

    auto second = load(LYRANT_FX_VST);
    second->setChunk(state);
    ASSERT_TRUE(waitUntil(*second, [&] { return second->programName() == name; }));
    ASSERT_TRUE(openEditor(*second));
    ASSERT_TRUE(openBrowser(*second));
    EXPECT_TRUE(waitUntil(*second, [&] { return sameView(picture(kTreeAndList), shown); }))
        << "after a state restore the browser shows no factory preset selected";
    if (const char* shots = std::getenv("LYRANT_TEST_SHOTS"))
        commandOutput("import -window root -crop 900x440+0+0 +repage '" + std::string(shots) +
                      "/factory-place-restored.png'");
    cancelBrowser(*second);
    xdotool(*second, "mousemove --sync " + std::to_string(kProgramNameX) + " " + std::to_string(kProgramNameY) +
                         " click 5");
    EXPECT_TRUE(waitUntil(*second, [&] { return second->programName() == next; }))
        << "the next preset after a state restore is " << second->programName() << ", not " << next;
    second->closeEditor();
}

#endif
