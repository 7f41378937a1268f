/*
 * Draws a level bar and decides when a redraw is worthwhile. onFrame compares the present level
 * and clip state with levelShown and clipShown, the pair paint stored when it last ran; paint
 * reads both afresh, draws and stores them again. Both go through currentLevel and currentClip, so
 * a false running flag silences the bar in either place.
 */
#include "toolkit/status/LevelMeter.h"

#include <cmath>

namespace {

bool sameGradient(const juce::ColourGradient& a, const juce::ColourGradient& b) {
    if (a.point1 != b.point1 || a.point2 != b.point2 || a.isRadial != b.isRadial ||
        a.getNumColours() != b.getNumColours())
        return false;
    for (int i = 0; i < a.getNumColours(); ++i)
        if (a.getColour(i) != b.getColour(i) || a.getColourPosition(i) != b.getColourPosition(i))
            return false;
    return true;
}

} // namespace

SDFVUMeter::SDFVUMeter(PerFrame& tick, const engine::LevelRecord& levelRecord)
    : frameTick(tick), record(&levelRecord) {
    // paint stretches the gradient over the full height, so a stop is a bar height and not a
    // level: after the cube in proportionForLevel, 0.56 is reached near -12.3 dB and 0.8 near -5
    // dB.
    gradient.addColour(0.0, juce::Colour(0xff3db872));
    gradient.addColour(0.56, juce::Colour(0xffb8ae3d));
    gradient.addColour(0.8, juce::Colour(0xffb83d3d));
    frameTick.addListener(this);
    setBufferedToImage(true);
}

SDFVUMeter::~SDFVUMeter() {
    frameTick.removeListener(this);
}

void SDFVUMeter::setBackgroundColour(juce::Colour c) {
    if (c != backgroundColour) {
        backgroundColour = c;
        repaint();
    }
}

void SDFVUMeter::setCornerSize(float size) {
    if (size != cornerSize) {
        cornerSize = size;
        repaint();
    }
}

void SDFVUMeter::setGradient(const juce::ColourGradient& g) {
    if (!sameGradient(g, gradient)) {
        gradient = g;
        repaint();
    }
}

void SDFVUMeter::setClipColour(juce::Colour c) {
    if (c != clipColour) {
        clipColour = c;
        repaint();
    }
}

bool SDFVUMeter::clearClipAndRepaint() {
    if (!record->clip.load())
        return false;
    record->clip.store(false); // sequentially consistent
    repaint();
    return true;
}

void SDFVUMeter::resetClip() {
    clearClipAndRepaint();
}

void SDFVUMeter::addLinkedMeter(SDFVUMeter* meter) {
    if (meter != nullptr)
        linkedMeters.push_back(meter);
}

void SDFVUMeter::setRunningFlag(const std::atomic<bool>* flag) {
    running = flag;
    repaint();
}

float SDFVUMeter::currentLevel() const {
    return running == nullptr || running->load() ? record->readPeak() : 0.0f;
}

bool SDFVUMeter::currentClip() const {
    return (running == nullptr || running->load()) && record->readClip();
}

float SDFVUMeter::proportionForLevel(float level) {
    // The negated test also catches not-a-number, which level <= 0 would let through to the
    // logarithm.
    if (!(level > 0.0f))
        return 0.0f;
    // For level 0.1, -20 dB gives 50 / 70 = 0.714, cubed about 0.364.
    float p = (20.0f * std::log10(level) + 70.0f) / 70.0f;
    p = juce::jlimit(0.0f, 1.0f, p);
    return p * p * p;
}

void SDFVUMeter::onFrame() {
    const float level = currentLevel();
    const bool clip = currentClip();
    // levelShown is the last painted level, not the last frame's, so a slow drift adds up until it
    // passes the threshold.
    if (clip != clipShown || std::abs(levelShown - level) > 0.00005f)
        repaint();
}

void SDFVUMeter::paint(juce::Graphics& g) {
    const float level = currentLevel();
    const bool clip = currentClip();
    const int w = getWidth();
    const int h = getHeight();

    juce::Graphics::ScopedSaveState save(g);
    juce::Path outline;
    outline.addRoundedRectangle(0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h), cornerSize);
    g.reduceClipRegion(outline);
    g.fillAll(backgroundColour);

    const float p = proportionForLevel(level);
    // Truncating top rounds the bar up: h = 100 and p = 0.364 give top 63 and 37 pixels of bar.
    const int top = static_cast<int>((1.0f - p) * static_cast<float>(h));
    const int fillHeight = std::max(0, h - top);
    if (clip) {
        g.setColour(clipColour);
    } else {
        gradient.point1 = {0.0f, static_cast<float>(h)};
        gradient.point2 = {0.0f, 0.0f};
        g.setGradientFill(gradient);
    }
    g.fillRect(0, top, w, fillHeight);

    clipShown = clip;
    levelShown = level;
}

void SDFVUMeter::mouseDown(const juce::MouseEvent&) {
    clearClipAndRepaint();
    // Calls the helper and not mouseDown, so two meters linked to each other do not recurse. The
    // pointers must still be valid at each click.
    for (auto* meter : linkedMeters)
        meter->clearClipAndRepaint();
}
