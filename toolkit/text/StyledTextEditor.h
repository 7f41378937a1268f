// The framework's text editor in the program's regular font, with indents of
// 5 (left) and 2 (top). It stays non-opaque whatever background colour it is
// given, so rounded backgrounds show their corners. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cdsp {

class StyledTextEditor : public juce::TextEditor {
public:
    StyledTextEditor();

    // A new editor, owned by the caller.
    static StyledTextEditor* create();

    void colourChanged() override;
};

} // namespace cdsp
