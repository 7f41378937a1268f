// Painted variants of the plain buttons: drawables chosen by the look state
// (and the toggle or selection state), or text. Icons usually come from
// gfx::loadIcon, which recolours an icon's "icon" group. A drawable is drawn
// as large as fits the bounds less the inset, with its aspect kept and
// centred; a null drawable paints nothing. Message thread only.
#pragma once

#include "toolkit/buttons/PlainButtons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace cdsp {

// The colour with red, green and blue each moved by delta, limited to
// 0..255; alpha unchanged.
juce::Colour shiftRgb(juce::Colour c, int delta);

class SvgPushButton : public PushButton {
public:
    SvgPushButton();
    SvgPushButton(const juce::String& iconPath, std::optional<juce::Colour> normalColour = std::nullopt,
                  std::optional<juce::Colour> overColour = std::nullopt);
    ~SvgPushButton() override;

    // Normal: the given colour, else white; over and pressed: the given
    // over colour, else the normal one 32 darker.
    void setIcon(const juce::String& iconPath, std::optional<juce::Colour> normalColour = std::nullopt,
                 std::optional<juce::Colour> overColour = std::nullopt);
    // index 0 normal, 1 over, 2 pressed (no other index).
    void setDrawable(int index, std::unique_ptr<juce::Drawable> drawable);
    juce::Drawable* getDrawable(int index) const { return drawables[index].get(); }
    void setInset(float newInset);

    void paint(juce::Graphics& g) override;

private:
    std::unique_ptr<juce::Drawable> drawables[3];
    float inset = 3.0f;
};

class SvgToggleButton : public ToggleButton {
public:
    SvgToggleButton();
    SvgToggleButton(const juce::String& iconPath, std::optional<juce::Colour> onColour = std::nullopt,
                    std::optional<juce::Colour> offColour = std::nullopt);
    SvgToggleButton(const juce::String& onPath, const juce::String& offPath,
                    std::optional<juce::Colour> onColour = std::nullopt,
                    std::optional<juce::Colour> offColour = std::nullopt);
    ~SvgToggleButton() override;

    // On: the given colour, else white, 8 darker under the mouse and
    // pressed; off: the given colour, else palette colour 11, 8 lighter
    // under the mouse and pressed.
    void setIcons(const juce::String& onPath, const juce::String& offPath,
                  std::optional<juce::Colour> onColour = std::nullopt,
                  std::optional<juce::Colour> offColour = std::nullopt);
    void setDrawable(bool toggled, int lookState, std::unique_ptr<juce::Drawable> drawable);
    juce::Drawable* getDrawable(bool toggled, int lookState) const;
    void setInset(float newInset);

    void paint(juce::Graphics& g) override;

private:
    std::map<std::pair<int, bool>, std::unique_ptr<juce::Drawable>> drawables;
    float inset = 3.0f;
};

class TextToggleButton : public ToggleButton {
public:
    explicit TextToggleButton(const juce::String& text);
    TextToggleButton(const juce::String& onText, const juce::String& offText);

    // Both texts become this one.
    void setText(const juce::String& text);
    juce::String getOnText() const { return onText; }
    juce::String getOffText() const { return offText; }
    void setFont(const juce::Font& f);
    void setJustification(int flags);
    // The colours of one (toggle, look) state; unset ones are transparent,
    // so a button whose colours were never set shows nothing.
    void setTextColour(bool toggled, int lookState, juce::Colour c);
    void setBackgroundColour(bool toggled, int lookState, juce::Colour c);
    void setColours(bool toggled, int lookState, juce::Colour text, juce::Colour background);

    void paint(juce::Graphics& g) override;

private:
    std::pair<juce::Colour, juce::Colour>& coloursFor(bool toggled, int lookState);

    juce::String onText, offText;
    juce::Font font;
    int justification = juce::Justification::centred;
    std::map<std::pair<int, bool>, std::pair<juce::Colour, juce::Colour>> colours;
};

class SvgRadioButton : public RadioButton {
public:
    SvgRadioButton(int groupId, int index);
    SvgRadioButton(int groupId, int index, const juce::String& iconPath);
    ~SvgRadioButton() override;

    // Unselected: palette colour 11, 12 under the mouse and pressed;
    // selected: white. Transparent backgrounds.
    void setIcon(const juce::String& iconPath);
    void setDrawable(bool isSelected, int lookState, std::unique_ptr<juce::Drawable> drawable, juce::Colour background);
    void setInset(float newInset);

    void paint(juce::Graphics& g) override;

private:
    struct Entry {
        std::unique_ptr<juce::Drawable> drawable;
        juce::Colour background;
    };
    std::map<std::pair<int, bool>, Entry> entries;
    float inset = 3.0f;
};

// A round radio mark with a dot when selected, and the text right of it.
class TextRadioButton : public RadioButton {
public:
    TextRadioButton(const juce::String& text, int groupId, int index);

    // Each resizes the button to its ideal width (height kept) when changed.
    void setText(const juce::String& text);
    void setFont(const juce::Font& f);
    // The text's width plus 24.
    int getIdealWidth() const;
    void resizeToFitText();
    void setTextColour(juce::Colour c);
    void setDotColour(juce::Colour c);
    void setRingColour(juce::Colour c);

    void paint(juce::Graphics& g) override;

private:
    juce::String text;
    juce::Font font;
    juce::Colour textColour;
    juce::Colour dotColour{0xff00bc42};
    juce::Colour ringColour{0xff4a4a4a};
};

} // namespace cdsp
