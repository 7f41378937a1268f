/*
 * Reads and writes single values as the text of XML elements. Typed reads go through readValue,
 * which takes the default when there is nothing to read and otherwise hands the text to a parser
 * for that type. Writes turn the value into a juce::String and end in the core's text form of
 * addText. Elements are found by tag, and the first match counts.
 */
#include "toolkit/properties/XmlValues.h"

namespace xml {

namespace {

// The element's first child node's text when it has a child node.
bool readText(const juce::XmlElement* element, juce::String& text) {
    // Text nodes count as child nodes here, so this tests for any content at all. An element
    // holding only another element passes and yields the empty text: <n><b/></n> read as an int
    // with default 5 gives 0, while <n/> gives 5.
    if (element == nullptr || element->getFirstChildElement() == nullptr)
        return false;
    text = getText(*element);
    return true;
}

bool parseBool(const juce::String& text, bool defaultValue) {
    if (text == "true" || text == "1")
        return true;
    if (text == "false" || text == "0")
        return false;
    return defaultValue;
}

template <typename T, typename Parse>
T readValue(const juce::XmlElement* element, T defaultValue, Parse&& parse) {
    juce::String text;
    return readText(element, text) ? parse(text) : defaultValue;
}

} // namespace

bool hasChild(const juce::XmlElement& element, const juce::String& tag) {
    return element.getChildByName(tag) != nullptr;
}

// Appends without looking for an existing child: a second call with the same tag adds a second
// child, and getChildText goes on reading the first. The parent owns the new element.
void addTextChild(juce::XmlElement& parent, const juce::String& tag, const juce::String& value) {
    addText(*parent.createNewChildElement(tag), value);
}
// Needed for string literals: without this overload a char pointer would convert to bool in
// preference to juce::String, and "abc" would be written as "true".
void addTextChild(juce::XmlElement& parent, const juce::String& tag, const char* value) {
    addTextChild(parent, tag, juce::String(value));
}
void addTextChild(juce::XmlElement& parent, const juce::String& tag, int value) {
    addTextChild(parent, tag, juce::String(value));
}
void addTextChild(juce::XmlElement& parent, const juce::String& tag, juce::int64 value) {
    addTextChild(parent, tag, juce::String(value));
}
void addTextChild(juce::XmlElement& parent, const juce::String& tag, double value) {
    addTextChild(parent, tag, juce::String(value));
}
void addTextChild(juce::XmlElement& parent, const juce::String& tag, bool value) {
    addTextChild(parent, tag, juce::String(value ? "true" : "false"));
}

juce::String getChildText(const juce::XmlElement& element, const juce::String& tag, const juce::String& defaultValue) {
    const auto* child = element.getChildByName(tag);
    // Bypasses readValue, so <a/> gives the empty text here but the default in the typed forms.
    return child == nullptr ? defaultValue : getText(*child);
}
juce::String getChildText(const juce::XmlElement& element, const juce::String& tag, const char* defaultValue) {
    return getChildText(element, tag, juce::String(defaultValue));
}
int getChildText(const juce::XmlElement& element, const juce::String& tag, int defaultValue) {
    // Text without digits does not bring the default back: "abc" with default 7 gives 0.
    return readValue(element.getChildByName(tag), defaultValue, [](const juce::String& t) { return t.getIntValue(); });
}
juce::int64 getChildText(const juce::XmlElement& element, const juce::String& tag, juce::int64 defaultValue) {
    return readValue(element.getChildByName(tag), defaultValue,
                     [](const juce::String& t) { return t.getLargeIntValue(); });
}
double getChildText(const juce::XmlElement& element, const juce::String& tag, double defaultValue) {
    return readValue(element.getChildByName(tag), defaultValue,
                     [](const juce::String& t) { return t.getDoubleValue(); });
}
bool getChildText(const juce::XmlElement& element, const juce::String& tag, bool defaultValue) {
    // The default is captured because it is needed twice: readValue uses it for missing text,
    // parseBool for unrecognised text such as "yes".
    return readValue(element.getChildByName(tag), defaultValue,
                     [defaultValue](const juce::String& t) { return parseBool(t, defaultValue); });
}

int getText(const juce::XmlElement& element, int defaultValue) {
    return readValue(&element, defaultValue, [](const juce::String& t) { return t.getIntValue(); });
}
juce::int64 getText(const juce::XmlElement& element, juce::int64 defaultValue) {
    return readValue(&element, defaultValue, [](const juce::String& t) { return t.getLargeIntValue(); });
}
double getText(const juce::XmlElement& element, double defaultValue) {
    return readValue(&element, defaultValue, [](const juce::String& t) { return t.getDoubleValue(); });
}
bool getText(const juce::XmlElement& element, bool defaultValue) {
    return readValue(&element, defaultValue,
                     [defaultValue](const juce::String& t) { return parseBool(t, defaultValue); });
}

void addText(juce::XmlElement& element, const char* value) {
    addText(element, juce::String(value));
}
void addText(juce::XmlElement& element, int value) {
    addText(element, juce::String(value));
}
void addText(juce::XmlElement& element, double value) {
    addText(element, juce::String(value));
}
void addText(juce::XmlElement& element, bool value) {
    addText(element, juce::String(value ? "true" : "false"));
}

juce::XmlElement* findChildWithAttribute(const juce::XmlElement& element, const juce::String& tag,
                                         const juce::String& attributeName, const juce::String& attributeValue) {
    // The presence test matters when an empty value is sought, since getStringAttribute also
    // returns an empty text for a missing attribute.
    for (auto* child : element.getChildWithTagNameIterator(tag))
        if (child->hasAttribute(attributeName) && child->getStringAttribute(attributeName) == attributeValue)
            return child;
    return nullptr;
}

} // namespace xml
