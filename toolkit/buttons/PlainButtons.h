// The toolkit's own buttons, not bound to parameters. cdsp::Button keeps a
// look state (0 normal, 1 mouse over, 2 pressed) and a focus-outline flag
// and turns the input of one pointer into pressed, clicked and released
// calls; PushButton, ToggleButton and RadioButton give these their meaning
// and tell their own listeners. None of them paints: painting subclasses
// read getState, isFocusOutlineShown and the toggle or selection state.
//
// A press is followed from the pointer that made it to that pointer's
// release; presses of any other pointer meanwhile are ignored. The pressed
// look stays while the left button is held, also outside the button; a
// release inside clicks. A click never takes the keyboard focus: only the
// Tab key brings it (with the focus outline), and only then does Return
// click an enabled button, so a key press never reaches a button that was
// merely clicked or handed the focus by default. Listeners may
// remove themselves or others, and may delete the button, from inside their
// callbacks: the button then touches nothing more.
//
// Message thread only.
#pragma once

#include "toolkit/base/ListenerList.h"
#include "toolkit/widgets/Widget.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace cdsp {

class Button : public juce::Component, public juce::SettableTooltipClient {
public:
    enum LookState { normal = 0, over = 1, down = 2 };

    Button();
    ~Button() override;

    int getState() const { return state; }
    // Focus came by the Tab key, the button is enabled and it (or a child)
    // has the keyboard focus.
    bool isFocusOutlineShown() const;

    // A further shape test for positions inside the bounds; false makes the
    // position count as outside for hover, press and click.
    virtual bool hitTestButton(juce::Point<int> localPosition);
    virtual void pressed() {}
    virtual void clicked() {}
    virtual void released() {}

    void setState(int newState);
    // Enabled: 2 when down and no modal component blocks the button, else 1
    // when over, else 0. Disabled: 0.
    void updateState(bool isDown, bool isOver);
    // Inside the bounds (right and bottom edges excluded), accepted by
    // hitTestButton, and not blocked by a modal component.
    bool isInside(juce::Point<int> localPosition);
    // Fills the bounds in the palette's accent colour.
    void paintFocusHighlight(juce::Graphics& g);

    // The pointer handling by input-source index, what the mouse overrides
    // below call with the event's source.
    void pointerDown(int sourceIndex, juce::Point<int> position, bool leftButton);
    void pointerDrag(int sourceIndex, juce::Point<int> position, bool leftButton);
    void pointerUp(int sourceIndex, juce::Point<int> position, bool leftButton);

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void enablementChanged() override;
    bool keyPressed(const juce::KeyPress& key) override;
    void focusGained(FocusChangeType cause) override;
    void focusLost(FocusChangeType cause) override;

protected:
    int state = normal;
    bool focusOutline = false;
    MouseSourceTracker tracker;

private:
    void hover(juce::Point<int> position);

    JUCE_DECLARE_NON_COPYABLE(Button)
};

class PushButton : public Button {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void buttonPressed(PushButton*) {}
        virtual void buttonReleased(PushButton*) {}
        virtual void buttonClicked(PushButton*) {}
    };

    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }

    void pressed() override;
    void clicked() override;
    void released() override;

private:
    ReentrantListenerList<Listener> listeners;
};

class ToggleButton : public Button {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // Before the state flips; the state is still the old one.
        virtual void toggleButtonClicked(ToggleButton*) {}
        virtual void toggleStateChanged(ToggleButton*, bool /*newState*/) {}
    };

    // Nothing when unchanged; else stores, repaints and, with notify, tells
    // the listeners.
    void setToggleState(bool newState, bool notify);
    bool getToggleState() const { return toggleState; }
    // Whether a click flips the state (stored without repaint).
    void setClickingTogglesState(bool toggles) { clickingToggles = toggles; }

    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }

    void clicked() override;

protected:
    bool clickingToggles = true;
    bool toggleState = false;

private:
    ReentrantListenerList<Listener> listeners;
};

// One selected button per group id among the siblings under one parent.
class RadioButton : public Button {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void radioButtonSelected(RadioButton*, int groupId, int index) = 0;
    };

    RadioButton(int groupId, int index);

    // Selects this button, deselects the selected siblings of the same group
    // (without telling anybody) and, with notify, tells this button's
    // listeners.
    void select(bool notify);
    // select(notify) unless already selected.
    void setSelected(bool notify);
    // Clears the flag and repaints when selected; tells nobody.
    void deselect();
    bool isSelected() const { return selected; }
    int getGroupId() const { return groupId; }
    int getIndex() const { return index; }

    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }

    void clicked() override;
    // Return, while the focus came by the Tab key, selects (unless
    // selected) and is consumed either way.
    bool keyPressed(const juce::KeyPress& key) override;

private:
    ReentrantListenerList<Listener> listeners;
    int groupId;
    int index;

protected:
    bool selected = false;
};

} // namespace cdsp
