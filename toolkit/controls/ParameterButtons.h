// Buttons bound to one parameter.
//
// ButtonBase turns the pointer into three hooks (pressed, clicked,
// released), following one pointer from press to release, and keeps the
// hover, pressed and padding state that painting needs. Only the left
// button of an enabled button acts.
//
// ToggleButtonBase is a two-state button: on while the parameter's
// normalised value is at least 0.5; it writes 0.0 or 1.0.
// RadioButtonBase is one position of a stepped parameter with positions
// 0..maxPosition (maxPosition >= 1): the value v selects
// min(maxPosition, trunc((maxPosition + 1) x v)); position p writes
// p / maxPosition.
//
// A button never writes its parameter directly: each edit is a
// ParamChangeAction from the value before to the value after, handed to
// ActionHandler::perform (toggles with melding allowed, radio buttons
// without). Without triggerOnPress a button acts at the release, and only
// changes its state when the pointer is still over it (the action is
// performed all the same); with triggerOnPress, or with ctrl held (which
// selects the parameter's default), it acts at the press.
//
// SDFButton paints one of four images (off, on, over, down), given through
// setImages; SVGToggleButton paints one of six package drawables.
//
// Message thread only.
#pragma once

#include "toolkit/controls/ButtonPadding.h"
#include "toolkit/widgets/Widget.h"

#include <memory>

class AbstractAction;

class ButtonBase : public Widget, public ActionInvoker, public UsesParameters {
public:
    ButtonBase() = default;

    void refresh() override {}
    // The button changed what it shows, before the action is performed.
    virtual void valueChanged(float newValue);
    virtual void buttonPressed(const juce::MouseEvent& e) = 0;
    virtual void buttonClicked(const juce::MouseEvent& e) = 0;
    virtual void buttonReleased(const juce::MouseEvent& e) = 0;

    void setTriggerOnPress(bool trigger) { triggerOnPress = trigger; }
    bool getTriggerOnPress() const { return triggerOnPress; }
    bool isDown() const { return down; }
    bool isOver() const { return over; }
    void setPadding(int top, int right, int bottom, int left);
    // The local bounds less the padding, never of negative size.
    juce::Rectangle<int> getContentBounds() const;

    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

protected:
    bool triggerOnPress = false;
    bool down = false;
    bool over = false;
    ButtonPadding padding;
    MouseSourceTracker tracker;
};

class ToggleButtonBase : public ButtonBase {
public:
    ToggleButtonBase() = default;

    // state := the parameter's value >= 0.5; no repaint.
    void refresh() override;
    void parameterChanged(int parameterIndex, float normalisedValue) override;
    virtual std::shared_ptr<AbstractAction> makeAction(int parameterIndex, bool oldState, bool newState);

    void buttonPressed(const juce::MouseEvent& e) override;
    void buttonClicked(const juce::MouseEvent& e) override;
    void buttonReleased(const juce::MouseEvent& e) override;

    bool getState() const { return state; }

protected:
    void toggleAndPerform();
    void perform();

    bool state = false;
    bool ctrlAtPress = false;
    bool stateAtPress = false;
};

class RadioButtonBase : public ButtonBase {
public:
    RadioButtonBase() = default;

    static Widget* create();

    void parameterChanged(int parameterIndex, float normalisedValue) override;
    virtual std::shared_ptr<AbstractAction> makeAction(int parameterIndex, int oldPosition, int newPosition);

    // This button stands for position (0..maxPosition); with a reader bound
    // the selection is read from the parameter at once. A maxPosition below
    // 1 has no value per position and is refused (nothing changes): false.
    bool setPosition(int position, int maxPosition);
    int getPosition() const { return position; }
    int getSelection() const { return selection; }
    bool isSelected() const { return selection == position; }

    void buttonPressed(const juce::MouseEvent& e) override;
    void buttonClicked(const juce::MouseEvent& e) override;
    void buttonReleased(const juce::MouseEvent& e) override;

protected:
    int selectionFor(float v) const;
    void selectAndPerform();
    void perform();

    int selection = 0;
    int position = 0;
    bool ctrlAtPress = false;
    int maxPosition = 0;
    int selectionAtPress = 0;
};

class SDFButton : public ToggleButtonBase {
public:
    // All four images empty: no package holds default button bitmaps, so
    // they are given through setImages.
    SDFButton() = default;

    static Widget* create();

    void setImages(const juce::Image& off, const juce::Image& on, const juce::Image& down, const juce::Image& over);
    void paint(juce::Graphics& g) override;

private:
    juce::Image offImage, onImage, overImage, downImage;
};

class SVGToggleButton : public ToggleButtonBase {
public:
    SVGToggleButton();

    static Widget* create();

    // Package paths ("framework/checked.svg"); an empty name keeps the
    // drawable in that place. Throws when no package holds a path.
    void setDrawables(const juce::String& off, const juce::String& offOver, const juce::String& offDown,
                      const juce::String& on, const juce::String& onOver, const juce::String& onDown);
    void paint(juce::Graphics& g) override;

    // The drawable that paint uses for the current state (null: nothing).
    juce::Drawable* getDrawableToPaint() const;

private:
    std::unique_ptr<juce::Drawable> off, offOver, offDown, on, onOver, onDown;
};
