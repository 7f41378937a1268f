/*
 * Draws the small status displays of a footer (processing load, voice count, MIDI activity) and a
 * text label that can size itself to its content. The three displays share a base that registers
 * them with the frame tick and the colour schemes. On a frame they compare the current state with
 * what is shown and repaint only on a difference; on a scheme change they reload their icons in
 * the new colours.
 */
#include "toolkit/status/FooterStatus.h"

#include "core/resources/SharedResources.h"
#include "toolkit/graphics/Icons.h"

#include <algorithm>

namespace {

// withHeight returns a copy, so the shared font keeps its own height.
juce::Font regularFont(float height) {
    return FontHolder::getInstance()->getRegular().withHeight(height);
}

// The icon at the left of a footer display: the leftmost min(areaWidth, w)
// pixels shrunk by the inset on every side, never below zero.
void drawIcon(juce::Graphics& g, juce::Drawable* icon, juce::Rectangle<int> bounds, int areaWidth, int inset) {
    if (icon == nullptr)
        return;
    // With areaWidth 22 and inset 2, bounds of 100 x 20 give an icon of 18 x 16; bounds 3 wide
    // would give -1, hence the clamp to 0.
    const int w = std::min(areaWidth, bounds.getWidth());
    const juce::Rectangle<int> area(bounds.getX() + inset, bounds.getY() + inset, std::max(0, w - 2 * inset),
                                    std::max(0, bounds.getHeight() - 2 * inset));
    // stretchToFit fills the area without keeping the icon's proportions.
    icon->drawWithin(g, area.toFloat(), juce::RectanglePlacement::stretchToFit, 1.0f);
}

// The text right of the icon area, less its first pixel column.
void drawStatusText(juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Colour colour,
                    juce::Rectangle<int> bounds, int iconWidth) {
    if (bounds.getWidth() <= iconWidth)
        return;
    // For bounds 100 wide and an icon width of 22, the text starts 23 pixels in and has 77 left.
    auto area = bounds.withTrimmedLeft(iconWidth + 1);
    g.setFont(font);
    g.setColour(colour);
    g.drawText(text, area, juce::Justification::centredLeft, false);
}

} // namespace

// ---- FooterDisplay

FooterDisplay::FooterDisplay(PerFrame& tick, theme::UiColourSchemes& s) : frameTick(tick), schemes(s) {
    setInterceptsMouseClicks(false, false);
    frameTick.addListener(this);
    schemes.addListener(this);
}

FooterDisplay::~FooterDisplay() {
    // Both sources are held by reference and called here, so they must outlive the display.
    frameTick.removeListener(this);
    schemes.removeListener(this);
}

// Called from the constructors of the derived classes: during the base constructor a virtual call
// would not reach their colourSchemeChanged. Without a current scheme the icons stay null, which
// painting tolerates.
void FooterDisplay::applyCurrentScheme() {
    if (auto* scheme = schemes.getCurrentScheme())
        colourSchemeChanged(*scheme);
}

// ---- CPUMeterWidget

CPUMeterWidget::CPUMeterWidget(PerFrame& tick, theme::UiColourSchemes& s, const PluginCore::ProcessingLoad& l)
    : FooterDisplay(tick, s), load(&l), colour(0), font(regularFont(11.0f)) {
    applyCurrentScheme();
}

juce::String CPUMeterWidget::getShownText() const {
    return juce::String(shownPercentage) + "%";
}

void CPUMeterWidget::colourSchemeChanged(const theme::UiColourScheme& scheme) {
    colour = scheme.getColour("footer");
    // The colour is applied while loading, so a new scheme needs a new icon.
    icon = gfx::loadIcon("framework/usage.svg", colour);
    repaint();
}

void CPUMeterWidget::onFrame() {
    // The fraction is cut before comparing, so a move from 12.1 to 12.9 stays at 12 and causes no
    // repaint.
    const int p = static_cast<int>(load->loadPercent.load());
    if (p != shownPercentage) {
        shownPercentage = p;
        repaint();
    }
}

void CPUMeterWidget::paint(juce::Graphics& g) {
    drawIcon(g, icon.get(), getLocalBounds(), 22, 2);
    drawStatusText(g, getShownText(), font, colour, getLocalBounds(), 22);
}

// ---- PolyMeterWidget

PolyMeterWidget::PolyMeterWidget(PerFrame& tick, theme::UiColourSchemes& s, std::function<int()> count)
    : FooterDisplay(tick, s), voiceCount(std::move(count)), colour(0), font(regularFont(11.0f)) {
    applyCurrentScheme();
}

void PolyMeterWidget::colourSchemeChanged(const theme::UiColourScheme& scheme) {
    colour = scheme.getColour("footer");
    icon = gfx::loadIcon("framework/voices.svg", colour);
    repaint();
}

void PolyMeterWidget::onFrame() {
    const int n = voiceCount();
    if (n != shownCount) {
        shownCount = n;
        repaint();
    }
}

void PolyMeterWidget::paint(juce::Graphics& g) {
    drawIcon(g, icon.get(), getLocalBounds(), 20, 3);
    drawStatusText(g, getShownText(), font, colour, getLocalBounds(), 20);
}

// ---- MidiIndicator

MidiIndicator::MidiIndicator(PerFrame& tick, theme::UiColourSchemes& s) : FooterDisplay(tick, s) {
    applyCurrentScheme();
}

void MidiIndicator::colourSchemeChanged(const theme::UiColourScheme& scheme) {
    const auto footer = scheme.getColour("footer");
    // One drawing serves all four states; only its inner colour differs. A null key gives the
    // inner part the footer colour, for the idle icon.
    auto load = [&](const char* innerKey) {
        const auto inner = innerKey != nullptr ? scheme.getColour(innerKey) : footer;
        return gfx::loadIconWithColours("framework/midi.svg", {{"outer", footer}, {"inner", inner}});
    };
    offIcon = load(nullptr);
    inIcon = load("midi-indicator-inner--on-in");
    outIcon = load("midi-indicator-inner--on-out");
    inOutIcon = load("midi-indicator-inner--on-in-out");
    repaint();
}

void MidiIndicator::onFrame() {
    bool changed = false;
    // Counts a hold down by one per frame; the light is on while something remains. A hold of 3
    // becomes 2 and 1 (lit), then 0 (off), and a hold of 1 never lights a dark indicator. At 0
    // nothing happens. The flag accumulates over both directions, so one repaint covers them.
    auto step = [&changed](int& hold, bool& lit) {
        if (hold >= 1) {
            --hold;
            const bool now = hold >= 1;
            changed = changed || now != lit;
            lit = now;
        }
    };
    step(inHold, inLit);
    step(outHold, outLit);
    if (changed)
        repaint();
}

void MidiIndicator::paint(juce::Graphics& g) {
    juce::Drawable* d = inLit && outLit ? inOutIcon.get() : inLit ? inIcon.get() : outLit ? outIcon.get() : offIcon.get();
    if (d != nullptr)
        d->drawWithin(g, getLocalBounds().reduced(3).toFloat(), juce::RectanglePlacement::stretchToFit, 1.0f);
}

// ---- MetroTextLabel

MetroTextLabel::MetroTextLabel(int f) : flags(f), font(FontHolder::getInstance()->getRegular()) {
    setInterceptsMouseClicks(false, false);
}

void MetroTextLabel::setText(const juce::String& t) {
    text = t;
    resizeToFit();
    // Still needed after resizing, since an unchanged size triggers no repaint of its own.
    repaint();
}

void MetroTextLabel::setFont(const juce::Font& f) {
    font = f;
    resizeToFit();
    repaint();
}

void MetroTextLabel::setPadding(int x, int y) {
    if (x == paddingX && y == paddingY)
        return;
    paddingX = x;
    paddingY = y;
    resizeToFit();
    repaint();
}

void MetroTextLabel::setTextColour(juce::Colour c) {
    textColour = c;
    repaint();
}

void MetroTextLabel::setJustification(juce::Justification j) {
    justification = j;
    repaint();
}

void MetroTextLabel::setBackgroundColour(std::optional<juce::Colour> c) {
    if (c == background)
        return;
    background = c;
    repaint();
}

void MetroTextLabel::resizeToFit() {
    // An axis without its flag keeps its outer size, because the padding taken off here is added
    // back below. With both flags, a text 40 wide in a font 11.5 high with padding 4 and 3 gives
    // 48 x 18, the height being rounded up to 12 first.
    const int contentWidth = (flags & widthFollowsText) != 0 ? font.getStringWidth(text) : getWidth() - 2 * paddingX;
    const int contentHeight = (flags & heightFollowsFont) != 0 ? static_cast<int>(std::ceil(font.getHeight()))
                                                               : getHeight() - 2 * paddingY;
    setSize(contentWidth + 2 * paddingX, contentHeight + 2 * paddingY);
}

void MetroTextLabel::paint(juce::Graphics& g) {
    if (background)
        g.fillAll(*background);
    g.setColour(textColour);
    g.setFont(font);
    // The last argument ends a text that is too wide with an ellipsis.
    g.drawText(text,
               juce::Rectangle<int>(paddingX, paddingY, std::max(0, getWidth() - 2 * paddingX),
                                    std::max(0, getHeight() - 2 * paddingY)),
               justification, true);
}
