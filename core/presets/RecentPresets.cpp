/*
 * Keeps a bounded list of preset URLs, newest first, and moves it between memory and the settings.
 * Loading tries the stored forms in turn and stops at the first that can be read, while saving
 * writes one form only. Changes stay in memory until save is called.
 */
#include "core/presets/RecentPresets.h"

#include "core/files/FileSystem.h"
#include "core/presets/PresetXml.h"

namespace {
const char* const kKey = "RecentFiles";
const char* const kOlderKey = "RecentPresets";

// The PRESET children's non-empty "path" attributes, in order; false when
// the value is not XML.
bool readXmlList(const juce::PropertySet& settings, const char* key, juce::StringArray& out) {
    const auto text = settings.getValue(key);
    if (text.isEmpty())
        return false;
    const auto root = presetxml::parseUntrusted(text);
    if (root == nullptr)
        return false;
    for (auto* child = root->getFirstChildElement(); child != nullptr; child = child->getNextElement())
        if (presetxml::hasTag(*child, "PRESET")) {
            const auto url = child->getStringAttribute("path");
            if (url.isNotEmpty())
                out.add(url);
        }
    // A readable list without entries also counts as found, so load does not go on to another
    // form. Each false return comes before anything is added to out.
    return true;
}
} // namespace

RecentPresets::RecentPresets(int maximum) : maximum(maximum > 0 ? maximum : 0) {}

void RecentPresets::load(const juce::PropertySet* settings) {
    urls.clear();
    if (settings == nullptr)
        return;
    if (!readXmlList(*settings, kOlderKey, urls) && !readXmlList(*settings, kKey, urls)) {
        // The oldest form: quoted URLs joined by commas.
        juce::StringArray tokens;
        tokens.addTokens(settings->getValue(kOlderKey), ",", "\"");
        // The quotes are still on the token: a length of 2 or less leaves no URL between them.
        for (const auto& token : tokens)
            if (token.length() > 2)
                urls.add(token.substring(1, token.length() - 1));
    }
    while (urls.size() > maximum)
        urls.remove(urls.size() - 1);
}

void RecentPresets::add(const juce::String& url) {
    // With a maximum of 0 the trimming loop below would never end, as an empty list already meets
    // its condition.
    if (maximum == 0)
        return;
    // Removing before trimming spares the last entry: with a maximum of 3, adding C to A, B, C
    // gives C, A, B.
    urls.removeString(url, false);
    while (urls.size() >= maximum)
        urls.remove(urls.size() - 1);
    urls.insert(0, url);
}

bool RecentPresets::followMove(const juce::String& from, const juce::String& to) {
    bool changed = false;
    for (auto& url : urls) {
        const auto next = filesystem::movedUrl(url, from, to);
        changed = changed || next != url;
        url = next;
    }
    return changed;
}

void RecentPresets::save(juce::PropertySet* settings) const {
    if (settings == nullptr)
        return;
    juce::XmlElement root("PRESETS");
    for (const auto& url : urls)
        root.createNewChildElement("PRESET")->setAttribute("path", url);
    settings->setValue(kKey, &root);
    // load prefers the older key, so a list left there would hide the one just stored.
    settings->removeValue(kOlderKey);
}
