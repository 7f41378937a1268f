/*
 * Reads XML from raw bytes or strings and holds small helpers for tags, number text and the
 * locale. Both parse functions end in the byte version, which turns input away step by step before
 * JUCE's parser runs and reports which step decided.
 */
#include "core/PresetXml.h"

#include <climits>
#include <cstring>

namespace presetxml {

// uselocale acts on the calling thread alone, so the object must be destroyed on the thread that
// made it. If newlocale fails, nothing is switched and nothing is restored.
ScopedCLocale::ScopedCLocale() {
    cLocale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    if (cLocale != (locale_t)0)
        previous = uselocale(cLocale);
}

ScopedCLocale::~ScopedCLocale() {
    if (cLocale != (locale_t)0) {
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
    return const_cast<juce::XmlElement*>(findChild(static_cast<const juce::XmlElement&>(parent), name));
}

juce::String toFileText(const juce::XmlElement& element) {
    return element.toString(juce::XmlElement::TextFormat());
}

namespace {

// Only the input is folded to upper case, so word must be given in upper case.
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

} // namespace

// Looks at every '<' wherever it stands, so "<!ENTITY" inside a comment or CDATA section counts
// too.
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
    if (declaresDtd(data, size)) {
        report(ParseResult::refused);
        return nullptr;
    }
    // The size test comes first because the cast to int needs a size that fits.
    if (size > static_cast<size_t>(INT_MAX) ||
        !juce::CharPointer_UTF8::isValidString(static_cast<const char*>(data), static_cast<int>(size))) {
        report(ParseResult::malformed);
        return nullptr;
    }
    const auto text = juce::String::fromUTF8(static_cast<const char*>(data), static_cast<int>(size));
    // Text of nothing but white space counts as empty, not malformed.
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

// Goes through an attribute so the text equals what JUCE writes for a double attribute.
juce::String formatNumber(double value) {
    juce::XmlElement holder("n");
    holder.setAttribute("v", value);
    return holder.getStringAttribute("v");
}

} // namespace presetxml
