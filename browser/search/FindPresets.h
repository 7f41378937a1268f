// The background preset search: one request at a time (search words, one
// folder, the factory bank, the host's bank or a list of URLs) fills a
// results list on the thread "preset-search-thread".
//
// Results reach the list in batches, appended and broadcast on the search
// thread while it holds the framework's message-manager lock; a batch for
// which the lock cannot be had (the thread is being stopped) is dropped.
// Listeners of the list are therefore called with that lock held: they must
// not wait for the message thread, start or cancel a search, or load a
// preset. Requests, cancel and destruction belong to the message thread.
#pragma once

#include "core/parameters/Broadcaster.h"
#include "core/presets/PresetFinder.h"
#include "core/presets/URLs.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

class FactoryPresets;
namespace filesystem {
class FileSystem;
}

namespace presetfinder {

// The found presets, in arrival order.
class Presets : public Broadcaster {
public:
    int size() const { return static_cast<int>(records.size()); }
    const PresetDescriptor& get(int index) const { return records[static_cast<size_t>(index)]; }
    // Does not broadcast.
    void removeAt(int index);
    void clear() { records.clear(); }
    void append(const PresetDescriptor* first, const PresetDescriptor* last) {
        records.insert(records.end(), first, last);
    }
    // The position of the first record with exactly this URL, or -1.
    int indexOf(const juce::String& url) const;

private:
    std::vector<PresetDescriptor> records;
};

class AddToPresetsCallback final : public Callback {
public:
    explicit AddToPresetsCallback(Presets& presets) : presets(presets) {}
    void addPresets(const PresetDescriptor* first, const PresetDescriptor* last) override;

private:
    Presets& presets;
};

class FindPresets final : public juce::Thread {
public:
    enum class RequestKind { Search = 0, Folder = 1, Factory = 2, UrlList = 3, HostBank = 4 };
    using HostBank = std::shared_ptr<const juce::XmlElement>;

    FindPresets(Presets& results, juce::PropertySet* settings, FactoryPresets& factoryPresets,
                const filesystem::FileSystem& fileSystem);
    ~FindPresets() override;

    void search(FilterMode mode, const juce::String& text, HostBank hostBank);
    void listFolder(const juce::String& folderUrl);
    void listFactory();
    void listHostBank(HostBank hostBank);
    void findUrls(const URLs& urls, HostBank hostBank);
    // Stops a running search (waiting for it), empties the results and
    // broadcasts, and drops the host bank.
    void cancel();

    RequestKind getRequestKind() const { return kind; }
    const juce::StringArray& getWords() const { return words; }

private:
    void run() override;
    void stopSearch();

    Presets& results;
    juce::PropertySet* const settings;
    FactoryPresets& factoryPresets;
    const filesystem::FileSystem& fileSystem;
    RequestKind kind = RequestKind::Search;
    FilterMode mode = FilterMode::None;
    URLs urls;
    juce::StringArray words;
    juce::String folderUrl;
    HostBank hostBank;
};

} // namespace presetfinder
