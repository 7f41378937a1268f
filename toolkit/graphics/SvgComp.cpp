/*
 * Draws an owned drawable scaled into the component and reports its proportions; with no drawable
 * it paints nothing.
 */
#include "toolkit/graphics/SvgComp.h"

#include "core/parameters/ValueCurves.h"

namespace cdsp {

SvgComp::SvgComp(std::unique_ptr<juce::Drawable> drawing) : drawable(std::move(drawing)) {}

float SvgComp::getAspectRatio() const {
    if (drawable == nullptr)
        return 0.0f;
    const auto bounds = drawable->getDrawableBounds();
    // The width test avoids dividing by zero. A drawing 40 wide and 20 high gives 0.5.
    return bounds.getWidth() > 0.0f ? bounds.getHeight() / bounds.getWidth() : 0.0f;
}

void SvgComp::paint(juce::Graphics& g) {
    if (drawable == nullptr)
        return;
    const auto content = drawable->getDrawableBounds();
    if (content.isEmpty())
        return;
    // The target already has its final shape, so stretchToFit just fills it.
    const auto target = fitRectangle(content, getLocalBounds().toFloat(), 4);
    drawable->drawWithin(g, target, juce::RectanglePlacement::stretchToFit, 1.0f);
}

} // namespace cdsp
