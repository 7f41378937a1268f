// browser_tests main: the test thread is the framework's message thread.
#include "BrowserTestSupport.h"

#include "core/presets/DocumentState.h"
#include "core/presets/FxpImport.h"

#include <gtest/gtest.h>
#include "tests/support/MessageLoop.h"
#include "tests/support/RenderFile.h"
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Last: Xlib's macros would clash with the headers above.
#include "tests/support/GuiTestMain.h"

namespace browser_test {

bool pumpMessagesUntil(const std::function<bool()>& done, int timeoutMs) {
    return test_support::pumpMessagesUntil(done, timeoutMs);
}

juce::File saveRender(const juce::Image& image, const juce::String& name) {
    return test_support::savePng(image, juce::File(LYRANT_BROWSER_RENDER_DIR), name);
}

// The chunk's size goes big-endian into the four bytes just before chunkOffset and the chunk
// itself starts at chunkOffset; the rest of the header stays zero. A chunk of 300 bytes (0x12C) is
// marked 00 00 01 2C. chunkOffset has to be at least 4, and xmlText has to parse, because the
// result of parseXML is dereferenced at once.
juce::MemoryBlock chunkFile(const juce::String& xmlText, size_t chunkOffset) {
    juce::MemoryBlock chunk;
    writeStateChunk(*juce::parseXML(xmlText), chunk);
    juce::MemoryBlock file(chunkOffset, true);
    const auto size = static_cast<uint32_t>(chunk.getSize());
    auto* b = static_cast<uint8_t*>(file.getData());
    b[chunkOffset - 4] = static_cast<uint8_t>(size >> 24);
    b[chunkOffset - 3] = static_cast<uint8_t>(size >> 16);
    b[chunkOffset - 2] = static_cast<uint8_t>(size >> 8);
    b[chunkOffset - 1] = static_cast<uint8_t>(size);
    file.append(chunk.getData(), chunk.getSize());
    return file;
}

// The file system is rooted in a "lib" folder inside home's folder, so home must be constructed
// before fileSystem.
Library::Library() : fileSystem(home.folder().getChildFile("lib").getFullPathName()) {
    presetFolder = filesystem::toFile(fileSystem.getFolder("Presets"));
}

// The folders named in relative are made first, so a path such as "B/Mine.xml" works in an empty
// library. A file already there is replaced.
juce::File Library::write(const juce::String& relative, const juce::String& text) const {
    const auto file = presetFolder.getChildFile(relative);
    file.getParentDirectory().createDirectory();
    file.replaceWithText(text);
    return file;
}

juce::File Library::write(const juce::String& relative, const juce::MemoryBlock& bytes) const {
    const auto file = presetFolder.getChildFile(relative);
    file.getParentDirectory().createDirectory();
    file.replaceWithData(bytes.getData(), bytes.getSize());
    return file;
}

} // namespace browser_test

// GoogleTest takes its own arguments out of argv before the tests are run.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return test_support::runGuiTests();
}
