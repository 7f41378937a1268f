// Turns a value into text and back, for controls that show a value and take
// a typed one. Not owned by its users.
#pragma once

#include <juce_core/juce_core.h>

#include <optional>

template <typename T>
class LexicalConverter {
public:
    virtual ~LexicalConverter() = default;
    virtual juce::String toText(T value) = 0;
    // The value of a typed text; empty when the text is not accepted.
    virtual std::optional<T> fromText(const juce::String&) { return std::nullopt; }
};
