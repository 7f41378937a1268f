// The product's widgets: the decorations and containers the panels are
// built from, and the parameter-bound controls registered by widget type.
// Each widget with colours reads its "lyr-" keys from the current scheme at
// construction and again on every scheme change, and leaves the scheme
// listeners first thing in its destructor. Everything draws in base pixels.
//
// Message thread only.
#pragma once

#include "toolkit/controls/ComboBase.h"
#include "toolkit/controls/ParameterButtons.h"
#include "toolkit/controls/RotaryBase.h"
#include "toolkit/status/FooterStatus.h"
#include "toolkit/status/LevelMeter.h"
#include "toolkit/controls/SDFSlider.h"
#include "toolkit/theme/ColourSchemes.h"
#include "toolkit/widgets/WidgetRegistry.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Widget type ids of the product's controls.
namespace widgettypes {
inline constexpr int kLabelledRotary = 1;
inline constexpr int kToggleRocker = 2;
inline constexpr int kEqSlider = 7;
inline constexpr int kMetroBox = 11;
inline constexpr int kImagePanel = 19;
inline constexpr int kDelayLinkButton = 61681;
inline constexpr int kUnlabelledRotary = 61682;
inline constexpr int kPowerButton = 61683;
} // namespace widgettypes

// Registers the creators of the product's widget types that capture the
// schemes.
void registerProductWidgets(WidgetFactory& factory, theme::UiColourSchemes& schemes);

// A component that follows the current scheme: read() runs at construction
// (when a scheme is current) and on every change, then the component
// repaints.
class SchemeFollower : public theme::UiColourSchemes::Listener {
public:
    explicit SchemeFollower(theme::UiColourSchemes& schemes) : schemes(schemes) {}
    ~SchemeFollower() override { schemes.removeListener(this); }
    void colourSchemeChanged(const theme::UiColourScheme& scheme) override { readScheme(scheme); }

protected:
    // Reads the current scheme when there is one, then listens. The
    // derived constructor calls it once its members exist.
    void follow() {
        if (auto* scheme = schemes.getCurrentScheme())
            readScheme(*scheme);
        schemes.addListener(this);
    }
    virtual void readScheme(const theme::UiColourScheme& scheme) = 0;

    theme::UiColourSchemes& schemes;
};

// The framed panel of a section: a rounded fill, corner 12.
class OuterGroup : public juce::Component, public SchemeFollower {
public:
    explicit OuterGroup(theme::UiColourSchemes& schemes);
    ~OuterGroup() override;
    void paint(juce::Graphics& g) override;
    juce::Colour getFillColour() const { return fillColour; }

private:
    void readScheme(const theme::UiColourScheme& scheme) override;
    juce::Colour fillColour;
};

// A plain container inside a group.
class InnerGroup : public juce::Component {
public:
    InnerGroup() = default;
    ~InnerGroup() override { deleteAllChildren(); }
};

// The rounded backing of a label row, corner 9.
class LabelBacker : public juce::Component, public SchemeFollower {
public:
    explicit LabelBacker(theme::UiColourSchemes& schemes);
    ~LabelBacker() override;
    void paint(juce::Graphics& g) override;
    juce::Colour getFillColour() const { return fillColour; }

private:
    void readScheme(const theme::UiColourScheme& scheme) override;
    juce::Colour fillColour;
};

// A band with ends slanted by 5 pixels.
class Stripe : public juce::Component, public SchemeFollower {
public:
    explicit Stripe(theme::UiColourSchemes& schemes);
    void paint(juce::Graphics& g) override;
    juce::Colour getFillColour() const { return fillColour; }

private:
    void readScheme(const theme::UiColourScheme& scheme) override;
    juce::Colour fillColour;
};

// A horizontal rule: the main line at y 1, the highlight at y 0 unless the
// highlight colour is fully transparent.
class Divider : public juce::Component, public SchemeFollower {
public:
    explicit Divider(theme::UiColourSchemes& schemes);
    void paint(juce::Graphics& g) override;
    juce::Colour getLineColour() const { return lineColour; }
    juce::Colour getHighlightColour() const { return highlightColour; }

private:
    void readScheme(const theme::UiColourScheme& scheme) override;
    juce::Colour lineColour, highlightColour;
};

// The vertical rule: main line at x 1, highlight at x 0.
class VDivider : public juce::Component, public SchemeFollower {
public:
    explicit VDivider(theme::UiColourSchemes& schemes);
    void paint(juce::Graphics& g) override;
    juce::Colour getLineColour() const { return lineColour; }
    juce::Colour getHighlightColour() const { return highlightColour; }

private:
    void readScheme(const theme::UiColourScheme& scheme) override;
    juce::Colour lineColour, highlightColour;
};

// The round dot of a slider or switch, drawn over its owner with a drop
// shadow. fillMode 1: fillColour; 2: fillGradient.
class Thumb : public juce::Component {
public:
    Thumb();
    void paint(juce::Graphics& g) override;

    juce::DropShadowEffect shadow;
    int fillMode = 1;
    juce::Colour fillColour;
    juce::ColourGradient fillGradient;
    juce::Colour outlineColour;
};

// The vertical equaliser slider (type 7): a bar that grows up or down from
// the centre line, and a blue dot.
class EqSlider : public SDFSlider, public SchemeFollower {
public:
    explicit EqSlider(theme::UiColourSchemes& schemes);
    ~EqSlider() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void refresh() override;
    void parameterChanged(int index, float value) override;
    void valueChanged(float value) override;
    float positionToValue(int y) override;

    Thumb& getThumb() { return thumb; }
    // The bar's vertical extent (top, bottom) for the current value; equal
    // ends when there is no bar.
    std::pair<float, float> getBarSpan() const;

private:
    void readScheme(const theme::UiColourScheme& scheme) override;
    void placeThumb();

    Thumb thumb;
    juce::Colour fillColour;
};

// The creator body of type 7.
EqSlider* makeSlider(theme::UiColourSchemes& schemes);

// An on/off switch (type 2): a track with a cross on the left and a tick
// on the right; the dot sits on the left while off, green on the right
// while on.
class ToggleRocker : public ToggleButtonBase, public SchemeFollower {
public:
    explicit ToggleRocker(theme::UiColourSchemes& schemes);
    ~ToggleRocker() override;

    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;
    void refresh() override;
    void valueChanged(float value) override;
    void parameterChanged(int index, float value) override;

    Thumb& getThumb() { return thumb; }

protected:
    void readScheme(const theme::UiColourScheme& scheme) override;
    void updateThumb();

    Thumb thumb;
    juce::String crossPath{"plugin/cross.svg"};
    juce::String tickPath{"plugin/tick.svg"};
    std::unique_ptr<juce::Drawable> crossInactiveIcon, crossActiveIcon, tickInactiveIcon, tickActiveIcon;
    juce::Colour trackColour, borderOnColour, borderOffColour;
    juce::ColourGradient thumbGradient;
};

// The stereo delay's link switch (type 61681), bound to DelayLink (83) and
// then 76, 77, 78, 79, 80, 81. Switching it on copies the left times and
// feedback to the right in the same undo step.
class DelayLinkButton : public ToggleRocker {
public:
    explicit DelayLinkButton(theme::UiColourSchemes& schemes);

    void refresh() override;
    void parameterChanged(int index, float value) override;
    std::shared_ptr<AbstractAction> makeAction(int index, bool oldState, bool newState) override;

private:
    float leftTime = 0, rightTime = 0, leftSyncTime = 0, rightSyncTime = 0, leftFeedback = 0, rightFeedback = 0;
};

// An on/off power icon (type 61683).
class PowerButton : public ToggleButtonBase, public SchemeFollower {
public:
    explicit PowerButton(theme::UiColourSchemes& schemes);
    ~PowerButton() override;
    void paint(juce::Graphics& g) override;
    // The icon painting would use now, for tests.
    juce::Drawable* getCurrentIcon() const;
    juce::Colour getIconColour(bool on, int look) const { return iconColours[on ? 1 : 0][look]; }

private:
    void readScheme(const theme::UiColourScheme& scheme) override;
    std::unique_ptr<juce::Drawable> offIcon, offOverIcon, offDownIcon, onIcon, onOverIcon, onDownIcon;
    juce::Colour iconColours[2][3];
};

// Adds n to red, green and blue, each saturating at 255; alpha unchanged.
juce::Colour brighten(juce::Colour c, int n);

// The product's three fonts, each built once from its package font: the
// section font ("Oswald", 12.5 pt), the label font ("Poppins-Medium",
// 10 pt) and the value font ("Poppins-Regular", 10 pt).
namespace productfonts {
juce::Font section();
juce::Font label();
juce::Font value();
} // namespace productfonts

// The product's knob, labelled (type 1, 68 x 96) or not (type 61682,
// 68 x 82), drawn entirely in code: end marks, a recess, and a bevelled
// knob with a pointer that casts a shadow.
class LyrantRotary : public SDFRotary, public SchemeFollower {
public:
    class Knob : public juce::Component {
    public:
        explicit Knob(LyrantRotary& owner);
        void paint(juce::Graphics& g) override;
        int paints = 0;  // for tests: how often the knob was painted

    private:
        LyrantRotary& owner;
    };

    LyrantRotary(theme::UiColourSchemes& schemes, bool labelled);
    ~LyrantRotary() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void refresh() override;
    void parameterChanged(int index, float value) override;
    void valueChanged(float value) override;

    float getShownValue() const { return shownValue; }
    Knob& getKnob() { return knob; }
    // The pointer's angle (radians, from the positive x axis) for a value.
    static float pointerAngle(float value);

private:
    friend class Knob;
    void readScheme(const theme::UiColourScheme& scheme) override;
    void trackValue();

    Knob knob{*this};
    juce::DropShadowEffect knobShadow;
    float shownValue = 0.0f;
    juce::ColourGradient outlineGradient, edgeGradient, topGradient, recessHighlightGradient;
    juce::Colour highlightColour, notchColour, indentColour, recessColour;
};

// The choice box of a stepped parameter (type 11, 62 x 22).
class LyrantMetroBox : public MetroBox, public SchemeFollower {
public:
    explicit LyrantMetroBox(theme::UiColourSchemes& schemes);
    ~LyrantMetroBox() override;
    void paint(juce::Graphics& g) override;

private:
    void readScheme(const theme::UiColourScheme& scheme) override;
    juce::Colour boxColour, stepTextColour;
};

// A level meter in the product's colours.
class LyrantVuMeter : public SDFVUMeter, public SchemeFollower {
public:
    LyrantVuMeter(PerFrame& frames, const engine::LevelRecord& record, theme::UiColourSchemes& schemes);
    ~LyrantVuMeter() override;

private:
    void readScheme(const theme::UiColourScheme& scheme) override;
};

// Section titles in the section font.
class BigLabel : public MetroTextLabel, public SchemeFollower {
public:
    BigLabel(theme::UiColourSchemes& schemes, int flags);
    ~BigLabel() override;

private:
    void readScheme(const theme::UiColourScheme& scheme) override;
};

// Control labels in the label font, centred.
class SmallLabel : public MetroTextLabel, public SchemeFollower {
public:
    SmallLabel(theme::UiColourSchemes& schemes, int flags);
    ~SmallLabel() override;

private:
    void readScheme(const theme::UiColourScheme& scheme) override;
};
