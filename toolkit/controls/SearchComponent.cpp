/*
 * Wraps a text editor and an icon button in a painted pill and translates their callbacks into one
 * set of listener calls. Up and Down are caught in the editor's keyPressed before the base class
 * sees them; edits, Return and Escape come through the editor's listener interface, and clicks
 * through the button's. Both children report to this object, which passes each event on through
 * notify. The pill's colours are read once, in the constructor.
 */
#include "toolkit/controls/SearchComponent.h"

#include "core/resources/SharedResources.h"
#include "toolkit/theme/Palette.h"

SearchComponent::SpecialTextEditor::SpecialTextEditor(SearchComponent& o) : juce::TextEditor({}, 0), owner(o) {}

bool SearchComponent::SpecialTextEditor::keyPressed(const juce::KeyPress& key) {
    if (key.getKeyCode() == juce::KeyPress::upKey) {
        // Passes the owner as the sender, so listeners see the search field and not its inner
        // editor. Returning true marks the key as used, which keeps it from the base class and the
        // parents.
        owner.notify([&](SearchComponent::Listener& l) { l.searchUpKeyPressed(&owner); });
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::downKey) {
        owner.notify([&](SearchComponent::Listener& l) { l.searchDownKeyPressed(&owner); });
        return true;
    }
    return juce::TextEditor::keyPressed(key);
}

SearchComponent::SearchComponent() {
    editor = std::make_unique<SpecialTextEditor>(*this);
    editor->setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    iconButton = std::make_unique<cdsp::SvgPushButton>();

    backgroundColour = getLookAndFeel().findColour(juce::TextEditor::backgroundColourId);
    focusColour = getLookAndFeel().findColour(juce::TextEditor::focusedOutlineColourId);

    editor->setFont(FontHolder::getInstance()->getRegular());
    editor->addListener(this);
    editor->setIndents(5, 3);
    // The editor must paint no background or outline of its own, or its rectangle would cover the
    // pill and focus ring drawn in paint.
    for (auto id : {juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId,
                    juce::TextEditor::focusedOutlineColourId})
        editor->setColour(id, juce::Colours::transparentBlack);
    addAndMakeVisible(*editor);

    iconButton->setInset(0.0f);
    iconButton->setIcon("framework/search.svg", ColourPalette(9), ColourPalette(10));
    // A click on the button then does not give it the keyboard focus, so typing can go on in the
    // field.
    iconButton->setWantsKeyboardFocus(false);
    iconButton->addListener(this);
    addAndMakeVisible(*iconButton);
}

SearchComponent::~SearchComponent() {
    // The children hold this object as a listener and the editor also keeps a reference to it, so
    // they are detached and destroyed while the other members still exist.
    iconButton->removeListener(this);
    editor->removeListener(this);
    iconButton.reset();
    editor.reset();
}

juce::String SearchComponent::getText() const {
    return editor->getText();
}

void SearchComponent::setText(const juce::String& text) {
    editor->setText(text, true);
    editor->grabKeyboardFocus();
}

void SearchComponent::setEscapeAndReturnKeysConsumed(bool consumed) {
    editor->setEscapeAndReturnKeysConsumed(consumed);
}

void SearchComponent::textEditorTextChanged(juce::TextEditor&) {
    const auto text = getText();
    notify([&](Listener& l) { l.searchTextChanged(this, text); });
}

void SearchComponent::textEditorReturnKeyPressed(juce::TextEditor&) {
    notify([&](Listener& l) { l.searchReturnKeyPressed(this); });
}

void SearchComponent::textEditorEscapeKeyPressed(juce::TextEditor&) {
    notify([&](Listener& l) { l.searchEscapeKeyPressed(this); });
}

void SearchComponent::buttonClicked(cdsp::PushButton*) {
    notify([&](Listener& l) { l.searchCleared(this); });
}

void SearchComponent::resized() {
    const int w = getWidth();
    const int h = getHeight();
    // Half the height is kept free at each end for the round caps. At 200 x 30, inner is 170, e is
    // 28 and the icon is 5 * 28 / 8 = 17 wide, so the editor spans 15 to 168 and the icon 168 to
    // 185.
    const int half = h / 2;
    const int inner = std::max(0, w - 2 * half);
    int e = h - 2;
    int icon = 0;
    // At a height of 2 or less both children get no height and the icon no width, which avoids
    // negative sizes.
    if (e <= 0)
        e = 0;
    else
        icon = std::min((5 * e) / 8, inner);
    editor->setBounds(half, 1, inner - icon, e);
    iconButton->setBounds(half + inner - icon, 1, icon, e);
}

void SearchComponent::paint(juce::Graphics& g) {
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());
    const float radius = h * 0.5f;
    // The true argument counts focus in a child, needed because the editor holds it. The focus
    // pill fills the whole area and the background covers all but one pixel at each edge, which
    // leaves a ring.
    if (hasKeyboardFocus(true)) {
        g.setColour(focusColour);
        g.fillRoundedRectangle(0.0f, 0.0f, w, h, radius);
    }
    g.setColour(backgroundColour);
    g.fillRoundedRectangle(1.0f, 1.0f, std::max(w - 2.0f, 0.0f), std::max(h - 2.0f, 0.0f), radius);
}

void SearchComponent::focusOfChildComponentChanged(FocusChangeType) {
    // The ring depends on the editor's focus, so the parent has to be redrawn when that changes.
    repaint();
}
