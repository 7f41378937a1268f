// Host state that the message thread still has to bring into the document.
// A state the host sets is parsed and applied to the sound and the parameter
// values on the host's own thread, which never waits for the message thread;
// what only the message thread may touch (the saved program, the MIDI
// program list, the undo history, the editor, alerts, the host's display)
// waits here and is done soon after, or by the program-change loader under
// the message-manager lock before it loads a program (the change is made
// with the state's list). A newer state replaces what an older one left
// waiting. While a MIDI program list waits, the core's state
// capture takes it from here, so a host that sets a state and reads it back
// at once gets what it set.
#pragma once

#include "core/plugin/PluginCore.h"

#include <juce_events/juce_events.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace presets {
class MidiPrograms;
}

class PluginCore::StateChangeQueue : public juce::AsyncUpdater {
public:
    // What one state leaves for the message thread.
    struct Remainder {
        // The document's values changed: its new saved program and the number
        // of the values load.
        bool valuesApplied = false;
        std::shared_ptr<const juce::XmlElement> saved;
        uint64_t loadNumber = 0;
        // The state's MIDI program list as read and checked, which the live
        // list takes (program changes on); null: unchanged.
        std::unique_ptr<presets::MidiPrograms> midiPrograms;
        // The folder of the preset the state names (a user folder, or
        // Factory; empty: it names none): the browser opens there, as it does
        // on the preset after it was picked or saved.
        juce::String browserFolder;
        // A loaded state replaces the host's bank (null for a Program chunk).
        bool replacesBank = false;
        std::shared_ptr<const juce::XmlElement> bank;
        juce::String error;  // shown to the user; empty after a success
    };

    explicit StateChangeQueue(PluginCore& owner) : owner(owner) {}
    ~StateChangeQueue() override;

    // Held by a host's thread while it applies a state and queues what is
    // left, so that states set on several threads end with the last one, and
    // by the state capture, which so never sees a state's values without the
    // MIDI program list it queues. Recursive: a host may ask for the state
    // from inside a callback of its application.
    std::recursive_mutex& applyMutex() { return applying; }
    // Under applyMutex: queues what a newly applied state leaves and asks for
    // an update. A failed state keeps the list and bank of an earlier one
    // still waiting (its values stay applied); a failure still waiting is
    // reported though a later one succeeds.
    void queue(Remainder remainder);
    // Writes the waiting MIDI program list into a state element; false when
    // no list waits (the live list is the current one).
    bool writePendingMidiPrograms(juce::XmlElement& program) const;
    // The URL the waiting MIDI program list links `program` to (empty when
    // unassigned); false when no list waits (the live list is in force).
    bool findPendingMidiProgramUrl(int program, juce::String& url) const;
    // The programs the waiting MIDI program list links, a bit each; false
    // when no list waits.
    bool findPendingMidiProgramLinks(std::array<uint32_t, 4>& links) const;
    // Drops what waits without doing it.
    void discard();

    // Message thread.
    void handleAsyncUpdate() override;
    // Message thread: the error the last finished state reported (empty after
    // a success), cleared by the call.
    juce::String takeFinishError() { return std::exchange(finishError, {}); }

private:
    // Message thread: the document, lists, history, editor and host display.
    void finish(Remainder& remainder);

    PluginCore& owner;
    std::recursive_mutex applying;
    mutable std::mutex mutex;  // guards `pending` and `finishing`
    std::unique_ptr<Remainder> pending;
    std::unique_ptr<Remainder> finishing;  // being done on the message thread
    juce::String finishError;
};
