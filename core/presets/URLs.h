// A list of preset URLs in insertion order, without duplicates (ignoring
// case). Every operation takes the list's lock.
#pragma once

#include <juce_core/juce_core.h>

class URLs
{
public:
    URLs() = default;
    // Splits at ",", removes duplicates ignoring case (the first stays) and
    // empty or blank entries; the order of the rest is kept.
    explicit URLs(const juce::String& commaSeparated);
    URLs(const URLs& other);
    URLs& operator=(const URLs& other);

    int size() const;
    juce::String get(int index) const;
    bool isEmpty() const;
    void add(const juce::String& url);
    void remove(const juce::String& url);
    bool contains(const juce::String& url) const;
    juce::String toString() const;
    void clear();
    // The entry after url (the first entry when url is absent or last).
    juce::String getNext(const juce::String& url) const;
    // The entry before url (the last entry when url is absent or first).
    juce::String getPrevious(const juce::String& url) const;
    juce::StringArray toArray() const;
    // Each entry pointed where filesystem::movedUrl says once the library
    // file or folder `from` moved to `to`; an entry that becomes one already
    // listed goes. True when anything changed.
    bool followMove(const juce::String& from, const juce::String& to);

private:
    juce::StringArray urls;
    juce::CriticalSection lock;
};
