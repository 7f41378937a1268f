// Turns preset URLs and host state chunks into checked Program elements:
// finds the file, bank entry, fxp or fxb chunk or factory program a URL
// names, checks that the element was made by this product and is not newer
// than it, and upgrades older ones. Also finds partsets, keeps the bank last
// received from the host and writes preset files.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

class FactoryPresets;
class PartsetDescriptor;
class PartsetRegistry;

namespace presets {
inline constexpr const char* kNotForThisProduct = "Preset could not be loaded because it was not created for Lyrant.";
inline constexpr const char* kNewerVersion =
    "Preset could not be loaded because it was created with a newer version of Lyrant.";
inline constexpr const char* kInvalidStateData =
    "Lyrant state could not be restored because it does not appear to contain valid preset data.";
inline constexpr const char* kCannotSave = "Preset could not be saved because Lyrant cannot write to the specified file.";
// kCannotSave with the reason ("... the specified file: the disk is full.").
juce::String cannotSaveMessage(const juce::String& reason);
// "70.0 MB; at most 64.0 MB" (1 MB is 2^20 bytes), in bytes where the two
// figures in MB would be the same ("67108865 bytes; at most 67108864 bytes").
juce::String sizeAgainstLimit(int64_t bytes, int64_t limit);
// Why a preset of that many bytes is not written: it could not be read back.
juce::String tooLargeToSaveMessage(int64_t bytes);
// Why a host state whose text has that many bytes is refused.
juce::String tooLargeStateMessage(int64_t bytes);
} // namespace presets

namespace filesystem {

class FileSystemImpl;

class PresetFileParser {
public:
    PresetFileParser(FileSystemImpl* fileSystem, FactoryPresets* factoryPresets, PartsetRegistry* partsets);
    PresetFileParser(const PresetFileParser&) = delete;
    PresetFileParser& operator=(const PresetFileParser&) = delete;

    // The unchecked element a URL names, or null.
    std::unique_ptr<juce::XmlElement> parse(const juce::String& url);
    // Throws on a foreign or newer element, or one whose version is no
    // number in range (damaged); upgrades an older one in place.
    void validate(juce::XmlElement& element);
    // parse, then validate a non-null result.
    std::unique_ptr<juce::XmlElement> loadProgram(const juce::String& url);
    // The file parse reads for a URL (a bank's or fxb's whole file), none for
    // a factory or host bank URL or one that maps to no path; nothing is
    // created (none while the presets folder does not exist).
    juce::File getFileOf(const juce::String& url) const;
    // The checked Program of a host state chunk (a Bank's current program);
    // keeps a Bank for "[BkCk]" URLs. Throws.
    std::unique_ptr<juce::XmlElement> parseStateChunk(const void* data, size_t size);
    // The same on any thread, changing nothing: a Bank chunk's bank goes to
    // `bank` (null otherwise) for setHostBank on the message thread. Throws,
    // also for text larger than a preset file may be (presetfiles::kMaxFileSize).
    static std::unique_ptr<juce::XmlElement> readStateChunkProgram(const void* data, size_t size,
                                                                   std::shared_ptr<const juce::XmlElement>& bank);
    void setHostBank(std::shared_ptr<const juce::XmlElement> bank) { hostBank = std::move(bank); }

    std::unique_ptr<juce::XmlElement> parsePartset(const PartsetDescriptor& descriptor, const juce::String& url);
    void validatePartset(juce::XmlElement& element);
    std::unique_ptr<juce::XmlElement> loadPartset(const PartsetDescriptor& descriptor, const juce::String& url);

    std::shared_ptr<const juce::XmlElement> getHostBank() const { return hostBank; }

    // Writes the element as a preset file through the checked write
    // (core/files/CheckedWrite.h): a failed write leaves an existing file as
    // it was. Throws the could-not-be-saved error with its reason, or the
    // too-large error for a file larger than presets can be read
    // (presetfiles::kMaxFileSize), which is then not written.
    void saveToFile(const juce::XmlElement& element, const juce::File& file);

    // validate on any thread; `damaged`: the refusal of a version that is no
    // number in range.
    static void checkAndUpgrade(juce::XmlElement& element, const char* damaged);

private:

    FileSystemImpl* const fileSystem;
    FactoryPresets* const factoryPresets;
    PartsetRegistry* const partsets;
    std::shared_ptr<const juce::XmlElement> hostBank;
};

// A copy of child n - 1 of a Bank or Partsets element, or null.
std::unique_ptr<juce::XmlElement> getBankProgram(const juce::XmlElement* bank, int n);

} // namespace filesystem

// True unless the wrapper type (a juce::AudioProcessor::WrapperType, as
// product::getGlobalWrapperType gives it) is the framework's AAX wrapper.
bool isNotAaxWrapper(int wrapperType);
