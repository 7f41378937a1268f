// MIDI controller mappings and MIDI learn.
//
// Each parameter follows at most one controller (number and channel, 0 for
// any channel). The table is edited on the message thread; every change
// publishes a copy through a single-producer single-consumer queue from
// which the audio thread dispatches controllers without locks or
// allocation. Learn mode binds the next controller that arrives to the
// parameter the user picked, as an undoable action. The mappings live in the
// settings under "Mappings" (global to the installation, not part of a
// preset).
#pragma once

#include "core/parameters/Broadcaster.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class ActionHandler;

struct MidiMapping {
    uint8_t controller = 0;
    uint8_t channel = 0; // 1..16, 0 for any channel
};

using MidiMappingsSnapshot = std::unordered_map<int32_t, MidiMapping>;

// Published copies of the mapping table. Producer: the message thread;
// consumer: the audio thread. The producer frees only nodes the consumer has
// moved past.
class MidiMappingsSnapshotQueue {
public:
    MidiMappingsSnapshotQueue();
    ~MidiMappingsSnapshotQueue();
    MidiMappingsSnapshotQueue(const MidiMappingsSnapshotQueue&) = delete;
    MidiMappingsSnapshotQueue& operator=(const MidiMappingsSnapshotQueue&) = delete;

    // Producer.
    void publish(std::unique_ptr<MidiMappingsSnapshot> snapshot);
    // Consumer: the newest snapshot (null before the first publish). No lock,
    // no allocation, no freeing.
    const MidiMappingsSnapshot* acquire() noexcept;
    // Producer: nodes still allocated (for tests).
    int getNumNodes() const;

private:
    struct Node {
        std::unique_ptr<MidiMappingsSnapshot> snapshot;
        std::atomic<Node*> next{nullptr};
    };

    Node* head;
    std::atomic<Node*> consumerPosition;
    Node* tail;
    const MidiMappingsSnapshot* cached = nullptr;
};

class MidiMappings {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void midiLearnStarted() = 0;
        virtual void midiLearnStopped() = 0;
        virtual void learnTargetChanged(int index) = 0;
        virtual void mappingChanged(const MidiMapping& mapping, int index) = 0;
        virtual void mappingRemoved(int index) = 0;
    };

    class Callback {
    public:
        virtual ~Callback() = default;
        // Audio thread: a mapped controller moved.
        virtual void setParameterFromMidi(int sampleOffset, int index, float normalised) = 0;
    };

    explicit MidiMappings(Callback* callback);
    MidiMappings(const MidiMappings&) = delete;
    MidiMappings& operator=(const MidiMappings&) = delete;

    static bool mappingEquals(const MidiMapping& a, const MidiMapping& b) {
        return a.controller == b.controller && a.channel == b.channel;
    }
    static bool mappingDiffers(const MidiMapping& a, const MidiMapping& b) { return !mappingEquals(a, b); }

    // Message thread. A listener may remove itself or others while notified.
    void addListener(Listener* listener);
    void removeListener(Listener* listener);

    void setLearning(bool on);
    bool isLearning() const { return learning.load(); }
    void setLearnTarget(int index);
    int getLearnTarget() const { return learnTarget.load(); }
    bool isPerChannel() const { return perChannel.load(); }
    void setPerChannel(bool b);

    void map(int index, const MidiMapping& mapping);
    void unmap(int index);
    void clear();
    void mapAll(const MidiMappingsSnapshot& all);
    std::optional<MidiMapping> getMapping(int index) const;
    bool isMapped(int index) const { return mappings.count(index) != 0; }
    int getNumMappings() const { return static_cast<int>(mappings.size()); }
    // The i-th mapping in the table's iteration order (i < getNumMappings()).
    MidiMapping getMappingAt(int i) const;
    void publish();

    // Audio thread: sets every parameter mapped to the controller on this
    // channel (or on any channel).
    void dispatchController(int sampleOffset, int controller, int channel, float value) noexcept;

    // ids: the parameter identifiers in index order.
    void save(juce::PropertySet& settings, const std::vector<juce::String>& ids) const;
    bool load(juce::PropertySet& settings, const std::vector<juce::String>& ids);

    int getNumSnapshotNodes() const { return snapshots.getNumNodes(); }

private:
    template <typename F>
    void notify(F&& f);

    std::vector<Listener*> listeners;
    int32_t notifyDepth = 0;
    bool listenerRemoved = false;
    std::atomic<int32_t> learnTarget{-1};
    std::atomic<bool> learning{false};
    MidiMappingsSnapshot mappings;
    MidiMappingsSnapshotQueue snapshots;
    Callback* const callback;
    std::atomic<bool> perChannel{false};
};

// Carries a learned controller from the audio thread to the message thread
// and turns it into an undoable mapping of the learn target.
class MidiButler : public AsyncCallback {
public:
    static constexpr int kIntervalMs = 30;

    MidiButler(MidiMappings* mappings, ActionHandler* actionHandler);

    // Audio thread: records the controller while learning (the last wins).
    void controllerReceived(uint8_t controller, uint8_t channel) noexcept;

protected:
    void handleAsyncCallback() override;

private:
    MidiMappings* const mappings;
    ActionHandler* const actionHandler;
    std::atomic<int32_t> learned{0};
};

// What block processing does with a controller message for MIDI learn and
// the mappings (either may be null): controller 123 (all notes off) reaches
// neither; any other goes to the butler and then to the mappings with the
// value / 127. Audio thread. Returns whether it was passed on.
bool routeControllerToMappings(MidiButler* butler, MidiMappings* mappings, int sampleOffset, int controller,
                               int channel, int value) noexcept;
