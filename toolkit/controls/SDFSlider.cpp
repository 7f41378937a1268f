#include "toolkit/controls/SDFSlider.h"

#include "core/parameters/ActionHandler.h"
#include "core/parameters/ParameterInterfaces.h"
#include "core/parameters/UndoableActions.h"

void SDFSlider::refresh() {
    if (parameterReader != nullptr && firstIndex >= 0)
        value = parameterReader->getValue(firstIndex);
}

void SDFSlider::parameterChanged(int index, float v) {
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
    pressTaken = trackBounds.contains(e.getPosition());
    if (!pressTaken)
        return;
    valueAtPress = value;
    pressScreenY = e.getScreenY();
    if (parameterChanger != nullptr)
        parameterChanger->beginGesture(firstIndex);
    if (e.mods.isCommandDown()) {
        setAndNotify(parameterReader != nullptr ? parameterReader->getDefaultValue(firstIndex) : value);
        if (parameterChanger != nullptr)
            parameterChanger->endGesture(firstIndex);
        dragging = false;
    } else {
        dragging = true;
        setAndNotify(positionToValue(e.getPosition().y));
    }
    dragStartValue = value;
    relative = e.mods.isShiftDown();
}

void SDFSlider::mouseDrag(const juce::MouseEvent& e) {
    if (!dragging)
        return;
    const float v = relative ? dragStartValue + static_cast<float>(pressScreenY - e.getScreenY()) * 0.002f
                             : positionToValue(e.getPosition().y);
    setAndNotify(v);
}

void SDFSlider::mouseUp(const juce::MouseEvent&) {
    if (dragging && parameterChanger != nullptr)
        parameterChanger->endGesture(firstIndex);
    if (pressTaken)
        record(valueAtPress, value);
    pressTaken = false;
    dragging = false;
}

void SDFSlider::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) {
    // A zero delta (X11 sends only vertical deltas) is no turn at all.
    if (wheel.deltaY == 0.0f || !trackBounds.contains(e.getPosition()))
        return;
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
