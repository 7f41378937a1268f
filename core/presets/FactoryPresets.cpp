/*
 * Keeps the bank text from construction and parses it under a mutex at the first getBank, so
 * concurrent callers share one element.
 */
#include "core/presets/FactoryPresets.h"

#include "core/presets/PresetXml.h"
#include "core/resources/SharedResources.h"

namespace {

juce::String factoryBankText() {
    // An exception here becomes empty text: construction still succeeds and getBank then returns
    // null.
    try {
        if (auto* holder = StringResourceHolder::getInstance())
            if (auto* text = holder->get("plugin/default.xml"))
                return *text;
    } catch (const std::exception&) {
    }
    return {};
}

} // namespace

FactoryPresets::FactoryPresets() : text(factoryBankText()) {}

FactoryPresets::FactoryPresets(const juce::String& bankText) : text(bankText) {}

const juce::XmlElement* FactoryPresets::getBank() {
    const std::lock_guard<std::mutex> guard(mutex);
    if (bank == nullptr && text.isNotEmpty())
        bank = presetxml::parseUntrusted(text);
    return bank.get();
}
