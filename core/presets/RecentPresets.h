// The most recently used presets (most recent first), kept in the settings
// as XML "PRESETS" with one "PRESET" child (attribute "path") per URL under
// "RecentFiles"; "RecentPresets" is an older key read when present.
#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

class RecentPresets {
public:
    explicit RecentPresets(int maximum);

    // Replaces the list with the one in the settings (null: empty list).
    void load(const juce::PropertySet* settings);
    // Removes entries equal to url and puts it at the front, keeping at most
    // the maximum.
    void add(const juce::String& url);
    // Stores the list under "RecentFiles" and removes "RecentPresets"; the
    // caller writes the settings file.
    void save(juce::PropertySet* settings) const;

    int size() const { return urls.size(); }
    juce::String get(int index) const { return urls[index]; }
    const juce::StringArray& getUrls() const { return urls; }
    int getMaximum() const { return maximum; }

private:
    const int maximum;
    juce::StringArray urls;
};
