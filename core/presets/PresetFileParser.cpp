/*
 * Resolves preset URLs and host state chunks to Program elements, checks and upgrades them, and
 * writes elements back to files. The kind of URL picks the reader, and numbered URLs then copy one
 * child out of a bank. A state chunk that holds a bank leaves it in hostBank, where later host
 * bank URLs look programs up, so their answers depend on the last chunk parsed. Null means that
 * nothing was found at the URL; data that is found but refused throws.
 */
#include "core/presets/PresetFileParser.h"

#include "core/files/CheckedWrite.h"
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

namespace presets {

// The last character of kCannotSave makes way for the reason, so that text has to end in its full
// stop. The reason "disk full" makes the message end in ": disk full."
juce::String cannotSaveMessage(const juce::String& reason) {
    const juce::String text(kCannotSave);
    return reason.isEmpty() ? text : text.dropLastCharacters(1) + ": " + reason + ".";
}

// Sizes that round to the same text are given in bytes. Against a limit of 67108864, 67108865
// would also read "64.0 MB", so both are spelled out; 73400320 gives "70.0 MB; at most 64.0 MB".
juce::String sizeAgainstLimit(int64_t bytes, int64_t limit) {
    const auto megabytes = [](int64_t n) {
        return juce::String(static_cast<double>(n) / (1024.0 * 1024.0), 1) + " MB";
    };
    if (megabytes(bytes) == megabytes(limit))
        return juce::String(bytes) + " bytes; at most " + juce::String(limit) + " bytes";
    return megabytes(bytes) + "; at most " + megabytes(limit);
}

juce::String tooLargeToSaveMessage(int64_t bytes) {
    return "Preset could not be saved because it would be too large to be loaded again (" +
           sizeAgainstLimit(bytes, presetfiles::kMaxFileSize) + ").";
}

juce::String tooLargeStateMessage(int64_t bytes) {
    return "Lyrant state could not be restored because it is too large (" +
           sizeAgainstLimit(bytes, presetfiles::kMaxFileSize) + ").";
}

} // namespace presets

namespace filesystem {

PresetFileParser::PresetFileParser(FileSystemImpl* fileSystem, FactoryPresets* factoryPresets,
                                   PartsetRegistry* partsets)
    : fileSystem(fileSystem), factoryPresets(factoryPresets), partsets(partsets) {}

std::unique_ptr<juce::XmlElement> PresetFileParser::parse(const juce::String& url) {
    const int n = getUrlNumber(url);
    // A lambda, so that the file system is asked only by the branches that read a file.
    auto path = [&] { return fileSystem != nullptr ? fileSystem->findPath(url) : juce::String(); };

    if (isUserUrl(url))
        return presetfiles::loadXmlPreset(path());
    if (isUserBankUrl(url)) {
        const auto bank = presetfiles::loadXmlBank(path());
        return getBankProgram(bank.get(), n);
    }
    if (isHostBankUrl(url)) {
        // The local pointer keeps the bank alive until its child has been copied.
        const auto bank = hostBank;
        return bank != nullptr ? getBankProgram(bank.get(), n) : nullptr;
    }
    if (isUserFxpUrl(url))
        return presetfiles::loadFxpPreset(path());
    if (isUserFxbUrl(url)) {
        // Number 0 stands for the element of the whole chunk; programs count from 1.
        if (n == 0)
            return presetfiles::loadFxbWhole(path());
        const auto bank = presetfiles::loadFxbBank(path());
        return getBankProgram(bank.get(), n);
    }
    if (isFactoryUrl(url))
        return getBankProgram(factoryPresets != nullptr ? factoryPresets->getBank() : nullptr, n);
    return nullptr;
}

// Factory and host bank URLs have no file of their own and give an empty File, as does a path that
// is not found.
juce::File PresetFileParser::getFileOf(const juce::String& url) const {
    const auto path = fileSystem != nullptr ? fileSystem->findPath(url) : juce::String();
    if (path.isEmpty())
        return {};
    if (isUserUrl(url) || isUserFxpUrl(url))
        return toFile(path);
    // Banks are read up to the URL's last "/".
    if (isUserBankUrl(url) || isUserFxbUrl(url))
        return toFile(path.upToLastOccurrenceOf("/", false, false));
    return {};
}

namespace {

// The document version is absent (an old document: 0) or a decimal integer
// that fits the version's 32 bits. Anything else ("-5", "NaN", twenty digits)
// is damage, never an old document to upgrade.
bool versionInRange(const juce::XmlElement& element) {
    if (!element.hasAttribute("Version"))
        return true;
    const juce::String text = element.getStringAttribute("Version").trim();
    // The length is checked before the conversion, so the number cannot overflow 64 bits. Ten
    // digits still reach past the range: "2147483647" passes and "2147483648" fails the last test.
    // An attribute that is present but blank is refused, unlike an absent one.
    return text.isNotEmpty() && text.length() <= 10 && text.containsOnly("0123456789") &&
           text.getLargeIntValue() <= std::numeric_limits<int32_t>::max();
}

// `damaged`: the refusal of a version that is no number in range.
void checkOrigin(const juce::XmlElement& element, const char* damaged) {
    // The application comes first, so a foreign file is reported as such whatever its version
    // looks like. The range test has to precede getVersionAttribute, which reads the text as an
    // int.
    if (!element.getStringAttribute("Application").equalsIgnoreCase(presets::kApplication))
        throw std::runtime_error(presets::kNotForThisProduct);
    if (!versionInRange(element))
        throw std::runtime_error(damaged);
    if (getVersionAttribute(element) > presets::kDocumentVersion)
        throw std::runtime_error(presets::kNewerVersion);
}

} // namespace

// Changes the element in place. `damaged` words only the refusal of a malformed version; a failed
// upgrade throws kInvalidPresetData whoever calls.
void PresetFileParser::checkAndUpgrade(juce::XmlElement& element, const char* damaged) {
    checkOrigin(element, damaged);
    if (getVersionAttribute(element) != presets::kDocumentVersion) {
        // Has to stay in scope for the whole upgrade, so it is declared before the call.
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
    // Dropped first, so that programs of an earlier state cannot be picked once a new chunk has
    // arrived.
    hostBank = nullptr;
    std::shared_ptr<const juce::XmlElement> bank;
    try {
        auto result = readStateChunkProgram(data, size, bank);
        hostBank = std::move(bank);
        return result;
    } catch (...) {
        // A bank that was read before the failure is still published: its other programs stay
        // reachable when the current one is refused.
        hostBank = std::move(bank);
        throw;
    }
}

std::unique_ptr<juce::XmlElement> PresetFileParser::readStateChunkProgram(
    const void* data, size_t size, std::shared_ptr<const juce::XmlElement>& bankOut) {
    bankOut = nullptr;
    // A state holds at most what a preset file may.
    if (const auto text = stateChunkTextSize(data, size); static_cast<uint64_t>(text) > presetfiles::kMaxFileSize)
        throw std::runtime_error(presets::tooLargeStateMessage(static_cast<int64_t>(text)).toStdString());
    auto root = readStateChunk(data, size);
    if (root == nullptr)
        throw std::runtime_error(presets::kInvalidStateData);

    std::unique_ptr<juce::XmlElement> result;
    if (root->getTagName() == "Bank") {
        std::shared_ptr<const juce::XmlElement> bank(std::move(root));
        // Handed out before the index is checked, so the caller gets the bank even if the checks
        // below throw.
        bankOut = bank;
        // Counts from 0, unlike the numbers in URLs: a bank of three accepts 0 to 2. An absent
        // attribute picks the first program, and an empty bank always throws.
        const int current = bank->getIntAttribute("CurrentProgram", 0);
        if (current < 0 || current >= bank->getNumChildElements())
            throw std::runtime_error(presets::kInvalidStateData);
        // A deep copy, because the upgrade edits the program while the bank stays as the host sent
        // it. Programs picked from the bank later go through validate on their own.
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
    // A partset file is a plain XML file, so the preset loader serves here too.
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
    // Partsets are checked but not upgraded: an older version passes unchanged, a newer one is
    // refused.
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
    // Measured in UTF-8 bytes, since the reader's limit applies to the file's size and not to
    // characters. The size check throws before the target file is touched.
    const auto text = presetxml::toFileText(element);
    // A file that could not be loaded again is never written as if it could.
    if (static_cast<int64_t>(text.getNumBytesAsUTF8()) > presetfiles::kMaxFileSize)
        throw std::runtime_error(presets::tooLargeToSaveMessage(static_cast<int64_t>(text.getNumBytesAsUTF8())).toStdString());
    const auto written = writeFileAtomically(file, text);
    if (!written)
        throw std::runtime_error(presets::cannotSaveMessage(written.describe()).toStdString());
}

// Accepts null, so callers can pass on a failed load unchecked. `n` counts from 1, so 1 copies
// child 0 and 0 gives null. The result is the caller's own deep copy and may be changed without
// touching the bank.
std::unique_ptr<juce::XmlElement> getBankProgram(const juce::XmlElement* bank, int n) {
    if (bank == nullptr || (bank->getTagName() != "Bank" && bank->getTagName() != "Partsets"))
        return nullptr;
    if (n < 1 || n > bank->getNumChildElements())
        return nullptr;
    return std::make_unique<juce::XmlElement>(*bank->getChildElement(n - 1));
}

} // namespace filesystem

bool isNotAaxWrapper(int wrapperType) {
    // Compared by name: the framework renumbered its wrapper types.
    return wrapperType != static_cast<int>(juce::AudioProcessor::wrapperType_AAX);
}
