// The MIDI program list and the preset browser, on screen in the VST 2 test
// host (a bare X server, clicks through xdotool), in both plug-ins.
//
// A preset tried in the browser (one click) is no choice: Cancel brings the
// document back with the list the host set, a state the host reads meanwhile
// holds that list, and program changes go on loading its links. The tried
// preset's list (or none) once replaced it, from the click on. A choice (OK,
// a double click, Return) loads the chosen preset's list, naming each link
// it keeps without its preset once in the log (it once named it three or six
// times).
//
// The list's right-click menu opens at the pointer (it once opened at the
// list's bottom-left corner, hundreds of pixels below the row).
#include "EnsemblePluginSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

// Last: Xlib's macros would clash with the headers above.
#include "ScreenSupport.h"

#if defined(LYRANT_FX_VST) && defined(LYRANT_INSTRUMENT_VST)

using namespace ensemble_plugin;

namespace {

using plugin_tests::commandOutput;
using plugin_tests::stateChunk;
using plugin_tests::textOf;
using plugin_tests::without;
using plugin_tests::withProgramAttribute;

// Places in each editor at scale 1 (its window lies at the screen's top left
// on a bare X server). The header and the browser page, which covers the
// editor, lie alike in both from the top left; the page's buttons sit at its
// bottom right.
struct Places {
    const char* path;
    int okX, cancelX, buttonsY;
};
constexpr int kHeaderY = 25;
constexpr int kProgramNameX = 186;  // opens the preset browser
// Found presets, in a grid of rows 22 high: the first two columns.
struct Spot {
    int x, y;
};
constexpr Spot kFirst{290, 42}, kSecond{470, 42}, kFourthRow{290, 108};
constexpr int kUserFolderX = 47, kUserFolderY = 107;        // the folder tree's User
constexpr plugin_tests::Area kName{80, 12, 220, 26};
constexpr int kListTopY = 30;  // the program list's first row, on its page

// The list element of a state's text ("" when it has none).
std::string programListOf(const std::string& state) {
    const auto from = state.find("<MIDIProgramChangeList");
    if (from == std::string::npos)
        return {};
    const std::string end = "</MIDIProgramChangeList>";
    return state.substr(from, state.find(end, from) + end.size() - from);
}

std::string link(int index, const std::string& name, const std::string& url) {
    return "<Link Index=\"" + std::to_string(index) + "\" Name=\"" + name + "\" Url=\"" + url + "\"/>";
}
std::string list(const std::string& links) { return "<MIDIProgramChangeList Version=\"2\">" + links + "</MIDIProgramChangeList>"; }
std::string withList(std::string state, const std::string& links) {
    return state.insert(state.rfind("</Program>"), list(links));
}

class EditorProgramList : public plugin_tests::WithDisplay<EnsemblePlugin> {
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
    std::string logText() const { return plugin_tests::readText(home / ".config" / ".logs" / "Orvane" / "Lyrant.log"); }

    // The user's folder "Lists", for the plug-in at `path`: "Keys" (program
    // 6's preset), "Listed" (a preset with a list of its own, one link kept
    // without its preset) and "Mine" (the preset the host's state names).
    // Returns the state the host sets: "Mine", with the user's list.
    std::string makeLibrary(const char* path) {
        std::string base;
        {
            auto p = load(path);
            p->setParameter(kDelayMix, 0.9f);
            base = without(without(without(textOf(p->getChunk()), "FactoryUrl"), "FactoryName"), "Modified");
        }
        std::filesystem::create_directories(presets() / "Lists");
        const auto preset = [&](const std::string& name, const std::string& links) {
            auto text = withProgramAttribute(base, "Name", name);
            std::ofstream(presets() / "Lists" / (name + ".xml")) << (links.empty() ? text : withList(text, links));
        };
        preset("Keys", "");
        preset("Listed", link(5, "Five", "[Fact]/5") + link(8, "Six", "[Fact]/6") +
                             link(9, "Gone", "[User]/Lists/Gone.xml"));
        preset("Mine", "");
        return withList(withProgramAttribute(withProgramAttribute(base, "Name", "Mine"), "FileUrl",
                                             "[User]/Lists/Mine.xml"),
                        userLinks());
    }
    static std::string userLinks() {
        return link(0, "Three", "[Fact]/3") + link(6, "Keys", "[User]/Lists/Keys.xml") + link(7, "Five", "[Fact]/5");
    }

    // A fresh instance playing in real time, given `state`, its editor open.
    std::unique_ptr<VstPlugin> open(const char* path, const std::string& state) {
        auto p = load(path);
        p->setProcessLevel(2);
        p->suspend();
        p->resume();
        p->setChunk(stateChunk(state));
        if (!p->openEditor())
            return nullptr;
        const bool drawn = plugin_tests::idleUntil(*p, [&] {
            const auto name = plugin_tests::screenPixels(screen, kName);
            return std::count_if(name.begin(), name.end(), [&](unsigned long px) { return px != name.front(); }) > 20;
        });
        return drawn ? std::move(p) : nullptr;
    }
    void xdotool(VstPlugin& p, const std::string& arguments) {
        commandOutput("xdotool " + arguments);
        plugin_tests::idleFor(p, 200);
    }
    void click(VstPlugin& p, int x, int y, const std::string& how = "click 1") {
        xdotool(p, "mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " " + how);
    }
    // Opens the browser; whether the folder's presets are listed as far as `spot`.
    bool openBrowser(VstPlugin& p, Spot spot) {
        click(p, kProgramNameX, kHeaderY);
        xdotool(p, "mousemove --sync 400 20");
        const plugin_tests::Area name{spot.x - 65, spot.y - 7, 120, 14};
        return plugin_tests::idleUntil(p, [&] {
            const auto text = plugin_tests::screenPixels(screen, name);
            return std::count_if(text.begin(), text.end(), [&](unsigned long px) { return px != text.front(); }) > 20;
        });
    }
    // Program change `program`; whether the preset named `name` then plays.
    bool changeLoads(VstPlugin& p, int program, const std::string& name) {
        p.programChange(0, program);
        return plugin_tests::idleUntil(p, [&] {
            p.render(512);
            return p.programName() == name;
        });
    }
    void shoot(const std::string& name, int width, int height) {
        if (const char* shots = std::getenv("LYRANT_TEST_SHOTS"))
            commandOutput("import -window root -crop " + std::to_string(width) + "x" + std::to_string(height) +
                          "+0+0 +repage '" + std::string(shots) + "/" + name + ".png'");
    }

    // The menu up now: the area of a mapped top-level window that window
    // managers leave alone (JUCE's popup menus), not the host's; empty when
    // there is none.
    plugin_tests::Area shownMenu(VstPlugin& p) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        plugin_tests::Area menu{0, 0, 0, 0};
        if (XQueryTree(screen, DefaultRootWindow(screen), &root, &parent, &children, &count) == 0)
            return menu;
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes a{};
            if (children[i] != p.editorHostWindow() && XGetWindowAttributes(screen, children[i], &a) != 0 &&
                a.map_state == IsViewable && a.override_redirect && a.width > 20 && a.height > 10)
                menu = {a.x, a.y, a.width, a.height};
        }
        if (children != nullptr)
            XFree(children);
        return menu;
    }

    static constexpr Places kPlugins[] = {{LYRANT_INSTRUMENT_VST, 902, 974, 777}, {LYRANT_FX_VST, 706, 778, 401}};
    Display* screen = nullptr;
};

}  // namespace

// The host sets a state whose list links programs 0, 6 and 7; the browser
// opens, one preset is tried (a factory preset without a list; a user
// preset with a list of its own; program 6's preset, dragged to another
// folder), and Cancel: the state read back holds the same list before,
// during and after (program 6's link following its preset), and program
// change 6 loads its link.
TEST_F(EditorProgramList, APresetTriedOutAndCancelledLeavesTheHostsProgramList) {
    for (const auto& plugin : kPlugins) {
        SCOPED_TRACE(plugin.path);
        const auto userState = makeLibrary(plugin.path);
        struct Case {
            const char* what;
            std::string state;
            Spot spot;
            bool drag;
        };
        const Case cases[] = {
            // A factory preset's state opens the browser on Factory.
            {"a factory preset tried", withList(textOf(load(plugin.path)->getChunk()), userLinks()), kFourthRow, false},
            {"a preset with its own list tried", userState, kSecond, false},
            {"a linked preset dragged to the folder User", userState, kFirst, true},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            auto p = open(plugin.path, c.state);
            ASSERT_NE(p, nullptr);
            const auto userList = programListOf(textOf(p->getChunk()));
            ASSERT_NE(userList.find("Url=\"[User]/Lists/Keys.xml\""), std::string::npos) << userList;
            const auto name = p->programName();

            ASSERT_TRUE(openBrowser(*p, c.spot)) << "the browser lists no presets";
            auto list = userList;
            if (c.drag) {
                // The press tries the preset out; the drop moves it.
                const std::string from = "[User]/Lists/Keys.xml";
                list.replace(list.find(from), from.size(), "[User]/Keys.xml");
                xdotool(*p, "mousemove --sync " + std::to_string(c.spot.x) + " " + std::to_string(c.spot.y) +
                                " mousedown 1 sleep 0.3 mousemove --sync 280 90 sleep 0.2 mousemove --sync 120 100"
                                " sleep 0.2 mousemove --sync " + std::to_string(kUserFolderX) + " " +
                                std::to_string(kUserFolderY) + " sleep 0.5 mouseup 1");
                ASSERT_TRUE(plugin_tests::idleUntil(*p, [&] {
                    return std::filesystem::exists(presets() / "Keys.xml") &&
                           programListOf(textOf(p->getChunk())) != userList;
                })) << "the preset was not moved, or its link did not follow it";
            } else {
                click(*p, c.spot.x, c.spot.y);
            }
            xdotool(*p, "mousemove --sync 400 20");
            ASSERT_TRUE(plugin_tests::idleUntil(*p, [&] { return p->programName() != name; })) << "nothing was tried";
            EXPECT_EQ(programListOf(textOf(p->getChunk())), list) << "the state read during the try-out";
            click(*p, plugin.cancelX, plugin.buttonsY);
            ASSERT_TRUE(plugin_tests::idleUntil(*p, [&] { return p->programName() == name; })) << "Cancel put nothing back";
            plugin_tests::idleFor(*p, 300);
            EXPECT_EQ(programListOf(textOf(p->getChunk())), list) << "the state read after Cancel";
            EXPECT_TRUE(changeLoads(*p, 6, "Keys")) << "program change 6 loads " << p->programName();
            p->closeEditor();
            std::filesystem::remove(presets() / "Keys.xml");
        }
    }
}

// A choice of the preset with a list of its own (a click then OK, a double
// click, a click then Return) loads that list, and the log names its link
// kept without a preset once.
TEST_F(EditorProgramList, AChoiceLoadsItsPresetsListAndNamesAKeptLinkOnce) {
    const std::string kept = "(program 9, [User]/Lists/Gone.xml)";
    for (const auto& plugin : kPlugins) {
        SCOPED_TRACE(plugin.path);
        const auto userState = makeLibrary(plugin.path);
        enum How { okButton, doubleClick, returnKey };
        for (const How how : {okButton, doubleClick, returnKey}) {
            SCOPED_TRACE(how == okButton ? "a click, OK" : how == doubleClick ? "a double click" : "a click, Return");
            auto p = open(plugin.path, userState);
            ASSERT_NE(p, nullptr);
            ASSERT_TRUE(openBrowser(*p, kSecond)) << "the browser lists no presets";
            const auto logged = logText().size();
            if (how == doubleClick) {
                click(*p, kSecond.x, kSecond.y, "click --repeat 2 --delay 80 1");
            } else {
                click(*p, kSecond.x, kSecond.y);
                if (how == okButton)
                    click(*p, plugin.okX, plugin.buttonsY);
                else
                    xdotool(*p, "key Return");
            }
            ASSERT_TRUE(plugin_tests::idleUntil(*p, [&] { return p->programName() == "Listed"; }))
                << "the preset was not chosen";
            ASSERT_TRUE(plugin_tests::idleUntil(*p, [&] {
                return programListOf(textOf(p->getChunk())).find("[Fact]/6") != std::string::npos;
            })) << "the chosen preset's list was not loaded: " << programListOf(textOf(p->getChunk()));
            const auto chosen = programListOf(textOf(p->getChunk()));
            EXPECT_EQ(chosen.find("Index=\"0\""), std::string::npos) << chosen;
            EXPECT_NE(chosen.find("Url=\"[User]/Lists/Gone.xml\""), std::string::npos) << "the kept link is gone";
            plugin_tests::idleFor(*p, 500);
            EXPECT_EQ(plugin_tests::occurrences(logText().substr(logged), kept), 1u) << logText().substr(logged);
            p->closeEditor();
        }
    }
}

// The program list's menu (a right click on a row) opens at the pointer, as
// the browser's other menus do, in both plug-ins: a top corner within a few
// pixels of the click.
TEST_F(EditorProgramList, TheListsMenuOpensAtThePointer) {
    for (const auto& plugin : kPlugins) {
        SCOPED_TRACE(plugin.path);
        auto p = open(plugin.path, withList(textOf(load(plugin.path)->getChunk()), userLinks()));
        ASSERT_NE(p, nullptr);
        const int width = p->editorRect().first;
        // The gear's menu, "Edit MIDI Program Change List...".
        click(*p, width - 13, 15);
        ASSERT_TRUE(plugin_tests::idleUntil(*p, [&] { return shownMenu(*p).width > 0; })) << "no gear menu";
        xdotool(*p, "key --delay 40 Down Down Down Return");
        ASSERT_TRUE(plugin_tests::idleUntil(*p, [&] { return shownMenu(*p).width == 0; }));
        plugin_tests::idleFor(*p, 1000);
        const std::string plugInName = plugin.path == std::string(LYRANT_FX_VST) ? "effect" : "instrument";
        for (const int row : {0, 6}) {
            SCOPED_TRACE("row " + std::to_string(row));
            const int x = plugin.okX - 100, y = kListTopY + 22 * row + 11;
            click(*p, x, y, "click 3");
            ASSERT_TRUE(plugin_tests::idleUntil(*p, [&] { return shownMenu(*p).width > 0; })) << "no menu";
            const auto menu = shownMenu(*p);
            shoot("program-list-menu-" + plugInName + "-row-" + std::to_string(row), 1100, 796);
            // Beside the pointer: its left edge there, or its right one where
            // the screen leaves no room on the right.
            const int left = menu.x, right = menu.x + menu.width;
            EXPECT_LE(std::min(std::abs(left - x), std::abs(right - x)), 4)
                << "the menu spans x " << left << " to " << right << ", the click is at " << x;
            EXPECT_LE(std::abs(menu.y - y), 4) << "the menu's top edge is at " << menu.y << ", the click at " << y;
            xdotool(*p, "key Escape");
            ASSERT_TRUE(plugin_tests::idleUntil(*p, [&] { return shownMenu(*p).width == 0; }));
        }
        p->closeEditor();
    }
}

#endif
