// Finding presets: the records that describe found presets, the search
// filter, and the listing routines that turn the factory bank, the host's
// bank and the files of a user folder into records, handed on in batches.
//
// The routines are called from the browser's search thread and, for the
// previous and next commands, from the message thread. On a framework thread
// they stop early when the thread is asked to stop (before each user file and
// each program of a user bank); elsewhere they run to their end.
#pragma once

#include "core/presets/URLs.h"

#include <juce_core/juce_core.h>

#include <set>
#include <vector>

namespace filesystem {
class FileSystem;
}

enum PresetSource {
    HostBankProgram = 0,
    FactoryProgram = 1,
    UserProgramFile = 2,
    UserBankProgram = 3,
    FxbBankProgram = 4,
    FxpProgram = 5,
};

struct PresetDescriptor {
    juce::String url;
    // The listed folder or root: "[Fact]", "[BkCk]", "[User]/...".
    juce::String folderUrl;
    juce::String name;
    juce::String tags;
    juce::String author;
    juce::String notes;
    int source = FactoryProgram;
    bool inBank = false;
    bool userFile = false;
    juce::Time modified;
};

namespace presetfinder {

enum class FilterMode { None = 0, Words = 1, UrlList = 2 };

class Callback {
public:
    virtual ~Callback() = default;
    virtual void addPresets(const PresetDescriptor* first, const PresetDescriptor* last) = 0;
};

// Collects records and hands them on ten at a time; flush passes the rest.
class DescriptorBatch {
public:
    static constexpr size_t capacity = 10;
    explicit DescriptorBatch(Callback* callback) : callback(callback) {}
    ~DescriptorBatch() { flush(); }
    DescriptorBatch(const DescriptorBatch&) = delete;
    DescriptorBatch& operator=(const DescriptorBatch&) = delete;

    void add(const PresetDescriptor& record);
    void flush();

private:
    Callback* const callback;
    std::vector<PresetDescriptor> records;
};

// The search text as words: "," counts as a space, text in double quotes is
// one word (quotes removed), blank words are dropped.
juce::StringArray splitSearchWords(const juce::String& text);

// None: true. UrlList: the list holds the URL (ignoring case). Words: every
// word occurs, ignoring case, in the URL up to its last ".", the name, the
// tags or the author (never the notes).
bool matchesFilter(FilterMode mode, const URLs& urls, const juce::StringArray& words, const juce::String& url,
                   const juce::String& name, const juce::String& tags, const juce::String& author);

// The factory bank's Programs as "[Fact]/n", leaving out the URLs in the
// settings' deleted factory presets. Bank may be null (nothing listed).
void listFactoryPresets(FilterMode mode, const URLs& urls, const juce::StringArray& words,
                        const juce::XmlElement* bank, const juce::PropertySet* settings, Callback& callback);
// The host bank's Programs as "[BkCk]/n".
void listHostBankPresets(FilterMode mode, const URLs& urls, const juce::StringArray& words,
                         const juce::XmlElement* bank, Callback& callback);
// One user folder, without its subfolders: Program and Bank XML files (by
// lower-case name), then fxb files, then fxp files. Folders and files are
// listed through FileSystem::listEntries: names that are not UTF-8 are
// passed over.
void listFolderPresets(FilterMode mode, const URLs& urls, const filesystem::FileSystem& fileSystem,
                       const juce::StringArray& words, const juce::String& folderUrl, Callback& callback);
// A user folder and its subfolders, depth first. visited holds the real paths
// of the folders descended into, so links that form a cycle end.
void listFolderTree(FilterMode mode, const URLs& urls, const juce::StringArray& words,
                    const juce::String& folderUrl, const filesystem::FileSystem& fileSystem,
                    std::set<juce::String>& visited, Callback& callback);

} // namespace presetfinder

class FactoryPresets;

// The list that previous and next walk for url: its user folder in listing
// order, or else the factory bank without the excluded URLs. Null when the
// factory bank is needed and missing.
std::unique_ptr<URLs> createPresetList(const juce::String& url, const filesystem::FileSystem& fileSystem,
                                       FactoryPresets& factoryPresets, const URLs* excludedFactoryUrls);
