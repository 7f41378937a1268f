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

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>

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

// Keeps the assigned presets parsed (checked and upgraded) in memory, each
// as its file held it when last looked at. Listens to the list: every
// notification rebuilds it and, when programs are assigned, starts the
// loader. A rebuild reads again each preset that did not load and each file
// that changed since it was read, so a state set again plays the files as
// they are. Between rebuilds the files are looked at again at each program
// change (getCurrentElement) and by checkFiles, which the loader runs while
// it waits: a file that changed (its stamp; its content when the stamp is too
// close to when it was read to tell) is read again, one that does not load
// now (gone, damaged, emptied, a folder in its place) holds no preset until
// it loads again. Each time a link stops loading or loads again, the log
// names it once, and `rebuilt` runs. Rebuilt on the message thread; read by
// the loader and, in an offline render, by the audio thread: under its lock.
class MidiProgramCache : public Broadcaster::Listener {
public:
    using Log = std::function<void(const juce::String& line)>;
    // startLoader: starts the program-change loader thread (no effect when
    // it runs already); rebuilt: called after every rebuild and whenever a
    // link's preset stops loading or loads again, outside the lock; explain:
    // why a URL's preset cannot be loaded (asked when it does not load); log:
    // takes the lines that name those changes. Each may be empty.
    MidiProgramCache(MidiPrograms* programs, filesystem::PresetFileParser* parser,
                     std::function<void()> startLoader, std::function<void()> rebuilt = {},
                     MidiPrograms::LinkCheck explain = {}, Log log = {});
    ~MidiProgramCache() override;
    MidiProgramCache(const MidiProgramCache&) = delete;
    MidiProgramCache& operator=(const MidiProgramCache&) = delete;

    void rebuild();
    void changed(Broadcaster& source) override;

    // The URL the cache holds for a program, empty when none.
    juce::String getUrl(int program) const;
    // The parsed preset of the program as last looked at, null when
    // unassigned or when it did not load.
    std::shared_ptr<const juce::XmlElement> getElement(int program) const;
    // The parsed preset of a URL an assigned program names, null when none.
    std::shared_ptr<const juce::XmlElement> getElementOf(const juce::String& url) const;
    // As getElement, but what the preset's file holds now: read again when
    // it changed since it was read (a preset saved again, by this instance or
    // by any other writer); null when it does not load now. May read a file:
    // the loader thread, or the audio thread in an offline render.
    std::shared_ptr<const juce::XmlElement> getCurrentElement(int program);
    // The same for a URL: false when the cache holds no such URL.
    bool getCurrentElementOf(const juce::String& url, std::shared_ptr<const juce::XmlElement>& element);
    // Looks at every linked preset's file as getCurrentElement does. Reads
    // files: not on the audio thread.
    void checkFiles();
    // Why the program's preset did not load when last looked at, empty when
    // it did or the program is unassigned.
    juce::String getProblem(int program) const;
    // How many of the list's URLs have their preset held parsed.
    int getNumCachedUrls() const;
    // Counts every change of a link's problem (one that stops or starts
    // loading): a view of the marks compares it with what it showed.
    uint32_t getProblemChanges() const { return problemChanges.load(); }

private:
    struct Entry {
        std::shared_ptr<const juce::XmlElement> element;
        filesystem::FileStamp stamp;  // of the file when it was read
        bool digested = false;        // its bytes were read: `digest` is theirs
        uint64_t digest = 0;
        juce::String problem;
        uint64_t read = 0;  // the order of the read: an earlier one never replaces a later one
    };
    // The list's URLs and their presets read again, under the lock; the
    // lines naming links that stopped loading or load again.
    juce::StringArray fill();
    // The URL's preset as its file is now.
    Entry read(const juce::String& url);
    // Nothing when the URL's file is as it was when `cached` was read (by
    // its stamp, or by its content when the stamp cannot tell, which then
    // comes back with the stamp taken now), else the entry as the file is
    // now: read again, or, gone, named without a read.
    std::optional<Entry> check(const juce::String& url, const Entry& cached);
    // Under the lock: `now` in place of the URL's entry unless a later read's
    // is there. Whether it changed whether the URL loads.
    bool replace(const juce::String& url, Entry now, juce::StringArray& lines);
    // Under the lock: the line naming a change from `before` (a problem,
    // empty when it loaded) to `after`'s, if any.
    void name(const juce::String& url, const juce::String& before, const Entry& after, juce::StringArray& lines);
    // Outside the lock: `rebuilt` when whether a URL loads changed, then
    // the lines to the log.
    void tell(const juce::StringArray& lines, bool loadsChanged);

    mutable juce::CriticalSection lock;
    MidiPrograms* const programs;
    filesystem::PresetFileParser* const parser;
    std::function<void()> startLoader;
    std::function<void()> rebuilt;
    MidiPrograms::LinkCheck explain;
    Log log;
    std::map<int, juce::String> urls;
    std::map<juce::String, Entry> entries;
    std::atomic<uint64_t> reads{0};
    std::atomic<uint32_t> problemChanges{0};
};

} // namespace presets
