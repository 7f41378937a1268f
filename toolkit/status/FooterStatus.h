// The small read-only displays of the editor's footer. CPUMeterWidget shows
// the processing load in percent, PolyMeterWidget the number of sounding
// voices, MidiIndicator a light for MIDI input and output; each sits beside
// a framework icon in the scheme's "footer" colour, polls its source once
// per frame and repaints only when what it shows changed. MetroTextLabel is
// a plain text label that can size itself to its text (status text,
// captions). None of them takes the mouse.
//
// Each display registers with the frame tick and the scheme set in its
// constructor and leaves both in its destructor; both must outlive it.
// Message thread only (the load figure is written by the audio thread and
// read here without a lock).
#pragma once

#include "core/plugin/PluginCore.h"
#include "toolkit/base/PerFrame.h"
#include "toolkit/theme/ColourSchemes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

// What the three displays share: registered with the frame tick and the
// scheme set from construction to destruction.
class FooterDisplay : public juce::Component, public PerFrame::Listener, public theme::UiColourSchemes::Listener {
public:
    ~FooterDisplay() override;

protected:
    FooterDisplay(PerFrame& frameTick, theme::UiColourSchemes& schemes);
    // Applies the current scheme, if there is one; for the displays'
    // constructors (a base cannot call the override).
    void applyCurrentScheme();

private:
    PerFrame& frameTick;
    theme::UiColourSchemes& schemes;

    JUCE_DECLARE_NON_COPYABLE(FooterDisplay)
};

class CPUMeterWidget : public FooterDisplay {
public:
    CPUMeterWidget(PerFrame& frameTick, theme::UiColourSchemes& schemes, const PluginCore::ProcessingLoad& load);

    // The percentage shown, truncated toward zero.
    int getShownPercentage() const { return shownPercentage; }
    juce::String getShownText() const;

    void paint(juce::Graphics& g) override;
    void onFrame() override;
    void colourSchemeChanged(const theme::UiColourScheme& scheme) override;

private:
    const PluginCore::ProcessingLoad* load;
    juce::Colour colour;
    std::unique_ptr<juce::Drawable> icon;
    juce::Font font;
    int shownPercentage = 0;
};

class PolyMeterWidget : public FooterDisplay {
public:
    // An empty function makes every frame throw std::bad_function_call.
    PolyMeterWidget(PerFrame& frameTick, theme::UiColourSchemes& schemes, std::function<int()> voiceCount);

    int getShownCount() const { return shownCount; }
    juce::String getShownText() const { return juce::String(shownCount); }

    void paint(juce::Graphics& g) override;
    void onFrame() override;
    void colourSchemeChanged(const theme::UiColourScheme& scheme) override;

private:
    std::function<int()> voiceCount;
    juce::Colour colour;
    int shownCount = 0;
    std::unique_ptr<juce::Drawable> icon;
    juce::Font font;
};

// showMidiIn / showMidiOut light their direction from the next frame for 6
// frames (about 200 ms at 33 ms a frame); a new call restarts the hold.
class MidiIndicator : public FooterDisplay {
public:
    MidiIndicator(PerFrame& frameTick, theme::UiColourSchemes& schemes);

    void showMidiIn() { inHold = 7; }
    void showMidiOut() { outHold = 7; }
    bool isInputLit() const { return inLit; }
    bool isOutputLit() const { return outLit; }

    void paint(juce::Graphics& g) override;
    void onFrame() override;
    void colourSchemeChanged(const theme::UiColourScheme& scheme) override;

private:
    std::unique_ptr<juce::Drawable> offIcon, inIcon, outIcon, inOutIcon;
    int inHold = 0;
    int outHold = 0;
    bool inLit = false;
    bool outLit = false;
};

class MetroTextLabel : public juce::Component {
public:
    enum Flags { widthFollowsText = 1, heightFollowsFont = 2 };

    explicit MetroTextLabel(int flags);

    // Each of these three stores, resizes to fit and repaints.
    void setText(const juce::String& text);
    void setFont(const juce::Font& font);
    // Nothing when both are unchanged.
    void setPadding(int x, int y);
    void setTextColour(juce::Colour c);
    void setJustification(juce::Justification j);
    // Nothing when equal to the stored one (both absent, or the same colour).
    void setBackgroundColour(std::optional<juce::Colour> c);

    // A dimension whose flag is set becomes the text's (or the font's) size
    // plus the padding on both sides; the other keeps its size.
    void resizeToFit();

    const juce::String& getText() const { return text; }
    const juce::Font& getFont() const { return font; }

    void paint(juce::Graphics& g) override;

private:
    int flags;
    juce::Font font;
    juce::String text;
    juce::Colour textColour{0xff1d1d1d};
    juce::Justification justification{juce::Justification::centredLeft};
    std::optional<juce::Colour> background;
    int paddingX = 0;
    int paddingY = 0;
};
