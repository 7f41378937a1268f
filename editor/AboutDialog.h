// The content of the About dialog: the product logo over a read-only text
// with the version, the engine versions, the platform and host wrapper, the
// build time and the credits. A click outside the text closes the dialog
// window it sits in with result 1.
#pragma once

#include "toolkit/graphics/SvgComp.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class AboutDialogComponent : public juce::Component {
public:
    AboutDialogComponent(unsigned wrapperType, const juce::String& audioEngineVersion);
    ~AboutDialogComponent() override;

    // The framework's wrapper type by its enumerator: "VST", "VST3",
    // "Audio Unit", "Audio Unit 3", "AAX", "standalone application", else
    // "undefined".
    static juce::String wrapperName(unsigned wrapperType);
    // "x86 32-bit" or "x86 64-bit", as built.
    static juce::String platformName();

    juce::TextEditor& getText() { return *text; }
    cdsp::SvgComp* getLogo() const { return logo.get(); }

    void mouseUp(const juce::MouseEvent& e) override;
    void resized() override;

private:
    std::unique_ptr<cdsp::SvgComp> logo;
    std::unique_ptr<juce::TextEditor> text;
};
