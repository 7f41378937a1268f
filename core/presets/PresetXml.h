// XML helpers shared by the preset formats.
//
// Element names match ignoring letter case and attribute names exactly. Text
// from files and chunks comes from outside and is parsed only from memory;
// text that declares a document type or an entity is refused before the
// framework's parser sees it (its entity expansion is recursive and
// unbounded). Elements are rendered in the framework's default text form:
// the UTF-8 declaration, two CR LF, CR LF line ends, attributes wrapped at 60
// columns and a final CR LF.
#pragma once

#include <juce_core/juce_core.h>

#include <clocale>
#include <cstddef>
#include <memory>

#include <locale.h>

namespace presetxml {

// Switches the calling thread to the "C" locale for the life of the object
// (the process locale and other threads are untouched).
class ScopedCLocale {
public:
    ScopedCLocale();
    ~ScopedCLocale();
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

private:
    locale_t cLocale = (locale_t)0;
    locale_t previous = (locale_t)0;
};

// True when the element's tag equals name ignoring case.
bool hasTag(const juce::XmlElement& element, juce::StringRef name);
// The first child whose tag equals name ignoring case, or null.
const juce::XmlElement* findChild(const juce::XmlElement& parent, juce::StringRef name);
juce::XmlElement* findChild(juce::XmlElement& parent, juce::StringRef name);

// The element as file text (declaration, CR LF lines, final CR LF).
juce::String toFileText(const juce::XmlElement& element);

// True when the bytes hold "<!DOCTYPE" or "<!ENTITY" (any letter case).
bool declaresDtd(const void* data, size_t size);

enum class ParseResult { ok, empty, refused, malformed };

// Parses UTF-8 bytes from outside. Refuses a DTD or entity declaration;
// treats as malformed, before the framework's parser sees them, text that is
// not valid UTF-8, elements nested more than 128 deep and markup that parser
// mishandles (processing instructions inside elements, unknown entities,
// malformed tags). Whitespace-only text between elements is dropped. The
// result is null unless `result` is ok.
std::unique_ptr<juce::XmlElement> parseUntrusted(const void* data, size_t size, ParseResult* result = nullptr);
std::unique_ptr<juce::XmlElement> parseUntrusted(const juce::String& text, ParseResult* result = nullptr);

// A double in the number form of preset files ("0.0", "1.0", "0.25",
// "0.300000011920929" for the float 0.3).
juce::String formatNumber(double value);

// The rule for a parameter value stored in a document (preset file, state
// chunk, partset), so that the same document gives the same sound whatever
// was loaded before: a value that is not a finite number (NaN, an infinity,
// beyond the double range) gives the parameter's default; any other value is
// clamped to the normalised range [0, 1]. `replaced` is true when the stored
// text was not taken as it is.
struct StoredValue {
    float value = 0.0f;
    bool replaced = false;
};
StoredValue readStoredValue(const juce::String& text, float defaultValue);
// "Name \"text\" -> value (default)" or "(clamped)", for the log.
juce::String describeReplacedValue(const juce::String& name, const juce::String& text, const StoredValue& stored);

} // namespace presetxml
