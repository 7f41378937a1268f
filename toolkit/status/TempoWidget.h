// The standalone program's tempo display: a metronome icon and the tempo of
// the current player (TempoPlayer) with two decimals. Dragging up makes it
// faster (5 pixels per beat per minute, whole beats unless shift is held);
// a click without movement opens a text field for typing a tempo. Every
// change goes to the player; the display follows the player's tempo once
// per frame. Tempos are kept within 1..999.
//
// The frame tick and the scheme set must outlive the widget. Message thread
// only.
#pragma once

#include "toolkit/base/PerFrame.h"
#include "toolkit/text/InlineEditor.h"
#include "toolkit/theme/ColourSchemes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class TempoWidget : public juce::Component,
                    public InlineEditor::Listener,
                    public PerFrame::Listener,
                    public theme::UiColourSchemes::Listener {
public:
    TempoWidget(PerFrame& frameTick, theme::UiColourSchemes& schemes);
    ~TempoWidget() override;

    double getShownTempo() const { return shownTempo; }
    // The tempo as shown: two decimals.
    juce::String getShownText() const;
    InlineEditor& getInlineEditor() { return editor; }

    void showInlineEditor();
    void updateColours(const theme::UiColourScheme& scheme);

    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void inlineEditorClosed(InlineEditor& editor, bool accepted, const juce::String& text) override;
    void onFrame() override;
    void colourSchemeChanged(const theme::UiColourScheme& scheme) override;

private:
    PerFrame* frameTick;
    theme::UiColourSchemes* schemes;
    InlineEditor editor;
    double shownTempo = 120.0;
    double dragStartTempo = 0.0;
    bool hover = false;
    juce::Font font;
    std::unique_ptr<juce::Drawable> icon, hoverIcon;
    juce::Colour textColour, hoverTextColour;

    JUCE_DECLARE_NON_COPYABLE(TempoWidget)
};
