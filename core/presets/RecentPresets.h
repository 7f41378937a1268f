// The most recently used presets (most recent first), kept in the settings
// as XML "PRESETS" with one "PRESET" child (attribute "path") per URL under
// "RecentFiles". Two older forms are read: the same XML under
// "RecentPresets" (it wins when present), and under that key a plain list of
// quoted URLs joined by commas. A stored list is taken as written, without
// removing duplicates.
#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

class RecentPresets {
public:
    explicit RecentPresets(int maximum);

    // Replaces the list with the one in the settings (null: empty list).
    void load(const juce::PropertySet* settings);
    // Removes entries equal to url (exact case) and puts it at the front,
    // keeping at most the maximum; nothing with a maximum of 0.
    void add(const juce::String& url);
    // Each entry pointed where filesystem::movedUrl says once the library
    // file or folder `from` moved to `to`; true when anything changed.
    bool followMove(const juce::String& from, const juce::String& to);
    // Stores the list under "RecentFiles" and removes "RecentPresets"; the
    // caller writes the settings file.
    void save(juce::PropertySet* settings) const;

    int size() const { return urls.size(); }
    int getCount() const { return urls.size(); }
    void clear() { urls.clear(); }
    juce::String get(int index) const { return urls[index]; }
    const juce::StringArray& getUrls() const { return urls; }
    int getMaximum() const { return maximum; }

private:
    const int maximum;
    juce::StringArray urls;
};
