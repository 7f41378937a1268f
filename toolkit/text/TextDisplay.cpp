/*
 * Keeps a text, its look and a cached glyph layout in step. Setters that affect the layout call
 * layOut; for several lines it rebuilds the glyphs and creates, sizes or drops the scroll bar, and
 * paint draws those glyphs shifted by the bar's position. A single line is drawn straight from the
 * text. For editing, showEditor lays a modal text editor over the display, and Return, Escape, a
 * click outside and the destructor all end in closeEditor, which alone tells the listeners.
 */
#include "toolkit/text/TextDisplay.h"

#include "toolkit/lookandfeel/Fonts.h"

#include <algorithm>
#include <cmath>

TextDisplay::TextDisplay() : font(fonts::regular()) {}

TextDisplay::~TextDisplay() {
    // Ends the modal state and unhooks from the editor while the members still exist; false means
    // that no listener is called.
    if (editor != nullptr)
        closeEditor(false);
}

void TextDisplay::setText(const juce::String& newText) {
    text = newText;
    layOut();
    repaint();
}

void TextDisplay::setPlaceholder(const juce::String& newPlaceholder) {
    if (newPlaceholder == placeholder)
        return;
    placeholder = newPlaceholder;
    if (text.isEmpty()) {
        layOut();
        repaint();
    }
}

void TextDisplay::setFont(const juce::Font& newFont) {
    if (newFont == font)
        return;
    font = newFont;
    layOut();
    repaint();
}

void TextDisplay::setJustification(int flags) {
    if (flags == justification)
        return;
    justification = flags;
    layOut();
    repaint();
}

void TextDisplay::setIndents(int left, int top) {
    leftIndent = left;
    topIndent = top;
    layOut();
    repaint();
}

void TextDisplay::setTextColour(juce::Colour colour) {
    if (colour == textColour)
        return;
    textColour = colour;
    repaint();
}

void TextDisplay::setBackgroundColour(juce::Colour colour) {
    if (colour == backgroundColour)
        return;
    backgroundColour = colour;
    repaint();
}

void TextDisplay::setScrollBarAllowed(bool allowed) {
    if (allowed == scrollBarAllowed)
        return;
    scrollBarAllowed = allowed;
    layOut();
}

juce::Rectangle<int> TextDisplay::getTextArea() const {
    auto area = getLocalBounds();
    area.removeFromLeft(std::min(leftIndent, area.getWidth()));
    if (multiLine) {
        area.removeFromTop(std::min(topIndent, area.getHeight()));
    } else {
        // Centres the line: at height 30 with a font height of 14.5, m is (30 - 14) / 2 = 8, which
        // leaves 14 pixels. A font taller than the display gives a negative m, clamped to 0.
        const int m = (getHeight() - static_cast<int>(std::floor(font.getHeight()))) / 2;
        area.removeFromTop(std::clamp(m, 0, area.getHeight()));
        area.removeFromBottom(std::clamp(m, 0, area.getHeight()));
    }
    return area;
}

void TextDisplay::layOutGlyphs(float width) {
    glyphs.clear();
    glyphs.addJustifiedText(font, getDisplayedText(), static_cast<float>(leftIndent), font.getHeight() + topIndent,
                            width, juce::Justification::left, 0.0f);
}

void TextDisplay::layOut() {
    if (scrollBar != nullptr && !scrollBarAllowed)
        scrollBar.reset();

    if (multiLine) {
        const auto area = getTextArea();
        layOutGlyphs(static_cast<float>(area.getWidth()));
        if (glyphs.getBoundingBox(0, -1, true).getBottom() > static_cast<float>(area.getBottom())) {
            if (scrollBar == nullptr && scrollBarAllowed) {
                scrollBar = std::make_unique<juce::ScrollBar>(true);
                scrollBar->setSingleStepSize(16.0);
                scrollBar->addListener(this);
                addAndMakeVisible(*scrollBar);
            }
            if (scrollBar != nullptr) {
                const int w = std::min(area.getWidth(), getLookAndFeel().getDefaultScrollbarWidth());
                scrollBar->setBounds(area.getRight() - w, area.getY(), w, area.getHeight());
                // The bar takes width from the text, so lines may wrap differently; the scroll
                // range has to come from this second layout.
                layOutGlyphs(static_cast<float>(area.getWidth() - w));
                scrollBar->setRangeLimits(0.0, glyphs.getBoundingBox(0, -1, true).getBottom());
                // Keeps the scroll position as far as the new limits allow. With height 100, top
                // indent 3 and glyphs ending at 150, the view is 97 and the largest start 53,
                // which puts the last line's bottom at 97.
                scrollBar->setCurrentRange(scrollBar->getCurrentRangeStart(), area.getHeight());
            }
            // Overflowing text must not reach the reset below, which is for a single line or text
            // that fits.
            return;
        }
    }
    scrollBar.reset();
}

void TextDisplay::resized() {
    layOut();
    repaint();
    if (editor != nullptr)
        editor->setBounds(getLocalBounds());
}

void TextDisplay::paint(juce::Graphics& g) {
    if (!backgroundColour.isTransparent())
        g.fillAll(backgroundColour);
    // While the editor is open it shows the text: drawing it here as well garbles it.
    if (editor != nullptr)
        return;
    g.setColour(textColour);
    g.setFont(font);
    if (multiLine) {
        const float offset = scrollBar != nullptr ? static_cast<float>(scrollBar->getCurrentRangeStart()) : 0.0f;
        glyphs.draw(g, juce::AffineTransform::translation(0.0f, -offset));
    } else {
        g.drawText(getDisplayedText(), getTextArea(), juce::Justification(justification), true);
    }
}

void TextDisplay::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel) {
    if (scrollBar == nullptr || wheel.deltaY == 0.0f)
        return;
    // A wheel delta of 0.5 gives -4 steps, towards the start; 0.05 rounds to 0 and becomes one
    // step, so slow scrolling still moves the text.
    int steps = juce::roundToInt(-8.0f * wheel.deltaY);
    if (steps == 0)
        steps = wheel.deltaY > 0.0f ? -1 : 1;
    scrollBar->moveScrollbarInSteps(steps);
}

void TextDisplay::showEditor() {
    auto newEditor = std::make_unique<juce::TextEditor>();
    newEditor->setColour(juce::TextEditor::backgroundColourId, backgroundColour);
    newEditor->setColour(juce::TextEditor::textColourId, textColour);
    newEditor->setColour(juce::CaretComponent::caretColourId, juce::Colour(0xff202020));
    newEditor->getProperties().set("has-no-highlight", true);
    // The framework's editor adds a 1-pixel border of its own at the left and top by default,
    // hence one less here.
    newEditor->setIndents(leftIndent - 1, topIndent - 1);
    newEditor->setMultiLine(multiLine, true);
    newEditor->setScrollbarsShown(false);
    newEditor->setFont(font);
    // Comes after the colours and the font because the editor applies them to text as it is added;
    // false sends no change message.
    newEditor->setText(text, false);

    if (editor != nullptr)
        editor->removeListener(this);
    editor = std::move(newEditor);
    editor->setBounds(getLocalBounds());
    addAndMakeVisible(*editor);
    editor->grabKeyboardFocus();
    enterModalState(false);
    editor->grabKeyboardFocus();
    // The focus can be taken away again while the modal state settles.
    postCommandMessage(focusAgainCommand);
    editor->addListener(this);
}

void TextDisplay::handleCommandMessage(int commandId) {
    if (commandId == focusAgainCommand && editor != nullptr)
        editor->grabKeyboardFocus();
}

void TextDisplay::inputAttemptWhenModal() {
    if (editor != nullptr)
        closeEditor(true);
}

void TextDisplay::closeEditor(bool commit) {
    if (editor == nullptr)
        return;
    // Taken out first: a listener may delete the display.
    const auto closing = std::move(editor);
    closing->removeListener(this);
    exitModalState(0);
    repaint();
    if (commit) {
        const auto edited = closing->getText();
        // An unchanged text ends the edit silently. The new text is stored before the listeners
        // run, so getText already returns it to them.
        if (edited != text) {
            setText(edited);
            listeners.call(*this, [&](Listener& l) { l.textDisplayEdited(this, edited); });
        }
    }
}
