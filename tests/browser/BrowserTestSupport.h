// Helpers of browser_tests: the message loop on the test thread, a
// temporary preset library, and preset file texts.
#pragma once

#include "tests/support/TempHome.h"

#include "core/files/FileSystem.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <ostream>

namespace juce {
inline void PrintTo(const StringArray& a, std::ostream* os) {
    *os << "{" << a.joinIntoString(" | ") << "}";
}
} // namespace juce

namespace browser_test {

// Dispatches messages until done() holds or timeoutMs passed.
bool pumpMessagesUntil(const std::function<bool()>& done, int timeoutMs);
// Writes the image as <name>.png into the render folder.
juce::File saveRender(const juce::Image& image, const juce::String& name);

inline juce::String programText(const juce::String& name, const juce::String& attributes = {},
                                const juce::String& application = "Lyrant") {
    return "<Program Version=\"6\" Application=\"" + application + "\" Name=\"" + name + "\"" + attributes +
           "><Parameters P0=\"0.5\"/></Program>";
}

// A bank of the given program names; an empty name gives a nameless child.
inline juce::String bankText(const juce::StringArray& names) {
    juce::String text = "<Bank Version=\"1\" Application=\"Lyrant\">";
    for (const auto& name : names)
        text << (name.isEmpty() ? juce::String("<Program Version=\"6\"/>") : programText(name));
    return text + "</Bank>";
}

// A VST 2 file in chunk form (fxp: offset 60, fxb: offset 160) holding the
// XML text as a state chunk.
juce::MemoryBlock chunkFile(const juce::String& xmlText, size_t chunkOffset);

// A preset library in a temporary home: the user preset folder and a file
// system mapping URLs into it.
class Library {
public:
    Library();
    juce::File presets() const { return presetFolder; }
    // Writes text (or bytes) to the file at the relative path.
    juce::File write(const juce::String& relative, const juce::String& text) const;
    juce::File write(const juce::String& relative, const juce::MemoryBlock& bytes) const;

    TempHome home;
    filesystem::FileSystemImpl fileSystem;

private:
    juce::File presetFolder;
};

} // namespace browser_test
