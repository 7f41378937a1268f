/*
 * Sets up buttons, labels and a badge bitmap from the shared palette and fonts, and adds flat
 * painting and focus display to the drop-down, slider and list box. FlatDropDown paints its layers
 * from back to front and leaves the text to DropDown::paintText. FlatSlider divides its bounds in
 * resized, and paintLinear draws track and thumb in the control area stored there. The drop-down
 * and slider show focus only when the Tab key brought it, while the list box listens to focus
 * changes of the whole desktop.
 */
#include "toolkit/controls/FlatControls.h"

#include "core/parameters/ValueCurves.h"
#include "core/resources/SharedResources.h"
#include "toolkit/theme/Palette.h"

#include <cmath>

namespace theme {

namespace {
// All five factories below differ only in the path, so the palette entries here set the colours of
// every icon button.
cdsp::SvgPushButton* iconButton(const char* path) {
    return new cdsp::SvgPushButton(path, ColourPalette(9), ColourPalette(10));
}
} // namespace

cdsp::SvgPushButton* createFullAddButton() {
    return iconButton("framework/full-add.svg");
}

cdsp::SvgPushButton* createRemoveButton() {
    return iconButton("framework/remove.svg");
}

cdsp::SvgPushButton* createAddButton() {
    return iconButton("framework/add.svg");
}

cdsp::SvgPushButton* createFullCloseButton() {
    return iconButton("framework/full-close.svg");
}

cdsp::SvgPushButton* createCloseButton() {
    return iconButton("framework/close.svg");
}

// The pill is the text width plus one pill height, which leaves half a height at each end for the
// round caps. At scale 1, a font 17 high and a text 50 wide give h = 21 and w = 71, so the image
// is 83 x 29 with the pill at (12, 8).
juce::Image createBadgeImage(const juce::String& text, float scale) {
    const float padX = 12.0f * scale;
    const float padY = 8.0f * scale;
    const auto font = FontHolder::getInstance()->getBold().withHeight(FontHolder::heightForStep(2) * scale);
    const float h = static_cast<float>(static_cast<int>(std::ceil(font.getHeight()) + 4.0f * scale));
    const float w = font.getStringWidthFloat(text) + h;
    // The last argument clears the image to transparent, so the margin and the corners outside the
    // pill stay see-through.
    juce::Image image(juce::Image::ARGB, static_cast<int>(w + padX), static_cast<int>(h + padY), true);
    juce::Graphics g(image);
    g.setColour(juce::Colour(0xff1e88e5));
    g.fillRoundedRectangle(padX, padY, w, h, h / 2.0f);
    g.setColour(juce::Colour(0xffffffff));
    g.setFont(font);
    g.drawText(text,
               juce::Rectangle<int>(static_cast<int>(padX), static_cast<int>(padY), static_cast<int>(std::ceil(w)),
                                    static_cast<int>(std::ceil(h))),
               juce::Justification::centred, false);
    return image;
}

// ---- FlatDropDown

FlatDropDown::FlatDropDown() {
    setLeftTextInset(5);
    setFont(FontHolder::getInstance()->getRegular());
    setColour(0, ColourPalette(5));
}

// A 14 pixel square, 2 pixels from the right edge and centred in height: a box of 100 x 20 gives x
// = 84, y = 3.
juce::Rectangle<int> FlatDropDown::getArrowArea() const {
    return {getWidth() - 16, (getHeight() - 14) / 2, 14, 14};
}

// Text and arrows are painted at half alpha while disabled, so the change needs a repaint.
void FlatDropDown::enablementChanged() {
    repaint();
}

void FlatDropDown::paint(juce::Graphics& g) {
    const auto b = getLocalBounds().toFloat();
    if (!backgroundColour.isTransparent()) {
        g.setColour(backgroundColour);
        g.fillRoundedRectangle(b, 2.0f);
    }
    if (!outlineColour.isTransparent()) {
        g.setColour(outlineColour);
        // The half pixel offset keeps the one pixel stroke inside the bounds, and the limits stop
        // a tiny box from giving a negative size.
        g.drawRoundedRectangle(b.getX() + 0.5f, b.getY() + 0.5f, std::max(0.0f, b.getWidth() - 1.0f),
                               std::max(0.0f, b.getHeight() - 1.0f), 2.0f, 1.0f);
    }
    if (isFocusOutlineShown()) {
        g.setColour(ColourPalette(4));
        g.drawRoundedRectangle(0.5f, 0.5f, b.getWidth() - 1.0f, b.getHeight() - 1.0f, 2.0f, 1.2f);
    }
    const auto arrows = getArrowArea();
    auto textArea = getLocalBounds();
    // The text ends where the arrows begin. In a box 10 wide the arrows start at -6, and the outer
    // limit turns that into an empty area instead of a negative width.
    textArea.setRight(std::max(textArea.getX(), std::min(textArea.getRight(), arrows.getX())));
    paintText(g, textArea);
    auto colour = getColour(0);
    if (!isEnabled())
        colour = colour.withAlpha(0.5f);
    g.setColour(colour);
    g.fillPath(createUpDownArrows(arrows));
}

// ---- FlatSlider

FlatSlider::FlatSlider(LexicalConverter<double>* converter, int width)
    : AbstractRotary(converter), textBoxWidth(width == -1 ? 58 : width) {
    // paintLinear also uses this margin as the thumb radius, so changing it resizes the thumb. It
    // should stay within the 6 pixels that resized leaves free at each end of the track.
    setGrabMargin(5);
    setOrientation(1);
    setDragMode(1);
    setTextBoxShown(true);
}

// With a width of 200 and the default text box, the box takes 142 to 200, a gap of 6 and an end
// margin of 6 follow, and the left margin takes 6 more: the track runs from 6 to 130.
void FlatSlider::resized() {
    AbstractRotary::resized();
    auto r = getLocalBounds();
    if (isTextBoxShown()) {
        setTextBoxBounds(r.removeFromRight(std::min(textBoxWidth, r.getWidth())));
        r.removeFromRight(std::min(6, r.getWidth()));
    }
    r.removeFromRight(std::min(6, r.getWidth()));
    r.removeFromLeft(std::min(6, r.getWidth()));
    setControlArea(r);
}

// A focused child does not count here, so the fill is not shown while the focus is inside a child
// component.
bool FlatSlider::isFocusShown() const {
    return hasKeyboardFocus(false) && isEnabled() && focusOutline;
}

void FlatSlider::paintLinear(juce::Graphics& g) {
    const auto a = getControlArea().toFloat();
    const double range = getMaximum() - getMinimum();
    // With equal limits there is no span to normalise over, so the thumb rests at the left end.
    const float p = range != 0.0 ? static_cast<float>(normalise(getValue(), getMinimum(), getMaximum())) : 0.0f;
    const float cy = (a.getY() + a.getHeight()) / 2.0f;
    const float r = static_cast<float>(getGrabMargin());
    const bool focus = isFocusShown();
    if (focus) {
        g.setColour(ColourPalette(2));
        // The fill is wider than the track by one thumb radius on each side, so it still surrounds
        // the thumb at both ends.
        g.fillRect(a.getX() - r, a.getY(), std::max(0.0f, a.getWidth() + 2 * r), std::max(0.0f, a.getHeight()));
    }
    g.setColour(juce::Colour(0x60606060));
    g.fillRect(a.getX(), cy - 1.0f, a.getWidth(), 2.0f);
    g.setColour(juce::Colour(0xff00bc42));
    g.fillRect(a.getX(), cy - 1.0f, std::min(p * a.getWidth(), a.getWidth()), 2.0f);
    auto thumb = juce::Colour(0xfffcfefa);
    if (focus)
        thumb = thumb.brighter(0.5f);
    g.setColour(thumb);
    // The thumb is centred on the value: a track from 6 to 130 with p = 0.5 puts the centre at 68
    // and the circle from 63 to 73.
    g.fillEllipse(a.getX() + p * a.getWidth() - r, cy - r, 2 * r, 2 * r);
}

void FlatSlider::focusGained(FocusChangeType cause) {
    AbstractRotary::focusGained(cause);
    focusOutline = cause == focusChangedByTabKey;
    repaint();
}

void FlatSlider::focusLost(FocusChangeType cause) {
    AbstractRotary::focusLost(cause);
    repaint();
}

// ---- labels

juce::Label* createLabel(const juce::String& text, int sizeStep) {
    // The text also becomes the component name, which a later setText does not change.
    auto* label = new juce::Label(text, text);
    label->setMinimumHorizontalScale(1.0f);
    label->setBorderSize(juce::BorderSize<int>(0));
    label->setFont(FontHolder::getInstance()->getBold().withHeight(FontHolder::heightForStep(sizeStep)));
    return label;
}

juce::Label* createHeadingLabel(const juce::String& text) {
    auto* label = new juce::Label(text, text);
    label->setMinimumHorizontalScale(1.0f);
    label->setBorderSize(juce::BorderSize<int>(0));
    label->setFont(FontHolder::getInstance()->getRegular());
    return label;
}

} // namespace theme

namespace sdf {

ListBox::ListBox(const juce::String& name, juce::ListBoxModel* model) : juce::ListBox(name, model) {
    juce::Desktop::getInstance().addFocusChangeListener(this);
}

ListBox::~ListBox() {
    // The desktop keeps a plain pointer to the listener, so it must be removed before the object
    // goes.
    juce::Desktop::getInstance().removeFocusChangeListener(this);
}

// Runs for focus changes anywhere in the application. Children count as inside, so moving the
// focus between them does not repaint; only entering or leaving does.
void ListBox::globalFocusChanged(juce::Component*) {
    const bool has = hasKeyboardFocus(true);
    if (has != hasFocus) {
        hasFocus = has;
        repaint();
    }
}

} // namespace sdf

namespace components {

Block::Block(juce::Colour c) : colour(c) {
    // An opaque component promises to cover its whole bounds, so this is claimed only for a colour
    // without transparency. The colour is const, so the answer stays right.
    setOpaque(colour.isOpaque());
    setInterceptsMouseClicks(false, true);
}

void Block::paint(juce::Graphics& g) {
    g.setColour(colour);
    g.fillRect(getLocalBounds().toFloat());
}

} // namespace components
