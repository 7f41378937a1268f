// Editor gestures as the host gets them. A drag, a wheel turn or a typed
// value reaches the host as BeginEdit, the gesture's values and EndEdit of
// the parameter; Ardour writes touch automation from the values between
// BeginEdit and EndEdit, so a value that lands after EndEdit, or while an
// EndEdit or an older value is still in the host's hands on another thread,
// makes an empty touch or a wrong one.
//
// The host here logs every edit call with its thread and the times its
// callback was entered and returned. Per parameter no call may enter while
// another is still in the host's hands; from the first BeginEdit on the calls
// come as BeginEdit, one or more values, EndEdit, once per gesture; and the
// host's last value is the plug-in's. Each case holds the window open on
// purpose:
// - an older report of the parameter in the host's hands on the plug-in's
//   notice thread (a MIDI program change made while no editor was open,
//   whose report the host holds until the gestures are done), the host
//   idling, pausing or never idling;
// - the host's callback on threads not its own answered only after its next
//   idle (a host that hands such calls to its GUI thread and waits), the
//   gestures made in the host's pauses, so that the stand-in editor idler
//   runs them and has a call of the gesture in the host's hands when the
//   host idles again.
// Every other call from a thread not the host's takes the case's time
// (30 ms to 3 s).
//
// Needs a display and xdotool: its own ctest entry under xvfb-run.
#include "EnsemblePluginSupport.h"

#include <pluginterfaces/fst/fst.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef LYRANT_TIMEOUT_SCALE
#define LYRANT_TIMEOUT_SCALE 1
#endif

#if defined(LYRANT_FX_VST) && defined(LYRANT_INSTRUMENT_VST)

using namespace ensemble_plugin;
using lyrant::vsthost::AutomationRecord;

namespace {

using plugin_tests::commandOutput;
using plugin_tests::waitFor;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Waits that an emulated run (qemu) stretches.
constexpr milliseconds scaled(int ms) { return milliseconds(ms * LYRANT_TIMEOUT_SCALE); }

constexpr int kL1Voicing = 0, kL1FltrCutoff = 9;

// Where a parameter's knob and its value text lie on the screen (the host's
// window at the screen's top left on a bare X server, scale 1).
struct Knob {
    int x, y;      // the knob
    int textY;     // its value text, below it
    const char* typed[2];  // values typed into its field, in turn
};
constexpr Knob kCutoffKnob{117, 270, 311, {"40", "60"}};     // layer 1 filter, instrument
constexpr Knob kDelayLTimeKnob{515, 185, 225, {"300", "500"}};  // delay, left time, effect

enum class HostIdles { always, pausing, never };
enum class Gesture { drag, wheel, typed };

const char* nameOf(HostIdles h) {
    switch (h) {
    case HostIdles::always: return "host idling";
    case HostIdles::pausing: return "host pausing its idles";
    case HostIdles::never: return "host never idling";
    }
    return "";
}

const char* nameOf(Gesture g) {
    switch (g) {
    case Gesture::drag: return "drag";
    case Gesture::wheel: return "wheel";
    case Gesture::typed: return "typed value";
    }
    return "";
}

// The host's side of its callback, shared with the callback (a call may
// still be under way when a case ends).
struct HostSide {
    std::thread::id hostThread;
    milliseconds slow{0};                  // every call from a thread not the host's
    bool answeredAtTheNextIdle = false;    // such calls wait for the host's next idle
    int heldParameter = -1;                // the first report of it from such a thread waits for `released`
    std::atomic<bool> released{false};
    std::atomic<bool> heldEntered{false};
    std::atomic<int> idles{0};
    std::atomic<int> inHands{0};           // calls from threads not the host's under way
};

// The host's thread: idles the editor as the mode says (an idle every
// 20 ms; pausing: 150 ms of idles, then 300 ms without; never: only its own
// X events), and makes the gestures between its turns.
class HostLoop {
public:
    HostLoop(VstPlugin& p, HostSide& side, HostIdles mode) : p(p), side(side), mode(mode) {}

    bool idling() const {
        if (mode == HostIdles::pausing)
            return (Clock::now() - start) % milliseconds(450) < milliseconds(150);
        return mode == HostIdles::always;
    }
    void turn() {
        if (idling()) {
            p.idle();
            ++side.idles;
        } else {
            p.hostEvents();
        }
    }
    void run(milliseconds span) {
        const auto end = Clock::now() + span;
        while (Clock::now() < end) {
            turn();
            std::this_thread::sleep_for(milliseconds(20));
        }
    }
    template <typename Condition>
    bool runUntil(Condition done, milliseconds limit) {
        return waitFor([&] {
            turn();
            std::this_thread::sleep_for(milliseconds(18));
            return done();
        }, limit);
    }
    // Into a pause of the host's idles, once the plug-in's own thread runs
    // the editor (200 ms after the last idle).
    void intoAPause() {
        while (!((Clock::now() - start) % milliseconds(450) >= milliseconds(150 + 230)))
            run(milliseconds(20));
    }

private:
    VstPlugin& p;
    HostSide& side;
    const HostIdles mode;
    const Clock::time_point start = Clock::now();
};

void xdotool(const std::string& arguments) { commandOutput("xdotool " + arguments); }

std::string at(int x, int y) { return "mousemove --sync " + std::to_string(x) + " " + std::to_string(y); }

// One gesture on the knob (the `n`th: wheels and drags go up and down in
// turn, typed values alternate), the host's loop running between its steps;
// with `inAPause`, begun in a pause of the host's idles.
void makeGesture(Gesture gesture, const Knob& knob, int n, HostLoop& host, bool inAPause) {
    const bool up = n % 2 == 0;
    if (inAPause && gesture != Gesture::typed)
        host.intoAPause();
    switch (gesture) {
    case Gesture::wheel:
        xdotool(at(knob.x, knob.y) + (up ? " click 4" : " click 5"));
        host.run(milliseconds(60));
        break;
    case Gesture::drag: {
        xdotool(at(knob.x, knob.y) + " mousedown 1");
        host.run(milliseconds(40));
        for (int step = 1; step <= 2; ++step) {
            xdotool(at(knob.x, knob.y + (up ? -6 : 6) * step));
            host.run(milliseconds(40));
        }
        xdotool("mouseup 1");
        host.run(milliseconds(60));
        break;
    }
    case Gesture::typed:
        // The click opens the value's field at the release (no gesture).
        xdotool(at(knob.x, knob.textY) + " click 1");
        host.run(milliseconds(150));
        if (inAPause)
            host.intoAPause();
        xdotool(std::string("type ") + knob.typed[n % 2]);
        xdotool("key Return");
        host.run(milliseconds(60));
        break;
    }
    // Off the knob, so that the next click or turn starts afresh.
    xdotool(at(600, 20));
}

std::string timeOf(Clock::time_point t, Clock::time_point zero) {
    return std::to_string(std::chrono::duration_cast<milliseconds>(t - zero).count()) + " ms";
}

std::string describe(const AutomationRecord& r, std::thread::id hostThread, Clock::time_point zero) {
    std::ostringstream out;
    out << (r.kind == AutomationRecord::Kind::begin ? "BeginEdit"
            : r.kind == AutomationRecord::Kind::end ? "EndEdit"
                                                     : "value " + std::to_string(r.value))
        << " (" << (r.thread == hostThread ? "host's thread" : "plug-in's thread") << ", in the host's hands "
        << timeOf(r.entered, zero) << " to " << timeOf(r.returned, zero) << ")";
    return out.str();
}

// Calls about `parameter` whose callbacks overlap.
std::vector<std::string> overlapsIn(const std::vector<AutomationRecord>& log, int parameter,
                                    std::thread::id hostThread) {
    std::vector<AutomationRecord> calls;
    for (const auto& r : log)
        if (r.index == parameter)
            calls.push_back(r);
    std::vector<std::string> faults;
    if (calls.empty())
        return faults;
    const auto zero = std::min_element(calls.begin(), calls.end(), [](const auto& a, const auto& b) {
                          return a.entered < b.entered;
                      })->entered;
    for (std::size_t i = 1; i < calls.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (calls[i].entered < calls[j].returned && calls[j].entered < calls[i].returned)
                faults.push_back(describe(calls[i], hostThread, zero) + " while " +
                                 describe(calls[j], hostThread, zero) + " was still in the host's hands");
    return faults;
}

std::string listed(const std::vector<std::string>& faults) {
    std::string out = std::to_string(faults.size()) + " faults in the host's log, the first:";
    for (std::size_t i = 0; i < faults.size() && i < 4; ++i)
        out += "\n  " + faults[i];
    return out;
}

// What is out of order in the host's log of `parameter`: calls whose
// callbacks overlap, values outside a BeginEdit/EndEdit pair from the first
// BeginEdit on, gestures without a value, pairs that nest, a gesture left
// open, and fewer or more gestures than were made. Empty when in order.
std::vector<std::string> faultsIn(const std::vector<AutomationRecord>& log, int parameter, int gestures,
                                  std::thread::id hostThread) {
    std::vector<AutomationRecord> calls;
    for (const auto& r : log)
        if (r.index == parameter)
            calls.push_back(r);
    if (calls.empty())
        return {"no call about the parameter reached the host"};
    auto faults = overlapsIn(log, parameter, hostThread);
    const auto zero = std::min_element(calls.begin(), calls.end(), [](const auto& a, const auto& b) {
                          return a.entered < b.entered;
                      })->entered;
    bool inGesture = false, begun = false;
    int values = 0, pairs = 0;
    for (const auto& r : calls) {
        switch (r.kind) {
        case AutomationRecord::Kind::begin:
            if (inGesture)
                faults.push_back(describe(r, hostThread, zero) + " before the EndEdit of the gesture before");
            inGesture = begun = true;
            values = 0;
            break;
        case AutomationRecord::Kind::value:
            if (begun && !inGesture)
                faults.push_back(describe(r, hostThread, zero) + " outside a BeginEdit/EndEdit pair");
            ++values;
            break;
        case AutomationRecord::Kind::end:
            if (!inGesture)
                faults.push_back(describe(r, hostThread, zero) + " without its BeginEdit");
            else if (values == 0)
                faults.push_back(describe(r, hostThread, zero) + " ends a gesture with no value");
            inGesture = false;
            ++pairs;
            break;
        }
    }
    if (inGesture)
        faults.push_back("the last gesture was never ended");
    if (pairs != gestures)
        faults.push_back(std::to_string(pairs) + " BeginEdit/EndEdit pairs for " + std::to_string(gestures) +
                         " gestures");
    return faults;
}

struct Case {
    const char* name;
    bool instrument;      // else the effect
    Gesture gesture;
    int gestures;
    HostIdles idles;
    milliseconds slow;    // every call from a thread not the host's
    bool olderReport;     // else such calls wait for the host's next idle, gestures in its pauses
    // With the older report held: another program's report of the parameter
    // waits behind it before the gestures are made.
    bool newerReportWaiting = false;
};

class GestureOrder : public plugin_tests::WithDisplay<EnsemblePlugin> {};

}  // namespace

TEST_F(GestureOrder, EveryValueOfAGestureReachesTheHostBetweenItsBeginEditAndItsEndEdit) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (xvfb-run)";
    ASSERT_FALSE(commandOutput("command -v xdotool").empty()) << "xdotool is needed (scripts/deps.sh installs it)";
    using H = HostIdles;
    using G = Gesture;
    const Case cases[] = {
        // An older report of the parameter in the host's hands on the
        // plug-in's notice thread.
        {"older report", true, G::wheel, 10, H::always, milliseconds(30), true},
        {"older report", false, G::wheel, 2, H::always, milliseconds(3000), true},
        {"older report", true, G::drag, 3, H::pausing, milliseconds(300), true},
        {"older report", false, G::typed, 2, H::pausing, milliseconds(30), true},
        {"older report", true, G::typed, 2, H::never, milliseconds(1000), true},
        {"older report", false, G::drag, 3, H::never, milliseconds(30), true},
        // Two gestures wait behind a report the host holds and a newer one:
        // a value made in the second belongs to it.
        {"older report, a newer one waiting", true, G::drag, 2, H::never, milliseconds(30), true, true},
        {"older report, a newer one waiting", false, G::wheel, 3, H::always, milliseconds(30), true, true},
        // The stand-in idler's calls answered at the host's next idle.
        {"answered at the next idle", true, G::drag, 3, H::pausing, milliseconds(30), false},
        {"answered at the next idle", false, G::wheel, 4, H::pausing, milliseconds(30), false},
        {"answered at the next idle", true, G::typed, 2, H::pausing, milliseconds(30), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + (c.instrument ? "instrument" : "effect") + ", " +
                     std::to_string(c.gestures) + " x " + nameOf(c.gesture) + ", " + nameOf(c.idles) + ", " +
                     std::to_string(c.slow.count()) + " ms");
        const int parameter = c.instrument ? kL1FltrCutoff : kDelayLTime;
        const Knob& knob = c.instrument ? kCutoffKnob : kDelayLTimeKnob;
        auto side = std::make_shared<HostSide>();
        side->hostThread = std::this_thread::get_id();
        auto p = load(c.instrument ? LYRANT_INSTRUMENT_VST : LYRANT_FX_VST);
        p->setChunk(plugin_tests::withMidiPrograms(p->getChunk()));
        std::this_thread::sleep_for(milliseconds(300));
        // The host learns the values of MIDI program 0 and then sets the
        // parameter itself: the program loaded again changes that one only.
        const float before = p->getParameter(parameter);
        p->programChange(0, 0);
        ASSERT_TRUE(waitFor([&] {
            p->render(512);
            return p->getParameter(parameter) != before;
        })) << "the program change left the parameter as it was";
        std::this_thread::sleep_for(milliseconds(300));
        const float programs = p->getParameter(parameter);
        p->setParameter(parameter, programs > 0.5f ? 0.2f : 0.8f);
        std::this_thread::sleep_for(milliseconds(100));
        p->clearAutomation();

        // However the case ends, a call still in the host's hands returns
        // before the host's side of it goes.
        struct LetGo {
            VstPlugin& p;
            HostSide& side;
            ~LetGo() {
                p.setCallbackHook(nullptr);
                p.setAutomateAnswer(nullptr);
                side.released = true;
                waitFor([&] { return side.inHands.load() == 0; }, std::chrono::seconds(60));
            }
        } letGo{*p, *side};
        side->slow = c.slow;
        side->answeredAtTheNextIdle = !c.olderReport;
        side->heldParameter = c.olderReport ? parameter : -1;
        p->setCallbackHook([side](int32_t) {
            if (std::this_thread::get_id() == side->hostThread)
                return;
            ++side->inHands;
            if (side->answeredAtTheNextIdle) {
                const int seen = side->idles.load();
                waitFor([&] { return side->idles.load() > seen; }, std::chrono::seconds(30));
            }
            std::this_thread::sleep_for(side->slow);
            --side->inHands;
        });
        // Inside the callback, after the host recorded the value.
        p->setAutomateAnswer([side](int32_t index, float) {
            if (std::this_thread::get_id() == side->hostThread || index != side->heldParameter ||
                side->heldEntered.exchange(true))
                return;
            ++side->inHands;
            waitFor([&] { return side->released.load(); }, std::chrono::seconds(60));
            --side->inHands;
        });
        if (c.olderReport) {
            p->programChange(0, 0);
            ASSERT_TRUE(waitFor([&] {
                p->render(512);
                return side->heldEntered.load();
            })) << "the program's report of the parameter never came from the plug-in's thread";
        }

        ASSERT_TRUE(p->openEditor());
        HostLoop host(*p, *side, c.idles);
        host.run(milliseconds(400));
        float newer = -1.0f;
        if (c.newerReportWaiting) {
            // The first of the other programs that moves the parameter.
            const float held = p->getParameter(parameter);
            for (int program = 1; program < 8 && newer < 0.0f; ++program) {
                p->programChange(0, program);
                if (host.runUntil([&] {
                        p->render(512);
                        return p->getParameter(parameter) != held;
                    }, scaled(1000)))
                    newer = p->getParameter(parameter);
            }
            ASSERT_GE(newer, 0.0f) << "no other program moves the parameter";
            host.run(milliseconds(300));
        }
        for (int n = 0; n < c.gestures; ++n) {
            SCOPED_TRACE("gesture " + std::to_string(n + 1));
            const float shown = p->getParameter(parameter);
            makeGesture(c.gesture, knob, n, host, !c.olderReport || (c.idles == H::pausing && n % 2 == 1));
            ASSERT_TRUE(host.runUntil([&] { return p->getParameter(parameter) != shown; }, scaled(10000)))
                << "the gesture changed nothing";
            host.run(milliseconds(100));
        }
        side->released = true;
        // Everything reaches the host.
        const auto arrived = [&] {
            const auto log = p->automation();
            int ends = 0;
            float last = -1.0f;
            for (const auto& r : log)
                if (r.index == parameter) {
                    ends += r.kind == AutomationRecord::Kind::end ? 1 : 0;
                    last = r.kind == AutomationRecord::Kind::value ? r.value : last;
                }
            return side->inHands.load() == 0 && ends >= c.gestures && last == p->getParameter(parameter);
        };
        EXPECT_TRUE(host.runUntil(arrived, scaled(30000) + c.slow * (4 * c.gestures + 4)))
            << "the host never got every gesture and the plug-in's value";
        host.run(milliseconds(300));
        const auto log = p->automation();
        const auto faults = faultsIn(log, parameter, c.gestures, side->hostThread);
        EXPECT_TRUE(faults.empty()) << listed(faults);
        float last = -1.0f;
        for (const auto& r : log)
            if (r.index == parameter && r.kind == AutomationRecord::Kind::value)
                last = r.value;
        if (c.newerReportWaiting) {
            const auto firstBegin = std::find_if(log.begin(), log.end(), [&](const AutomationRecord& r) {
                return r.index == parameter && r.kind == AutomationRecord::Kind::begin;
            });
            EXPECT_TRUE(std::any_of(log.begin(), firstBegin, [&](const AutomationRecord& r) {
                return r.index == parameter && r.kind == AutomationRecord::Kind::value && r.value == newer;
            })) << "the newer program's report did not come before the gestures";
        }
        EXPECT_EQ(last, p->getParameter(parameter)) << "the host ends holding another value than the plug-in";
        p->setCallbackHook(nullptr);
        p->setAutomateAnswer(nullptr);
        EXPECT_TRUE(host.runUntil([&] { return side->inHands.load() == 0; }, scaled(30000) + c.slow));
        host.run(milliseconds(100));
        xdotool("mouseup 1");
        p->closeEditor();
    }
}

namespace {

enum class Cut { editorMidDrag, editorRightAfterTheRelease, instanceMidDrag, editorClosedDuringDrags };

const char* nameOf(Cut c) {
    switch (c) {
    case Cut::editorMidDrag: return "effEditClose with the button down";
    case Cut::editorRightAfterTheRelease: return "effEditClose right after the release";
    case Cut::instanceMidDrag: return "effClose with the button down";
    case Cut::editorClosedDuringDrags: return "editor closed and reopened during drags";
    }
    return "";
}

struct CutCase {
    bool instrument;       // else the effect
    HostIdles idles;
    Cut cut;
    milliseconds beginEditHeld;  // each BeginEdit from a thread not the host's
};

// A press on the knob and two moves of 3 pixels up, the host's loop running
// between them; the button stays down.
void pressAndMove(const Knob& knob, HostLoop& host) {
    xdotool(at(knob.x, knob.y) + " mousedown 1");
    host.run(milliseconds(40));
    for (int step = 1; step <= 2; ++step) {
        xdotool(at(knob.x, knob.y - 3 * step));
        host.run(milliseconds(40));
    }
}

int valuesOf(const std::vector<AutomationRecord>& log, int parameter) {
    return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const AutomationRecord& r) {
        return r.index == parameter && r.kind == AutomationRecord::Kind::value;
    }));
}

}  // namespace

// A gesture cut by the editor's close, or the instance's, mid-drag (or by a
// close right after the release, while the host still holds the gesture's
// BeginEdit on the plug-in's thread and the release waits unread) ends: the
// host gets its EndEdit after its values, at effClose before the call
// returns. The pressed button's release never reaches the closed window; the
// reopened editor takes the next press as a press and its drag reaches the
// host as BeginEdit, values, EndEdit.
TEST_F(GestureOrder, AGestureCutByACloseEndsAndTheReopenedEditorTakesTheNextDrag) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (xvfb-run)";
    ASSERT_FALSE(commandOutput("command -v xdotool").empty()) << "xdotool is needed (scripts/deps.sh installs it)";
    using H = HostIdles;
    const CutCase cases[] = {
        {true, H::always, Cut::editorMidDrag, milliseconds(0)},
        {false, H::always, Cut::editorMidDrag, milliseconds(0)},
        {true, H::never, Cut::editorMidDrag, milliseconds(0)},
        {false, H::never, Cut::editorMidDrag, milliseconds(0)},
        {true, H::never, Cut::editorRightAfterTheRelease, milliseconds(500)},
        {false, H::never, Cut::editorRightAfterTheRelease, milliseconds(500)},
        {true, H::always, Cut::instanceMidDrag, milliseconds(0)},
        {false, H::never, Cut::instanceMidDrag, milliseconds(0)},
        {true, H::never, Cut::editorClosedDuringDrags, milliseconds(0)},
        {false, H::always, Cut::editorClosedDuringDrags, milliseconds(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.instrument ? "instrument, " : "effect, ") + nameOf(c.cut) + ", " + nameOf(c.idles) +
                     ", BeginEdit held " + std::to_string(c.beginEditHeld.count()) + " ms");
        const int parameter = c.instrument ? kL1FltrCutoff : kDelayLTime;
        const Knob& knob = c.instrument ? kCutoffKnob : kDelayLTimeKnob;
        auto side = std::make_shared<HostSide>();
        side->hostThread = std::this_thread::get_id();
        side->slow = c.beginEditHeld;
        auto p = load(c.instrument ? LYRANT_INSTRUMENT_VST : LYRANT_FX_VST);
        struct LetGo {
            VstPlugin& p;
            HostSide& side;
            ~LetGo() {
                p.setCallbackHook(nullptr);
                waitFor([&] { return side.inHands.load() == 0; }, std::chrono::seconds(60));
            }
        } letGo{*p, *side};
        // heldEntered: a BeginEdit is in the host's hands on a thread not its own.
        p->setCallbackHook([side](int32_t opcode) {
            if (std::this_thread::get_id() == side->hostThread || opcode != audioMasterBeginEdit ||
                side->slow.count() == 0)
                return;
            ++side->inHands;
            side->heldEntered = true;
            std::this_thread::sleep_for(side->slow);
            --side->inHands;
        });
        ASSERT_TRUE(p->openEditor());
        HostLoop host(*p, *side, c.idles);
        host.run(milliseconds(400));
        p->clearAutomation();
        const auto valuesCame = [&] { return valuesOf(p->automation(), parameter) > 0; };
        // The reopened editor: a whole drag, which changes the parameter.
        const auto reopenAndDrag = [&] {
            ASSERT_TRUE(p->openEditor());
            host.run(milliseconds(400));
            const float shown = p->getParameter(parameter);
            makeGesture(Gesture::drag, knob, 1, host, false);
            ASSERT_TRUE(host.runUntil([&] { return p->getParameter(parameter) != shown; }, scaled(10000)))
                << "the drag in the reopened editor changed nothing";
        };
        int gestures = 0;
        auto closedAt = Clock::time_point::max();
        const int lateBefore = VstPlugin::callsAfterClose();
        switch (c.cut) {
        case Cut::editorMidDrag:
            pressAndMove(knob, host);
            ASSERT_TRUE(host.runUntil(valuesCame, scaled(10000))) << "the drag sent no value";
            p->closeEditor();
            xdotool("mouseup 1");
            xdotool(at(600, 20));
            reopenAndDrag();
            gestures = 2;
            break;
        case Cut::editorRightAfterTheRelease:
            pressAndMove(knob, host);
            ASSERT_TRUE(host.runUntil([&] { return side->heldEntered.load(); }, scaled(10000)))
                << "no BeginEdit came from the plug-in's thread";
            xdotool("mouseup 1");
            p->closeEditor();
            xdotool(at(600, 20));
            reopenAndDrag();
            gestures = 2;
            break;
        case Cut::instanceMidDrag:
            pressAndMove(knob, host);
            ASSERT_TRUE(host.runUntil(valuesCame, scaled(10000))) << "the drag sent no value";
            p->close();
            closedAt = Clock::now();
            xdotool("mouseup 1");
            xdotool(at(600, 20));
            gestures = 1;
            break;
        case Cut::editorClosedDuringDrags:
            // Closed with the button down, then right after the release, in
            // turn; the editor reopened 200 ms later.
            for (int n = 0; n < 8; ++n) {
                pressAndMove(knob, host);
                if (n % 2 == 1)
                    xdotool("mouseup 1");
                p->closeEditor();
                if (n % 2 == 0)
                    xdotool("mouseup 1");
                xdotool(at(600, 20));
                ASSERT_TRUE(p->openEditor());
                host.run(milliseconds(200));
            }
            host.run(milliseconds(200));
            reopenAndDrag();
            gestures = 9;
            break;
        }
        const bool closed = c.cut == Cut::instanceMidDrag;
        // Everything reaches the host.
        const auto settled = [&] {
            const auto log = p->automation();
            float last = -1.0f;
            int begins = 0, ends = 0;
            for (const auto& r : log)
                if (r.index == parameter) {
                    begins += r.kind == AutomationRecord::Kind::begin ? 1 : 0;
                    ends += r.kind == AutomationRecord::Kind::end ? 1 : 0;
                    last = r.kind == AutomationRecord::Kind::value ? r.value : last;
                }
            return side->inHands.load() == 0 && ends >= begins && (closed || last == p->getParameter(parameter));
        };
        if (closed)
            EXPECT_TRUE(waitFor(settled, scaled(10000)));
        else
            EXPECT_TRUE(host.runUntil(settled, scaled(10000))) << "the host never got every gesture's end";
        std::this_thread::sleep_for(milliseconds(300));
        const auto log = p->automation();
        const auto faults = faultsIn(log, parameter, gestures, side->hostThread);
        EXPECT_TRUE(faults.empty()) << listed(faults);
        if (closed) {
            for (const auto& r : log) {
                if (r.index == parameter && r.kind == AutomationRecord::Kind::end) {
                    EXPECT_LE(r.returned, closedAt) << "the EndEdit came after effClose returned";
                }
            }
            EXPECT_EQ(VstPlugin::callsAfterClose(), lateBefore) << "a call for the instance came after its effClose";
        } else {
            xdotool("mouseup 1");
            p->closeEditor();
        }
    }
}

namespace {

// The edits a close may meet, each on one parameter: a value typed into the
// knob's field and Return, Mono chosen in layer 1's voicing menu, a
// ctrl-click that puts the knob back to its default, a double-click (two
// gestures without a value), the release of a drag, a drag whose button is
// still down, and a press whose BeginEdit the host still holds on the
// plug-in's thread.
enum class Edit { typed, menu, ctrlClick, doubleClick, release, pressed, pressHeld };

const char* nameOf(Edit e) {
    switch (e) {
    case Edit::typed: return "a typed value and Return";
    case Edit::menu: return "Mono chosen in the voicing menu";
    case Edit::ctrlClick: return "a ctrl-click reset";
    case Edit::doubleClick: return "a double-click";
    case Edit::release: return "a drag's release";
    case Edit::pressed: return "a drag with the button down";
    case Edit::pressHeld: return "a press whose BeginEdit the host holds";
    }
    return "";
}

constexpr int kVoicingX = 123, kVoicingY = 125;  // layer 1's voicing menu, instrument
constexpr int kMonoX = 139, kMonoY = 180;        // its item Mono, once open

int parameterOf(Edit e, bool instrument) {
    if (e == Edit::menu)
        return kL1Voicing;
    return instrument ? kL1FltrCutoff : kDelayLTime;
}

// The host's side of the callbacks of the closing instance and of another
// instance of the same plug-in (no editor, its messages run where the
// closing instance's are): each of the other instance's display updates from
// a thread not the host's is held in the host's hands until `updatesLetGo`
// counts it; with `holdBeginEdit`, the closing instance's first BeginEdit
// from such a thread until `beginEditLetGo`. Shared with the callbacks.
struct CloseSide {
    std::thread::id hostThread;
    std::atomic<int> updatesEntered{0}, updatesLetGo{0};
    std::atomic<bool> holdBeginEdit{false}, beginEditEntered{false}, beginEditLetGo{false};
    std::atomic<int> inHands{0};
};

// Puts the editor where the edit's last input finds it (a field open, the
// menu open, a drag under way), the host's loop running.
void prepare(Edit e, const Knob& knob, HostLoop& host) {
    switch (e) {
    case Edit::typed:
        xdotool(at(knob.x, knob.textY) + " click 1");
        host.run(scaled(300));
        break;
    case Edit::menu:
        // The menu takes a release only 250 ms after it opened.
        xdotool(at(kVoicingX, kVoicingY) + " click 1");
        host.run(scaled(500));
        xdotool(at(kMonoX, kMonoY));
        host.run(scaled(100));
        break;
    case Edit::release:
    case Edit::pressed:
        pressAndMove(knob, host);
        break;
    case Edit::ctrlClick:
    case Edit::doubleClick:
    case Edit::pressHeld:
        break;
    }
}

// The edit's last input, sent to the X server at once.
void lastInput(Edit e, const Knob& knob) {
    switch (e) {
    case Edit::typed:
        xdotool(std::string("type ") + knob.typed[0]);
        xdotool("key Return");
        break;
    case Edit::menu: xdotool("click 1"); break;
    case Edit::ctrlClick: xdotool(at(knob.x, knob.y) + " keydown ctrl click 1 keyup ctrl"); break;
    case Edit::doubleClick: xdotool(at(knob.x, knob.y) + " click --repeat 2 --delay 60 1"); break;
    case Edit::release: xdotool("mouseup 1"); break;
    case Edit::pressed: break;  // the button stays down
    case Edit::pressHeld: xdotool(at(knob.x, knob.y) + " mousedown 1"); break;
    }
}

struct EditCloseCase {
    bool instrument;        // else the effect
    Edit edit;
    HostIdles idles;        // always or never
    bool otherCallHeld;     // another instance's display update in the host's hands on the plug-in's thread
    bool fromAnotherThread; // effClose from a thread other than the host's editor thread
};

}  // namespace

// effClose right after an edit the editor took: the host gets the edit's
// calls, BeginEdit, values, EndEdit, before effClose returns, whatever
// thread closes, whether the host idles the editor or not. The order is
// forced where a host that never idles met it: the edit is taken by the
// plug-in's own thread, whose next call to the host, another instance's
// display update made in the same turn, the host holds; the edit's calls
// still wait behind it (not behind a call of their parameter) at the close.
// The documented limit: a press whose BeginEdit the host holds on the
// plug-in's thread at the close gets nothing more; no call of the parameter
// overlaps it, and effClose does not wait for it.
TEST_F(GestureOrder, AnEditTakenBeforeEffCloseReachesTheHostWholeBeforeTheCloseReturns) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (xvfb-run)";
    ASSERT_FALSE(commandOutput("command -v xdotool").empty()) << "xdotool is needed (scripts/deps.sh installs it)";
    using H = HostIdles;
    using E = Edit;
    const EditCloseCase cases[] = {
        {true, E::typed, H::never, true, false},
        {true, E::menu, H::never, true, false},
        {true, E::ctrlClick, H::never, true, false},
        {true, E::doubleClick, H::never, true, false},
        {true, E::release, H::never, true, false},
        {false, E::typed, H::never, true, true},
        {false, E::ctrlClick, H::never, true, true},
        {false, E::release, H::never, true, false},
        {true, E::typed, H::never, false, false},
        {true, E::menu, H::never, false, true},
        {true, E::typed, H::always, false, true},
        {true, E::menu, H::always, false, false},
        {true, E::ctrlClick, H::always, false, true},
        {false, E::doubleClick, H::always, false, false},
        {true, E::pressed, H::never, false, false},
        {false, E::pressed, H::always, false, true},
        {true, E::pressHeld, H::never, false, false},
        {false, E::pressHeld, H::never, false, true},
    };
    const auto closeBound = scaled(500);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.instrument ? "instrument, " : "effect, ") + nameOf(c.edit) + ", " +
                     nameOf(c.idles) + (c.otherCallHeld ? ", another call held on the plug-in's thread" : "") +
                     (c.fromAnotherThread ? ", closed from another thread" : ", closed on the host's thread"));
        const char* path = c.instrument ? LYRANT_INSTRUMENT_VST : LYRANT_FX_VST;
        const int parameter = parameterOf(c.edit, c.instrument);
        const Knob& knob = c.instrument ? kCutoffKnob : kDelayLTimeKnob;
        auto side = std::make_shared<CloseSide>();
        side->hostThread = std::this_thread::get_id();
        auto other = load(path);
        other->setDisplayUpdateAnswer({});
        auto p = load(path);
        // Away from the value a ctrl-click puts back; layer 1 Poly.
        if (c.instrument)
            p->setParameter(kL1Voicing, 1.0f);
        if (parameter != kL1Voicing)
            p->setParameter(parameter, 0.3f);
        struct LetGo {
            VstPlugin& other;
            CloseSide& side;
            ~LetGo() {
                side.updatesLetGo = 1000;
                side.beginEditLetGo = true;
                waitFor([&] { return side.inHands.load() == 0; }, std::chrono::seconds(60));
                other.setCallbackHook(nullptr);
                xdotool("mouseup 1");
            }
        } letGo{*other, *side};
        other->setCallbackHook([side](int32_t opcode) {
            if (std::this_thread::get_id() == side->hostThread || !plugin_tests::isDisplayUpdate(opcode))
                return;
            ++side->inHands;
            const int n = ++side->updatesEntered;
            waitFor([&] { return side->updatesLetGo.load() >= n; }, std::chrono::seconds(60));
            --side->inHands;
        });
        p->setCallbackHook([side](int32_t opcode) {
            if (std::this_thread::get_id() == side->hostThread || opcode != audioMasterBeginEdit ||
                !side->holdBeginEdit.load() || side->beginEditEntered.exchange(true))
                return;
            ++side->inHands;
            waitFor([&] { return side->beginEditLetGo.load(); }, std::chrono::seconds(60));
            --side->inHands;
        });
        side->holdBeginEdit = c.edit == E::pressHeld;

        ASSERT_TRUE(p->openEditor());
        HostSide loopSide;
        HostLoop host(*p, loopSide, c.idles);
        host.run(milliseconds(400));
        p->clearAutomation();
        const float before = p->getParameter(parameter);
        prepare(c.edit, knob, host);
        if (c.otherCallHeld) {
            // The plug-in's thread makes the other instance's display update
            // and waits in the host's hands; the edit's input arrives
            // meanwhile, and another state set owes another display update,
            // made at the next tick of that instance's broadcaster (a
            // framework timer). The turn that takes the input must make it
            // first (messages before X events): held for longer than the
            // 300 ms after which the framework's timer thread, its message
            // unanswered, posts it again and counts the time that passed for
            // every timer, the tick is due in the first timer message of that
            // turn. Let go sooner, the tick may come only with a later one,
            // after the edit's calls.
            other->setChunk(other->getChunk());
            ASSERT_TRUE(waitFor([&] { return side->updatesEntered.load() == 1; }, scaled(10000)))
                << "the other instance's display update never came from the plug-in's thread";
            const auto logged = p->automation().size();
            lastInput(c.edit, knob);
            other->setChunk(other->getChunk());
            std::this_thread::sleep_for(scaled(800));
            side->updatesLetGo = 1;
            ASSERT_TRUE(waitFor([&] { return side->updatesEntered.load() == 2; }, scaled(10000)))
                << "the second display update never came from the plug-in's thread";
            // The turn that made it took the edit: its calls wait behind it.
            ASSERT_EQ(p->automation().size(), logged) << "the edit's calls were not waiting at the close";
        } else if (c.edit == E::pressHeld) {
            lastInput(c.edit, knob);
            ASSERT_TRUE(host.runUntil([&] { return side->beginEditEntered.load(); }, scaled(10000)))
                << "no BeginEdit came from the plug-in's thread";
            // The drag goes on: its values wait behind the BeginEdit.
            xdotool(at(knob.x, knob.y - 6));
            host.run(milliseconds(100));
        } else if (c.edit == E::pressed) {
            // The moves taken and told.
            const auto moved = [&] {
                float told = -1.0f;
                for (const auto& r : p->automation())
                    if (r.index == parameter && r.kind == AutomationRecord::Kind::value)
                        told = r.value;
                return told == p->getParameter(parameter) && told != before;
            };
            ASSERT_TRUE(host.runUntil(moved, scaled(10000))) << "the drag's moves never reached the host";
        } else {
            lastInput(c.edit, knob);
            if (c.edit == E::doubleClick)
                host.run(milliseconds(100));
            else
                ASSERT_TRUE(host.runUntil([&] { return p->getParameter(parameter) != before; }, scaled(10000)))
                    << "the edit changed nothing";
        }
        if (c.edit != E::doubleClick && c.edit != E::pressHeld) {
            EXPECT_NE(p->getParameter(parameter), before) << "the editor did not take the edit";
        }
        const float atTheClose = p->getParameter(parameter);
        const int lateBefore = VstPlugin::callsAfterClose();
        const auto closing = Clock::now();
        if (c.fromAnotherThread)
            std::thread([&] { p->close(); }).join();
        else
            p->close();
        const auto closed = Clock::now();
        EXPECT_LT(closed - closing, closeBound) << "effClose took "
                                                << std::chrono::duration_cast<milliseconds>(closed - closing).count()
                                                << " ms";
        side->updatesLetGo = 1000;
        side->beginEditLetGo = true;
        ASSERT_TRUE(waitFor([&] { return side->inHands.load() == 0; }, scaled(30000)));
        std::this_thread::sleep_for(milliseconds(200));

        const auto log = p->automation();
        EXPECT_EQ(VstPlugin::callsAfterClose(), lateBefore) << "a call for the instance came after its effClose";
        const auto overlaps = overlapsIn(log, parameter, side->hostThread);
        EXPECT_TRUE(overlaps.empty()) << listed(overlaps);
        int begins = 0, ends = 0, values = 0;
        float last = -1.0f;
        for (const auto& r : log) {
            if (r.index != parameter)
                continue;
            EXPECT_LT(r.entered, closed) << "a call of the parameter came after effClose returned";
            begins += r.kind == AutomationRecord::Kind::begin ? 1 : 0;
            ends += r.kind == AutomationRecord::Kind::end ? 1 : 0;
            if (r.kind == AutomationRecord::Kind::value) {
                ++values;
                last = r.value;
            }
        }
        if (c.edit == E::pressHeld) {
            // The documented limit: the gesture stays open.
            EXPECT_EQ(begins, 1);
            EXPECT_EQ(ends, 0) << "the held BeginEdit was followed by its EndEdit";
            EXPECT_EQ(values, 0);
            continue;
        }
        const int gestures = c.edit == E::doubleClick ? 2 : 1;
        EXPECT_EQ(begins, gestures);
        EXPECT_EQ(ends, gestures) << "a gesture the editor began was never ended";
        if (c.edit == E::doubleClick)
            continue;
        const auto faults = faultsIn(log, parameter, gestures, side->hostThread);
        EXPECT_TRUE(faults.empty()) << listed(faults);
        for (const auto& r : log) {
            if (r.index == parameter && r.kind == AutomationRecord::Kind::end) {
                EXPECT_LE(r.returned, closed) << "the EndEdit came after effClose returned";
            }
        }
        EXPECT_GT(values, 0) << "the host was told no value of the edit";
        // (A move still unread when the button is down is taken at the close.)
        if (c.edit != E::pressed) {
            EXPECT_EQ(last, atTheClose) << "the host ends holding another value than the plug-in at its close";
        }
        EXPECT_NE(last, before);
    }
}

namespace {

enum class Close { editor, instance };

struct CommitCase {
    bool instrument;        // else the effect
    Edit edit;              // typed or menu
    Close close;
    HostIdles idles;        // always: the host idles up to the input; never: the plug-in's thread is held meanwhile
    bool fromAnotherThread; // effClose from a thread other than the host's editor thread
};

}  // namespace

// A commit that reached the editor's connection before the close (a typed
// value's Return, Mono released in the voicing menu; the X server has taken
// it) is carried out before the editor goes, at effEditClose and at effClose,
// and told to the host as a gesture of its own before the close returns. The
// editor's own thread is kept from taking the input first: the host idles up
// to the input and closes right after it (within the 200 ms the plug-in's
// thread waits for a silent host), or, never idling, holds that thread in
// another instance's display update from before the input until after the
// close.
TEST_F(GestureOrder, ACommitThatReachedTheEditorBeforeTheCloseIsCarriedOutAndTold) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (xvfb-run)";
    ASSERT_FALSE(commandOutput("command -v xdotool").empty()) << "xdotool is needed (scripts/deps.sh installs it)";
    using H = HostIdles;
    using E = Edit;
    const CommitCase cases[] = {
        {true, E::typed, Close::instance, H::never, false},
        {true, E::menu, Close::instance, H::never, true},
        {true, E::typed, Close::editor, H::never, false},
        {true, E::menu, Close::editor, H::never, false},
        {true, E::typed, Close::instance, H::always, true},
        {true, E::menu, Close::instance, H::always, false},
        {true, E::typed, Close::editor, H::always, false},
        {false, E::typed, Close::editor, H::never, false},
        {false, E::typed, Close::instance, H::always, false},
    };
    const auto closeBound = scaled(500);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.instrument ? "instrument, " : "effect, ") + nameOf(c.edit) + ", " +
                     (c.close == Close::editor ? "effEditClose, " : "effClose, ") + nameOf(c.idles) +
                     (c.fromAnotherThread ? ", closed from another thread" : ""));
        const char* path = c.instrument ? LYRANT_INSTRUMENT_VST : LYRANT_FX_VST;
        const int parameter = parameterOf(c.edit, c.instrument);
        const Knob& knob = c.instrument ? kCutoffKnob : kDelayLTimeKnob;
        // Cutoff typed as 40 %; Mono, the second of six steps.
        const float wanted = c.edit == E::menu ? 0.2f : c.instrument ? 0.4f : -1.0f;
        auto side = std::make_shared<CloseSide>();
        side->hostThread = std::this_thread::get_id();
        auto other = load(path);
        other->setDisplayUpdateAnswer({});
        auto p = load(path);
        if (c.instrument)
            p->setParameter(kL1Voicing, 1.0f);
        if (parameter != kL1Voicing)
            p->setParameter(parameter, 0.3f);
        struct LetGo {
            VstPlugin& other;
            CloseSide& side;
            ~LetGo() {
                side.updatesLetGo = 1000;
                waitFor([&] { return side.inHands.load() == 0; }, std::chrono::seconds(60));
                other.setCallbackHook(nullptr);
            }
        } letGo{*other, *side};
        other->setCallbackHook([side](int32_t opcode) {
            if (std::this_thread::get_id() == side->hostThread || !plugin_tests::isDisplayUpdate(opcode))
                return;
            ++side->inHands;
            const int n = ++side->updatesEntered;
            waitFor([&] { return side->updatesLetGo.load() >= n; }, std::chrono::seconds(60));
            --side->inHands;
        });

        ASSERT_TRUE(p->openEditor());
        HostSide loopSide;
        HostLoop host(*p, loopSide, c.idles);
        host.run(milliseconds(400));
        const float before = p->getParameter(parameter);
        prepare(c.edit, knob, host);
        if (c.idles == H::never) {
            other->setChunk(other->getChunk());
            ASSERT_TRUE(waitFor([&] { return side->updatesEntered.load() == 1; }, scaled(10000)))
                << "the other instance's display update never came from the plug-in's thread";
        } else {
            host.turn();
        }
        p->clearAutomation();
        lastInput(c.edit, knob);
        const int lateBefore = VstPlugin::callsAfterClose();
        const auto closing = Clock::now();
        if (c.close == Close::editor)
            p->closeEditor();
        else if (c.fromAnotherThread)
            std::thread([&] { p->close(); }).join();
        else
            p->close();
        const auto closed = Clock::now();
        EXPECT_LT(closed - closing, closeBound) << "the close took "
                                                << std::chrono::duration_cast<milliseconds>(closed - closing).count()
                                                << " ms";
        side->updatesLetGo = 1000;
        ASSERT_TRUE(waitFor([&] { return side->inHands.load() == 0; }, scaled(30000)));
        const auto log = p->automation();
        if (c.close == Close::editor) {
            EXPECT_NE(p->getParameter(parameter), before) << "the commit was not carried out";
            if (wanted >= 0.0f) {
                EXPECT_EQ(p->getParameter(parameter), wanted);
            }
        } else {
            EXPECT_EQ(VstPlugin::callsAfterClose(), lateBefore) << "a call for the instance came after its effClose";
        }
        const auto faults = faultsIn(log, parameter, 1, side->hostThread);
        EXPECT_TRUE(faults.empty()) << listed(faults);
        float last = -1.0f;
        for (const auto& r : log) {
            if (r.index != parameter)
                continue;
            EXPECT_LE(r.returned, closed) << "a call of the commit came after the close returned";
            if (r.kind == AutomationRecord::Kind::value)
                last = r.value;
        }
        EXPECT_NE(last, -1.0f) << "the host was told no value of the commit";
        EXPECT_NE(last, before);
        if (wanted >= 0.0f) {
            EXPECT_EQ(last, wanted);
        }
        if (c.close == Close::editor) {
            EXPECT_EQ(last, p->getParameter(parameter)) << "the host holds another value than the plug-in";
        }
    }
}

namespace {

constexpr int kPresetNameX = 186, kPresetNameY = 25;  // opens the preset browser
constexpr int kListX = 290, kFourthRowY = 108;        // a preset in its list

struct TryOutCase {
    bool instrument;        // else the effect
    HostIdles idles;        // never: the try-out's reports come from the plug-in's thread, the first held
    bool fromAnotherThread; // effClose from a thread other than the host's editor thread
};

}  // namespace

// A preset tried out in the browser (its values reported to the host) and
// put back as the editor goes at effClose: the put-back tells the host
// nothing (the instance is going), so no call about a parameter reaches the
// host while the try-out's report of it is still in the host's hands on the
// plug-in's thread; the try-out's other reports, waiting behind that one,
// reach the host before effClose returns, and nothing after it.
TEST_F(GestureOrder, APresetTriedOutInTheBrowserAndPutBackAtEffCloseTellsTheHostNothingMore) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (xvfb-run)";
    ASSERT_FALSE(commandOutput("command -v xdotool").empty()) << "xdotool is needed (scripts/deps.sh installs it)";
    using H = HostIdles;
    const TryOutCase cases[] = {
        {true, H::never, false},
        {false, H::never, true},
        {true, H::always, false},
    };
    const auto closeBound = scaled(500);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.instrument ? "instrument, " : "effect, ") + nameOf(c.idles) +
                     (c.fromAnotherThread ? ", closed from another thread" : ""));
        struct TryOutSide {
            std::thread::id hostThread;
            std::atomic<int> held{-1};  // the parameter of the report the host holds
            std::atomic<bool> letGo{false};
            std::atomic<int> inHands{0};
        };
        auto side = std::make_shared<TryOutSide>();
        side->hostThread = std::this_thread::get_id();
        auto p = load(c.instrument ? LYRANT_INSTRUMENT_VST : LYRANT_FX_VST);
        struct LetGo {
            VstPlugin& p;
            TryOutSide& side;
            ~LetGo() {
                side.letGo = true;
                waitFor([&] { return side.inHands.load() == 0; }, std::chrono::seconds(60));
            }
        } letGo{*p, *side};
        ASSERT_TRUE(p->openEditor());
        HostSide loopSide;
        HostLoop host(*p, loopSide, c.idles);
        host.run(milliseconds(400));
        xdotool(at(kPresetNameX, kPresetNameY) + " click 1");
        host.run(scaled(600));
        p->clearAutomation();
        // Inside the callback, after the host recorded the value: the first
        // report from a thread not the host's stays in its hands.
        p->setAutomateAnswer([side](int32_t index, float) {
            if (std::this_thread::get_id() == side->hostThread) {
                return;
            }
            int none = -1;
            if (!side->held.compare_exchange_strong(none, index))
                return;
            ++side->inHands;
            waitFor([&] { return side->letGo.load(); }, std::chrono::seconds(60));
            --side->inHands;
        });
        xdotool(at(kListX, kFourthRowY) + " click 1");
        xdotool(at(900, 600));
        if (c.idles == H::never) {
            ASSERT_TRUE(waitFor([&] { return side->held.load() >= 0; }, scaled(10000)))
                << "no report of the preset tried came from the plug-in's thread";
            std::this_thread::sleep_for(milliseconds(100));
        } else {
            ASSERT_TRUE(host.runUntil([&] { return !p->automation().empty(); }, scaled(10000)))
                << "the preset tried was not reported";
            host.run(milliseconds(200));
        }
        const int lateBefore = VstPlugin::callsAfterClose();
        const auto closing = Clock::now();
        if (c.fromAnotherThread)
            std::thread([&] { p->close(); }).join();
        else
            p->close();
        const auto closed = Clock::now();
        EXPECT_LT(closed - closing, closeBound) << "effClose took "
                                                << std::chrono::duration_cast<milliseconds>(closed - closing).count()
                                                << " ms";
        side->letGo = true;
        ASSERT_TRUE(waitFor([&] { return side->inHands.load() == 0; }, scaled(30000)));
        std::this_thread::sleep_for(milliseconds(200));
        EXPECT_EQ(VstPlugin::callsAfterClose(), lateBefore) << "a call for the instance came after its effClose";
        const auto log = p->automation();
        ASSERT_FALSE(log.empty());
        std::vector<std::string> faults;
        for (int parameter = 0; parameter < p->numParameters(); ++parameter) {
            const auto overlaps = overlapsIn(log, parameter, side->hostThread);
            faults.insert(faults.end(), overlaps.begin(), overlaps.end());
        }
        EXPECT_TRUE(faults.empty()) << listed(faults);
        int reportsOfTheHeld = 0;
        for (const auto& r : log) {
            EXPECT_LT(r.entered, closed) << "a call came after effClose returned";
            reportsOfTheHeld += r.index == side->held.load() ? 1 : 0;
        }
        if (c.idles == H::never) {
            EXPECT_EQ(reportsOfTheHeld, 1) << "the parameter held was reported again at the close";
        }
    }
}

#endif
