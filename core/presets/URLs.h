// A list of preset URLs in insertion order, without duplicates (ignoring
// case). Every operation takes the list's lock.
//
// Stored form (the settings' "Favourites" and "DeletedFactoryPresets"): the
// URLs joined by ","; a URL that holds "," or begins with '"' is written in
// double quotes, each '"' in it doubled, so that every name a folder may hold
// comes back. A list without such URLs reads and writes as plain
// comma-joined text, as older builds wrote and read it (every URL begins
// with its root tag "[", so no older list held a quoted item).
#pragma once

#include <juce_core/juce_core.h>

class URLs
{
public:
    URLs() = default;
    // Reads the stored form: splits at "," outside quoted items, removes
    // duplicates ignoring case (the first stays) and empty or blank entries;
    // the order of the rest is kept. A '"' that opens no well-closed item
    // (a closing '"' then "," or the end) is taken as plain text.
    explicit URLs(const juce::String& commaSeparated);
    URLs(const URLs& other);
    URLs& operator=(const URLs& other);

    int size() const;
    juce::String get(int index) const;
    bool isEmpty() const;
    void add(const juce::String& url);
    void remove(const juce::String& url);
    bool contains(const juce::String& url) const;
    // The stored form.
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
