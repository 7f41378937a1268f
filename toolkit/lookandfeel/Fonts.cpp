/*
 * Both calls go through one loader, which takes the face from FontHolder at the height for the
 * step.
 */
#include "toolkit/lookandfeel/Fonts.h"

#include "core/resources/SharedResources.h"

#include <exception>

namespace fonts {

namespace {

template <typename Getter>
juce::Font load(Getter getter, int step, bool boldFallback) {
    const float height = FontHolder::heightForStep(step);
    // A null holder and a std::exception end alike in the framework's face, bold if asked for.
    try {
        if (auto* holder = FontHolder::getInstance())
            return (holder->*getter)().withHeight(height);
    } catch (const std::exception&) {
    }
    return juce::Font(height, boldFallback ? juce::Font::bold : juce::Font::plain);
}

} // namespace

juce::Font regular(int step) {
    return load(&FontHolder::getRegular, step, false);
}

juce::Font bold(int step) {
    return load(&FontHolder::getBold, step, true);
}

} // namespace fonts
