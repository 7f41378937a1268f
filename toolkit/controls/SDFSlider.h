// A vertical slider bound to one parameter. The subclass maps a y coordinate
// in the slider to a normalised value (positionToValue) and paints; this
// class handles the mouse and the protocol with the core.
//
// While the user moves it, the slider sets the parameter live through the
// ParameterChanger inside one host gesture (beginGesture ... endGesture).
// When the movement is over it records one ParamChangeAction, from the value
// at the press to the final value, through ActionHandler::addToHistory with
// melding allowed, so quick repeated moves become one undo step.
//
// - One pointer at a time: presses of others are ignored until it is
//   released.
// - A press inside the track jumps the value to the pointer and starts a
//   drag; with shift held at the press the drag is relative instead (0.002
//   per pixel, upwards increasing). Presses outside the track are ignored.
// - Ctrl at the press resets the parameter to its default in one gesture;
//   the reset is recorded at mouse-up like a drag.
// - The wheel (inside the track) moves 0.1 per unit of vertical delta, 0.02
//   with shift; outside a drag each turn is one gesture and one recorded
//   step. A zero delta is ignored.
// - The slider does not look at the parameter's lock.
//
// Message thread only.
#pragma once

#include "toolkit/widgets/Widget.h"

#include <memory>

class AbstractAction;

class SDFSlider : public Widget, public ActionInvoker, public UsesParameters {
public:
    SDFSlider() = default;

    // value := the parameter's value when a reader is bound; no repaint.
    void refresh() override;
    // The own parameter only: value := v, repainting when it differs.
    void parameterChanged(int index, float value) override;
    // Called after every change the user makes; nothing here.
    virtual void valueChanged(float value);
    // A ParamChangeAction of the slider's changer.
    virtual std::shared_ptr<AbstractAction> makeAction(int index, float oldValue, float newValue);
    // The normalised value (within 0..1) for a y coordinate in the slider.
    virtual float positionToValue(int localY) = 0;

    void setTrackBounds(juce::Rectangle<int> bounds);
    juce::Rectangle<int> getTrackBounds() const { return trackBounds; }
    float getValue() const { return value; }
    bool isDragging() const { return dragging; }

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    // What the three above do, by the event's input-source index: the
    // slider follows the pointer that pressed in the track until it is
    // released and ignores every other pointer meanwhile.
    void pointerDown(int sourceIndex, const juce::MouseEvent& e);
    void pointerDrag(int sourceIndex, const juce::MouseEvent& e);
    void pointerUp(int sourceIndex, const juce::MouseEvent& e);
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

protected:
    void setAndNotify(float v);
    void record(float oldValue, float newValue);

    juce::Rectangle<int> trackBounds;
    float value = 0.0f;
    bool dragging = false;
    int pressScreenY = 0;
    float dragStartValue = 0.0f;
    bool relative = false;
    float valueAtPress = 0.0f;
    // The pointer that pressed in the track, until its release.
    MouseSourceTracker tracker;
};
