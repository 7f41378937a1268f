#include "core/presets/PresetFileParser.h"

#include "core/presets/DocumentState.h"
#include "core/presets/FactoryPresets.h"
#include "core/files/FileSystem.h"
#include "core/presets/FxpImport.h"
#include "core/presets/Partsets.h"
#include "core/presets/PresetUpgrade.h"
#include "core/presets/PresetXml.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace filesystem {

PresetFileParser::PresetFileParser(FileSystemImpl* fileSystem, FactoryPresets* factoryPresets,
                                   PartsetRegistry* partsets)
    : fileSystem(fileSystem), factoryPresets(factoryPresets), partsets(partsets) {}

std::unique_ptr<juce::XmlElement> PresetFileParser::parse(const juce::String& url) {
    const int n = getUrlNumber(url);
    auto path = [&] { return fileSystem != nullptr ? fileSystem->urlToPath(url) : juce::String(); };

    if (isUserUrl(url))
        return presetfiles::loadXmlPreset(path());
    if (isUserBankUrl(url)) {
        const auto bank = presetfiles::loadXmlBank(path());
        return getBankProgram(bank.get(), n);
    }
    if (isHostBankUrl(url)) {
        const auto bank = hostBank;
        return bank != nullptr ? getBankProgram(bank.get(), n) : nullptr;
    }
    if (isUserFxpUrl(url))
        return presetfiles::loadFxpPreset(path());
    if (isUserFxbUrl(url)) {
        if (n == 0)
            return presetfiles::loadFxbWhole(path());
        const auto bank = presetfiles::loadFxbBank(path());
        return getBankProgram(bank.get(), n);
    }
    if (isFactoryUrl(url))
        return getBankProgram(factoryPresets != nullptr ? factoryPresets->getBank() : nullptr, n);
    return nullptr;
}

namespace {

// The document version is absent (an old document: 0) or a decimal integer
// that fits the version's 32 bits. Anything else ("-5", "NaN", twenty digits)
// is damage, never an old document to upgrade.
bool versionInRange(const juce::XmlElement& element) {
    if (!element.hasAttribute("Version"))
        return true;
    const juce::String text = element.getStringAttribute("Version").trim();
    return text.isNotEmpty() && text.length() <= 10 && text.containsOnly("0123456789") &&
           text.getLargeIntValue() <= std::numeric_limits<int32_t>::max();
}

// `damaged`: the refusal of a version that is no number in range.
void checkOrigin(const juce::XmlElement& element, const char* damaged) {
    if (!element.getStringAttribute("Application").equalsIgnoreCase(presets::kApplication))
        throw std::runtime_error(presets::kNotForThisProduct);
    if (!versionInRange(element))
        throw std::runtime_error(damaged);
    if (getVersionAttribute(element) > presets::kDocumentVersion)
        throw std::runtime_error(presets::kNewerVersion);
}

} // namespace

void PresetFileParser::checkAndUpgrade(juce::XmlElement& element, const char* damaged) {
    checkOrigin(element, damaged);
    if (getVersionAttribute(element) != presets::kDocumentVersion) {
        presetxml::ScopedCLocale cLocale;
        if (!presets::upgradeProgram(element))
            throw std::runtime_error(presets::kInvalidPresetData);
    }
}

void PresetFileParser::validate(juce::XmlElement& element) {
    checkAndUpgrade(element, presets::kInvalidPresetData);
}

std::unique_ptr<juce::XmlElement> PresetFileParser::loadProgram(const juce::String& url) {
    auto element = parse(url);
    if (element != nullptr)
        validate(*element);
    return element;
}

std::unique_ptr<juce::XmlElement> PresetFileParser::parseStateChunk(const void* data, size_t size) {
    hostBank = nullptr;
    std::shared_ptr<const juce::XmlElement> bank;
    try {
        auto result = readStateChunkProgram(data, size, bank);
        hostBank = std::move(bank);
        return result;
    } catch (...) {
        hostBank = std::move(bank);
        throw;
    }
}

std::unique_ptr<juce::XmlElement> PresetFileParser::readStateChunkProgram(
    const void* data, size_t size, std::shared_ptr<const juce::XmlElement>& bankOut) {
    auto root = readStateChunk(data, size);
    bankOut = nullptr;
    if (root == nullptr)
        throw std::runtime_error(presets::kInvalidStateData);

    std::unique_ptr<juce::XmlElement> result;
    if (root->getTagName() == "Bank") {
        std::shared_ptr<const juce::XmlElement> bank(std::move(root));
        bankOut = bank;
        const int current = bank->getIntAttribute("CurrentProgram", 0);
        if (current < 0 || current >= bank->getNumChildElements())
            throw std::runtime_error(presets::kInvalidStateData);
        result = std::make_unique<juce::XmlElement>(*bank->getChildElement(current));
    } else {
        result = std::move(root);
    }
    if (result->getTagName() != "Program")
        throw std::runtime_error(presets::kInvalidStateData);
    checkAndUpgrade(*result, presets::kInvalidStateData);
    return result;
}

std::unique_ptr<juce::XmlElement> PresetFileParser::parsePartset(const PartsetDescriptor& descriptor,
                                                                 const juce::String& url) {
    if (isUserPartsetUrl(url))
        return presetfiles::loadXmlPreset(fileSystem != nullptr ? fileSystem->urlToPath(url) : juce::String());
    if (isFactoryPartsetUrl(url)) {
        if (partsets == nullptr)
            return nullptr;
        const auto list = partsets->getFactoryPartsets(descriptor.getId());
        return getBankProgram(list.get(), getUrlNumber(url));
    }
    return nullptr;
}

void PresetFileParser::validatePartset(juce::XmlElement& element) {
    checkOrigin(element, presets::kInvalidPresetData);
}

std::unique_ptr<juce::XmlElement> PresetFileParser::loadPartset(const PartsetDescriptor& descriptor,
                                                                const juce::String& url) {
    auto element = parsePartset(descriptor, url);
    if (element != nullptr)
        validatePartset(*element);
    return element;
}

void PresetFileParser::saveToFile(const juce::XmlElement& element, const juce::File& file) {
    const auto text = presetxml::toFileText(element);
    if (!writeFileAtomically(file, text.toRawUTF8(), text.getNumBytesAsUTF8()))
        throw std::runtime_error(presets::kCannotSave);
}

std::unique_ptr<juce::XmlElement> getBankProgram(const juce::XmlElement* bank, int n) {
    if (bank == nullptr || (bank->getTagName() != "Bank" && bank->getTagName() != "Partsets"))
        return nullptr;
    if (n < 1 || n > bank->getNumChildElements())
        return nullptr;
    return std::make_unique<juce::XmlElement>(*bank->getChildElement(n - 1));
}

bool writeFileAtomically(const juce::File& target, const void* data, size_t size) {
    if (target.getFullPathName().isEmpty() || target.getFileName().isEmpty())
        return false;
    const std::string targetPath = target.getFullPathName().toStdString();
    std::string pattern =
        (target.getParentDirectory().getFullPathName() + "/." + target.getFileName() + ".XXXXXX").toStdString();

    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return false;

    struct stat existing {};
    const mode_t mode = ::stat(targetPath.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)
                            ? (existing.st_mode & 07777)
                            : 0644;
    bool ok = ::fchmod(fd, mode) == 0;

    const auto* p = static_cast<const char*>(data);
    size_t left = size;
    while (ok && left > 0) {
        const ssize_t written = ::write(fd, p, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
        } else if (written == 0) {
            ok = false;
        } else {
            p += written;
            left -= static_cast<size_t>(written);
        }
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(pattern.c_str(), targetPath.c_str()) == 0;
    if (!ok)
        ::unlink(pattern.c_str());
    return ok;
}

} // namespace filesystem

bool isNotAaxWrapper(int wrapperType) {
    // Compared by name: the framework renumbered its wrapper types.
    return wrapperType != static_cast<int>(juce::AudioProcessor::wrapperType_AAX);
}
