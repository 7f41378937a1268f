// The factory bank: a Bank of 109 Programs shipped in the resource package
// as "plugin/default.xml", parsed on first use and kept.
#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>

class FactoryPresets {
public:
    // The bank text of the resource "plugin/default.xml" (empty when the
    // resource is missing).
    FactoryPresets();
    // The given bank text.
    explicit FactoryPresets(const juce::String& bankText);
    FactoryPresets(const FactoryPresets&) = delete;
    FactoryPresets& operator=(const FactoryPresets&) = delete;

    // The factory Bank element, or null when the text does not parse (the
    // next call tries again). Any thread; the element is never changed.
    const juce::XmlElement* getBank();

private:
    const juce::String text;
    std::unique_ptr<juce::XmlElement> bank;
    std::mutex mutex;
};
