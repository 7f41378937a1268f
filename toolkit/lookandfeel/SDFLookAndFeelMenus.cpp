// SDFLookAndFeel: popup menus, combo boxes, alert windows and tooltips.
#include "toolkit/lookandfeel/SDFLookAndFeel.h"

#include "toolkit/lookandfeel/Fonts.h"
#include "toolkit/lookandfeel/TooltipMarkup.h"
#include "toolkit/text/StyledTextEditor.h"
#include "toolkit/theme/Palette.h"

#include <algorithm>

namespace {

// Room between a menu item's shortcut text and the item's right edge.
constexpr int shortcutRightMargin = 10;

// The label inside a combo box. It edits in a styled text editor marked
// "has-no-highlight" (square, no outline) and repaints on focus changes.
class ComboLabel : public juce::Label {
public:
    ComboLabel() : juce::Label(juce::String(), juce::String()) {}

protected:
    void focusGained(FocusChangeType cause) override {
        juce::Label::focusGained(cause);
        // drawComboBox() draws its outline only while the focus is within the box, and this label
        // lies over part of it, so that area is drawn again when the focus arrives.
        repaint();
    }

    void focusLost(FocusChangeType) override { repaint(); }

    // The label owns the editor returned here and deletes it when editing ends.
    juce::TextEditor* createEditorComponent() override {
        auto* editor = cdsp::StyledTextEditor::create();
        editor->getProperties().set("has-no-highlight", true);
        return editor;
    }
};

} // namespace

//==============================================================================
// Alert windows

juce::AlertWindow* SDFLookAndFeel::createAlertWindow(const juce::String& title, const juce::String& message,
                                                     const juce::String& button1, const juce::String& button2,
                                                     const juce::String& button3, juce::MessageBoxIconType iconType,
                                                     int numButtons, juce::Component* associatedComponent) {
    // The qualified call runs the V2 code directly. The window it builds then asks the look and
    // feel in force for its fonts, button height and painting.
    return juce::LookAndFeel_V2::createAlertWindow(title, message, button1, button2, button3, iconType, numButtons,
                                                   associatedComponent);
}

void SDFLookAndFeel::drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                                  juce::TextLayout& textLayout) {
    // Colours are looked up on the alert, so a window can override them for itself. The outline
    // comes last to stay on top of the background and the text.
    g.fillAll(alert.findColour(juce::AlertWindow::backgroundColourId));
    g.setColour(alert.findColour(juce::AlertWindow::textColourId));
    textLayout.draw(g, textArea.toFloat());
    g.setColour(alert.findColour(juce::AlertWindow::outlineColourId));
    g.drawRect(0, 0, alert.getWidth(), alert.getHeight(), 1);
}

int SDFLookAndFeel::getAlertWindowButtonHeight() {
    return 24;
}

// The base class beeps here; the empty body keeps alerts silent.
void SDFLookAndFeel::playAlertSound() {}

juce::Font SDFLookAndFeel::getAlertWindowTitleFont() {
    return fonts::bold(2);
}

juce::Font SDFLookAndFeel::getAlertWindowMessageFont() {
    return fonts::regular(0);
}

juce::Font SDFLookAndFeel::getAlertWindowFont() {
    return getAlertWindowMessageFont();
}

//==============================================================================
// Popup menus

void SDFLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height) {
    g.fillAll(findColour(juce::PopupMenu::backgroundColourId));
    g.setColour(juce::Colour(0xff101010));
    g.drawRect(0, 0, width, height, 1);
}

// Draws one item by cutting the strip r down from its ends: the icon column from the left, then
// the submenu arrow and the margins from the right. Each step takes what the last one left, so
// their order decides where the text and the shortcut land.
void SDFLookAndFeel::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                       bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                       const juce::String& text, const juce::String& shortcutKeyText,
                                       const juce::Drawable* icon, const juce::Colour* textColour) {
    if (isSeparator) {
        g.setColour(findColour(juce::PopupMenu::backgroundColourId).darker(0.25f));
        g.fillRect(area.getX(), area.getY() + area.getHeight() / 2, area.getWidth(), 1);
        return;
    }

    // An item's own colour applies while it is not highlighted; the highlight replaces it with the
    // theme's highlighted text colour.
    const auto colour = textColour != nullptr ? *textColour : findColour(juce::PopupMenu::textColourId);
    auto r = area.reduced(1);

    if (isHighlighted) {
        g.setColour(findColour(juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect(r);
        g.setColour(findColour(juce::PopupMenu::highlightedTextColourId));
    } else {
        g.setColour(colour);
    }
    // Has to follow the colour choice, because setColour() would replace the faded colour with a
    // full one. The tick, arrow, text and shortcut below draw with it.
    if (!isActive)
        g.setOpacity(0.4f);

    auto font = getPopupMenuFont();
    // Caps the text height so that it fits a low item: one 13 pixels high allows a font of 10, one
    // of 28 allows about 21.5.
    const float maxFontHeight = static_cast<float>(area.getHeight()) / 1.3f;
    if (font.getHeight() > maxFontHeight)
        font.setHeight(maxFontHeight);
    g.setFont(font);

    // The column is taken even without an icon or tick, so the texts line up. For a wide enough
    // area 28 high, r is 26 high, the column 32 wide and the icon area 20 by 14; the max() calls
    // keep tiny items from giving negative sizes.
    const int iconWidth = std::min(r.getWidth(), r.getHeight() * 5 / 4);
    const juce::Rectangle<int> iconArea(area.getX() + 7, area.getY() + 7, std::max(0, iconWidth - 12),
                                        std::max(0, r.getHeight() - 12));
    r.removeFromLeft(iconWidth);

    if (icon != nullptr) {
        icon->drawWithin(g, iconArea.toFloat(),
                         juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
    } else if (isTicked) {
        const auto tickArea = juce::Rectangle<int>(iconArea.getX() + 2, iconArea.getY() + 2,
                                                   std::max(0, iconArea.getWidth() - 4),
                                                   std::max(0, iconArea.getHeight() - 4))
                                  .toFloat();
        const auto tick = getTickShape(1.0f);
        g.fillPath(tick, tick.getTransformToScaleToFit(tickArea, true));
    }

    if (hasSubMenu) {
        const float arrowH = 0.6f * getPopupMenuFont().getAscent();
        const auto strip = r.removeFromRight(std::min(static_cast<int>(arrowH), r.getWidth()));
        // The arrow starts 2 pixels left of the strip. With r ending at 199 and a 7-pixel strip,
        // the strip starts at 192 and the arrow at 190; the 3 pixels removed below then end the
        // text at 189.
        const float x = static_cast<float>(strip.getX()) - 2.0f;
        const float half = static_cast<float>(r.getY() + r.getHeight() / 2);
        juce::Path arrow;
        arrow.addTriangle(x, half - arrowH * 0.5f, x, half + arrowH * 0.5f, x + arrowH * 0.6f, half);
        g.fillPath(arrow);
    }

    r.removeFromRight(std::min(3, r.getWidth()));
    g.drawFittedText(text, r, juce::Justification::centredLeft, 1);

    // The text is already drawn, so the margin taken here moves the shortcut alone. Without a
    // submenu the shortcut ends 14 pixels inside the item: 1 from reduced(), 3 from above and 10
    // here.
    if (shortcutKeyText.isNotEmpty()) {
        auto small = font;
        small.setHeight(font.getHeight() * 0.75f);
        small.setHorizontalScale(0.95f);
        g.setFont(small);
        // Kept clear of the menu's right edge, which it would otherwise touch.
        r.removeFromRight(std::min(shortcutRightMargin, r.getWidth()));
        g.drawText(shortcutKeyText, r, juce::Justification::centredRight, true);
    }
}

void SDFLookAndFeel::drawPopupMenuSectionHeader(juce::Graphics& g, const juce::Rectangle<int>& area,
                                                const juce::String& sectionName) {
    g.setFont(fonts::bold(-1));
    g.setColour(findColour(juce::PopupMenu::headerTextColourId));
    g.drawFittedText(sectionName.toUpperCase(), area.getX() + 12, area.getY(), area.getWidth() - 16,
                     area.getHeight(), juce::Justification::left, 1);
}

juce::Font SDFLookAndFeel::getPopupMenuFont() {
    return fonts::regular();
}

void SDFLookAndFeel::getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator,
                                               int standardMenuItemHeight, int& idealWidth, int& idealHeight) {
    if (isSeparator) {
        idealWidth = 50;
        idealHeight = 10;
        return;
    }
    // The height is set first because the width uses it: two heights make room for the icon column
    // and the margins. A text 60 wide at the least height of 28 asks for 60 + 56 = 116.
    idealHeight = std::max(28, standardMenuItemHeight);
    idealWidth = getPopupMenuFont().getStringWidth(text) + 2 * idealHeight;
}

//==============================================================================
// Combo boxes

void SDFLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int buttonX, int buttonY,
                                  int buttonW, int buttonH, juce::ComboBox& box) {
    g.setColour(juce::Colour(0xff4a4a4a));
    g.fillRoundedRectangle(box.getLocalBounds().toFloat(), 2.0f);

    // True for a focused child as well, so the outline also shows while the text label or its
    // editor has the focus.
    if (box.hasKeyboardFocus(true)) {
        g.setColour(ColourPalette(4));
        g.drawRoundedRectangle(0.5f, 0.5f, static_cast<float>(width) - 1.0f, static_cast<float>(height) - 1.0f, 2.0f,
                               1.2f);
    }

    g.setColour(box.findColour(juce::ComboBox::textColourId).withMultipliedAlpha(box.isEnabled() ? 1.0f : 0.5f));
    g.fillPath(createUpDownArrows(
        {buttonX + 4, buttonY + 4, std::max(0, buttonW - 8), std::max(0, buttonH - 8)}));
}

juce::Font SDFLookAndFeel::getComboBoxFont(juce::ComboBox&) {
    return fonts::regular();
}

juce::Label* SDFLookAndFeel::createComboBoxTextBox(juce::ComboBox&) {
    auto* label = new ComboLabel();
    label->setFont(fonts::regular());
    return label;
}

void SDFLookAndFeel::positionComboBoxText(juce::ComboBox& box, juce::Label& label) {
    // Leaves a square at the right for the arrows: a box of 120 by 24 gets a label 96 wide.
    label.setBounds(0, 0, box.getWidth() - box.getHeight(), box.getHeight());
    label.setFont(getComboBoxFont(box));
}

//==============================================================================
// Tooltips

juce::Rectangle<int> SDFLookAndFeel::getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                                      juce::Rectangle<int> parentArea) {
    // The colour does not affect the size, so any will do. drawTooltip() lays the text out the
    // same way, and the 8 added here are its 4-pixel margin on both sides; the two have to change
    // together.
    const auto layout = tooltip::layout(tipText, juce::Colours::black);
    const int w = static_cast<int>(layout.getWidth() + 8.0f);
    const int h = static_cast<int>(layout.getHeight() + 8.0f);
    // The tip goes to the side of the pointer with more room. In a parent from 0 to 1000, a
    // pointer at 900 with a tip 200 wide gives 900 - 200 - 12 = 688; a pointer at 100 gives 124.
    const int x = screenPos.x > parentArea.getX() + parentArea.getWidth() / 2 ? screenPos.x - w - 12
                                                                              : screenPos.x + 24;
    const int y = screenPos.y > parentArea.getY() + parentArea.getHeight() / 2 ? screenPos.y - h - 6
                                                                               : screenPos.y + 6;
    return juce::Rectangle<int>(x, y, w, h).constrainedWithin(parentArea);
}

void SDFLookAndFeel::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height) {
    g.fillAll(findColour(juce::TooltipWindow::backgroundColourId));
    g.setColour(findColour(juce::TooltipWindow::outlineColourId));
    g.drawRect(0, 0, width, height, 1);
    tooltip::layout(text, findColour(juce::TooltipWindow::textColourId))
        .draw(g, juce::Rectangle<int>(4, 4, width, height).toFloat());
}
