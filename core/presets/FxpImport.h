// Reading preset files: Program and Bank XML files and the VST 2 program
// (".fxp") and bank (".fxb") files in chunk form, whose chunk is a host
// state chunk. Header integers are big-endian; the chunk size sits at byte
// 56 (fxp) or 156 (fxb) and the chunk follows it.
//
// Every reader returns null for a missing, unreadable, too short or too
// large file, for anything that is not a regular file (FIFOs, devices and
// sockets are refused without blocking) and for a chunk that does not fit in the file or is not a state
// chunk. XML text that declares a DTD or entity is refused with the
// invalid-data error (std::runtime_error).
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

namespace presetfiles {

// Files larger than this are not read.
inline constexpr int64_t kMaxFileSize = 64 * 1024 * 1024;
inline constexpr size_t kFxpChunkOffset = 60;
inline constexpr size_t kFxbChunkOffset = 160;

// The XML file at the path.
std::unique_ptr<juce::XmlElement> loadXmlPreset(const juce::String& path);
// The XML file at the path up to its last "/" (a bank URL's path).
std::unique_ptr<juce::XmlElement> loadXmlBank(const juce::String& path);
// The chunk element of the fxp file at the path.
std::unique_ptr<juce::XmlElement> loadFxpPreset(const juce::String& path);
// The chunk element of the fxb file at the path up to its last "/".
std::unique_ptr<juce::XmlElement> loadFxbBank(const juce::String& path);
std::unique_ptr<juce::XmlElement> loadFxbWhole(const juce::String& path);

// The chunk elements of fxp and fxb files, for the browser.
std::unique_ptr<juce::XmlElement> readFxpFile(const juce::String& path);
std::unique_ptr<juce::XmlElement> readFxbFile(const juce::String& path);

// The chunk element of fxp or fxb bytes (chunk size at offset - 4), or null.
std::unique_ptr<juce::XmlElement> readChunkFile(const void* data, size_t size, size_t chunkOffset);

} // namespace presetfiles
