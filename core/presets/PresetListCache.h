// The preset list that the previous and next commands walk. The core owns
// one; the browser hands it the URLs it found when it closes. When the
// current preset is not in the list, the list is rebuilt from the preset's
// folder (or the factory bank). Message thread only.
#pragma once

#include "core/presets/URLs.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace filesystem {
class FileSystemImpl;
}
class FactoryPresets;

class PresetListCache {
public:
    PresetListCache(filesystem::FileSystemImpl* fileSystem, FactoryPresets* factoryPresets)
        : fileSystem(fileSystem), factoryPresets(factoryPresets) {}
    PresetListCache(const PresetListCache&) = delete;
    PresetListCache& operator=(const PresetListCache&) = delete;

    filesystem::FileSystemImpl* getFileSystem() const { return fileSystem; }
    FactoryPresets* getFactoryPresets() const { return factoryPresets; }

    void setUrls(const URLs& urls);
    // Factory URLs that a rebuilt factory list leaves out.
    void excludeFactoryUrls(const juce::StringArray& urls);
    // The neighbour of url in the current list (wrapping round); empty when
    // no list can be made.
    juce::String getNextUrl(const juce::String& url);
    juce::String getPreviousUrl(const juce::String& url);

private:
    const URLs* listFor(const juce::String& url);

    filesystem::FileSystemImpl* const fileSystem;
    FactoryPresets* const factoryPresets;
    std::unique_ptr<URLs> current;
    std::unique_ptr<URLs> excluded;
};
