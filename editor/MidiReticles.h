// The MIDI-learn overlay. While MIDI learn is on, every parameter-bound
// control of the body is covered by a reticle: a box in the reticle colour
// that shows whether the control's parameter is mapped to a controller (a
// badge such as "CC7/CH3" and the tooltip "Mapped to controller 7,
// channel 3"), and that makes the parameter the learn target when clicked.
// The target pulses its border and turns a spinner until a controller
// arrives or the target moves. The small cross of a mapped reticle, or the
// key bound to "edit--delete", removes the mapping as one undoable action.
// With learn off the reticles are hidden and the controls work as usual.
//
// The overlay only shows and edits the core's MidiMappings: learning is
// switched by the UI commands 1005 and 1006 (the core calls setLearning),
// the core's MidiButler maps a learned controller, and the overlay hears
// all of it through MidiMappings::Listener.
//
// Ownership: the editor frame owns MidiReticles (only when MIDI mapping is
// enabled); each reticle is a child of the group of the control it covers
// and is deleted with it. A reticle unregisters itself, so reticles may go
// before or after the overlay. Message thread only.
#pragma once

#include "core/midi/MidiMappings.h"
#include "toolkit/base/PerFrame.h"
#include "toolkit/buttons/PlainButtons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <vector>

class ActionHandler;
namespace cdsp {
class SvgPushButton;
}
namespace keyboard {
class Shortcuts;
}

class MidiReticles : public MidiMappings::Listener {
public:
    class MidiReticle : public juce::Component,
                        public MidiMappings::Listener,
                        public cdsp::PushButton::Listener,
                        public PerFrame::Listener,
                        public juce::SettableTooltipClient {
    public:
        // The command message that removes the mapping.
        static constexpr int kUnmapCommand = 1;

        MidiReticle(MidiMappings* mappings, PerFrame* frameSource, ActionHandler* actionHandler,
                    keyboard::Shortcuts* shortcuts, juce::Colour colour, int parameterIndex,
                    juce::Component* linked);
        ~MidiReticle() override;

        void mouseDown(const juce::MouseEvent& e) override;
        void paint(juce::Graphics& g) override;
        bool keyPressed(const juce::KeyPress& key) override;
        void resized() override;
        void handleCommandMessage(int commandId) override;

        void onFrame() override;
        void midiLearnStarted() override;
        void midiLearnStopped() override;
        void learnTargetChanged(int index) override;
        void mappingChanged(const MidiMapping& mapping, int index) override;
        void mappingRemoved(int index) override;
        void buttonClicked(cdsp::PushButton* button) override;

        // No linked control, or the linked control and its parents up to
        // the reticle's parent are visible.
        bool isAllowedToShow() const;

        int getParameterIndex() const { return parameterIndex; }
        bool isLearnTarget() const { return learnTarget; }
        const std::optional<MidiMapping>& getHeldMapping() const { return mapping; }
        cdsp::SvgPushButton* getCloseButton() const { return closeButton.get(); }
        juce::Component* getSpinner() const { return spinner.get(); }
        juce::Component* getLinkedComponent() const { return linked.getComponent(); }
        int getFrameCounter() const { return frameCounter; }
        // The badge text painted at the current size ("" when unmapped).
        juce::String getBadgeText() const;

    private:
        void ensureCloseButton();
        void removeCloseButton();
        void updateTooltip();

        MidiMappings* const mappings;
        const int parameterIndex;
        bool learnTarget = false;
        std::optional<MidiMapping> mapping;
        std::unique_ptr<cdsp::SvgPushButton> closeButton;
        int frameCounter = 0;
        PerFrame* const frameSource;
        ActionHandler* const actionHandler;
        keyboard::Shortcuts* const shortcuts;
        juce::Component::SafePointer<juce::Component> linked;
        std::unique_ptr<juce::Component> spinner;
        const juce::Colour colour;

        JUCE_DECLARE_NON_COPYABLE(MidiReticle)
    };

    MidiReticles(MidiMappings* mappings, PerFrame* frameSource, ActionHandler* actionHandler,
                 keyboard::Shortcuts* shortcuts, juce::Colour colour);
    ~MidiReticles() override;

    // Creates a reticle as a hidden child of parent (shown at once while
    // learning when allowed); the caller sets its bounds.
    MidiReticle* addReticle(juce::Component* parent, int parameterIndex, juce::Component* linked);
    // While learning: every reticle visible exactly when allowed to show.
    void updateVisibility();

    void midiLearnStarted() override;
    void midiLearnStopped() override;
    void learnTargetChanged(int) override {}
    void mappingChanged(const MidiMapping&, int) override {}
    void mappingRemoved(int) override {}

    // The reticles still alive, in the order added.
    std::vector<MidiReticle*> getReticles() const;
    juce::Colour getColour() const { return colour; }

    // "Mapped to controller 7, channel 2", "Mapped to controller 74, omni
    // channel"; "" without a mapping.
    static juce::String tooltipText(const std::optional<MidiMapping>& mapping);
    // The first of "CC7/CH1", "7/1" and "7" (channel 0: "CC64/OMNI", "64/X",
    // "64") narrower than room in the font; the last whatever its width.
    static juce::String badgeText(const MidiMapping& mapping, const juce::Font& font, int room);
    static juce::Font badgeFont();

private:
    MidiMappings* const mappings;
    PerFrame* const frameSource;
    std::vector<juce::Component::SafePointer<MidiReticle>> reticles;
    ActionHandler* const actionHandler;
    keyboard::Shortcuts* const shortcuts;
    const juce::Colour colour;

    JUCE_DECLARE_NON_COPYABLE(MidiReticles)
};
