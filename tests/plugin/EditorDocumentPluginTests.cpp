// What the effect's editor and its host see of the document, on screen in
// the VST 2 test host (a bare X server, clicks through xdotool; each test
// has its own ctest entry under xvfb-run, as the other editor tests).
//
// The modified mark after a state restore: a project saved with an edited
// sound reopened showing the preset's name without "*" (the standalone
// program and MusE alike), so that the arrows or New then replaced the
// edited sound with nothing to warn. The header must show the mark the state
// records, or, for a state without the record, whether its values differ
// from the preset it names.
//
// A page given up: Ardour marks its session modified on the display update
// the editor sent when its preset browser (or Save As) was cancelled with
// nothing chosen. Such a Cancel must leave the host nothing to hear (no
// display update, no value report, no I/O change) and the state as it was;
// a Cancel after a preset was tried still tells the host the name and values
// it put back.
#include "EnsemblePluginSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros would clash with the headers above.
#include "ScreenSupport.h"

#if defined(LYRANT_FX_VST)

using namespace ensemble_plugin;

namespace {

using plugin_tests::commandOutput;
using plugin_tests::waitFor;

using plugin_tests::Area;

// Places in the effect's editor at scale 1 (its window lies at the screen's
// top left on a bare X server).
constexpr Area kName{80, 12, 220, 26};   // the preset's name, between the arrows
constexpr Area kPage{0, 50, 818, 330};   // below the header: the panels or a page
constexpr int kHeaderY = 25;
constexpr int kProgramNameX = 186;       // opens the preset browser
constexpr int kSaveAsX = 502;            // opens the Save As page
constexpr int kListX = 290, kFourthRowY = 108;
constexpr int kCancelX = 778, kButtonsY = 401;

// The XML text of a state chunk, and a chunk of a text.
std::string textOf(const std::vector<uint8_t>& chunk) {
    return chunk.size() > 9 ? std::string(chunk.begin() + 8, chunk.end() - 1) : std::string();
}
using plugin_tests::stateChunk;

// The text with the attribute `name` removed (from wherever the writer put it).
std::string without(const std::string& xml, const std::string& name) {
    return std::regex_replace(xml, std::regex("\\s+" + name + "=\"[^\"]*\""), "");
}
// The text with the Program's attribute `name` set to `value`.
std::string withProgramAttribute(const std::string& xml, const std::string& name, const std::string& value) {
    auto out = without(xml, name);
    const auto at = out.find("<Program") + std::string("<Program").size();
    return out.insert(at, " " + name + "=\"" + value + "\"");
}
// The text with the parameter `id` stored as `value`.
std::string withValue(const std::string& xml, const std::string& id, const std::string& value) {
    return std::regex_replace(xml, std::regex("\\b" + id + "=\"[^\"]*\""), id + "=\"" + value + "\"");
}

class EditorDocument : public plugin_tests::WithDisplay<EnsemblePlugin> {
protected:
    void SetUp() override {
        plugin_tests::WithDisplay<EnsemblePlugin>::SetUp();
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (xvfb-run)";
        ASSERT_FALSE(commandOutput("command -v xdotool").empty()) << "xdotool is needed (scripts/deps.sh installs it)";
        screen = XOpenDisplay(nullptr);
        ASSERT_NE(screen, nullptr);
    }
    void TearDown() override {
        if (screen != nullptr)
            XCloseDisplay(screen);
        plugin_tests::WithDisplay<EnsemblePlugin>::TearDown();
    }

    std::filesystem::path presets() const { return home / ".local" / "share" / "Orvane" / "Lyrant" / "Presets"; }

    // Idles (the host's timer) until done() holds, for at most 30 s.
    template <typename Condition>
    bool waitUntil(VstPlugin& p, Condition done) { return plugin_tests::idleUntil(p, done); }
    void idle(VstPlugin& p, int ms) { plugin_tests::idleFor(p, ms); }
    std::vector<unsigned long> picture(Area a) { return plugin_tests::screenPixels(screen, a); }
    // The area once it has stopped changing.
    std::vector<unsigned long> settledPicture(VstPlugin& p, Area a) {
        return plugin_tests::settledPixels(screen, p, a, 300);
    }
    // Opens the editor and waits until the preset's name is drawn.
    bool openEditor(VstPlugin& p) {
        if (!p.openEditor())
            return false;
        return waitUntil(p, [&] {
            const auto name = picture(kName);
            return std::count_if(name.begin(), name.end(), [&](unsigned long px) { return px != name.front(); }) > 20;
        });
    }
    void click(VstPlugin& p, int x, int y) {
        commandOutput("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1");
        // Off the header and the page, so that nothing is drawn hovered.
        commandOutput("xdotool mousemove --sync 900 600");
        idle(p, 200);
    }
    void shoot(const std::string& name) {
        if (const char* shots = std::getenv("LYRANT_TEST_SHOTS"))
            commandOutput("import -window root -crop 818x60+0+0 +repage '" + std::string(shots) + "/" + name + ".png'");
    }

    Display* screen = nullptr;
};

// Two pictures of the same thing: a few pixels may be drawn a shade apart
// (anti-aliasing); another text changes hundreds.
bool sameView(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b) {
    if (a.size() != b.size())
        return false;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        differing += a[i] != b[i] ? 1 : 0;
    return differing * 200 < a.size();
}

}  // namespace

// States of the default preset ("FX All Effects", a factory preset) and of a
// user preset "U1" (its file holds InputGain 0.5), edited or not, written by
// this version (with the record) or by an older one (without): each restored
// in a new instance, the header shows "*" exactly for the edited ones. The
// header is told apart by the host's own edit afterwards, which marks the
// document: the picture stays only when the mark was already there.
TEST_F(EditorDocument, ARestoredStateShowsTheModifiedMarkItRecords) {
    std::string clean, edited;
    {
        auto first = load(LYRANT_FX_VST);
        clean = textOf(first->getChunk());
        first->setParameter(kInputGain, 0.3f);
        edited = textOf(first->getChunk());
    }
    ASSERT_NE(clean.find("FactoryName=\"FX All Effects\""), std::string::npos) << clean;
    ASSERT_NE(clean, edited);

    std::filesystem::create_directories(presets());
    const auto user = withValue(
        withProgramAttribute(without(without(without(clean, "FactoryUrl"), "FactoryName"), "Modified"), "Name", "U1"),
        "InputGain", "0.5");
    std::ofstream(presets() / "U1.xml") << user;
    const auto userState = [&](const char* gain) {
        return withValue(withProgramAttribute(user, "FileUrl", "[User]/U1.xml"), "InputGain", gain);
    };

    struct Case {
        const char* what;
        std::string state;
        bool marked;
    };
    const Case cases[] = {
        {"edited, recorded", edited, true},
        {"as the preset, recorded", clean, false},
        {"edited, an older state", without(edited, "Modified"), true},
        {"as the preset, an older state", without(clean, "Modified"), false},
        {"U1 at 0.30, an older state", userState("0.300000011920929"), true},
        {"U1 as its file, an older state", userState("0.5"), false},
    };
    int shot = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = load(LYRANT_FX_VST);
        p->setChunk(stateChunk(c.state));
        ASSERT_TRUE(openEditor(*p));
        const auto restored = settledPicture(*p, kName);
        shoot("restored-mark-" + std::to_string(++shot));
        p->setParameter(kChorusRate, p->getParameter(kChorusRate) > 0.5f ? 0.2f : 0.8f);
        const auto afterAnEdit = settledPicture(*p, kName);
        EXPECT_EQ(sameView(restored, afterAnEdit), c.marked)
            << (c.marked ? "the header shows no mark" : "the header shows a mark");
        p->closeEditor();
    }
}

// Cancel on the preset browser and on Save As, with nothing chosen: the host
// hears nothing and the state is what it was. With a preset tried in the
// browser, Cancel tells the host that the preset from before is back.
TEST_F(EditorDocument, CancelWithNothingChosenTellsTheHostNothing) {
    auto p = load(LYRANT_FX_VST);
    ASSERT_TRUE(openEditor(*p));
    const auto main = settledPicture(*p, kPage);
    const auto name = p->programName();

    struct Case {
        const char* what;
        int openX;
        bool tryAPreset;
    };
    const Case cases[] = {
        {"the preset browser", kProgramNameX, false},
        {"Save As", kSaveAsX, false},
        {"the preset browser, a preset tried", kProgramNameX, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        idle(*p, 500);
        const auto state = p->getChunk();
        const int displays = p->updateDisplayCount(), ioChanges = p->ioChangedCount();
        p->clearAutomation();

        click(*p, c.openX, kHeaderY);
        ASSERT_TRUE(waitUntil(*p, [&] { return !sameView(picture(kPage), main); })) << "the page did not open";
        if (c.tryAPreset) {
            click(*p, kListX, kFourthRowY);
            ASSERT_TRUE(waitUntil(*p, [&] { return p->programName() != name; })) << "no preset was tried";
        }
        click(*p, kCancelX, kButtonsY);
        ASSERT_TRUE(waitUntil(*p, [&] { return sameView(picture(kPage), main); })) << "the page did not close";
        idle(*p, 1000);

        EXPECT_EQ(p->programName(), name);
        EXPECT_EQ(p->getChunk(), state) << "the state changed";
        EXPECT_EQ(p->ioChangedCount(), ioChanges);
        if (c.tryAPreset) {
            EXPECT_GT(p->updateDisplayCount(), displays) << "the host was not told the preset is back";
            continue;
        }
        EXPECT_EQ(p->updateDisplayCount(), displays) << "the host was sent a display update";
        EXPECT_TRUE(p->automation().empty()) << "the host was sent " << p->automation().size()
                                             << " value reports or edits";
    }
    p->closeEditor();
}

#endif
