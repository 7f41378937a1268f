// A knob bound to one parameter (RotaryBase), and the knob painted from a
// strip of 256 frames with an optional caption (SDFRotary).
//
// The knob is turned by vertical dragging (75 x sensitivity per pixel,
// upwards increasing; with shift 1 x for a continuous knob, 5 x for a
// stepped or snapping one) and by the wheel (0.3 per unit of vertical delta,
// 0.02 with shift; a zero delta is ignored). It can be stepped (n >= 2 evenly
// spaced values) or snap to chosen values: mode 1 to the nearest snap value
// (ascending table), mode 2 to a snap value within the tolerance; shift
// turns snapping off while it is held. A stepped or snapping knob
// accumulates drags and wheel turns in an unquantised position.
//
// Protocol with the core: a drag, or a wheel turn outside a drag, is one
// host gesture (begin, live sets, end) and one ParamChangeAction recorded
// through ActionHandler::addToHistory with melding allowed. Ctrl at the
// press resets to the default in one gesture and records nothing. A click
// on the value text (at most 2 pixels of movement) opens an inline editor;
// a committed new text is performed as one action through
// ActionHandler::perform. While the parameter is locked the mouse does
// nothing. An outside change of the parameter closes an open inline editor
// without applying it.
//
// Message thread only.
#pragma once

#include "toolkit/text/InlineEditor.h"
#include "toolkit/widgets/Widget.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AbstractAction;

class RotaryBase : public Widget, public InlineEditor::Listener, public ActionInvoker, public UsesParameters {
public:
    using EditorCustomiser = std::function<void(juce::TextEditor*)>;

    RotaryBase();

    // value and unquantised := the parameter's value, step-quantised when
    // stepped; no repaint.
    void refresh() override;
    void parameterChanged(int index, float value) override;
    virtual juce::String getValueText();
    void inlineEditorClosed(InlineEditor& editor, bool accepted, const juce::String& text) override;
    // Called after every change the user makes; nothing here.
    virtual void valueChanged(float value);
    virtual std::shared_ptr<AbstractAction> makeAction(int index, float oldValue, float newValue);

    void setKnobBounds(juce::Rectangle<int> bounds);
    juce::Rectangle<int> getKnobBounds() const { return knobBounds; }
    void setValueTextBounds(juce::Rectangle<int> bounds);
    juce::Rectangle<int> getValueTextBounds() const { return valueTextBounds; }
    bool isValueTextShown() const { return valueTextShown; }
    void setValueTextShown(bool shown);
    void setValueTextFont(const juce::Font& font);
    void setValueTextColour(juce::Colour colour);
    void setEditorCustomiser(EditorCustomiser customiser) { editorCustomiser = std::move(customiser); }
    // n steps (n >= 2), or none for a continuous knob; value and unquantised
    // become the step-quantised value. A count below 2 has no evenly spaced
    // values and is refused (the stepping stays as it was): false.
    bool setNumSteps(std::optional<int> n);
    std::optional<int> getNumSteps() const { return steps; }
    void setSnapMode(int mode) { snapMode = mode; }
    void setSnapTolerance(float tolerance) { snapTolerance = tolerance; }
    void setSensitivity(float s) { sensitivity = s; }
    void addSnapValue(float v) { snapValues.push_back(v); }
    bool hitTestValueText(juce::Point<int> p) const { return valueTextShown && valueTextBounds.contains(p); }

    float getValue() const { return value; }
    float getUnquantised() const { return unquantised; }
    bool isDragging() const { return dragging; }
    InlineEditor& getInlineEditor() { return editor; }

    void showInlineEditor();
    // Stepped: the step value; else snapped by the snap mode unless fine.
    float quantise(float v, bool fine) const;
    // min(n - 1, int(v x n)) / (n - 1); n >= 2.
    static float quantiseToSteps(float v, int n);

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint(juce::Graphics& g) override;

protected:
    bool isLocked() const;
    bool isSteppedOrSnapping() const { return steps.has_value() || snapMode == 1 || snapMode == 2; }
    void notifyHost();
    void paintValueText(juce::Graphics& g);

    InlineEditor editor{this};
    float value = 0.0f;
    float unquantised = 0.0f;
    bool dragging = false;
    int lastScreenY = 0;
    float sensitivity = 0.0001f;
    std::optional<int> steps;
    int snapMode = 0;
    float snapTolerance = 0.025f;
    std::vector<float> snapValues;
    juce::Rectangle<int> knobBounds;
    bool valueTextShown = true;
    juce::Rectangle<int> valueTextBounds;
    juce::Colour valueTextColour;
    juce::Font valueTextFont;
    bool textClickPending = false;
    int trackedSource = -1;
    EditorCustomiser editorCustomiser;
    float valueAtPress = 0.0f;
};

class SDFRotary : public RotaryBase {
public:
    SDFRotary() = default;

    // The strip's frame for a value: clamp(int(value x 255), 0, 255).
    static int frameForValue(float value);
    // The first image at least target pixels high, else the last; null for
    // an empty list.
    static juce::Image* chooseResolution(const std::vector<juce::Image*>& images, int target);

    // One strip of 256 frames side by side, each frameWidth x frameHeight.
    void setFilmstrip(const juce::Image& strip, int frameWidth, int frameHeight);
    // The same strip at several resolutions, smallest first, square frames;
    // borrowed: the images must outlive the rotary.
    void setFilmstrips(const std::vector<juce::Image*>& strips);
    void setLabel(const juce::String& text);
    const juce::String& getLabel() const { return label; }
    void setLabelColour(juce::Colour colour);
    void setLabelBackground(juce::Colour colour);
    void setLabelFont(const juce::Font& font);
    void setLabelBounds(juce::Rectangle<int> bounds);

    void paint(juce::Graphics& g) override;

private:
    juce::Image filmstrip;
    int frameWidth = 0;
    int frameHeight = 0;
    juce::String label;
    juce::Colour labelColour;
    juce::Colour labelBackground;
    juce::Rectangle<int> labelBounds;
    juce::Font labelFont;
    std::vector<juce::Image*> filmstrips;
};
