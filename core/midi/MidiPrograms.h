// The MIDI program-change list: a preset assigned to each of the 128 program
// numbers, stored in preset files and host state as a MIDIProgramChangeList
// element, and the cache that keeps every assigned preset parsed so that a
// program change reads a file only when it changed since it was read.
//
// The list is changed on the message thread; the host's state capture reads
// it on another thread, so every access takes the list's lock. Listeners are
// notified outside the lock.
#pragma once

#include "core/files/FileSystem.h"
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
        // Why its preset could not be loaded when the list was read, empty
        // when it could (or the link was set since).
        juce::String problem;
    };

    bool isEmpty() const;
    bool has(int program) const;
    // Empty for an unassigned program.
    juce::String getName(int program) const;
    juce::String getUrl(int program) const;
    // Item::problem; empty for an unassigned program.
    juce::String getProblem(int program) const;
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
    // for each thing it skips or keeps without its preset, saying why:
    // - Version 1 with a Links child: its children are programs 0..127 by
    //   position; one with an empty Name or Url leaves its program unassigned.
    // - Version 2: each Link by its own Index, a whole number 0..127. A Link
    //   without one, or without a Url, is skipped; of two Links of one
    //   program the later holds.
    // - Any other Version, none, or Version 1 without Links: named, then read
    //   the version-2 way when a Link has an Index, else by position when
    //   there is a Links child; with neither, nothing is read.
    // A link whose preset `check` says cannot be loaded (a file missing or
    // unreadable now, a factory number beyond this bank) is kept, with the
    // check's answer as its problem, and named: the list is the user's, and
    // the preset may load later. The check may read files: not on the audio
    // thread.
    juce::StringArray readXml(const juce::XmlElement& program, const LinkCheck& check = {});

private:
    void clearItems();

    mutable juce::CriticalSection lock;
    std::map<int, Item> items;
};

// Keeps the assigned presets parsed (checked and upgraded) in memory. Listens
// to the list: every notification rebuilds it and, when programs are
// assigned, starts the loader. A rebuild reads again each preset that did not
// load and each file that changed since it was read (its stamp), so a link
// whose file is back plays from the next state set or list edit, and a state
// set again plays the files as they are. Rebuilt on the message thread; read
// by the loader and, in an offline render, by the audio thread: under its
// lock.
class MidiProgramCache : public Broadcaster::Listener {
public:
    // startLoader: starts the program-change loader thread (no effect when
    // it runs already); rebuilt: called after every rebuild, outside the
    // lock; explain: why a URL's preset cannot be loaded (asked when it does
    // not load). Each may be empty.
    MidiProgramCache(MidiPrograms* programs, filesystem::PresetFileParser* parser,
                     std::function<void()> startLoader, std::function<void()> rebuilt = {},
                     MidiPrograms::LinkCheck explain = {});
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
    // As getElement(Of), but what the preset's file holds now: read again
    // when the file changed since it was read (a preset saved again, by this
    // instance or by any other writer). A file that cannot be read now leaves
    // the version read last; a preset that did not load stays unloaded until
    // the next rebuild. May read a file: the loader thread, or the audio
    // thread in an offline render.
    std::shared_ptr<const juce::XmlElement> getCurrentElement(int program);
    std::shared_ptr<const juce::XmlElement> getCurrentElementOf(const juce::String& url);
    // Why the program's preset did not load at the last rebuild, empty when
    // it did or the program is unassigned.
    juce::String getProblem(int program) const;
    // How many of the list's URLs have their preset held parsed.
    int getNumCachedUrls() const;

private:
    struct Entry {
        std::shared_ptr<const juce::XmlElement> element;
        filesystem::FileStamp stamp;  // of the file when it was read
        juce::String problem;
    };
    // The list's URLs and their presets read again, under the lock.
    void fill();
    // The URL's preset as its file is now (stamp taken before the read).
    Entry read(const juce::String& url, bool explainFailure) const;

    mutable juce::CriticalSection lock;
    MidiPrograms* const programs;
    filesystem::PresetFileParser* const parser;
    std::function<void()> startLoader;
    std::function<void()> rebuilt;
    MidiPrograms::LinkCheck explain;
    std::map<int, juce::String> urls;
    std::map<juce::String, Entry> entries;
};

} // namespace presets
