/*
 * Draws buttons from stored icons, texts and colours, picking what to show from the look state
 * kept by the Button base and, where there is one, the toggle or selection flag. The setters only
 * store and ask for a repaint; paint later looks the entry up. Icon buttons load a recoloured
 * drawable for every state at once when an icon is set, so a hover change needs just a lookup, and
 * they share drawFitted for placing it. The text buttons draw everything themselves, in an order
 * that keeps text and marks on top of fills.
 */
#include "toolkit/buttons/PaintedButtons.h"

#include "core/parameters/ValueCurves.h"
#include "core/resources/SharedResources.h"
#include "toolkit/graphics/Icons.h"
#include "toolkit/theme/Palette.h"

namespace cdsp {

// The sum is formed as an int and limited before the cast, so a channel stops at the end of the
// range instead of wrapping: 250 moved by 8 gives 255, and 20 moved by -32 gives 0.
juce::Colour shiftRgb(juce::Colour c, int delta) {
    auto move = [delta](juce::uint8 v) { return static_cast<juce::uint8>(juce::jlimit(0, 255, v + delta)); };
    return juce::Colour(move(c.getRed()), move(c.getGreen()), move(c.getBlue()), c.getAlpha());
}

namespace {

// The drawable as large as fits the bounds less the inset, aspect kept,
// centred.
void drawFitted(juce::Graphics& g, juce::Component& c, juce::Drawable* d, float inset, float opacity) {
    // A state without a drawable ends here, so the paint methods can pass on whatever they found.
    if (d == nullptr)
        return;
    const auto b = c.getLocalBounds().toFloat();
    // The limit at zero matters for a component smaller than twice the inset: at inset 3, a width
    // of 5 would otherwise give -1.
    const juce::Rectangle<float> area(b.getX() + inset, b.getY() + inset, std::max(0.0f, b.getWidth() - 2 * inset),
                                      std::max(0.0f, b.getHeight() - 2 * inset));
    const auto target = fitRectangle(d->getDrawableBounds(), area, 4);
    // The target already has the drawable's proportions, so stretching to fill it does not distort
    // the picture.
    d->drawWithin(g, target, juce::RectanglePlacement::stretchToFit, opacity);
}

} // namespace

// ---- SvgPushButton

SvgPushButton::SvgPushButton() = default;

SvgPushButton::SvgPushButton(const juce::String& iconPath, std::optional<juce::Colour> normalColour,
                             std::optional<juce::Colour> overColour) {
    setIcon(iconPath, normalColour, overColour);
}

SvgPushButton::~SvgPushButton() = default;

void SvgPushButton::setIcon(const juce::String& iconPath, std::optional<juce::Colour> normalColour,
                            std::optional<juce::Colour> overColour) {
    const auto normalC = normalColour.value_or(ColourPalette(9));
    // Derived from the resolved normal colour, so giving just a normal colour also yields a
    // matching hover: RGB 100, 150, 200 becomes 68, 118, 168.
    const auto overC = overColour.value_or(shiftRgb(normalC, -32));
    setDrawable(0, gfx::loadIcon(iconPath, normalC));
    setDrawable(1, gfx::loadIcon(iconPath, overC));
    // Over and pressed look the same but are loaded separately, because each slot owns its
    // drawable.
    setDrawable(2, gfx::loadIcon(iconPath, overC));
}

void SvgPushButton::setDrawable(int index, std::unique_ptr<juce::Drawable> drawable) {
    // The index is not checked, so it must be 0 to 2. The previous drawable is destroyed here; a
    // pointer obtained earlier from getDrawable must not be used afterwards.
    drawables[index] = std::move(drawable);
    repaint();
}

void SvgPushButton::setInset(float newInset) {
    if (newInset != inset) {
        inset = newInset;
        repaint();
    }
}

void SvgPushButton::paint(juce::Graphics& g) {
    // The highlight fills the whole bounds, so it has to come before the icon.
    if (isFocusOutlineShown())
        paintFocusHighlight(g);
    // setState accepts any int, so the limit keeps the index within the three slots. A disabled
    // button shows its icon at half opacity.
    drawFitted(g, *this, drawables[juce::jlimit(0, 2, getState())].get(), inset, isEnabled() ? 1.0f : 0.5f);
}

// ---- SvgToggleButton

SvgToggleButton::SvgToggleButton() = default;

SvgToggleButton::SvgToggleButton(const juce::String& iconPath, std::optional<juce::Colour> onColour,
                                 std::optional<juce::Colour> offColour) {
    setIcons(iconPath, iconPath, onColour, offColour);
}

SvgToggleButton::SvgToggleButton(const juce::String& onPath, const juce::String& offPath,
                                 std::optional<juce::Colour> onColour, std::optional<juce::Colour> offColour) {
    setIcons(onPath, offPath, onColour, offColour);
}

SvgToggleButton::~SvgToggleButton() = default;

void SvgToggleButton::setIcons(const juce::String& onPath, const juce::String& offPath,
                               std::optional<juce::Colour> onColour, std::optional<juce::Colour> offColour) {
    // The two hover shifts go in opposite directions: an on colour of 255 per channel drops to
    // 247, while an off colour of 100 rises to 108.
    const auto onC = onColour.value_or(ColourPalette(9));
    const auto offC = offColour.value_or(ColourPalette(11));
    setDrawable(false, 0, gfx::loadIcon(offPath, offC));
    setDrawable(false, 1, gfx::loadIcon(offPath, shiftRgb(offC, 8)));
    setDrawable(false, 2, gfx::loadIcon(offPath, shiftRgb(offC, 8)));
    setDrawable(true, 0, gfx::loadIcon(onPath, onC));
    setDrawable(true, 1, gfx::loadIcon(onPath, shiftRgb(onC, -8)));
    setDrawable(true, 2, gfx::loadIcon(onPath, shiftRgb(onC, -8)));
}

void SvgToggleButton::setDrawable(bool toggled, int lookState, std::unique_ptr<juce::Drawable> drawable) {
    // The key holds the look state first and the toggle second, the reverse of the parameter
    // order. Assigning creates a missing entry or destroys the drawable it replaces.
    drawables[{lookState, toggled}] = std::move(drawable);
    repaint();
}

juce::Drawable* SvgToggleButton::getDrawable(bool toggled, int lookState) const {
    // Uses find because operator[] would insert an empty entry and could not be called from a
    // const method. A state never set gives null, which drawFitted skips.
    const auto it = drawables.find({lookState, toggled});
    return it == drawables.end() ? nullptr : it->second.get();
}

void SvgToggleButton::setInset(float newInset) {
    if (newInset != inset) {
        inset = newInset;
        repaint();
    }
}

void SvgToggleButton::paint(juce::Graphics& g) {
    if (isFocusOutlineShown())
        paintFocusHighlight(g);
    drawFitted(g, *this, getDrawable(toggleState, getState()), inset, 1.0f);
}

// ---- TextToggleButton

TextToggleButton::TextToggleButton(const juce::String& text) : TextToggleButton(text, text) {}

TextToggleButton::TextToggleButton(const juce::String& on, const juce::String& off)
    : onText(on), offText(off), font(FontHolder::getInstance()->getBold()) {}

void TextToggleButton::setText(const juce::String& text) {
    // Both texts are compared because they can differ: with "On" and "Off" stored, setting "On"
    // must still replace the off text.
    if (text != onText || text != offText) {
        onText = offText = text;
        repaint();
    }
}

void TextToggleButton::setFont(const juce::Font& f) {
    if (f != font) {
        font = f;
        repaint();
    }
}

void TextToggleButton::setJustification(int flags) {
    if (flags != justification) {
        justification = flags;
        repaint();
    }
}

// Inserts a transparent pair for a state seen for the first time and leaves an existing pair
// alone. The setters write through the returned reference, which stays valid when other states are
// added, since map entries do not move.
std::pair<juce::Colour, juce::Colour>& TextToggleButton::coloursFor(bool toggled, int lookState) {
    return colours.try_emplace({lookState, toggled}, juce::Colour(0), juce::Colour(0)).first->second;
}

void TextToggleButton::setTextColour(bool toggled, int lookState, juce::Colour c) {
    auto& pair = coloursFor(toggled, lookState);
    if (pair.first != c) {
        pair.first = c;
        repaint();
    }
}

void TextToggleButton::setBackgroundColour(bool toggled, int lookState, juce::Colour c) {
    auto& pair = coloursFor(toggled, lookState);
    if (pair.second != c) {
        pair.second = c;
        repaint();
    }
}

void TextToggleButton::setColours(bool toggled, int lookState, juce::Colour text, juce::Colour background) {
    setTextColour(toggled, lookState, text);
    setBackgroundColour(toggled, lookState, background);
}

void TextToggleButton::paint(juce::Graphics& g) {
    // Painting a state that has no colours yet also adds its transparent entry, which is why the
    // lookup is not const.
    const auto pair = coloursFor(toggleState, getState());
    if (!pair.second.isTransparent()) {
        g.setColour(pair.second);
        // Leaves a 3 pixel margin on every side: a 100 by 30 button gets a 94 by 24 fill. Below 6
        // pixels the size is held at zero.
        g.fillRect(3, 3, std::max(0, getWidth() - 6), std::max(0, getHeight() - 6));
    }
    g.setColour(pair.first);
    g.setFont(font);
    g.drawText(toggleState ? onText : offText, getLocalBounds(), juce::Justification(justification), true);
    // Drawn last and one pixel wide, so the frame lies in the margin the background leaves free.
    if (isFocusOutlineShown()) {
        g.setColour(ColourPalette(3));
        g.drawRect(getLocalBounds(), 1);
    }
}

// ---- SvgRadioButton

SvgRadioButton::SvgRadioButton(int groupId, int index) : RadioButton(groupId, index) {}

SvgRadioButton::SvgRadioButton(int groupId, int index, const juce::String& iconPath) : RadioButton(groupId, index) {
    setIcon(iconPath);
}

SvgRadioButton::~SvgRadioButton() = default;

void SvgRadioButton::setIcon(const juce::String& iconPath) {
    const juce::Colour none(0);
    setDrawable(false, 0, gfx::loadIcon(iconPath, ColourPalette(11)), none);
    setDrawable(false, 1, gfx::loadIcon(iconPath, ColourPalette(12)), none);
    setDrawable(false, 2, gfx::loadIcon(iconPath, ColourPalette(12)), none);
    // A selected button looks the same in all three look states, yet each entry needs a drawable
    // of its own.
    for (int s = 0; s < 3; ++s)
        setDrawable(true, s, gfx::loadIcon(iconPath, ColourPalette(9)), none);
}

void SvgRadioButton::setDrawable(bool isSelected, int lookState, std::unique_ptr<juce::Drawable> drawable,
                                 juce::Colour background) {
    entries.erase({lookState, isSelected});
    // Drawable and background are replaced together, so a caller changing just the icon has to
    // pass the background again.
    entries[{lookState, isSelected}] = Entry{std::move(drawable), background};
    repaint();
}

void SvgRadioButton::setInset(float newInset) {
    if (newInset != inset) {
        inset = newInset;
        repaint();
    }
}

void SvgRadioButton::paint(juce::Graphics& g) {
    if (isFocusOutlineShown())
        paintFocusHighlight(g);
    // A state without an entry paints nothing beyond the focus highlight.
    const auto it = entries.find({getState(), selected});
    if (it == entries.end())
        return;
    if (!it->second.background.isTransparent())
        g.fillAll(it->second.background);
    drawFitted(g, *this, it->second.drawable.get(), inset, 1.0f);
}

// ---- TextRadioButton

TextRadioButton::TextRadioButton(const juce::String& t, int groupId, int index)
    : RadioButton(groupId, index), text(t), font(FontHolder::getInstance()->getRegular()), textColour(ColourPalette(5)) {}

void TextRadioButton::setText(const juce::String& t) {
    // An unchanged text returns without resizing, so a width the owner has set since then
    // survives.
    if (t != text) {
        text = t;
        resizeToFitText();
        repaint();
    }
}

void TextRadioButton::setFont(const juce::Font& f) {
    if (f != font) {
        font = f;
        resizeToFitText();
        repaint();
    }
}

int TextRadioButton::getIdealWidth() const {
    // paint starts the text 22 pixels from the left, which leaves 2 spare: a text 60 wide gives a
    // button of 84 and a text area of 62.
    return font.getStringWidth(text) + 24;
}

// The constructor does not call this, and the height is taken as it is, so the owner has to give
// the button a height itself.
void TextRadioButton::resizeToFitText() {
    setSize(getIdealWidth(), getHeight());
}

void TextRadioButton::setTextColour(juce::Colour c) {
    if (c != textColour) {
        textColour = c;
        repaint();
    }
}

void TextRadioButton::setDotColour(juce::Colour c) {
    if (c != dotColour) {
        dotColour = c;
        repaint();
    }
}

void TextRadioButton::setRingColour(juce::Colour c) {
    if (c != ringColour) {
        ringColour = c;
        repaint();
    }
}

void TextRadioButton::paint(juce::Graphics& g) {
    const float alpha = isEnabled() ? 1.0f : 0.5f;
    const float h = static_cast<float>(getHeight());
    // The trim is limited to the width, so a button narrower than 22 pixels gets an empty text
    // area.
    const auto textArea = getLocalBounds().withTrimmedLeft(std::min(22, getWidth()));
    g.setFont(font);
    // withAlpha sets the alpha outright, so the alpha stored in the colour plays no part here.
    g.setColour(textColour.withAlpha(alpha));
    g.drawText(text, textArea, juce::Justification::centredLeft, true);
    // Centred vertically: at height 24 the ring spans 4 to 20, and across it spans 1 to 17, which
    // leaves 5 pixels before the text.
    const juce::Rectangle<float> ring(1.0f, h / 2.0f - 8.0f, 16.0f, 16.0f);
    g.setColour(ringColour);
    g.fillEllipse(ring);
    if (isFocusOutlineShown()) {
        g.setColour(ColourPalette(4));
        g.drawEllipse(ring, 1.2f);
    }
    if (selected) {
        g.setColour(dotColour.withAlpha(alpha));
        // Shares the ring's centre at x = 9: the dot spans 5 to 13 across and, at height 24, 8 to
        // 16 down.
        g.fillEllipse(5.0f, h / 2.0f - 4.0f, 8.0f, 8.0f);
    }
}

} // namespace cdsp
