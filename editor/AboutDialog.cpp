/*
 * Fills the About dialog once, in the constructor, and then only lays it out. The logo is a
 * private copy of a cached drawing, and the text is one string joined from version numbers, build
 * facts and credits. Missing resources never stop the dialog: the logo step is skipped and the
 * font falls back to a default one. The last call of the constructor sets the size, which runs
 * resized(), so both children must exist by then.
 */
#include "editor/AboutDialog.h"

#include "core/resources/SharedResources.h"
#include "toolkit/graphics/Icons.h"
#include "toolkit/theme/Palette.h"

#include <exception>

namespace {

constexpr int kMaxLogoHeight = 64;

const char* const kCredits =
    "Orvane Audio\n"
    "www.orvane.com\n"
    "Copyright (c) Orvane Audio. Licensed under the GNU GPL, version 3 or later.\n\n"
    "Lyrant is built with the fst VST 2 headers and JUCE.\n\n"
    "The interface fonts Open Sans and Roboto Condensed are used under the Apache License 2.0, "
    "Manrope under the SIL Open Font License 1.1.";

// The macros hold the moment this source was compiled, so a build that reuses its object file
// keeps the older time.
juce::String buildTime() {
    // __DATE__ is "Mmm dd yyyy", __TIME__ "hh:mm:ss".
    return juce::String(__TIME__) + " " + juce::String(__DATE__);
}

} // namespace

juce::String AboutDialogComponent::wrapperName(unsigned wrapperType) {
    using W = juce::AudioProcessor::WrapperType;
    switch (static_cast<W>(wrapperType)) {
    case W::wrapperType_VST: return "VST";
    case W::wrapperType_VST3: return "VST3";
    case W::wrapperType_AudioUnit: return "Audio Unit";
    case W::wrapperType_AudioUnitv3: return "Audio Unit 3";
    case W::wrapperType_AAX: return "AAX";
    case W::wrapperType_Standalone: return "standalone application";
    default: return "undefined";
    }
}

juce::String AboutDialogComponent::platformName() {
    // Only the pointer size is looked at: 4 bytes give the first text, any other size the second.
    return sizeof(void*) == 4 ? "x86 32-bit" : "x86 64-bit";
}

AboutDialogComponent::AboutDialogComponent(unsigned wrapperType, const juce::String& audioEngineVersion) {
    std::unique_ptr<juce::Drawable> drawable;
    try {
        // Throws when the file is missing, which leaves the drawable null. The copy belongs to the
        // dialog, so recolouring it leaves the cached drawing as it was.
        drawable = SvgResourceHolder::getInstance()->getDrawableCopy("plugin/logo.svg");
        // A logo drawn in one group "icon" takes the text colour, so it shows
        // on the dialog's dark background.
        gfx::FillGroupAction white(ColourPalette(5));
        gfx::applyToGroup(drawable.get(), "icon", white);
    } catch (const std::exception&) {
    }
    logo = std::make_unique<cdsp::SvgComp>(std::move(drawable));

    juce::String content;
    content << "Version " << "1.15.2" << "\n";
    content << "Interface engine 3.2.1 \nAudio engine " << audioEngineVersion;
    content << "\nPlatform " << platformName() << " " << wrapperName(wrapperType);
    content << "\nBuild time: " << buildTime();
    content << "\n\n" << kCredits;

    text = std::make_unique<juce::TextEditor>();
    text->setColour(juce::TextEditor::backgroundColourId, juce::Colour(0x00000000));
    text->setColour(juce::TextEditor::outlineColourId, juce::Colour(0x00000000));
    text->setColour(juce::TextEditor::focusedOutlineColourId, juce::Colour(0x00000000));
    text->setColour(juce::TextEditor::textColourId, ColourPalette(5));
    text->setReadOnly(true);
    text->setMultiLine(true, true);
    try {
        // Step 1 is 14.5 x 2^(1/13), about 15.3. A text editor applies its font and text colour to
        // text added later, so both are set before setText.
        text->setFont(FontHolder::getInstance()->getRegular().withHeight(FontHolder::heightForStep(1)));
    } catch (const std::exception&) {
        text->setFont(juce::Font(FontHolder::heightForStep(1)));
    }
    text->setText(content, false);

    // 250 wide; a tall logo is shrunk to 64 high so the text keeps its room.
    const float aspect = logo->getAspectRatio();
    int logoWidth = 250, logoHeight = static_cast<int>(250.0f * aspect);
    if (logoHeight > kMaxLogoHeight) {
        logoHeight = kMaxLogoHeight;
        // The ratio is height over width: at 0.5 the logo would be 250 x 125, so it becomes 128 x
        // 64.
        logoWidth = static_cast<int>(static_cast<float>(kMaxLogoHeight) / aspect);
    }
    logo->setSize(logoWidth, logoHeight);
    addAndMakeVisible(text.get());
    addAndMakeVisible(logo.get());
    setSize(400, 300);
}

AboutDialogComponent::~AboutDialogComponent() {
    text.reset();
    logo.reset();
}

void AboutDialogComponent::mouseUp(const juce::MouseEvent&) {
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState(1);
}

void AboutDialogComponent::resized() {
    auto bounds = getLocalBounds();
    logo->setTopRightPosition(bounds.getRight() - 10, bounds.getY() + 10);
    auto area = bounds;
    // Each strip is limited to what is left, so a tiny dialog gives an empty text area, not a
    // negative one. At 400 x 300 with a 64 high logo the text starts at y 94 and is 196 high.
    area.removeFromTop(juce::jmin(area.getHeight(), logo->getHeight() + 20));
    area.removeFromTop(juce::jmin(area.getHeight(), 10));
    area.removeFromBottom(juce::jmin(area.getHeight(), 10));
    area.removeFromLeft(juce::jmin(area.getWidth(), 4));
    text->setBounds(area);
}
