// The small pieces of the flat look used by dialogs and preference pages:
// icon buttons (add, remove, close), the pill-shaped badge image, the flat
// drop-down and slider, label factories, a list box that repaints when the
// keyboard focus enters or leaves it, and a block of one colour. Factories
// return new objects that the caller owns. Message thread only.
#pragma once

#include "toolkit/buttons/PaintedButtons.h"
#include "toolkit/controls/AbstractRotary.h"
#include "toolkit/controls/DropDown.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace theme {

// White icon buttons, 0xffe0e0e0 under the mouse and pressed.
cdsp::SvgPushButton* createFullAddButton();
cdsp::SvgPushButton* createRemoveButton();
cdsp::SvgPushButton* createAddButton();
cdsp::SvgPushButton* createFullCloseButton();
cdsp::SvgPushButton* createCloseButton();

// White bold text on a blue pill; the pill touches the right and bottom
// edges and leaves 12 x scale pixels free at the left and 8 x scale at the
// top (the drag image of a preset).
juce::Image createBadgeImage(const juce::String& text, float scale);

// The drop-down painted flat: a rounded background, an optional outline,
// the text and up/down arrows at the right.
class FlatDropDown : public DropDown {
public:
    FlatDropDown();

    // Stored without repainting; a transparent colour switches the layer off.
    void setBackgroundColour(juce::Colour c) { backgroundColour = c; }
    void setOutlineColour(juce::Colour c) { outlineColour = c; }
    juce::Rectangle<int> getArrowArea() const;

    void paint(juce::Graphics& g) override;
    void enablementChanged() override;

private:
    juce::Colour backgroundColour{0xff4a4a4a};
    juce::Colour outlineColour{0x00000000};
};

// A horizontal slider with a value text box at its right; the value follows
// the pointer along the track (finely with shift).
class FlatSlider : public AbstractRotary {
public:
    // A text box width of -1 means 58 pixels.
    FlatSlider(LexicalConverter<double>* converter, int textBoxWidth);

    void resized() override;
    void paintLinear(juce::Graphics& g) override;
    void focusGained(FocusChangeType cause) override;
    void focusLost(FocusChangeType cause) override;

private:
    bool isFocusShown() const;

    int textBoxWidth;
    bool focusOutline = false;
};

// A label in the bold face at FontHolder::heightForStep(sizeStep), no
// border, never squeezed.
juce::Label* createLabel(const juce::String& text, int sizeStep);
// The same in the regular face at the base height.
juce::Label* createHeadingLabel(const juce::String& text);

} // namespace theme

namespace sdf {

// The framework list box, repainted when the keyboard focus enters or
// leaves it (its rows draw differently while it has the focus).
class ListBox : public juce::ListBox, public juce::FocusChangeListener {
public:
    ListBox(const juce::String& name, juce::ListBoxModel* model);
    ~ListBox() override;

    bool hasFocusFlag() const { return hasFocus; }
    void globalFocusChanged(juce::Component* focused) override;

private:
    bool hasFocus = false;
};

} // namespace sdf

namespace components {

// Fills its bounds with one colour; clicks go through to what lies behind
// it, its children still take theirs.
class Block : public juce::Component {
public:
    explicit Block(juce::Colour colour);
    void paint(juce::Graphics& g) override;

private:
    const juce::Colour colour;
};

} // namespace components
