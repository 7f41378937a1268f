// Named sections of a Program element that other parts of the program own.
//
// Each section writes, reads and resets one child element of every Program,
// next to its Parameters. The list borrows its sections. (Nothing in this
// product registers one: Programs then carry no section children.)
#pragma once

#include <juce_core/juce_core.h>

#include <set>
#include <vector>

class DocumentSections {
public:
    class Section {
    public:
        Section() = default;
        virtual ~Section() = default;
        Section(const Section&) = delete;
        Section& operator=(const Section&) = delete;

        // Fills the section's child; false discards it.
        virtual bool write(juce::XmlElement& child) = 0;
        // Takes the state from the child; false fails the document load.
        virtual bool read(const juce::XmlElement& child) = 0;
        // The default state (child missing, document reset).
        virtual void reset() = 0;
        // Called on a section read or reset before, ahead of the next read or
        // reset of the document.
        virtual void release() = 0;
    };

    void add(const juce::String& name, Section* section);
    int size() const { return static_cast<int>(entries.size()); }
    Section* getSection(int index) const;
    juce::String getSectionName(int index) const;
    // Case-sensitive; null when absent.
    Section* findSection(const juce::String& name) const;

    void writeSections(juce::XmlElement& program);
    // False when a section fails to read (or throws).
    bool readSections(const juce::XmlElement& program);
    void resetSections();

private:
    void releaseUsed();

    struct Entry {
        juce::String name;
        Section* section;
    };
    std::vector<Entry> entries;
    std::set<Section*> used;
};
