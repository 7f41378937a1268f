#include "core/midi/MidiPrograms.h"

#include "core/presets/PresetFileParser.h"
#include "core/presets/PresetXml.h"

#include <set>

namespace presets {

namespace {
bool inRange(int program) {
    return program >= 0 && program < MidiPrograms::kNumPrograms;
}
} // namespace

bool MidiPrograms::isEmpty() const {
    const juce::ScopedLock sl(lock);
    return items.empty();
}

bool MidiPrograms::has(int program) const {
    const juce::ScopedLock sl(lock);
    return items.count(program) != 0;
}

juce::String MidiPrograms::getName(int program) const {
    const juce::ScopedLock sl(lock);
    const auto it = items.find(program);
    return it != items.end() ? it->second.name : juce::String();
}

juce::String MidiPrograms::getUrl(int program) const {
    const juce::ScopedLock sl(lock);
    const auto it = items.find(program);
    return it != items.end() ? it->second.url : juce::String();
}

void MidiPrograms::set(int program, const juce::String& name, const juce::String& url) {
    if (!inRange(program))
        return;
    const juce::ScopedLock sl(lock);
    items[program] = {name, url};
}

void MidiPrograms::remove(int program) {
    const juce::ScopedLock sl(lock);
    items.erase(program);
}

void MidiPrograms::clearItems() {
    const juce::ScopedLock sl(lock);
    items.clear();
}

void MidiPrograms::clear() {
    clearItems();
    broadcast();
}

void MidiPrograms::writeXml(juce::XmlElement& program) const {
    const juce::ScopedLock sl(lock);
    if (items.empty())
        return;
    auto* list = program.createNewChildElement("MIDIProgramChangeList");
    list->setAttribute("Version", 2);
    for (const auto& [index, item] : items) {
        auto* link = list->createNewChildElement("Link");
        link->setAttribute("Index", index);
        link->setAttribute("Name", item.name);
        link->setAttribute("Url", item.url);
    }
}

bool MidiPrograms::readXml(const juce::XmlElement& program) {
    const auto* list = presetxml::findChild(program, "MIDIProgramChangeList");
    if (list == nullptr)
        return true;
    const int version = list->getIntAttribute("Version", 0);
    if (version == 1) {
        const auto* links = presetxml::findChild(*list, "Links");
        if (links == nullptr)
            return false;
        clear();
        int i = 0;
        for (auto* link = links->getFirstChildElement(); link != nullptr && i < kNumPrograms;
             link = link->getNextElement(), ++i) {
            const auto name = link->getStringAttribute("Name");
            const auto url = link->getStringAttribute("Url");
            if (name.isNotEmpty() && url.isNotEmpty())
                set(i, name, url);
        }
    } else if (version == 2) {
        clear();
        for (auto* link = list->getFirstChildElement(); link != nullptr; link = link->getNextElement()) {
            if (!presetxml::hasTag(*link, "Link"))
                continue;
            const int index = link->getIntAttribute("Index", -1);
            if (!inRange(index))
                return false;
            set(index, link->getStringAttribute("Name"), link->getStringAttribute("Url"));
        }
    } else {
        return false;
    }
    broadcast();
    return true;
}

// ---- MidiProgramCache ----------------------------------------------------

MidiProgramCache::MidiProgramCache(MidiPrograms* programs, filesystem::PresetFileParser* parser,
                                   std::function<void()> startLoader, std::function<void()> rebuilt)
    : programs(programs), parser(parser), startLoader(std::move(startLoader)), rebuilt(std::move(rebuilt)) {
    programs->addListener(this);
}

MidiProgramCache::~MidiProgramCache() {
    programs->removeListener(this);
}

void MidiProgramCache::rebuild() {
    fill();
    if (rebuilt)
        rebuilt();
}

void MidiProgramCache::fill() {
    const juce::ScopedLock sl(lock);
    for (int p = 0; p < MidiPrograms::kNumPrograms; ++p) {
        if (programs->has(p))
            urls[p] = programs->getUrl(p);
        else
            urls.erase(p);
    }
    for (const auto& [program, url] : urls) {
        if (elements.count(url) != 0)
            continue;
        try {
            std::unique_ptr<juce::XmlElement> element = parser != nullptr ? parser->loadProgram(url) : nullptr;
            elements[url] = std::shared_ptr<const juce::XmlElement>(std::move(element));
        } catch (...) {
            // Not stored: the next rebuild tries again.
        }
    }
    std::set<juce::String> used;
    for (const auto& [program, url] : urls)
        used.insert(url);
    for (auto it = elements.begin(); it != elements.end();)
        it = used.count(it->first) == 0 ? elements.erase(it) : std::next(it);
}

void MidiProgramCache::changed(Broadcaster&) {
    rebuild();
    if (!programs->isEmpty() && startLoader)
        startLoader();
}

juce::String MidiProgramCache::getUrl(int program) const {
    const juce::ScopedLock sl(lock);
    const auto it = urls.find(program);
    return it != urls.end() ? it->second : juce::String();
}

std::shared_ptr<const juce::XmlElement> MidiProgramCache::getElement(int program) const {
    const juce::ScopedLock sl(lock);
    const auto it = urls.find(program);
    return it != urls.end() ? getElementOf(it->second) : nullptr;
}

std::shared_ptr<const juce::XmlElement> MidiProgramCache::getElementOf(const juce::String& url) const {
    const juce::ScopedLock sl(lock);
    const auto e = elements.find(url);
    return e != elements.end() ? e->second : nullptr;
}

int MidiProgramCache::getNumCachedUrls() const {
    const juce::ScopedLock sl(lock);
    return static_cast<int>(elements.size());
}

} // namespace presets
