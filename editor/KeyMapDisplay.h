// A one-key capture field: a small rounded field that records one key press
// (a key with its modifiers) instead of text. A click or the keyboard focus
// starts capturing: the field becomes the modal component, shows a blinking
// caret, and the next key press becomes its key, shown as the key's text in
// capitals. The clear button empties it; a click outside ends capturing.
//
// Tab, Escape, Return and Delete keep their usual meaning (move the focus
// on, end capturing, clear) unless setSpecialKeyAllowed lets them be
// recorded. Message thread only.
#pragma once

#include "toolkit/buttons/PaintedButtons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <vector>

namespace components {

class KeyMapDisplay : public juce::Component, public cdsp::PushButton::Listener {
public:
    // Maps a pressed key to the key to store, or rejects it (nothing).
    class KeyFilter {
    public:
        virtual ~KeyFilter() = default;
        virtual std::optional<juce::KeyPress> filter(const juce::KeyPress& key) = 0;
    };

    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void keyPressChanged(const juce::KeyPress& key) = 0;
    };

    // The special keys by index.
    enum SpecialKey { tabKey = 0, escapeKey = 1, returnKey = 2, deleteKey = 3 };

    explicit KeyMapDisplay(KeyFilter* ownedFilter = nullptr);
    ~KeyMapDisplay() override;

    juce::KeyPress getKeyPress() const { return key; }
    // Nothing when equal to the current key; else stores, repaints and, with
    // notify, tells the listeners.
    void setKeyPress(const juce::KeyPress& newKey, bool notify);
    void setSpecialKeyAllowed(int index, bool allowed);
    bool isSpecialKeyAllowed(int index) const;
    void addListener(Listener* l);
    // During a notification the slot is emptied; the list is compacted after
    // the outermost notification.
    void removeListener(Listener* l);
    // As the clear button: empties the key (notifying) and ends capturing.
    void clear();

    bool isCapturing() const { return blinkTimer != nullptr; }
    bool isCaretVisible() const { return caretVisible; }
    float getCornerSize() const { return cornerSize; }
    cdsp::SvgPushButton& getClearButton() { return *clearButton; }
    // Where the key text goes: (c, 0, w - b - c - 8, h).
    juce::Rectangle<int> getTextArea() const;

    void startCapture();
    void stopCapture();

    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void focusGained(FocusChangeType cause) override;
    void focusLost(FocusChangeType cause) override;
    void resized() override;
    void inputAttemptWhenModal() override;
    void buttonClicked(cdsp::PushButton* button) override;

private:
    class Interval : public juce::Timer {
    public:
        explicit Interval(KeyMapDisplay& f) : field(f) {}
        void timerCallback() override;

    private:
        KeyMapDisplay& field;
    };

    void notifyListeners();

    std::unique_ptr<KeyFilter> keyFilter;
    std::unique_ptr<Interval> blinkTimer;
    bool caretVisible = false;
    juce::Font font;
    juce::KeyPress key;
    float textWidth = 0.0f;
    int buttonSize = 0;
    float cornerSize = 0.0f;
    std::unique_ptr<cdsp::SvgPushButton> clearButton;
    std::vector<Listener*> listeners;
    int notifyDepth = 0;
    bool needsCompaction = false;
    bool specialAllowed[4] = {false, false, false, false};

    JUCE_DECLARE_NON_COPYABLE(KeyMapDisplay)
};

} // namespace components
