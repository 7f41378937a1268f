#include "core/files/SettingsFile.h"

#include "core/resources/ProductInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace GlobalSettings {

namespace {

constexpr const char* defaultCategories = "Pad,String,Ensemble,Bass,Lead,Keys,Synth,FX";

// Legacy key -> current key, renamed in this order when a store is opened.
constexpr std::pair<const char*, const char*> renamedKeys[] = {
    {"fullScreen", "FullScreen"},
    {"windowX", "WindowX"},
    {"windowY", "WindowY"},
};

void importKeys(juce::PropertiesFile& store, const juce::File& legacy)
{
    auto options = storeOptions(legacy.getParentDirectory());
    options.millisecondsBeforeSaving = -1;
    juce::PropertiesFile old(legacy, options);
    const auto& all = old.getAllProperties();
    for (int i = 0; i < all.size(); ++i)
        store.setValue(all.getAllKeys()[i], all.getAllValues()[i]);
}

// The all-users file is read only when it is a plain file owned by root or by
// this user that nobody else may write: anyone could otherwise plant settings
// (a library root, a default preset) for every user.
bool isTrustedCommonFile(const juce::File& file)
{
    struct stat st{};
    if (::stat(file.getFullPathName().toRawUTF8(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (st.st_uid != 0 && st.st_uid != ::getuid())
        return false;
    return (st.st_mode & S_IWOTH) == 0;
}

juce::StringArray splitList(const juce::String& text, bool ignoreCaseForDuplicates)
{
    juce::StringArray items;
    items.addTokens(text, ",", "");
    items.removeDuplicates(ignoreCaseForDuplicates);
    for (int i = items.size(); --i >= 0;)
        if (items[i].trim().isEmpty())
            items.remove(i);
    return items;
}

juce::String text(const juce::PropertySet* settings, const char* key)
{
    return settings == nullptr ? juce::String() : settings->getValue(key);
}

} // namespace

juce::PropertiesFile::Options storeOptions(const juce::File& folder)
{
    juce::PropertiesFile::Options options;
    options.applicationName = product::name;
    options.filenameSuffix = "xml";
    options.folderName = folder.getFullPathName();
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = 3000;
    options.processLock = nullptr;
    return options;
}

Locations defaultLocations()
{
    // A relative XDG_CONFIG_HOME is treated as unset: it must never resolve
    // against whatever folder the host happens to run in.
    const char* env = std::getenv("XDG_CONFIG_HOME");
    const auto base = (env != nullptr && env[0] == '/')
                          ? juce::File(juce::String::fromUTF8(env))
                          : juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".config");
    Locations locations;
    locations.settingsFile = base.getChildFile(product::maker).getChildFile(juce::String(product::name) + ".xml");

    auto legacy = storeOptions(locations.settingsFile.getParentDirectory());
    legacy.folderName = product::maker;
    locations.userLegacyFile = legacy.getDefaultFile();
    legacy.commonToAllUsers = true;
    locations.commonLegacyFile = legacy.getDefaultFile();
    return locations;
}

std::unique_ptr<juce::PropertiesFile> open()
{
    return open(defaultLocations());
}

std::unique_ptr<juce::PropertiesFile> open(const Locations& locations)
{
    const bool existed = locations.settingsFile.existsAsFile();
    auto store = std::make_unique<juce::PropertiesFile>(
        locations.settingsFile, storeOptions(locations.settingsFile.getParentDirectory()));

    // A file that is there but does not load gives an empty store, whose
    // first write replaces it: keep a copy beside it so that the user's
    // settings can still be recovered.
    if (existed && !store->isValidFile())
        locations.settingsFile.copyFileTo(locations.settingsFile.withFileExtension("xml.damaged"));

    if (!existed)
    {
        const bool userLegacy = locations.userLegacyFile.existsAsFile();
        if (userLegacy)
            importKeys(*store, locations.userLegacyFile);
        // Keys of the all-users file win over the per-user file's. The file
        // belongs to every user of the machine, so it is never deleted.
        if (locations.commonLegacyFile.existsAsFile() && isTrustedCommonFile(locations.commonLegacyFile))
            importKeys(*store, locations.commonLegacyFile);
        // The older per-user file goes only once its keys are safely on disk.
        if (userLegacy && store->save())
            locations.userLegacyFile.deleteFile();
    }

    const auto stored = store->getValue("Version");
    if (stored.isNotEmpty())
    {
        const auto was = juce::StringArray::fromTokens(stored, ".", "");
        const auto now = juce::StringArray::fromTokens(product::version, ".", "");
        if (was[0] != now[0] || was[1] != now[1])
            if (getDefaultPreset(store.get()).startsWith("[Fact]"))
                store->setValue(defaultPresetKey(), juce::String());
    }
    store->setValue("Version", product::version);

    for (const auto& [legacyKey, key] : renamedKeys)
        if (store->containsKey(legacyKey))
        {
            const auto value = store->getValue(legacyKey);
            store->removeValue(legacyKey);
            store->setValue(key, value);
        }
    return store;
}

juce::String defaultPresetKey()
{
    return product::isInstrumentBuild() ? "DefaultPreset" : "DefaultPresetFX";
}

juce::String factoryDefaultPreset()
{
    return product::isInstrumentBuild() ? "[Fact]/46" : "[Fact]/108";
}

juce::String getDefaultPreset(const juce::PropertySet* settings)
{
    const auto url = settings == nullptr ? juce::String() : settings->getValue(defaultPresetKey());
    return url.isEmpty() ? factoryDefaultPreset() : url;
}

void setDefaultPreset(juce::PropertySet* settings, const juce::String& url)
{
    if (settings != nullptr)
        settings->setValue(defaultPresetKey(), url);
}

bool getModalPresetBrowser(const juce::PropertySet* settings)
{
    return settings != nullptr && settings->getBoolValue("ModalPresetBrowser", false);
}

std::unique_ptr<juce::XmlElement> getAudioSetup(const juce::PropertySet* settings)
{
    return settings == nullptr ? nullptr : settings->getXmlValue("AudioSetup");
}

void setAudioSetup(juce::PropertySet* settings, const juce::XmlElement* state)
{
    if (settings != nullptr)
        settings->setValue("AudioSetup", state);
}

bool hasWindowPosition(const juce::PropertySet* settings)
{
    return settings != nullptr && settings->containsKey("WindowX") && settings->containsKey("WindowY");
}

juce::Point<int> getWindowPosition(const juce::PropertySet* settings)
{
    if (settings == nullptr)
        return {};
    return {settings->getIntValue("WindowX", 0), settings->getIntValue("WindowY", 0)};
}

void setWindowPosition(juce::PropertySet* settings, juce::Point<int> position)
{
    if (settings == nullptr)
        return;
    settings->setValue("WindowX", position.x);
    settings->setValue("WindowY", position.y);
}

bool getFullScreen(const juce::PropertySet* settings)
{
    return settings != nullptr && settings->getBoolValue("FullScreen", false);
}

void setFullScreen(juce::PropertySet* settings, bool fullScreen)
{
    if (settings != nullptr)
        settings->setValue("FullScreen", fullScreen);
}

juce::String getAuthor(const juce::PropertySet* settings)
{
    return text(settings, "Author");
}

void setAuthor(juce::PropertySet* settings, const juce::String& author)
{
    if (settings != nullptr)
        settings->setValue("Author", author);
}

TagList getPresetCategories(const juce::PropertySet* settings)
{
    const auto stored = text(settings, "PresetCategories");
    return TagList(stored.isEmpty() ? juce::String(defaultCategories) : stored);
}

void setPresetCategories(juce::PropertySet* settings, const TagList& categories)
{
    if (settings != nullptr)
        settings->setValue("PresetCategories", categories.toString());
}

URLs getDeletedFactoryPresets(const juce::PropertySet* settings)
{
    return URLs(text(settings, "DeletedFactoryPresets"));
}

void setDeletedFactoryPresets(juce::PropertySet* settings, const URLs& urls)
{
    if (settings != nullptr)
        settings->setValue("DeletedFactoryPresets", urls.toString());
}

URLs getFavourites(const juce::PropertySet* settings)
{
    return URLs(text(settings, "Favourites"));
}

void setFavourites(juce::PropertySet* settings, const URLs& urls)
{
    if (settings != nullptr)
        settings->setValue("Favourites", urls.toString());
}

juce::StringArray getDeletedFactoryPartsets(const juce::PropertySet* settings, const juce::String& partName)
{
    if (settings == nullptr)
        return {};
    return splitList(settings->getValue("DeletedFactoryPartsets" + partName), false);
}

void setDeletedFactoryPartsets(juce::PropertySet* settings, const juce::String& partName,
                               const juce::StringArray& names)
{
    if (settings == nullptr)
        return;
    const auto key = "DeletedFactoryPartsets" + partName;
    if (names.isEmpty())
        settings->removeValue(key);
    else
        settings->setValue(key, names.joinIntoString(","));
}

juce::String getLibraryRoot(const juce::PropertySet* settings)
{
    return text(settings, "LibraryRoot");
}

int getCarbonAUInterface(const juce::PropertySet* settings)
{
    return settings == nullptr ? 1 : settings->getIntValue("CarbonAUInterface", 1);
}

bool getGlobalCrashHandler(const juce::PropertySet* settings)
{
    const bool fallback = product::isStandaloneWrapper();
    return settings == nullptr ? fallback : settings->getBoolValue("GlobalCrashHandler", fallback);
}

void saveTreeOpenness(juce::PropertySet* settings, juce::TreeView& tree, const juce::String& key)
{
    if (settings == nullptr)
        return;
    if (auto state = tree.getOpennessState(true))
        settings->setValue(key, state->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader()));
}

void restoreTreeOpenness(const juce::PropertySet* settings, juce::TreeView& tree, const juce::String& key)
{
    const auto stored = settings == nullptr ? juce::String() : settings->getValue(key);
    if (stored.isNotEmpty())
        if (auto state = juce::parseXML(stored))
            tree.restoreOpennessState(*state, true);
    if (!tree.isRootItemVisible())
        if (auto* root = tree.getRootItem())
            root->setOpen(true);
}

} // namespace GlobalSettings
