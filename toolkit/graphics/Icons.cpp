/*
 * Copies cached drawings and recolours parts of them by walking the tree of drawables. The load
 * functions take a copy, find a group by its id and run an action on it; the actions share
 * applyToShapes, which visits the shapes below and reports whether it met one. Because the work is
 * done on a copy, each caller can use its own colours.
 */
#include "toolkit/graphics/Icons.h"

#include "core/resources/SharedResources.h"

#include <stdexcept>

namespace gfx {

namespace {

template <typename SetOnShape>
bool applyToShapes(juce::Drawable* drawable, SetOnShape&& set) {
    // Also covers a failed cast or lookup: a null drawable counts as nothing changed.
    if (drawable == nullptr)
        return false;
    if (auto* shape = dynamic_cast<juce::DrawableShape*>(drawable)) {
        set(*shape);
        // True means a shape was reached, even if it already had that colour. The walk does not go
        // below a shape.
        return true;
    }
    bool changed = false;
    // The recursive call stands before the ||, because with changed first, short-circuiting would
    // skip the siblings after the first recoloured child.
    for (auto* child : drawable->getChildren())
        if (auto* d = dynamic_cast<juce::Drawable*>(child))
            changed = applyToShapes(d, set) || changed;
    return changed;
}

bool isOutlineOnly(const juce::DrawableShape& s) {
    return s.getFill().isInvisible() && s.getStrokeType().getStrokeThickness() > 0.0f &&
           !s.getStrokeFill().isInvisible();
}

std::unique_ptr<juce::Drawable> copyOf(const juce::String& path) {
    auto* holder = SvgResourceHolder::getInstance();
    if (holder == nullptr)
        throw std::runtime_error("Could not find file " + path.toStdString());
    return holder->getDrawableCopy(path);
}

} // namespace

bool FillGroupAction::apply(juce::Drawable* drawable) {
    return applyToShapes(drawable, [this](juce::DrawableShape& s) {
        // A shape drawn only by its outline (the package's line icons) takes
        // the colour on its stroke: filling an open outline paints a blob.
        if (isOutlineOnly(s))
            s.setStrokeFill(colour);
        else
            s.setFill(colour);
    });
}

bool StrokeGroupAction::apply(juce::Drawable* drawable) {
    return applyToShapes(drawable, [this](juce::DrawableShape& s) { s.setStrokeFill(colour); });
}

juce::Drawable* findById(juce::Drawable* root, const juce::String& id) {
    if (root == nullptr)
        return nullptr;
    if (root->getComponentID() == id)
        return root;
    // A child that is no Drawable casts to null, which the call answers with null, so the search
    // moves on to the next one.
    for (auto* child : root->getChildren())
        if (auto* found = findById(dynamic_cast<juce::Drawable*>(child), id))
            return found;
    return nullptr;
}

bool applyToGroup(juce::Drawable* root, const juce::String& groupId, Action& action) {
    if (root == nullptr)
        return false;
    auto* group = findById(root, groupId);
    return group != nullptr && action.apply(group);
}

std::unique_ptr<juce::Drawable> loadIcon(const juce::String& path, juce::Colour colour) {
    auto drawable = copyOf(path);
    FillGroupAction fill(colour);
    // The result is ignored on purpose of the contract: a drawing without the group is returned as
    // it was copied.
    applyToGroup(drawable.get(), "icon", fill);
    return drawable;
}

std::unique_ptr<juce::Drawable> loadIconWithColours(const juce::String& path,
                                                    std::initializer_list<std::pair<juce::String, juce::Colour>> colours) {
    auto drawable = copyOf(path);
    // Order matters when groups nest or an id repeats: a later pair paints over an earlier one, so
    // the outer group belongs before the inner.
    for (const auto& [groupId, colour] : colours) {
        FillGroupAction fill(colour);
        applyToGroup(drawable.get(), groupId, fill);
    }
    return drawable;
}

} // namespace gfx
