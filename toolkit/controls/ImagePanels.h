// Passive widgets that carry pictures and group other widgets.
//
// ImagePanel shows one bitmap at its natural size from its top-left corner
// (a private copy, so later drawing into the caller's image does not show);
// clicks pass to its children, not to the panel. ScaledImagePanel holds the
// same picture at several resolutions (borrowed, smallest first) and draws,
// stretched to its bounds, the first one at least as high as the panel at
// the current display scale (else the largest), or with an empty list its
// own image, stretched the same way. ContainerWidget fills its
// bounds with an optional colour. ShadowMaker puts a drop-shadow bitmap of
// the image cache, as a separate component, behind a control in the
// control's parent.
//
// Message thread only.
#pragma once

#include "toolkit/widgets/Widget.h"

#include <map>
#include <vector>

class ImagePanel : public Widget {
public:
    ImagePanel();
    static Widget* create();

    void setImage(const juce::Image& image);
    // A transparent image of the panel's size, filled with the colour. No
    // repaint.
    void fillWithColour(juce::Colour colour);
    // Back to a fresh copy of the image last set. No repaint.
    void resetImage();
    const juce::Image& getImage() const { return shown; }

    void paint(juce::Graphics& g) override;

private:
    juce::Image source;
    juce::Image shown;
};

class ScaledImagePanel : public ImagePanel {
public:
    ScaledImagePanel() = default;
    static Widget* create();

    // Borrowed: the images must outlive the panel. No repaint.
    void setImages(const std::vector<juce::Image*>& images);
    // The first image at least target pixels high, else the last; null for
    // an empty list.
    static juce::Image* chooseImage(const std::vector<juce::Image*>& images, int target);
    // What paint draws at a display scale: chooseImage (trunc(scale x
    // height)), or the panel's own image with an empty list.
    const juce::Image* imageForScale(float scale) const;

    void paint(juce::Graphics& g) override;

private:
    std::vector<juce::Image*> resolutions;
};

class ContainerWidget : public Widget {
public:
    ContainerWidget() = default;
    static Widget* create();

    void setBackgroundColour(juce::Colour colour);
    void paint(juce::Graphics& g) override;

private:
    juce::Colour backgroundColour;
};

class ShadowMaker {
public:
    // Adds or replaces the entry of the id.
    void addShadow(int shadowId, const juce::String& imageName, int xOffset, int yOffset, int width, int height,
                   float opacity);
    // Puts the shadow behind the target (bottom of its parent's z-order),
    // offset from the target's position; the parent owns it. An unknown id
    // or a target without a parent adds nothing: null.
    juce::Component* addShadowTo(juce::Component* target, int shadowId) const;

private:
    struct Entry {
        juce::String imageName;
        int xOffset = 0, yOffset = 0, width = 0, height = 0;
        float opacity = 1.0f;
    };
    std::map<int, Entry> entries;
};
