// A value control that is not bound to a parameter: a double between a
// minimum and a maximum, optionally snapped to an interval, changed by
// dragging (relative, or following the pointer inside the control area),
// the wheel, the arrow keys, a reset gesture (Ctrl+click, double-click) and
// an optional text box. It paints nothing itself: subclasses draw in
// paintRotary and, while the control area is enabled, paintLinear. Values
// are shown and parsed through a LexicalConverter (optional, not owned).
//
// Listeners hear when a gesture starts, each value change, and when it
// ends. Presses count only inside the control area (grown by the grab
// margin); an empty control area takes no presses. Message thread only.
#pragma once

#include "toolkit/base/ListenerList.h"
#include "toolkit/controls/LexicalConverter.h"
#include "toolkit/widgets/Widget.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

class AbstractRotary : public juce::Component, public juce::TextEditor::Listener, public juce::SettableTooltipClient {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void rotaryDragStarted(AbstractRotary*) {}
        virtual void rotaryValueChanged(AbstractRotary*, double /*newValue*/) {}
        virtual void rotaryDragEnded(AbstractRotary*) {}
    };

    explicit AbstractRotary(LexicalConverter<double>* converter);
    ~AbstractRotary() override;

    // Values are clamped to the range and, in snap mode 1, snapped to the
    // interval; an equal value (and a value that is not a number) changes
    // nothing.
    void setValue(double v, bool notify);
    double getValue() const { return value; }
    void setMinimum(double v, bool notify);
    void setMaximum(double v, bool notify);
    double getMinimum() const { return minimum; }
    double getMaximum() const { return maximum; }
    // A negative step is ignored.
    void setInterval(double step, bool notify);
    double getInterval() const { return interval; }
    void setSnapMode(int mode, bool notify);
    int getSnapMode() const { return snapMode; }
    void setDefaultValue(std::optional<double> v);
    // Clamped and snapped as a value would be; absent when absent.
    std::optional<double> getDefaultValue() const;
    // The converter's text of the value; empty without a converter.
    juce::String getText() const;

    void setTextBoxShown(bool shown);
    bool isTextBoxShown() const { return textBoxShown; }
    void setTextBoxBounds(juce::Rectangle<int> r);
    juce::Rectangle<int> getTextBoxBounds() const { return textBoxBounds; }
    juce::TextEditor* getTextEditor() const { return textEditor.get(); }
    void setTextEntryEnabled(bool enabled);
    bool isTextEntryEnabled() const { return textEntryEnabled; }
    void setConsumeEscapeAndReturn(bool consume);
    // Commits the box's text when the user edited it.
    void commitPendingText();

    void setControlAreaEnabled(bool enabled);
    bool isControlAreaEnabled() const { return controlAreaEnabled; }
    void setControlArea(juce::Rectangle<int> r);
    juce::Rectangle<int> getControlArea() const { return controlArea; }
    void setGrabMargin(int margin);
    int getGrabMargin() const { return grabMargin; }
    // Inside the control area grown by the grab margin; never for an empty
    // (or disabled) control area.
    bool hitTestControlArea(juce::Point<int> p) const;

    void setOrientation(int o);
    int getOrientation() const { return orientation; }
    void setDragMode(int mode) { dragMode = mode; }
    int getDragMode() const { return dragMode; }
    AbstractRotary& setDragDistance(double pixels);
    double getDragDistance() const { return dragDistance; }
    AbstractRotary& setFineFactor(double factor);
    double getFineFactor() const { return fineFactor; }
    void setWheelEnabled(bool enabled) { wheelEnabled = enabled; }

    void stepUp(int steps);
    void stepDown(int steps);
    bool shouldShowFocus() const;

    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }

    virtual void paintRotary(juce::Graphics&) {}
    virtual void paintLinear(juce::Graphics&) {}
    // The text box, owned by the rotary; by default a styled text editor.
    virtual juce::TextEditor* createTextEditor();

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void focusGained(FocusChangeType cause) override;
    void focusLost(FocusChangeType cause) override;
    void textEditorTextChanged(juce::TextEditor&) override;
    void textEditorReturnKeyPressed(juce::TextEditor&) override;
    void textEditorFocusLost(juce::TextEditor&) override;

private:
    struct DragState {
        double value;
        int coordinate;
    };

    void setValueWithMode(double x, int mode, bool notify);
    // The value at a position of the control area (the current value for an
    // empty area).
    double valueAtPosition(juce::Point<int> p) const;
    int coordinateOf(juce::Point<int> p) const { return orientation == 0 ? p.y : p.x; }
    void resetToDefault();
    void updateTextBox();
    void showValueText();
    void commitText(bool byReturn);
    void dragStarted();
    void dragEnded();

    LexicalConverter<double>* converter;
    std::unique_ptr<juce::TextEditor> textEditor;
    ReentrantListenerList<Listener> listeners;
    MouseSourceTracker tracker;
    bool textBoxShown = true;
    juce::Rectangle<int> textBoxBounds;
    bool controlAreaEnabled = true;
    juce::Rectangle<int> controlArea;
    double minimum = 0.0, maximum = 1.0, value = 0.0;
    std::optional<double> defaultValue{0.0};
    double interval = 0.0;
    int orientation = 0;
    int dragMode = 0;
    int snapMode = 1;
    double dragDistance = 150.0;
    double fineFactor = 50.0;
    std::unique_ptr<DragState> dragState;
    int grabMargin = 0;
    bool textEntryEnabled = true;
    bool wheelEnabled = true;
    bool consumeEscapeAndReturn = true;
    bool textEdited = false;
    bool focusedByTab = false;

    JUCE_DECLARE_NON_COPYABLE(AbstractRotary)
};
