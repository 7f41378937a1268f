/*
 * Turns mouse, wheel, key and text input into one number and passes it through setValueWithMode,
 * which limits and stores it, tells the listeners and refreshes the text box and picture. A mouse
 * drag keeps an unsnapped running value in dragState from mouseDown to mouseUp, while a wheel
 * turn, a step or a text commit is a whole gesture inside one call. Listeners may delete the
 * rotary, so gesture methods that go on after a notification hold a SafePointer and stop once it
 * is null.
 */
#include "toolkit/controls/AbstractRotary.h"

#include "core/commands/KeyBindings.h"
#include "core/parameters/ValueCurves.h"
#include "toolkit/text/StyledTextEditor.h"

#include <cmath>

AbstractRotary::AbstractRotary(LexicalConverter<double>* c) : converter(c) {
    setWantsKeyboardFocus(true);
}

AbstractRotary::~AbstractRotary() {
    textEditor.reset();
    dragState.reset();
}

// ---- value and range

void AbstractRotary::setValueWithMode(double x, int mode, bool notify) {
    // NaN compares unequal to everything, so without this test and the one after snapping it would
    // pass as a change and be stored.
    if (std::isnan(x))
        return;
    const double v = snapToRange(x, minimum, maximum, mode == 1 ? interval : 0.0);
    if (std::isnan(v) || v == value)
        return;
    // Stored before the listeners are called, so one that reads getValue sees the new value. A
    // false result from the call ends the method before any member is touched again.
    value = v;
    if (notify && !listeners.call(*this, [this, v](Listener& l) { l.rotaryValueChanged(this, v); }))
        return;
    if (textEditor != nullptr)
        showValueText();
    repaint();
}

void AbstractRotary::setValue(double v, bool notify) {
    setValueWithMode(v, snapMode, notify);
}

void AbstractRotary::setMinimum(double v, bool notify) {
    if (v == minimum)
        return;
    minimum = v;
    setValue(value, notify);
    repaint();
}

void AbstractRotary::setMaximum(double v, bool notify) {
    if (v == maximum)
        return;
    maximum = v;
    setValue(value, notify);
    repaint();
}

// An interval of 0 means no snapping; the wheel and the arrow keys then move by a share of the
// range.
void AbstractRotary::setInterval(double step, bool notify) {
    if (step < 0.0 || step == interval)
        return;
    interval = step;
    setValue(value, notify);
    repaint();
}

void AbstractRotary::setSnapMode(int mode, bool notify) {
    if (mode == snapMode)
        return;
    snapMode = mode;
    setValue(value, notify);
    repaint();
}

void AbstractRotary::setDefaultValue(std::optional<double> v) {
    if (v == defaultValue)
        return;
    defaultValue = v;
    repaint();
}

// The default is stored as given and fitted only when read, so it survives a range that is
// narrowed and later widened again.
std::optional<double> AbstractRotary::getDefaultValue() const {
    if (!defaultValue)
        return std::nullopt;
    return snapToRange(*defaultValue, minimum, maximum, snapMode == 1 ? interval : 0.0);
}

juce::String AbstractRotary::getText() const {
    return converter != nullptr ? converter->toText(value) : juce::String();
}

// ---- text box

void AbstractRotary::setTextBoxShown(bool shown) {
    textBoxShown = shown;
    updateTextBox();
}

void AbstractRotary::setTextBoxBounds(juce::Rectangle<int> r) {
    textBoxBounds = r;
    updateTextBox();
}

void AbstractRotary::setTextEntryEnabled(bool enabled) {
    textEntryEnabled = enabled;
    if (textEditor != nullptr)
        textEditor->setReadOnly(!enabled);
}

void AbstractRotary::setConsumeEscapeAndReturn(bool consume) {
    consumeEscapeAndReturn = consume;
    if (textEditor != nullptr)
        textEditor->setEscapeAndReturnKeysConsumed(consume);
}

juce::TextEditor* AbstractRotary::createTextEditor() {
    return cdsp::StyledTextEditor::create();
}

// May be called repeatedly: an existing editor is only moved. Hiding the box destroys the editor,
// and uncommitted text goes with it.
void AbstractRotary::updateTextBox() {
    if (!textBoxShown) {
        textEditor.reset();
        return;
    }
    if (textEditor == nullptr) {
        textEditor.reset(createTextEditor());
        textEditor->setPopupMenuEnabled(false);
        textEditor->setEscapeAndReturnKeysConsumed(consumeEscapeAndReturn);
        textEditor->setSelectAllWhenFocused(true);
        textEditor->setReadOnly(!textEntryEnabled);
        textEditor->setText(getText(), juce::dontSendNotification);
        textEditor->addListener(this);
        textEdited = false;
        addAndMakeVisible(*textEditor);
    }
    textEditor->setBounds(textBoxBounds);
}

void AbstractRotary::showValueText() {
    textEditor->setText(getText(), juce::dontSendNotification);
    textEdited = false;
}

// Sends parsed text as a whole gesture: start, value, end. If fromText yields nothing, or entry is
// disabled, no value is set and the box returns to the current value's text.
void AbstractRotary::commitText(bool byReturn) {
    if (textEditor == nullptr)
        return;
    juce::Component::SafePointer<AbstractRotary> self(this);
    if (textEntryEnabled && converter != nullptr) {
        if (const auto v = converter->fromText(textEditor->getText())) {
            dragStarted();
            if (self == nullptr)
                return;
            setValueWithMode(*v, snapMode, true);
            if (self == nullptr)
                return;
            dragEnded();
            // A listener may also have hidden the text box, which deletes the editor while the
            // rotary lives on.
            if (self == nullptr || textEditor == nullptr)
                return;
        }
    }
    // Needed even when the value did not change, because setValueWithMode then leaves the box
    // alone and the typed spelling would stay.
    showValueText();
    if (byReturn) {
        textEditor->moveCaretToEnd();
    } else {
        const int caret = textEditor->getCaretPosition();
        textEditor->setHighlightedRegion({caret, caret});
    }
}

void AbstractRotary::commitPendingText() {
    if (textEdited)
        commitText(false);
}

void AbstractRotary::textEditorTextChanged(juce::TextEditor&) {
    textEdited = true;
}

void AbstractRotary::textEditorReturnKeyPressed(juce::TextEditor&) {
    commitText(true);
}

void AbstractRotary::textEditorFocusLost(juce::TextEditor&) {
    commitText(false);
}

// ---- control area and settings

void AbstractRotary::setControlAreaEnabled(bool enabled) {
    if (enabled != controlAreaEnabled) {
        controlAreaEnabled = enabled;
        repaint();
    }
}

void AbstractRotary::setControlArea(juce::Rectangle<int> r) {
    if (r == controlArea)
        return;
    controlArea = r;
    if (controlAreaEnabled)
        repaint();
}

void AbstractRotary::setGrabMargin(int margin) {
    if (margin != grabMargin) {
        grabMargin = margin;
        repaint();
    }
}

bool AbstractRotary::hitTestControlArea(juce::Point<int> p) const {
    // An empty area (a slider narrower than its text box) takes nothing,
    // margin or not: there is nowhere to map a position to.
    if (!controlAreaEnabled || controlArea.getWidth() <= 0 || controlArea.getHeight() <= 0)
        return false;
    // An area at x 10 of width 20 with a margin of 5 takes x from 5 to 34. A negative margin
    // shrinks the area: -12 would make the width -4, which is raised to 0 and takes nothing.
    const int x0 = controlArea.getX() - grabMargin;
    const int y0 = controlArea.getY() - grabMargin;
    const int w = std::max(controlArea.getWidth() + 2 * grabMargin, 0);
    const int h = std::max(controlArea.getHeight() + 2 * grabMargin, 0);
    return p.x >= x0 && p.x < x0 + w && p.y >= y0 && p.y < y0 + h;
}

void AbstractRotary::setOrientation(int o) {
    if (o != orientation) {
        orientation = o;
        repaint();
    }
}

AbstractRotary& AbstractRotary::setDragDistance(double pixels) {
    dragDistance = pixels;
    return *this;
}

AbstractRotary& AbstractRotary::setFineFactor(double factor) {
    fineFactor = factor;
    return *this;
}

// focusedByTab outlives the focus it describes, so the present focus is tested too. Passing false
// leaves out children, so typing in the text box does not count.
bool AbstractRotary::shouldShowFocus() const {
    return focusedByTab && isEnabled() && hasKeyboardFocus(false);
}

// ---- gestures

void AbstractRotary::dragStarted() {
    listeners.call(*this, [this](Listener& l) { l.rotaryDragStarted(this); });
}

void AbstractRotary::dragEnded() {
    listeners.call(*this, [this](Listener& l) { l.rotaryDragEnded(this); });
}

double AbstractRotary::valueAtPosition(juce::Point<int> p) const {
    double t;
    if (orientation == 1) {
        if (controlArea.getWidth() <= 0)
            return value;
        t = static_cast<double>(p.x - controlArea.getX()) / controlArea.getWidth();
    } else {
        if (controlArea.getHeight() <= 0)
            return value;
        // The value rises from bottom to top: with a top of 10 and a height of 100, y 35 gives 1 -
        // 25 / 100 = 0.75.
        t = 1.0 - static_cast<double>(p.y - controlArea.getY()) / controlArea.getHeight();
    }
    return lerp(t, minimum, maximum);
}

void AbstractRotary::resetToDefault() {
    juce::Component::SafePointer<AbstractRotary> self(this);
    if (defaultValue)
        setValueWithMode(*defaultValue, snapMode, true);
    if (self != nullptr)
        dragEnded();
}

void AbstractRotary::mouseDown(const juce::MouseEvent& e) {
    if (!tracker.capture(e) || !e.mods.isLeftButtonDown())
        return;
    // Tested before the control area, so Ctrl resets from anywhere on the component and starts no
    // drag.
    if (e.mods.isCtrlDown()) {
        resetToDefault();
        return;
    }
    const auto p = e.getPosition();
    if (!hitTestControlArea(p))
        return;
    juce::Component::SafePointer<AbstractRotary> self(this);
    dragStarted();
    if (self == nullptr)
        return;
    if (dragMode == 1) {
        // Without Shift the value snaps whatever snapMode says; with Shift snapMode decides.
        setValueWithMode(valueAtPosition(p), e.mods.isShiftDown() ? snapMode : 1, true);
        if (self == nullptr)
            return;
    }
    // Made last, so the drag starts from the value after any jump. mouseDrag and mouseUp take its
    // presence as the sign of a running drag.
    dragState = std::make_unique<DragState>(DragState{value, coordinateOf(p)});
}

void AbstractRotary::mouseDrag(const juce::MouseEvent& e) {
    if (!tracker.isTracking(e) || dragState == nullptr)
        return;
    const auto p = e.getPosition();
    const bool shift = e.mods.isShiftDown();
    if (dragMode == 1 && !shift) {
        dragState->value = valueAtPosition(p);
    } else {
        const int last = dragState->coordinate;
        // d is negative where the value should rise: moving up for orientation 0, right for 1,
        // left otherwise.
        const double d = orientation == 0 ? p.y - last : orientation == 1 ? last - p.x : p.x - last;
        const double f = shift ? fineFactor : 1.0;
        // In a range of 0 to 1 with a dragDistance of 150, 15 pixels up add 0.1, or 0.002 with
        // Shift and a fineFactor of 50. The sum stays unsnapped, so small moves add up to the next
        // interval.
        dragState->value -= (maximum - minimum) * d / (f * dragDistance);
    }
    dragState->coordinate = coordinateOf(p);
    setValueWithMode(dragState->value, shift ? snapMode : 1, true);
}

void AbstractRotary::mouseUp(const juce::MouseEvent& e) {
    if (!tracker.release(e))
        return;
    if (dragState != nullptr) {
        dragState.reset();
        dragEnded();
    }
}

void AbstractRotary::mouseDoubleClick(const juce::MouseEvent& e) {
    if (e.mods.isLeftButtonDown())
        resetToDefault();
}

void AbstractRotary::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) {
    if (!wheelEnabled) {
        juce::Component::mouseWheelMove(e, wheel);
        return;
    }
    juce::Component::SafePointer<AbstractRotary> self(this);
    dragStarted();
    if (self == nullptr)
        return;
    const double d = wheel.deltaY / (e.mods.isShiftDown() ? dragDistance * fineFactor : dragDistance);
    double v = value;
    // With an interval, each event moves one interval by the sign of the delta, whatever its size.
    // Otherwise a deltaY of 0.375 at a dragDistance of 150 moves a tenth of the range.
    if (interval > 0.0)
        v += d > 0.0 ? interval : d < 0.0 ? -interval : 0.0;
    else
        v += (maximum - minimum) * 40.0 * d;
    setValueWithMode(v, 1, true);
    if (self != nullptr)
        dragEnded();
}

void AbstractRotary::stepUp(int steps) {
    juce::Component::SafePointer<AbstractRotary> self(this);
    dragStarted();
    if (self == nullptr)
        return;
    // Without an interval a step is 4 percent of the range, such as 0.4 for 0 to 10. Negative
    // steps go down, which stepDown relies on.
    const double delta = interval > 0.0 ? steps * interval : steps * 0.04 * (maximum - minimum);
    setValueWithMode(value + delta, 1, true);
    if (self != nullptr)
        dragEnded();
}

void AbstractRotary::stepDown(int steps) {
    stepUp(-steps);
}

bool AbstractRotary::keyPressed(const juce::KeyPress& key) {
    if (keyboard::isUpKey(key) || keyboard::isRightKey(key)) {
        stepUp(1);
        return true;
    }
    if (keyboard::isDownKey(key) || keyboard::isLeftKey(key)) {
        stepDown(1);
        return true;
    }
    return false;
}

void AbstractRotary::focusGained(FocusChangeType cause) {
    focusedByTab = cause == focusChangedByTabKey;
    repaint();
}

void AbstractRotary::focusLost(FocusChangeType) {
    repaint();
}

void AbstractRotary::paint(juce::Graphics& g) {
    paintRotary(g);
    if (controlAreaEnabled)
        paintLinear(g);
}

void AbstractRotary::resized() {
    updateTextBox();
}
