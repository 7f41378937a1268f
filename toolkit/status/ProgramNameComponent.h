// The field in the editor's header that shows the current preset's name. A
// left click (released inside), or Return while the Tab key brought the
// focus (a click never takes it), sends the command that opens the preset
// browser; the wheel sends previous (up) or next (down) preset. It
// acts on nothing itself: the commands go to the UICommandHandler, always
// with argument 0. Message thread only.
#pragma once

#include "core/commands/UICommandHandler.h"
#include "toolkit/theme/ColourSchemes.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ProgramNameComponent : public juce::Component,
                             public juce::SettableTooltipClient,
                             public theme::UiColourSchemes::Listener {
public:
    // Both must outlive the field.
    ProgramNameComponent(UICommandHandler& commandHandler, theme::UiColourSchemes& schemes);
    ~ProgramNameComponent() override;

    // Repaints only when the text changed.
    void setProgramName(const juce::String& name);
    const juce::String& getProgramName() const { return name; }

    void colourSchemeChanged(const theme::UiColourScheme& scheme) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    // With shift the horizontal delta counts, else the vertical one; below
    // zero is the next preset, above zero the previous one, zero nothing.
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void focusGained(FocusChangeType cause) override;
    void focusLost(FocusChangeType cause) override;
    void paint(juce::Graphics& g) override;

    // The keyboard focus came by the Tab key and is still here: the name is
    // underlined.
    bool isUnderlineShown() const;

private:
    UICommandHandler* commandHandler;
    theme::UiColourSchemes* schemes;
    juce::Font font;
    juce::String name;
    bool mouseOver = false;
    bool focusedByTab = false;
    juce::Colour background;

    JUCE_DECLARE_NON_COPYABLE(ProgramNameComponent)
};
