/*
 * Records a single key press in a field that is modal while it captures. A click or gained focus
 * leads to startCapture; keyPressed then sorts out the special keys, runs the filter and hands the
 * result to setKeyPress, and stopCapture ends the modal state. The blink timer doubles as the
 * capturing flag, since isCapturing tests only whether it exists. A listener may delete the field
 * while being told, so code that goes on after notifying first checks a SafePointer to itself.
 */
#include "editor/KeyMapDisplay.h"

#include "core/commands/KeyBindings.h"
#include "core/resources/SharedResources.h"
#include "toolkit/graphics/Icons.h"
#include "toolkit/theme/Palette.h"

#include <algorithm>
#include <cmath>

namespace components {

namespace {
juce::String keyText(const juce::KeyPress& key) { return key.getTextDescription().toUpperCase(); }
} // namespace

void KeyMapDisplay::Interval::timerCallback() {
    field.caretVisible = !field.caretVisible;
    field.repaint();
}

KeyMapDisplay::KeyMapDisplay(KeyFilter* ownedFilter) : keyFilter(ownedFilter) {
    font = FontHolder::getInstance()->getRegular().withHeight(FontHolder::heightForStep(-2));
    clearButton = std::make_unique<cdsp::SvgPushButton>();
    clearButton->setDrawable(0, gfx::loadIcon("framework/full-close.svg", ColourPalette(9)));
    clearButton->setDrawable(1, gfx::loadIcon("framework/full-close.svg", ColourPalette(10)));
    clearButton->setDrawable(2, gfx::loadIcon("framework/full-close.svg", ColourPalette(10)));
    clearButton->setWantsKeyboardFocus(false);
    clearButton->setMouseClickGrabsKeyboardFocus(false);
    clearButton->addListener(this);
    addAndMakeVisible(clearButton.get());
    setWantsKeyboardFocus(true);
}

KeyMapDisplay::~KeyMapDisplay() {
    if (isCurrentlyModal(false))
        exitModalState(0);
    // The timer refers back to this field, so it must not outlive it.
    blinkTimer.reset();
    clearButton->removeListener(this);
}

void KeyMapDisplay::setKeyPress(const juce::KeyPress& newKey, bool notify) {
    if (newKey == key)
        return;
    key = newKey;
    // Measured once per key: paint uses the width to place the caret, and the font stays the same
    // after construction.
    textWidth = key.isValid() ? font.getStringWidthFloat(keyText(key)) : 0.0f;
    repaint();
    // Comes last: a listener may delete the field, so nothing here may use a member afterwards.
    if (notify)
        notifyListeners();
}

void KeyMapDisplay::setSpecialKeyAllowed(int index, bool allowed) {
    if (index >= 0 && index < 4)
        specialAllowed[index] = allowed;
}

bool KeyMapDisplay::isSpecialKeyAllowed(int index) const { return index >= 0 && index < 4 && specialAllowed[index]; }

void KeyMapDisplay::addListener(Listener* l) { listeners.push_back(l); }

void KeyMapDisplay::removeListener(Listener* l) {
    if (notifyDepth > 0) {
        // Erasing here would shift entries under the running loop. With A, B, C and A removing
        // itself at index 0, B would move to 0 and the loop would go on at 1 with C, skipping B.
        for (auto& slot : listeners)
            if (slot == l) {
                slot = nullptr;
                needsCompaction = true;
            }
    } else {
        listeners.erase(std::remove(listeners.begin(), listeners.end(), l), listeners.end());
    }
}

void KeyMapDisplay::notifyListeners() {
    juce::Component::SafePointer<KeyMapDisplay> self(this);
    // A copy, so this round hands out one key even when a listener sets another and starts a
    // nested round.
    const auto current = key;
    ++notifyDepth;
    for (std::size_t i = 0; i < listeners.size(); ++i) {
        if (auto* l = listeners[i])
            l->keyPressChanged(current);
        if (self == nullptr)
            return;
    }
    // Inner rounds leave the gaps, as the outer loop still counts by index.
    if (--notifyDepth == 0 && needsCompaction) {
        listeners.erase(std::remove(listeners.begin(), listeners.end(), nullptr), listeners.end());
        needsCompaction = false;
    }
}

void KeyMapDisplay::clear() {
    juce::Component::SafePointer<KeyMapDisplay> self(this);
    if (key.isValid())
        setKeyPress(juce::KeyPress(), true);
    if (self != nullptr)
        stopCapture();
}

juce::Rectangle<int> KeyMapDisplay::getTextArea() const {
    // At 100 by 20 the corner size is 10 and the button 18 wide, so the text spans x 10 to 74 and
    // the button starts at 78.
    const int c = (int) cornerSize;
    return {c, 0, getWidth() - buttonSize - c - 8, getHeight()};
}

void KeyMapDisplay::startCapture() {
    if (isCapturing())
        return;
    caretVisible = true;
    enterModalState(true, nullptr, false);
    repaint();
    blinkTimer = std::make_unique<Interval>(*this);
    blinkTimer->startTimer(500);
}

void KeyMapDisplay::stopCapture() {
    caretVisible = false;
    blinkTimer.reset();
    if (isCurrentlyModal(false))
        exitModalState(0);
    repaint();
}

void KeyMapDisplay::mouseUp(const juce::MouseEvent& e) {
    // Gaining the focus on the press may already have started capturing.
    if (getLocalBounds().contains(e.getPosition()) && !isCapturing())
        startCapture();
}

void KeyMapDisplay::paint(juce::Graphics& g) {
    auto& lf = getLookAndFeel();
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour(findColour(juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle(1.0f, 1.0f, w - 2.0f, h - 2.0f, cornerSize);
    juce::ignoreUnused(lf);
    // A transparent outline colour turns off the focused outline as well.
    if (!findColour(juce::TextEditor::outlineColourId).isTransparent()) {
        const bool focused = hasKeyboardFocus(true);
        g.setColour(findColour(focused ? juce::TextEditor::focusedOutlineColourId : juce::TextEditor::outlineColourId));
        g.drawRoundedRectangle(0.5f, 0.5f, w - 1.0f, h - 1.0f, cornerSize, focused ? 1.2f : 1.0f);
    }
    if (caretVisible) {
        const float caretHeight = std::ceil(font.getHeight());
        const float x = key.isValid() ? cornerSize + textWidth + 1.0f : cornerSize;
        g.setColour(findColour(juce::CaretComponent::caretColourId));
        g.fillRect(x, (h - caretHeight) * 0.5f, 2.0f, caretHeight);
    }
    if (key.isValid()) {
        g.setColour(findColour(juce::TextEditor::textColourId));
        g.setFont(font);
        g.drawText(keyText(key), getTextArea(), juce::Justification::centredLeft, true);
    }
}

bool KeyMapDisplay::keyPressed(const juce::KeyPress& pressed) {
    // Left unused, so that JUCE can move the focus on; capturing is not ended here.
    if (keyboard::isTabKey(pressed) && !specialAllowed[tabKey])
        return false;
    if (keyboard::isEscapeKey(pressed) && !specialAllowed[escapeKey]) {
        stopCapture();
        return true;
    }
    // Both keys empty the field here, and end capturing even when it was empty already.
    if ((keyboard::isDeleteKey(pressed) && !specialAllowed[deleteKey])
        || (keyboard::isReturnKey(pressed) && !specialAllowed[returnKey])) {
        juce::Component::SafePointer<KeyMapDisplay> self(this);
        if (key.isValid())
            setKeyPress(juce::KeyPress(), true);
        if (self != nullptr)
            stopCapture();
        return true;
    }
    juce::KeyPress toStore = pressed;
    if (keyFilter != nullptr) {
        auto filtered = keyFilter->filter(pressed);
        // A rejected key is left unused and the field goes on waiting for another.
        if (!filtered)
            return false;
        toStore = *filtered;
    }
    juce::Component::SafePointer<KeyMapDisplay> self(this);
    setKeyPress(toStore, true);
    if (self != nullptr)
        stopCapture();
    return true;
}

void KeyMapDisplay::focusGained(FocusChangeType) {
    if (isEnabled() && !isCapturing())
        startCapture();
}

// The outline depends on the focus; capturing is not ended here.
void KeyMapDisplay::focusLost(FocusChangeType) { repaint(); }

void KeyMapDisplay::resized() {
    cornerSize = std::min(getWidth() / 2.0f, getHeight() / 2.0f);
    buttonSize = (int) (2.0f * cornerSize) - 2;
    clearButton->setBounds(getWidth() - buttonSize - 4, (getHeight() - buttonSize) / 2, buttonSize, buttonSize);
}

// The key stays as it was. The clear button is a child of the modal field, so clicking it does not
// come here.
void KeyMapDisplay::inputAttemptWhenModal() { stopCapture(); }

void KeyMapDisplay::buttonClicked(cdsp::PushButton* button) {
    if (button == clearButton.get())
        clear();
}

} // namespace components
