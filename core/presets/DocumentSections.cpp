/*
 * Keeps borrowed sections in the order they were added and walks that list to write, read or reset
 * one child element each. Reading and resetting first release the sections used before, so each
 * load starts from released ones.
 */
#include "core/presets/DocumentSections.h"

#include "core/presets/PresetXml.h"

void DocumentSections::add(const juce::String& name, Section* section) {
    entries.push_back({name, section});
}

DocumentSections::Section* DocumentSections::getSection(int index) const {
    return index >= 0 && index < size() ? entries[static_cast<size_t>(index)].section : nullptr;
}

juce::String DocumentSections::getSectionName(int index) const {
    return index >= 0 && index < size() ? entries[static_cast<size_t>(index)].name : juce::String();
}

DocumentSections::Section* DocumentSections::findSection(const juce::String& name) const {
    for (const auto& e : entries)
        if (e.name == name)
            return e.section;
    return nullptr;
}

void DocumentSections::writeSections(juce::XmlElement& program) {
    for (const auto& e : entries) {
        auto child = std::make_unique<juce::XmlElement>(e.name);
        // The program takes ownership of the child here; after a false the unique_ptr deletes it.
        if (e.section->write(*child))
            program.addChildElement(child.release());
    }
}

void DocumentSections::releaseUsed() {
    // Backwards, so that a section added later is released before those added ahead of it.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (used.count(it->section) != 0)
            it->section->release();
}

bool DocumentSections::readSections(const juce::XmlElement& program) {
    try {
        releaseUsed();
        for (const auto& e : entries) {
            // Noted before the read, so that a section whose read fails or throws is still
            // released ahead of the next load.
            used.insert(e.section);
            if (const auto* child = presetxml::findChild(program, e.name)) {
                if (!e.section->read(*child))
                    return false;
            } else {
                e.section->reset();
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}

void DocumentSections::resetSections() {
    releaseUsed();
    for (const auto& e : entries) {
        e.section->reset();
        used.insert(e.section);
    }
}
