// A component that shows one drawing, as large as fits its bounds with the
// drawing's aspect ratio kept, centred. Owns the drawing; message thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cdsp {

class SvgComp : public juce::Component, public juce::SettableTooltipClient {
public:
    explicit SvgComp(std::unique_ptr<juce::Drawable> drawing);

    // Height divided by width of the drawing's bounds (0 for an empty one).
    float getAspectRatio() const;
    juce::Drawable* getDrawable() const { return drawable.get(); }

    void paint(juce::Graphics& g) override;

private:
    std::unique_ptr<juce::Drawable> drawable;
};

} // namespace cdsp
