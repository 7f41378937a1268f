// The product's widgets: the decorations and containers the panels are
// built from, and the parameter-bound controls registered by widget type.
// Each widget with colours reads its "lyr-" keys from the current scheme at
// construction and again on every scheme change, and leaves the scheme
// listeners first thing in its destructor. Everything draws in base pixels.
//
// Message thread only.
#pragma once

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
