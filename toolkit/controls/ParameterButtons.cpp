/*
 * Turns mouse presses on a button into undoable edits of one parameter and paints the result.
 * ButtonBase filters the mouse events and calls the hooks; the toggle and radio classes change
 * their local state there, call valueChanged() and hand an action to the ActionHandler. The old
 * value in that action is copied at the press, so a release relies on the press having run first.
 * parameterChanged() works the other way and brings outside changes into the same local state,
 * which the painting classes read.
 */
#include "toolkit/controls/ParameterButtons.h"

#include "core/parameters/ActionHandler.h"
#include "core/parameters/ParameterInterfaces.h"
#include "core/parameters/UndoableActions.h"
#include "core/parameters/ValueCurves.h"
#include "core/resources/SharedResources.h"

#include <algorithm>

// ---- ButtonBase

void ButtonBase::valueChanged(float) {}

void ButtonBase::setPadding(int top, int right, int bottom, int left) {
    padding = {top, right, bottom, left};
    repaint();
}

juce::Rectangle<int> ButtonBase::getContentBounds() const {
    return padding.contentOf(getWidth(), getHeight());
}

void ButtonBase::mouseEnter(const juce::MouseEvent&) {
    over = true;
    repaint();
}

void ButtonBase::mouseExit(const juce::MouseEvent&) {
    over = false;
    repaint();
}

void ButtonBase::mouseDown(const juce::MouseEvent& e) {
    // The tracker is asked last, so a press with another mouse button or on a disabled button does
    // not claim the pointer.
    if (!isEnabled() || !e.mods.isLeftButtonDown() || !tracker.capture(e))
        return;
    down = true;
    repaint();
    buttonPressed(e);
}

void ButtonBase::mouseUp(const juce::MouseEvent& e) {
    // release() is called before the other two tests can end the method, so the tracker hears of
    // each release.
    if (!tracker.release(e) || !isEnabled() || !e.mods.isLeftButtonDown())
        return;
    down = false;
    repaint();
    // The click may delete the button.
    juce::Component::SafePointer<ButtonBase> self(this);
    buttonClicked(e);
    if (self != nullptr)
        buttonReleased(e);
}

// ---- ToggleButtonBase

void ToggleButtonBase::refresh() {
    if (parameterReader != nullptr && firstIndex >= 0)
        state = isSteppedOn(parameterReader->getValue(firstIndex), 1);
}

void ToggleButtonBase::parameterChanged(int index, float v) {
    if (index != firstIndex)
        return;
    // Compares on/off states, not raw values: a move from 0.6 to 0.9 stays on and costs no
    // repaint.
    const bool newState = isSteppedOn(v, 1);
    if (newState == state)
        return;
    state = newState;
    repaint();
}

std::shared_ptr<AbstractAction> ToggleButtonBase::makeAction(int index, bool oldState, bool newState) {
    return std::shared_ptr<AbstractAction>(
        makeParamChangeAction(parameterChanger, index, oldState ? 1.0f : 0.0f, newState ? 1.0f : 0.0f));
}

void ToggleButtonBase::perform() {
    if (actionHandler != nullptr && parameterChanger != nullptr)
        actionHandler->perform(makeAction(firstIndex, stateAtPress, state), true);
}

void ToggleButtonBase::toggleAndPerform() {
    if (over) {
        const bool newState = ctrlAtPress ? (parameterReader != nullptr
                                                 ? isSteppedOn(parameterReader->getDefaultValue(firstIndex), 1)
                                                 : state)
                                          : !state;
        // state is set before perform(), so a parameterChanged() that reports the same state back
        // finds nothing to do.
        state = newState;
        valueChanged(state ? 1.0f : 0.0f);
    }
    perform();
}

void ToggleButtonBase::buttonPressed(const juce::MouseEvent& e) {
    stateAtPress = state;
    // Kept for the release instead of being read again there: if ctrl is let go before the mouse
    // button, the release must still not toggle what the press has just reset.
    ctrlAtPress = e.mods.isCommandDown();
    if (triggerOnPress || ctrlAtPress)
        toggleAndPerform();
    repaint();
}

void ToggleButtonBase::buttonClicked(const juce::MouseEvent&) {}

void ToggleButtonBase::buttonReleased(const juce::MouseEvent&) {
    if (!triggerOnPress && !ctrlAtPress) {
        if (over) {
            state = !state;
            valueChanged(state ? 1.0f : 0.0f);
        }
        perform();
    }
    repaint();
}

// ---- RadioButtonBase

Widget* RadioButtonBase::create() {
    return new RadioButtonBase();
}

// Splits 0..1 into maxPosition + 1 equal bands. With maxPosition 3, position 2 is written as 2/3
// and read back as trunc(4 x 0.667) = 2; the value 1.0 gives 4, which the min() brings down to 3.
int RadioButtonBase::selectionFor(float v) const {
    return std::max(0, std::min(maxPosition, static_cast<int>(static_cast<float>(maxPosition + 1) * v)));
}

bool RadioButtonBase::setPosition(int newPosition, int newMaxPosition) {
    // A single position would write p / 0.
    if (newMaxPosition < 1)
        return false;
    position = newPosition;
    maxPosition = newMaxPosition;
    // The same value selects another position once the count changes: 0.5 gives trunc(3 x 0.5) = 1
    // with maxPosition 2, but trunc(5 x 0.5) = 2 with maxPosition 4. So maxPosition has to be
    // stored before this line.
    if (parameterReader != nullptr && firstIndex >= 0)
        selection = selectionFor(parameterReader->getValue(firstIndex));
    return true;
}

void RadioButtonBase::parameterChanged(int index, float v) {
    // maxPosition stays 0 until setPosition() succeeds; before that no value can be mapped to a
    // position.
    if (index != firstIndex || maxPosition < 1)
        return;
    const int newSelection = selectionFor(v);
    if (newSelection == selection)
        return;
    selection = newSelection;
    repaint();
}

std::shared_ptr<AbstractAction> RadioButtonBase::makeAction(int index, int oldPosition, int newPosition) {
    // Divides by maxPosition without a check. perform() rules out 0 before it calls; a new caller
    // must do the same.
    const float n = static_cast<float>(maxPosition);
    return std::shared_ptr<AbstractAction>(makeParamChangeAction(
        parameterChanger, index, static_cast<float>(oldPosition) / n, static_cast<float>(newPosition) / n));
}

void RadioButtonBase::perform() {
    // Without a position table (maxPosition < 1) there is no value to write.
    if (actionHandler != nullptr && parameterChanger != nullptr && maxPosition >= 1)
        actionHandler->perform(makeAction(firstIndex, selectionAtPress, selection), false);
}

void RadioButtonBase::selectAndPerform() {
    if (over) {
        if (ctrlAtPress) {
            if (parameterReader != nullptr && maxPosition >= 1)
                selection = selectionFor(parameterReader->getDefaultValue(firstIndex));
        } else {
            selection = position;
        }
        // Passes the position number, such as 2.0, not the normalised value that the action
        // writes.
        valueChanged(static_cast<float>(selection));
    }
    perform();
}

void RadioButtonBase::buttonPressed(const juce::MouseEvent& e) {
    selectionAtPress = selection;
    ctrlAtPress = e.mods.isCommandDown();
    if (triggerOnPress || ctrlAtPress)
        selectAndPerform();
}

void RadioButtonBase::buttonClicked(const juce::MouseEvent&) {}

void RadioButtonBase::buttonReleased(const juce::MouseEvent&) {
    // The press has already acted in these cases; going on would hand over a second action for one
    // click.
    if (triggerOnPress || ctrlAtPress)
        return;
    if (over) {
        selection = position;
        valueChanged(static_cast<float>(selection));
    }
    perform();
}

// ---- SDFButton

Widget* SDFButton::create() {
    return new SDFButton();
}

void SDFButton::setImages(const juce::Image& offIn, const juce::Image& onIn, const juce::Image& downIn,
                          const juce::Image& overIn) {
    offImage = offIn;
    onImage = onIn;
    downImage = downIn;
    overImage = overIn;
    repaint();
}

void SDFButton::paint(juce::Graphics& g) {
    const juce::Image* image = &offImage;
    // Pressed wins over on, and on wins over hover, so the hover image appears only on a button
    // that is off. Hover alone falls back to the off image; a missing on or down image paints
    // nothing.
    if (down)
        image = &downImage;
    else if (state)
        image = &onImage;
    else if (over && overImage.isValid())
        image = &overImage;
    if (!image->isValid())
        return;
    const auto area = getContentBounds();
    g.drawImage(*image, area.getX(), area.getY(), area.getWidth(), area.getHeight(), 0, 0, image->getWidth(),
                image->getHeight());
}

// ---- SVGToggleButton

SVGToggleButton::SVGToggleButton() {
    // The painted result is cached and reused until repaint() is called, so a change to anything
    // that paint() reads must be followed by a repaint.
    setBufferedToImage(true);
}

Widget* SVGToggleButton::create() {
    return new SVGToggleButton();
}

void SVGToggleButton::setDrawables(const juce::String& offName, const juce::String& offOverName,
                                   const juce::String& offDownName, const juce::String& onName,
                                   const juce::String& onOverName, const juce::String& onDownName) {
    // Each slot owns its own copy. The slots are filled in order, so when one lookup throws, those
    // before it already hold their new drawables.
    auto take = [](std::unique_ptr<juce::Drawable>& slot, const juce::String& name) {
        if (name.isNotEmpty())
            slot = SvgResourceHolder::getInstance()->getDrawableCopy(name);
    };
    take(off, offName);
    take(offOver, offOverName);
    take(offDown, offDownName);
    take(on, onName);
    take(onOver, onOverName);
    take(onDown, onDownName);
    repaint();
}

// The pointer stays owned by the button and is valid until setDrawables() replaces that slot. A
// missing hover drawable falls back to the normal one, a missing pressed one does not.
juce::Drawable* SVGToggleButton::getDrawableToPaint() const {
    const auto& normal = state ? on : off;
    const auto& hover = state ? onOver : offOver;
    const auto& pressed = state ? onDown : offDown;
    if (down)
        return pressed.get();
    if (over && hover != nullptr)
        return hover.get();
    return normal.get();
}

void SVGToggleButton::paint(juce::Graphics& g) {
    auto* drawable = getDrawableToPaint();
    if (drawable == nullptr)
        return;
    const auto area = getContentBounds().toFloat();
    const auto content = drawable->getDrawableBounds();
    // An empty content size would divide by zero in the scale below.
    if (content.isEmpty() || area.isEmpty())
        return;
    // Cover the area: the larger scale, centred.
    const float scale = std::max(area.getWidth() / content.getWidth(), area.getHeight() / content.getHeight());
    // Moves the content's centre to the origin, scales there, then moves it to the centre of the
    // area. Content of 24 x 24 in an area of 48 x 30 gets scale max(2, 1.25) = 2 and is drawn 48 x
    // 48, reaching 9 pixels beyond the area at top and bottom.
    const auto transform = juce::AffineTransform::translation(-content.getCentreX(), -content.getCentreY())
                               .scaled(scale)
                               .translated(area.getCentreX(), area.getCentreY());
    drawable->draw(g, 1.0f, transform);
}
