#include "core/presets/RecentPresets.h"

#include "core/presets/PresetXml.h"

namespace {
const char* const kKey = "RecentFiles";
const char* const kOlderKey = "RecentPresets";
} // namespace

RecentPresets::RecentPresets(int maximum) : maximum(maximum > 0 ? maximum : 1) {}

void RecentPresets::load(const juce::PropertySet* settings) {
    urls.clear();
    if (settings == nullptr)
        return;
    const auto text = settings->getValue(settings->containsKey(kOlderKey) ? kOlderKey : kKey);
    if (text.isEmpty())
        return;
    if (auto root = presetxml::parseUntrusted(text)) {
        for (auto* child = root->getFirstChildElement(); child != nullptr; child = child->getNextElement())
            if (presetxml::hasTag(*child, "PRESET")) {
                const auto url = child->getStringAttribute("path");
                if (url.isNotEmpty() && !urls.contains(url))
                    urls.add(url);
            }
    } else {
        // The older key may hold a plain comma-joined list.
        juce::StringArray parts;
        parts.addTokens(text, ",", "");
        for (const auto& url : parts)
            if (url.trim().isNotEmpty() && !urls.contains(url))
                urls.add(url);
    }
    while (urls.size() > maximum)
        urls.remove(urls.size() - 1);
}

void RecentPresets::add(const juce::String& url) {
    urls.removeString(url, false);
    while (urls.size() >= maximum)
        urls.remove(urls.size() - 1);
    urls.insert(0, url);
}

void RecentPresets::save(juce::PropertySet* settings) const {
    if (settings == nullptr)
        return;
    juce::XmlElement root("PRESETS");
    for (const auto& url : urls)
        root.createNewChildElement("PRESET")->setAttribute("path", url);
    settings->setValue(kKey, &root);
    settings->removeValue(kOlderKey);
}
