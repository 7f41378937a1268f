// Named colour schemes. A scheme is a name with a map of colours and a map
// of gradients, both by key. The editor owns one UiColourSchemes set, adds
// the schemes its panel supplies, selects one by name and lets the user
// switch; controls that follow the theme register as listeners and look
// their colours up by key whenever the scheme changes.
//
// LightScheme and DarkScheme hold the framework keys ("background",
// "footer", "footer--hover", "program-name-background" and the three
// "midi-indicator-inner--on-*" colours); a product derives its own schemes
// from them and adds its keys. A gradient in a scheme carries only its stops
// and radial flag; the painting widget sets its end points.
//
// Message thread only.
#pragma once

#include "toolkit/base/ListenerList.h"

#include <juce_graphics/juce_graphics.h>

#include <initializer_list>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace theme {

struct StringHash {
    std::size_t operator()(const juce::String& s) const noexcept { return static_cast<std::size_t>(s.hash()); }
};

using ColourMap = std::unordered_map<juce::String, juce::Colour, StringHash>;
using GradientMap = std::unordered_map<juce::String, juce::ColourGradient, StringHash>;

class UiColourScheme {
public:
    explicit UiColourScheme(const juce::String& name);
    virtual ~UiColourScheme() = default;

    juce::String getName() const { return name; }
    // A missing key gives transparent black; nothing is inserted.
    juce::Colour getColour(const juce::String& key) const;
    // A copy; a missing key gives a gradient without stops.
    juce::ColourGradient getGradient(const juce::String& key) const;
    bool hasColour(const juce::String& key) const { return colours.count(key) != 0; }

    // Each key is inserted or overwritten.
    void setColours(const ColourMap& map);
    void setGradients(const GradientMap& map);
    void setColour(const juce::String& key, juce::Colour colour);
    void setGradient(const juce::String& key, const juce::ColourGradient& gradient);

private:
    const juce::String name;
    ColourMap colours;
    GradientMap gradients;
};

class LightScheme : public UiColourScheme {
public:
    explicit LightScheme(const juce::String& name);
};

class DarkScheme : public UiColourScheme {
public:
    explicit DarkScheme(const juce::String& name);
};

// A gradient with the radial flag and one stop per (position 0..1, colour)
// pair, in order; both end points at the origin.
juce::ColourGradient makeGradient(bool radial, std::initializer_list<std::pair<double, juce::Colour>> stops);

class UiColourSchemes {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void colourSchemeChanged(const UiColourScheme& scheme) = 0;
    };

    UiColourSchemes() = default;
    // Deletes the schemes; listeners are not told.
    ~UiColourSchemes() = default;
    UiColourSchemes(const UiColourSchemes&) = delete;
    UiColourSchemes& operator=(const UiColourSchemes&) = delete;

    // Appends and owns; adding does not select.
    void addScheme(std::unique_ptr<UiColourScheme> scheme);
    int getNumSchemes() const { return static_cast<int>(schemes.size()); }
    // The scheme at the index; null outside 0 .. count - 1.
    UiColourScheme* getScheme(int index) const;
    // Null before the first selection that found a scheme.
    UiColourScheme* getCurrentScheme() const { return current; }

    // Makes the first scheme with exactly this name current (none when no
    // scheme has it). When that changed the selection and a scheme is
    // current, every listener is told; selecting the current scheme again,
    // or a name nobody has, tells nobody.
    void selectScheme(const juce::String& name);

    // Appends; a listener added twice is told twice. Listeners may add,
    // remove and select from inside colourSchemeChanged.
    void addListener(Listener* listener) { listeners.add(listener); }
    // Removes every occurrence.
    void removeListener(Listener* listener) { listeners.remove(listener); }

private:
    std::vector<std::unique_ptr<UiColourScheme>> schemes;
    UiColourScheme* current = nullptr;
    ReentrantListenerList<Listener> listeners;
};

} // namespace theme
