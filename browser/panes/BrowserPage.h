// What the panes of the preset browser use of the browser page: its mode,
// the favourites, the file system, the properties panel, the name field and
// closing. The page implements it; tests use a double.
#pragma once

#include "core/presets/PresetFinder.h"
#include "core/presets/URLs.h"

#include <juce_core/juce_core.h>

namespace filesystem {
class FileSystem;
}

// The folder path of "[User]" (the library's preset folder) or of a user
// folder's URL; empty when the URL names nothing inside the library.
juce::String userFolderPath(const filesystem::FileSystem& fileSystem, const juce::String& folderUrl);

class BrowserPage {
public:
    enum Mode { browseMode = 0, saveMode = 1, midiMode = 2 };

    virtual ~BrowserPage() = default;

    virtual int getMode() const = 0;
    virtual URLs& getFavourites() = 0;
    // Called after every change to the favourites: they go to the settings at
    // once (written after the settings' delay), so a crash or kill keeps them.
    virtual void favouritesChanged() = 0;
    virtual const filesystem::FileSystem& getFileSystem() const = 0;
    // Loads the preset into the editor's document (addToRecent false: an
    // audition that neither enters the recent presets nor brings its MIDI
    // program list).
    virtual void loadPreset(const juce::String& url, bool addToRecent) = 0;
    // Shows the preset's fields in the properties panel.
    virtual void showPreset(const PresetDescriptor& preset) = 0;
    // Empties the properties panel: no preset is selected (the save page
    // keeps its fields).
    virtual void clearProperties() = 0;
    virtual void setPresetName(const juce::String& name) = 0;
    virtual void setPresetLoaded() = 0;
    virtual void close(bool ok) = 0;
    // Saves under the name field's text (asking before replacing a file).
    virtual void save() = 0;
    virtual void linkProgram(const juce::String& name, const juce::String& url) = 0;
};
