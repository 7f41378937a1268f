#include "toolkit/lookandfeel/SDFLookAndFeel.h"

JUCE_IMPLEMENT_SINGLETON(SDFLookAndFeel)

SDFLookAndFeel::~SDFLookAndFeel() {
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == this)
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    clearSingletonInstance();
}

void SDFLookAndFeel::makeDefault() {
    auto* laf = getInstance();
    if (laf != nullptr && &juce::LookAndFeel::getDefaultLookAndFeel() != laf)
        juce::LookAndFeel::setDefaultLookAndFeel(laf);
}
