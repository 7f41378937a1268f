/*
 * Decodes one UTF-8 sequence at a time and builds the whole-text test on that decoder, stepping by
 * each decoded length until the first failure. The conversion to juce::String validates nothing,
 * so text that must be well-formed needs the test as well.
 */
#include "core/files/Utf8Bytes.h"

#include <cstring>

namespace utf8 {

int sequenceAt(const unsigned char* p, std::size_t available, std::uint32_t& c) {
    if (available == 0)
        return 0;
    const unsigned char lead = p[0];
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    int length = 0;
    std::uint32_t value = 0;
    // The second byte's range excludes overlong forms, surrogates and values
    // beyond U+10FFFF.
    unsigned char low = 0x80, high = 0xbf;
    // Leads 0xc0 and 0xc1 could only encode values below 0x80, so they fall through to the
    // rejection.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        value = lead & 0x1fu;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        value = lead & 0x0fu;
        if (lead == 0xe0)
            low = 0xa0;
        else if (lead == 0xed)
            high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        value = lead & 0x07u;
        if (lead == 0xf0)
            low = 0x90;
        else if (lead == 0xf4)
            high = 0x8f;
    } else {
        return 0;
    }
    // Must come before the loop, which reads p[1] up to p[length - 1].
    if (available < static_cast<std::size_t>(length))
        return 0;
    for (int i = 1; i < length; ++i) {
        const unsigned char b = p[i];
        if (i == 1 ? (b < low || b > high) : (b & 0xc0u) != 0x80u)
            return 0;
        // Each continuation byte adds six bits: e2 82 ac gives 0x2, 0x82, then 0x20ac.
        value = (value << 6) | (b & 0x3fu);
    }
    c = value;
    return length;
}

bool isWellFormed(const char* bytes, std::size_t length) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < length;) {
        std::uint32_t c = 0;
        const int n = sequenceAt(p + i, length - i, c);
        // NUL decodes as a valid one-byte sequence, so it is refused separately; a zero n would
        // never advance i.
        if (n == 0 || c == 0)
            return false;
        i += static_cast<std::size_t>(n);
    }
    return true;
}

bool isWellFormed(const juce::String& text) {
    const char* bytes = text.toRawUTF8();
    return isWellFormed(bytes, std::strlen(bytes));
}

juce::String fromRawBytes(const char* bytes, std::size_t length) {
    if (bytes == nullptr || length == 0)
        return {};
    // For "ab", NUL, "cd" with length 5, n is 2; without a NUL, n is length.
    const auto* end = static_cast<const char*>(std::memchr(bytes, 0, length));
    const std::size_t n = end != nullptr ? static_cast<std::size_t>(end - bytes) : length;
    // The (start, end) constructor of the same encoding copies exactly n bytes.
    return juce::String(juce::CharPointer_UTF8(bytes), juce::CharPointer_UTF8(bytes + n));
}

} // namespace utf8
