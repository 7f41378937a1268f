/*
 * Drives a MetroBox on parameter 5 of a FakeCore and checks which step it shows and what each edit
 * sends to the core. Edits arrive by wheel, by ctrl-click and through
 * ComboBase::popupMenuFinished; the core logs the resulting calls and keeps the actions, whose old
 * and new values span() reads back. Writing core.values tells the box nothing, so a test follows
 * it with refresh() or calls parameterChanged() itself. The fixture's tests need no window; the
 * last test opens a real menu on the desktop.
 */
#include "ControlTestSupport.h"
#include "ToolkitTestSupport.h"
#include "toolkit/controls/ComboBase.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace control_test;

namespace {

// Headless the menu cannot open: the press that would show it is stood in
// for by setting its state directly.
struct TestBox : MetroBox {
    void pressForMenu() {
        // The step saved here becomes the old value of the edit, so it must be taken before the
        // parameter moves.
        stepAtPress = step;
        pressed = true;
    }
};

struct ChoiceBoxTest : ::testing::Test {
    ChoiceBoxTest() {
        box.setSize(80, 20);
        box.bind(&listeners, &core, &core);
        box.setActionHandler(&core);
        box.addParameter(5);
    }
    void wheelBy(float dx, float dy, juce::ModifierKeys mods = {}) {
        box.mouseWheelMove(mouseAt(box, {5, 5}, mods), wheel(dx, dy));
    }
    // Declared before the box so that both outlive it: members are destroyed in reverse order.
    FakeCore core;
    ParameterListenerRegistry listeners;
    TestBox box;
};

} // namespace

TEST_F(ChoiceBoxTest, StepsOfValues) {
    // Four steps cut the range into equal quarters: 0.24 * 4 = 0.96 is step 0, 0.25 * 4 = 1 is
    // step 1, and 1.0, which would give 4, is held at 3.
    for (auto [v, s] : {std::pair{0.24f, 0}, {0.25f, 1}, {0.74f, 2}, {1.0f, 3}, {0.0f, 0}}) {
        core.values[5] = v;
        box.refresh();
        EXPECT_EQ(box.getStep(), s) << v;
    }
    box.parameterChanged(5, 0.5f);
    EXPECT_EQ(box.getStep(), 2);
    // Parameter 6 is not the bound one, so its change leaves the step alone.
    box.parameterChanged(6, 0.0f);
    EXPECT_EQ(box.getStep(), 2);
}

TEST_F(ChoiceBoxTest, WheelStepsAndEndsStillPerform) {
    core.values[5] = 1.0f;
    box.refresh();
    wheelBy(0, -1); // down at the last step: stays, still one action 3 -> 3
    EXPECT_EQ(box.getStep(), 3);
    EXPECT_EQ(joined(core.calls), "perform+meld begin set end");
    EXPECT_EQ(core.span(core.actions.at(0).first), std::make_pair(1.0f, 1.0f));

    core.clear();
    // A positive vertical delta moves toward step 0: 3 to 2 to 1. A step is sent as step / (4 -
    // 1), so the second turn goes from 2/3 to 1/3.
    wheelBy(0, 1);
    wheelBy(0, 1);
    EXPECT_EQ(box.getStep(), 1);
    EXPECT_FLOAT_EQ(core.sets.at(1), 1.0f / 3.0f);
    EXPECT_EQ(core.span(core.actions.at(1).first).first, 2.0f / 3.0f);

    // Shift: the horizontal delta when there is one, else the vertical.
    core.clear();
    wheelBy(-1, 0, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ(box.getStep(), 2);
    wheelBy(0, 1, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ(box.getStep(), 1);
    EXPECT_EQ(core.actions.size(), 2u);

    // A zero delta is no turn (it used to step back).
    core.clear();
    wheelBy(0, 0);
    wheelBy(0, 0, juce::ModifierKeys::shiftModifier);
    wheelBy(0.5f, 0); // without shift only the vertical counts
    EXPECT_EQ(box.getStep(), 1);
    EXPECT_TRUE(core.calls.empty());
}

TEST_F(ChoiceBoxTest, CtrlClickSelectsTheDefault) {
    // 0.6 * 4 = 2.4 selects step 2; the value sent is that step's own 2/3, not 0.6.
    core.defaultValue = 0.6f; // step 2
    box.mouseDown(mouseAt(box, {5, 5}, leftCtrl));
    EXPECT_EQ(box.getStep(), 2);
    EXPECT_TRUE(box.isPopupShowing()); // until the mouse-up
    EXPECT_EQ(joined(core.calls), "perform+meld begin set end");
    EXPECT_EQ(core.span(core.actions.at(0).first), std::make_pair(0.0f, 2.0f / 3.0f));
    box.mouseUp(mouseAt(box, {5, 5}, leftCtrl));
    EXPECT_FALSE(box.isPopupShowing());
}

TEST_F(ChoiceBoxTest, MenuListsTheStepsAndItsResultIsPerformed) {
    core.values[5] = 0.3f;
    box.refresh();
    const auto menu = box.buildPopupMenu();
    juce::PopupMenu::MenuItemIterator it(menu);
    int count = 0;
    while (it.next()) {
        const auto& item = it.getItem();
        // Ids are step + 1, because result 0 means a dismissed menu.
        EXPECT_EQ(item.itemID, count + 1);
        EXPECT_EQ(item.text, "item " + juce::String(count));
        EXPECT_TRUE(item.isEnabled);
        EXPECT_EQ(item.isTicked, count == 1);
        ++count;
    }
    EXPECT_EQ(count, 4);

    // The edit runs from the step at the press, even when the parameter
    // moved while the menu was open.
    box.pressForMenu();
    box.parameterChanged(5, 1.0f);
    // Result 1 selects step 0. The old value is 1/3, from step 1 at the press, although the box
    // has since moved to step 3.
    ComboBase::popupMenuFinished(1, &box);
    EXPECT_EQ(box.getStep(), 0);
    EXPECT_FALSE(box.isPopupShowing());
    EXPECT_EQ(core.span(core.actions.at(0).first), std::make_pair(1.0f / 3.0f, 0.0f));

    core.clear();
    ComboBase::popupMenuFinished(0, &box); // dismissed
    ComboBase::popupMenuFinished(3, nullptr);
    EXPECT_TRUE(core.calls.empty());
}

TEST_F(ChoiceBoxTest, FewerThanTwoStepsAreNotEdited) {
    // With one step, step / (n - 1) would be 0 / 0, so no edit may reach the core by any of the
    // three routes.
    for (int n : {1, 0}) {
        core.numSteps = n;
        core.values[5] = 0.9f;
        box.refresh();
        EXPECT_EQ(box.getStep(), 0);
        box.mouseDown(mouseAt(box, {5, 5}, leftCtrl));
        box.mouseUp(mouseAt(box, {5, 5}, leftCtrl));
        wheelBy(0, -1);
        ComboBase::popupMenuFinished(1, &box);
        EXPECT_TRUE(core.calls.empty()) << n; // never NaN to the host
        EXPECT_FALSE(box.isPopupShowing());
    }
}

TEST(OnScreenChoiceBox, MenuResultAfterTheBoxIsGoneIsDropped) {
    FakeCore core;
    ParameterListenerRegistry listeners;
    juce::Component window;
    window.setSize(200, 100);
    window.addToDesktop(0);
    window.setVisible(true);
    // Adding a child by pointer does not pass ownership, so the test can delete the box while its
    // menu is open.
    auto* box = new MetroBox();
    box->setBounds(10, 10, 80, 20);
    box->bind(&listeners, &core, &core);
    box->setActionHandler(&core);
    box->addParameter(5);
    window.addAndMakeVisible(box);
    toolkit_test::pumpMessagesUntil([&] { return box->isShowing(); }, 2000);

    box->mouseDown(mouseAt(*box, {5, 5}, left));
    EXPECT_TRUE(box->isPopupShowing());
    ASSERT_TRUE(toolkit_test::pumpMessagesUntil(
        [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }, 2000));
    delete box;
    juce::PopupMenu::dismissAllActiveMenus();
    toolkit_test::pumpMessagesUntil(
        [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 2000);
    // The predicate never holds, so only the limit ends this wait; a late menu callback gets its
    // chance to arrive before the log is checked.
    toolkit_test::pumpMessagesUntil([] { return false; }, 50);
    EXPECT_TRUE(core.calls.empty());
    window.removeFromDesktop();
}
