// A one-line text field in a pill with a magnifier button at its right end.
// It reports every edit, the Up and Down keys (so a list below can move its
// selection while the focus stays in the field), Return, Escape and a click
// on the magnifier to its listeners; what they mean is the listeners'
// business (the text is not cleared here). Message thread only.
#pragma once

#include "toolkit/base/ListenerList.h"
#include "toolkit/buttons/PaintedButtons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class SearchComponent : public juce::Component,
                        public juce::TextEditor::Listener,
                        public cdsp::PushButton::Listener {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void searchTextChanged(SearchComponent*, const juce::String& /*text*/) {}
        virtual void searchUpKeyPressed(SearchComponent*) {}
        virtual void searchDownKeyPressed(SearchComponent*) {}
        virtual void searchReturnKeyPressed(SearchComponent*) {}
        virtual void searchEscapeKeyPressed(SearchComponent*) {}
        virtual void searchCleared(SearchComponent*) {}
    };

    // The field's text editor: Up and Down (with any modifiers) go to the
    // listeners and never move the caret.
    class SpecialTextEditor : public juce::TextEditor {
    public:
        explicit SpecialTextEditor(SearchComponent& owner);
        bool keyPressed(const juce::KeyPress& key) override;

    private:
        SearchComponent& owner;
    };

    SearchComponent();
    ~SearchComponent() override;

    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }

    juce::String getText() const;
    // Sets the text as typing would (listeners hear of it) and focuses the
    // field.
    void setText(const juce::String& text);
    // Off: Escape and Return also travel on to the enclosing components.
    void setEscapeAndReturnKeysConsumed(bool consumed);

    SpecialTextEditor& getEditor() { return *editor; }
    cdsp::SvgPushButton& getIconButton() { return *iconButton; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void focusOfChildComponentChanged(FocusChangeType cause) override;
    void textEditorTextChanged(juce::TextEditor&) override;
    void textEditorReturnKeyPressed(juce::TextEditor&) override;
    void textEditorEscapeKeyPressed(juce::TextEditor&) override;
    void buttonClicked(cdsp::PushButton*) override;

private:
    template <typename Fn>
    void notify(Fn&& fn) {
        listeners.call(*this, fn);
    }

    std::unique_ptr<SpecialTextEditor> editor;
    ReentrantListenerList<Listener> listeners;
    std::unique_ptr<cdsp::SvgPushButton> iconButton;
    juce::Colour backgroundColour;
    juce::Colour focusColour;

    JUCE_DECLARE_NON_COPYABLE(SearchComponent)
};
