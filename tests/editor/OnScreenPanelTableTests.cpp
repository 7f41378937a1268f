// Both panels against a table of their controls written out by hand from
// the panel layouts (not from the code's own panel table): for every
// parameter the live control's kind, caption, fixed widget id, place in its
// section and in the body, and its MIDI-learn reticle's place and link; and
// the small captions beside the switches and choice boxes. Two
// controls with swapped parameters, a wrong caption or a control in the
// wrong section fail here even when the code's table agrees with itself.
#include "core/plugin/PluginCore.h"
#include "editor/MidiReticles.h"
#include "editor/ProductWidgets.h"
#include "editor/UIEditor.h"
#include "ensemble/PluginProcess.h"
#include "toolkit/widgets/Widget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace {

using ensemble::Configuration;
using ensemble::PluginProcess;
using P = juce::Point<int>;
using R = juce::Rectangle<int>;

// Rotary and PlainRotary stand for the same widget class. They are kept apart because the labelled
// one is 14 pixels taller (96 against 82) and its reticle starts 14 pixels lower, so the geometry
// rules below need to tell them apart.
enum class Kind { Rotary, PlainRotary, Metro, Power, Rocker, Link, EqSlider };

// Feeds the trace text of a failing row and nothing else. The question mark after the switch is
// reached only by a value outside the enumerators.
const char* kindName(Kind k) {
    switch (k) {
    case Kind::Rotary: return "rotary";
    case Kind::PlainRotary: return "unlabelled rotary";
    case Kind::Metro: return "choice box";
    case Kind::Power: return "power button";
    case Kind::Rocker: return "rocker";
    case Kind::Link: return "link button";
    case Kind::EqSlider: return "EQ slider";
    }
    return "?";
}

// One expected control. The parameter is the key that pairs the row with the live control and its
// reticle, so a parameter may appear in one row only; the comparison of map size and row count
// relies on that.
struct Row {
    int parameter;
    Kind kind;
    juce::String caption;  // a rotary's label; empty for the rest
    // For the controls on a filter page this is the page's corner, not the filter section's,
    // because the position that follows is relative to the control's direct parent.
    P origin;              // the section's top-left corner in the body panel
    P at;                  // the control's position in its section
    int widgetId = 0;      // a fixed id, or 0 for an automatic one
    R reticle{};           // the reticle in the section; empty: the rule of the kind
    // Set for controls that a switch can hide, such as the free and synced rates, where a reticle
    // left standing would mark a control that is not on screen.
    bool linked = false;   // the reticle follows the control's visibility
};

// The control's bounds in its section: the creator's size at its position,
// except the choice boxes and power buttons, which are given their bounds.
R boundsOf(const Row& r) {
    switch (r.kind) {
    case Kind::Rotary: return {r.at.x, r.at.y, 68, 96};
    case Kind::PlainRotary: return {r.at.x, r.at.y, 68, 82};
    // Only x comes from the row. The y of 56 is fixed here, so a different y written in a choice
    // box row has no effect on the expected bounds.
    case Kind::Metro: return {r.at.x, 56, 62, 22};
    // Ignores the row's position altogether: a power button is expected in the same corner of
    // whichever section it belongs to.
    case Kind::Power: return {6, 6, 18, 18};
    case Kind::Rocker:
    case Kind::Link: return {r.at.x, r.at.y, 58, 32};
    case Kind::EqSlider: return {r.at.x, r.at.y, 24, 94};
    }
    return {};
}

// An explicit reticle in the row wins; otherwise the rule of the kind applies. For example, RATE
// of the chorus at (74, 32) gives a reticle at (74, 46) of 64 by 64, while its control is 68 by 96
// at (74, 32).
R reticleOf(const Row& r) {
    if (!r.reticle.isEmpty())
        return r.reticle;
    switch (r.kind) {
    case Kind::Rotary: return {r.at.x, r.at.y + 14, 64, 64};
    case Kind::PlainRotary: return {r.at.x, r.at.y, 64, 64};
    // One pixel taller than the box at the top and at the bottom: the box spans y 56 to 78, the
    // reticle 55 to 79.
    case Kind::Metro: return {r.at.x, 55, 62, 24};
    // A margin of three pixels around the button: 6 - 3 = 3 for the corner and 18 + 2 * 3 = 24 for
    // the size.
    case Kind::Power: return {3, 3, 24, 24};
    case Kind::EqSlider: return {r.at.x, 39, 24, 94};
    // Rockers and link buttons have no common rule, since their reticles differ from section to
    // section. A row of these kinds must bring its own rectangle, or the expected one is empty.
    default: return {};
    }
}

// The chorus, phaser and delay sections, the same in both configurations.
void addEffects(std::vector<Row>& rows, P chorus, P phaser, P delay) {
    using K = Kind;
    // Appends 21 rows. The synced and free variants of a rate or delay time (72 and 71, 77 and 76,
    // 79 and 78) share one position on purpose: a switch shows one of them at a time, so each has
    // its own widget id and a linked reticle.
    const std::vector<Row> effects = {
        {90, K::Power, "", chorus, {6, 6}},
        {66, K::Metro, "", chorus, {9, 56}},
        {67, K::Rotary, "RATE", chorus, {74, 32}},
        {68, K::Rotary, "DEPTH", chorus, {142, 32}},
        {69, K::Rotary, "WIDTH", chorus, {210, 32}},
        {91, K::Power, "", phaser, {6, 6}},
        {70, K::Rocker, "", phaser, {14, 47}, 0, {12, 46, 58, 34}},
        {72, K::Rotary, "RATE", phaser, {74, 32}, 20072, {}, true},
        {71, K::Rotary, "RATE", phaser, {74, 32}, 20071, {}, true},
        {73, K::Rotary, "COLOUR", phaser, {142, 32}},
        {74, K::Rotary, "MIX", phaser, {210, 32}},
        {92, K::Power, "", delay, {6, 6}},
        {83, K::Link, "", delay, {14, 47}, 0, {12, 46, 58, 34}},
        {75, K::Rocker, "", delay, {14, 114}, 0, {12, 113, 58, 34}},
        {77, K::PlainRotary, "", delay, {74, 72}, 20077, {}, true},
        {76, K::PlainRotary, "", delay, {74, 72}, 20076, {}, true},
        {79, K::PlainRotary, "", delay, {142, 72}, 20079, {}, true},
        {78, K::PlainRotary, "", delay, {142, 72}, 20078, {}, true},
        {80, K::PlainRotary, "", delay, {74, 182}},
        {81, K::PlainRotary, "", delay, {142, 182}},
        {82, K::Rotary, "MIX", delay, {210, 168}},
    };
    // Appends rather than assigns, so the caller's rows gathered so far stay in place.
    rows.insert(rows.end(), effects.begin(), effects.end());
}

// Builds 23 rows: input gain, output volume and the 21 shared effect rows. The sums keep the
// frame's offset visible, so the phaser's corner is (8 + 118, 32 + 136) = (126, 168).
std::vector<Row> effectPanel() {
    // The section frame sits at (8, 32) in the body panel.
    const P input{8, 32}, chorus{8 + 118, 32}, phaser{8 + 118, 32 + 136}, delay{8 + 402, 32}, output{8 + 686, 32};
    std::vector<Row> rows = {
        {93, Kind::Rotary, "GAIN", input, {8, 32}},
        {86, Kind::Rotary, "VOLUME", output, {8, 32}, 20088},
    };
    addEffects(rows, chorus, phaser, delay);
    return rows;
}

// Builds 93 rows: 28 for each layer, three routing rockers, the 21 shared effect rows and 13 for
// modulation, tuning and output. Section corners are derived from their panel's corner, so moving
// a panel means changing one point.
std::vector<Row> instrumentPanel() {
    using K = Kind;
    std::vector<Row> rows;
    // Both layers: (layer 1 parameter, layer 2 parameter).
    for (int layer = 0; layer < 2; ++layer) {
        // The second layer repeats the first one 288 pixels lower. Its filter section, for
        // instance, lands at (8, 296 + 136) = (8, 432) and its page at (88, 432).
        const P panel = layer == 0 ? P{8, 8} : P{8, 296};
        const P osc = panel, amp = panel + P{362, 0}, filter = panel + P{0, 136}, page = filter + P{80, 0},
                routing = panel + P{610, 136};
        // Pairs the two layers' parameters explicitly instead of adding an offset, because the
        // distance is not constant: 0 and 28 are 28 apart, but 84 and 85, or 87 and 88, are
        // neighbours.
        auto pick = [layer](int one, int two) { return layer == 0 ? one : two; };
        auto pickText = [layer](const char* one, const char* two) { return layer == 0 ? one : two; };
        // CUTOFF and HIGHPASS, and likewise RESONANCE and LOWPASS, have equal positions because
        // they sit on alternative filter pages. Parameters 12 and 11 are not swapped by mistake:
        // LFO MOD stands to the left of ENV MOD.
        const std::vector<Row> layerRows = {
            {pick(84, 85), K::Rotary, pickText("HIGH SPLIT", "LOW SPLIT"), osc, {8, 32}},
            {pick(0, 28), K::Metro, "", osc, {84, 56}},
            {pick(1, 29), K::Rotary, pickText("OSC 16\"", "OSC 8\""), osc, {152, 32}},
            {pick(2, 30), K::Rotary, pickText("OSC 8\"", "OSC 4\""), osc, {220, 32}},
            {pick(3, 31), K::Rotary, pickText("OSC 4\"", "OSC 2\""), osc, {288, 32}},
            {pick(4, 32), K::Rocker, "", amp, {12, 47}, 0, {12, 46, 58, 34}},
            {pick(5, 33), K::Rotary, "ATTACK", amp, {72, 32}},
            {pick(6, 34), K::Rotary, "RELEASE", amp, {140, 32}},
            {pick(7, 35), K::Rotary, "VELOCITY", amp, {208, 32}},
            {pick(87, 88), K::Rotary, "VOLUME", amp, {276, 32}},
            {pick(8, 36), K::Metro, "", filter, {9, 56}},
            {pick(9, 37), K::Rotary, "CUTOFF", page, {0, 32}},
            {pick(10, 38), K::Rotary, "RESONANCE", page, {72, 32}},
            {pick(12, 40), K::Rotary, "LFO MOD", page, {176, 32}},
            {pick(11, 39), K::Rotary, "ENV MOD", page, {244, 32}},
            {pick(13, 41), K::Rotary, "AFTERTOUCH", page, {312, 32}},
            {pick(14, 42), K::Rotary, "VELOCITY", page, {380, 32}},
            {pick(15, 43), K::Rotary, "HIGHPASS", page, {0, 32}},
            {pick(16, 44), K::Rotary, "LOWPASS", page, {72, 32}},
        };
        rows.insert(rows.end(), layerRows.begin(), layerRows.end());
        // Nine sliders per layer, parameters 17 to 25 and 45 to 53. With a width of 24 and a step
        // of 26 they leave a gap of two pixels; the first is at x 58, the last at 58 + 26 * 8 =
        // 266.
        for (int i = 0; i < 9; ++i)
            rows.push_back({pick(17, 45) + i, K::EqSlider, "", page, {58 + 26 * i, 39}});
        // Only the first layer can be routed into the other filter, so it has two rockers. The
        // second has a single one, which takes the upper position.
        if (layer == 0) {
            rows.push_back({26, K::Rocker, "", routing, {22, 49}, 0, {22, 49, 58, 32}});
            rows.push_back({27, K::Rocker, "", routing, {22, 107}, 20062, {22, 107, 58, 32}, true});
        } else {
            rows.push_back({54, K::Rocker, "", routing, {22, 49}, 0, {22, 49, 58, 32}});
        }
    }
    const P effects{722, 8};
    addEffects(rows, effects, effects + P{0, 136}, effects + P{0, 272});
    const P modulation{8, 584}, lfo = modulation, vibrato = modulation + P{146, 0},
            envelope = modulation + P{362, 0};
    const P mainPanel{722, 584}, tuning = mainPanel, output = mainPanel + P{123, 0};
    // The LFO rate is again a pair at one position, 58 synced and 57 free. Parameter 65 is linked
    // because the legato switch, 94, hides it.
    const std::vector<Row> rest = {
        {56, K::Rocker, "", lfo, {12, 47}, 0, {12, 46, 58, 34}},
        {58, K::Rotary, "RATE", lfo, {72, 32}, 20005, {}, true},
        {57, K::Rotary, "RATE", lfo, {72, 32}, 20004, {}, true},
        {59, K::Rocker, "", vibrato, {20, 47}, 0, {20, 46, 58, 34}},
        {60, K::Rotary, "DEPTH", vibrato, {80, 32}},
        {94, K::Rocker, "", envelope, {12, 47}, 0, {12, 46, 58, 34}},
        {65, K::Rocker, "", envelope, {12, 97}, 0, {12, 97, 58, 34}, true},
        {61, K::Rotary, "ATTACK", envelope, {72, 32}},
        {62, K::Rotary, "DECAY", envelope, {140, 32}},
        {63, K::Rotary, "SUSTAIN", envelope, {208, 32}},
        {64, K::Rotary, "RELEASE", envelope, {276, 32}},
        {89, K::Rotary, "A (440Hz)", tuning, {8, 32}},
        {86, K::Rotary, "VOLUME", output, {8, 32}, 20088},
    };
    rows.insert(rows.end(), rest.begin(), rest.end());
    return rows;
}

// The small captions beside switches and choice boxes: text and bounds in
// the body panel.
using Caption = std::pair<juce::String, R>;

// Takes the same three corners as addEffects, so captions and controls move together. Adding a
// point shifts a rectangle: TYPE in the effect's chorus is expected at (10 + 126, 32 + 32) = (136,
// 64).
void addEffectCaptions(std::vector<Caption>& out, P chorus, P phaser, P delay) {
    out.push_back({"TYPE", R(10, 32, 64, 14) + chorus});
    out.push_back({"SYNC", R(10, 32, 64, 14) + phaser});
    out.push_back({"LINK", R(10, 32, 64, 14) + delay});
    out.push_back({"SYNC", R(10, 99, 64, 14) + delay});
    out.push_back({"LEFT", R(74, 32, 64, 14) + delay});
    out.push_back({"RIGHT", R(142, 32, 64, 14) + delay});
}

std::vector<Caption> effectCaptions() {
    std::vector<Caption> out;
    addEffectCaptions(out, {8 + 118, 32}, {8 + 118, 32 + 136}, {8 + 402, 32});
    return out;
}

// Uses the same panel corners as instrumentPanel; a change of layout must be made in both. TO
// EFFECTS appears for both layers, at y 90 in the first and at y 32 in the second, where no other
// rocker stands above it.
std::vector<Caption> instrumentCaptions() {
    std::vector<Caption> out;
    for (int layer = 0; layer < 2; ++layer) {
        const P panel = layer == 0 ? P{8, 8} : P{8, 296};
        const P osc = panel, amp = panel + P{362, 0}, filter = panel + P{0, 136}, routing = panel + P{610, 136};
        out.push_back({"VOICING", R(86, 32, 64, 14) + osc});
        out.push_back({"RETRIGGER", R(8, 32, 64, 14) + amp});
        out.push_back({"TYPE", R(10, 32, 64, 14) + filter});
        if (layer == 0) {
            out.push_back({"TO FILTER 2", R(18, 32, 64, 14) + routing});
            out.push_back({"TO EFFECTS", R(18, 90, 64, 14) + routing});
        } else {
            out.push_back({"TO EFFECTS", R(18, 32, 64, 14) + routing});
        }
    }
    const P effects{722, 8};
    addEffectCaptions(out, effects, effects + P{0, 136}, effects + P{0, 272});
    const P modulation{8, 584};
    out.push_back({"SYNC", R(8, 32, 64, 14) + modulation});
    out.push_back({"WHEEL SCALE", R(16, 32, 64, 14) + modulation + P{146, 0}});
    out.push_back({"LEGATO", R(8, 32, 64, 14) + modulation + P{362, 0}});
    out.push_back({"RETRIGGER", R(8, 82, 64, 14) + modulation + P{362, 0}});
    return out;
}

// Whether the live component is the kind of control the row names.
bool isKind(juce::Component* c, Kind k) {
    switch (k) {
    case Kind::Rotary:
    // The class can't tell a labelled rotary from an unlabelled one; the comparison of label and
    // caption in the main check does that, with an empty caption for the plain kind.
    case Kind::PlainRotary: return dynamic_cast<LyrantRotary*>(c) != nullptr;
    case Kind::Metro: return dynamic_cast<LyrantMetroBox*>(c) != nullptr;
    case Kind::Power: return dynamic_cast<PowerButton*>(c) != nullptr;
    // A link button is ruled out explicitly, so that one standing where a plain rocker belongs
    // fails even if it also passes as a ToggleRocker.
    case Kind::Rocker: return dynamic_cast<ToggleRocker*>(c) != nullptr && dynamic_cast<DelayLinkButton*>(c) == nullptr;
    case Kind::Link: return dynamic_cast<DelayLinkButton*>(c) != nullptr;
    case Kind::EqSlider: return dynamic_cast<EqSlider*>(c) != nullptr;
    }
    return false;
}

void collect(juce::Component* root, std::vector<juce::Component*>& out) {
    for (auto* child : root->getChildren()) {
        out.push_back(child);
        collect(child, out);
    }
}

class OnScreenPanelTable : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite and so before a processor is asked for its
    // editor.
    static void SetUpTestSuite() { editor::installEditor(); }
    void checkAgainstTheLayout(Configuration configuration);
};

} // namespace

void OnScreenPanelTable::checkAgainstTheLayout(Configuration configuration) {
    PluginProcess process(configuration);
    // Clears the stored scale of this configuration before the editor is created, so that a value
    // left in the settings can't carry over into the measured bounds.
    process.getSettings()->removeValue(configuration == Configuration::Effect ? "FxUiScale" : "UiScale");
    auto* e = dynamic_cast<UIEditor*>(process.createEditorIfNeeded());
    ASSERT_NE(e, nullptr);
    // The expected origins are relative to this widget, so it is the reference for the conversions
    // of control and caption bounds below.
    auto* bodyPanel = e->getWidgetRegistry().findWidget(9029);
    ASSERT_NE(bodyPanel, nullptr);

    // The live controls by their (first) parameter.
    std::vector<juce::Component*> all;
    collect(e->getBody(), all);
    // Keeps a list per parameter instead of one pointer, so a second control bound to the same
    // parameter shows up as a size of two.
    std::map<int, std::vector<juce::Component*>> controls;
    for (auto* c : all)
        if (auto* user = dynamic_cast<UsesParameters*>(c); user != nullptr && dynamic_cast<Widget*>(c) != nullptr)
            if (user->getParameterIndex() >= 0)
                controls[user->getParameterIndex()].push_back(c);
    std::map<int, MidiReticles::MidiReticle*> reticles;
    ASSERT_NE(e->getMidiReticles(), nullptr);
    for (auto* r : e->getMidiReticles()->getReticles())
        reticles[r->getParameterIndex()] = r;

    const auto rows = configuration == Configuration::Effect ? effectPanel() : instrumentPanel();
    // Has to come before the loop: looking up a parameter with [] adds an empty entry when there
    // is none, which would change the size being compared.
    EXPECT_EQ(controls.size(), rows.size()) << "controls bound to a parameter the layout does not list";
    for (const auto& row : rows) {
        SCOPED_TRACE(juce::String("parameter ") + juce::String(row.parameter) + " (" + kindName(row.kind) + " " +
                     row.caption + ")");
        // Also protects front() on the next line, which must not be called on an empty list.
        ASSERT_EQ(controls[row.parameter].size(), 1u);
        auto* c = controls[row.parameter].front();
        EXPECT_TRUE(isKind(c, row.kind));
        if (auto* rotary = dynamic_cast<SDFRotary*>(c)) {
            EXPECT_EQ(rotary->getLabel(), row.caption);
        }
        if (row.widgetId != 0) {
            EXPECT_EQ(e->getWidgetRegistry().findWidget(row.widgetId), c);
        }
        // Compares the position within the parent first and the position within the body next, so
        // a control in the wrong section is caught even if its local position is right. Chorus
        // RATE of the effect is (74, 32) locally and (200, 64) in the body.
        EXPECT_EQ(c->getBounds().toString(), boundsOf(row).toString());
        EXPECT_EQ(bodyPanel->getLocalArea(c->getParentComponent(), c->getBounds()).toString(),
                  (boundsOf(row) + row.origin).toString());

        auto* reticle = reticles[row.parameter];
        ASSERT_NE(reticle, nullptr);
        // The reticle's expected bounds are given in the control's section, so they mean something
        // only if both have the same parent.
        EXPECT_EQ(reticle->getParentComponent(), c->getParentComponent());
        EXPECT_EQ(reticle->getBounds().toString(), reticleOf(row).toString());
        // A linked reticle must follow exactly this control; for the other rows a link of any kind
        // is a failure.
        EXPECT_EQ(reticle->getLinkedComponent(), row.linked ? c : nullptr);
    }
    // Every small caption stands where the layout puts it.
    std::vector<Caption> live;
    for (auto* c : all)
        if (auto* label = dynamic_cast<MetroTextLabel*>(c))
            live.push_back({label->getText(), bodyPanel->getLocalArea(c->getParentComponent(), c->getBounds())});
    // Text and rectangle must match together, so a right caption in the wrong place fails. The
    // search runs from the table to the live labels only, so additional labels are not reported.
    for (const auto& caption :
         configuration == Configuration::Effect ? effectCaptions() : instrumentCaptions())
        EXPECT_NE(std::find(live.begin(), live.end(), caption), live.end())
            << '"' << caption.first << "\" at " << caption.second.toString();

    // The link switch reads the delay times and feedbacks too, in this order.
    ASSERT_FALSE(controls[83].empty());
    auto* link = dynamic_cast<DelayLinkButton*>(controls[83].front());
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->getFurtherParameterIndices(), (std::vector<int>{76, 77, 78, 79, 80, 81}));
    // The editor goes before the processor, which is a local object and is destroyed at the end of
    // this method. The widget pointers gathered above are invalid from here on.
    delete process.getActiveEditor();
}

TEST_F(OnScreenPanelTable, EffectControlsMatchTheLayout) { checkAgainstTheLayout(Configuration::Effect); }

TEST_F(OnScreenPanelTable, InstrumentControlsMatchTheLayout) { checkAgainstTheLayout(Configuration::Instrument); }
