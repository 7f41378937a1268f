/*
 * Buttons that run a command when released inside their content area or when Return is pressed
 * after Tab focus. The base class tracks the hover, press and focus states, calls fire and picks
 * the picture; the derived classes differ in what fire sends and what they paint. Every state
 * change asks for a repaint, since the look is worked out from those fields while painting.
 * UndoRedoButton also polls the undo handler on each frame to choose its icon.
 */
#include "toolkit/controls/CommandButtons.h"

#include "core/commands/UICommandHandler.h"
#include "core/parameters/UndoHandler.h"
#include "toolkit/graphics/Icons.h"
#include "toolkit/theme/Palette.h"

#include <algorithm>

// ---- CommandButtonBase

CommandButtonBase::CommandButtonBase() {
    setWantsKeyboardFocus(true);
    // A click leaves the keyboard focus where it was: Return after a click
    // must not fire the button again.
    setMouseClickGrabsKeyboardFocus(false);
}

void CommandButtonBase::fire() {
    if (commandHandler != nullptr)
        commandHandler->handleCommand(getWidgetId(), 0);
}

void CommandButtonBase::setPadding(int top, int right, int bottom, int left) {
    padding = {top, right, bottom, left};
    repaint();
}

// A 40 x 20 button with a padding of 4 on all sides gives a 32 x 12 area at 4, 4. If the padding
// uses up the width or height, the area is empty and no release can fire.
juce::Rectangle<int> CommandButtonBase::getContentBounds() const {
    return padding.contentOf(getWidth(), getHeight());
}

// focusByTab keeps its value after the focus has gone, so the present focus is tested as well.
bool CommandButtonBase::shouldDrawFocus() const {
    return focusByTab && isEnabled() && hasKeyboardFocus(true);
}

// Fills the whole button, so it has to be drawn before the picture.
void CommandButtonBase::drawFocus(juce::Graphics& g) {
    g.setColour(ColourPalette(2));
    g.fillRect(getLocalBounds());
}

void CommandButtonBase::mouseEnter(const juce::MouseEvent& e) {
    // A touch has no hovering pointer, so it must not switch the hover picture on.
    if (e.source.isTouch())
        return;
    over = true;
    repaint();
}

void CommandButtonBase::mouseExit(const juce::MouseEvent& e) {
    if (e.source.isTouch())
        return;
    over = false;
    repaint();
}

void CommandButtonBase::mouseDown(const juce::MouseEvent& e) {
    if (!tracker.capture(e))
        return;
    // Clearing the hover state means that the normal picture returns after the release, until the
    // pointer enters again.
    over = false;
    down = true;
    repaint();
}

void CommandButtonBase::mouseUp(const juce::MouseEvent& e) {
    if (!tracker.release(e))
        return;
    down = false;
    repaint();
    // A press may begin in the padding, but the release must land in the content area; dragging
    // off before letting go cancels the click. Firing comes last, when the button's own state is
    // already settled.
    if (getContentBounds().contains(e.getPosition()))
        fire();
}

bool CommandButtonBase::keyPressed(const juce::KeyPress& key) {
    // Only a button the Tab key focused (it shows so) takes Return.
    if (!isEnabled() || !focusByTab || key.getKeyCode() != juce::KeyPress::returnKey)
        return false;
    fire();
    return true;
}

void CommandButtonBase::focusGained(FocusChangeType cause) {
    focusByTab = cause == focusChangedByTabKey;
    repaint();
}

void CommandButtonBase::focusLost(FocusChangeType) {
    repaint();
}

void CommandButtonBase::paintDrawable(juce::Graphics& g, juce::Drawable* normal, juce::Drawable* downPicture,
                                      juce::Drawable* overPicture) {
    // A missing down or over picture falls back to the normal one, and with no normal picture
    // either, nothing is drawn. The picture is stretched to the content area without keeping its
    // proportions.
    juce::Drawable* chosen = normal;
    if (down && downPicture != nullptr)
        chosen = downPicture;
    else if (over && overPicture != nullptr)
        chosen = overPicture;
    if (chosen != nullptr)
        chosen->drawWithin(g, getContentBounds().toFloat(), juce::RectanglePlacement::stretchToFit, 1.0f);
}

// ---- SvgCommandButton

SvgCommandButton::SvgCommandButton() {
    // The painted image is cached, so a change of look shows only after repaint is called.
    setBufferedToImage(true);
}

Widget* SvgCommandButton::create() {
    return new SvgCommandButton();
}

void SvgCommandButton::setDrawables(const std::shared_ptr<juce::Drawable>& normal,
                                    const std::shared_ptr<juce::Drawable>& downIn,
                                    const std::shared_ptr<juce::Drawable>& overIn) {
    normalPicture = normal;
    downPicture = downIn;
    overPicture = overIn;
    repaint();
}

void SvgCommandButton::paint(juce::Graphics& g) {
    if (shouldDrawFocus())
        drawFocus(g);
    paintDrawable(g, normalPicture.get(), downPicture.get(), overPicture.get());
}

// ---- PartsetButton, PartsetOpen, PartsetSave

PartsetButton::PartsetButton(int command) : commandId(command) {
    setBufferedToImage(true);
}

void PartsetButton::setDrawables(std::shared_ptr<juce::Drawable> normal, std::shared_ptr<juce::Drawable> downIn,
                                 std::shared_ptr<juce::Drawable> overIn) {
    normalPicture = std::move(normal);
    downPicture = std::move(downIn);
    overPicture = std::move(overIn);
    repaint();
}

// Sends the command given to the constructor together with the part, where the base class sends
// the widget id and 0.
void PartsetButton::fire() {
    if (commandHandler != nullptr)
        commandHandler->handleCommand(commandId, part);
}

void PartsetButton::paint(juce::Graphics& g) {
    paintDrawable(g, normalPicture.get(), downPicture.get(), overPicture.get());
}

PartsetOpen::PartsetOpen() : PartsetButton(commands::kOpenPartset) {}

Widget* PartsetOpen::create() {
    return new PartsetOpen();
}

PartsetSave::PartsetSave() : PartsetButton(commands::kSavePartset) {}

Widget* PartsetSave::create() {
    return new PartsetSave();
}

// ---- UndoRedoButton

UndoRedoButton::UndoRedoButton(PerFrame& frameTick, UndoHandler& handler) : undoHandler(handler), frames(frameTick) {
    frames.addListener(this);
}

UndoRedoButton::~UndoRedoButton() {
    // The frame source must outlive the button, because it is called here to stop further onFrame
    // calls.
    frames.removeListener(this);
}

Widget* UndoRedoButton::create(PerFrame& frames, UndoHandler& undoHandler) {
    return new UndoRedoButton(frames, undoHandler);
}

void UndoRedoButton::fire() {
    if (isRedo)
        undoHandler.redo();
    else
        undoHandler.undo();
}

void UndoRedoButton::onFrame() {
    enabled = isRedo ? undoHandler.canRedo() : undoHandler.canUndo();
    // Compares with the state last painted, not the last polled, so repaint is asked for again on
    // each frame until a paint has caught up.
    if (enabled != enabledWhenPainted)
        repaint();
}

void UndoRedoButton::paint(juce::Graphics& g) {
    if (shouldDrawFocus())
        drawFocus(g);
    const juce::String path = isRedo ? "framework/redo.svg" : "framework/undo.svg";
    // Icons are loaded at the first paint and then kept, so isRedo must be settled before that. A
    // load that gives null is tried again at the next paint.
    if (disabledIcon == nullptr)
        disabledIcon = gfx::loadIcon(path, juce::Colour(0x40d8d8d8));
    if (normalIcon == nullptr)
        normalIcon = gfx::loadIcon(path, juce::Colour(0xffd8d8d8));
    if (hoverIcon == nullptr)
        hoverIcon = gfx::loadIcon(path, juce::Colour(0xffc0c0c0));
    // The disabled icon wins over hover. There is no separate icon for a pressed button.
    juce::Drawable* icon = !enabled ? disabledIcon.get() : (over ? hoverIcon.get() : normalIcon.get());
    if (icon != nullptr)
        icon->drawWithin(g, getContentBounds().toFloat(), juce::RectanglePlacement::stretchToFit, 1.0f);
    enabledWhenPainted = enabled;
}
