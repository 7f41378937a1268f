#include "core/files/SettingsFile.h"

#include "core/files/CheckedWrite.h"
#include "core/files/FileSystem.h"
#include "core/presets/PresetXml.h"
#include "core/resources/ProductInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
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

// Larger settings files are refused as damaged (real ones hold a few KiB).
constexpr juce::int64 maxSettingsSize = 16 * 1024 * 1024;

// Why the file cannot be loaded as a settings file, or empty when it can (or
// is missing). It is read and checked here before the framework's loader,
// which would block on a FIFO and recurse once per nesting level, sees it.
juce::String whyUnusable(const juce::File& file)
{
    juce::MemoryBlock bytes;
    const auto read = filesystem::readRegularFile(file, maxSettingsSize, bytes);
    if (read == filesystem::ReadResult::missing)
        return filesystem::isPresent(file) ? "it is a symbolic link to nothing" : "";
    if (read != filesystem::ReadResult::ok)
        return filesystem::describe(read);
    presetxml::ParseResult result = presetxml::ParseResult::empty;
    const auto xml = presetxml::parseUntrusted(bytes.getData(), bytes.getSize(), &result);
    switch (result)
    {
        case presetxml::ParseResult::ok: break;
        case presetxml::ParseResult::empty: return "it is empty";
        case presetxml::ParseResult::refused: return "it declares a document type or entities";
        case presetxml::ParseResult::malformed: return "it is not well-formed XML or is nested too deeply";
    }
    if (xml == nullptr || !xml->hasTagName("PROPERTIES"))
        return "it is not a settings file";
    return {};
}

// Copies the keys of an older settings file into the store; false (nothing
// copied, `why` says why) when the file cannot be loaded.
bool importKeys(juce::PropertiesFile& store, const juce::File& legacy, juce::String& why)
{
    why = whyUnusable(legacy);
    if (why.isNotEmpty())
        return false;
    auto options = storeOptions(legacy.getParentDirectory());
    options.millisecondsBeforeSaving = -1;
    juce::PropertiesFile old(legacy, options);
    if (!old.isValidFile())
    {
        why = "it did not load";
        return false;
    }
    const auto& all = old.getAllProperties();
    for (int i = 0; i < all.size(); ++i)
        store.setValue(all.getAllKeys()[i], all.getAllValues()[i]);
    return true;
}

// rename() that never replaces an existing name (EEXIST instead).
bool renameWithoutReplacing(const juce::File& from, const juce::File& to)
{
    const char* a = from.getFullPathName().toRawUTF8();
    const char* b = to.getFullPathName().toRawUTF8();
    if (::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: check, then rename.
    if (filesystem::isPresent(to))
    {
        errno = EEXIST;
        return false;
    }
    return ::rename(a, b) == 0;
}

// Moves whatever has the file's name (a file, FIFO, folder or link) to the
// first free "<name>.damaged", "<name>.damaged-2", ...; the new name, or an
// empty file when it could not be moved.
juce::File setAside(const juce::File& file)
{
    for (int n = 1; n <= 1000; ++n)
    {
        const auto copy = file.getSiblingFile(file.getFileName() + ".damaged" + (n == 1 ? juce::String() : "-" + juce::String(n)));
        if (renameWithoutReplacing(file, copy))
            return copy;
        if (errno != EEXIST)
            break;
    }
    return {};
}

// The store on the settings file. A file that is present but unusable is set
// aside first; null when it cannot be.
std::unique_ptr<Store> openStore(const juce::File& file, OpenReport& report)
{
    const auto options = storeOptions(file.getParentDirectory());
    auto why = filesystem::isPresent(file) ? whyUnusable(file) : juce::String();
    if (why.isEmpty())
    {
        auto store = std::make_unique<Store>(file, options);
        if (store->isValidFile())
            return store;
        why = "it did not load";
    }
    report.damaged = true;
    const auto copy = setAside(file);
    if (copy == juce::File())
    {
        report.messages.add("Preferences file " + file.getFullPathName() + " cannot be read (" + why +
                            ") and could not be set aside: preferences are not used or saved");
        return nullptr;
    }
    report.messages.add("Preferences file " + file.getFullPathName() + " cannot be read (" + why +
                        "): set aside as " + copy.getFullPathName() + ", starting with default preferences");
    return std::make_unique<Store>(file, options);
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

namespace {

// The framework's saving is off; the store saves itself, after its own delay.
juce::PropertiesFile::Options withoutFrameworkSaving(juce::PropertiesFile::Options options)
{
    options.doNotSave = true;
    options.millisecondsBeforeSaving = -1;
    return options;
}

} // namespace

Store::Store(const juce::File& file, const juce::PropertiesFile::Options& options)
    : juce::PropertiesFile(file, withoutFrameworkSaving(options)), target(file),
      delay(options.millisecondsBeforeSaving)
{
}

Store::~Store()
{
    timer.stopTimer();
    saveIfNeeded();
    // Whatever happened, the framework's destructor must not try its own write.
    setNeedsToBeSaved(false);
}

void Store::SaveTimer::timerCallback()
{
    stopTimer();
    store.saveIfNeeded();
}

void Store::propertyChanged()
{
    juce::PropertiesFile::propertyChanged();
    if (delay > 0)
    {
        // Counted from the first change not saved yet: restarted at every
        // change, a burst (stars a few seconds apart, a window dragged about)
        // was never written until it ended.
        const juce::ScopedLock sl(getLock());
        if (!timer.isTimerRunning())
            timer.startTimer(delay);
    }
    else if (delay == 0)
        saveIfNeeded();
}

bool Store::saveIfNeeded()
{
    const juce::ScopedLock sl(getLock());
    return !needsToBeSaved() || save();
}

bool Store::save()
{
    const juce::ScopedLock sl(getLock());
    timer.stopTimer();
    const auto& all = getAllProperties();
    // The framework's XML settings format: a VALUE per key, holding a value
    // that is XML as a child element, anything else as its "val" attribute.
    // (A value declaring entities stays text: the framework's parser would
    // expand them without bound.)
    const auto fileText = [&all] {
        juce::XmlElement doc("PROPERTIES");
        for (int i = 0; i < all.size(); ++i)
        {
            auto* e = doc.createNewChildElement("VALUE");
            e->setAttribute("name", all.getAllKeys()[i]);
            const auto& value = all.getAllValues()[i];
            if (auto child = value.trimStart().startsWithChar('<') ? presetxml::parseUntrusted(value) : nullptr)
                e->addChildElement(child.release());
            else
                e->setAttribute("val", value);
        }
        return doc.toString();
    };
    // A file the next start would refuse as damaged is never written (the
    // text is at least as long as the keys and values it holds).
    juce::int64 size = 0;
    for (int i = 0; i < all.size(); ++i)
        size += static_cast<juce::int64>(all.getAllKeys()[i].getNumBytesAsUTF8() +
                                         all.getAllValues()[i].getNumBytesAsUTF8());
    const auto text = size > maxSettingsSize ? juce::String() : fileText();
    juce::String why;
    if (size > maxSettingsSize || static_cast<juce::int64>(text.getNumBytesAsUTF8()) > maxSettingsSize)
        why = "the preferences would be too large to be read again";
    else if (target == juce::File() || target.isDirectory())
        why = "there is no file to write";
    else if (const auto folder = target.getParentDirectory().createDirectory(); folder.failed())
        why = "the folder cannot be created (" + folder.getErrorMessage() + ")";
    else if (const auto written = filesystem::writeFileAtomically(target, text); !written)
        why = written.describe();
    saveError = why;
    if (why.isEmpty())
        setNeedsToBeSaved(false);
    else if (failed)
        failed(why);
    if (finished)
        finished(why);
    return why.isEmpty();
}

juce::String Store::getSaveError() const
{
    const juce::ScopedLock sl(getLock());
    return saveError;
}

void Store::onSaveFailed(std::function<void(const juce::String& why)> callback)
{
    const juce::ScopedLock sl(getLock());
    failed = std::move(callback);
}

void Store::onSaveFinished(std::function<void(const juce::String& why)> callback)
{
    const juce::ScopedLock sl(getLock());
    finished = std::move(callback);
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

std::unique_ptr<Store> open(OpenReport* report)
{
    return open(defaultLocations(), report);
}

std::unique_ptr<Store> open(const Locations& locations, OpenReport* report)
{
    OpenReport local;
    auto& found = report != nullptr ? *report : local;
    const bool existed = filesystem::isPresent(locations.settingsFile);
    auto store = openStore(locations.settingsFile, found);
    if (store == nullptr)
        return nullptr;

    if (!existed)
    {
        auto import = [&](const juce::File& legacy, const char* kept) {
            juce::String why;
            if (importKeys(*store, legacy, why))
            {
                found.messages.add("Imported settings from " + legacy.getFullPathName());
                return true;
            }
            found.messages.add("Older settings file " + legacy.getFullPathName() + " cannot be read (" + why +
                               "): nothing imported, " + kept);
            return false;
        };
        const bool userLegacy = filesystem::isPresent(locations.userLegacyFile) &&
                                import(locations.userLegacyFile, "the file is kept");
        // Keys of the all-users file win over the per-user file's. The file
        // belongs to every user of the machine, so it is never deleted.
        if (filesystem::isPresent(locations.commonLegacyFile) && isTrustedCommonFile(locations.commonLegacyFile))
            import(locations.commonLegacyFile, "the file is left as it is");
        // The older per-user file goes only once its keys were read and are
        // safely on disk.
        if (userLegacy)
        {
            if (store->save() && locations.userLegacyFile.deleteFile())
                found.messages.add("Deleted older settings file " + locations.userLegacyFile.getFullPathName());
            else
                found.messages.add("Older settings file " + locations.userLegacyFile.getFullPathName() +
                                   " is kept: the settings could not be saved");
        }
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

bool followPresetMove(juce::PropertySet* settings, const juce::String& from, const juce::String& to)
{
    if (settings == nullptr)
        return false;
    bool changed = false;
    for (const char* key : {"DefaultPreset", "DefaultPresetFX"})
    {
        const auto url = settings->getValue(key);
        const auto moved = filesystem::movedUrl(url, from, to);
        if (url.isNotEmpty() && moved != url)
        {
            settings->setValue(key, moved);
            changed = true;
        }
    }
    return changed;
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
    return settings == nullptr ? nullptr : presetxml::parseUntrusted(settings->getValue("AudioSetup"));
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
    const auto root = text(settings, "LibraryRoot");
    return root.startsWith("/") || root == "~" || root.startsWith("~/") ? root : juce::String();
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
        if (auto state = presetxml::parseUntrusted(stored))
            tree.restoreOpennessState(*state, true);
    if (!tree.isRootItemVisible())
        if (auto* root = tree.getRootItem())
            root->setOpen(true);
}

} // namespace GlobalSettings
