/*
 * Keeps a shown step in line with a parameter and turns menu choices, resets and wheel turns into
 * undoable edits. Mouse handlers first save the shown step in stepAtPress, then change step, and
 * performEdit sends the pair through makeAction to the action handler. The menu is asynchronous:
 * mouseDown returns at once and popupMenuFinished completes the edit later. MetroBox adds only
 * colours, font and painting.
 */
#include "toolkit/controls/ComboBase.h"

#include "core/parameters/ActionHandler.h"
#include "core/parameters/ParameterInterfaces.h"
#include "core/parameters/UndoableActions.h"

#include <algorithm>

int ComboBase::numSteps() const {
    return parameterReader != nullptr && firstIndex >= 0 ? parameterReader->getNumSteps(firstIndex) : 0;
}

int ComboBase::stepFor(float v) const {
    const int n = numSteps();
    if (n < 1)
        return 0;
    // With 4 steps, 0.5 gives step 2, and 1.0 gives 4, which is limited to 3. A written step reads
    // back as itself: step 1 is stored as 1/3, and 4/3 truncates to 1.
    return std::max(0, std::min(n - 1, static_cast<int>(static_cast<float>(n) * v)));
}

void ComboBase::refresh() {
    if (parameterReader != nullptr && firstIndex >= 0)
        step = stepFor(parameterReader->getValue(firstIndex));
}

void ComboBase::parameterChanged(int index, float v) {
    if (index != firstIndex)
        return;
    const int newStep = stepFor(v);
    // An edit made here has already set step, so the parameter's report of that same step causes
    // no second repaint.
    if (newStep == step)
        return;
    step = newStep;
    repaint();
}

// Needs a parameter reader and at least 2 steps, which performEdit checks first; with one step,
// last would be 0. With 5 steps, going from 1 to 3 becomes 0.25 to 0.75.
std::shared_ptr<AbstractAction> ComboBase::makeAction(int index, int oldStep, int newStep) {
    const float last = static_cast<float>(parameterReader->getNumSteps(index) - 1);
    return std::shared_ptr<AbstractAction>(makeParamChangeAction(
        parameterChanger, index, static_cast<float>(oldStep) / last, static_cast<float>(newStep) / last));
}

void ComboBase::performEdit(int oldStep, int newStep) {
    // Fewer than 2 steps: s / (n - 1) has no value; nothing is written.
    if (actionHandler == nullptr || parameterChanger == nullptr || numSteps() < 2)
        return;
    actionHandler->perform(makeAction(firstIndex, oldStep, newStep), true);
}

void ComboBase::finishEdit(bool perform) {
    if (perform)
        performEdit(stepAtPress, step);
    pressed = false;
    repaint();
}

juce::PopupMenu ComboBase::buildPopupMenu() const {
    juce::PopupMenu menu;
    const int n = numSteps();
    // Item ids start at 1 because a menu closed without a choice reports 0.
    for (int s = 0; s < n; ++s)
        menu.addItem(s + 1, parameterReader->getTextForStep(firstIndex, s), true, s == step);
    return menu;
}

void ComboBase::popupMenuFinished(int result, ComboBase* box) {
    if (box == nullptr)
        return;
    // A dismissed menu leaves step as it was and only ends the press.
    if (result > 0) {
        box->step = result - 1;
        box->performEdit(box->stepAtPress, result - 1);
    }
    box->pressed = false;
    box->repaint();
}

void ComboBase::mouseDown(const juce::MouseEvent& e) {
    stepAtPress = step;
    // At least 2 steps also means that a reader and a valid index exist, so the code below uses
    // them without further tests.
    if (numSteps() < 2) // nothing to choose, nothing to write
        return;
    if (e.mods.isCommandDown()) {
        step = stepFor(parameterReader->getDefaultValue(firstIndex));
        finishEdit(true);
    } else {
        buildPopupMenu().showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this).withMinimumWidth(getWidth()),
                                       juce::ModalCallbackFunction::forComponent(popupMenuFinished, this));
    }
    pressed = true;
}

void ComboBase::mouseUp(const juce::MouseEvent&) {
    pressed = false;
    repaint();
}

void ComboBase::mouseEnter(const juce::MouseEvent&) {
    over = true;
    repaint();
}

void ComboBase::mouseExit(const juce::MouseEvent&) {
    over = false;
    repaint();
}

void ComboBase::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) {
    // With shift the horizontal delta when there is one (X11 has none),
    // else the vertical; a zero delta is no turn (it used to step back).
    const float delta = e.mods.isShiftDown() && wheel.deltaX != 0.0f ? wheel.deltaX : wheel.deltaY;
    const int n = numSteps();
    if (delta == 0.0f || n < 2)
        return;
    stepAtPress = step;
    // Each event moves one step, however large the delta, and stops at the first and last step
    // without wrapping round.
    if (delta < 0.0f)
        step = std::min(step + 1, n - 1);
    else
        step = std::max(step - 1, 0);
    performEdit(stepAtPress, step);
    repaint();
}

void MetroBox::setBackgroundColour(juce::Colour colour) {
    backgroundColour = colour;
    repaint();
}

void MetroBox::setTextColour(juce::Colour colour) {
    textColour = colour;
    repaint();
}

void MetroBox::setJustification(juce::Justification j) {
    justification = j;
    repaint();
}

void MetroBox::setFont(const juce::Font& f) {
    font = f;
    repaint();
}

void MetroBox::paint(juce::Graphics& g) {
    if (over) {
        g.setColour(backgroundColour);
        g.fillRect(getLocalBounds());
    }
    if (parameterReader == nullptr || firstIndex < 0)
        return;
    g.setColour(textColour);
    g.setFont(font);
    g.drawText(parameterReader->getDisplayTextForStep(firstIndex, step), getLocalBounds(), justification, false);
}
