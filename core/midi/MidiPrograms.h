// The MIDI program-change list: a preset assigned to each of the 128 program
// numbers, stored in preset files and host state as a MIDIProgramChangeList
// element, and the cache that keeps every assigned preset parsed so that a
// program change never reads a file.
//
// The list is changed on the message thread; the host's state capture reads
// it on another thread, so every access takes the list's lock. Listeners are
// notified outside the lock.
#pragma once

#include "core/parameters/Broadcaster.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>

namespace filesystem {
class PresetFileParser;
}

namespace presets {

class MidiPrograms : public Broadcaster {
public:
    static constexpr int kNumPrograms = 128;

    struct Item {
        juce::String name;
        juce::String url;
    };

    bool isEmpty() const;
    bool has(int program) const;
    // Empty for an unassigned program.
    juce::String getName(int program) const;
    juce::String getUrl(int program) const;
    // set and remove do not notify: callers changing several items notify
    // once afterwards (broadcast).
    void set(int program, const juce::String& name, const juce::String& url);
    void remove(int program);
    // Deletes all items and notifies.
    void clear();

    // Takes the other list's items and notifies.
    void assign(const MidiPrograms& other);

    // Adds a version-2 MIDIProgramChangeList to the Program element when the
    // list is not empty.
    void writeXml(juce::XmlElement& program) const;

    // Why the preset a link's URL names cannot be loaded, empty when it can.
    using LinkCheck = std::function<juce::String(const juce::String& url)>;
    // Replaces the items with the parent's MIDIProgramChangeList (none when
    // it has none) and notifies once. Reads what it can and returns one line
    // for each thing it skips, saying why:
    // - Version 1 with a Links child: its children are programs 0..127 by
    //   position; one with an empty Name or Url leaves its program unassigned.
    // - Version 2: each Link by its own Index, a whole number 0..127. A Link
    //   without one, or without a Url, is skipped; of two Links of one
    //   program the later holds.
    // - Any other Version, none, or Version 1 without Links: named, then read
    //   the version-2 way when a Link has an Index, else by position when
    //   there is a Links child; with neither, nothing is read.
    // A link `check` refuses is skipped too (not kept: the list holds what a
    // program change loads). The check may read files: not on the audio thread.
    juce::StringArray readXml(const juce::XmlElement& program, const LinkCheck& check = {});

private:
    void clearItems();

    mutable juce::CriticalSection lock;
    std::map<int, Item> items;
};

// Keeps the assigned presets parsed (checked and upgraded) in memory. Listens
// to the list: every notification rebuilds it and, when programs are
// assigned, starts the loader. Rebuilt on the message thread; read by the
// loader and, in an offline render, by the audio thread: under its lock.
class MidiProgramCache : public Broadcaster::Listener {
public:
    // startLoader: starts the program-change loader thread (no effect when
    // it runs already); rebuilt: called after every rebuild, outside the
    // lock. Either may be empty.
    MidiProgramCache(MidiPrograms* programs, filesystem::PresetFileParser* parser,
                     std::function<void()> startLoader, std::function<void()> rebuilt = {});
    ~MidiProgramCache() override;
    MidiProgramCache(const MidiProgramCache&) = delete;
    MidiProgramCache& operator=(const MidiProgramCache&) = delete;

    void rebuild();
    void changed(Broadcaster& source) override;

    // The URL the cache holds for a program, empty when none.
    juce::String getUrl(int program) const;
    // The parsed preset of the program, null when unassigned or unparsable.
    std::shared_ptr<const juce::XmlElement> getElement(int program) const;
    // The parsed preset of a URL an assigned program names, null when none.
    std::shared_ptr<const juce::XmlElement> getElementOf(const juce::String& url) const;
    int getNumCachedUrls() const;

private:
    // The list's URLs and their presets read again, under the lock.
    void fill();

    mutable juce::CriticalSection lock;
    MidiPrograms* const programs;
    filesystem::PresetFileParser* const parser;
    std::function<void()> startLoader;
    std::function<void()> rebuilt;
    std::map<int, juce::String> urls;
    std::map<juce::String, std::shared_ptr<const juce::XmlElement>> elements;
};

} // namespace presets
