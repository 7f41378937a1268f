/*
 * Turns preset files into XML elements by two routes: plain XML text, and a state chunk at a fixed
 * offset inside a binary file. The chunk loaders render the element to text and parse it again, so
 * it meets the same refusals as a plain file; the two browser readers skip that second pass. An
 * unusable file ends as null, while refused XML text is thrown, so callers have to handle both.
 */
#include "core/presets/FxpImport.h"

#include "core/presets/DocumentState.h"
#include "core/files/FileSystem.h"
#include "core/presets/PresetXml.h"

#include <stdexcept>

namespace presetfiles {

namespace {

// "/p/Set.xml/3" gives "/p/Set.xml". A path without a slash gives an empty one, which
// readWholeFile turns down.
juce::String bankFilePath(const juce::String& path) {
    const int slash = path.lastIndexOfChar('/');
    return slash < 0 ? juce::String() : path.substring(0, slash);
}

// The whole file, or false when it is missing, not a regular file (a FIFO,
// device or socket is refused without blocking), too large or unreadable.
bool readWholeFile(const juce::String& path, juce::MemoryBlock& out) {
    if (path.isEmpty())
        return false;
    return filesystem::readRegularFile(filesystem::toFile(path), kMaxFileSize, out) == filesystem::ReadResult::ok;
}

// Only a refused text throws; text that merely fails to parse comes back as null.
std::unique_ptr<juce::XmlElement> parseFileText(const void* data, size_t size) {
    presetxml::ParseResult result;
    auto element = presetxml::parseUntrusted(data, size, &result);
    if (result == presetxml::ParseResult::refused)
        throw std::runtime_error(presets::kInvalidPresetData);
    return element;
}

std::unique_ptr<juce::XmlElement> loadXmlFile(const juce::String& path) {
    juce::MemoryBlock bytes;
    if (!readWholeFile(path, bytes))
        return nullptr;
    return parseFileText(bytes.getData(), bytes.getSize());
}

// A chunk file's element, rendered to file text and parsed again as the
// loaders of plain XML do.
std::unique_ptr<juce::XmlElement> loadChunkFile(const juce::String& path, size_t chunkOffset) {
    juce::MemoryBlock bytes;
    if (!readWholeFile(path, bytes))
        return nullptr;
    auto chunk = readChunkFile(bytes.getData(), bytes.getSize(), chunkOffset);
    if (chunk == nullptr)
        return nullptr;
    const auto text = presetxml::toFileText(*chunk);
    return parseFileText(text.toRawUTF8(), text.getNumBytesAsUTF8());
}

std::unique_ptr<juce::XmlElement> readChunkOfFile(const juce::String& path, size_t chunkOffset) {
    juce::MemoryBlock bytes;
    if (!readWholeFile(path, bytes))
        return nullptr;
    return readChunkFile(bytes.getData(), bytes.getSize(), chunkOffset);
}

} // namespace

std::unique_ptr<juce::XmlElement> readChunkFile(const void* data, size_t size, size_t chunkOffset) {
    // An offset below 4 would put the size word before the start of the buffer.
    if (data == nullptr || chunkOffset < 4 || static_cast<uint64_t>(size) < static_cast<uint64_t>(chunkOffset))
        return nullptr;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // With chunkOffset 60 the size is in bytes 56 to 59; 00 00 01 00 there means 256, so the file
    // needs at least 316 bytes.
    const uint8_t* word = bytes + chunkOffset - 4;
    const uint64_t chunkSize = (static_cast<uint64_t>(word[0]) << 24) | (static_cast<uint64_t>(word[1]) << 16) |
                               (static_cast<uint64_t>(word[2]) << 8) | static_cast<uint64_t>(word[3]);
    // Added in 64 bits so that a size near 4 GB cannot wrap past the check. Bytes after the chunk
    // are ignored.
    if (static_cast<uint64_t>(chunkOffset) + chunkSize > static_cast<uint64_t>(size))
        return nullptr;
    return readStateChunk(bytes + chunkOffset, static_cast<size_t>(chunkSize));
}

std::unique_ptr<juce::XmlElement> loadXmlPreset(const juce::String& path) {
    return loadXmlFile(path);
}

std::unique_ptr<juce::XmlElement> loadXmlBank(const juce::String& path) {
    return loadXmlFile(bankFilePath(path));
}

std::unique_ptr<juce::XmlElement> loadFxpPreset(const juce::String& path) {
    return loadChunkFile(path, kFxpChunkOffset);
}

std::unique_ptr<juce::XmlElement> loadFxbBank(const juce::String& path) {
    return loadChunkFile(bankFilePath(path), kFxbChunkOffset);
}

// Cuts the last path segment too, so the path has to carry one even though no single program is
// picked.
std::unique_ptr<juce::XmlElement> loadFxbWhole(const juce::String& path) {
    return loadChunkFile(bankFilePath(path), kFxbChunkOffset);
}

std::unique_ptr<juce::XmlElement> readFxpFile(const juce::String& path) {
    return readChunkOfFile(path, kFxpChunkOffset);
}

// Takes the path of the file itself: unlike the two fxb loaders above, nothing is cut off.
std::unique_ptr<juce::XmlElement> readFxbFile(const juce::String& path) {
    return readChunkOfFile(path, kFxbChunkOffset);
}

} // namespace presetfiles
