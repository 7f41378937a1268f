/*
 * Answers a preset request by calling the list functions that fit it, one after another, on the
 * search thread. The request methods start with cancel(), which waits for the old thread to end,
 * and only then write the request fields and start the thread again. That order lets run() read
 * the fields without a lock. Batches travel from the list functions through AddToPresetsCallback
 * into the shared Presets list, whose listeners are then told.
 */
#include "browser/search/FindPresets.h"

#include "core/files/FileSystem.h"
#include "core/presets/FactoryPresets.h"

#include <juce_events/juce_events.h>

#include <set>

namespace presetfinder {

void Presets::removeAt(int index) {
    if (index >= 0 && index < size())
        records.erase(records.begin() + index);
}

int Presets::indexOf(const juce::String& url) const {
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].url == url)
            return static_cast<int>(i);
    return -1;
}

void AddToPresetsCallback::addPresets(const PresetDescriptor* first, const PresetDescriptor* last) {
    // The attempt gives up as soon as the current thread is asked to stop,
    // so a search being cancelled never waits for the message thread.
    const juce::MessageManagerLock lock(juce::Thread::getCurrentThread());
    if (!lock.lockWasGained())
        return;
    presets.append(first, last);
    presets.broadcast();
}

FindPresets::FindPresets(Presets& results, juce::PropertySet* settings, FactoryPresets& factoryPresets,
                         const filesystem::FileSystem& fileSystem)
    : juce::Thread("preset-search-thread"), results(results), settings(settings), factoryPresets(factoryPresets),
      fileSystem(fileSystem) {}

// run() reads members of this object, so the thread must have ended before they are destroyed.
FindPresets::~FindPresets() {
    stopSearch();
}

// The wait has no time limit (-1), so the caller blocks until run() has returned. The exit flag is
// set first; without it the wait would last as long as the search.
void FindPresets::stopSearch() {
    signalThreadShouldExit();
    waitForThreadToExit(-1);
}

void FindPresets::cancel() {
    stopSearch();
    results.clear();
    results.broadcast();
    hostBank.reset();
}

// The bank is stored after cancel(), which resets hostBank; stored earlier it would be lost. A
// null bank is accepted, and run() then skips that source.
void FindPresets::search(FilterMode newMode, const juce::String& text, HostBank bank) {
    cancel();
    kind = RequestKind::Search;
    mode = newMode;
    urls.clear();
    words = splitSearchWords(text);
    hostBank = std::move(bank);
    startThread();
}

// mode, urls and words keep their old values here, since the Folder branch of run() passes its own
// and takes only folderUrl from the request.
void FindPresets::listFolder(const juce::String& url) {
    cancel();
    kind = RequestKind::Folder;
    folderUrl = url;
    startThread();
}

void FindPresets::listFactory() {
    cancel();
    kind = RequestKind::Factory;
    mode = FilterMode::None;
    urls.clear();
    words.clear();
    startThread();
}

void FindPresets::listHostBank(HostBank bank) {
    cancel();
    kind = RequestKind::HostBank;
    mode = FilterMode::None;
    urls.clear();
    words.clear();
    hostBank = std::move(bank);
    startThread();
}

void FindPresets::findUrls(const URLs& list, HostBank bank) {
    cancel();
    kind = RequestKind::UrlList;
    mode = FilterMode::UrlList;
    urls = list;
    words.clear();
    hostBank = std::move(bank);
    startThread();
}

void FindPresets::run() {
    AddToPresetsCallback callback(results);
    auto factory = [&](FilterMode m) {
        if (!threadShouldExit())
            listFactoryPresets(m, urls, words, factoryPresets.getBank(), settings, callback);
    };
    auto host = [&](FilterMode m) {
        if (!threadShouldExit() && hostBank != nullptr)
            listHostBankPresets(m, urls, words, hostBank.get(), callback);
    };
    auto tree = [&](FilterMode m) {
        std::set<juce::String> visited;
        if (!threadShouldExit())
            listFolderTree(m, urls, words, filesystem::kUserRoot, fileSystem, visited, callback);
    };
    // Batches are appended as they arrive, so a search or URL list yields factory presets first,
    // then the host's bank, then the user's folders. The stop flag is tested before each source,
    // so after a stop the remaining ones are not begun.
    switch (kind) {
    case RequestKind::Search:
        factory(mode);
        host(mode);
        tree(mode);
        break;
    case RequestKind::Folder:
        if (!threadShouldExit())
            listFolderPresets(FilterMode::None, URLs(), fileSystem, {}, folderUrl, callback);
        break;
    case RequestKind::Factory: factory(FilterMode::None); break;
    case RequestKind::UrlList:
        factory(FilterMode::UrlList);
        host(FilterMode::UrlList);
        tree(FilterMode::UrlList);
        break;
    case RequestKind::HostBank: host(FilterMode::None); break;
    }
}

} // namespace presetfinder
