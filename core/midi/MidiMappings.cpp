/*
 * Keeps an editable table from parameter index to controller and sends a full copy through a
 * linked list after edits, so that dispatch reads a copy and not the table being edited. Edits
 * change the table first, then tell the listeners, then publish. Learning runs the other way: a
 * received controller is packed into one atomic, and the callback later turns it into an action
 * that calls back into the table. Saving and loading translate between table indices and parameter
 * identifiers, so the identifier list must match the index order used for mapping.
 */
#include "core/midi/MidiMappings.h"

#include "core/parameters/ActionHandler.h"
#include "core/presets/PresetXml.h"

#include <algorithm>

// ---- Snapshot queue ------------------------------------------------------

MidiMappingsSnapshotQueue::MidiMappingsSnapshotQueue() {
    // The list starts with a node that holds no snapshot, so head, tail and the consumer position
    // are never null and publish() needs no case for an empty list.
    head = new Node();
    consumerPosition.store(head);
    tail = head;
}

// Frees the remaining nodes with their snapshots, so pointers returned by acquire() end here and
// neither thread may still be using the queue.
MidiMappingsSnapshotQueue::~MidiMappingsSnapshotQueue() {
    while (head != nullptr) {
        Node* next = head->next.load();
        delete head;
        head = next;
    }
}

void MidiMappingsSnapshotQueue::publish(std::unique_ptr<MidiMappingsSnapshot> snapshot) {
    auto* node = new Node();
    node->snapshot = std::move(snapshot);
    // The snapshot is in the node before this release store links it; the acquire load in
    // acquire() therefore sees a complete table.
    tail->next.store(node, std::memory_order_release);
    tail = node;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    Node* const stop = consumerPosition.load(std::memory_order_acquire);
    // The node at the consumer position stays, because its snapshot may still be in use. A stale
    // position only delays freeing until a later publish. Example: after three publishes and one
    // acquire, a fourth publish frees the first three nodes and leaves two.
    while (head != stop) {
        Node* next = head->next.load(std::memory_order_relaxed);
        delete head;
        head = next;
    }
}

const MidiMappingsSnapshot* MidiMappingsSnapshotQueue::acquire() noexcept {
    Node* position = consumerPosition.load(std::memory_order_relaxed);
    // Skips straight to the newest node. The position moves before the snapshot is read, which is
    // fine since the producer stops freeing at that node. The returned pointer holds until the
    // next acquire(), after which the node behind it may be freed.
    for (Node* next = position->next.load(std::memory_order_acquire); next != nullptr;
         next = position->next.load(std::memory_order_acquire)) {
        position = next;
        consumerPosition.store(position, std::memory_order_seq_cst);
        cached = position->snapshot.get();
    }
    return cached;
}

int MidiMappingsSnapshotQueue::getNumNodes() const {
    int n = 0;
    for (Node* node = head; node != nullptr; node = node->next.load())
        ++n;
    return n;
}

// ---- MidiMappings --------------------------------------------------------

MidiMappings::MidiMappings(Callback* callback) : callback(callback) {}

void MidiMappings::addListener(Listener* listener) {
    listeners.push_back(listener);
}

void MidiMappings::removeListener(Listener* listener) {
    // During a notification the entry is only nulled, since erasing would shift the entries that
    // the running loops in notify() still index.
    if (notifyDepth > 0) {
        for (auto& l : listeners)
            if (l == listener) {
                l = nullptr;
                listenerRemoved = true;
            }
    } else {
        listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
    }
}

// Walks by index because a listener may add another and make the vector reallocate. The count is
// taken beforehand, so listeners added meanwhile first hear the next notification. Nulled entries
// are erased only when the outermost of nested calls ends.
template <typename F>
void MidiMappings::notify(F&& f) {
    ++notifyDepth;
    const size_t count = listeners.size();
    for (size_t i = 0; i < count && i < listeners.size(); ++i)
        if (auto* l = listeners[i])
            f(*l);
    --notifyDepth;
    if (notifyDepth == 0 && listenerRemoved) {
        listeners.erase(std::remove(listeners.begin(), listeners.end(), nullptr), listeners.end());
        listenerRemoved = false;
    }
}

void MidiMappings::setLearning(bool on) {
    if (learning.load() == on)
        return;
    learning.store(on);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    notify([on](Listener& l) { on ? l.midiLearnStarted() : l.midiLearnStopped(); });
}

void MidiMappings::setLearnTarget(int index) {
    if (learnTarget.load() == index)
        return;
    learnTarget.store(index);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    notify([index](Listener& l) { l.learnTargetChanged(index); });
}

// Affects only mappings learned afterwards: existing entries keep their channel, so nothing is
// published.
void MidiMappings::setPerChannel(bool b) {
    perChannel.store(b);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void MidiMappings::map(int index, const MidiMapping& mapping) {
    mappings[index] = mapping;
    notify([&](Listener& l) { l.mappingChanged(mapping, index); });
    publish();
}

void MidiMappings::unmap(int index) {
    mappings.erase(index);
    notify([index](Listener& l) { l.mappingRemoved(index); });
    publish();
}

void MidiMappings::clear() {
    // The indices are copied first so that the table is already empty when listeners hear of the
    // removals.
    std::vector<int> indices;
    for (const auto& [index, mapping] : mappings)
        indices.push_back(index);
    mappings.clear();
    for (int index : indices)
        notify([index](Listener& l) { l.mappingRemoved(index); });
    publish();
}

// Merges into the table: entries whose index is absent from the argument stay, which is why load()
// clears first. One publish covers the whole batch.
void MidiMappings::mapAll(const MidiMappingsSnapshot& all) {
    for (const auto& [index, mapping] : all) {
        mappings[index] = mapping;
        notify([&, index = index](Listener& l) { l.mappingChanged(mapping, index); });
    }
    publish();
}

std::optional<MidiMapping> MidiMappings::getMapping(int index) const {
    const auto it = mappings.find(index);
    if (it == mappings.end())
        return std::nullopt;
    return it->second;
}

// Walks from the beginning, so the cost grows with i, and an edit may change which entry an index
// gives.
MidiMapping MidiMappings::getMappingAt(int i) const {
    auto it = mappings.begin();
    std::advance(it, i);
    return it->second;
}

void MidiMappings::publish() {
    snapshots.publish(std::make_unique<MidiMappingsSnapshot>(mappings));
}

void MidiMappings::dispatchController(int sampleOffset, int controller, int channel, float value) noexcept {
    // Acquiring comes before the callback check, so the consumer position advances, and old nodes
    // can be freed, even without a callback.
    const auto* snapshot = snapshots.acquire();
    if (snapshot == nullptr || callback == nullptr)
        return;
    // Scans the whole table because it is keyed by parameter, and one controller may drive several
    // of them.
    for (const auto& [index, mapping] : *snapshot)
        if (mapping.controller == controller && (mapping.channel == 0 || mapping.channel == channel))
            callback->setParameterFromMidi(sampleOffset, index, value);
}

void MidiMappings::save(juce::PropertySet& settings, const std::vector<juce::String>& ids) const {
    juce::XmlElement root("MIDI-MAPPINGS");
    root.setAttribute("Mode", perChannel.load() ? "Per-channel" : "Omni");
    for (size_t i = 0; i < ids.size(); ++i) {
        const auto it = mappings.find(static_cast<int>(i));
        if (it == mappings.end())
            continue;
        auto* child = root.createNewChildElement("MAPPING");
        child->setAttribute("Param", ids[i]);
        child->setAttribute("Controller", static_cast<int>(it->second.controller));
        child->setAttribute("Channel", static_cast<int>(it->second.channel));
    }
    // Removes the one-value-per-parameter entries that load() falls back on when "Mappings" gives
    // no XML.
    for (const auto& id : ids)
        settings.removeValue(id + "_CC");
    settings.setValue("Mappings", &root);
}

bool MidiMappings::load(juce::PropertySet& settings, const std::vector<juce::String>& ids) {
    setPerChannel(false);
    clear();
    MidiMappingsSnapshot collected;
    std::unique_ptr<juce::XmlElement> root;
    if (settings.containsKey("Mappings"))
        root = presetxml::parseUntrusted(settings.getValue("Mappings"));
    if (root != nullptr) {
        const auto mode = root->getStringAttribute("Mode");
        setPerChannel(mode == "Per-channel");
        for (auto* child = root->getFirstChildElement(); child != nullptr; child = child->getNextElement()) {
            if (!presetxml::hasTag(*child, "MAPPING"))
                continue;
            const auto param = child->getStringAttribute("Param");
            const int controller = child->getIntAttribute("Controller", -1);
            const int channel = child->getIntAttribute("Channel", -1);
            const auto found = std::find(ids.begin(), ids.end(), param);
            // Skips unknown identifiers and absent attributes, for which -1 is the default; the
            // remaining entries still load.
            if (found == ids.end() || controller == -1 || channel == -1)
                continue;
            collected[static_cast<int32_t>(found - ids.begin())] = {static_cast<uint8_t>(controller & 0xff),
                                                                    static_cast<uint8_t>(channel & 0xff)};
        }
    } else {
        // Without parsed XML, each identifier's own "_CC" value is read, and such a mapping gets
        // channel 0, so it follows any channel.
        for (size_t i = 0; i < ids.size(); ++i) {
            const int controller = settings.getIntValue(ids[i] + "_CC", -1);
            if (controller != -1)
                collected[static_cast<int32_t>(i)] = {static_cast<uint8_t>(controller & 0xff), 0};
        }
    }
    mapAll(collected);
    return true;
}

// ---- Learning ------------------------------------------------------------

namespace {

// Holds the mapping from before the change, so undo can either restore it or, if there was none,
// unmap the parameter. The table is not owned and must outlive the action.
class MapMidiAction final : public AbstractAction {
public:
    MapMidiAction(MidiMappings* mappings, int parameterIndex, MidiMapping mapping, std::optional<MidiMapping> previous)
        : mappings(mappings), parameterIndex(parameterIndex), mapping(mapping), previous(previous) {}

    bool perform() override {
        mappings->map(parameterIndex, mapping);
        return true;
    }
    bool undo() override {
        if (previous)
            mappings->map(parameterIndex, *previous);
        else
            mappings->unmap(parameterIndex);
        return true;
    }
    bool marksDocumentModified() const override { return false; }

private:
    MidiMappings* const mappings;
    const int parameterIndex;
    const MidiMapping mapping;
    const std::optional<MidiMapping> previous;
};

} // namespace

MidiButler::MidiButler(MidiMappings* mappings, ActionHandler* actionHandler)
    : mappings(mappings), actionHandler(actionHandler) {
    startTimer(kIntervalMs);
}

void MidiButler::controllerReceived(uint8_t controller, uint8_t channel) noexcept {
    if (!mappings->isLearning())
        return;
    // Both numbers share one atomic so that they can't come from different messages. Controller 74
    // on channel 3 is stored as 74 * 256 + 3 = 18947, and the callback gets 74 back by division
    // and 3 as the remainder.
    learned.store(controller * 256 + channel);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    trigger();
}

void MidiButler::handleAsyncCallback() {
    const int target = mappings->getLearnTarget();
    if (target == -1)
        return;
    const int value = learned.load();
    const auto controller = static_cast<uint8_t>((value / 256) % 256);
    const auto channel = mappings->isPerChannel() ? static_cast<uint8_t>(value % 256) : static_cast<uint8_t>(0);
    auto action = std::make_shared<MapMidiAction>(mappings, target, MidiMapping{controller, channel},
                                                  mappings->getMapping(target));
    if (actionHandler != nullptr)
        actionHandler->perform(action, false);
    // Clearing the target ends this binding, so further movement of the controller meets the -1
    // check above. Learn mode itself stays on for the next target.
    mappings->setLearnTarget(-1);
}

bool routeControllerToMappings(MidiButler* butler, MidiMappings* mappings, int sampleOffset, int controller,
                               int channel, int value) noexcept {
    if (controller == 123)
        return false;
    if (butler != nullptr)
        butler->controllerReceived(static_cast<uint8_t>(controller), static_cast<uint8_t>(channel));
    if (mappings != nullptr)
        mappings->dispatchController(sampleOffset, controller, channel, static_cast<float>(value) / 127.0f);
    return true;
}
