// Buttons that send a command instead of editing a parameter.
//
// CommandButtonBase turns a release inside its content area (the bounds
// less the padding; only the release position counts), or Return while it
// is enabled and has the keyboard focus that the Tab key brought, into one
// call of fire(), which by default sends the UI command numbered by the
// widget id with argument 0. A click never takes the keyboard focus, so a
// key press never reaches a button that was merely clicked. It follows one
// pointer from press to release; mouse presses act whether the button is
// enabled or not. Keyboard focus that arrived by Tab is shown by a fill in
// palette colour 2.
//
// SvgCommandButton draws one of three shared drawables (normal, down, over).
// PartsetOpen and PartsetSave, both PartsetButtons, send 1020 / 1021 with
// their part number.
// UndoRedoButton calls the UndoHandler directly and, polled on every frame,
// greys itself out when there is nothing to undo or redo.
//
// Message thread only.
#pragma once

#include "toolkit/base/PerFrame.h"
#include "toolkit/controls/ButtonPadding.h"
#include "toolkit/widgets/Widget.h"

#include <memory>

class UndoHandler;

class CommandButtonBase : public Widget, public UsesUICommandHandler, public juce::SettableTooltipClient {
public:
    CommandButtonBase();

    void refresh() override {}
    // UICommandHandler::handleCommand (widget id, 0); the result is ignored.
    virtual void fire();

    void setPadding(int top, int right, int bottom, int left);
    juce::Rectangle<int> getContentBounds() const;
    bool isOver() const { return over; }
    bool isDown() const { return down; }
    bool shouldDrawFocus() const;
    void drawFocus(juce::Graphics& g);

    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void focusGained(FocusChangeType cause) override;
    void focusLost(FocusChangeType cause) override;

protected:
    // Down, else over, else normal; a missing down or over picture falls
    // back to normal. Stretched into the content area.
    void paintDrawable(juce::Graphics& g, juce::Drawable* normal, juce::Drawable* downPicture,
                       juce::Drawable* overPicture);

    bool over = false;
    bool down = false;
    MouseSourceTracker tracker;
    ButtonPadding padding;
    bool focusByTab = false;
};

class SvgCommandButton : public CommandButtonBase {
public:
    SvgCommandButton();
    static Widget* create();

    void setDrawables(const std::shared_ptr<juce::Drawable>& normal, const std::shared_ptr<juce::Drawable>& down,
                      const std::shared_ptr<juce::Drawable>& over);
    void paint(juce::Graphics& g) override;

private:
    std::shared_ptr<juce::Drawable> normalPicture, downPicture, overPicture;
};

// Sends its command with its part number as the argument: PartsetOpen opens
// (1020), PartsetSave saves (1021) a partset of its part.
class PartsetButton : public CommandButtonBase {
public:
    void setPart(int p) { part = p; }
    void setDrawables(std::shared_ptr<juce::Drawable> normal, std::shared_ptr<juce::Drawable> down,
                      std::shared_ptr<juce::Drawable> over);
    void fire() override;
    void paint(juce::Graphics& g) override;

protected:
    explicit PartsetButton(int commandId);

private:
    const int commandId;
    int part = 0;
    std::shared_ptr<juce::Drawable> normalPicture, downPicture, overPicture;
};

class PartsetOpen : public PartsetButton {
public:
    PartsetOpen();
    static Widget* create();
};

class PartsetSave : public PartsetButton {
public:
    PartsetSave();
    static Widget* create();
};

// Registered with the frame tick from construction to destruction; its
// enabled look is false until the first frame.
class UndoRedoButton : public CommandButtonBase, public PerFrame::Listener {
public:
    UndoRedoButton(PerFrame& frames, UndoHandler& undoHandler);
    ~UndoRedoButton() override;
    static Widget* create(PerFrame& frames, UndoHandler& undoHandler);

    // Before the first paint: the icons are made then.
    void setRedo(bool redo) { isRedo = redo; }
    bool getEnabledLook() const { return enabled; }
    // Whether the last paint showed the enabled look.
    bool getEnabledWhenPainted() const { return enabledWhenPainted; }

    // undo or redo, whatever the enabled look.
    void fire() override;
    void onFrame() override;
    void paint(juce::Graphics& g) override;

private:
    UndoHandler& undoHandler;
    PerFrame& frames;
    bool isRedo = false;
    bool enabled = false;
    bool enabledWhenPainted = false;
    std::unique_ptr<juce::Drawable> disabledIcon, normalIcon, hoverIcon;
};
