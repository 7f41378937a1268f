// Package icons and their recolouring. The program's icons are SVG files in
// its embedded packages; an icon puts the shapes that take the theme's
// colour in a group with the id "icon". loadIcon takes a fresh copy of the
// drawing from the shared SVG cache and recolours that group; the caller
// owns the copy. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <initializer_list>
#include <memory>
#include <utility>

namespace gfx {

// An operation on a drawing tree; apply reports whether anything changed.
class Action {
public:
    virtual ~Action() = default;
    virtual bool apply(juce::Drawable* drawable) = 0;
};

// Sets the fill of every shape in the subtree to the colour; a shape drawn
// only by its outline (invisible fill, visible stroke) gets the colour on its
// stroke instead.
class FillGroupAction : public Action {
public:
    explicit FillGroupAction(juce::Colour c) : colour(c) {}
    bool apply(juce::Drawable* drawable) override;

private:
    juce::Colour colour;
};

// Sets the stroke fill of every shape in the subtree to the colour.
class StrokeGroupAction : public Action {
public:
    explicit StrokeGroupAction(juce::Colour c) : colour(c) {}
    bool apply(juce::Drawable* drawable) override;

private:
    juce::Colour colour;
};

// Depth first: the root when its component id matches, else each child in
// order, each searched to full depth before the next; null when none.
juce::Drawable* findById(juce::Drawable* root, const juce::String& id);

// The action's result on the group of that id; false for a null root or a
// missing group.
bool applyToGroup(juce::Drawable* root, const juce::String& groupId, Action& action);

// A new copy of the package drawing (say "framework/undo.svg") with its
// group "icon" filled in the colour; unchanged when it has no such group.
// Throws std::runtime_error when no package holds the path.
std::unique_ptr<juce::Drawable> loadIcon(const juce::String& path, juce::Colour colour);

// The same copy with one fill per (group id, colour) pair, in order.
std::unique_ptr<juce::Drawable> loadIconWithColours(const juce::String& path,
                                                    std::initializer_list<std::pair<juce::String, juce::Colour>> colours);

} // namespace gfx
