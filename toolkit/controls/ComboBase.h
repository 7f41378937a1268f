// A choice box bound to one stepped parameter with n >= 2 steps
// (ComboBase: behaviour only; MetroBox: a plain look).
//
// The box shows step min(n - 1, trunc(n x v)) of the parameter's value v
// and writes step s as s / (n - 1); n is read from the parameter reader
// whenever it is needed. A press opens a popup menu of the steps (the
// current one ticked) at the box; ctrl-press resets to the default step;
// the wheel steps forward (delta < 0) or back (delta > 0), using the
// horizontal delta with shift when there is one; a zero delta is ignored.
// Each edit is a ParamChangeAction from the step at the press or wheel turn,
// performed through ActionHandler::perform with melding allowed. A
// parameter with fewer than 2 steps is not edited at all.
//
// A menu result arriving after the box was deleted is dropped. Disabled
// boxes still react to the mouse.
//
// Message thread only.
#pragma once

#include "toolkit/widgets/Widget.h"

#include <memory>

class AbstractAction;

class ComboBase : public Widget, public ActionInvoker, public UsesParameters {
public:
    ComboBase() = default;

    // step := the step of the parameter's value; no repaint.
    void refresh() override;
    void parameterChanged(int parameterIndex, float normalisedValue) override;
    virtual std::shared_ptr<AbstractAction> makeAction(int parameterIndex, int oldStep, int newStep);

    int getStep() const { return step; }
    bool isPopupShowing() const { return pressed; }
    bool isOver() const { return over; }
    // Performs the edit from stepAtPress to step when asked; then the press
    // is over.
    void finishEdit(bool perform);
    // One item per step: id step + 1, the step's menu text, the shown step
    // ticked.
    juce::PopupMenu buildPopupMenu() const;
    // The menu's result handler; box is null when the box is gone.
    static void popupMenuFinished(int result, ComboBase* box);

    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

protected:
    int numSteps() const;
    int stepFor(float v) const;
    void performEdit(int oldStep, int newStep);

    int step = 0;
    bool pressed = false;
    bool over = false;
    int stepAtPress = 0;
};

class MetroBox : public ComboBase {
public:
    MetroBox() = default;

    void setBackgroundColour(juce::Colour colour);
    void setTextColour(juce::Colour colour);
    void setJustification(juce::Justification j);
    void setFont(const juce::Font& f);

    // The background while over; the step's display text.
    void paint(juce::Graphics& g) override;

protected:
    juce::Colour backgroundColour;
    juce::Justification justification{juce::Justification::centredLeft};
    juce::Colour textColour;
    juce::Font font;
};
