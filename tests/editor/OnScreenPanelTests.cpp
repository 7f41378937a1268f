// The effect and instrument panels over real processors: every parameter
// has its one control, the switches show and hide the alternative controls
// at construction and on change, the meters follow audio through the
// processor, and the live component tree keeps every visible control inside
// its section and the window without overlaps. Pictures of interesting
// states go to the build folder.
#include "core/plugin/PluginCore.h"
#include "editor/panels/PanelDecorations.h"
#include "editor/panels/PanelLayout.h"
#include "editor/ProductWidgets.h"
#include "editor/UIEditor.h"
#include "ensemble/ParameterDefinitions.h"
#include "ensemble/PluginProcess.h"
#include "toolkit/widgets/Widget.h"

#include <gtest/gtest.h>
#include "tests/support/RenderFile.h"

#include <map>
#include <memory>
#include <set>

namespace {

using ensemble::Configuration;
using ensemble::PluginProcess;
namespace ids = panel::ids;

// The target folder is a macro that the build has to define.
void savePanelRender(const juce::Image& image, const juce::String& name) {
    test_support::savePng(image, juce::File(LYRANT_EDITOR_RENDER_DIR), name);
}

// Every component below root, depth first.
void collectPanelParts(juce::Component* root, std::vector<juce::Component*>& out) {
    for (auto* child : root->getChildren()) {
        out.push_back(child);
        collectPanelParts(child, out);
    }
}

// Visible itself and up to (not including) the editor.
bool shown(juce::Component* c, juce::Component* editor) {
    // Walks up the parents because a component counts as visible by its own flag even when its
    // page is hidden. The editor's own flag is left out, as the tests never put it on a desktop. A
    // null component gives true, so its existence must be checked separately.
    for (; c != nullptr && c != editor; c = c->getParentComponent())
        if (!c->isVisible())
            return false;
    return true;
}

// The nearest section (inner group) or framed panel holding c.
juce::Component* sectionOf(juce::Component* c) {
    // Starts at the parent, so for a group it finds the enclosing one and not the group itself.
    // Without such a parent the result is null.
    for (auto* p = c->getParentComponent(); p != nullptr; p = p->getParentComponent())
        if (dynamic_cast<InnerGroup*>(p) != nullptr || dynamic_cast<OuterGroup*>(p) != nullptr)
            return p;
    return nullptr;
}

// Asks for both base classes and a bound index: a component that knows a parameter but is no
// Widget does not count, nor does a widget with a negative index.
bool isParameterControl(juce::Component* c) {
    auto* user = dynamic_cast<UsesParameters*>(c);
    return dynamic_cast<Widget*>(c) != nullptr && user != nullptr && user->getParameterIndex() >= 0;
}

// Call it only where isParameterControl holds, because the result of the cast is used without a
// check.
int parameterOf(juce::Component* c) { return dynamic_cast<UsesParameters*>(c)->getParameterIndex(); }

// The texts of labels, rotary labels, equaliser captions and group titles.
juce::String textOf(juce::Component* c) {
    // Components of other classes end in an empty string, which the text check in the geometry
    // test leaves aside by skipping table rows without text.
    if (auto* label = dynamic_cast<MetroTextLabel*>(c))
        return label->getText();
    if (auto* rotary = dynamic_cast<SDFRotary*>(c))
        return rotary->getLabel();
    if (auto* eq = dynamic_cast<EqLabel*>(c))
        return eq->getText();
    return {};
}

class OnScreenPanel : public ::testing::Test {
protected:
    static void SetUpTestSuite() { editor::installEditor(); }

    // Callers that open more than once delete the editor and reset the process first, since the
    // assignment destroys the previous processor while an editor could still refer to it.
    void open(Configuration c, const std::map<int, float>& values = {}) {
        process = std::make_unique<PluginProcess>(c);
        process->getSettings()->removeValue(c == Configuration::Effect ? "FxUiScale" : "UiScale");
        // The values are set before the editor exists, so the editor has to read them at
        // construction. This is what separates the opening cases from the ones that use set().
        for (auto [index, value] : values)
            process->setValueNotifyingHost(index, value);
        editor = dynamic_cast<UIEditor*>(process->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
    }
    void TearDown() override {
        // Runs after a failed assertion too, and so removes an editor that the test body did not
        // reach. A test that has already reset the process leaves nothing to do here.
        if (process != nullptr)
            delete process->getActiveEditor();
    }
    // Sets a parameter as a control would and lets the editor poll.
    void set(int index, float value) {
        // The refresh is called directly instead of waiting for a timer, so the change is visible
        // to the next line of the test.
        process->setValueNotifyingHost(index, value);
        editor->refreshAfterPoll();
    }
    // Collects anew at each call, so the list reflects the present tree. It starts below the body
    // and does not contain the body itself.
    std::vector<juce::Component*> tree() const {
        std::vector<juce::Component*> all;
        collectPanelParts(editor->getBody(), all);
        return all;
    }
    juce::Component* byId(int id) const { return editor->getWidgetRegistry().findWidget(id); }
    bool isShown(juce::Component* c) const { return shown(c, editor); }
    // The control bound first to the parameter (exactly one expected).
    juce::Component* controlOf(int index) const {
        for (auto* c : tree())
            if (isParameterControl(c) && parameterOf(c) == index)
                return c;
        return nullptr;
    }
    // The label with this text that shares the control's parent.
    juce::Component* labelBeside(juce::Component* control, const juce::String& text) const {
        for (auto* c : control->getParentComponent()->getChildren())
            if (dynamic_cast<MetroTextLabel*>(c) != nullptr && textOf(c) == text)
                return c;
        return nullptr;
    }
    // Brings bounds from different sections into one coordinate system, without which they could
    // not be compared for overlap.
    juce::Rectangle<int> onEditor(juce::Component* c) const {
        return editor->getLocalArea(c->getParentComponent(), c->getBounds());
    }
    juce::Image snapshot() { return editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f); }

    std::unique_ptr<PluginProcess> process;
    // Not owned by the fixture in the usual sense of a smart pointer: it is deleted through the
    // processor's active editor, and it is stale between that delete and the next open().
    UIEditor* editor = nullptr;
};

// The step value v of an n-step parameter: the middle of step s.
float stepValue(int s, int n) { return (static_cast<float>(s) + 0.5f) / static_cast<float>(n); }

} // namespace

TEST_F(OnScreenPanel, EveryParameterHasExactlyOneControl) {
    const std::set<int> effect = {66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77,
                                  78, 79, 80, 81, 82, 83, 86, 90, 91, 92, 93};
    for (auto c : {Configuration::Effect, Configuration::Instrument}) {
        open(c);
        std::map<int, int> count;
        for (auto* comp : tree())
            if (isParameterControl(comp))
                ++count[parameterOf(comp)];
        // Checked before the loop below, as count[index] adds a zero entry for a parameter that
        // has no control. Indices 0 to 94 without 55 and 93 make the 93 of the instrument.
        EXPECT_EQ(count.size(), c == Configuration::Effect ? 23u : 93u);
        for (int index = 0; index < ensemble::kNumParameters; ++index) {
            // 93 is the input gain, which belongs to the effect only. The comparison with 1 or 0
            // catches duplicates and controls of the other configuration alike.
            const bool expected = c == Configuration::Effect ? effect.count(index) > 0 : index != 55 && index != 93;
            EXPECT_EQ(count[index], expected ? 1 : 0) << "parameter " << index;
        }
        // The link switch reads the six delay times and feedbacks as well.
        auto* link = dynamic_cast<DelayLinkButton*>(controlOf(83));
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->getFurtherParameterIndices(), (std::vector<int>{76, 77, 78, 79, 80, 81}));
        // Every control row of the table made one control of its type.
        for (const auto& item : editor->getPanelTable())
            if (item.isControl()) {
                EXPECT_NE(controlOf(item.parameters.front()), nullptr) << item.parameters.front();
            }
        delete process->getActiveEditor();
        process.reset();
    }
}

TEST_F(OnScreenPanel, SwitchesShowTheirControlsAtOpeningAndOnChange) {
    // Describes one setting of a switch together with the expected state of each widget it
    // governs, including those that must be hidden.
    struct Case {
        int parameter;
        int steps;
        int step;
        std::vector<std::pair<int, bool>> widgets;  // widget id -> shown
    };
    std::vector<Case> cases;
    // Filter pages of both layers for every filter type.
    for (auto [param, controls, pair, eq] : {std::tuple{8, ids::kLayer1FilterControls, ids::kLayer1PairPage,
                                                        ids::kLayer1EqPage},
                                             std::tuple{36, ids::kLayer2FilterControls, ids::kLayer2PairPage,
                                                        ids::kLayer2EqPage}})
        for (int type = 0; type < 6; ++type)
            cases.push_back({param, 6, type,
                             {{controls, type >= 1 && type <= 3}, {pair, type == 4}, {eq, type == 5}}});
    // Each switch is tested in both positions, and both halves of a pair are named, so neither
    // showing both nor showing none can pass.
    for (int on = 0; on < 2; ++on) {
        cases.push_back({56, 2, on, {{ids::kLfoSyncedRate, on == 1}, {ids::kLfoFreeRate, on == 0}}});
        cases.push_back({70, 2, on, {{ids::kPhaserSyncedRate, on == 1}, {ids::kPhaserFreeRate, on == 0}}});
        cases.push_back({75, 2, on,
                         {{ids::kDelayLeftSynced, on == 1}, {ids::kDelayLeftFree, on == 0},
                          {ids::kDelayRightSynced, on == 1}, {ids::kDelayRightFree, on == 0}}});
    }
    // An assertion inside the lambda leaves only the lambda: the remaining widgets of that case
    // are skipped, while the test goes on with the next case.
    auto check = [&](const Case& k, const char* when) {
        for (auto [id, visible] : k.widgets) {
            auto* w = byId(id);
            ASSERT_NE(w, nullptr) << id;
            EXPECT_EQ(isShown(w), visible) << when << ": parameter " << k.parameter << " step " << k.step
                                           << " widget " << id;
        }
    };
    // At opening, then after a change from the opposite end.
    for (const auto& k : cases) {
        open(Configuration::Instrument, {{k.parameter, stepValue(k.step, k.steps)}});
        // Each case has its own processor and editor, so no state is carried over from the
        // previous case. The step is then left and entered again; with an even number of steps the
        // mirrored one always differs, for example 1 and 4 of 6, so a real change takes place.
        check(k, "opening");
        set(k.parameter, stepValue(k.steps - 1 - k.step, k.steps));
        set(k.parameter, stepValue(k.step, k.steps));
        check(k, "change");
        delete process->getActiveEditor();
        process.reset();
    }
    // The effect panel has the phaser and delay pairs too; steps count from
    // the value's truncation (just below one half is off, one half is on).
    open(Configuration::Effect);
    // 0.499 * 2 truncates to 0 and 0.5 * 2 to 1. The value 1.0 would give 2, one past the last
    // step, and must still count as on. All four run in one editor, so the last also checks the
    // way back to off.
    for (auto [value, synced] : {std::pair{0.499f, false}, std::pair{0.5f, true}, std::pair{1.0f, true},
                                 std::pair{0.0f, false}}) {
        set(70, value);
        set(75, value);
        EXPECT_EQ(isShown(byId(ids::kPhaserSyncedRate)), synced) << value;
        EXPECT_EQ(isShown(byId(ids::kPhaserFreeRate)), !synced) << value;
        for (int id : {ids::kDelayLeftSynced, ids::kDelayRightSynced})
            EXPECT_EQ(isShown(byId(id)), synced) << value;
        for (int id : {ids::kDelayLeftFree, ids::kDelayRightFree})
            EXPECT_EQ(isShown(byId(id)), !synced) << value;
    }
}

TEST_F(OnScreenPanel, RouteAndLegatoHideTheirDependentSwitch) {
    // 26 on (layer 1 into filter 2) hides "TO EFFECTS" of layer 1; 94 on
    // (legato) hides the envelope's "RETRIGGER".
    for (auto [parameter, dependent, text] : {std::tuple{26, 27, "TO EFFECTS"}, std::tuple{94, 65, "RETRIGGER"}}) {
        // Opens once with the switch off and once with it on, then flips it. Both the state at
        // construction and both directions of change are covered.
        for (int on = 0; on < 2; ++on) {
            open(Configuration::Instrument, {{parameter, on ? 1.0f : 0.0f}});
            // Looked up while it may be hidden, which works because the tree lists components
            // whatever their visibility.
            auto* rocker = controlOf(dependent);
            ASSERT_NE(rocker, nullptr);
            auto* label = labelBeside(rocker, text);
            ASSERT_NE(label, nullptr) << text;
            EXPECT_EQ(isShown(rocker), on == 0) << parameter;
            EXPECT_EQ(isShown(label), on == 0) << parameter;
            set(parameter, on ? 0.0f : 1.0f);
            // The switch now has the opposite value, so the expectation is reversed: opened with
            // on = 1, it is off at this point and the dependent rocker must be back.
            EXPECT_EQ(isShown(rocker), on == 1) << parameter;
            EXPECT_EQ(isShown(label), on == 1) << parameter;
            delete process->getActiveEditor();
            process.reset();
        }
    }
    // Layer 2's "TO EFFECTS" never hides.
    open(Configuration::Instrument);
    set(26, 1.0f);
    // Guards against a route switch that acts on both layers, whose rockers carry the same
    // caption.
    EXPECT_TRUE(isShown(controlOf(54)));
}

TEST_F(OnScreenPanel, GeometryOfTheLiveTree) {
    struct State {
        Configuration configuration;
        std::map<int, float> values;
        const char* name;
    };
    // The states are chosen so that together they show every filter page: types 1 and 4 in the
    // first instrument state, 5 and 0 in the second. Free and synced rates, and the legato switch,
    // also appear in both positions.
    const State states[] = {
        {Configuration::Effect, {{70, 0.0f}, {75, 0.0f}}, "effect-free"},
        {Configuration::Effect, {{70, 1.0f}, {75, 1.0f}}, "effect-synced"},
        {Configuration::Instrument, {{8, stepValue(1, 6)}, {36, stepValue(4, 6)}, {56, 0.0f}, {26, 0.0f}},
         "instrument-filter-pair"},
        {Configuration::Instrument, {{8, stepValue(5, 6)}, {36, stepValue(0, 6)}, {56, 1.0f}, {94, 1.0f},
                                     {70, 1.0f}, {75, 1.0f}}, "instrument-eq-off"},
    };
    for (const auto& state : states) {
        open(state.configuration, state.values);
        SCOPED_TRACE(state.name);
        const auto window = editor->getLocalBounds();
        std::vector<juce::Component*> controls, labels;
        for (auto* c : tree()) {
            // Hidden components have to be left out, because alternatives occupy the same place
            // and would be reported as overlapping.
            if (!isShown(c))
                continue;
            // Meters are checked along with the controls although they have no parameter, hence
            // the -1 in the failure message further down.
            if (isParameterControl(c) || dynamic_cast<LyrantVuMeter*>(c) != nullptr)
                controls.push_back(c);
            else if (dynamic_cast<MetroTextLabel*>(c) != nullptr)
                labels.push_back(c);
        }
        for (auto* c : controls) {
            auto* section = sectionOf(c);
            // The section is used in the next statement, so a control outside any group ends the
            // test here.
            ASSERT_NE(section, nullptr);
            EXPECT_TRUE(section->getLocalBounds().contains(section->getLocalArea(c->getParentComponent(),
                                                                                  c->getBounds())))
                << "control of parameter " << (isParameterControl(c) ? parameterOf(c) : -1) << " at "
                << onEditor(c).toString();
            EXPECT_TRUE(window.contains(onEditor(c))) << onEditor(c).toString();
        }
        // Labels get the same containment check against their section and must also have a text,
        // since an empty one would leave a gap on the panel unnoticed.
        for (auto* l : labels) {
            EXPECT_TRUE(sectionOf(l)->getLocalBounds().contains(
                sectionOf(l)->getLocalArea(l->getParentComponent(), l->getBounds())))
                << textOf(l);
            EXPECT_FALSE(textOf(l).isEmpty());
        }
        for (size_t i = 0; i < controls.size(); ++i) {
            // Starting at i + 1 compares each pair once and no control with itself. Rectangles
            // that merely touch do not intersect, so neighbours without a gap are accepted.
            for (size_t j = i + 1; j < controls.size(); ++j)
                EXPECT_FALSE(onEditor(controls[i]).intersects(onEditor(controls[j])))
                    << onEditor(controls[i]).toString() << " and " << onEditor(controls[j]).toString();
            for (auto* l : labels)
                EXPECT_FALSE(onEditor(controls[i]).intersects(onEditor(l)))
                    << textOf(l) << " over the control at " << onEditor(controls[i]).toString();
        }
        // Every text of the table is on a shown component, unless its page
        // or switch hides it.
        std::set<juce::String> texts;
        for (auto* c : tree())
            if (isShown(c))
                texts.insert(textOf(c));
        for (const auto& item : editor->getPanelTable()) {
            // Texts on the filter pages or tied to a switch are skipped, as whether they show
            // depends on the state; the tests of the switches deal with visibility.
            if (item.text.isEmpty() || item.parent.endsWith(".controls") || item.parent.endsWith(".pair") ||
                item.parent.endsWith(".eq") || item.switchGroup != panel::SwitchGroup::None)
                continue;
            EXPECT_EQ(texts.count(item.text), 1u) << item.text;
        }
        // Of each free/synced pair exactly one shows, both at the same spot.
        for (auto [a, b] : {std::pair{ids::kPhaserFreeRate, ids::kPhaserSyncedRate},
                            std::pair{ids::kDelayLeftFree, ids::kDelayLeftSynced},
                            std::pair{ids::kDelayRightFree, ids::kDelayRightSynced},
                            std::pair{ids::kLfoFreeRate, ids::kLfoSyncedRate}}) {
            // The effect has no LFO, so only this pair may be absent, and only there. Any other
            // missing widget runs into the assertion below.
            if (byId(a) == nullptr && !editor->isInstrument() && a == ids::kLfoFreeRate)
                continue;
            ASSERT_NE(byId(a), nullptr) << a;
            EXPECT_NE(isShown(byId(a)), isShown(byId(b))) << a;
            // Equal bounds make the exchange happen in place: turning the switch must not make the
            // knob jump.
            EXPECT_EQ(onEditor(byId(a)), onEditor(byId(b))) << a;
        }
        // Comes last because it changes the editor's scheme. The four states give eight pictures,
        // with names such as panel-effect-free-light.
        for (const char* scheme : {"Light", "Dark"}) {
            editor->getColourSchemes().selectScheme(scheme);
            savePanelRender(snapshot(), juce::String("panel-") + state.name + "-" + juce::String(scheme).toLowerCase());
        }
        delete process->getActiveEditor();
        process.reset();
    }
}

TEST_F(OnScreenPanel, MetersFollowAudioThroughTheProcessor) {
    for (auto c : {Configuration::Effect, Configuration::Instrument}) {
        open(c);
        const auto& meters = editor->getMeters();
        ASSERT_EQ(meters.size(), c == Configuration::Effect ? 4u : 2u);
        // Establishes the starting point, so that the levels found later can only come from the
        // audio processed here.
        for (auto* m : meters)
            EXPECT_EQ(m->getShownLevel(), 0.0f);
        process->prepareToPlay(44100.0, 512);
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        // The instrument gets silence as input, so a note has to make the sound. It is sent in the
        // first block only and never released, so it is still held when the audio stops further
        // down.
        if (c == Configuration::Instrument)
            midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.9f), 0);
        // The buffer is filled again for each block because processBlock works in place and leaves
        // its output there. Using block * 512 + i keeps the sine continuous across blocks; 0.06
        // radians per sample is about 421 Hz at 44100 Hz.
        for (int block = 0; block < 40; ++block) {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample(ch, i, c == Configuration::Effect
                                                ? 0.5f * std::sin(0.06f * static_cast<float>(block * 512 + i))
                                                : 0.0f);
            process->processBlock(buffer, midi);
            // Without this the same note would start again in each of the 40 blocks.
            midi.clear();
        }
        // Stands in for the display's frame callback, which does not run by itself during the
        // test.
        editor->getPerFrame().tick();
        // Drawn (off screen, as the frame tick's repaint would) they show the level.
        for (size_t i = 0; i < meters.size(); ++i) {
            // Taking a snapshot makes the meter paint, and the shown level is read only after
            // that. The picture itself is discarded.
            meters[i]->createComponentSnapshot(meters[i]->getLocalBounds());
            EXPECT_GT(meters[i]->getShownLevel(), 0.001f) << "meter " << i;
        }
        if (c == Configuration::Effect) {
            // A loud input lights the input meters' clip lights; moving a
            // parameter leaves them, a document change clears them all.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample(ch, i, 4.0f * std::sin(0.06f * static_cast<float>(i)));
            process->processBlock(buffer, midi);
            const auto* left = engine::levelRecordFromMonitor(process->getModuleMonitor(-2, 9));
            ASSERT_NE(left, nullptr);
            // The light must be on before the next steps can show anything. It is read again after
            // the parameter change, so reading must not clear it.
            ASSERT_TRUE(left->readClip());
            set(67, 0.3f);
            EXPECT_TRUE(left->readClip());
            editor->documentChanged();
            // The records are fetched again after the document change, and both channels of the
            // two chains are checked, not only the one that was seen to clip.
            for (auto [chain, slot] : {std::pair{-2, 9}, std::pair{-2, 10}, std::pair{-1, 152}, std::pair{-1, 153}})
                EXPECT_FALSE(engine::levelRecordFromMonitor(process->getModuleMonitor(chain, slot))->readClip());
        }
        // Audio that stops mid-signal (a JACK server that shut down): the
        // meters fall to silence instead of freezing at their last level.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample(ch, i,
                                 c == Configuration::Effect ? 0.5f * std::sin(0.06f * static_cast<float>(i)) : 0.0f);
        process->processBlock(buffer, midi);
        editor->getPerFrame().tick();
        for (size_t i = 0; i < meters.size(); ++i) {
            meters[i]->createComponentSnapshot(meters[i]->getLocalBounds());
            // An assertion rather than an expectation: a fall to zero proves something only if the
            // meter was above zero just before.
            ASSERT_GT(meters[i]->getShownLevel(), 0.001f) << "meter " << i;
        }
        // Ends the audio without a further block, so no new level arrives. The tick that follows
        // has to bring the meters down by itself.
        process->releaseResources();
        editor->getPerFrame().tick();
        for (size_t i = 0; i < meters.size(); ++i) {
            meters[i]->createComponentSnapshot(meters[i]->getLocalBounds());
            // Compared with exactly zero, so a level that is merely fading does not pass.
            EXPECT_EQ(meters[i]->getShownLevel(), 0.0f) << "meter " << i << " after the audio stopped";
        }
        delete process->getActiveEditor();
        process.reset();
    }
}

TEST_F(OnScreenPanel, TogglesAndTickBoxesFollowTheScheme) {
    open(Configuration::Effect);
    juce::ToggleButton toggle("Option");
    // The button has to be part of the tree, because its colours are looked up with inheritance
    // from its parents.
    editor->getBody()->addAndMakeVisible(toggle);
    // Selecting both schemes in turn makes at least one of them a real change, whichever the
    // editor opens with. The dark one must give text and tick a brightness above 0.6, the light
    // one must not.
    for (auto [scheme, light] : {std::pair{"Dark", true}, std::pair{"Light", false}}) {
        editor->getColourSchemes().selectScheme(scheme);
        for (int id : {juce::ToggleButton::textColourId, juce::ToggleButton::tickColourId}) {
            const auto colour = toggle.findColour(id, true);
            EXPECT_EQ(colour.getPerceivedBrightness() > 0.6f, light) << scheme << " " << id;
        }
    }
    // The button lives on the stack while the editor stays until TearDown, so it is taken out of
    // the body before it goes out of scope.
    editor->getBody()->removeChildComponent(&toggle);
}
