// A text field put over part of a control so that the user can type a value
// in place (a rotary's value, a tempo). The owner embeds one InlineEditor and
// implements InlineEditor::Listener, which hears once per opening, when the
// field closes, whether a new text was accepted and what the text is.
//
// Return, a loss of keyboard focus (Tab, a click into another field) and a
// click on any other component accept; Escape rejects. An unchanged text is
// never accepted. The field is modal: a click elsewhere first closes it
// (accepting) and is then delivered to the component clicked. Showing a new
// field while one is open, or destroying the InlineEditor, removes the old
// field without telling the listener. The text is not validated here.
//
// The field is drawn square and without a focus outline (its text editor
// carries "has-no-highlight"). Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

class InlineEditor : public juce::TextEditor::Listener {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // The field is still open during the call; the listener may show a
        // new field from here, which then stays open.
        virtual void inlineEditorClosed(InlineEditor& editor, bool accepted, const juce::String& text) = 0;
    };

    // Optional settings of a field; absent ones keep the text editor's own.
    struct Options {
        std::optional<juce::Font> font; // absent: the regular font, 14.5
        std::optional<juce::Colour> textColour;
        std::optional<juce::Colour> backgroundColour;
        std::optional<juce::Colour> emptyTextColour;
        std::optional<juce::String> emptyText; // the hint shown while empty
        std::optional<juce::Justification> justification;
    };

    explicit InlineEditor(Listener* listener);
    ~InlineEditor() override;

    // Opens a field over area (in parent's coordinates) with the text, takes
    // the keyboard focus, and with selectAll selects the whole text.
    void show(const juce::String& text, const juce::Rectangle<int>& area, bool multiLine, juce::Component* parent,
              bool selectAll, const Options& options = {});

    // Closes an open field: tells the listener (accepted = commit and the
    // text differs from the one shown), then removes the field. Closed:
    // nothing.
    void close(bool commit);
    void commit() { close(true); }
    void cancel() { close(false); }

    bool isOpen() const { return contents != nullptr; }
    // The open field's text editor; null when closed.
    juce::TextEditor* getTextEditor() const;
    bool hasKeyboardFocus() const;

private:
    class Contents;

    Listener* listener;
    juce::String initialText;
    std::unique_ptr<Contents> contents;
    bool closing = false;
    // Counts the fields shown, so that a close sees whether its field was replaced.
    unsigned openings = 0;

    JUCE_DECLARE_NON_COPYABLE(InlineEditor)
};
