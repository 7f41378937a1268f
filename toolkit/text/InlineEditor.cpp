#include "toolkit/text/InlineEditor.h"

#include "toolkit/lookandfeel/Fonts.h"

// The open field: a modal, always-on-top holder of the text editor. The
// editor's notifications close the field from inside the editor's own
// (asynchronous) notification; nothing touches either object afterwards.
class InlineEditor::Contents : public juce::Component, public juce::TextEditor::Listener {
public:
    explicit Contents(InlineEditor& o) : owner(o) { setAlwaysOnTop(true); }

    ~Contents() override {
        // Deleting a focused editor makes it lose the focus: no callback into
        // a half-destroyed field.
        if (textEditor != nullptr)
            textEditor->removeListener(this);
    }

    void resized() override {
        if (textEditor != nullptr)
            textEditor->setBounds(getLocalBounds());
    }

    void inputAttemptWhenModal() override {
        if (textEditor != nullptr && isCurrent())
            owner.commit();
    }

    void textEditorReturnKeyPressed(juce::TextEditor&) override {
        if (isCurrent())
            owner.commit();
    }

    void textEditorEscapeKeyPressed(juce::TextEditor&) override {
        if (isCurrent())
            owner.cancel();
    }

    void textEditorFocusLost(juce::TextEditor&) override {
        if (isCurrent())
            owner.commit();
    }

    InlineEditor& owner;
    std::unique_ptr<juce::TextEditor> textEditor;

private:
    bool isCurrent() const { return owner.contents.get() == this; }
};

InlineEditor::InlineEditor(Listener* l) : listener(l) {}

InlineEditor::~InlineEditor() {
    contents.reset();
}

void InlineEditor::show(const juce::String& text, const juce::Rectangle<int>& area, bool multiLine,
                        juce::Component* parent, bool selectAll, const Options& options) {
    jassert(parent != nullptr);
    initialText = text;
    ++openings;

    auto field = std::make_unique<Contents>(*this);
    field->textEditor = std::make_unique<juce::TextEditor>(juce::String(), 0);
    auto& editor = *field->textEditor;
    editor.getProperties().set("has-no-highlight", true);

    parent->addAndMakeVisible(*field);
    field->toFront(false);
    field->setBounds(area);
    field->addAndMakeVisible(editor);

    if (options.textColour)
        editor.setColour(juce::TextEditor::textColourId, *options.textColour);
    if (options.backgroundColour)
        editor.setColour(juce::TextEditor::backgroundColourId, *options.backgroundColour);
    if (options.justification)
        editor.setJustification(*options.justification);
    editor.setFont(options.font ? *options.font : fonts::regular());
    if (options.emptyText)
        editor.setTextToShowWhenEmpty(*options.emptyText, options.emptyTextColour.value_or(juce::Colour()));
    else if (options.emptyTextColour)
        editor.setTextToShowWhenEmpty(juce::String(), *options.emptyTextColour);

    editor.setMultiLine(multiLine, true);
    editor.setText(text, false);
    editor.addListener(field.get());
    editor.grabKeyboardFocus();
    editor.setPopupMenuEnabled(false);
    editor.setBorder(juce::BorderSize<int>(0));
    if (selectAll)
        editor.setHighlightedRegion({0, text.length()});

    editor.setBounds(field->getLocalBounds());
    field->repaint();
    field->enterModalState(false, nullptr, false);
    editor.grabKeyboardFocus();

    // The old field goes only now, without a word to the listener.
    auto old = std::move(contents);
    contents = std::move(field);
    old.reset();
}

void InlineEditor::close(bool commit) {
    if (contents == nullptr || closing)
        return;
    const auto text = contents->textEditor->getText();
    const bool accepted = commit && text != initialText;
    const auto opening = openings;
    {
        // A close asked for by the listener itself changes nothing.
        const juce::ScopedValueSetter<bool> guard(closing, true);
        if (listener != nullptr)
            listener->inlineEditorClosed(*this, accepted, text);
    }
    // The listener may have opened a new field (show() already removed this
    // one): that field stays open.
    if (contents == nullptr || openings != opening)
        return;
    contents->exitModalState(0);
    auto gone = std::move(contents);
    gone.reset();
}

juce::TextEditor* InlineEditor::getTextEditor() const {
    return contents != nullptr ? contents->textEditor.get() : nullptr;
}

bool InlineEditor::hasKeyboardFocus() const {
    return contents != nullptr && contents->hasKeyboardFocus(true);
}
