// Text content of XML elements.
#pragma once

#include <juce_core/juce_core.h>

namespace xml {

// The text of the element's first child node: empty when the element has no
// child node or the first one is not a text node.
juce::String getText(const juce::XmlElement& element);

// Appends a text node holding the text to the element.
void addText(juce::XmlElement& element, const juce::String& text);

} // namespace xml
