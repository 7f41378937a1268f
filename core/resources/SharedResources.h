// Process-wide services over the linked-in resource packages: raw data by
// path, fonts, texts, images and drawings, each loaded once and kept until
// shut-down. A resource path is a bundle name, "/" and the path inside the
// package: "plugin/default.xml", "framework/undo.svg".
//
// Lock order: a cache's lock, then the resources singleton's lock, then the
// log's locks.
#pragma once

#include "core/resources/ResourcePackage.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One row of the package table: the package's file name and its bytes.
struct LinkedPackage
{
    const char* fileName;
    const std::uint8_t* start;
    const std::uint8_t* end;
};

// The packages linked into the program, in loading order: framework.rsb,
// plugin.rsb, linux32.rsb.
std::vector<LinkedPackage> linkedPackages();

// Map from bundle name to the reader of its package.
class ResourceBundles
{
public:
    // Opens a reader on the bytes (errors of ResourcePackage::open pass
    // through). A second package under a name already present is ignored.
    void add(const std::string& name, std::uint32_t size, const void* bytes);

    // The reader of the path's bundle (the part before the first "/"), or null.
    const ResourcePackage* resolve(const std::string& path, std::string* rest = nullptr) const;

    bool exists(const std::string& path) const;
    ResourceData getData(const std::string& path) const;
    std::vector<std::string> listFolders(const std::string& path) const;
    std::vector<std::string> listFiles(const std::string& path) const;
    void dump() const;

private:
    std::map<std::string, std::unique_ptr<ResourcePackage>> bundles;
};

class SharedResources : public juce::DeletedAtShutdown
{
public:
    // Loads the linked-in packages.
    SharedResources();
    // Loads the given packages instead (the program always uses the linked ones).
    explicit SharedResources(const std::vector<LinkedPackage>& table);
    ~SharedResources() override;

    // Throws std::runtime_error "Could not find file ..." when the path names nothing.
    ResourceData getData(const std::string& path) const;
    bool exists(const std::string& path) const noexcept;
    juce::StringArray listFolders(const std::string& path) const;
    juce::StringArray listFiles(const std::string& path) const;

    static std::string platformBundleName() { return "linux32"; }

    const ResourceBundles& getBundles() const { return bundles; }

    JUCE_DECLARE_SINGLETON(SharedResources, false)

private:
    void load(const std::vector<LinkedPackage>& table);

    // Declared before the bundles: the readers go first at destruction.
    std::vector<std::unique_ptr<std::uint8_t[]>> copies;
    ResourceBundles bundles;

    JUCE_DECLARE_NON_COPYABLE(SharedResources)
};

// The interface fonts, all of height 14.5.
class FontHolder : public juce::DeletedAtShutdown
{
public:
    FontHolder() = default;
    ~FontHolder() override;

    // Each throws std::runtime_error when its font file is missing; the next
    // call tries again.
    juce::Font getLight();
    juce::Font getRegular();
    juce::Font getRegular2();
    juce::Font getSemibold();
    juce::Font getBold();
    // The font of "plugin/" + name + ".ttf".
    juce::Font getNamedFont(const juce::String& name);

    static constexpr float defaultHeight = 14.5f;
    // 14.5 x 2^(step / 13).
    static float heightForStep(int step);

    JUCE_DECLARE_SINGLETON(FontHolder, false)

private:
    juce::Font fontFrom(juce::Typeface::Ptr& slot, const std::string& path);

    std::mutex lock;
    juce::Typeface::Ptr light, regular, semibold, bold;
    std::map<juce::String, juce::Typeface::Ptr> named;

    JUCE_DECLARE_NON_COPYABLE(FontHolder)
};

// A cache of objects made from package files, keyed by resource path.
template <typename T>
class ResourceHolder
{
public:
    virtual ~ResourceHolder() = default;

    // The cached object of the path, made on first use; valid until
    // shut-down. Throws when the path names no file or create makes nothing
    // of it (the cache is unchanged).
    T* get(const juce::String& path)
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (auto it = cache.find(path); it != cache.end())
            return it->second.get();
        auto* resources = SharedResources::getInstance();
        if (resources == nullptr)
            throw std::runtime_error("Could not find file " + path.toStdString());
        const auto data = resources->getData(path.toStdString());
        auto object = create(data.data, data.size);
        // Bytes that make no object (an SVG that does not parse) count as a
        // missing file: caching a null would crash the first paint.
        if (object == nullptr)
            throw std::runtime_error("Could not find file " +
                                     path.fromLastOccurrenceOf("/", false, false).toStdString());
        auto* result = object.get();
        cache.emplace(path, std::move(object));
        return result;
    }

protected:
    virtual std::unique_ptr<T> create(const std::uint8_t* data, std::uint32_t size) = 0;

private:
    std::mutex lock;
    std::map<juce::String, std::unique_ptr<T>> cache;
};

// Texts: each byte becomes one character (code points 0 to 255); the text
// ends at the first zero byte or at the file's end.
class StringResourceHolder : public ResourceHolder<juce::String>, public juce::DeletedAtShutdown
{
public:
    ~StringResourceHolder() override;
    static juce::String textFromBytes(const std::uint8_t* data, std::uint32_t size);

    JUCE_DECLARE_SINGLETON(StringResourceHolder, false)

protected:
    std::unique_ptr<juce::String> create(const std::uint8_t* data, std::uint32_t size) override;
};

// Images decoded by the framework's image readers (invalid when none can).
class ImageResourceHolder : public ResourceHolder<juce::Image>, public juce::DeletedAtShutdown
{
public:
    ~ImageResourceHolder() override;

    JUCE_DECLARE_SINGLETON(ImageResourceHolder, false)

protected:
    std::unique_ptr<juce::Image> create(const std::uint8_t* data, std::uint32_t size) override;
};

// SVG drawings; a file that does not parse as SVG is refused like a missing one.
class SvgResourceHolder : public ResourceHolder<juce::DrawableComposite>, public juce::DeletedAtShutdown
{
public:
    ~SvgResourceHolder() override;

    // A new copy of the cached drawing that the caller owns.
    std::unique_ptr<juce::Drawable> getDrawableCopy(const juce::String& path);

    JUCE_DECLARE_SINGLETON(SvgResourceHolder, false)

protected:
    std::unique_ptr<juce::DrawableComposite> create(const std::uint8_t* data, std::uint32_t size) override;
};

// The cached text of a resource ("plugin/default.xml"); throws when missing.
const juce::String& getCachedResourceText(const juce::String& path);
