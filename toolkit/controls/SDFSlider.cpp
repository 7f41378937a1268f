/*
 * Turns presses, drags and wheel turns into values between 0 and 1 and sends them to the parameter
 * through setAndNotify, inside paired gesture calls. The mouse overrides hand over to the pointer
 * methods, where the tracker admits one pointer, valueAtPress keeps the value an undo returns to,
 * and dragging tells the release and the wheel whether a gesture is still open. Values from
 * outside come in through parameterChanged or refresh and are not sent back.
 */
#include "toolkit/controls/SDFSlider.h"

#include "core/parameters/ActionHandler.h"
#include "core/parameters/ParameterInterfaces.h"
#include "core/parameters/UndoableActions.h"

void SDFSlider::refresh() {
    if (parameterReader != nullptr && firstIndex >= 0)
        value = parameterReader->getValue(firstIndex);
}

void SDFSlider::parameterChanged(int index, float v) {
    // setAndNotify stores the value before it calls the changer, so a notification carrying that
    // same number stops here without another repaint.
    if (index != firstIndex || v == value)
        return;
    value = v;
    repaint();
}

void SDFSlider::valueChanged(float) {}

std::shared_ptr<AbstractAction> SDFSlider::makeAction(int index, float oldValue, float newValue) {
    return std::shared_ptr<AbstractAction>(makeParamChangeAction(parameterChanger, index, oldValue, newValue));
}

void SDFSlider::setTrackBounds(juce::Rectangle<int> bounds) {
    if (bounds == trackBounds)
        return;
    trackBounds = bounds;
    repaint();
}

void SDFSlider::setAndNotify(float v) {
    // Limiting and storing come first, so valueChanged and the host receive the same number: a
    // request of 1.3 reaches both as 1.0.
    value = juce::jlimit(0.0f, 1.0f, v);
    valueChanged(value);
    repaint();
    if (parameterChanger != nullptr)
        parameterChanger->setValueNotifyingHost(firstIndex, value);
}

void SDFSlider::record(float oldValue, float newValue) {
    if (actionHandler != nullptr && parameterChanger != nullptr)
        actionHandler->addToHistory(makeAction(firstIndex, oldValue, newValue), true);
}

void SDFSlider::mouseDown(const juce::MouseEvent& e) {
    pointerDown(e.source.getIndex(), e);
}

void SDFSlider::mouseDrag(const juce::MouseEvent& e) {
    pointerDrag(e.source.getIndex(), e);
}

void SDFSlider::mouseUp(const juce::MouseEvent& e) {
    pointerUp(e.source.getIndex(), e);
}

// One pointer from press to release: a second one pressing meanwhile would
// end the first one's gesture early and lose its undo step.
void SDFSlider::pointerDown(int sourceIndex, const juce::MouseEvent& e) {
    // The track test comes before the capture, so a press outside the track does not take the
    // pointer, and its later drag and release have no effect.
    if (!trackBounds.contains(e.getPosition()) || !tracker.capture(sourceIndex))
        return;
    // Must be read before the press moves the value, because pointerUp records the step from here.
    // dragStartValue is read after the move instead.
    valueAtPress = value;
    pressScreenY = e.getScreenY();
    if (parameterChanger != nullptr)
        parameterChanger->beginGesture(firstIndex);
    if (e.mods.isCommandDown()) {
        setAndNotify(parameterReader != nullptr ? parameterReader->getDefaultValue(firstIndex) : value);
        if (parameterChanger != nullptr)
            parameterChanger->endGesture(firstIndex);
        // The reset has already closed its gesture. With dragging false, pointerDrag does nothing
        // and pointerUp skips endGesture but still records the change.
        dragging = false;
    } else {
        dragging = true;
        setAndNotify(positionToValue(e.getPosition().y));
    }
    dragStartValue = value;
    relative = e.mods.isShiftDown();
}

void SDFSlider::pointerDrag(int sourceIndex, const juce::MouseEvent& e) {
    if (!dragging || !tracker.isTracking(sourceIndex))
        return;
    // A relative drag counts from the value after the jump at the press: from 0.5, moving 100
    // pixels up gives 0.5 + 100 * 0.002 = 0.7. Screen y shrinks upwards, hence press minus
    // current.
    const float v = relative ? dragStartValue + static_cast<float>(pressScreenY - e.getScreenY()) * 0.002f
                             : positionToValue(e.getPosition().y);
    setAndNotify(v);
}

void SDFSlider::pointerUp(int sourceIndex, const juce::MouseEvent&) {
    // A release without a press in the track (or of another pointer) records
    // nothing: it would record a stale value.
    if (!tracker.release(sourceIndex))
        return;
    if (dragging && parameterChanger != nullptr)
        parameterChanger->endGesture(firstIndex);
    record(valueAtPress, value);
    dragging = false;
}

void SDFSlider::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) {
    // A zero delta (X11 sends only vertical deltas) is no turn at all.
    if (wheel.deltaY == 0.0f || !trackBounds.contains(e.getPosition()))
        return;
    // In a drag the open gesture and valueAtPress belong to the pointer, so the wheel only changes
    // the value and the release records the sum.
    const bool inDrag = dragging;
    if (!inDrag) {
        if (parameterChanger != nullptr)
            parameterChanger->beginGesture(firstIndex);
        valueAtPress = value;
    }
    setAndNotify(value + wheel.deltaY * (e.mods.isShiftDown() ? 0.02f : 0.1f));
    if (!inDrag) {
        if (parameterChanger != nullptr)
            parameterChanger->endGesture(firstIndex);
        record(valueAtPress, value);
    }
}
