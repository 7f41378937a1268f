/*
 * Turns drags, wheel turns and typed text into the value of one parameter, and paints that value
 * as text and as a frame of a strip. mouseDown() claims a pointer and opens the host gesture,
 * mouseDrag() moves the unquantised position and derives value from it, and mouseUp() closes the
 * gesture and records the edit. Drags and wheel turns write the parameter live, so they only add
 * to the history, while typed text is written by performing its action. valueAtPress holds the old
 * value for all three.
 */
#include "toolkit/controls/RotaryBase.h"

#include "core/parameters/ActionHandler.h"
#include "core/parameters/ParameterInterfaces.h"
#include "core/parameters/UndoableActions.h"

#include <algorithm>
#include <cmath>

RotaryBase::RotaryBase() = default;

// Cuts 0..1 into n equal bands and spreads the results over the full range. With n = 5, 0.3 lies
// in band int(1.5) = 1 and becomes 1/4 = 0.25; 1.0 gives 5, is held at 4 and becomes 1.0. A step
// value maps to itself, so quantising twice does no harm.
float RotaryBase::quantiseToSteps(float v, int n) {
    const int step = std::max(0, std::min(n - 1, static_cast<int>(v * static_cast<float>(n))));
    return static_cast<float>(step) / static_cast<float>(n - 1);
}

float RotaryBase::quantise(float v, bool fine) const {
    // Steps take precedence over both snap modes, and fine does not switch them off.
    if (steps)
        return quantiseToSteps(v, *steps);
    if (snapMode == 1 && !fine) {
        // Without snap values there is nothing to snap to.
        if (snapValues.empty())
            return v;
        // The binary search needs ascending snapValues, and addSnapValue() only appends, so values
        // must be added in order. With 0, 0.5 and 1, v = 0.7 finds 1 above and 0.5 below; 0.3 is
        // not less than 0.2, so 0.5 is returned. A tie goes to the lower value.
        const auto it = std::lower_bound(snapValues.begin(), snapValues.end(), v);
        if (it == snapValues.begin())
            return *it;
        if (it == snapValues.end())
            return snapValues.back();
        const float above = *it;
        const float below = *(it - 1);
        return (above - v) < (v - below) ? above : below;
    }
    if (snapMode == 2 && !fine) {
        // The first match in the order of adding wins when the ranges of two snap values overlap.
        // With the tolerance 0.025, 0.51 is drawn to 0.5, while 0.53 matches nothing and is
        // returned as it is.
        for (float s : snapValues)
            if (s - snapTolerance <= v && v <= s + snapTolerance)
                return s;
    }
    return v;
}

bool RotaryBase::isLocked() const {
    // Without a reader the knob counts as unlocked.
    return parameterReader != nullptr && parameterReader->isLocked(firstIndex);
}

void RotaryBase::refresh() {
    if (parameterReader == nullptr || firstIndex < 0)
        return;
    value = parameterReader->getValue(firstIndex);
    if (steps)
        value = quantiseToSteps(value, *steps);
    unquantised = value;
}

void RotaryBase::parameterChanged(int index, float v) {
    if (index != firstIndex)
        return;
    // Comes before the comparison below, so even a report of an unchanged value closes the editor.
    editor.cancel();
    if (steps)
        v = quantiseToSteps(v, *steps);
    // The mouse handlers set value before notifyHost(), so a report of that same value ends here.
    if (v == value)
        return;
    value = v;
    repaint();
}

juce::String RotaryBase::getValueText() {
    return parameterReader != nullptr ? parameterReader->getValueText(firstIndex) : juce::String();
}

void RotaryBase::valueChanged(float) {}

std::shared_ptr<AbstractAction> RotaryBase::makeAction(int index, float oldValue, float newValue) {
    return std::shared_ptr<AbstractAction>(makeParamChangeAction(parameterChanger, index, oldValue, newValue));
}

void RotaryBase::setKnobBounds(juce::Rectangle<int> bounds) {
    if (bounds == knobBounds)
        return;
    knobBounds = bounds;
    repaint();
}

void RotaryBase::setValueTextBounds(juce::Rectangle<int> bounds) {
    if (bounds == valueTextBounds)
        return;
    valueTextBounds = bounds;
    // Repaints the whole component, since both the old and the new text area change; the font and
    // colour setters need only the current one.
    repaint();
}

void RotaryBase::setValueTextShown(bool shown) {
    if (shown == valueTextShown)
        return;
    valueTextShown = shown;
    repaint();
}

void RotaryBase::setValueTextFont(const juce::Font& font) {
    if (font == valueTextFont)
        return;
    valueTextFont = font;
    repaint(valueTextBounds);
}

void RotaryBase::setValueTextColour(juce::Colour colour) {
    if (colour == valueTextColour)
        return;
    valueTextColour = colour;
    repaint(valueTextBounds);
}

bool RotaryBase::setNumSteps(std::optional<int> n) {
    // Fewer than 2 steps would divide by zero in the step arithmetic.
    if (n && *n < 2)
        return false;
    steps = n;
    // Only the local value moves to a step; the parameter itself is not written. Passing none
    // leaves value where it is.
    if (steps) {
        value = quantiseToSteps(value, *steps);
        unquantised = value;
    }
    return true;
}

// Each caller has a gesture open at this point, either its own or that of the running drag. A new
// caller must open one as well.
void RotaryBase::notifyHost() {
    if (parameterChanger != nullptr)
        parameterChanger->setValueNotifyingHost(firstIndex, value);
}

void RotaryBase::mouseMove(const juce::MouseEvent& e) {
    if (isLocked())
        return;
    setMouseCursor(hitTestValueText(e.getPosition()) ? juce::MouseCursor::IBeamCursor
                                                      : juce::MouseCursor::NormalCursor);
}

void RotaryBase::mouseDown(const juce::MouseEvent& e) {
    // A trackedSource of -1 means that no pointer is held. A second finger or mouse is ignored
    // until the first one is released.
    if (isLocked() || !e.mods.isLeftButtonDown() || trackedSource != -1)
        return;
    trackedSource = e.source.getIndex();
    editor.cancel();
    const bool ctrl = e.mods.isCommandDown();
    // Ctrl is tested first, so a ctrl click on the value text resets the knob and does not open
    // the editor.
    if (ctrl) {
        textClickPending = false;
        dragging = false;
    } else if (hitTestValueText(e.getPosition())) {
        textClickPending = true;
        dragging = false;
    } else {
        textClickPending = false;
        dragging = true;
    }
    // The drag starts from the value shown, not from a remainder left by earlier turns.
    unquantised = value;
    valueAtPress = value;
    lastScreenY = e.getScreenY();
    // A click on the text writes nothing by itself and opens no gesture. For a drag mouseUp()
    // closes the gesture; for a reset it is closed below.
    if (!textClickPending && parameterChanger != nullptr)
        parameterChanger->beginGesture(firstIndex);
    if (ctrl) {
        // A reset is one host gesture and, unlike a drag, not an undo step.
        if (parameterReader != nullptr)
            value = parameterReader->getDefaultValue(firstIndex);
        valueChanged(value);
        repaint();
        notifyHost();
        if (parameterChanger != nullptr)
            parameterChanger->endGesture(firstIndex);
    }
}

void RotaryBase::mouseDrag(const juce::MouseEvent& e) {
    if (isLocked() || e.source.getIndex() != trackedSource)
        return;
    // Once the pointer has moved too far the click is lost for good, even if it comes back, and it
    // does not become a drag.
    if (textClickPending && e.getDistanceFromDragStart() > 2)
        textClickPending = false;
    if (!dragging)
        return;
    const int screenY = e.getScreenY();
    // Screen y grows downwards, so moving up gives a positive delta.
    const int delta = lastScreenY - screenY;
    lastScreenY = screenY;
    const bool shift = e.mods.isShiftDown();
    const bool quantised = isSteppedOrSnapping();
    // With the default sensitivity of 0.0001 a pixel moves the knob by 0.0075, about 133 pixels
    // for the full range. Shift makes that 0.0005 when stepped or snapping and 0.0001 otherwise.
    const float factor = sensitivity * (!shift ? 75.0f : (quantised ? 5.0f : 1.0f));
    // Starting from value would trap a stepped knob: with 5 steps at 0.5, one pixel gives 0.5075,
    // which falls back to 0.5 every time. The unquantised position keeps adding up and after 14
    // pixels reaches 0.605, which becomes 0.75.
    const float start = quantised ? unquantised : value;
    // Movement beyond either end is dropped, so the knob answers at once when the direction is
    // reversed.
    unquantised = juce::jlimit(0.0f, 1.0f, start + static_cast<float>(delta) * factor);
    value = quantise(unquantised, shift);
    valueChanged(value);
    notifyHost();
    repaint();
}

void RotaryBase::mouseUp(const juce::MouseEvent& e) {
    if (isLocked() || e.source.getIndex() != trackedSource)
        return;
    trackedSource = -1;
    // After a ctrl reset neither branch applies, because mouseDown() has already closed its
    // gesture.
    if (dragging) {
        dragging = false;
        if (parameterChanger != nullptr)
            parameterChanger->endGesture(firstIndex);
        // A click that moved nothing is no edit: no undo step, no modified mark.
        if (actionHandler != nullptr && parameterChanger != nullptr && value != valueAtPress)
            actionHandler->addToHistory(makeAction(firstIndex, valueAtPress, value), true);
    } else if (textClickPending && hitTestValueText(e.getPosition())) {
        // The release must also be over the text; otherwise the click opens nothing.
        textClickPending = false;
        showInlineEditor();
    }
    textClickPending = false;
}

void RotaryBase::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) {
    // A zero delta (X11 sends only vertical deltas) is no turn at all.
    if (isLocked() || wheel.deltaY == 0.0f)
        return;
    editor.cancel();
    // A wheel turn during a drag joins it: the drag's gesture stays the only one, and valueAtPress
    // keeps the value from before the drag, so both end up in one undo step.
    const bool inDrag = dragging;
    if (!inDrag) {
        if (parameterChanger != nullptr)
            parameterChanger->beginGesture(firstIndex);
        valueAtPress = value;
    }
    const bool shift = e.mods.isShiftDown();
    const float start = isSteppedOrSnapping() ? unquantised : value;
    // A deltaY of 0.1 adds 0.03, or 0.002 with shift. On a knob with 5 steps at 0.5 it takes four
    // such turns to reach 0.62 and so the step 0.75.
    unquantised = juce::jlimit(0.0f, 1.0f, start + wheel.deltaY * (shift ? 0.02f : 0.3f));
    value = quantise(unquantised, shift);
    valueChanged(value);
    repaint();
    notifyHost();
    if (!inDrag) {
        if (parameterChanger != nullptr)
            parameterChanger->endGesture(firstIndex);
        if (actionHandler != nullptr && parameterChanger != nullptr && value != valueAtPress)
            actionHandler->addToHistory(makeAction(firstIndex, valueAtPress, value), true);
    }
}

void RotaryBase::showInlineEditor() {
    if (isLocked())
        return;
    editor.show(getValueText(), valueTextBounds, false, this, true, {});
    if (auto* field = editor.getTextEditor()) {
        if (editorCustomiser)
            editorCustomiser(field);
        // Set after the customiser has run, so these two settings override its own choice of
        // justification and font.
        field->setJustification(juce::Justification::centred);
        field->applyFontToAllText(valueTextFont);
    }
}

void RotaryBase::inlineEditorClosed(InlineEditor&, bool accepted, const juce::String& text) {
    // A cancelled editor leaves value and the parameter untouched.
    if (!accepted || parameterReader == nullptr)
        return;
    float v = parameterReader->getValueForText(firstIndex, text);
    // Typed values are fitted to the steps but not to the snap values, so a snapping knob can be
    // given a value in between.
    if (steps)
        v = quantiseToSteps(v, *steps);
    value = v;
    valueChanged(value);
    repaint();
    // Nothing has been written yet, unlike in a drag, so the action is performed and not just
    // recorded. Its old value was stored by the press on the text.
    if (actionHandler != nullptr && parameterChanger != nullptr)
        actionHandler->perform(makeAction(firstIndex, valueAtPress, value), true);
}

void RotaryBase::paintValueText(juce::Graphics& g) {
    if (!valueTextShown)
        return;
    g.setColour(valueTextColour);
    g.setFont(valueTextFont);
    g.drawText(getValueText(), valueTextBounds, juce::Justification::centred, false);
}

void RotaryBase::paint(juce::Graphics& g) {
    paintValueText(g);
}

int SDFRotary::frameForValue(float v) {
    const float scaled = v * 255.0f;
    // Both range tests come before the cast, since converting NaN or a float too large for int is
    // undefined. 0.5 gives 127.5 and so frame 127; the last frame needs a value of 1.0 or more.
    if (!(scaled > 0.0f)) // also NaN
        return 0;
    return scaled >= 255.0f ? 255 : static_cast<int>(scaled);
}

juce::Image* SDFRotary::chooseResolution(const std::vector<juce::Image*>& images, int target) {
    // Because the list runs from small to large, the first match is the smallest image that need
    // not be enlarged. Heights of 64, 128 and 256 with target 100 give 128; target 300 gives the
    // last, 256.
    for (auto* image : images)
        if (image != nullptr && image->getHeight() >= target)
            return image;
    return images.empty() ? nullptr : images.back();
}

void SDFRotary::setFilmstrip(const juce::Image& strip, int width, int height) {
    // Images compare equal when they share the same pixel data, so redrawing into the same image
    // does not cause a repaint here.
    if (strip == filmstrip && width == frameWidth && height == frameHeight)
        return;
    filmstrip = strip;
    frameWidth = width;
    frameHeight = height;
    repaint();
}

void SDFRotary::setFilmstrips(const std::vector<juce::Image*>& strips) {
    filmstrips = strips;
    repaint();
}

void SDFRotary::setLabel(const juce::String& text) {
    if (text == label)
        return;
    label = text;
    repaint();
}

void SDFRotary::setLabelColour(juce::Colour colour) {
    if (colour == labelColour)
        return;
    labelColour = colour;
    repaint(labelBounds);
}

void SDFRotary::setLabelBackground(juce::Colour colour) {
    if (colour == labelBackground)
        return;
    labelBackground = colour;
    repaint(labelBounds);
}

void SDFRotary::setLabelFont(const juce::Font& font) {
    if (font == labelFont)
        return;
    labelFont = font;
    repaint(labelBounds);
}

void SDFRotary::setLabelBounds(juce::Rectangle<int> bounds) {
    if (bounds == labelBounds)
        return;
    labelBounds = bounds;
    repaint();
}

void SDFRotary::paint(juce::Graphics& g) {
    const int frame = frameForValue(value);
    {
        // Keeps the resampling quality, colour and font set in this block from reaching the value
        // text.
        juce::Graphics::ScopedSaveState saved(g);
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        const auto& knob = knobBounds;
        if (!filmstrips.empty()) {
            const float scale = juce::Component::getApproximateScaleFactorForComponent(this);
            // The target is in physical pixels: a knob 50 high on a display with scale 2 asks for
            // a strip at least 100 high.
            const int target = static_cast<int>(scale * static_cast<float>(knobBounds.getHeight()));
            if (auto* strip = chooseResolution(filmstrips, target); strip != nullptr && strip->isValid()) {
                // Frames are square, so the strip's height is also the frame width. Frame 127 of a
                // strip 128 high starts at x = 127 x 128 = 16256.
                const int side = strip->getHeight();
                g.drawImage(*strip, knob.getX(), knob.getY(), knob.getWidth(), knob.getHeight(), frame * side, 0,
                            side, side);
            }
        }
        // Not an alternative to the block above: when both kinds of strip are set, this one is
        // painted on top.
        if (filmstrip.isValid())
            g.drawImage(filmstrip, knob.getX(), knob.getY(), knob.getWidth(), knob.getHeight(),
                        frameWidth * frame, 0, frameWidth, frameHeight);
        if (label.isNotEmpty()) {
            if (!labelBackground.isTransparent()) {
                g.setColour(labelBackground);
                g.fillRect(labelBounds);
            }
            g.setColour(labelColour);
            g.setFont(labelFont);
            g.drawText(label, labelBounds, juce::Justification::centred, true);
        }
    }
    // Painted last, so the value text lies over the knob and the caption.
    paintValueText(g);
}
