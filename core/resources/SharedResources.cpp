/*
 * Loads the linked packages into memory and turns their entries into fonts, text, images and
 * drawings. load() copies a package to the heap and opens a reader on the copy; the first
 * component of a path then picks the package and the rest is looked up inside it. The create()
 * methods and FontHolder build objects from the bytes found. Readers keep bare pointers into the
 * copies, so the copies have to live as long as the bundles are used.
 */
#include "core/resources/SharedResources.h"

#include "core/files/LogFile.h"
#include "core/resources/FallbackTypeface.h"
#include "resources/EmbeddedPackages.h"

#include <cmath>
#include <cstring>
#include <iostream>
#include <stdexcept>

// These define the static instance behind getInstance(). The destructors below call
// clearSingletonInstance(), so that the static pointer does not go on naming a deleted object.
JUCE_IMPLEMENT_SINGLETON(SharedResources)
JUCE_IMPLEMENT_SINGLETON(FontHolder)
JUCE_IMPLEMENT_SINGLETON(StringResourceHolder)
JUCE_IMPLEMENT_SINGLETON(ImageResourceHolder)
JUCE_IMPLEMENT_SINGLETON(SvgResourceHolder)

namespace {

void logPlain(const juce::String& message)
{
    if (auto* log = logging::LogFile::getInstance())
        log->write(message);
}

juce::StringArray toStringArray(const std::vector<std::string>& names)
{
    juce::StringArray result;
    for (const auto& n : names)
        result.add(juce::String::fromUTF8(n.data(), static_cast<int>(n.size())));
    return result;
}

} // namespace

// load() takes the rows in this order and stops at the first bad one, so a row's place decides
// what is still available after a failure. The name without ".rsb" becomes the first path
// component: "plugin.rsb" is reached as "plugin/...".
std::vector<LinkedPackage> linkedPackages()
{
    return {
        {"framework.rsb", lyrant_package_framework_start, lyrant_package_framework_end},
        {"plugin.rsb", lyrant_package_plugin_start, lyrant_package_plugin_end},
        {"linux32.rsb", lyrant_package_linux32_start, lyrant_package_linux32_end},
    };
}

// ResourceBundles -----------------------------------------------------------

void ResourceBundles::add(const std::string& name, std::uint32_t size, const void* bytes)
{
    // The first package of a name stays; a second one is ignored without being opened.
    if (bundles.count(name) != 0)
        return;
    auto reader = std::make_unique<ResourcePackage>();
    // Throws on a bad header, before the reader is listed, so only opened packages can be
    // resolved. The reader keeps the pointer, not a copy of the bytes.
    reader->open(size, bytes);
    bundles.emplace(name, std::move(reader));
}

// Splits at the first "/": "plugin/a/b.png" gives the package "plugin" and the rest "a/b.png",
// while "plugin" alone gives an empty rest, the package's root. The bundles keep ownership of the
// reader returned; null means no such package.
const ResourcePackage* ResourceBundles::resolve(const std::string& path, std::string* rest) const
{
    const auto slash = path.find('/');
    const auto name = slash == std::string::npos ? path : path.substr(0, slash);
    if (rest != nullptr)
        *rest = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    const auto it = bundles.find(name);
    return it == bundles.end() ? nullptr : it->second.get();
}

bool ResourceBundles::exists(const std::string& path) const
{
    std::string rest;
    const auto* package = resolve(path, &rest);
    return package != nullptr && package->exists(rest);
}

ResourceData ResourceBundles::getData(const std::string& path) const
{
    std::string rest;
    const auto* package = resolve(path, &rest);
    // An unknown package is reported with the full path; a file absent from a known package is
    // reported by its last component.
    if (package == nullptr)
        throw std::runtime_error("Could not find file " + path);
    return package->getData(rest);
}

std::vector<std::string> ResourceBundles::listFolders(const std::string& path) const
{
    std::string rest;
    const auto* package = resolve(path, &rest);
    return package == nullptr ? std::vector<std::string>{} : package->listFolders(rest);
}

std::vector<std::string> ResourceBundles::listFiles(const std::string& path) const
{
    std::string rest;
    const auto* package = resolve(path, &rest);
    return package == nullptr ? std::vector<std::string>{} : package->listFiles(rest);
}

void ResourceBundles::dump() const
{
    for (const auto& [name, package] : bundles)
    {
        std::cout << "In bundle " << name << std::endl;
        package->dump();
    }
}

// SharedResources -----------------------------------------------------------

SharedResources::SharedResources()
{
    load(linkedPackages());
}

SharedResources::SharedResources(const std::vector<LinkedPackage>& table)
{
    load(table);
}

SharedResources::~SharedResources()
{
    clearSingletonInstance();
}

void SharedResources::load(const std::vector<LinkedPackage>& table)
{
    logPlain("Loading static shared resources");
    std::vector<std::string> names;
    for (const auto& row : table)
    {
        std::string fileName = row.fileName;
        // Cuts the four characters of ".rsb"; the loop below adds them again to find the row.
        names.push_back(fileName.size() > 4 ? fileName.substr(0, fileName.size() - 4) : fileName);
    }
    for (const auto& name : names)
    {
        std::unique_ptr<std::uint8_t[]> copy;
        try
        {
            logPlain("Loading file " + juce::String(name) + ".rsb");
            const LinkedPackage* row = nullptr;
            for (const auto& r : table)
                if (std::string(r.fileName) == name + ".rsb")
                    row = &r;
            if (row == nullptr || row->end < row->start)
                throw std::runtime_error("Could not open resource file.");
            const auto length = static_cast<std::size_t>(row->end - row->start);
            // The reader takes a 32-bit size, and the cast below would cut a larger length short.
            if (length > 0xffffffffu)
                throw std::runtime_error("Could not open resource file.");
            // An empty package still gets a buffer; add() then throws because fewer than 4 bytes
            // hold no header.
            copy.reset(new std::uint8_t[length == 0 ? 1 : length]);
            if (length > 0)
                std::memcpy(copy.get(), row->start, length);
            bundles.add(name, static_cast<std::uint32_t>(length), copy.get());
            // Moving the owner leaves the array where it is, so the address the reader has just
            // kept stays valid.
            copies.push_back(std::move(copy));
        }
        catch (const std::runtime_error& e)
        {
            // The failure goes to the log and not to the caller. Packages loaded before this one
            // stay usable; those after it are not tried.
            logPlain(e.what());
            return; // the failing package's copy goes with `copy`
        }
    }
    logPlain("Static shared resources loaded OK");
}

ResourceData SharedResources::getData(const std::string& path) const
{
    return bundles.getData(path);
}

// Building the strings and maps of a lookup can throw, for example when memory runs out, and an
// exception leaving a noexcept function would end the program.
bool SharedResources::exists(const std::string& path) const noexcept
{
    try
    {
        return bundles.exists(path);
    }
    catch (...)
    {
        return false;
    }
}

juce::StringArray SharedResources::listFolders(const std::string& path) const
{
    return toStringArray(bundles.listFolders(path));
}

juce::StringArray SharedResources::listFiles(const std::string& path) const
{
    return toStringArray(bundles.listFiles(path));
}

// FontHolder ----------------------------------------------------------------

FontHolder::~FontHolder()
{
    named.clear();
    light = regular = semibold = bold = nullptr;
    clearSingletonInstance();
}

// Thirteen steps double the height: step 0 gives defaultHeight, 13 twice that and -13 half of it.
float FontHolder::heightForStep(int step)
{
    return defaultHeight * std::pow(2.0f, static_cast<float>(step) / 13.0f);
}

// Fills slot on first use and reuses it afterwards, so the caller must hold the lock. When the
// file is missing or unreadable it throws with slot still null, and the next call tries again.
juce::Font FontHolder::fontFrom(juce::Typeface::Ptr& slot, const std::string& path)
{
    if (slot == nullptr)
    {
        auto* resources = SharedResources::getInstance();
        if (resources == nullptr)
            throw std::runtime_error("Could not find file " + path);
        const auto data = resources->getData(path);
        // Characters the font lacks (Japanese, emoji) come from a system font.
        slot = fonts::withSystemFallback(juce::Typeface::createSystemTypefaceFor(data.data, data.size));
        // withSystemFallback() passes null through, so this catches bytes that made no typeface.
        if (slot == nullptr)
            throw std::runtime_error("Could not read font " + path);
    }
    return juce::Font(slot).withHeight(defaultHeight);
}

juce::Font FontHolder::getLight()
{
    const std::lock_guard<std::mutex> guard(lock);
    return fontFrom(light, "plugin/Font-Light.ttf");
}

juce::Font FontHolder::getRegular()
{
    const std::lock_guard<std::mutex> guard(lock);
    return fontFrom(regular, "plugin/Font-Regular.ttf");
}

juce::Font FontHolder::getRegular2()
{
    // Takes no lock here, since getRegular() does and one thread cannot lock a std::mutex twice.
    return getRegular();
}

juce::Font FontHolder::getSemibold()
{
    const std::lock_guard<std::mutex> guard(lock);
    return fontFrom(semibold, "plugin/Font-Semibold.ttf");
}

juce::Font FontHolder::getBold()
{
    const std::lock_guard<std::mutex> guard(lock);
    return fontFrom(bold, "plugin/Font-Bold.ttf");
}

// Loads "plugin/<name>.ttf" through a local pointer and stores it only once fontFrom() has
// returned, so a name that fails leaves no null entry in the map.
juce::Font FontHolder::getNamedFont(const juce::String& name)
{
    const std::lock_guard<std::mutex> guard(lock);
    juce::Typeface::Ptr typeface;
    if (auto it = named.find(name); it != named.end())
        typeface = it->second;
    auto font = fontFrom(typeface, "plugin/" + name.toStdString() + ".ttf");
    named[name] = typeface;
    return font;
}

// Holders -------------------------------------------------------------------

StringResourceHolder::~StringResourceHolder()
{
    clearSingletonInstance();
}

// Reads up to the first zero byte or the end of the data. Each byte becomes the code point of the
// same number, so the text is taken as Latin-1, not UTF-8: the byte 0xE9 gives "é", but the UTF-8
// pair C3 A9 gives two characters. The extra element in chars is the terminator that the pointer
// type needs.
juce::String StringResourceHolder::textFromBytes(const std::uint8_t* data, std::uint32_t size)
{
    std::uint32_t length = 0;
    while (length < size && data[length] != 0)
        ++length;
    std::vector<juce::juce_wchar> chars(static_cast<std::size_t>(length) + 1, 0);
    for (std::uint32_t i = 0; i < length; ++i)
        chars[i] = static_cast<juce::juce_wchar>(data[i]);
    return juce::String(juce::CharPointer_UTF32(chars.data()));
}

std::unique_ptr<juce::String> StringResourceHolder::create(const std::uint8_t* data, std::uint32_t size)
{
    return std::make_unique<juce::String>(textFromBytes(data, size));
}

ImageResourceHolder::~ImageResourceHolder()
{
    clearSingletonInstance();
}

// Bytes in no known image format give a null juce::Image inside a non-null pointer, so it is the
// image that has to be tested.
std::unique_ptr<juce::Image> ImageResourceHolder::create(const std::uint8_t* data, std::uint32_t size)
{
    return std::make_unique<juce::Image>(juce::ImageFileFormat::loadFrom(data, size));
}

SvgResourceHolder::~SvgResourceHolder()
{
    clearSingletonInstance();
}

// Gives null when the bytes are not XML, the XML is no SVG, or the drawable is not a composite.
std::unique_ptr<juce::DrawableComposite> SvgResourceHolder::create(const std::uint8_t* data, std::uint32_t size)
{
    if (auto xml = juce::parseXML(juce::String::fromUTF8(reinterpret_cast<const char*>(data), static_cast<int>(size))))
        if (auto drawable = juce::Drawable::createFromSVG(*xml))
            if (auto* composite = dynamic_cast<juce::DrawableComposite*>(drawable.get()))
            {
                // Ownership is given up only after the cast has worked; otherwise drawable still
                // deletes the object.
                drawable.release();
                return std::unique_ptr<juce::DrawableComposite>(composite);
            }
    return nullptr;
}

// The caller owns the copy and can change it without touching the object that get() returned.
std::unique_ptr<juce::Drawable> SvgResourceHolder::getDrawableCopy(const juce::String& path)
{
    return get(path)->createCopy();
}

// Returns a reference, not a copy, so it is good only while the string behind get() lives. With no
// holder the error reads like that of a missing file.
const juce::String& getCachedResourceText(const juce::String& path)
{
    auto* holder = StringResourceHolder::getInstance();
    if (holder == nullptr)
        throw std::runtime_error("Could not find file " + path.toStdString());
    return *holder->get(path);
}
