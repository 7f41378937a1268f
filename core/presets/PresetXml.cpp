/*
 * Turns preset text into XML elements and numbers into the text that presets store. Bytes from
 * outside pass a chain of checks (declarations, size and encoding, then a structure scan that does
 * not recurse) before the framework's parser builds any element. The first check that fails
 * decides the result that is reported. Stored parameter values go through a separate rule that
 * always yields a finite number within range or the given default.
 */
#include "core/presets/PresetXml.h"

#include <cctype>
#include <cmath>
#include <climits>
#include <cstring>

namespace presetxml {

ScopedCLocale::ScopedCLocale() {
    cLocale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    // Without a locale object the thread keeps the locale it had, and the destructor then has
    // nothing to undo.
    if (cLocale != (locale_t)0)
        previous = uselocale(cLocale);
}

ScopedCLocale::~ScopedCLocale() {
    if (cLocale != (locale_t)0) {
        // The old locale goes back first, since a locale must not be freed while the thread still
        // uses it.
        uselocale(previous);
        freelocale(cLocale);
    }
}

bool hasTag(const juce::XmlElement& element, juce::StringRef name) {
    return element.getTagName().equalsIgnoreCase(name);
}

const juce::XmlElement* findChild(const juce::XmlElement& parent, juce::StringRef name) {
    for (auto* child = parent.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        if (hasTag(*child, name))
            return child;
    return nullptr;
}

juce::XmlElement* findChild(juce::XmlElement& parent, juce::StringRef name) {
    // The cast only gives back the write access that the caller's parent already had, so both
    // overloads share one search.
    return const_cast<juce::XmlElement*>(findChild(static_cast<const juce::XmlElement&>(parent), name));
}

juce::String toFileText(const juce::XmlElement& element) {
    return element.toString(juce::XmlElement::TextFormat());
}

namespace {

// The word must be given in upper case, because only the text's letters are folded: "&quot;" and
// "&QUOT;" both match "QUOT;". Here and in the helpers below p must not lie past end, or the
// unsigned length would wrap to a huge number.
bool matchesAt(const char* p, const char* end, const char* word) {
    const size_t n = std::strlen(word);
    if (static_cast<size_t>(end - p) < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = p[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != word[i])
            return false;
    }
    return true;
}

// Element nesting deeper than this is refused: the framework's parser (and
// the element's destructor and copy) recurse once per level, and a few
// hundred thousand levels fit in a small chunk.
constexpr int kMaxNesting = 128;

bool isMarkupSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == ':' || c == '.';
}

bool startsWith(const char* p, const char* end, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return static_cast<size_t>(end - p) >= n && std::memcmp(p, prefix, n) == 0;
}

// The position just past the first `terminator` at or after p, or null.
const char* skipPast(const char* p, const char* end, const char* terminator) {
    const size_t n = std::strlen(terminator);
    for (; static_cast<size_t>(end - p) >= n; ++p)
        if (std::memcmp(p, terminator, n) == 0)
            return p + n;
    return nullptr;
}

// The position after the entity reference at p ('&'), or null unless it is
// one that is read in place: a predefined entity or a character reference.
const char* skipEntity(const char* p, const char* end) {
    ++p;
    // Entities declared by a document are not in this list, so a reference to one makes the text
    // malformed.
    for (const char* name : {"AMP;", "QUOT;", "APOS;", "LT;", "GT;"})
        if (matchesAt(p, end, name))
            return p + std::strlen(name);
    if (p >= end || *p != '#')
        return nullptr;
    ++p;
    const bool hex = p < end && (*p == 'x' || *p == 'X');
    if (hex)
        ++p;
    const char* digits = p;
    while (p < end && (hex ? std::isxdigit(static_cast<unsigned char>(*p)) : std::isdigit(static_cast<unsigned char>(*p))))
        ++p;
    // A reference needs one to eight digits and a closing semicolon: "&#65;" and "&#x41;" pass,
    // while "&#;" and "&#x;" do not.
    if (p == digits || p - digits > 8 || p >= end || *p != ';')
        return nullptr;
    return p + 1;
}

// True when the text keeps to markup whose structure can be checked here
// (elements, quoted attributes, text, comments, CDATA inside elements, the
// declaration before the root) and nests no deeper than kMaxNesting. Ends at
// the root element's end, as the parser does.
bool hasShallowPlainStructure(const char* p, const char* end) {
    if (end - p >= 3 && std::memcmp(p, "\xef\xbb\xbf", 3) == 0)
        p += 3;
    // Counts the elements open at p. Zero means outside the root, where only white space, comments
    // and processing instructions may stand.
    int depth = 0;
    while (p < end && *p != 0) {
        const char c = *p;
        if (c != '<') {
            if (depth == 0) {
                if (!isMarkupSpace(c))
                    return false;
                ++p;
            } else if (c == '&') {
                // A null has to be caught here, as the continue below skips the shared test at the
                // end of the loop.
                p = skipEntity(p, end);
                if (p == nullptr)
                    return false;
            } else {
                ++p;
            }
            continue;
        }
        if (startsWith(p, end, "<!--")) {
            p = skipPast(p + 4, end, "-->");
        } else if (startsWith(p, end, "<?")) {
            // Only before the root: inside an element the parser loops on it.
            p = depth == 0 ? skipPast(p + 2, end, "?>") : nullptr;
        } else if (startsWith(p, end, "<![CDATA[")) {
            p = depth > 0 ? skipPast(p + 9, end, "]]>") : nullptr;
        } else if (end - p >= 2 && p[1] == '/') {
            // An end tag with no open element would take the depth below zero.
            if (depth == 0)
                return false;
            p = static_cast<const char*>(std::memchr(p, '>', static_cast<size_t>(end - p)));
            if (p == nullptr)
                return false;
            ++p;
            if (--depth == 0)
                return true;
        } else {
            // A start tag: name, then name="value" or name='value' pairs.
            ++p;
            // This also turns away other "<!" markup, since "!" is no name character. Names are
            // limited to the ASCII set of isNameChar, so an element name with an accented letter
            // is refused.
            if (p >= end || !isNameChar(*p))
                return false;
            while (p < end && isNameChar(*p))
                ++p;
            for (;;) {
                while (p < end && isMarkupSpace(*p))
                    ++p;
                if (p >= end)
                    return false;
                if (*p == '/') {
                    if (end - p < 2 || p[1] != '>')
                        return false;
                    p += 2;
                    // An empty element never raises the depth. At depth 0 it is the whole root, so
                    // the scan is finished; what follows the root is not examined.
                    if (depth == 0)
                        return true;
                    break;
                }
                if (*p == '>') {
                    ++p;
                    // The 128th open element is accepted and the 129th refused.
                    if (++depth > kMaxNesting)
                        return false;
                    break;
                }
                if (!isNameChar(*p))
                    return false;
                while (p < end && isNameChar(*p))
                    ++p;
                while (p < end && isMarkupSpace(*p))
                    ++p;
                if (p >= end || *p != '=')
                    return false;
                ++p;
                while (p < end && isMarkupSpace(*p))
                    ++p;
                if (p >= end || (*p != '"' && *p != '\''))
                    return false;
                // The value ends only at the same kind of quote, so title='say "hi"' is one value.
                // "<" and ">" inside it are passed over and do not count as markup.
                const char quote = *p++;
                while (p < end && *p != quote) {
                    if (*p == 0)
                        return false;
                    if (*p == '&') {
                        p = skipEntity(p, end);
                        if (p == nullptr)
                            return false;
                    } else {
                        ++p;
                    }
                }
                if (p >= end)
                    return false;
                ++p;
            }
        }
        // Catches an unterminated comment, CDATA section or instruction, and one that stands where
        // it is not allowed; the branches above signal both with null.
        if (p == nullptr)
            return false;
    }
    // Text of white space alone arrives here, which lets parseUntrusted report it as empty instead
    // of malformed.
    return true;
}

} // namespace

// Looks at the raw bytes without regard to context, so the words are also found inside a comment,
// a CDATA section or an attribute value, and such text is refused too.
bool declaresDtd(const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    const char* end = p + size;
    for (; p < end; ++p) {
        if (*p != '<')
            continue;
        if (matchesAt(p, end, "<!DOCTYPE") || matchesAt(p, end, "<!ENTITY"))
            return true;
    }
    return false;
}

std::unique_ptr<juce::XmlElement> parseUntrusted(const void* data, size_t size, ParseResult* result) {
    auto report = [result](ParseResult r) {
        if (result != nullptr)
            *result = r;
    };
    if (data == nullptr || size == 0) {
        report(ParseResult::empty);
        return nullptr;
    }
    // Tested before the structure, so that text with a declaration is reported as refused; the
    // structure scan would call it malformed.
    if (declaresDtd(data, size)) {
        report(ParseResult::refused);
        return nullptr;
    }
    // The size test must come first, because the casts to int that follow rely on it.
    if (size > static_cast<size_t>(INT_MAX) ||
        !juce::CharPointer_UTF8::isValidString(static_cast<const char*>(data), static_cast<int>(size)) ||
        !hasShallowPlainStructure(static_cast<const char*>(data), static_cast<const char*>(data) + size)) {
        report(ParseResult::malformed);
        return nullptr;
    }
    const auto text = juce::String::fromUTF8(static_cast<const char*>(data), static_cast<int>(size));
    if (text.trim().isEmpty()) {
        report(ParseResult::empty);
        return nullptr;
    }
    juce::XmlDocument document(text);
    auto element = document.getDocumentElement();
    report(element != nullptr ? ParseResult::ok : ParseResult::malformed);
    return element;
}

std::unique_ptr<juce::XmlElement> parseUntrusted(const juce::String& text, ParseResult* result) {
    const char* utf8 = text.toRawUTF8();
    return parseUntrusted(utf8, std::strlen(utf8), result);
}

// Lets an XML attribute do the formatting, so the text matches what the framework writes into a
// file for the same number.
juce::String formatNumber(double value) {
    juce::XmlElement holder("n");
    holder.setAttribute("v", value);
    return holder.getStringAttribute("v");
}

StoredValue readStoredValue(const juce::String& text, float defaultValue) {
    // Read as a double: "-1e308" is a finite number out of range (clamped),
    // though as a float it would be an infinity.
    const double v = text.getDoubleValue();
    // Must precede the range test: comparisons with NaN are false, so NaN would otherwise be
    // returned as a valid value. For the range test, "1.5" gives 1.0 and "-0.2" gives 0.0, both
    // marked as replaced.
    if (!std::isfinite(v))
        return {defaultValue, true};
    if (v < 0.0 || v > 1.0)
        return {v < 0.0 ? 0.0f : 1.0f, true};
    return {static_cast<float>(v), false};
}

// Meant for a value whose replaced flag is set, since the flag is not looked at here. The reason
// is worked out again from the text: "1.5" is finite and so "(clamped)", an infinity is
// "(default)". At most 40 characters of the text are quoted.
juce::String describeReplacedValue(const juce::String& name, const juce::String& text, const StoredValue& stored) {
    const bool clamped = std::isfinite(text.getDoubleValue());
    return name + " \"" + text.substring(0, 40) + "\" -> " + formatNumber(stored.value) +
           (clamped ? " (clamped)" : " (default)");
}

} // namespace presetxml
