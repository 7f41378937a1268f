// Writes the pictures the on-screen tests render, for a person to look at.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace test_support {

// Writes image as dir/name.png (the folder made, an older file replaced) and
// returns the file.
inline juce::File savePng(const juce::Image& image, const juce::File& dir, const juce::String& name) {
    dir.createDirectory();
    const auto file = dir.getChildFile(name + ".png");
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image, out);
    return file;
}

} // namespace test_support
