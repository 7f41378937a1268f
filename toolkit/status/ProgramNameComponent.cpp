/*
 * Turns clicks, wheel steps and the Return key into preset commands and draws the preset's name.
 * The hover, focus and scheme callbacks store a little state and ask for a repaint; paint picks
 * the colours and the underline from it. focusGained sets focusedByTab, on which both keyPressed
 * and isUnderlineShown depend. The input handlers leave the name alone: it changes only through
 * setProgramName.
 */
#include "toolkit/status/ProgramNameComponent.h"

#include "core/resources/SharedResources.h"
#include "toolkit/theme/Palette.h"

ProgramNameComponent::ProgramNameComponent(UICommandHandler& handler, theme::UiColourSchemes& s)
    : commandHandler(&handler),
      schemes(&s),
      font(FontHolder::getInstance()->getRegular().withHeight(FontHolder::heightForStep(2))),
      background(0) {
    setWantsKeyboardFocus(true);
    // A click leaves the keyboard focus where it was: Return after a click
    // must not open the browser again.
    setMouseClickGrabsKeyboardFocus(false);
    // Without a current scheme the background stays fully transparent, and paint then leaves out
    // the rounded field.
    if (auto* scheme = schemes->getCurrentScheme())
        colourSchemeChanged(*scheme);
    schemes->addListener(this);
}

ProgramNameComponent::~ProgramNameComponent() {
    schemes->removeListener(this);
}

void ProgramNameComponent::setProgramName(const juce::String& n) {
    if (n == name)
        return;
    name = n;
    repaint();
}

void ProgramNameComponent::colourSchemeChanged(const theme::UiColourScheme& scheme) {
    background = scheme.getColour("program-name-background");
    repaint();
}

void ProgramNameComponent::mouseEnter(const juce::MouseEvent&) {
    mouseOver = true;
    repaint();
}

void ProgramNameComponent::mouseExit(const juce::MouseEvent&) {
    mouseOver = false;
    repaint();
}

void ProgramNameComponent::mouseUp(const juce::MouseEvent& e) {
    // JUCE sends the release to the component that was pressed even when the pointer has left it,
    // hence the bounds test. The event's modifiers still include the button just released.
    if (e.mods.isLeftButtonDown() && getLocalBounds().contains(e.getPosition()))
        commandHandler->handleCommand(commands::kPresetBrowser, 0);
}

void ProgramNameComponent::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) {
    // With shift the horizontal delta when there is one, else the vertical:
    // X11 never reports a horizontal one, and shift+wheel would do nothing.
    const float delta = e.mods.isShiftDown() && wheel.deltaX != 0.0f ? wheel.deltaX : wheel.deltaY;
    // A zero delta is no step.
    if (delta == 0.0f)
        return;
    // Only the sign of the delta counts: 0.1 and 0.8 each send one step per wheel event.
    commandHandler->handleCommand(delta < 0.0f ? commands::kNextPreset : commands::kPreviousPreset, 0);
}

bool ProgramNameComponent::keyPressed(const juce::KeyPress& key) {
    if (focusedByTab && key.getKeyCode() == juce::KeyPress::returnKey) {
        commandHandler->handleCommand(commands::kPresetBrowser, 0);
        return true;
    }
    // Returning false lets JUCE offer the key to the parent components.
    return false;
}

void ProgramNameComponent::focusGained(FocusChangeType cause) {
    focusedByTab = cause == focusChangedByTabKey;
    repaint();
}

void ProgramNameComponent::focusLost(FocusChangeType) {
    repaint();
}

bool ProgramNameComponent::isUnderlineShown() const {
    // focusLost does not clear focusedByTab, so the flag alone would keep the underline after the
    // focus has gone.
    return focusedByTab && isEnabled() && hasKeyboardFocus(true);
}

void ProgramNameComponent::paint(juce::Graphics& g) {
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());
    if (!background.isTransparent()) {
        g.setColour(background);
        g.fillRoundedRectangle(0.0f, 0.0f, w, h, h * 0.5f);
    }
    g.setFont(font);
    g.setColour(ColourPalette(mouseOver ? 6 : 5));
    g.drawText(name, getLocalBounds(), juce::Justification::centred, true);
    if (isUnderlineShown()) {
        const float textWidth = font.getStringWidthFloat(name);
        g.setColour(ColourPalette(3));
        // Centred like the text: w = 200 and a text width of 80 start the line at x = 60.
        g.fillRect(juce::Rectangle<float>((w - textWidth) * 0.5f, h - 4.0f, textWidth, 1.0f));
    }
}
