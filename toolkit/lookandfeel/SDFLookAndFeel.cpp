/*
 * Gives JUCE's widgets the program's look. The constructor fills the colour table that many of the
 * drawing methods read back through findColour, so a component that sets its own colour overrides
 * the table without a change here. JUCE calls those methods while painting, once makeDefault has
 * installed the single instance. Measuring and drawing a text button share one font, so the width
 * fits the text.
 */
#include "toolkit/lookandfeel/SDFLookAndFeel.h"

#include "toolkit/lookandfeel/Fonts.h"
#include "toolkit/theme/Palette.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <algorithm>
#include <cmath>

JUCE_IMPLEMENT_SINGLETON(SDFLookAndFeel)

namespace {

// The framework's caret, moved to a 1-pixel line just left of the character.
class TheCaretComponent : public juce::CaretComponent {
public:
    using juce::CaretComponent::CaretComponent;

    void setCaretPosition(const juce::Rectangle<int>& characterArea) override {
        // The base call keeps JUCE's blinking and visibility but sets bounds of its own, so the
        // narrower ones must come after it.
        juce::CaretComponent::setCaretPosition(characterArea);
        setBounds(characterArea.getX() - 1, characterArea.getY(), 1, characterArea.getHeight());
    }
};

} // namespace

SDFLookAndFeel::SDFLookAndFeel() {
    // JUCE then draws alert windows itself, which is what makes the AlertWindow colours below
    // count.
    setUsingNativeAlertWindows(false);

    // The same palette entry as in setTextEditorEnabled: change both together, or an editor
    // changes its text colour once it has been enabled or disabled.
    const auto white = ColourPalette(5);
    setColour(juce::PopupMenu::backgroundColourId, juce::Colour(0xff303640));
    setColour(juce::PopupMenu::textColourId, juce::Colour(0xfff0f0f0));
    setColour(juce::PopupMenu::highlightedTextColourId, juce::Colour(0xfff0f0f0));
    setColour(juce::PopupMenu::headerTextColourId, white);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, juce::Colour(0x44727985));
    setColour(juce::TextButton::textColourOnId, white);
    setColour(juce::TextButton::textColourOffId, white);
    setColour(juce::TextButton::buttonColourId, juce::Colour(0xff383838));
    setColour(juce::TextButton::buttonOnColourId, ColourPalette(4));
    // Alpha 00 draws nothing: it switches off the background of a drawable button that is on, and
    // below the editor's shadow, the scroll bar's track and the list box's outline.
    setColour(juce::DrawableButton::backgroundOnColourId, juce::Colour(0x00000000));
    setColour(juce::Label::textColourId, white);
    setColour(juce::TextEditor::textColourId, white);
    setColour(juce::TextEditor::outlineColourId, juce::Colour(0xff202020));
    setColour(juce::TextEditor::highlightColourId, juce::Colour(0xff1976d2));
    setColour(juce::TextEditor::highlightedTextColourId, white);
    setColour(juce::TextEditor::backgroundColourId, juce::Colour(0xff4a4a4a));
    setColour(juce::TextEditor::focusedOutlineColourId, ColourPalette(4));
    setColour(juce::TextEditor::shadowColourId, juce::Colour(0x00000000));
    setColour(juce::CaretComponent::caretColourId, juce::Colour(0xffffffff));
    setColour(juce::CodeEditorComponent::backgroundColourId, juce::Colour(0xfffafafa));
    setColour(juce::CodeEditorComponent::highlightColourId, juce::Colour(0xffc4c4c4));
    setColour(juce::CodeEditorComponent::lineNumberTextId, juce::Colour(0xff404040));
    setColour(juce::ScrollBar::backgroundColourId, juce::Colour(0x00000000));
    setColour(juce::ScrollBar::thumbColourId, juce::Colour(0xffa0a0a0));
    setColour(juce::FileChooserDialogBox::titleTextColourId, juce::Colour(0xffffffff));
    setColour(juce::AlertWindow::backgroundColourId, ColourPalette(0));
    setColour(juce::AlertWindow::textColourId, white);
    setColour(juce::ColourSelector::backgroundColourId, juce::Colour(0xff484848));
    setColour(juce::ComboBox::backgroundColourId, juce::Colour(0xff4a4a4a));
    setColour(juce::ComboBox::textColourId, white);
    setColour(juce::TreeView::backgroundColourId, juce::Colour(0xff4a4a4a));
    setColour(juce::TreeView::dragAndDropIndicatorColourId, juce::Colour(0xff8099b7));
    setColour(juce::ListBox::backgroundColourId, ColourPalette(1));
    setColour(juce::ListBox::outlineColourId, juce::Colour(0x00000000));
    setColour(juce::ListBox::textColourId, white);
    setColour(juce::TooltipWindow::backgroundColourId, juce::Colour(0xfff0f0f0));
    setColour(juce::TooltipWindow::textColourId, juce::Colour(0xff101010));
    setColour(juce::DirectoryContentsDisplayComponent::highlightColourId, ColourPalette(2));
}

SDFLookAndFeel::~SDFLookAndFeel() {
    // The default would otherwise point to a destroyed object; null makes JUCE go back to its own.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == this)
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    // Without this, deleting the object directly would leave getInstance handing out a dead
    // pointer.
    clearSingletonInstance();
}

void SDFLookAndFeel::makeDefault() {
    auto* laf = getInstance();
    // Setting the default makes JUCE notify its windows, so a repeated call stops here.
    if (laf != nullptr && &juce::LookAndFeel::getDefaultLookAndFeel() != laf)
        juce::LookAndFeel::setDefaultLookAndFeel(laf);
}

void setTextEditorEnabled(juce::TextEditor& editor, bool enabled) {
    editor.setEnabled(enabled);
    // Comes before the font is re-applied, which reads this colour; the other way round the old
    // text would keep its former shade.
    editor.setColour(juce::TextEditor::textColourId, ColourPalette(5).withAlpha(enabled ? 1.0f : 0.5f));
    // The editor colours text as it is inserted: re-applying the font
    // recolours what is already there.
    editor.applyFontToAllText(editor.getFont(), true);
}

//==============================================================================
// Scroll bars

bool SDFLookAndFeel::areScrollbarButtonsVisible() {
    // With no buttons the thumb has the whole length of the bar, and drawScrollbarButton can stay
    // empty.
    return false;
}

void SDFLookAndFeel::drawScrollbarButton(juce::Graphics&, juce::ScrollBar&, int, int, int, bool, bool, bool) {}

void SDFLookAndFeel::drawScrollbar(juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                                   bool vertical, int thumbStart, int thumbSize, bool isMouseOver,
                                   bool isMouseDown) {
    g.setColour(bar.findColour(juce::ScrollBar::backgroundColourId, true));
    if (vertical)
        g.fillRect(x, y + 1, std::max(0, width), std::max(0, height - 2));
    else
        g.fillRect(x + 1, y, std::max(0, width - 2), std::max(0, height));

    juce::Path thumb;
    // A size of 0 leaves the path empty, and the fill below draws nothing.
    if (thumbSize > 0) {
        if (vertical) {
            // A quarter of the thickness is margin and corner radius in one. At the default 12, q
            // is 3: the thumb is 6 wide with half-round ends, and a thumbSize of 40 is drawn 34
            // long.
            const float q = static_cast<float>(width) / 4.0f;
            thumb.addRoundedRectangle(static_cast<float>(x) + q, static_cast<float>(thumbStart) + q,
                                      static_cast<float>(width) / 2.0f, static_cast<float>(thumbSize) - 2.0f * q, q);
        } else {
            const float q = static_cast<float>(height) / 4.0f;
            thumb.addRoundedRectangle(static_cast<float>(thumbStart) + q, static_cast<float>(y) + q,
                                      static_cast<float>(thumbSize) - 2.0f * q, static_cast<float>(height) / 2.0f, q);
        }
    }
    auto colour = bar.findColour(juce::ScrollBar::thumbColourId, true);
    // Doubles the alpha and caps it before the narrowing to 8 bits: 200 * 2 = 400 would wrap to
    // 144. An opaque thumb, as set in the constructor, looks the same with and without the mouse.
    if (isMouseOver || isMouseDown)
        colour = colour.withAlpha(static_cast<juce::uint8>(std::min(255, colour.getAlpha() * 2)));
    g.setColour(colour);
    g.fillPath(thumb);
}

int SDFLookAndFeel::getDefaultScrollbarWidth() {
    return 12;
}

//==============================================================================
// Text buttons, toggle buttons and tick boxes

juce::Path SDFLookAndFeel::getTickShape(float height) {
    juce::Path p;
    p.startNewSubPath(10.0f, 1.655f);
    p.lineTo(8.757f, 0.0f);
    p.lineTo(3.729f, 6.691f);
    p.lineTo(1.243f, 3.383f);
    p.lineTo(0.0f, 5.038f);
    p.lineTo(2.486f, 8.346f);
    p.lineTo(2.486f, 8.346f);
    p.lineTo(3.729f, 10.0f);
    p.lineTo(4.972f, 8.346f);
    p.lineTo(4.972f, 8.346f);
    p.closeSubPath();
    p.setUsingNonZeroWinding(true);
    // The outline fills a 10 by 10 box, so keeping the proportions still fills the height by
    // height square.
    p.applyTransform(p.getTransformToScaleToFit(0.0f, 0.0f, height, height, true));
    return p;
}

void SDFLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                          const juce::Colour& backgroundColour, bool highlighted, bool down) {
    const int width = button.getWidth();
    const int height = button.getHeight();
    if (width <= 0 || height <= 0)
        return;

    auto base = backgroundColour.withMultipliedAlpha(button.isEnabled() ? 1.0f : 0.5f);
    if (down)
        base = base.brighter(0.06f);
    else if (highlighted)
        base = base.brighter(0.03f);

    const bool left = button.isConnectedOnLeft();
    const bool right = button.isConnectedOnRight();
    const bool top = button.isConnectedOnTop();
    const bool bottom = button.isConnectedOnBottom();
    juce::Path body;
    // The half-pixel inset puts the 1-pixel outline on whole pixels. A corner is round when
    // neither of its two sides is joined to a neighbour: with just the right side connected, the
    // left corners are round and the right ones square.
    body.addRoundedRectangle(0.5f, 0.5f, static_cast<float>(width) - 1.0f, static_cast<float>(height) - 1.0f, 5.0f,
                             5.0f, !(left || top), !(right || top), !(left || bottom), !(right || bottom));

    // The lighter colour shows only as the 1-pixel rim along the top and
    // left, where the body drawn over it, one pixel lower right, leaves it.
    g.setColour(backgroundColour.brighter(0.1f));
    g.fillPath(body);
    {
        // Ends the shifted clip before the outline is stroked, which would otherwise lose its top
        // and left edge.
        juce::Graphics::ScopedSaveState state(g);
        g.setColour(base);
        g.reduceClipRegion(body, juce::AffineTransform::translation(1.0f, 1.0f));
        g.fillPath(body);
    }

    const bool focused = button.hasKeyboardFocus(true) && button.isEnabled();
    g.setColour(focused ? ColourPalette(4) : juce::Colour(0xff101010));
    g.strokePath(body, juce::PathStrokeType(1.0f));
}

juce::Font SDFLookAndFeel::getTextButtonFont(juce::TextButton&, int) {
    return fonts::regular();
}

void SDFLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool) {
    const auto font = getTextButtonFont(button, button.getHeight());
    g.setFont(font);
    g.setColour(button
                    .findColour(button.getToggleState() ? juce::TextButton::textColourOnId
                                                        : juce::TextButton::textColourOffId)
                    .withMultipliedAlpha(button.isEnabled() ? 1.0f : 0.5f));

    const int width = button.getWidth();
    const int height = button.getHeight();
    // A button of 100 by 30 with a font 14.5 high: yIndent is 4, cornerSize 15, fontHeight 9. A
    // free side is indented by min(9, 2 + 7) = 9, a connected one by 2 + 3 = 5, as it has no round
    // corner to clear. Two free sides leave 82 for the text.
    const int yIndent = std::min(4, juce::roundToInt(static_cast<float>(height) * 0.3f));
    const int cornerSize = std::min(height, width) / 2;
    const int fontHeight = juce::roundToInt(font.getHeight() * 0.6f);
    const int leftIndent = std::min(fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = std::min(fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth = width - leftIndent - rightIndent;
    if (textWidth > 0)
        g.drawFittedText(button.getButtonText(), leftIndent, yIndent, textWidth, height - yIndent * 2,
                         juce::Justification::centred, 2);
}

int SDFLookAndFeel::getTextButtonWidthToFitText(juce::TextButton& button, int buttonHeight) {
    // JUCE's own measure asks getTextButtonFont, so it fits the text drawn. A base width of 40
    // becomes 56 and is raised to 64; 60 becomes 76.
    return std::max(64, juce::LookAndFeel_V2::getTextButtonWidthToFitText(button, buttonHeight) + 16);
}

void SDFLookAndFeel::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down) {
    const auto font = fonts::regular();
    // At a font height of 14.5 this is 15.95: the box starts at 4 and is 0.7 of that wide, so it
    // ends near 15, and the text starts at 15 + 5 = 20.
    const float tickWidth = font.getHeight() * 1.1f;
    drawTickBox(g, button, 4.0f, (static_cast<float>(button.getHeight()) - tickWidth) * 0.5f, tickWidth, tickWidth,
                button.getToggleState(), button.isEnabled(), highlighted, down);

    // Inherited: an editor sets the colours of its scheme once for all its
    // toggles.
    g.setColour(button.findColour(juce::ToggleButton::textColourId, true));
    g.setFont(font);
    // setOpacity changes the current colour, so it must follow setColour, which would undo it.
    if (!button.isEnabled())
        g.setOpacity(0.5f);
    const int textX = static_cast<int>(tickWidth) + 5;
    g.drawText(button.getButtonText(), textX, 0, button.getWidth() - textX - 2, button.getHeight(),
               juce::Justification::centredLeft, false);
}

void SDFLookAndFeel::drawTickBox(juce::Graphics& g, juce::Component& component, float x, float y, float w,
                                 float h, bool ticked, bool isEnabled, bool, bool) {
    const float boxSize = w * 0.7f;
    const auto tickColour = component.findColour(juce::ToggleButton::tickColourId, true);
    g.setColour(tickColour);
    g.drawRect(x, y + (h - boxSize) * 0.5f, boxSize, boxSize, 1.0f);

    if (ticked) {
        juce::Path tick;
        tick.startNewSubPath(1.5f, 3.0f);
        tick.lineTo(3.0f, 6.0f);
        tick.lineTo(6.0f, 0.0f);
        g.setColour(isEnabled ? tickColour : component.findColour(juce::ToggleButton::tickDisabledColourId, true));
        const auto transform = juce::AffineTransform::scale(w / 9.0f, h / 9.0f).translated(x, y);
        g.strokePath(tick, juce::PathStrokeType(1.2f), transform);
    }
}

//==============================================================================
// Tree views

void SDFLookAndFeel::drawTreeviewPlusMinusBox(juce::Graphics& g, const juce::Rectangle<float>& area, juce::Colour,
                                              bool isOpen, bool) {
    // The triangle is 7 pixels whatever the area. Going back 2.5 instead of 3.5 sets it one pixel
    // right of the centre: in an area 12 wide from 0 it runs from 3.5 to 10.5.
    const float a = area.getX() + area.getWidth() / 2.0f - 2.5f;
    const float b = area.getY() + area.getHeight() / 2.0f - 3.5f;
    juce::Path triangle;
    if (isOpen)
        triangle.addTriangle(a, b, a + 7.0f, b, a + 3.5f, b + 7.0f);
    else
        triangle.addTriangle(a, b, a + 7.0f, b + 3.5f, a, b + 7.0f);
    g.setColour(ColourPalette(9));
    g.fillPath(triangle);
}

bool SDFLookAndFeel::areLinesDrawnForTreeView(juce::TreeView&) {
    return false;
}

int SDFLookAndFeel::getTreeViewIndentSize(juce::TreeView&) {
    return 12;
}

//==============================================================================
// Text editors

namespace {

// Marks an editor that gets a square background and no focus outline. The presence of the property
// counts, not its value: one set to false has the same effect.
bool hasNoHighlight(const juce::Component& c) {
    return c.getProperties().contains("has-no-highlight");
}

} // namespace

void SDFLookAndFeel::fillTextEditorBackground(juce::Graphics& g, int width, int height, juce::TextEditor& editor) {
    const auto colour = editor.findColour(juce::TextEditor::backgroundColourId);
    if (colour.isTransparent())
        return;
    g.setColour(colour);
    if (hasNoHighlight(editor))
        g.fillRect(0, 0, width, height);
    else
        g.fillRoundedRectangle(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 2.0f);
}

void SDFLookAndFeel::drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor) {
    if (hasNoHighlight(editor))
        return;
    if (!editor.hasKeyboardFocus(true) || editor.isReadOnly())
        return;
    const auto colour = editor.findColour(juce::TextEditor::focusedOutlineColourId);
    if (colour.isTransparent())
        return;
    g.setColour(colour);
    g.drawRoundedRectangle(0.5f, 0.5f, static_cast<float>(width) - 1.0f, static_cast<float>(height) - 1.0f, 2.0f,
                           1.2f);
}

juce::CaretComponent* SDFLookAndFeel::createCaretComponent(juce::Component* keyFocusOwner) {
    // The caller owns the result: JUCE's text editor keeps it and deletes it.
    return new TheCaretComponent(keyFocusOwner);
}
