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
// An edit parked by A/B: a state saved while A/B showed the saved side
// restored that side alone, so that A/B had nothing to bring back (the
// standalone program lost the edit at every restart).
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
#include <functional>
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
constexpr int kABX = 407;                // A/B
constexpr int kSaveX = 446;              // Save
constexpr int kSaveAsX = 502;            // opens the Save As page
constexpr int kListX = 290, kFourthRowY = 108;
constexpr int kCancelX = 778, kButtonsY = 401;

using plugin_tests::stateChunk;
using plugin_tests::textOf;
using plugin_tests::without;
using plugin_tests::withProgramAttribute;
using plugin_tests::withValue;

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
        {"edited, an earlier version's naming its preset by Name alone",
         without(without(without(edited, "Modified"), "FactoryUrl"), "FactoryName"), true},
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

// An edit parked by A/B (the saved side on show) travels with the host's
// state: a new instance given it shows the saved side unmarked, and A/B
// brings the edit back, marked, and goes back again. A reader that does not
// know the Parked element (an older version; here the element under a name
// this one does not know either) restores the saved side alone, as before.
// An edit made while the saved side is on show replaces the parked one.
TEST_F(EditorDocument, AnEditParkedByABTravelsWithTheState) {
    const auto marked = [](VstPlugin& p) { return textOf(p.getChunk()).find("Modified=\"1\"") != std::string::npos; };
    float before = 0.0f, edited = 0.0f;
    std::string state;
    {
        auto p = load(LYRANT_FX_VST);
        ASSERT_TRUE(openEditor(*p));
        before = p->getParameter(kPhaserMix);
        edited = before > 0.5f ? 0.25f : 0.625f;
        p->setParameter(kPhaserMix, edited);
        ASSERT_TRUE(waitUntil(*p, [&] { return marked(*p); }));
        click(*p, kABX, kHeaderY);
        ASSERT_TRUE(waitUntil(*p, [&] { return p->getParameter(kPhaserMix) == before; }))
            << "A/B did not show the saved side";
        state = textOf(p->getChunk());
        p->closeEditor();
    }
    EXPECT_NE(state.find("Modified=\"0\""), std::string::npos) << state;
    ASSERT_NE(state.find("<Parked>"), std::string::npos) << state;

    {
        SCOPED_TRACE("the Parked element unknown to the reader");
        auto p = load(LYRANT_FX_VST);
        p->setChunk(stateChunk(std::regex_replace(state, std::regex("Parked>"), "ParkedLater>")));
        EXPECT_EQ(p->getParameter(kPhaserMix), before);
        EXPECT_FALSE(marked(*p));
        ASSERT_TRUE(openEditor(*p));
        click(*p, kABX, kHeaderY);
        idle(*p, 300);
        EXPECT_EQ(p->getParameter(kPhaserMix), before) << "A/B changed a sound that has no parked edit";
        p->closeEditor();
    }

    auto p = load(LYRANT_FX_VST);
    p->setChunk(stateChunk(state));
    EXPECT_EQ(p->getParameter(kPhaserMix), before);
    EXPECT_FALSE(marked(*p));
    ASSERT_TRUE(openEditor(*p));
    const auto savedSide = settledPicture(*p, kName);
    shoot("ab-restored-saved-side");
    click(*p, kABX, kHeaderY);
    EXPECT_TRUE(waitUntil(*p, [&] { return p->getParameter(kPhaserMix) == edited; }))
        << "A/B did not bring the parked edit back";
    EXPECT_TRUE(marked(*p));
    EXPECT_FALSE(sameView(savedSide, settledPicture(*p, kName))) << "the header shows no mark";
    shoot("ab-restored-parked-edit");
    click(*p, kABX, kHeaderY);
    EXPECT_TRUE(waitUntil(*p, [&] { return p->getParameter(kPhaserMix) == before; }));
    EXPECT_NE(textOf(p->getChunk()).find("<Parked>"), std::string::npos);

    // An edit on the saved side: the sound is marked and nothing is parked any more.
    p->setParameter(kChorusRate, p->getParameter(kChorusRate) > 0.5f ? 0.2f : 0.8f);
    EXPECT_TRUE(waitUntil(*p, [&] { return marked(*p); }));
    EXPECT_EQ(textOf(p->getChunk()).find("<Parked>"), std::string::npos);
    p->closeEditor();
}

// A linked user preset saved with the editor's own Save plays as saved: the
// pad loaded by program change 6, a value changed, Save pressed; program
// change 5, then 6 loads the pad as saved (the file read again), in real time
// and offline, in the instrument and the effect.
TEST_F(EditorDocument, ALinkedPresetSavedWithTheEditorsSavePlaysAsSaved) {
    constexpr int kNumParameters = 95;
    const auto valuesOf = [](VstPlugin& p) {
        std::vector<float> v;
        for (int i = 0; i < kNumParameters; ++i)
            v.push_back(p.getParameter(i));
        return v;
    };
    const auto pad = presets() / "Pads" / "Pad.xml";
    std::vector<const char*> paths = {LYRANT_FX_VST};
#ifdef LYRANT_INSTRUMENT_VST
    paths.insert(paths.begin(), LYRANT_INSTRUMENT_VST);
#endif
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        std::string padText, stateText;
        {
            auto s = load(path);
            stateText = textOf(s->getChunk());
            s->setParameter(kDelayMix, 0.9f);
            padText = withProgramAttribute(
                without(without(without(textOf(s->getChunk()), "FactoryUrl"), "FactoryName"), "Modified"), "Name",
                "Pad");
        }
        const auto list = std::string("<MIDIProgramChangeList Version=\"2\">") +
                          R"(<Link Index="5" Name="Five" Url="[Fact]/3"/>)" +
                          R"(<Link Index="6" Name="Pad" Url="[User]/Pads/Pad.xml"/>)" + "</MIDIProgramChangeList>";
        stateText.insert(stateText.rfind("</Program>"), list);
        const auto state = stateChunk(stateText);
        std::filesystem::create_directories(pad.parent_path());
        for (const int level : {2, 4}) {
            SCOPED_TRACE(level == 4 ? "offline" : "real time");
            std::ofstream(pad) << padText;
            auto p = load(path);
            p->setProcessLevel(level);
            p->suspend();
            p->resume();
            p->setChunk(state);
            ASSERT_TRUE(openEditor(*p));
            const auto change = [&](int program, const std::function<bool()>& loaded) {
                p->programChange(0, program);
                return waitUntil(*p, [&] {
                    p->render(512);
                    return loaded();
                });
            };
            ASSERT_TRUE(change(6, [&] { return p->programName() == "Pad"; })) << "program 6 did not load the pad";
            const float mix = p->getParameter(kDelayMix);
            p->setParameter(kDelayMix, mix > 0.5f ? 0.25f : 0.75f);
            const auto saved = valuesOf(*p);
            const auto before = plugin_tests::readText(pad);
            shoot("linked-pad-before-save");
            click(*p, kSaveX, kHeaderY);
            ASSERT_TRUE(waitUntil(*p, [&] { return plugin_tests::readText(pad) != before; })) << "Save wrote nothing";
            ASSERT_TRUE(change(5, [&] { return p->programName() != "Pad"; })) << "program 5 was not loaded";
            EXPECT_TRUE(change(6, [&] { return p->programName() == "Pad" && valuesOf(*p) == saved; }))
                << "program 6 did not load the pad as saved";
            p->closeEditor();
        }
    }
}

#endif
