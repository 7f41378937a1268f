/*
 * Paints bitmaps and plain fills, and creates shadow components on request. ImagePanel works with
 * two images: source is what a reset returns to, shown is what gets painted. ScaledImagePanel
 * picks from its borrowed list at each paint and falls back to the inherited shown image.
 * ShadowMaker only stores descriptions by id until addShadowTo turns one into a component next to
 * its target.
 */
#include "toolkit/controls/ImagePanels.h"

#include "core/resources/SharedResources.h"

// ---- ImagePanel

ImagePanel::ImagePanel() {
    setInterceptsMouseClicks(false, true);
}

Widget* ImagePanel::create() {
    return new ImagePanel();
}

void ImagePanel::setImage(const juce::Image& image) {
    source = image;
    // Assigning a juce::Image shares its pixels, while createCopy duplicates them. Changes to
    // shown therefore leave source intact for resetImage.
    shown = image.createCopy();
    repaint();
}

void ImagePanel::fillWithColour(juce::Colour colour) {
    // The earlier picture is given up: a later resetImage returns to this transparent image. The
    // size is that of the panel at the time of the call, at least 1 x 1 because an image cannot be
    // empty.
    source = juce::Image(juce::Image::ARGB, std::max(1, getWidth()), std::max(1, getHeight()), true);
    shown = source.createCopy();
    if (!colour.isTransparent())
        shown.clear(shown.getBounds(), colour);
}

void ImagePanel::resetImage() {
    shown = source.createCopy();
}

void ImagePanel::paint(juce::Graphics& g) {
    if (shown.isValid())
        g.drawImageAt(shown, 0, 0);
}

// ---- ScaledImagePanel

Widget* ScaledImagePanel::create() {
    return new ScaledImagePanel();
}

void ScaledImagePanel::setImages(const std::vector<juce::Image*>& images) {
    resolutions = images;
}

// Relies on the order from smallest to largest. With heights 40, 80 and 160, a target of 60 gives
// the 80 and a target of 200 gives the 160. Null entries are skipped in the search, but the last
// entry is returned unchecked, so the caller must test for null.
juce::Image* ScaledImagePanel::chooseImage(const std::vector<juce::Image*>& images, int target) {
    for (auto* image : images)
        if (image != nullptr && image->getHeight() >= target)
            return image;
    return images.empty() ? nullptr : images.back();
}

const juce::Image* ScaledImagePanel::imageForScale(float scale) const {
    if (resolutions.empty())
        return getImage().isValid() ? &getImage() : nullptr;
    return chooseImage(resolutions, static_cast<int>(scale * static_cast<float>(getHeight())));
}

void ScaledImagePanel::paint(juce::Graphics& g) {
    juce::Graphics::ScopedSaveState saved(g);
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    // With an empty list the panel's own image is stretched like a listed one
    // (drawn at its natural size it ignored the panel's bounds).
    const auto* image = imageForScale(juce::Component::getApproximateScaleFactorForComponent(this));
    if (image != nullptr && image->isValid())
        g.drawImage(*image, 0, 0, getWidth(), getHeight(), 0, 0, image->getWidth(), image->getHeight());
}

// ---- ContainerWidget

Widget* ContainerWidget::create() {
    return new ContainerWidget();
}

void ContainerWidget::setBackgroundColour(juce::Colour colour) {
    backgroundColour = colour;
    repaint();
}

void ContainerWidget::paint(juce::Graphics& g) {
    // A default juce::Colour is transparent, so nothing is painted until a colour is set.
    if (backgroundColour.isTransparent())
        return;
    g.setColour(backgroundColour);
    g.fillRect(getLocalBounds());
}

// ---- ShadowMaker

namespace {

// Looks its image up by name when it paints, so creating a shadow never fails over a missing
// image.
class RotaryShadow : public juce::Component {
public:
    RotaryShadow(const juce::String& name, float alpha) : imageName(name), opacity(alpha) {
        setBufferedToImage(true);
        // The shadow may reach beyond its control, and clicks there must go to what lies beneath.
        setInterceptsMouseClicks(false, false);
    }

    void paint(juce::Graphics& g) override {
        const juce::Image* image = nullptr;
        try {
            image = ImageResourceHolder::getInstance()->get(imageName);
        } catch (const std::exception&) {
            return; // a name no package holds draws nothing
        }
        if (image == nullptr || !image->isValid())
            return;
        g.setOpacity(opacity);
        g.drawImage(*image, 0, 0, getWidth(), getHeight(), 0, 0, image->getWidth(), image->getHeight());
    }

private:
    juce::String imageName;
    float opacity;
};

} // namespace

void ShadowMaker::addShadow(int shadowId, const juce::String& imageName, int xOffset, int yOffset, int width,
                            int height, float opacity) {
    entries[shadowId] = Entry{imageName, xOffset, yOffset, width, height, opacity};
}

juce::Component* ShadowMaker::addShadowTo(juce::Component* target, int shadowId) const {
    const auto it = entries.find(shadowId);
    if (target == nullptr || it == entries.end() || target->getParentComponent() == nullptr)
        return nullptr;
    const auto& e = it->second;
    auto* shadow = new RotaryShadow(e.imageName, e.opacity);
    // Size and offset come from the entry, not from the target's size: a target at (100, 50) with
    // offsets -4 and 6 puts the shadow at (96, 56). The position is read once, so the shadow does
    // not follow a target that moves later.
    shadow->setBounds(target->getX() + e.xOffset, target->getY() + e.yOffset, e.width, e.height);
    // Z-order 0 is the very back, so the shadow lies behind all its siblings, not just the target.
    target->getParentComponent()->addChildComponent(shadow, 0);
    shadow->setVisible(true);
    return shadow;
}
