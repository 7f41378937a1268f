/*
 * Parses the bank text on the first request, under a lock; a failed parse is tried again next
 * call.
 */
#include "core/FactoryPresets.h"

#include "core/PresetXml.h"

FactoryPresets::FactoryPresets(const juce::String& bankText) : text(bankText) {}

const juce::XmlElement* FactoryPresets::getBank() {
    const std::lock_guard<std::mutex> guard(mutex);
    if (bank == nullptr && text.isNotEmpty())
        bank = presetxml::parseUntrusted(text);
    return bank.get();
}
