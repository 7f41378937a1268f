/*
 * Appends text nodes to XML elements and reads back only a leading one, so text added after
 * another child stays unread.
 */
#include "core/files/XmlText.h"

namespace xml {

juce::String getText(const juce::XmlElement& element) {
    const juce::XmlElement* first = element.getFirstChildElement();
    if (first == nullptr || !first->isTextElement())
        return {};
    return first->getText();
}

void addText(juce::XmlElement& element, const juce::String& text) {
    element.addChildElement(juce::XmlElement::createTextElement(text));
}

} // namespace xml
