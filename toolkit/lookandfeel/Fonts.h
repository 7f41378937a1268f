// The program's interface fonts for the toolkit's drawing: the package faces
// of the core's FontHolder at 14.5 x 2^(step / 13). When a package font cannot
// be loaded the framework's default face of that height stands in, so a
// missing font never stops a paint.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace fonts {

juce::Font regular(int step = 0);
juce::Font bold(int step = 0);

} // namespace fonts
