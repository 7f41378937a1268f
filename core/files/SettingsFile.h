// The per-user settings file: $XDG_CONFIG_HOME/Orvane/Lyrant.xml (default
// ~/.config/Orvane/Lyrant.xml), an XML properties file shared by every build
// and instance. All accessors take the store as a nullable pointer: with a
// null store every getter returns its default and every setter does nothing.
//
// Values are text: booleans "1"/"0" (read as an integer, non-zero is true),
// integers in decimal, lists joined with ",", XML values as elements.
#pragma once

#include "core/presets/TagList.h"
#include "core/presets/URLs.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>

namespace juce {
class TreeView;
}

namespace GlobalSettings {

// Where open() looks.
struct Locations
{
    juce::File settingsFile;     // the store itself
    juce::File userLegacyFile;   // older per-user file: imported, then deleted
    juce::File commonLegacyFile; // older all-users file: imported, never deleted
};

Locations defaultLocations();
juce::PropertiesFile::Options storeOptions(const juce::File& folder);

// The settings store. It saves through the checked write
// (core/files/CheckedWrite.h): a full disk or a read-only folder leaves the
// file as it was, never empty or cut short. The framework's own saving is
// switched off: save() and saveIfNeeded() here hide PropertiesFile's, which
// through a PropertiesFile pointer write nothing and return false. Changes
// are saved the options' delay after the first one not saved yet (later
// changes never put the save off), and when the store goes.
class Store : public juce::PropertiesFile {
public:
    Store(const juce::File& file, const juce::PropertiesFile::Options& options);
    ~Store() override;

    bool save();
    bool saveIfNeeded();
    // Why the last save failed; empty after one that worked.
    juce::String getSaveError() const;
    // Called with the reason after every failed save (message thread, or the
    // thread that saves).
    void onSaveFailed(std::function<void(const juce::String& why)> callback);
    // Called after every save, also one that worked (`why` empty), on the
    // same threads: for a program that shows whether the settings are kept.
    void onSaveFinished(std::function<void(const juce::String& why)> callback);

protected:
    void propertyChanged() override;

private:
    struct SaveTimer : juce::Timer {
        explicit SaveTimer(Store& s) : store(s) {}
        void timerCallback() override;
        Store& store;
    };

    const juce::File target;
    const int delay;
    SaveTimer timer{*this};
    juce::String saveError;
    std::function<void(const juce::String&)> failed;
    std::function<void(const juce::String&)> finished;
};

// What open() found that the log should tell.
struct OpenReport
{
    bool damaged = false;       // the settings file was unusable and set aside
    juce::StringArray messages; // one log line each
};

// Opens the store: imports the older files on first use, applies the version
// rule, records the version and renames legacy keys. The caller owns the
// result.
//
// Every file is read as one from outside: only a regular file, without
// blocking, through the untrusted-XML check (nesting depth, entities). A
// settings file that fails (not a regular file, empty, truncated, nested too
// deeply, not a PROPERTIES file) is renamed to the first free name of
// "Lyrant.xml.damaged", "Lyrant.xml.damaged-2", ... (earlier copies stay)
// and the store starts empty; when it cannot be moved the result is null, so
// that nothing overwrites it. A legacy file whose keys were not read is kept.
std::unique_ptr<Store> open(OpenReport* report = nullptr);
std::unique_ptr<Store> open(const Locations& locations, OpenReport* report = nullptr);

// "DefaultPreset" in the instrument build, "DefaultPresetFX" otherwise.
juce::String defaultPresetKey();
// The default presets of both builds (they share this file and the Presets
// folder) follow a preset or folder the browser moved from `from` to `to`
// (filesystem::movedUrl); true when one changed.
bool followPresetMove(juce::PropertySet* settings, const juce::String& from, const juce::String& to);
juce::String factoryDefaultPreset();

juce::String getDefaultPreset(const juce::PropertySet* settings);
void setDefaultPreset(juce::PropertySet* settings, const juce::String& url);
bool getModalPresetBrowser(const juce::PropertySet* settings);
std::unique_ptr<juce::XmlElement> getAudioSetup(const juce::PropertySet* settings);
void setAudioSetup(juce::PropertySet* settings, const juce::XmlElement* state);
bool hasWindowPosition(const juce::PropertySet* settings);
juce::Point<int> getWindowPosition(const juce::PropertySet* settings);
void setWindowPosition(juce::PropertySet* settings, juce::Point<int> position);
bool getFullScreen(const juce::PropertySet* settings);
void setFullScreen(juce::PropertySet* settings, bool fullScreen);
juce::String getAuthor(const juce::PropertySet* settings);
void setAuthor(juce::PropertySet* settings, const juce::String& author);
TagList getPresetCategories(const juce::PropertySet* settings);
void setPresetCategories(juce::PropertySet* settings, const TagList& categories);
URLs getDeletedFactoryPresets(const juce::PropertySet* settings);
void setDeletedFactoryPresets(juce::PropertySet* settings, const URLs& urls);
URLs getFavourites(const juce::PropertySet* settings);
void setFavourites(juce::PropertySet* settings, const URLs& urls);
juce::StringArray getDeletedFactoryPartsets(const juce::PropertySet* settings, const juce::String& partName);
void setDeletedFactoryPartsets(juce::PropertySet* settings, const juce::String& partName,
                               const juce::StringArray& names);
// Empty unless the stored root is absolute ("/..." or "~/..."): a relative
// root would resolve against the host's working folder.
juce::String getLibraryRoot(const juce::PropertySet* settings);
int getCarbonAUInterface(const juce::PropertySet* settings);
// True by default in the standalone program, false in the plug-ins.
bool getGlobalCrashHandler(const juce::PropertySet* settings);

void saveTreeOpenness(juce::PropertySet* settings, juce::TreeView& tree, const juce::String& key);
void restoreTreeOpenness(const juce::PropertySet* settings, juce::TreeView& tree, const juce::String& key);

} // namespace GlobalSettings
