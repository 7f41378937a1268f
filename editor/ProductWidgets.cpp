#include "editor/ProductWidgets.h"

void registerProductWidgets(WidgetFactory&, theme::UiColourSchemes&) {}

// ---- OuterGroup, LabelBacker ------------------------------------------------

OuterGroup::OuterGroup(theme::UiColourSchemes& s) : SchemeFollower(s) { follow(); }

OuterGroup::~OuterGroup() {
    schemes.removeListener(this);
    deleteAllChildren();
}

void OuterGroup::readScheme(const theme::UiColourScheme& scheme) {
    fillColour = scheme.getColour("lyr-outer-group");
    repaint();
}

void OuterGroup::paint(juce::Graphics& g) {
    g.setColour(fillColour);
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 12.0f);
}

LabelBacker::LabelBacker(theme::UiColourSchemes& s) : SchemeFollower(s) { follow(); }

LabelBacker::~LabelBacker() {
    schemes.removeListener(this);
    deleteAllChildren();
}

void LabelBacker::readScheme(const theme::UiColourScheme& scheme) {
    fillColour = scheme.getColour("lyr-widget-background");
    repaint();
}

void LabelBacker::paint(juce::Graphics& g) {
    g.setColour(fillColour);
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 9.0f);
}

// ---- Stripe -------------------------------------------------------------------

Stripe::Stripe(theme::UiColourSchemes& s) : SchemeFollower(s) {
    setInterceptsMouseClicks(false, false);
    setWantsKeyboardFocus(false);
    setBufferedToImage(true);
    follow();
}

void Stripe::readScheme(const theme::UiColourScheme& scheme) {
    fillColour = scheme.getColour("lyr-widget-background");
    repaint();
}

void Stripe::paint(juce::Graphics& g) {
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    juce::Path p;
    p.startNewSubPath(5.0f, 0.0f);
    p.lineTo(w, 0.0f);
    p.lineTo(w - 5.0f, h);
    p.lineTo(0.0f, h);
    p.closeSubPath();
    g.setColour(fillColour);
    g.fillPath(p);
}

// ---- Divider, VDivider -----------------------------------------------------------

Divider::Divider(theme::UiColourSchemes& s) : SchemeFollower(s) {
    setInterceptsMouseClicks(false, false);
    setWantsKeyboardFocus(false);
    follow();
}

void Divider::readScheme(const theme::UiColourScheme& scheme) {
    lineColour = scheme.getColour("lyr-divider");
    highlightColour = scheme.getColour("lyr-divider-highlight");
    repaint();
}

void Divider::paint(juce::Graphics& g) {
    g.setColour(lineColour);
    g.fillRect(0, 1, getWidth(), 1);
    if (!highlightColour.isTransparent()) {
        g.setColour(highlightColour);
        g.fillRect(0, 0, getWidth(), 1);
    }
}

VDivider::VDivider(theme::UiColourSchemes& s) : SchemeFollower(s) {
    setInterceptsMouseClicks(false, false);
    setWantsKeyboardFocus(false);
    follow();
}

void VDivider::readScheme(const theme::UiColourScheme& scheme) {
    lineColour = scheme.getColour("lyr-divider");
    highlightColour = scheme.getColour("lyr-divider-highlight");
    repaint();
}

void VDivider::paint(juce::Graphics& g) {
    g.setColour(lineColour);
    g.fillRect(1, 0, 1, getHeight());
    if (!highlightColour.isTransparent()) {
        g.setColour(highlightColour);
        g.fillRect(0, 0, 1, getHeight());
    }
}
