/*
 * Holds the schemes and tells listeners which one is current. A scheme's constructors copy colour
 * tables into its maps, which are then read by key. The set owns its schemes in the order they
 * were added, and selectScheme points current at one of them before passing it to the listeners.
 * That pointer stays valid while the vector grows, since only the owning pointers move and the
 * schemes stay where they are.
 */
#include "toolkit/theme/ColourSchemes.h"

namespace theme {

UiColourScheme::UiColourScheme(const juce::String& schemeName) : name(schemeName) {}

juce::Colour UiColourScheme::getColour(const juce::String& key) const {
    const auto it = colours.find(key);
    return it == colours.end() ? juce::Colour() : it->second;
}

juce::ColourGradient UiColourScheme::getGradient(const juce::String& key) const {
    const auto it = gradients.find(key);
    return it == gradients.end() ? juce::ColourGradient() : it->second;
}

void UiColourScheme::setColours(const ColourMap& map) {
    // Merges into what is there: keys not in the given map keep their colours. A class derived
    // from LightScheme can therefore set "footer" in its own constructor, which runs later, and
    // keep the other base colours.
    for (const auto& [key, colour] : map)
        colours[key] = colour;
}

void UiColourScheme::setGradients(const GradientMap& map) {
    for (const auto& [key, gradient] : map)
        gradients[key] = gradient;
}

void UiColourScheme::setColour(const juce::String& key, juce::Colour colour) {
    colours[key] = colour;
}

void UiColourScheme::setGradient(const juce::String& key, const juce::ColourGradient& gradient) {
    gradients[key] = gradient;
}

LightScheme::LightScheme(const juce::String& name) : UiColourScheme(name) {
    setColours({
        {"background", juce::Colour(0xffd8d8d8)},
        {"footer", juce::Colour(0xff202020)},
        {"footer--hover", juce::Colour(0xff505050)},
        {"program-name-background", juce::Colour(0xff30323d)},
        {"midi-indicator-inner--on-in", juce::Colour(0xff005aa8)},
        {"midi-indicator-inner--on-out", juce::Colour(0xff1565c0)},
        {"midi-indicator-inner--on-in-out", juce::Colour(0xfff27000)},
    });
}

DarkScheme::DarkScheme(const juce::String& name) : UiColourScheme(name) {
    setColours({
        {"background", juce::Colour(0xff202020)},
        {"footer", juce::Colour(0xffd0d0d0)},
        {"footer--hover", juce::Colour(0xffffffff)},
        {"program-name-background", juce::Colour(0xff30323d)},
        {"midi-indicator-inner--on-in", juce::Colour(0xff007ac8)},
        {"midi-indicator-inner--on-out", juce::Colour(0xff007314)},
        {"midi-indicator-inner--on-in-out", juce::Colour(0xfff27000)},
    });
}

juce::ColourGradient makeGradient(bool radial, std::initializer_list<std::pair<double, juce::Colour>> stops) {
    juce::ColourGradient gradient;
    gradient.isRadial = radial;
    // addColour inserts each stop by its position, so the order of the pairs matters only between
    // equal positions.
    for (const auto& [position, colour] : stops)
        gradient.addColour(position, colour);
    return gradient;
}

void UiColourSchemes::addScheme(std::unique_ptr<UiColourScheme> scheme) {
    if (scheme != nullptr)
        schemes.push_back(std::move(scheme));
}

UiColourScheme* UiColourSchemes::getScheme(int index) const {
    if (index < 0 || index >= getNumSchemes())
        return nullptr;
    return schemes[static_cast<std::size_t>(index)].get();
}

void UiColourSchemes::selectScheme(const juce::String& name) {
    UiColourScheme* found = nullptr;
    // With duplicate names the scheme added first wins, and later ones can be reached only by
    // index.
    for (const auto& scheme : schemes)
        if (scheme->getName() == name) {
            found = scheme.get();
            break;
        }
    if (found == current)
        return;
    // Set before any listener runs, so getCurrentScheme agrees with the scheme they are handed. An
    // unknown name leaves null here, and the listeners are not called.
    current = found;
    if (current == nullptr)
        return;
    // The current scheme is read for every listener: one that selects another
    // scheme notifies everybody of it, and the rest of this pass must not
    // then hand them the older one.
    listeners.call([this](Listener& l) {
        if (current != nullptr)
            l.colourSchemeChanged(*current);
    });
}

} // namespace theme
