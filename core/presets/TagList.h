// A list of category names kept sorted ignoring case. Confine it to one thread.
#pragma once

#include <juce_core/juce_core.h>

class TagList
{
public:
    TagList() = default;
    // Splits at ",", removes duplicates (case-sensitive) and empty or blank
    // items, and sorts ignoring case.
    explicit TagList(const juce::String& commaSeparated);

    void add(const juce::String& name);
    void remove(const juce::String& name);
    bool rename(const juce::String& oldName, const juce::String& newName);
    bool contains(const juce::String& name) const;
    int size() const { return tags.size(); }
    juce::String get(int index) const { return tags[index]; }
    bool isEmpty() const { return tags.isEmpty(); }
    juce::String toString() const { return tags.joinIntoString(","); }
    const juce::StringArray& getArray() const { return tags; }

private:
    void sort() { tags.sort(true); }

    juce::StringArray tags;
};
