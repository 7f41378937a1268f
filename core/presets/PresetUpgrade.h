// Upgrade of Program elements written by older releases to version 6, one
// version step after another, in place. Attributes a step replaces stay in
// the element (the document ignores attributes that match no parameter).
#pragma once

#include <juce_core/juce_core.h>

namespace presets {

// True exactly when the element's Version is 6 afterwards. A step that
// changes values needs the Parameters child; without it the element stays at
// that step's version. Run with the calling thread in the "C" locale.
bool upgradeProgram(juce::XmlElement& program);

} // namespace presets
