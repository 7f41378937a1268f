// Well-formed UTF-8 (RFC 3629) judged on raw bytes, for names that come from
// disk. A file name is any bytes but "/" and NUL; disks shared with other
// systems hold Latin-1 names ("Se\xf1al"). juce::String keeps such bytes as
// given, but steps through them by another rule than it counts them (a lead
// byte swallows the bytes it announces, whatever they are): a path holding one
// splits at the wrong place, and File::getParentDirectory can return the path
// itself. Names are therefore checked here, before they become a path.
// Pure functions, any thread.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace utf8 {

// The length (1 to 4) of the well-formed sequence that starts at p, with its
// code point in c; 0 when the bytes there (at most `available`) start none:
// a stray continuation byte, a lead byte without its continuation bytes, an
// overlong form, a surrogate or a value beyond U+10FFFF.
int sequenceAt(const unsigned char* p, std::size_t available, std::uint32_t& c);

// True when every byte belongs to a well-formed sequence. Such text survives
// the round trip through juce::String: decoded and encoded again it gives the
// same bytes, and the framework's character walks agree with each other.
bool isWellFormed(const char* bytes, std::size_t length);
// The same test on the bytes a juce::String holds.
bool isWellFormed(const juce::String& text);

// A juce::String holding exactly these bytes (NUL ends them). The framework's
// constructor from a C string sizes its buffer by decoding and then copies the
// raw bytes, which runs past the buffer for some malformed input; this one
// copies a counted range.
juce::String fromRawBytes(const char* bytes, std::size_t length);

} // namespace utf8
