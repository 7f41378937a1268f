// Shows a text (or a placeholder while the text is empty) in one font and
// colour, on one line or word-wrapped over several with a vertical scroll
// bar when it does not fit, and lets the user edit it in place through a
// temporary text editor: Return or a click outside commits, Escape cancels.
// While the editor is open the display paints only its background. A
// committed change is reported to the listeners. Message thread only.
#pragma once

#include "toolkit/base/ListenerList.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class TextDisplay : public juce::Component, public juce::ScrollBar::Listener, public juce::TextEditor::Listener {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void textDisplayEdited(TextDisplay*, const juce::String& newText) = 0;
    };

    TextDisplay();
    // Closes an open editor without committing.
    ~TextDisplay() override;

    void addListener(Listener* listener) { listeners.add(listener); }
    void removeListener(Listener* listener) { listeners.remove(listener); }

    const juce::String& getText() const { return text; }
    // The placeholder while the text is empty.
    const juce::String& getDisplayedText() const { return text.isEmpty() ? placeholder : text; }
    void setText(const juce::String& newText);
    void setPlaceholder(const juce::String& newPlaceholder);
    void setFont(const juce::Font& newFont);
    // The framework's justification flags, for a single line.
    void setJustification(int flags);
    void setIndents(int left, int top);
    void setTextColour(juce::Colour colour);
    // Transparent (the default): no background is painted.
    void setBackgroundColour(juce::Colour colour);
    // Takes effect at the next layout.
    void setMultiLine(bool multi) { multiLine = multi; }
    bool isMultiLine() const { return multiLine; }
    void setScrollBarAllowed(bool allowed);

    juce::ScrollBar* getScrollBar() const { return scrollBar.get(); }
    juce::TextEditor* getEditor() const { return editor.get(); }

    void showEditor();
    void closeEditor(bool commit);

    void resized() override;
    void paint(juce::Graphics& g) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void scrollBarMoved(juce::ScrollBar*, double) override { repaint(); }
    void textEditorReturnKeyPressed(juce::TextEditor&) override { closeEditor(true); }
    void textEditorEscapeKeyPressed(juce::TextEditor&) override { closeEditor(false); }
    void inputAttemptWhenModal() override;
    void handleCommandMessage(int commandId) override;

private:
    static constexpr int focusAgainCommand = 4096;

    juce::Rectangle<int> getTextArea() const;
    void layOut();
    void layOutGlyphs(float width);

    ReentrantListenerList<Listener> listeners;
    juce::Font font;
    int justification = 33;
    juce::Colour textColour{0xff323232};
    juce::Colour backgroundColour{0x00000000};
    int leftIndent = 4;
    int topIndent = 3;
    juce::String text;
    juce::String placeholder;
    bool multiLine = false;
    std::unique_ptr<juce::ScrollBar> scrollBar;
    juce::GlyphArrangement glyphs;
    bool scrollBarAllowed = true;
    std::unique_ptr<juce::TextEditor> editor;
};
