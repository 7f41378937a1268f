/*
 * Turns mouse, key and focus events into a look state and the pressed, clicked and released calls,
 * which the derived buttons pass to listeners or use to flip or select. The mouse overrides
 * forward to pointerDown, pointerDrag and pointerUp, which share the tracker to follow one
 * pointer's press. A callback may delete the button, so code that touches members after one first
 * checks a SafePointer or the result of the listener call.
 */
#include "toolkit/buttons/PlainButtons.h"

#include "toolkit/theme/Palette.h"

namespace cdsp {

// ---- Button

Button::Button() {
    setWantsKeyboardFocus(true);
    // A click leaves the keyboard focus where it was: Return after a click
    // must not click the button again.
    setMouseClickGrabsKeyboardFocus(false);
}

Button::~Button() = default;

bool Button::isFocusOutlineShown() const {
    // focusLost leaves the flag set, so the flag alone does not prove focus; the current focus has
    // to be asked for as well.
    return focusOutline && isEnabled() && hasKeyboardFocus(true);
}

bool Button::hitTestButton(juce::Point<int>) {
    return true;
}

// Look changes pass through here, so repeated mouse moves over the button cause no repaint.
void Button::setState(int newState) {
    if (newState != state) {
        state = newState;
        repaint();
    }
}

void Button::updateState(bool isDown, bool isOver) {
    if (!isEnabled())
        setState(normal);
    else if (isDown && !isCurrentlyBlockedByAnotherModalComponent())
        setState(down);
    else
        setState(isOver ? over : normal);
}

bool Button::isInside(juce::Point<int> p) {
    // The bounds are tested first, so hitTestButton is asked just about positions inside them.
    return getLocalBounds().contains(p) && hitTestButton(p) && !isCurrentlyBlockedByAnotherModalComponent();
}

void Button::paintFocusHighlight(juce::Graphics& g) {
    g.setColour(ColourPalette(2));
    g.fillRect(getLocalBounds());
}

void Button::hover(juce::Point<int> p) {
    setState(isInside(p) && isEnabled() ? over : normal);
}

void Button::pointerDown(int sourceIndex, juce::Point<int> p, bool leftButton) {
    // Captured before the checks below, so a press they reject, such as one with the right button,
    // still occupies the tracker until that pointer's release.
    if (!tracker.capture(sourceIndex))
        return;
    if (!isEnabled() || !leftButton || !isInside(p))
        return;
    setState(down);
    SafePointer<Button> self(this);
    pressed();
    // Evaluated afresh because pressed() may have changed things: a button disabled meanwhile goes
    // to normal, and one now blocked by a modal component goes to over.
    if (self != nullptr)
        updateState(true, true);
}

void Button::pointerDrag(int sourceIndex, juce::Point<int> p, bool leftButton) {
    // Only the pointer that pressed counts (a copy answers whether it is
    // the tracked one without freeing it).
    MouseSourceTracker probe = tracker;
    if (!probe.release(sourceIndex))
        return;
    if (!isEnabled())
        setState(normal);
    else if (leftButton && !isCurrentlyBlockedByAnotherModalComponent())
        setState(down);
    else
        setState(isInside(p) ? over : normal);
}

void Button::pointerUp(int sourceIndex, juce::Point<int> p, bool leftButton) {
    // The tracker is freed before any callback runs and before the early returns, so the next
    // press can be captured whatever happens below.
    if (!tracker.release(sourceIndex))
        return;
    if (!isEnabled() || !leftButton)
        return;
    // Taken before the callbacks, and used again afterwards for the final look.
    const bool inside = isInside(p);
    SafePointer<Button> self(this);
    if ((state == over || state == down) && inside)
        clicked();
    if (self == nullptr)
        return;
    // Follows clicked() and also runs when the release was outside, where no click is made.
    released();
    if (self != nullptr)
        updateState(false, inside);
}

void Button::mouseMove(const juce::MouseEvent& e) {
    hover(e.getPosition());
}

void Button::mouseEnter(const juce::MouseEvent& e) {
    hover(e.getPosition());
}

void Button::mouseExit(const juce::MouseEvent&) {
    setState(normal);
}

void Button::mouseDown(const juce::MouseEvent& e) {
    pointerDown(e.source.getIndex(), e.getPosition(), e.mods.isLeftButtonDown());
}

void Button::mouseDrag(const juce::MouseEvent& e) {
    pointerDrag(e.source.getIndex(), e.getPosition(), e.mods.isLeftButtonDown());
}

void Button::mouseUp(const juce::MouseEvent& e) {
    // In a mouse-up event JUCE's modifiers still include the button being released, so this tells
    // which one it was.
    pointerUp(e.source.getIndex(), e.getPosition(), e.mods.isLeftButtonDown());
}

void Button::enablementChanged() {
    repaint();
}

bool Button::keyPressed(const juce::KeyPress& key) {
    // Only a button the Tab key focused (it shows so) takes Return.
    if (!isEnabled() || !focusOutline || key.getKeyCode() != juce::KeyPress::returnKey)
        return false;
    clicked();
    // Touches no member, since clicked() may have deleted the button.
    return true;
}

void Button::focusGained(FocusChangeType cause) {
    focusOutline = cause == focusChangedByTabKey;
    repaint();
}

void Button::focusLost(FocusChangeType) {
    const auto r = getLocalBounds().expanded(2);
    repaint(r.getX(), r.getY(), std::max(0, r.getWidth()), std::max(0, r.getHeight()));
}

// ---- PushButton

void PushButton::pressed() {
    listeners.call(*this, [this](Listener& l) { l.buttonPressed(this); });
}

void PushButton::clicked() {
    listeners.call(*this, [this](Listener& l) { l.buttonClicked(this); });
}

void PushButton::released() {
    listeners.call(*this, [this](Listener& l) { l.buttonReleased(this); });
}

// ---- ToggleButton

void ToggleButton::clicked() {
    // A false result means the button is gone, so clickingToggles must not be read after it.
    if (!listeners.call(*this, [this](Listener& l) { l.toggleButtonClicked(this); }))
        return;
    if (clickingToggles)
        setToggleState(!toggleState, true);
}

void ToggleButton::setToggleState(bool newState, bool notify) {
    if (newState == toggleState)
        return;
    toggleState = newState;
    repaint();
    // The state is stored before this, so a listener asking getToggleState gets the new one.
    // newState is a copy, so later listeners receive the same value even if an earlier one changes
    // the state again.
    if (notify)
        listeners.call(*this, [this, newState](Listener& l) { l.toggleStateChanged(this, newState); });
}

// ---- RadioButton

RadioButton::RadioButton(int group, int idx) : groupId(group), index(idx) {}

void RadioButton::select(bool notify) {
    selected = true;
    if (auto* parent = getParentComponent()) {
        // Looks at direct children of the same parent; a radio button inside a nested container is
        // not reached. Without a parent, just this button changes.
        for (auto* child : parent->getChildren()) {
            auto* sibling = dynamic_cast<RadioButton*>(child);
            if (sibling != nullptr && sibling != this && sibling->groupId == groupId && sibling->selected) {
                sibling->selected = false;
                sibling->repaint();
            }
        }
    }
    repaint();
    // Comes last for two reasons: listeners see the group with the old selection already cleared,
    // and nothing is touched after a callback that may delete the button.
    if (notify)
        listeners.call(*this, [this](Listener& l) { l.radioButtonSelected(this, groupId, index); });
}

void RadioButton::setSelected(bool notify) {
    if (!selected)
        select(notify);
}

void RadioButton::deselect() {
    if (selected) {
        selected = false;
        repaint();
    }
}

void RadioButton::clicked() {
    // Clicking the selected button does nothing, so a click cannot leave the group without a
    // selection.
    if (!selected)
        select(true);
}

bool RadioButton::keyPressed(const juce::KeyPress& key) {
    if (!focusOutline || key.getKeyCode() != juce::KeyPress::returnKey)
        return false;
    if (!selected)
        select(true);
    return true;
}

} // namespace cdsp
