// The preset list that the previous and next commands walk. The core owns
// one and calls nothing of it; the browser fills and walks it.
#pragma once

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

private:
    filesystem::FileSystemImpl* const fileSystem;
    FactoryPresets* const factoryPresets;
};
