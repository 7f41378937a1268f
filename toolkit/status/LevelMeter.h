// A vertical bar meter of one engine level record (engine::LevelRecord): the
// audio thread writes the level and sets the clip flag, the meter polls both
// once per frame, repaints only when the level moved by more than 0.00005 or
// the clip state changed, and draws a bar from the bottom whose height
// follows the level over 70 dB (cubed, so -35 dB fills one eighth). While
// the clip flag is set the whole bar takes the clip colour; a click on the
// meter clears it, and the flags of the meters linked to it.
//
// While an optional running flag (the processor's "prepared" flag) is false,
// no audio runs and the meter shows silence, whatever level the record last
// held (a JACK server that shut down stops the audio mid-signal).
//
// The meter is buffered to an image; the record (and the flag) must outlive
// it. Message thread only (the record is written by the audio thread).
#pragma once

#include "engine/ug/LevelMeter.h"
#include "toolkit/base/PerFrame.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <vector>

class SDFVUMeter : public juce::Component, public PerFrame::Listener {
public:
    SDFVUMeter(PerFrame& frameTick, const engine::LevelRecord& record);
    ~SDFVUMeter() override;

    // Each repaints only when the value changed.
    void setBackgroundColour(juce::Colour c);
    void setCornerSize(float size);
    void setGradient(const juce::ColourGradient& gradient);
    void setClipColour(juce::Colour c);

    // Clears the record's clip flag; repaints when it was set.
    void resetClip();
    // A click on this meter also clears the linked one (one-way); null is
    // ignored; not owned.
    void addLinkedMeter(SDFVUMeter* meter);
    // The flag that says audio runs (null: always); not owned.
    void setRunningFlag(const std::atomic<bool>* flag);

    // The share of the height the bar fills for a linear level: 0 at -70 dB
    // and below (and for zero, negative or not-a-number levels), 1 at 0 dB
    // and above, cubed in between.
    static float proportionForLevel(float level);
    // The level the bar shows now (linear).
    float getShownLevel() const { return levelShown; }

    void onFrame() override;
    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;

private:
    bool clearClipAndRepaint();
    // The record's level and clip flag; silence while no audio runs.
    float currentLevel() const;
    bool currentClip() const;

    PerFrame& frameTick;
    std::vector<SDFVUMeter*> linkedMeters;
    const engine::LevelRecord* record;
    const std::atomic<bool>* running = nullptr;
    bool clipShown = false;
    float levelShown = 0.0f;
    float cornerSize = 2.0f;
    juce::Colour backgroundColour{0xff404040};
    juce::ColourGradient gradient;
    juce::Colour clipColour{0xffb83d3d};

    JUCE_DECLARE_NON_COPYABLE(SDFVUMeter)
};
