// Single values as text children of XML elements, with typed forms and
// defaults. The text forms of getText and addText are the core's
// (core/files/XmlText.h); this adds the typed forms and the child helpers.
//
// Reading: the element read is the first child with the tag (getChildText)
// or the element itself (getText); its text is that of its first child
// node, empty when that node is not a text node. A missing child, or an
// element without any child node, gives the default. Numbers are read by the
// framework's conversions (leading spaces and a sign allowed, reading stops
// at the first character that does not fit: "12abc" is 12, no digits 0).
// A bool is true for exactly "true" or "1", false for exactly "false" or
// "0", and the default for any other text ("TRUE", "yes", "").
// Writing: integers in decimal, a double as the framework's text of it, a
// bool as "true" or "false".
//
// No locking: callers serialise their own use.
#pragma once

#include "core/files/XmlText.h"

#include <juce_core/juce_core.h>

namespace xml {

bool hasChild(const juce::XmlElement& element, const juce::String& tag);

// Appends a child with the tag holding one text node with the value.
void addTextChild(juce::XmlElement& parent, const juce::String& tag, const juce::String& value);
void addTextChild(juce::XmlElement& parent, const juce::String& tag, const char* value);
void addTextChild(juce::XmlElement& parent, const juce::String& tag, int value);
void addTextChild(juce::XmlElement& parent, const juce::String& tag, juce::int64 value);
void addTextChild(juce::XmlElement& parent, const juce::String& tag, double value);
void addTextChild(juce::XmlElement& parent, const juce::String& tag, bool value);

// Text form: the default when there is no child with the tag, the empty text
// for a child without child nodes.
juce::String getChildText(const juce::XmlElement& element, const juce::String& tag, const juce::String& defaultValue);
juce::String getChildText(const juce::XmlElement& element, const juce::String& tag, const char* defaultValue);
int getChildText(const juce::XmlElement& element, const juce::String& tag, int defaultValue);
juce::int64 getChildText(const juce::XmlElement& element, const juce::String& tag, juce::int64 defaultValue);
double getChildText(const juce::XmlElement& element, const juce::String& tag, double defaultValue);
bool getChildText(const juce::XmlElement& element, const juce::String& tag, bool defaultValue);

// Typed forms of the element's own text (the text form is the core's).
int getText(const juce::XmlElement& element, int defaultValue);
juce::int64 getText(const juce::XmlElement& element, juce::int64 defaultValue);
double getText(const juce::XmlElement& element, double defaultValue);
bool getText(const juce::XmlElement& element, bool defaultValue);

// Appends a text node with the value (the text form is the core's).
void addText(juce::XmlElement& element, const char* value);
void addText(juce::XmlElement& element, int value);
void addText(juce::XmlElement& element, double value);
void addText(juce::XmlElement& element, bool value);

// The first child with the tag whose attribute equals the value exactly
// (letter case counts); null when none.
juce::XmlElement* findChildWithAttribute(const juce::XmlElement& element, const juce::String& tag,
                                         const juce::String& attributeName, const juce::String& attributeValue);

} // namespace xml
