// The MIDI-learn overlay over real processors: one reticle per control,
// shown only while learning and only while its control shows; a click makes
// the learn target, a controller through the processor maps it; badge and
// tooltip texts; unmapping by the cross and by the Delete binding, with undo
// and redo. A picture of the instrument panel during learn goes to the
// build folder.
#include "core/midi/MidiMappings.h"
#include "core/plugin/PluginCore.h"
#include "editor/MidiReticles.h"
#include "editor/panels/PanelLayout.h"
#include "editor/UIEditor.h"
#include "ensemble/PluginProcess.h"
#include "toolkit/buttons/PaintedButtons.h"

#include <gtest/gtest.h>
#include "tests/support/MessageLoop.h"
#include "tests/support/RenderFile.h"

#include <functional>
#include <map>
#include <memory>

namespace {

using ensemble::Configuration;
using ensemble::PluginProcess;
using Reticle = MidiReticles::MidiReticle;

// Walks from c up to, but not including, top and fails at the first hidden component. isVisible()
// reports just a component's own flag, so a control on a hidden page would otherwise count as
// shown. isShowing() would not do here, since it also needs a window on the desktop and these
// tests never open one. A null c gives true.
bool shownUpTo(juce::Component* c, juce::Component* top) {
    for (; c != nullptr && c != top; c = c->getParentComponent())
        if (!c->isVisible())
            return false;
    return true;
}

// Delivers posted messages and timers until done() holds, for at most
// timeoutMs.
bool learnPumpUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    return test_support::pumpMessagesUntil(done, timeoutMs);
}

class OnScreenEditorMidiLearn : public ::testing::Test {
protected:
    static void SetUpTestSuite() { editor::installEditor(); }

    // The values go in before the editor is created, so its first layout already reflects them and
    // no refresh is needed. Mappings are cleared first, so a test sees just the ones it makes
    // itself.
    void open(Configuration c, const std::map<int, float>& values = {}) {
        process = std::make_unique<PluginProcess>(c);
        mappings()->clear();
        for (auto [index, value] : values)
            process->setValueNotifyingHost(index, value);
        editor = dynamic_cast<UIEditor*>(process->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        ASSERT_NE(editor->getMidiReticles(), nullptr);
    }
    // A test may have reset the process already, hence the null check. The editor is deleted here
    // because it must go before its processor, which the fixture's member destroys afterwards.
    void TearDown() override {
        if (process != nullptr) {
            mappings()->setLearning(false);
            mappings()->clear();
            delete process->getActiveEditor();
        }
    }
    MidiMappings* mappings() const { return process->getMidiMappings(); }
    // Returns a copy of the list, so it can be walked while reticles come and go. The pointers in
    // it are not owned and die with the editor.
    std::vector<Reticle*> reticles() const { return editor->getMidiReticles()->getReticles(); }
    // Gives the first match, so it cannot reveal a duplicate; the first test counts reticles per
    // parameter for that. Returns null when the parameter has no reticle. It asks the current
    // editor on each call, so it also works after the editor was reopened.
    Reticle* reticleOf(int index) const {
        for (auto* r : reticles())
            if (r->getParameterIndex() == index)
                return r;
        return nullptr;
    }
    // Calls mouseDown directly, with no hit test and no release: the target has to be taken on the
    // press. Visibility plays no part here, so tests check it separately.
    void click(Reticle* r) {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const juce::Point<float> p(5.0f, 5.0f);
        const juce::MouseEvent e(source, p, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 r, r, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
        r->mouseDown(e);
    }
    // A controller message through the processor's block, as a host sends it.
    void sendController(int controller, int channel, int value) {
        // Preparing happens once, before the first block, and later messages go on in the same
        // running state. The flag lives as long as the fixture, so this helper counts on one
        // process per test.
        if (!prepared) {
            process->prepareToPlay(44100.0, 256);
            prepared = true;
        }
        // The buffer has the 256 samples announced to prepareToPlay and starts silent. The message
        // sits at sample 0; its channel counts from 1 to 16.
        juce::AudioBuffer<float> buffer(process->getTotalNumOutputChannels(), 256);
        buffer.clear();
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::controllerEvent(channel, controller, value), 0);
        process->processBlock(buffer, midi);
    }
    // Refreshes the editor by hand after the change, so a test can check the result on the next
    // line without running the message loop.
    void setParameter(int index, float value) {
        process->setValueNotifyingHost(index, value);
        editor->refreshAfterPoll();
    }

    std::unique_ptr<PluginProcess> process;
    // Not owning: the editor is deleted through the process's getActiveEditor(), and this pointer
    // is stale from then on until it is assigned again.
    UIEditor* editor = nullptr;
    bool prepared = false;
};

} // namespace

TEST_F(OnScreenEditorMidiLearn, OneReticlePerControlShownOnlyWhileLearning) {
    for (auto c : {Configuration::Effect, Configuration::Instrument}) {
        open(c);
        // Counting per parameter catches two reticles on one control, which a lookup by index
        // would hide. The total compared further down catches reticles that belong to no control
        // in the table.
        std::map<int, int> count;
        for (auto* r : reticles())
            ++count[r->getParameterIndex()];
        int controls = 0;
        for (const auto& item : editor->getPanelTable())
            if (item.isControl()) {
                ++controls;
                EXPECT_EQ(count[item.parameters.front()], 1) << item.parameters.front();
                // A control is known by the first of its parameters, also where it has several.
                auto* r = reticleOf(item.parameters.front());
                ASSERT_NE(r, nullptr);
                EXPECT_EQ(r->getBounds(), panel::reticleBounds(item)) << item.parameters.front();
                EXPECT_EQ(r->getLinkedComponent() != nullptr, item.reticleLinked);
                EXPECT_TRUE(r->isAlwaysOnTop());
            }
        EXPECT_EQ(static_cast<int>(reticles().size()), controls);

        for (auto* r : reticles())
            EXPECT_FALSE(r->isVisible());
        // The core turns the commands into learning on and off.
        process->handleCommand(1005, 0);
        ASSERT_TRUE(mappings()->isLearning());
        for (auto* r : reticles()) {
            // A reticle without a linked control shows whenever learning is on. A linked one
            // follows its control, judged only up to the reticle's own parent, because anything
            // hidden above that hides both alike.
            auto* control = r->getLinkedComponent();
            EXPECT_EQ(r->isVisible(), control == nullptr || shownUpTo(control, r->getParentComponent()))
                << r->getParameterIndex();
        }
        process->handleCommand(1006, 0);
        for (auto* r : reticles())
            EXPECT_FALSE(r->isVisible());
        // Editor first, then process, as in TearDown, which finds a null process after the last
        // round and skips its work.
        delete process->getActiveEditor();
        process.reset();
    }
}

TEST_F(OnScreenEditorMidiLearn, LinkedReticlesFollowTheirControlsAfterAPoll) {
    // Parameter 70 decides which of two controls shows: at 0 the one of 72, at 1 the one of 71.
    // The reticles have to swap in the same way while learning stays on.
    open(Configuration::Effect, {{70, 0.0f}});
    process->handleCommand(1005, 0);
    auto *free = reticleOf(72), *synced = reticleOf(71);
    ASSERT_NE(free, nullptr);
    ASSERT_NE(synced, nullptr);
    EXPECT_TRUE(free->isVisible());
    EXPECT_FALSE(synced->isVisible());
    setParameter(70, 1.0f);
    EXPECT_FALSE(free->isVisible());
    EXPECT_TRUE(synced->isVisible());
    // A reticle added while learning shows at once when allowed.
    auto* extra = editor->addMidiReticle(editor->getBody(), 73, nullptr);
    EXPECT_TRUE(extra->isVisible());
    delete extra;
    // Gone reticles drop out of the overlay's list.
    EXPECT_EQ(reticles().size(), 23u);
}

TEST_F(OnScreenEditorMidiLearn, AControllerThroughTheCoreMapsTheClickedTarget) {
    open(Configuration::Effect);
    // With this on, a learnt mapping keeps the channel of the message, which the checks for
    // channel 3 rely on.
    mappings()->setPerChannel(true);
    process->handleCommand(1005, 0);
    auto *gain = reticleOf(93), *mix = reticleOf(74);
    ASSERT_NE(gain, nullptr);
    ASSERT_NE(mix, nullptr);

    click(mix);
    EXPECT_EQ(mappings()->getLearnTarget(), 74);
    EXPECT_TRUE(mix->isLearnTarget());
    ASSERT_NE(mix->getSpinner(), nullptr);
    // The 18 pixel spinner is centred across a reticle 64 wide: (64 - 18) / 2 = 23.
    EXPECT_EQ(mix->getSpinner()->getBounds(), juce::Rectangle<int>(23, 23, 18, 18));
    // The pulse counts frames only on the target.
    for (int i = 0; i < 3; ++i)
        editor->getPerFrame().tick();
    EXPECT_EQ(mix->getFrameCounter(), 3);
    EXPECT_EQ(gain->getFrameCounter(), 0);
    // Another click moves the target; a click on the target changes nothing.
    click(gain);
    EXPECT_EQ(mappings()->getLearnTarget(), 93);
    EXPECT_EQ(mix->getSpinner(), nullptr);
    click(gain);
    EXPECT_EQ(mappings()->getLearnTarget(), 93);
    ASSERT_NE(gain->getSpinner(), nullptr);

    sendController(7, 3, 100);
    // The message is handled in the audio block, but the reticle belongs to the editor, so its
    // mapping is awaited with the message loop running. The assertion also guards the dereferences
    // below. The value 100 has no part in the mapping.
    ASSERT_TRUE(learnPumpUntil([&] { return gain->getHeldMapping().has_value(); }));
    EXPECT_EQ(gain->getHeldMapping()->controller, 7);
    EXPECT_EQ(gain->getHeldMapping()->channel, 3);
    EXPECT_EQ(gain->getTooltip(), "Mapped to controller 7, channel 3");
    EXPECT_EQ(gain->getBadgeText(), "CC7/CH3");
    ASSERT_NE(gain->getCloseButton(), nullptr);
    // The cross sits at the right edge of a reticle 64 wide: 64 - 20 = 44.
    EXPECT_EQ(gain->getCloseButton()->getBounds(), juce::Rectangle<int>(44, 2, 20, 20));
    // A learnt controller uses up the target, and -1 stands for none, so the next message moves
    // the parameter and is not learnt again. Learning itself stays on: the click on mix below
    // needs no new command.
    EXPECT_EQ(mappings()->getLearnTarget(), -1);
    EXPECT_EQ(gain->getSpinner(), nullptr);
    // The mapped parameter now follows the controller.
    sendController(7, 3, 127);
    // The top controller value 127 maps to 1.0. It is read with no message pumped in between, so
    // the parameter has to change within the block itself.
    EXPECT_NEAR(static_cast<ParameterReader&>(*process).getValue(93), 1.0f, 1e-6f);

    // Omni mode: channel 0.
    click(mix);
    // What counts is the setting when the message arrives, not when the target was clicked. The
    // message comes on channel 5, yet the mapping stores 0, which no real channel uses.
    mappings()->setPerChannel(false);
    sendController(74, 5, 10);
    ASSERT_TRUE(learnPumpUntil([&] { return mix->getHeldMapping().has_value(); }));
    EXPECT_EQ(mix->getTooltip(), "Mapped to controller 74, omni channel");
    EXPECT_EQ(mix->getBadgeText(), "74/X");  // "CC74/OMNI" is wider than the 40 pixels of room
    // Learn off keeps the mapping and its cross, hides the reticles.
    process->handleCommand(1006, 0);
    EXPECT_FALSE(mix->isVisible());
    EXPECT_NE(mix->getCloseButton(), nullptr);
}

TEST_F(OnScreenEditorMidiLearn, BadgeAndTooltipTextsByWidth) {
    EXPECT_EQ(MidiReticles::tooltipText(std::nullopt), "");
    EXPECT_EQ(MidiReticles::tooltipText(MidiMapping{74, 0}), "Mapped to controller 74, omni channel");
    EXPECT_EQ(MidiReticles::tooltipText(MidiMapping{7, 16}), "Mapped to controller 7, channel 16");

    const auto font = MidiReticles::badgeFont();
    // Rounded up to whole pixels, so that one pixel more or less in the cases below falls clearly
    // on either side of the width at which the text changes.
    auto width = [&](const char* t) { return static_cast<int>(std::ceil(font.getStringWidthFloat(t))); };
    struct Case {
        MidiMapping mapping;
        int room;
        const char* expected;
    };
    // Three forms are tried from long to short: with a channel CC7/CH1, 7/1, 7, and for omni
    // CC64/OMNI, 64/X, 64. The bare number is the last resort and is used even when it does not
    // fit, as with a room of 0.
    const Case cases[] = {
        {{7, 1}, width("CC7/CH1") + 1, "CC7/CH1"}, {{7, 1}, width("CC7/CH1") - 1, "7/1"},
        {{7, 1}, width("7/1") - 1, "7"},           {{7, 1}, 0, "7"},
        {{64, 0}, 200, "CC64/OMNI"},              {{64, 0}, width("CC64/OMNI") - 1, "64/X"},
        {{64, 0}, width("64/X") - 1, "64"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(MidiReticles::badgeText(k.mapping, font, k.room), k.expected) << k.room;

    // The room of a reticle: w - 24 when wide, h - 20 when narrow.
    open(Configuration::Instrument);
    mappings()->map(17, MidiMapping{64, 0});  // an EQ slider, 24 wide
    mappings()->map(9, MidiMapping{7, 3});    // a rotary, 64 wide
    auto *eq = reticleOf(17), *cutoff = reticleOf(9);
    // The expected text is worked out from the slider's actual height, so the check holds if the
    // panel layout changes that height.
    EXPECT_EQ(eq->getBadgeText(), MidiReticles::badgeText({64, 0}, font, eq->getHeight() - 20));
    EXPECT_EQ(cutoff->getBadgeText(), "CC7/CH3");
    // On a reticle 24 wide the cross is centred: (24 - 20) / 2 = 2.
    EXPECT_EQ(eq->getCloseButton()->getBounds(), juce::Rectangle<int>(2, 2, 20, 20));
    // A width of 30 still counts as wide, so the room is 30 - 24 = 6 and only the bare number is
    // left. Taken as narrow it would be 64 - 20 = 44, and CC7/CH3, which fitted into 40 above,
    // would still show.
    cutoff->setSize(30, 64);
    EXPECT_EQ(cutoff->getBadgeText(), "7");
    // A mapped narrow target moves its spinner below the cross.
    eq->setSize(24, 40);
    mappings()->setLearnTarget(17);
    ASSERT_NE(eq->getSpinner(), nullptr);
    // Across, (24 - 18) / 2 = 3. Centred downwards it would start at (40 - 18) / 2 = 11, in the
    // middle of the cross, which covers 2 to 22. It starts at 20 instead and ends at 38, inside
    // the height of 40.
    EXPECT_EQ(eq->getSpinner()->getBounds(), juce::Rectangle<int>(3, 20, 18, 18));
}

TEST_F(OnScreenEditorMidiLearn, TheCrossAndDeleteUnmapWithUndoAndRedo) {
    open(Configuration::Effect);
    process->handleCommand(1005, 0);
    // Round 0 uses the cross, round 1 the Delete key. Both run on one process, so the second also
    // works on top of the undo history of the first; the redo at the end leaves the parameter
    // unmapped for the next round.
    for (int way = 0; way < 2; ++way) {
        auto* r = reticleOf(67);
        mappings()->map(67, MidiMapping{21, 2});
        // The parameter is made the target as well as mapped, so that the check for -1 below shows
        // that unmapping also drops the target.
        mappings()->setLearnTarget(67);
        ASSERT_NE(r->getCloseButton(), nullptr);
        if (way == 0)
            r->buttonClicked(r->getCloseButton());
        else
            EXPECT_TRUE(r->keyPressed(juce::KeyPress(juce::KeyPress::deleteKey)));
        // The unmap comes later, never inside the button's own click.
        EXPECT_TRUE(r->getHeldMapping().has_value());
        // Unmapping removes the cross. Done inside the click, that would take the button away
        // while its own callback is still running, so the test waits for it here.
        ASSERT_TRUE(learnPumpUntil([&] { return !r->getHeldMapping().has_value(); })) << way;
        EXPECT_FALSE(mappings()->isMapped(67));
        EXPECT_EQ(r->getCloseButton(), nullptr);
        EXPECT_EQ(r->getTooltip(), "");
        EXPECT_EQ(mappings()->getLearnTarget(), -1);

        // Unlike the click, undo and redo take effect before they return: mapping, cross and
        // tooltip are checked with no message pumped.
        process->undo();
        ASSERT_TRUE(r->getHeldMapping().has_value());
        EXPECT_EQ(r->getHeldMapping()->controller, 21);
        EXPECT_EQ(r->getHeldMapping()->channel, 2);
        EXPECT_NE(r->getCloseButton(), nullptr);
        EXPECT_EQ(r->getTooltip(), "Mapped to controller 21, channel 2");
        process->redo();
        EXPECT_FALSE(r->getHeldMapping().has_value());
        EXPECT_FALSE(mappings()->isMapped(67));
    }
    // Other keys go on to the parents.
    EXPECT_FALSE(reticleOf(67)->keyPressed(juce::KeyPress('a')));
}

TEST_F(OnScreenEditorMidiLearn, PictureOfTheInstrumentPanelDuringLearn) {
    // (5 + 0.5) / 6 is about 0.917, the middle of the last of six equal steps counted from 0, so
    // rounding cannot land on a neighbouring step.
    open(Configuration::Instrument, {{8, (5.0f + 0.5f) / 6.0f}});  // layer 1 shows the EQ
    mappings()->map(9 + 28, MidiMapping{74, 1});
    mappings()->map(17, MidiMapping{20, 0});
    mappings()->map(19, MidiMapping{22, 16});
    mappings()->map(5, MidiMapping{7, 3});
    mappings()->map(4, MidiMapping{64, 0});
    mappings()->map(90, MidiMapping{1, 0});
    process->handleCommand(1005, 0);
    // The target is a parameter without a mapping, so the picture holds a spinner without a cross
    // beside reticles with badges. The ticks that follow move its pulse on from the first frame.
    mappings()->setLearnTarget(6);
    for (int i = 0; i < 12; ++i)
        editor->getPerFrame().tick();
    // At scale 1 a pixel of the image is a point of the editor, which the lookup below relies on.
    // With another scale its coordinates would have to be multiplied.
    const auto image = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
    test_support::savePng(image, juce::File(LYRANT_EDITOR_RENDER_DIR), "midi-learn-instrument");
    // The reticle colour covers a control; the panel shows elsewhere.
    auto* cutoff = reticleOf(5);
    const auto inside = editor->getLocalPoint(cutoff, juce::Point<int>(30, 50));
    const auto c = image.getPixelAt(inside.x, inside.y);
    // Compares two channels instead of an exact colour, so small changes of shade do not break the
    // test. The rest of the picture is for the eye.
    EXPECT_GT(c.getBlue(), c.getRed());
}

TEST_F(OnScreenEditorMidiLearn, OnAndOffByTheMenuAndCtrlM) {
    open(Configuration::Effect);
    auto* gain = reticleOf(93);
    ASSERT_NE(gain, nullptr);
    // The options menu offers start while not learning, stop while learning.
    auto itemEnabled = [&](int id) {
        // The menu is built anew on each call, because its items are enabled or disabled from the
        // learning state passed in at that moment.
        const auto menu = EditorBase::buildOptionsMenu(true, false, mappings()->isLearning(),
                                                       editor->getShortcuts(), false);
        // The second argument makes the iterator go into submenus too.
        for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
            if (it.getItem().itemID == id)
                return it.getItem().isEnabled;
        // An id that is not in the menu also reads as disabled. The checks therefore expect each
        // id to be enabled in one of the two states, which proves that it exists.
        return false;
    };
    EXPECT_TRUE(itemEnabled(23));
    EXPECT_FALSE(itemEnabled(24));
    // Passes the chosen id straight to the menu's handler, so no menu has to open. 23 starts
    // learning and 24 stops it.
    EditorBase::optionsMenuItemChosen(23, editor);
    EXPECT_TRUE(mappings()->isLearning());
    EXPECT_TRUE(gain->isVisible());
    EXPECT_FALSE(itemEnabled(23));
    EXPECT_TRUE(itemEnabled(24));
    EditorBase::optionsMenuItemChosen(24, editor);
    EXPECT_FALSE(gain->isVisible());

    const juce::KeyPress ctrlM('m', juce::ModifierKeys::ctrlModifier, 0);
    // One binding does both: the same key turns learning on and then off. It is handed to the
    // editor directly, so the keyboard focus does not matter.
    EXPECT_TRUE(editor->keyPressed(ctrlM));
    EXPECT_TRUE(mappings()->isLearning());
    EXPECT_TRUE(gain->isVisible());
    EXPECT_TRUE(editor->keyPressed(ctrlM));
    EXPECT_FALSE(mappings()->isLearning());
    EXPECT_FALSE(gain->isVisible());
}

// Learning belongs to the core and outlives the editor: a reopened editor
// shows mapped reticles with their cross and the learn target with its
// spinner, and the cross unmaps at once, without switching learn off and on.
TEST_F(OnScreenEditorMidiLearn, AReopenedEditorShowsLearnAsLeft) {
    open(Configuration::Effect);
    mappings()->map(67, MidiMapping{21, 2});
    mappings()->map(93, MidiMapping{7, 0});
    process->handleCommand(1005, 0);
    mappings()->setLearnTarget(68);
    // Only the editor goes; the process keeps the mappings, the learning state and the target.
    // Nothing changes after the new editor is made, so it has to read all of that while it is
    // being set up.
    delete process->getActiveEditor();
    editor = dynamic_cast<UIEditor*>(process->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(mappings()->isLearning());

    // Covers mapped (67 and 93), target without mapping (68) and neither (69), so a cross or
    // spinner given to every reticle would fail as well.
    for (auto [index, mapped, target] : {std::tuple{67, true, false}, std::tuple{93, true, false},
                                         std::tuple{68, false, true}, std::tuple{69, false, false}}) {
        auto* r = reticleOf(index);
        ASSERT_NE(r, nullptr) << index;
        EXPECT_TRUE(r->isVisible()) << index;
        EXPECT_EQ(r->getCloseButton() != nullptr, mapped) << index;
        EXPECT_EQ(r->getSpinner() != nullptr, target) << index;
        EXPECT_EQ(r->isLearnTarget(), target) << index;
        if (r->getCloseButton() != nullptr) {
            EXPECT_TRUE(r->getCloseButton()->isVisible()) << index;
            // Being visible is not enough: a child outside its parent's bounds is clipped and gets
            // no clicks.
            EXPECT_TRUE(r->getLocalBounds().contains(r->getCloseButton()->getBounds())) << index;
        }
        if (r->getSpinner() != nullptr) {
            EXPECT_TRUE(r->getLocalBounds().contains(r->getSpinner()->getBounds())) << index;
        }
    }
    for (int i = 0; i < 12; ++i)
        editor->getPerFrame().tick();
    test_support::savePng(editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f),
                          juce::File(LYRANT_EDITOR_RENDER_DIR), "midi-learn-effect-reopened");

    auto* r = reticleOf(67);
    // No learn command was sent since the editor was reopened, so the cross has to be connected
    // from the start.
    r->buttonClicked(r->getCloseButton());
    ASSERT_TRUE(learnPumpUntil([&] { return !mappings()->isMapped(67); }));
    // Checked with no further pumping, so the cross has to be gone as soon as the mapping is.
    EXPECT_EQ(r->getCloseButton(), nullptr);
}
