/*
 * Shows a tempo and lets the user change it by dragging or typing. A drag computes the new tempo
 * from dragStartTempo, taken in mouseDown, and hands it to the player; onFrame later reads the
 * player's tempo back into shownTempo, which paint draws. Typed text comes through the inline
 * editor to inlineEditorClosed, which also sets shownTempo at once. The player is looked up anew
 * at each use, since there may be none.
 */
#include "toolkit/status/TempoWidget.h"

#include "core/resources/SharedResources.h"
#include "toolkit/graphics/Icons.h"
#include "toolkit/status/TempoPlayer.h"

#include <cmath>

namespace {
double clampTempo(double t) {
    return juce::jlimit(1.0, 999.0, t);
}
} // namespace

TempoWidget::TempoWidget(PerFrame& tick, theme::UiColourSchemes& s)
    : frameTick(&tick), schemes(&s), editor(this), font(FontHolder::getInstance()->getRegular().withHeight(11.0f)),
      textColour(0), hoverTextColour(0) {
    if (auto* scheme = schemes->getCurrentScheme())
        updateColours(*scheme);
    schemes->addListener(this);
    frameTick->addListener(this);
}

TempoWidget::~TempoWidget() {
    schemes->removeListener(this);
    frameTick->removeListener(this);
}

juce::String TempoWidget::getShownText() const {
    return juce::String(shownTempo, 2);
}

void TempoWidget::updateColours(const theme::UiColourScheme& scheme) {
    textColour = scheme.getColour("footer");
    hoverTextColour = scheme.getColour("footer--hover");
    icon = gfx::loadIcon("framework/metronome.svg", textColour);
    hoverIcon = gfx::loadIcon("framework/metronome.svg", hoverTextColour);
    repaint();
}

void TempoWidget::colourSchemeChanged(const theme::UiColourScheme& scheme) {
    updateColours(scheme);
}

void TempoWidget::mouseEnter(const juce::MouseEvent&) {
    hover = true;
    repaint();
}

void TempoWidget::mouseExit(const juce::MouseEvent&) {
    hover = false;
    repaint();
}

void TempoWidget::mouseDown(const juce::MouseEvent&) {
    if (auto* player = TempoPlayer::getCurrent())
        dragStartTempo = player->getTempo();
}

void TempoWidget::mouseDrag(const juce::MouseEvent& e) {
    // Counts from the start of the drag, so rounding does not build up over the events. Upward
    // distances are negative: 25 pixels up from 120 gives 120 + 5 = 125.
    double t = clampTempo(dragStartTempo - e.getDistanceFromDragStartY() / 5.0);
    if (!e.mods.isShiftDown())
        t = std::trunc(t);
    if (auto* player = TempoPlayer::getCurrent())
        player->setTempo(t);
    repaint();
}

void TempoWidget::mouseUp(const juce::MouseEvent& e) {
    if (e.getDistanceFromDragStart() == 0)
        showInlineEditor();
}

void TempoWidget::showInlineEditor() {
    hover = false;
    editor.show(getShownText(), getLocalBounds(), false, this, true);
    // show() creates the text editor with its own default font, so the widget's font can only be
    // applied afterwards.
    if (auto* field = editor.getTextEditor())
        field->applyFontToAllText(font);
}

void TempoWidget::inlineEditorClosed(InlineEditor&, bool accepted, const juce::String& text) {
    if (!accepted)
        return;
    // Text without a leading number reads as 0 and becomes 1; "1500" becomes 999.
    const double x = clampTempo(text.getDoubleValue());
    shownTempo = x;
    if (auto* player = TempoPlayer::getCurrent())
        player->setTempo(x);
}

void TempoWidget::onFrame() {
    if (auto* player = TempoPlayer::getCurrent()) {
        const double t = player->getTempo();
        // Compares with a tolerance so that an unchanged tempo causes no repaint each frame.
        if (std::abs(t - shownTempo) >= 1e-6) {
            shownTempo = t;
            repaint();
        }
    }
}

void TempoWidget::paint(juce::Graphics& g) {
    const int w = getWidth();
    const int h = getHeight();
    // The icon takes the first 22 pixels, with a margin of 2: w = 80 and h = 20 give an 18 by 16
    // icon and 58 pixels for the text. At 22 or narrower only the icon is drawn.
    const int iconWidth = std::min(22, w);
    if (auto* d = hover ? hoverIcon.get() : icon.get())
        d->drawWithin(g, juce::Rectangle<int>(2, 2, std::max(0, iconWidth - 4), std::max(0, h - 4)).toFloat(),
                      juce::RectanglePlacement::stretchToFit, 1.0f);
    if (w > 22) {
        g.setFont(font);
        g.setColour(hover ? hoverTextColour : textColour);
        g.drawText(getShownText(), juce::Rectangle<int>(22, 0, w - 22, h), juce::Justification::centredLeft, false);
    }
}
